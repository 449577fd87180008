// Number formats: the table of cases in tests/data/number_formats.tsv (value, code, expected text,
// each text checked against a spreadsheet program's export; see the file's head), then the API's
// own promises: built-in ids, General, unparseable codes, text sections, concurrency.
#include "xlsx/number_format.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "xlsx/number_text.h"

namespace gridmill::xlsx {
namespace {

// The reader's General text of a value: shortest digits, or 15 significant digits when those
// take more than 15 characters (the reader's own function lives beside it; this copy keeps the
// table independent of it).
std::string generalText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, r.ptr);
  size_t digits = 0;
  for (const char c : s) digits += (c >= '0' && c <= '9') ? 1 : 0;
  if (s.find('e') == std::string::npos && digits + (v < 0 ? 1 : 0) <= 15) return s;
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  s.assign(buf, r.ptr);
  for (char& c : s) c = c == 'e' ? 'E' : c;
  return s;
}

std::string render(std::string_view code, double v, bool date1904 = false) {
  return NumberFormat::parse(code).renderNumber(v, generalText(v), date1904);
}

struct Case {
  int line = 0;
  std::string kind, value, code, expected, checked;
};

std::vector<Case> loadCases() {
  std::ifstream in(std::string(GRIDMILL_TEST_DATA) + "/number_formats.tsv");
  std::vector<Case> cases;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      f.push_back(line.substr(start, tab - start));
    }
    f.push_back(line.substr(start));
    if (f.size() != 5) {
      ADD_FAILURE() << "number_formats.tsv:" << n << ": want 5 tab-separated fields";
      continue;
    }
    cases.push_back({n, f[0], f[1], f[2], f[3], f[4]});
  }
  return cases;
}

TEST(NumberFormatTable, EveryCase) {
  const auto cases = loadCases();
  ASSERT_GT(cases.size(), 200u);
  for (const Case& c : cases) {
    const NumberFormat f = NumberFormat::parse(c.code);
    std::string got;
    if (c.kind == "t") {
      got = f.renderText(c.value);
    } else {
      double v = 0;
      const auto r = std::from_chars(c.value.data(), c.value.data() + c.value.size(), v);
      ASSERT_EQ(r.ec, std::errc()) << "line " << c.line << ": bad value " << c.value;
      got = f.renderNumber(v, generalText(v), c.kind == "n1904");
    }
    EXPECT_EQ(got, c.expected) << "number_formats.tsv:" << c.line << ": " << c.value << " in "
                               << c.code << " (" << c.checked << ")";
  }
}

TEST(NumberFormatTable, EveryFamilyIsCovered) {
  // Each family of the issue has cases in the table.
  const auto cases = loadCases();
  auto has = [&](auto pred) {
    for (const Case& c : cases) {
      if (pred(c)) return true;
    }
    return false;
  };
  auto codeHas = [&](std::string_view part) {
    return has([&](const Case& c) { return c.code.find(part) != std::string::npos; });
  };
  for (const char* part :
       {"General", ";",    "[>",   "[Red]", "[$",  "\"",  "\\",   "_",   "*",    "0",
        "#",       "?",    ",",    "%",     "E+",  "E-",  "/",    "@",   "yyyy", "mmm",
        "dddd",    "h:mm", "ss.0", "AM/PM", "A/P", "[h]", "[mm]", "[ss]"}) {
    EXPECT_TRUE(codeHas(part)) << part;
  }
  EXPECT_TRUE(has([](const Case& c) { return c.kind == "n1904"; }));
  EXPECT_TRUE(has([](const Case& c) { return c.kind == "t"; }));
  EXPECT_TRUE(has([](const Case& c) { return c.value == "60" && c.code == "yyyy-mm-dd"; }));
}

TEST(BuiltinFormats, CodesOfTheCommonIds) {
  EXPECT_EQ(builtinFormatCode(0), "General");
  EXPECT_EQ(builtinFormatCode(1), "0");
  EXPECT_EQ(builtinFormatCode(4), "#,##0.00");
  EXPECT_EQ(builtinFormatCode(9), "0%");
  EXPECT_EQ(builtinFormatCode(11), "0.00E+00");
  EXPECT_EQ(builtinFormatCode(13), "# ?\?/??");
  EXPECT_EQ(builtinFormatCode(14), "m/d/yyyy");
  EXPECT_EQ(builtinFormatCode(22), "m/d/yyyy h:mm");
  EXPECT_EQ(builtinFormatCode(46), "[h]:mm:ss");
  EXPECT_EQ(builtinFormatCode(49), "@");
}

TEST(BuiltinFormats, IdsWithoutACode) {
  for (const int id : {-1, 23, 24, 25, 26, 50, 81, 164, 100000}) {
    EXPECT_TRUE(builtinFormatCode(id).empty()) << id;
  }
}

TEST(BuiltinFormats, EveryCodeRendersAsTheProgramShows) {
  struct {
    int id;
    double value;
    const char* want;
  } cases[] = {
      {0, 1234.5, "1234.5"},
      {1, 1234.5, "1235"},
      {2, 1234.5, "1234.50"},
      {3, 1234.5, "1,235"},
      {4, -1234.5, "-1,234.50"},
      {5, -1234.5, "($1,235)"},
      {6, 1234.5, "$1,235 "},
      {7, 1234.5, "$1,234.50 "},
      {8, -1234.5, "($1,234.50)"},
      {9, 0.125, "13%"},
      {10, 0.125, "12.50%"},
      {11, 1234.5, "1.23E+03"},
      {12, 1.25, "1 1/4"},
      {13, 1.3, "1  3/10"},
      {14, 45306.75, "1/15/2024"},
      {15, 45306.75, "15-Jan-24"},
      {16, 45306.75, "15-Jan"},
      {17, 45306.75, "Jan-24"},
      {18, 45306.75, "6:00 PM"},
      {19, 45306.75, "6:00:00 PM"},
      {20, 45306.75, "18:00"},
      {21, 45306.75, "18:00:00"},
      {22, 45306.75, "1/15/2024 18:00"},
      {30, 45306, "1/15/2024"},
      {33, 0.75, "18:00:00"},
      {37, -1234.5, "(1,235)"},
      {38, 1234.5, "1,235 "},
      {39, 1234.5, "1,234.50 "},
      {40, -1234.5, "(1,234.50)"},
      {41, 1234.5, " 1,235 "},
      {42, 0, " $- "},
      {43, -1234.5, " (1,234.50)"},
      {44, 1234.5, " $1,234.50 "},
      {45, 0.000694444, "01:00"},
      {46, 1.5, "36:00:00"},
      {47, 0.0007, "01:00.5"},
      {48, 12345, "12.3E+3"},
      {49, 1234.5, "1234.5"},
  };
  for (const auto& c : cases) {
    const std::string_view code = builtinFormatCode(c.id);
    ASSERT_FALSE(code.empty()) << c.id;
    EXPECT_EQ(render(code, c.value), c.want) << "id " << c.id << " (" << code << ")";
  }
  for (int id = 0; id < 50; ++id) {
    const NumberFormat f = NumberFormat::parse(builtinFormatCode(id));
    EXPECT_EQ(f.isGeneral(), id == 0 || id == 49 || builtinFormatCode(id).empty()) << id;
  }
}

TEST(NumberFormat, GeneralAndItsKin) {
  for (const char* code : {"", "General", "general", "GENERAL"}) {
    const NumberFormat f = NumberFormat::parse(code);
    EXPECT_TRUE(f.isGeneral()) << code;
    EXPECT_FALSE(f.isDateTime()) << code;
    EXPECT_EQ(f.renderNumber(1.5, "any text", false), "any text") << code;
    EXPECT_EQ(f.renderText("t"), "t") << code;
  }
  EXPECT_TRUE(NumberFormat().isGeneral());
  EXPECT_EQ(NumberFormat().renderNumber(2, "2", true), "2");
  EXPECT_FALSE(NumberFormat::parse("0.00").isGeneral());
  EXPECT_FALSE(NumberFormat::parse("\"x\"General").isGeneral());
  // @ alone changes nothing; a text section with more than @ changes texts, not numbers.
  EXPECT_TRUE(NumberFormat::parse("@").isGeneral());
  const NumberFormat named = NumberFormat::parse("\"Name: \"@");
  EXPECT_FALSE(named.isGeneral());
  EXPECT_EQ(named.renderNumber(-1.5, "-1.5", false), "-1.5");
  EXPECT_EQ(named.renderText("x"), "Name: x");
}

TEST(NumberFormat, AppendsAfterWhatIsThere) {
  const NumberFormat date = NumberFormat::parse("yyyy-mm-dd;\"t:\"@");
  std::string out = "row:";
  date.appendNumber(out, 45306, "45306", false);
  EXPECT_EQ(out, "row:2024-01-15");
  out = "row:";
  date.appendNumber(out, 3e6, "3000000", false);  // past 9999-12-31: the General text alone
  EXPECT_EQ(out, "row:3000000");
  out = "row:";
  date.appendText(out, "x");
  EXPECT_EQ(out, "row:t:x");
  out = "row:";
  NumberFormat().appendNumber(out, 1, "1", false);
  EXPECT_EQ(out, "row:1");
}

TEST(NumberFormat, DateTimeDetection) {
  for (const char* code : {"yyyy-mm-dd", "h:mm", "[h]:mm:ss", "mm:ss.0", "h AM/PM", "d-mmm",
                           "[$-409]m/d/yy", "dd/mm/yyyy;@"}) {
    EXPECT_TRUE(NumberFormat::parse(code).isDateTime()) << code;
  }
  for (const char* code :
       {"0.00", "General", "\"day\"0", "0 \\d", "#,##0;[Red]-#,##0", "@", "0.0E+00", "e"}) {
    EXPECT_FALSE(NumberFormat::parse(code).isDateTime()) << code;
  }
}

TEST(NumberFormat, UnparseableCodesRenderAsGeneral) {
  for (const char* code : {"[Red", "0;0;0;0;0", "[>abc]0", "[<]0", "0.00[", "[=1e999]0"}) {
    const NumberFormat f = NumberFormat::parse(code);
    EXPECT_TRUE(f.isGeneral()) << code;
    EXPECT_EQ(f.renderNumber(-1.25, "-1.25", false), "-1.25") << code;
    EXPECT_EQ(f.renderText("x"), "x") << code;
  }
}

TEST(NumberFormat, MakesTheGeneralTextItselfWhenNoneIsGiven) {
  for (const char* code : {"General", "yyyy-mm-dd", "0.00", "\"n=\"General;(General)", "[>100]0",
                           "# ?/?", "@", "h:mm"}) {
    const NumberFormat f = NumberFormat::parse(code);
    for (const double v : {0.0, -0.0, 1.5, -2.25, 45306.75, 3e6, -1.0, 1e300, 0.1 + 0.2}) {
      std::string made = ">";
      f.appendNumber(made, v, false);
      std::string given = ">";
      f.appendNumber(given, v, generalNumber(v), false);
      EXPECT_EQ(made, given) << v << " in " << code;
    }
  }
}

TEST(NumberFormat, NonFiniteValuesGiveTheGeneralText) {
  const NumberFormat f = NumberFormat::parse("0.00");
  EXPECT_EQ(f.renderNumber(std::numeric_limits<double>::infinity(), "inf", false), "inf");
  EXPECT_EQ(f.renderNumber(std::numeric_limits<double>::quiet_NaN(), "nan", false), "nan");
}

TEST(NumberFormat, ExtremeValuesDoNotBreakTheLayout) {
  EXPECT_EQ(render("0.00", 1e-300), "0.00");
  EXPECT_EQ(render("0.00E+00", 1.7976931348623157e308), "1.80E+308");
  EXPECT_EQ(render("0.00E+00", 5e-324), "4.94E-324");
  EXPECT_EQ(render("#,##0", 1e300).size(), 401u);  // 301 digits and 100 separators
  EXPECT_EQ(render("# ?/?", 1e300), "1E+300");     // beyond what a fraction can show
  // Scaled past infinity by the percent signs.
  EXPECT_EQ(render("# ?/?%%%%%", 1e300), "1E+300");
  EXPECT_EQ(render("# ?/4%%%%%", 1e300), "1E+300");
  EXPECT_EQ(render(std::string(40, '%').insert(0, "0"), 1e300), "1E+300");
  EXPECT_EQ(render("yyyy", 1e300), "1E+300");
  EXPECT_EQ(render("[h]", 1e300), "1E+300");
}

TEST(NumberFormat, CopiesShareTheParsedForm) {
  const NumberFormat a = NumberFormat::parse("0.0%");
  const NumberFormat b = a;  // NOLINT(performance-unnecessary-copy-initialization)
  EXPECT_EQ(b.renderNumber(0.5, "0.5", false), "50.0%");
  EXPECT_EQ(a.renderNumber(0.5, "0.5", false), "50.0%");
}

TEST(NumberFormat, RendersConcurrently) {
  const NumberFormat f = NumberFormat::parse("yyyy-mm-dd hh:mm:ss;-0.00;\"zero\";\"t:\"@");
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (f.renderNumber(45306.75, "45306.75", false) != "2024-01-15 18:00:00") ++bad[t];
        if (f.renderText("x") != "t:x") ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const int b : bad) EXPECT_EQ(b, 0);
}

TEST(NumberFormat, RandomCodesNeverCrash) {
  // A quick, deterministic cousin of fuzz/xlsx_number_format.cpp for every test run.
  std::mt19937 rng(12345);
  const std::string alphabet = "0#?.,%E+-/@;[]\"\\_*hmsdyAPM:<>= $-409Red1General";
  for (int i = 0; i < 5000; ++i) {
    std::string code;
    const int len = static_cast<int>(rng() % 24);
    for (int k = 0; k < len; ++k) code.push_back(alphabet[rng() % alphabet.size()]);
    const NumberFormat f = NumberFormat::parse(code);
    for (const double v : {0.0, -1.5, 45306.75, 1e20, -1e-9, 0.5}) {
      (void)f.renderNumber(v, generalText(v), (i & 1) != 0);
    }
    (void)f.renderText("text");
    (void)f.isDateTime();
  }
}

}  // namespace
}  // namespace gridmill::xlsx
