#include "config/config.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "text/lower.h"
#include "text/text.h"

namespace gridmill::config {

namespace {

// A whole base-10 integer with an optional sign, within 64 bits.
std::optional<int64_t> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
    if (n > kLimit) return std::nullopt;
  }
  if (!negative && n == kLimit) return std::nullopt;
  return negative ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

Environment processEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::string strEnv(const Environment& env, const std::string& name, std::string def) {
  if (auto value = env(name)) return std::move(*value);
  return def;
}

int64_t intEnv(const Environment& env, const std::string& name, int64_t def) {
  if (const auto value = env(name)) {
    if (const auto n = parseDecimal(*value)) return *n;
  }
  return def;
}

bool boolEnvOrDefault(const Environment& env, const std::string& name, bool def) {
  const auto value = env(name);
  if (!value) return def;
  const std::string v = text::unicodeLower(*value);
  return v == "1" || v == "yes" || v == "true";
}

tl::expected<Config, LoadFailure> load(const Environment& env, std::string_view program,
                                       std::span<const std::string> args) {
  Config cfg{
      .filePath = std::string(kDefaultFilePath),
      .host = std::string(kDefaultHost),
      .port = kDefaultPort,
      .debug = false,
      .quiet = false,
      .logReads = true,
      .logFile = "",
      .authRole = std::string(kDefaultAuthRole),
      .allowedOrigins = "",
      .allowedHosts = "",
  };

  FlagSet flags{std::string(program)};
  flags.stringVar(&cfg.filePath, "file", strEnv(env, "GRIDMILL_FILE", cfg.filePath),
                  "Path to xlsx/xlsm file");
  flags.stringVar(&cfg.host, "host", strEnv(env, "GRIDMILL_HOST", cfg.host), "Listen host");
  flags.intVar(&cfg.port, "port", intEnv(env, "GRIDMILL_PORT", cfg.port), "HTTP listen port");
  flags.boolVar(&cfg.debug, "debug", boolEnvOrDefault(env, "GRIDMILL_DEBUG", cfg.debug),
                "Enable debug mode (swagger ui, etc.)");
  flags.boolVar(&cfg.quiet, "quiet", false, "Suppress stdout output");
  flags.boolVar(&cfg.logReads, "log-reads",
                boolEnvOrDefault(env, "GRIDMILL_LOG_READS", cfg.logReads), "Log read operations");
  flags.stringVar(&cfg.logFile, "log-file", strEnv(env, "GRIDMILL_LOG_FILE", cfg.logFile),
                  "Optional log file path");
  flags.stringVar(&cfg.authRole, "auth", strEnv(env, "GRIDMILL_AUTH", cfg.authRole),
                  "Fallback auth role: admin, writer, reader (used when no OIDC token present)");

  flags.stringVar(&cfg.allowedOrigins, "allowed-origins",
                  strEnv(env, "GRIDMILL_ALLOWED_ORIGINS", cfg.allowedOrigins),
                  "Origins whose pages may call the API, comma-separated (* for any: unsafe)");
  flags.stringVar(&cfg.allowedHosts, "allowed-hosts",
                  strEnv(env, "GRIDMILL_ALLOWED_HOSTS", cfg.allowedHosts),
                  "Host names accepted beside localhost, comma-separated");

  if (auto parsed = flags.parse(args); !parsed) return tl::unexpected(LoadFailure(parsed.error()));

  // Nothing turns quiet mode off again once either source turns it on.
  if (const auto console = env("GRIDMILL_CONSOLE");
      console && text::equalsIgnoreCase(*console, "quiet")) {
    cfg.quiet = true;
  }

  cfg.authRole = text::unicodeLower(cfg.authRole);
  if (cfg.authRole != "admin" && cfg.authRole != "writer" && cfg.authRole != "reader") {
    return tl::unexpected(LoadFailure(Error("invalid auth role " + text::quote(cfg.authRole) +
                                            ": must be admin, writer, or reader")));
  }

  const std::string lowerPath = text::unicodeLower(cfg.filePath);
  if (!endsWith(lowerPath, ".xlsx") && !endsWith(lowerPath, ".xlsm")) {
    return tl::unexpected(LoadFailure(
        Error("unsupported file format: " + cfg.filePath + " (must be .xlsx or .xlsm)")));
  }
  return cfg;
}

Result<Config> load(int argc, const char* const* argv) {
  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

  auto loaded = load(processEnvironment(), program, args);
  if (loaded) return std::move(*loaded);
  if (auto* exit = std::get_if<ParserExit>(&loaded.error())) {
    std::fwrite(exit->output.data(), 1, exit->output.size(), stderr);
    std::fflush(stderr);
    std::exit(exit->status);
  }
  return fail(std::get<Error>(std::move(loaded.error())));
}

}  // namespace gridmill::config
