#include "config/flags.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace gridmill::config {
namespace {

struct IntCase {
  std::string input;
  int64_t want = 0;
  std::string error;  // empty when the value parses
};

TEST(FlagValues, Integers) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const std::vector<IntCase> cases = {
      {"0", 0, ""},
      {"3000", 3000, ""},
      {"+7", 7, ""},
      {"-42", -42, ""},
      {"0x10", 16, ""},
      {"0X1f", 31, ""},
      {"-0x10", -16, ""},
      {"010", 8, ""},  // a leading 0 alone means octal
      {"0o17", 15, ""},
      {"0O17", 15, ""},
      {"0b101", 5, ""},
      {"0B11", 3, ""},
      {"1_000", 1000, ""},
      {"1_000_000", 1000000, ""},
      {"0x_1F", 31, ""},  // an underscore may follow a prefix
      {"0_7", 7, ""},
      {"0b_1_0", 2, ""},
      {"9223372036854775807", kMax, ""},
      {"-9223372036854775808", kMin, ""},
      {"0x7FFFFFFFFFFFFFFF", kMax, ""},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"18446744073709551616", 0, "value out of range"},
      {"0xFFFFFFFFFFFFFFFF", 0, "value out of range"},
      {"99999999999999999999x", 0, "value out of range"},  // overflow is seen before the x
      {"", 0, "parse error"},
      {"+", 0, "parse error"},
      {"-", 0, "parse error"},
      {"+-1", 0, "parse error"},
      {"abc", 0, "parse error"},
      {" 1", 0, "parse error"},
      {"1 ", 0, "parse error"},
      {"1e3", 0, "parse error"},
      {"1.0", 0, "parse error"},
      {"08", 0, "parse error"},
      {"0x", 0, "parse error"},
      {"0b", 0, "parse error"},
      {"0x1g", 0, "parse error"},
      {"0b2", 0, "parse error"},
      {"1__0", 0, "parse error"},
      {"_1", 0, "parse error"},
      {"1_", 0, "parse error"},
      {"0x_", 0, "parse error"},
      {"-_1", 0, "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: \"" + c.input + "\"");
    const auto got = parseIntValue(c.input);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(valueErrorText(got.error()), c.error);
    }
  }
}

TEST(FlagValues, Booleans) {
  for (const char* s : {"1", "t", "T", "true", "TRUE", "True"}) {
    EXPECT_EQ(parseBoolValue(s), true) << s;
  }
  for (const char* s : {"0", "f", "F", "false", "FALSE", "False"}) {
    EXPECT_EQ(parseBoolValue(s), false) << s;
  }
  for (const char* s : {"", "yes", "on", "tRUE", "2", " true", "true "}) {
    const auto got = parseBoolValue(s);
    ASSERT_FALSE(got.has_value()) << s;
    EXPECT_EQ(valueErrorText(got.error()), "parse error");
  }
}

// A small set of flags of every kind, as a program would define them.
class FlagSetTest : public ::testing::Test {
 protected:
  FlagSetTest() : flags_("prog") {
    flags_.boolVar(&b_, "b", false, "a switch");
    flags_.intVar(&n_, "n", 7, "a number");
    flags_.stringVar(&s_, "name", "x", "a name");
  }

  static constexpr const char* kUsage =
      "Usage of prog:\n"
      "  -b\ta switch\n"
      "  -n int\n"
      "    \ta number (default 7)\n"
      "  -name string\n"
      "    \ta name (default \"x\")\n";

  FlagSet flags_;
  bool b_ = false;
  int64_t n_ = 0;
  std::string s_;
};

struct ParseCase {
  std::vector<std::string> args;
  bool b;
  int64_t n;
  std::string s;
  std::vector<std::string> rest;
};

TEST_F(FlagSetTest, ParsesValues) {
  const std::vector<ParseCase> cases = {
      {{}, false, 7, "x", {}},
      {{"-n", "5"}, false, 5, "x", {}},
      {{"--n", "5"}, false, 5, "x", {}},
      {{"-n=5"}, false, 5, "x", {}},
      {{"--n=0x10"}, false, 16, "x", {}},
      {{"-n", "-5"}, false, -5, "x", {}},  // the next argument is the value, dash or not
      {{"-n=1", "-n=2"}, false, 2, "x", {}},
      {{"-b"}, true, 7, "x", {}},
      {{"--b"}, true, 7, "x", {}},
      {{"-b=false"}, false, 7, "x", {}},
      {{"-b=T"}, true, 7, "x", {}},
      {{"-b", "false"}, true, 7, "x", {"false"}},  // a boolean takes a value only after =
      {{"-name", ""}, false, 7, "", {}},
      {{"-name="}, false, 7, "", {}},
      {{"-name=a=b"}, false, 7, "a=b", {}},
      {{"-name", "--"}, false, 7, "--", {}},
      {{"serve", "-n=3"}, false, 7, "x", {"serve", "-n=3"}},
      {{"-n=3", "serve", "-b"}, false, 3, "x", {"serve", "-b"}},
      {{"--", "-n=3"}, false, 7, "x", {"-n=3"}},
      {{"-", "-n=3"}, false, 7, "x", {"-", "-n=3"}},
      {{"-b", "-n", "9", "-name", "y", "z"}, true, 9, "y", {"z"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    FlagSet fresh("prog");
    fresh.boolVar(&b_, "b", false, "");
    fresh.intVar(&n_, "n", 7, "");
    fresh.stringVar(&s_, "name", "x", "");
    const auto rest = fresh.parse(c.args);
    ASSERT_TRUE(rest.has_value()) << rest.error().output;
    EXPECT_EQ(b_, c.b);
    EXPECT_EQ(n_, c.n);
    EXPECT_EQ(s_, c.s);
    EXPECT_EQ(*rest, c.rest);
  }
}

TEST_F(FlagSetTest, RecordsWhichFlagsWereSet) {
  ASSERT_TRUE(flags_.parse(std::vector<std::string>{"-n=7", "-b=false"}).has_value());
  EXPECT_TRUE(flags_.isSet("n"));
  EXPECT_TRUE(flags_.isSet("b"));
  EXPECT_FALSE(flags_.isSet("name"));
}

struct ErrorCase {
  std::vector<std::string> args;
  std::string line;
};

TEST_F(FlagSetTest, ReportsErrorsWithUsage) {
  const std::vector<ErrorCase> cases = {
      {{"-zz"}, "flag provided but not defined: -zz"},
      {{"--zz=1"}, "flag provided but not defined: -zz"},
      {{"-n=1", "-B"}, "flag provided but not defined: -B"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"--name"}, "flag needs an argument: -name"},
      {{"-n=abc"}, "invalid value \"abc\" for flag -n: parse error"},
      {{"-n", ""}, "invalid value \"\" for flag -n: parse error"},
      {{"-n", "99999999999999999999"},
       "invalid value \"99999999999999999999\" for flag -n: value out of range"},
      {{"-n=\t1"}, "invalid value \"\\t1\" for flag -n: parse error"},
      {{"-b=yes"}, "invalid boolean value \"yes\" for -b: parse error"},
      {{"-b="}, "invalid boolean value \"\" for -b: parse error"},
      {{"---n"}, "bad flag syntax: ---n"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"--="}, "bad flag syntax: --="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto got = flags_.parse(c.args);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().status, 2);
    EXPECT_EQ(got.error().output, c.line + "\n" + kUsage);
  }
}

TEST_F(FlagSetTest, HelpPrintsUsageAndExitsZero) {
  for (const char* arg : {"-h", "--h", "-help", "--help", "-help=1"}) {
    const auto got = flags_.parse(std::vector<std::string>{"-n=1", arg, "-zz"});
    ASSERT_FALSE(got.has_value()) << arg;
    EXPECT_EQ(got.error().status, 0) << arg;
    EXPECT_EQ(got.error().output, kUsage) << arg;
  }
}

TEST_F(FlagSetTest, DefinedHelpFlagIsAnOrdinaryFlag) {
  bool help = false;
  flags_.boolVar(&help, "help", false, "show help");
  ASSERT_TRUE(flags_.parse(std::vector<std::string>{"-help"}).has_value());
  EXPECT_TRUE(help);
}

TEST(FlagSetUsage, ListsFlagsInByteOrderWithNonZeroDefaults) {
  FlagSet flags("./bin/tool");
  bool on = false, off = false, v = false;
  int64_t zero = 1, negative = 0;
  std::string empty, quoted;
  flags.stringVar(&quoted, "quoted", "a \"b\"\n\xC3\xA9", "quoted default");
  flags.boolVar(&on, "on", true, "default true");
  flags.boolVar(&off, "off", false, "default false");
  flags.intVar(&zero, "zero", 0, "zero default");
  flags.intVar(&negative, "Neg", -3, "negative");
  flags.stringVar(&empty, "empty", "", "two\nlines");
  flags.boolVar(&v, "v", false, "verbose");
  EXPECT_EQ(flags.usage(),
            "Usage of ./bin/tool:\n"
            "  -Neg int\n"
            "    \tnegative (default -3)\n"
            "  -empty string\n"
            "    \ttwo\n"
            "    \tlines\n"
            "  -off\n"
            "    \tdefault false\n"
            "  -on\n"
            "    \tdefault true (default true)\n"
            "  -quoted string\n"
            "    \tquoted default (default \"a \\\"b\\\"\\n\xC3\xA9\")\n"
            "  -v\tverbose\n"
            "  -zero int\n"
            "    \tzero default\n");
  // Defining a flag sets its target to the default at once.
  EXPECT_TRUE(on);
  EXPECT_EQ(zero, 0);
  EXPECT_EQ(negative, -3);
}

TEST(FlagSetUsage, RedefiningAFlagIsAProgrammingError) {
  FlagSet flags("p");
  bool a = false;
  flags.boolVar(&a, "a", false, "");
  EXPECT_THROW(flags.boolVar(&a, "a", false, ""), std::logic_error);
}

}  // namespace
}  // namespace gridmill::config
