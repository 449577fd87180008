// The SQL lexer: a table of statements and the tokens or the message they give.
#include "api/sql_lexer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "text/text.h"

namespace gridmill::api {

// Printed by gtest when a comparison fails.
void PrintTo(const Token& t, std::ostream* os) {
  *os << "{" << t.kind << ", \"" << t.value << "\"}";
}

namespace {

using namespace std::string_literals;

struct LexCase {
  std::string input;
  std::vector<Token> tokens;  // expected on success, ending with TokEOF
  std::string error;          // expected message on failure; empty when lexing succeeds
};

const Token kEOF{TokEOF, ""};

void PrintTo(const LexCase& c, std::ostream* os) { *os << text::quote(c.input); }

LexCase ok(std::string input, std::vector<Token> tokens) {
  tokens.push_back(kEOF);
  return {std::move(input), std::move(tokens), ""};
}
LexCase bad(std::string input, std::string error) {
  return {std::move(input), {}, std::move(error)};
}

Token id(std::string v) { return {TokIdent, std::move(v)}; }
Token kw(std::string v) { return {TokKeyword, std::move(v)}; }
Token str(std::string v) { return {TokString, std::move(v)}; }
Token num(std::string v) { return {TokNumber, std::move(v)}; }
const Token kStar{TokStar, "*"};
const Token kComma{TokComma, ","};
const Token kLParen{TokLParen, "("};
const Token kRParen{TokRParen, ")"};
const Token kEquals{TokEquals, "="};
const Token kSemicolon{TokSemicolon, ";"};

const std::vector<LexCase> kCases = {
    // Empty input and whitespace.
    bad("", "empty query"),
    bad(" ", "empty query"),
    bad(" \t\n\t  \n", "empty query"),
    // Carriage return, form feed, vertical tab and other controls are no whitespace; the message
    // holds the raw byte.
    bad("\r", "unexpected character: \r"),
    bad("SELECT *\r\nFROM t", "unexpected character: \r"),
    bad("\f", "unexpected character: \f"),
    bad("\v", "unexpected character: \v"),
    bad("\x01", "unexpected character: \x01"),
    bad("\x7f", "unexpected character: \x7f"),
    bad("\0"s, "unexpected character: \0"s),
    bad("select\0"s, "unexpected character: \0"s),
    // Punctuation.
    ok(";", {kSemicolon}),
    ok(",()=*;", {kComma, kLParen, kRParen, kEquals, kStar, kSemicolon}),
    ok(" * ", {kStar}),
    // Keywords in any case; everything else is an identifier, case kept.
    ok("select", {kw("SELECT")}),
    ok("Select SELECT sElEcT", {kw("SELECT"), kw("SELECT"), kw("SELECT")}),
    ok("from where insert into values update set delete",
       {kw("FROM"), kw("WHERE"), kw("INSERT"), kw("INTO"), kw("VALUES"), kw("UPDATE"), kw("SET"),
        kw("DELETE")}),
    ok("Values FROM set", {kw("VALUES"), kw("FROM"), kw("SET")}),
    ok("_id2 Name", {id("_id2"), id("Name")}),
    ok("AND OR NOT NULL LIMIT ORDER BY AS drop",
       {id("AND"), id("OR"), id("NOT"), id("NULL"), id("LIMIT"), id("ORDER"), id("BY"), id("AS"),
        id("drop")}),
    ok("selected selec se s sets fromage _select select_ select1",
       {id("selected"), id("selec"), id("se"), id("s"), id("sets"), id("fromage"), id("_select"),
        id("select_"), id("select1")}),
    ok("a_very_long_identifier_that_is_no_keyword_at_all",
       {id("a_very_long_identifier_that_is_no_keyword_at_all")}),
    ok("_", {id("_")}),
    ok("__9", {id("__9")}),
    // String literals: no escapes, no doubled quotes; the other quote, backslashes, line breaks
    // and high bytes are content.
    ok("'it''s'", {str("it"), str("s")}),
    ok("\"a'b\"", {str("a'b")}),
    ok("'a\"b'", {str("a\"b")}),
    ok("''", {str("")}),
    ok("\"\"", {str("")}),
    ok("'a\\'", {str("a\\")}),
    ok("'line\nbreak\r\n'", {str("line\nbreak\r\n")}),
    ok("'caf\xc3\xa9'", {str("caf\xc3\xa9")}),
    ok("'\xff\xfe\x80'", {str("\xff\xfe\x80")}),
    ok("'a\0b'"s, {str("a\0b"s)}),
    ok("'  spaced  '", {str("  spaced  ")}),
    bad("'abc", "unterminated string literal"),
    bad("\"abc'", "unterminated string literal"),
    bad("'", "unterminated string literal"),
    bad("SELECT * FROM t WHERE a = 'x", "unterminated string literal"),
    bad("'ok' \"", "unterminated string literal"),
    // Number literals: digits and points after a digit or a minus, nothing checked.
    ok("x=-5", {id("x"), kEquals, num("-5")}),
    ok("42", {num("42")}),
    ok("007", {num("007")}),
    ok("3.14", {num("3.14")}),
    ok("1.2.3", {num("1.2.3")}),
    ok("5.", {num("5.")}),
    ok("-", {num("-")}),
    ok("--5", {num("-"), num("-5")}),
    ok("-.5", {num("-.5")}),
    ok("5-3", {num("5"), num("-3")}),
    ok("2nd", {num("2"), id("nd")}),
    ok("1.5e3", {num("1.5"), id("e3")}),
    ok("1_000", {num("1"), id("_000")}),
    bad("+5", "unexpected character: +"),
    bad(".5", "unexpected character: ."),
    bad("t.col", "unexpected character: ."),
    // Operators and quoting of names that the dialect does not know.
    bad("a <> 1", "unexpected character: <"),
    bad("a > 1", "unexpected character: >"),
    bad("a != 1", "unexpected character: !"),
    bad("[a]", "unexpected character: ["),
    bad("`a`", "unexpected character: `"),
    ok("a -- comment", {id("a"), num("-"), num("-"), id("comment")}),  // no comments
    bad("@p", "unexpected character: @"),
    bad("a/b", "unexpected character: /"),
    // Latin-1 letter bytes are letters one by one; other high bytes print as the code point of
    // the same value, in UTF-8.
    bad("caf\xc3\xa9", "unexpected character: \xc2\xa9"),  // ©
    ok("caf\xc3", {id("caf\xc3")}),
    ok("\xaa\xb5\xba\xc0\xd6\xd8\xf6\xf8\xff", {id("\xaa\xb5\xba\xc0\xd6\xd8\xf6\xf8\xff")}),
    ok("\xe9t\xe9_1", {id("\xe9t\xe9_1")}),
    bad("\xd7", "unexpected character: \xc3\x97"),  // ×
    bad("\xf7", "unexpected character: \xc3\xb7"),  // ÷
    bad("\x80", "unexpected character: \xc2\x80"),
    bad("\xa9", "unexpected character: \xc2\xa9"),
    bad("\xa0", "unexpected character: \xc2\xa0"),  // no-break space is no whitespace
    bad("a\xbf", "unexpected character: \xc2\xbf"),
    // Whole statements.
    ok("SELECT id, name FROM people WHERE id = 3;",
       {kw("SELECT"), id("id"), kComma, id("name"), kw("FROM"), id("people"), kw("WHERE"), id("id"),
        kEquals, num("3"), kSemicolon}),
    ok("insert into t (a,b)\n\tvalues ('x', -1.5)",
       {kw("INSERT"), kw("INTO"), id("t"), kLParen, id("a"), kComma, id("b"), kRParen, kw("VALUES"),
        kLParen, str("x"), kComma, num("-1.5"), kRParen}),
    ok("UPDATE t SET a=\"q\" WHERE b='1'", {kw("UPDATE"), id("t"), kw("SET"), id("a"), kEquals,
                                            str("q"), kw("WHERE"), id("b"), kEquals, str("1")}),
    ok("delete from t", {kw("DELETE"), kw("FROM"), id("t")}),
    // The whole text is lexed, also after a complete statement.
    bad("SELECT * FROM t; x!", "unexpected character: !"),
};

class LexTable : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexTable, TokensOrMessage) {
  const LexCase& c = GetParam();
  auto got = lex(c.input);
  if (c.error.empty()) {
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.tokens);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Statements, LexTable, ::testing::ValuesIn(kCases));

TEST(Lexer, ByteClasses) {
  int letters = 0;
  int whitespace = 0;
  for (int b = 0; b < 256; ++b) {
    letters += isSQLLetter(static_cast<unsigned char>(b)) ? 1 : 0;
    whitespace += isSQLWhitespace(static_cast<unsigned char>(b)) ? 1 : 0;
  }
  EXPECT_EQ(letters, 117);
  EXPECT_EQ(whitespace, 3);
  EXPECT_TRUE(isSQLWhitespace(' '));
  EXPECT_TRUE(isSQLWhitespace('\t'));
  EXPECT_TRUE(isSQLWhitespace('\n'));
  EXPECT_FALSE(isSQLWhitespace('\r'));
  EXPECT_FALSE(isSQLLetter(0xD7));
  EXPECT_FALSE(isSQLLetter(0xF7));
  EXPECT_FALSE(isSQLLetter('_'));
  EXPECT_TRUE(isSQLLetter(0xAA));
  EXPECT_TRUE(isSQLLetter(0xFF));
}

TEST(Lexer, EveryByteThatStartsNoToken) {
  // A one-byte input gives either a token and TokEOF or exactly one of the three messages.
  for (int b = 0; b < 256; ++b) {
    const std::string input(1, static_cast<char>(b));
    auto got = lex(input);
    if (got) {
      ASSERT_EQ(got->size(), 2u) << b;
      EXPECT_EQ(got->back(), kEOF);
    } else {
      const std::string& m = got.error().message();
      EXPECT_TRUE(m == "empty query" || m == "unterminated string literal" ||
                  m.rfind("unexpected character: ", 0) == 0)
          << b << ": " << m;
    }
  }
}

TEST(Lexer, ScanningState) {
  Lexer lx{" \t\nab", 0};
  lx.skipWS();
  EXPECT_EQ(lx.pos, 3u);
  EXPECT_EQ(lx.peek(), 'a');
  EXPECT_EQ(lx.advance(), 'a');
  EXPECT_EQ(lx.advance(), 'b');
  EXPECT_TRUE(lx.atEnd());
  EXPECT_EQ(lx.peek(), 0);
  lx.skipWS();
  EXPECT_EQ(lx.pos, 5u);
}

TEST(Lexer, LargeInputs) {
  // Punctuation, one token per byte, up to the token limit; one token more is refused, also when
  // a byte that starts no token follows.
  const std::string commas(kMaxSQLTokens, ',');
  auto got = lex(commas);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), commas.size() + 1);
  for (const char* tail : {" a", "  \t;", ";!"}) {
    got = lex(commas + tail);
    ASSERT_FALSE(got.has_value()) << tail;
    EXPECT_EQ(got.error().message(), "too many tokens (more than 1000000)");
  }
  // Whitespace after the last token counts nothing.
  ASSERT_TRUE(lex(commas + " \n\t").has_value());

  // A megabyte-long string literal and the same without its closing quote.
  std::string literal = "'" + std::string(1 << 20, 'x') + "'";
  got = lex(literal);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 2u);
  EXPECT_EQ((*got)[0].value.size(), size_t{1} << 20);
  literal.pop_back();
  got = lex(literal);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "unterminated string literal");

  // A megabyte-long word, which is looked up as a keyword without any work.
  got = lex(std::string(1 << 20, 'S'));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)[0].kind, TokIdent);

  // An error at the very end of a long valid prefix gives no partial list.
  std::string tail(1 << 20, 'a');
  tail += " !";
  got = lex(tail);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "unexpected character: !");
}

}  // namespace
}  // namespace gridmill::api
