// Config holds the server's settings: built-in defaults, replaced by the GRIDMILL_*
// environment variables, overridden by the command-line flags, then checked.
//
// load() is the testable core: it takes the environment as a lookup function and the
// command line as a list, and never ends the process. Load() is what main calls: it reads the
// real environment and arguments and, when the flag parser says so, prints the parser's text to
// standard error and ends the process with the parser's status (2 for a malformed command
// line, 0 for -h/-help).
// Thread-safety: a Config is a plain value; load() touches no shared state, Load() reads the
// process environment and must run before other threads change it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "config/flags.h"
#include "core/error.h"

namespace gridmill::config {

struct Config {
  std::string filePath;        // path of the workbook to serve
  std::string host;            // host part of the listen address
  int64_t port = 0;            // port part of the listen address
  bool debug = false;          // adds the explorer and API-description routes
  bool quiet = false;          // quiet mode of the logger
  bool logReads = false;       // kept for the logger; nothing consults it
  std::string logFile;         // path of the log file; empty means none
  std::string authRole;        // access role, lower-case after loading
  std::string allowedOrigins;  // comma-separated origins whose pages may call the API ("*": any)
  std::string allowedHosts;    // comma-separated Host names accepted beside the loopback ones
};

// The built-in defaults.
inline constexpr std::string_view kDefaultFilePath = "data/sample.xlsx";
inline constexpr std::string_view kDefaultHost = "localhost";
inline constexpr int64_t kDefaultPort = 3000;
inline constexpr std::string_view kDefaultAuthRole = "writer";

// The environment as a lookup: the value of a variable, or nullopt when it is not set (a
// variable set to the empty string gives "").
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment.
Environment processEnvironment();

// The environment readers.
// strEnv: the value when the variable is set, even when empty; otherwise def.
std::string strEnv(const Environment& env, const std::string& name, std::string def);
// intEnv: the value when it is wholly a base-10 integer with an optional sign that fits in 64
// bits; otherwise (unset, empty, other text, blanks, out of range) def, silently.
int64_t intEnv(const Environment& env, const std::string& name, int64_t def);
// boolEnvOrDefault: def when the variable is not set; otherwise true exactly when the
// lower-cased value is "1", "yes" or "true".
bool boolEnvOrDefault(const Environment& env, const std::string& name, bool def);

// Why load() gave no Config: the parser ends the process, or the settings were rejected.
using LoadFailure = std::variant<ParserExit, Error>;

// Gathers and checks the settings. program is the name as invoked (for "Usage of %s:"), args the
// command-line arguments after it.
tl::expected<Config, LoadFailure> load(const Environment& env, std::string_view program,
                                       std::span<const std::string> args);

// The process's settings. On a parser exit, writes its text to standard error and ends the
// process with its status; a rejected setting is given back as the error.
Result<Config> load(int argc, const char* const* argv);

}  // namespace gridmill::config
