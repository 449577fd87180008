// Logger writes the server's own messages: one record per line with the time, the
// level, the message and key=value attributes in the caller's order, in the text form or the
// JSON-lines form, to standard output and then to the log file when one is set.
//
//   quiet  log file  form  written to
//   off    none      text  standard output
//   off    set       text  standard output, then the log file
//   on     none      -     nowhere
//   on     set       JSON  standard output, then the log file
//
// Debug records are always dropped. A failed write to standard output keeps the record from the
// log file. The log file is opened once, for appending, and held as long as any copy of the
// Logger lives.
//
// A Logger is a cheap handle: copies share one destination and one lock.
// Thread-safety: Info, Error and Debug may be called from several threads at once; each record
// is formatted first and then written whole, with one write call per destination, under a lock
// that keeps the records in the same order on standard output and in the file.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

namespace gridmill::logger {

// The value of one attribute: a text, an integer, a boolean, an error (written as its message)
// or a list of texts.
class AttrValue {
 public:
  // An error's message; a kind of its own so that it is not taken for a text.
  struct ErrorText {
    std::string message;
  };
  using TextList = std::vector<std::string>;

  AttrValue(std::string v) : v_(std::move(v)) {}         // NOLINT(google-explicit-constructor)
  AttrValue(std::string_view v) : v_(std::string(v)) {}  // NOLINT(google-explicit-constructor)
  AttrValue(const char* v) : v_(std::string(v)) {}       // NOLINT(google-explicit-constructor)
  AttrValue(bool v) : v_(v) {}                           // NOLINT(google-explicit-constructor)
  template <std::signed_integral T>
  requires(!std::same_as<T, bool>) AttrValue(T v)
      : v_(static_cast<int64_t>(v)) {}  // NOLINT(google-explicit-constructor)
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) AttrValue(T v)
      : v_(static_cast<uint64_t>(v)) {}  // NOLINT(google-explicit-constructor)
  AttrValue(const gridmill::Error& e) : v_(ErrorText{e.message()}) {}  // NOLINT
  AttrValue(TextList v) : v_(std::move(v)) {}  // NOLINT(google-explicit-constructor)

  using Variant = std::variant<std::string, int64_t, uint64_t, bool, ErrorText, TextList>;
  const Variant& get() const { return v_; }

 private:
  Variant v_;
};

// One key-value pair of a record.
struct Attr {
  std::string key;
  AttrValue value;
};

enum class Level { Debug, Info, Error };

// The instant of a record and the local zone's offset from UTC at that instant.
struct Timestamp {
  std::chrono::sys_time<std::chrono::nanoseconds> time;
  std::chrono::seconds utcOffset{0};
};

// Where records get their time; systemClock() reads the system's clock and local zone.
using Clock = std::function<Timestamp()>;
Clock systemClock();

// A destination of whole records. write() gets one complete line.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status write(std::string_view record) = 0;
};

// The two record forms, each one line ending in a line feed.
// Text: time=2024-05-06T07:08:09.123+02:00 level=INFO msg="starting gridmill" port=3000
std::string formatText(const Timestamp& ts, Level level, std::string_view msg,
                       std::span<const Attr> attrs);
// JSON: {"time":"2024-05-06T07:08:09.123456+02:00","level":"INFO","msg":"stopped"}
std::string formatJSON(const Timestamp& ts, Level level, std::string_view msg,
                       std::span<const Attr> attrs);

// What tests replace: the clock and standard output. Empty members mean the real ones.
struct Options {
  Clock clock;
  std::shared_ptr<Writer> standardOutput;
};

class Logger {
 public:
  void info(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    log(Level::Info, msg, std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  void error(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    log(Level::Error, msg, std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  // Dropped: the lowest level written is info.
  void debug(std::string_view msg, std::initializer_list<Attr> attrs = {}) const {
    log(Level::Debug, msg, std::span<const Attr>(attrs.begin(), attrs.size()));
  }
  void log(Level level, std::string_view msg, std::span<const Attr> attrs) const;

  // The settings it was built with.
  bool quiet() const;
  bool logReads() const;
  const std::string& logFile() const;

 private:
  struct State;
  explicit Logger(std::shared_ptr<State> state) : state_(std::move(state)) {}
  friend Result<Logger> newLogger(bool quiet, bool logReads, std::string logFile, Options options);

  std::shared_ptr<State> state_;
};

// Builds the logger. The only error is a failure to open the log file: "open <path>: <reason>".
Result<Logger> newLogger(bool quiet, bool logReads, std::string logFile, Options options);
inline Result<Logger> newLogger(bool quiet, bool logReads, std::string logFile) {
  return newLogger(quiet, logReads, std::move(logFile), Options{});
}

}  // namespace gridmill::logger
