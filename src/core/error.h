// Error is a failure travelling as a value: a kind, which tells callers what sort of failure it
// is (and so which status an interface answers with), and a message, to which each layer that
// passes it on puts its own prefix in front ("open for flush: " + cause). Result<T> carries a
// value or an Error.
// Thread-safety: plain values; copy freely.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace gridmill {

enum class ErrorKind {
  Unspecified,   // no sort given: the caller answers as its own rules say
  InvalidInput,  // the request asks for something the data cannot hold or the rules refuse
  NotFound,      // a table, sheet or record of that name does not exist
  Conflict,      // the request clashes with what is there: a name or ID taken, a full sheet
  Storage,       // the workbook file could not be read or written while storing a change
  Damaged,       // the workbook file, or a part of it, is not what its format says
};

class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Unspecified)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }

  // The same failure seen one layer up: prefix followed by this message, of the same kind.
  Error wrap(std::string_view prefix) const {
    std::string m(prefix);
    m += message_;
    return Error(std::move(m), kind_);
  }
  // The same failure, told as being of another kind.
  Error as(ErrorKind kind) const { return Error(message_, kind); }

 private:
  std::string message_;
  ErrorKind kind_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error(std::move(message)));
}
inline tl::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return tl::unexpected<Error>(Error(std::move(message), kind));
}
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected<Error>(std::move(error)); }

}  // namespace gridmill
