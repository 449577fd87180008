// The SQL lexer: a single pass over the bytes of one statement that gives the
// token list the parser (sql_parser.h) reads. Bytes are classified one by one, never decoded as
// UTF-8; the Latin-1 letter bytes count as letters.
// Thread-safety: pure functions over their arguments; the keyword set is a compile-time constant,
// so any number of threads may lex at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace gridmill::api {

// The token kinds. Their numbers are part of the contract: the parser prints an expected kind as
// its number ("FROM: expected 10 got \"t\"").
enum TokenKind : int64_t {
  TokEOF = 0,        // end of input, appended once after the last token; empty value
  TokIdent = 1,      // a word that is not a keyword; the word exactly as written
  TokString = 2,     // a quoted string literal; the bytes between the quotes
  TokNumber = 3,     // a number literal; its characters
  TokStar = 4,       // "*"
  TokComma = 5,      // ","
  TokLParen = 6,     // "("
  TokRParen = 7,     // ")"
  TokEquals = 8,     // "="
  TokSemicolon = 9,  // ";"
  TokKeyword = 10,   // one of the nine keywords; the keyword in upper case
};

// One token. The value is a copy of bytes of the input (punctuation: its one-character text;
// keywords: the keyword in upper case), so a token list does not refer to the query text.
struct Token {
  TokenKind kind = TokEOF;
  std::string value;

  friend bool operator==(const Token&, const Token&) = default;
};

// The scanning state of one lex call: the query bytes and the index of the next byte to look at.
struct Lexer {
  std::string_view input;
  size_t pos = 0;

  // Moves pos over whitespace bytes (space, tab, line feed; nothing else).
  void skipWS();
  // The byte at pos, or 0 when pos is at or past the end. A 0 is also a real byte of the input;
  // test atEnd() to tell the two apart.
  unsigned char peek() const {
    return pos < input.size() ? static_cast<unsigned char>(input[pos]) : 0;
  }
  // The byte at pos, moving pos one on. Only called when a byte is there.
  unsigned char advance() { return static_cast<unsigned char>(input[pos++]); }
  bool atEnd() const { return pos >= input.size(); }
};

// The most tokens one statement may have, the closing TokEOF not counted. Each token costs a
// list entry several times the size of its text, so a body of single-byte tokens would cost
// gigabytes; a real statement stays far below: an INSERT or UPDATE that names every column of
// the widest sheet a workbook can hold (16,384 columns) has about 65,000 tokens.
inline constexpr size_t kMaxSQLTokens = 1'000'000;

// Lexes one statement. On success the list holds at least two tokens and ends with TokEOF. On
// failure the error is "empty query", "unterminated string literal",
// "unexpected character: %c" (the byte printed as the code point of the same value, in UTF-8) or
// "too many tokens (more than 1000000)" (the limit kMaxSQLTokens), whichever the scan meets
// first.
Result<std::vector<Token>> lex(std::string_view query);

// The byte classes, exposed for the tests.
bool isSQLWhitespace(unsigned char c);
bool isSQLLetter(unsigned char c);  // A-Z, a-z and the 53 Latin-1 letter bytes: 117 in all

}  // namespace gridmill::api
