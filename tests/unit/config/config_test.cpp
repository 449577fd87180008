#include "config/config.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/lower.h"

namespace gridmill::config {
namespace {

using Vars = std::map<std::string, std::string>;

Environment fakeEnvironment(Vars vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// --- environment readers ---------------------------------------------------------------------

TEST(EnvReaders, StrEnvTakesAnySetValueEvenEmpty) {
  const auto env = fakeEnvironment({{"SET", "value"}, {"EMPTY", ""}});
  EXPECT_EQ(strEnv(env, "SET", "def"), "value");
  EXPECT_EQ(strEnv(env, "EMPTY", "def"), "");
  EXPECT_EQ(strEnv(env, "UNSET", "def"), "def");
}

TEST(EnvReaders, IntEnvTakesOnlyWholeDecimalIntegers) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    std::optional<std::string> value;
    int64_t want;
  } cases[] = {
      {std::nullopt, 3000},
      {"8080", 8080},
      {"+8080", 8080},
      {"-1", -1},  // no range check follows
      {"0", 0},
      {"00012", 12},
      {"9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", 3000},
      {"-9223372036854775809", 3000},
      {"99999999999999999999", 3000},
      {"", 3000},
      {"abc", 3000},
      {"+", 3000},
      {"-", 3000},
      {" 42", 3000},
      {"42 ", 3000},
      {"0x10", 3000},
      {"1_000", 3000},
      {"4.0", 3000},
  };
  for (const auto& c : cases) {
    Vars vars;
    if (c.value) vars["PORT"] = *c.value;
    EXPECT_EQ(intEnv(fakeEnvironment(vars), "PORT", 3000), c.want) << c.value.value_or("<unset>");
  }
}

TEST(EnvReaders, BoolEnvIsTrueOnlyForOneYesTrue) {
  const struct {
    std::optional<std::string> value;
    bool want;
  } cases[] = {
      {"1", true},      {"yes", true},    {"YES", true}, {"true", true}, {"True", true},
      {"0", false},     {"false", false}, {"on", false}, {"", false},    {"t", false},
      {" true", false}, {"true ", false}, {"2", false},  {"y", false},
  };
  for (const auto& c : cases) {
    for (const bool def : {false, true}) {
      const auto env = fakeEnvironment({{"FLAG", *c.value}});
      EXPECT_EQ(boolEnvOrDefault(env, "FLAG", def), c.want) << *c.value << " default " << def;
    }
  }
  EXPECT_TRUE(boolEnvOrDefault(fakeEnvironment({}), "FLAG", true));
  EXPECT_FALSE(boolEnvOrDefault(fakeEnvironment({}), "FLAG", false));
}

// --- lower-casing ------------------------------------------------------------------------------

TEST(UnicodeLower, UsesTheSimpleMappings) {
  EXPECT_EQ(text::unicodeLower("ADMIN"), "admin");
  EXPECT_EQ(text::unicodeLower("\xC3\x80"
                               "DMIN"),
            "\xC3\xA0"
            "dmin");                                                      // À
  EXPECT_EQ(text::unicodeLower("ADM\xC4\xB0N"), "admin");                 // İ becomes i
  EXPECT_EQ(text::unicodeLower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");  // ΣΑ
  EXPECT_EQ(text::unicodeLower("\xE2\x84\xAA"), "k");                     // Kelvin sign
  EXPECT_EQ(text::unicodeLower("\xC7\x85"), "\xC7\x86");                  // Dž
  EXPECT_EQ(text::unicodeLower("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");  // Deseret
  EXPECT_EQ(text::unicodeLower("a\xFF"
                               "b"),
            "a\xEF\xBF\xBD"
            "b");                                                                 // invalid byte
  EXPECT_EQ(text::unicodeLower("\xC3\x9F\xE2\x82\xAC"), "\xC3\x9F\xE2\x82\xAC");  // ß€ unchanged
}

// --- load --------------------------------------------------------------------------------------

tl::expected<Config, LoadFailure> loadWith(Vars vars, std::vector<std::string> args = {}) {
  return load(fakeEnvironment(std::move(vars)), "gridmill", args);
}

Config loadOK(Vars vars, std::vector<std::string> args = {}) {
  auto got = loadWith(std::move(vars), std::move(args));
  if (!got) {
    ADD_FAILURE() << "load failed";
    return {};
  }
  return *got;
}

std::string loadError(Vars vars, std::vector<std::string> args = {}) {
  auto got = loadWith(std::move(vars), std::move(args));
  if (got || !std::holds_alternative<Error>(got.error())) {
    ADD_FAILURE() << "expected a settings error";
    return {};
  }
  return std::get<Error>(got.error()).message();
}

ParserExit loadExit(Vars vars, std::vector<std::string> args) {
  auto got = loadWith(std::move(vars), std::move(args));
  if (got || !std::holds_alternative<ParserExit>(got.error())) {
    ADD_FAILURE() << "expected the parser to end the process";
    return {};
  }
  return std::get<ParserExit>(got.error());
}

TEST(Load, DefaultsWithoutEnvironmentOrFlags) {
  const Config cfg = loadOK({});
  EXPECT_EQ(cfg.filePath, "data/sample.xlsx");
  EXPECT_EQ(cfg.host, "localhost");
  EXPECT_EQ(cfg.port, 3000);
  EXPECT_FALSE(cfg.debug);
  EXPECT_FALSE(cfg.quiet);
  EXPECT_TRUE(cfg.logReads);
  EXPECT_EQ(cfg.logFile, "");
  EXPECT_EQ(cfg.authRole, "writer");
}

const Vars kFullEnvironment = {
    {"GRIDMILL_FILE", "/srv/book.xlsm"}, {"GRIDMILL_HOST", "0.0.0.0"},
    {"GRIDMILL_PORT", "8080"},           {"GRIDMILL_DEBUG", "yes"},
    {"GRIDMILL_LOG_READS", "on"},        {"GRIDMILL_LOG_FILE", "/tmp/g.log"},
    {"GRIDMILL_AUTH", "Admin"},
};

TEST(Load, EnvironmentReplacesDefaults) {
  const Config cfg = loadOK(kFullEnvironment);
  EXPECT_EQ(cfg.filePath, "/srv/book.xlsm");
  EXPECT_EQ(cfg.host, "0.0.0.0");
  EXPECT_EQ(cfg.port, 8080);
  EXPECT_TRUE(cfg.debug);
  EXPECT_FALSE(cfg.quiet);
  EXPECT_FALSE(cfg.logReads);  // "on" is not one of the true words
  EXPECT_EQ(cfg.logFile, "/tmp/g.log");
  EXPECT_EQ(cfg.authRole, "admin");
}

TEST(Load, FlagsOverrideEnvironment) {
  const Config cfg =
      loadOK(kFullEnvironment, {"-file", "b.xlsx", "--host=", "-port=0x10", "-debug=false",
                                "-log-reads", "-log-file", "", "--auth", "READER"});
  EXPECT_EQ(cfg.filePath, "b.xlsx");
  EXPECT_EQ(cfg.host, "");
  EXPECT_EQ(cfg.port, 16);
  EXPECT_FALSE(cfg.debug);
  EXPECT_TRUE(cfg.logReads);
  EXPECT_EQ(cfg.logFile, "");
  EXPECT_EQ(cfg.authRole, "reader");
}

TEST(Load, PortFromEnvironmentAndFlag) {
  EXPECT_EQ(loadOK({{"GRIDMILL_PORT", "abc"}}).port, 3000);
  EXPECT_EQ(loadOK({{"GRIDMILL_PORT", "0x10"}}).port, 3000);
  EXPECT_EQ(loadOK({{"GRIDMILL_PORT", "-5"}}).port, -5);
  EXPECT_EQ(loadOK({}, {"-port", "0x10"}).port, 16);
  EXPECT_EQ(loadOK({}, {"-port=1_000"}).port, 1000);

  const ParserExit exit = loadExit({}, {"-port", "abc"});
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.output.substr(0, exit.output.find('\n') + 1),
            "invalid value \"abc\" for flag -port: parse error\n");
}

TEST(Load, BrowserSettingsFromEnvironmentAndFlags) {
  const Config none = loadOK({});
  EXPECT_EQ(none.allowedOrigins, "");
  EXPECT_EQ(none.allowedHosts, "");
  const Config env = loadOK(
      {{"GRIDMILL_ALLOWED_ORIGINS", "http://a.test"}, {"GRIDMILL_ALLOWED_HOSTS", "proxy.test"}});
  EXPECT_EQ(env.allowedOrigins, "http://a.test");
  EXPECT_EQ(env.allowedHosts, "proxy.test");
  const Config flags = loadOK({{"GRIDMILL_ALLOWED_ORIGINS", "http://a.test"}},
                              {"-allowed-origins", "*", "-allowed-hosts=b.test,c.test"});
  EXPECT_EQ(flags.allowedOrigins, "*");
  EXPECT_EQ(flags.allowedHosts, "b.test,c.test");
}

TEST(Load, ParsingStopsAtTheFirstNonFlag) {
  EXPECT_EQ(loadOK({}, {"serve", "-port=1"}).port, 3000);
  EXPECT_EQ(loadOK({}, {"-port=1", "--", "-port=2"}).port, 1);
  EXPECT_EQ(loadOK({}, {"-port=1", "-port=2"}).port, 2);
}

constexpr const char* kDefaultUsage =
    "Usage of gridmill:\n"
    "  -allowed-hosts string\n"
    "    \tHost names accepted beside localhost, comma-separated\n"
    "  -allowed-origins string\n"
    "    \tOrigins whose pages may call the API, comma-separated (* for any: unsafe)\n"
    "  -auth string\n"
    "    \tFallback auth role: admin, writer, reader (used when no OIDC token present) "
    "(default \"writer\")\n"
    "  -debug\n"
    "    \tEnable debug mode (swagger ui, etc.)\n"
    "  -file string\n"
    "    \tPath to xlsx/xlsm file (default \"data/sample.xlsx\")\n"
    "  -host string\n"
    "    \tListen host (default \"localhost\")\n"
    "  -log-file string\n"
    "    \tOptional log file path\n"
    "  -log-reads\n"
    "    \tLog read operations (default true)\n"
    "  -port int\n"
    "    \tHTTP listen port (default 3000)\n"
    "  -quiet\n"
    "    \tSuppress stdout output\n";

TEST(Load, UsageListing) {
  for (const char* arg : {"-h", "--help"}) {
    const ParserExit exit = loadExit({}, {arg});
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.output, kDefaultUsage);
  }
  const ParserExit exit = loadExit({}, {"-verbose"});
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.output, std::string("flag provided but not defined: -verbose\n") + kDefaultUsage);
}

TEST(Load, UsageShowsDefaultsAfterTheEnvironment) {
  const ParserExit exit = loadExit({{"GRIDMILL_FILE", ""},
                                    {"GRIDMILL_HOST", "h\"1"},
                                    {"GRIDMILL_PORT", "0"},
                                    {"GRIDMILL_DEBUG", "1"},
                                    {"GRIDMILL_LOG_READS", "no"},
                                    {"GRIDMILL_LOG_FILE", "x.log"},
                                    {"GRIDMILL_AUTH", "Admin"}},
                                   {"-h"});
  EXPECT_EQ(exit.output,
            "Usage of gridmill:\n"
            "  -allowed-hosts string\n"
            "    \tHost names accepted beside localhost, comma-separated\n"
            "  -allowed-origins string\n"
            "    \tOrigins whose pages may call the API, comma-separated (* for any: unsafe)\n"
            "  -auth string\n"
            "    \tFallback auth role: admin, writer, reader (used when no OIDC token present) "
            "(default \"Admin\")\n"
            "  -debug\n"
            "    \tEnable debug mode (swagger ui, etc.) (default true)\n"
            "  -file string\n"
            "    \tPath to xlsx/xlsm file\n"
            "  -host string\n"
            "    \tListen host (default \"h\\\"1\")\n"
            "  -log-file string\n"
            "    \tOptional log file path (default \"x.log\")\n"
            "  -log-reads\n"
            "    \tLog read operations\n"
            "  -port int\n"
            "    \tHTTP listen port\n"
            "  -quiet\n"
            "    \tSuppress stdout output\n");
}

TEST(Load, QuietFromFlagOrConsoleVariable) {
  const struct {
    std::optional<std::string> console;
    std::vector<std::string> args;
    bool want;
  } cases[] = {
      {std::nullopt, {}, false},
      {std::nullopt, {"-quiet"}, true},
      {std::nullopt, {"-quiet=false"}, false},
      {"quiet", {}, true},
      {"QUIET", {}, true},
      {"QuIeT", {}, true},
      {"quiet", {"-quiet=false"}, true},  // the flag cannot cancel the variable
      {"1", {}, false},
      {"true", {}, false},
      {"quiet ", {}, false},
      {"", {"--quiet"}, true},
  };
  for (const auto& c : cases) {
    Vars vars;
    if (c.console) vars["GRIDMILL_CONSOLE"] = *c.console;
    EXPECT_EQ(loadOK(vars, c.args).quiet, c.want)
        << c.console.value_or("<unset>") << " " << ::testing::PrintToString(c.args);
  }
}

TEST(Load, RoleIsLowerCasedAndChecked) {
  EXPECT_EQ(loadOK({{"GRIDMILL_AUTH", "Admin"}}).authRole, "admin");
  EXPECT_EQ(loadOK({}, {"-auth", "READER"}).authRole, "reader");
  EXPECT_EQ(loadOK({}, {"-auth=ADM\xC4\xB0N"}).authRole, "admin");

  EXPECT_EQ(loadError({{"GRIDMILL_AUTH", "owner"}}),
            "invalid auth role \"owner\": must be admin, writer, or reader");
  EXPECT_EQ(loadError({}, {"-auth", "Root User"}),
            "invalid auth role \"root user\": must be admin, writer, or reader");
  EXPECT_EQ(loadError({}, {"-auth="}), "invalid auth role \"\": must be admin, writer, or reader");
  EXPECT_EQ(loadError({}, {"-auth", " admin"}),
            "invalid auth role \" admin\": must be admin, writer, or reader");
  EXPECT_EQ(loadError({}, {"-auth",
                           "\xC3\x80"
                           "DMIN\t"}),
            "invalid auth role \"\xC3\xA0"
            "dmin\\t\": must be admin, writer, or reader");
  EXPECT_EQ(loadError({}, {"-auth", "x\xFF"}),
            "invalid auth role \"x\xEF\xBF\xBD\": must be admin, writer, or reader");
}

TEST(Load, FileExtensionIsCheckedWithoutRegardToCase) {
  for (const char* path : {"book.xlsx", "Book.XLSM", "dir.v2/b.XlSx", ".xlsm"}) {
    EXPECT_EQ(loadOK({}, {"-file", path}).filePath, path);
  }
  const struct {
    std::string path;
    std::string message;
  } bad[] = {
      {"book.xls", "unsupported file format: book.xls (must be .xlsx or .xlsm)"},
      {"book.csv", "unsupported file format: book.csv (must be .xlsx or .xlsm)"},
      {"Book.XLSX ", "unsupported file format: Book.XLSX  (must be .xlsx or .xlsm)"},
      {"book.xlsx.bak", "unsupported file format: book.xlsx.bak (must be .xlsx or .xlsm)"},
  };
  for (const auto& c : bad) EXPECT_EQ(loadError({}, {"-file=" + c.path}), c.message);
  EXPECT_EQ(loadError({{"GRIDMILL_FILE", ""}}),
            "unsupported file format:  (must be .xlsx or .xlsm)");
}

TEST(Load, RoleErrorComesBeforeExtensionError) {
  EXPECT_EQ(loadError({{"GRIDMILL_AUTH", "owner"}, {"GRIDMILL_FILE", "book.csv"}}),
            "invalid auth role \"owner\": must be admin, writer, or reader");
}

TEST(Load, ParserErrorComesBeforeSettingChecks) {
  const ParserExit exit = loadExit({{"GRIDMILL_AUTH", "owner"}}, {"-port"});
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.output.substr(0, exit.output.find('\n')), "flag needs an argument: -port");
}

// The wrapper for main ends the process itself when the parser says so.
TEST(LoadDeathTest, ParserExitEndsTheProcess) {
  const char* bad[] = {"gridmill", "-nope"};
  EXPECT_EXIT(load(2, bad), ::testing::ExitedWithCode(2),
              "^flag provided but not defined: -nope\nUsage of gridmill:\n");
  const char* help[] = {"./gridmill", "--help"};
  EXPECT_EXIT(load(2, help), ::testing::ExitedWithCode(0),
              "^Usage of ./gridmill:\n  -allowed-hosts");
}

TEST(LoadProcess, SettingErrorsAreReturned) {
  const char* args[] = {"gridmill", "-auth", "owner"};
  const auto got = load(3, args);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "invalid auth role \"owner\": must be admin, writer, or reader");
}

}  // namespace
}  // namespace gridmill::config
