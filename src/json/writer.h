// The JSON writer: turns a Value into the JSON text that every reply of the server carries.
// The output rules are part of what clients see, so no library writes them for us:
// - object members in ascending byte order of their names (gridmill::Object is already sorted);
// - compact form without blanks, or an indented form (one member or element per line, `indent`
//   blanks per level, one blank after each colon, {} and [] for empty containers);
// - integers as decimal digits; floats in the shortest form that reads back as the same value,
//   plain from 1e-6 up to below 1e21, exponent form otherwise (text::appendJSONFloat), -0 kept;
// - a non-finite float, which JSON cannot hold, as a string with its text form: "NaN", "+Inf",
//   "-Inf", so that a reply never loses its body;
// - strings: \" \\ \n \r \t \b \f escaped with a backslash, other controls as \u00xx (lower-case
//   hex), < > & as \u003c \u003e \u0026 when htmlSafe, U+2028 and U+2029 always as \u2028 and
//   \u2029, and each byte that is not part of valid UTF-8 as \ufffd.
// Nothing is ever left half-written: the writer cannot fail.
// Thread-safety: pure functions; concurrent calls on distinct output strings are safe.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/value.h"

namespace gridmill::json {

struct WriteOptions {
  // Escape <, > and & as \u003c, \u003e and \u0026. On for every HTTP reply; the logger's
  // JSON-lines form turns it off.
  bool htmlSafe = true;
  // 0: compact, no blanks at all. N > 0: every member and element on its own line, each level
  // indented by N more blanks than its parent, one blank after each colon, no final line feed.
  int indent = 0;
};

// Appends the JSON text of v to out.
void write(std::string& out, const Value& v, const WriteOptions& options = {});
// The JSON text of v.
std::string encode(const Value& v, const WriteOptions& options = {});

// Appends s as a quoted JSON string with the escaping described above.
void appendString(std::string& out, std::string_view s, bool htmlSafe = true);
// Appends a JSON number of decimal digits.
void appendInteger(std::string& out, int64_t v);
// Appends a float as a JSON number, or a non-finite one as the string "NaN", "+Inf" or "-Inf".
void appendFloat(std::string& out, double v);

// Writer appends one JSON text to a string piece by piece, at the speed of write(): for callers
// that encode structures of their own (records stored by column) without building Values first,
// where a call of appendString and the like for each piece would cost a library call or two each.
// The string holds room past the text until finish() (or the destructor) cuts it back to the
// text: do not read or change it before then. The room grows with what the writer
// has written, so a short piece costs little and a long text reallocates rarely.
// Thread-safety: one writer, one thread.
class Writer {
 public:
  explicit Writer(std::string& out, bool htmlSafe = true)
      : out_(out), htmlSafe_(htmlSafe), start_(out.size()) {
    begin_ = out_.data();
    cursor_ = begin_ + start_;
    end_ = cursor_;
  }
  ~Writer() { finish(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Punctuation and other text that is JSON already: written as it is.
  void raw(char c) {
    if (cursor_ == end_) [[unlikely]]
      grow(1);
    *cursor_++ = c;
  }
  void raw(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    cursor_ += text.size();
  }

  void string(std::string_view s);  // a quoted JSON string, as appendString
  void integer(int64_t v);          // as appendInteger
  void number(double v);            // as appendFloat
  void value(const Value& v);       // the compact form, as write

  // Cuts the string back to the text written. Writing may go on afterwards.
  void finish() {
    out_.resize(static_cast<size_t>(cursor_ - begin_));
    end_ = cursor_;
  }

  // The size the string has once finished: where the text written so far ends.
  size_t size() const { return static_cast<size_t>(cursor_ - begin_); }
  // Drops what was written past size (a size() taken earlier, after this writer began).
  void cutTo(size_t size) { cursor_ = begin_ + size; }

  bool htmlSafe() const { return htmlSafe_; }
  // A pointer to room for n bytes at the cursor; advance() moves past what was written there.
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - cursor_) < n) [[unlikely]]
      grow(n);
    return cursor_;
  }
  void advance(size_t n) { cursor_ += n; }

 private:
  void grow(size_t n);

  std::string& out_;
  bool htmlSafe_;
  size_t start_;        // the size of out before this writer
  char* begin_;         // out_.data()
  char* cursor_;        // the end of the text written
  char* end_;           // the end of the room: out_.data() + out_.size()
  std::string digits_;  // scratch for the float form
};

}  // namespace gridmill::json
