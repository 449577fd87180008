#include "api/sql_lexer.h"

#include <array>
#include <cstring>
#include <string>

#include "text/text.h"

namespace gridmill::api {

namespace {

// Byte classes, one table lookup per byte.
enum : uint8_t {
  Whitespace = 1,
  Digit = 2,
  Letter = 4,
  IdentStart = 8,  // letter or '_'
  IdentCont = 16,  // letter, digit or '_'
};

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  t[' '] = t['\t'] = t['\n'] = Whitespace;
  for (int c = '0'; c <= '9'; ++c) t[c] = Digit | IdentCont;
  auto letter = [&t](int c) { t[c] = Letter | IdentStart | IdentCont; };
  for (int c = 'A'; c <= 'Z'; ++c) letter(c);
  for (int c = 'a'; c <= 'z'; ++c) letter(c);
  // The letters of ISO 8859-1: ª µ º, À–Ö, Ø–ö, ø–ÿ (not × 0xD7 and ÷ 0xF7).
  letter(0xAA);
  letter(0xB5);
  letter(0xBA);
  for (int c = 0xC0; c <= 0xD6; ++c) letter(c);
  for (int c = 0xD8; c <= 0xF6; ++c) letter(c);
  for (int c = 0xF8; c <= 0xFF; ++c) letter(c);
  t['_'] = IdentStart | IdentCont;
  return t;
}

constexpr std::array<uint8_t, 256> kClasses = makeClasses();

bool has(unsigned char c, uint8_t cls) { return (kClasses[c] & cls) != 0; }

// The nine keywords, lower case for the lookup and upper case for the token value. The table is
// a constant: it exists before any request and is only ever read.
struct Keyword {
  std::string_view lower;
  std::string_view upper;
};
constexpr std::array<Keyword, 9> kKeywords = {{
    {"select", "SELECT"},
    {"from", "FROM"},
    {"where", "WHERE"},
    {"insert", "INSERT"},
    {"into", "INTO"},
    {"values", "VALUES"},
    {"update", "UPDATE"},
    {"set", "SET"},
    {"delete", "DELETE"},
}};
constexpr size_t kLongestKeyword = 6;

char asciiLowerByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The upper-case keyword that the word spells in any letter case, or an empty view. Only ASCII
// letters are folded: a word is made of letter, digit and '_' bytes, and no character that such
// bytes can spell in UTF-8 lower-cases to an ASCII letter under Unicode rules either (İ and the
// Kelvin sign need the bytes 0xB0 and 0x84, which are no letters), so the result is the same as a
// Unicode lower-casing. Words longer than a keyword are refused before any work.
std::string_view keywordOf(std::string_view word) {
  if (word.size() < 3 || word.size() > kLongestKeyword) return {};
  char buf[kLongestKeyword];
  for (size_t i = 0; i < word.size(); ++i) buf[i] = asciiLowerByte(word[i]);
  const std::string_view lower(buf, word.size());
  for (const Keyword& k : kKeywords) {
    if (k.lower == lower) return k.upper;
  }
  return {};
}

// The token kind of each punctuation byte; TokEOF for every other byte.
constexpr std::array<TokenKind, 256> makePunctuation() {
  std::array<TokenKind, 256> t{};
  t[','] = TokComma;
  t['('] = TokLParen;
  t[')'] = TokRParen;
  t[';'] = TokSemicolon;
  t['='] = TokEquals;
  t['*'] = TokStar;
  return t;
}

constexpr std::array<TokenKind, 256> kPunctuation = makePunctuation();

}  // namespace

bool isSQLWhitespace(unsigned char c) { return has(c, Whitespace); }
bool isSQLLetter(unsigned char c) { return has(c, Letter); }

void Lexer::skipWS() {
  while (pos < input.size() && has(static_cast<unsigned char>(input[pos]), Whitespace)) ++pos;
}

Result<std::vector<Token>> lex(std::string_view query) {
  Lexer lx{query, 0};
  std::vector<Token> tokens;
  tokens.reserve(16);  // a typical statement fits, so the list is allocated once

  for (;;) {
    lx.skipWS();
    if (lx.atEnd()) break;
    if (tokens.size() == kMaxSQLTokens) {
      return fail("too many tokens (more than " + std::to_string(kMaxSQLTokens) + ")");
    }
    const unsigned char c = lx.peek();

    if (const TokenKind kind = kPunctuation[c]; kind != TokEOF) {
      tokens.push_back(Token{kind, std::string(1, static_cast<char>(lx.advance()))});
      continue;
    }

    if (c == '\'' || c == '"') {
      lx.advance();
      const size_t start = lx.pos;
      const void* close = std::memchr(query.data() + start, c, query.size() - start);
      if (close == nullptr) return fail("unterminated string literal");
      const size_t end = static_cast<size_t>(static_cast<const char*>(close) - query.data());
      tokens.push_back(Token{TokString, std::string(query.substr(start, end - start))});
      lx.pos = end + 1;
      continue;
    }

    if (has(c, Digit) || c == '-') {
      const size_t start = lx.pos;
      lx.advance();
      while (!lx.atEnd() && (has(lx.peek(), Digit) || lx.peek() == '.')) lx.advance();
      tokens.push_back(Token{TokNumber, std::string(query.substr(start, lx.pos - start))});
      continue;
    }

    if (has(c, IdentStart)) {
      const size_t start = lx.pos;
      lx.advance();
      while (!lx.atEnd() && has(lx.peek(), IdentCont)) lx.advance();
      const std::string_view word = query.substr(start, lx.pos - start);
      if (const std::string_view kw = keywordOf(word); !kw.empty()) {
        tokens.push_back(Token{TokKeyword, std::string(kw)});
      } else {
        tokens.push_back(Token{TokIdent, std::string(word)});
      }
      continue;
    }

    return fail("unexpected character: " + text::byteAsChar(c));
  }

  if (tokens.empty()) return fail("empty query");
  tokens.push_back(Token{TokEOF, std::string()});
  return tokens;
}

}  // namespace gridmill::api
