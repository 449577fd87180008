#include "json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/utf8.h"
#include "text/text.h"

namespace gridmill::json {
namespace {

// The functions below write through a Writer, named sink where it serves as one.
using Sink = Writer;

constexpr char kHex[] = "0123456789abcdef";

bool isSpecialByte(unsigned char c, bool htmlSafe) {
  return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' ||
         (htmlSafe && (c == '<' || c == '>' || c == '&'));
}

#if defined(__SSE2__)
// One bit for each of the 16 bytes of x that is special.
inline unsigned specialMask(__m128i x, bool htmlSafe) {
  // Signed comparison: bytes below 0x20 and bytes from 0x80 (negative) alike.
  __m128i special = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
  special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
  if (htmlSafe) {
    special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8('<')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8('>')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(special));
}

// The same for the 16 bytes at block.
inline unsigned specialMask(const unsigned char* block, bool htmlSafe) {
  return specialMask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), htmlSafe);
}

// The 1 to 15 bytes p[i..n) in one block, repeated where they are fewer than 16. The block is
// put together in registers: one loaded from memory that narrower stores had just filled would
// wait for them, which costs more than the test.
inline __m128i shortBlock(const unsigned char* p, size_t i, size_t n) {
  const size_t left = n - i;
  if (left >= 8) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8)));
  }
  if (left >= 4) {
    uint32_t first = 0;
    uint32_t last = 0;
    std::memcpy(&first, p + i, 4);
    std::memcpy(&last, p + n - 4, 4);
    return _mm_set_epi32(static_cast<int>(last), static_cast<int>(first), static_cast<int>(last),
                         static_cast<int>(first));
  }
  const uint32_t bytes = uint32_t{p[i]} | uint32_t{p[i + left / 2]} << 8 |
                         uint32_t{p[n - 1]} << 16 | uint32_t{p[i]} << 24;
  return _mm_set1_epi32(static_cast<int>(bytes));
}
#endif

#if !defined(__SSE2__)
// Whether the 16 bytes at block hold no special byte.
inline bool isPlainBlock(const unsigned char* block, bool htmlSafe) {
  for (size_t k = 0; k < 16; ++k) {
    if (isSpecialByte(block[k], htmlSafe)) return false;
  }
  return true;
}
#endif

// Whether the 1 to 15 bytes p[i..n) hold no special byte, read as two overlapping words (or
// half-words) into one block so that no byte outside the range is touched.
bool isPlainShort(const unsigned char* p, size_t i, size_t n, bool htmlSafe) {
#if defined(__SSE2__)
  return specialMask(shortBlock(p, i, n), htmlSafe) == 0;
#else
  const size_t left = n - i;
  unsigned char block[16];
  std::memset(block, 'a', sizeof block);
  if (left >= 8) {
    std::memcpy(block, p + i, 8);
    std::memcpy(block + 8, p + n - 8, 8);
  } else if (left >= 4) {
    std::memcpy(block, p + i, 4);
    std::memcpy(block + 4, p + n - 4, 4);
  } else {
    for (size_t k = 0; k < left; ++k) block[k] = p[i + k];
  }
  return isPlainBlock(block, htmlSafe);
#endif
}

// The index of the first byte of p[i..n) that cannot be copied as it is (a control, '"', '\\',
// a non-ASCII byte, or < > & when htmlSafe), or n.
size_t skipPlain(const unsigned char* p, size_t n, size_t i, bool htmlSafe) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = specialMask(p + i, htmlSafe);
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  if (i == n) return n;
  if (n >= 16) {
    // The last block, overlapping bytes before i, whose bits are dropped.
    const unsigned mask = specialMask(p + n - 16, htmlSafe) & (~0u << (i - (n - 16)));
    return mask != 0 ? n - 16 + static_cast<size_t>(std::countr_zero(mask)) : n;
  }
#else
  for (; i + 16 <= n && isPlainBlock(p + i, htmlSafe); i += 16) {
  }
  if (i == n) return n;
#endif
  if (n - i < 16 && isPlainShort(p, i, n, htmlSafe)) return n;
  while (i < n && !isSpecialByte(p[i], htmlSafe)) ++i;
  return i;
}

void writeEscape(Sink& sink, unsigned char c) {
  switch (c) {
    case '"':
      sink.raw(std::string_view("\\\""));
      return;
    case '\\':
      sink.raw(std::string_view("\\\\"));
      return;
    case '\n':
      sink.raw(std::string_view("\\n"));
      return;
    case '\r':
      sink.raw(std::string_view("\\r"));
      return;
    case '\t':
      sink.raw(std::string_view("\\t"));
      return;
    case '\b':
      sink.raw(std::string_view("\\b"));
      return;
    case '\f':
      sink.raw(std::string_view("\\f"));
      return;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      sink.raw(std::string_view(escape, 6));
    }
  }
}

void writeString(Sink& sink, std::string_view s, bool htmlSafe) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = skipPlain(p, n, 0, htmlSafe);
  if (i == n) {
    char* d = sink.room(n + 2);
    d[0] = '"';
    std::memcpy(d + 1, p, n);
    d[n + 1] = '"';
    sink.advance(n + 2);
    return;
  }
  sink.raw('"');
  size_t start = 0;  // the first byte not yet copied
  while (i < n) {
    // p[i] needs attention.
    if (p[i] < 0x80) {
      sink.raw(s.substr(start, i - start));
      writeEscape(sink, p[i]);
      start = ++i;
    } else if (const size_t length = utf8::validSequenceLength(p, n, i); length == 0) {
      sink.raw(s.substr(start, i - start));
      sink.raw(std::string_view("\\ufffd"));
      start = ++i;
    } else if (length == 3 && p[i] == 0xE2 && p[i + 1] == 0x80 &&
               (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      // U+2028 and U+2029 end a line in JavaScript: always escaped.
      sink.raw(s.substr(start, i - start));
      sink.raw(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029");
      i += 3;
      start = i;
    } else {
      i += length;
    }
    i = skipPlain(p, n, i, htmlSafe);
  }
  sink.raw(s.substr(start));
  sink.raw('"');
}

void writeNewline(Sink& sink, int indent, int depth) {
  const size_t blanks = static_cast<size_t>(indent) * static_cast<size_t>(depth);
  char* d = sink.room(blanks + 1);
  d[0] = '\n';
  std::memset(d + 1, ' ', blanks);
  sink.advance(blanks + 1);
}

void writeCompact(Sink& sink, const Value& v, bool htmlSafe) {
  switch (v.kind()) {
    case Kind::Null:
      sink.raw(std::string_view("null"));
      return;
    case Kind::Integer:
      sink.integer(v.asInteger());
      return;
    case Kind::Float:
      sink.number(v.asFloat());
      return;
    case Kind::Text:
      writeString(sink, v.asText(), htmlSafe);
      return;
    case Kind::Boolean:
      if (v.asBoolean()) {
        sink.raw(std::string_view("true"));
      } else {
        sink.raw(std::string_view("false"));
      }
      return;
    case Kind::List: {
      sink.raw('[');
      bool first = true;
      for (const Value& element : v.asList()) {
        if (!first) sink.raw(',');
        first = false;
        writeCompact(sink, element, htmlSafe);
      }
      sink.raw(']');
      return;
    }
    case Kind::Object: {
      sink.raw('{');
      bool first = true;
      for (const auto& [name, member] : v.asObject()) {
        if (!first) sink.raw(',');
        first = false;
        writeString(sink, name, htmlSafe);
        sink.raw(':');
        writeCompact(sink, member, htmlSafe);
      }
      sink.raw('}');
      return;
    }
  }
}

void writeIndented(Sink& sink, const Value& v, bool htmlSafe, int indent, int depth) {
  switch (v.kind()) {
    case Kind::List: {
      const List& list = v.asList();
      if (list.empty()) {
        sink.raw(std::string_view("[]"));
        return;
      }
      sink.raw('[');
      bool first = true;
      for (const Value& element : list) {
        if (!first) sink.raw(',');
        first = false;
        writeNewline(sink, indent, depth + 1);
        writeIndented(sink, element, htmlSafe, indent, depth + 1);
      }
      writeNewline(sink, indent, depth);
      sink.raw(']');
      return;
    }
    case Kind::Object: {
      const Object& object = v.asObject();
      if (object.empty()) {
        sink.raw(std::string_view("{}"));
        return;
      }
      sink.raw('{');
      bool first = true;
      for (const auto& [name, member] : object) {
        if (!first) sink.raw(',');
        first = false;
        writeNewline(sink, indent, depth + 1);
        writeString(sink, name, htmlSafe);
        sink.raw(std::string_view(": "));
        writeIndented(sink, member, htmlSafe, indent, depth + 1);
      }
      writeNewline(sink, indent, depth);
      sink.raw('}');
      return;
    }
    default:
      writeCompact(sink, v, htmlSafe);
      return;
  }
}

}  // namespace

void Writer::grow(size_t n) {
  // The room grows with what this writer has written: a short piece costs no more zero-filling
  // than it needs, a long text doubles its room and is copied a logarithmic number of times.
  const auto used = static_cast<size_t>(cursor_ - begin_);
  const size_t written = used - start_;
  out_.resize(used + n + written);
  begin_ = out_.data();
  cursor_ = begin_ + used;
  end_ = begin_ + out_.size();
}

void Writer::string(std::string_view s) { writeString(*this, s, htmlSafe_); }

void Writer::integer(int64_t v) {
  constexpr size_t kMaxDigits = 20;  // "-9223372036854775808"
  char* d = room(kMaxDigits);
  const auto result = std::to_chars(d, d + kMaxDigits, v);
  advance(static_cast<size_t>(result.ptr - d));
}

void Writer::number(double v) {
  if (std::isfinite(v)) {
    digits_.clear();
    text::appendJSONFloat(digits_, v);
    raw(digits_);
  } else if (std::isnan(v)) {
    raw(std::string_view("\"NaN\""));
  } else if (v > 0) {
    raw(std::string_view("\"+Inf\""));
  } else {
    raw(std::string_view("\"-Inf\""));
  }
}

void Writer::value(const Value& v) { writeCompact(*this, v, htmlSafe_); }

void appendString(std::string& out, std::string_view s, bool htmlSafe) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  if (skipPlain(p, s.size(), 0, htmlSafe) == s.size()) {
    // Most texts need no escape: quoted as they are, without a writer's room.
    out += '"';
    out += s;
    out += '"';
    return;
  }
  Writer writer(out, htmlSafe);
  writer.string(s);
}

void appendInteger(std::string& out, int64_t v) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, static_cast<size_t>(result.ptr - buffer));
}

void appendFloat(std::string& out, double v) {
  if (std::isfinite(v)) {
    text::appendJSONFloat(out, v);
  } else if (std::isnan(v)) {
    out.append("\"NaN\"", 5);
  } else if (v > 0) {
    out.append("\"+Inf\"", 6);
  } else {
    out.append("\"-Inf\"", 6);
  }
}

void write(std::string& out, const Value& v, const WriteOptions& options) {
  Writer writer(out, options.htmlSafe);
  if (options.indent > 0) {
    writeIndented(writer, v, options.htmlSafe, options.indent, 0);
  } else {
    writeCompact(writer, v, options.htmlSafe);
  }
}

std::string encode(const Value& v, const WriteOptions& options) {
  std::string out;
  write(out, v, options);
  return out;
}

}  // namespace gridmill::json
