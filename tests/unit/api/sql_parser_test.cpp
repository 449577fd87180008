// The SQL parser: a table of statements and the statement fields or the message they
// give, the cursor operations, and parseValue.
#include "api/sql_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "core/value.h"
#include "text/text.h"

namespace gridmill::api {

// Printed by gtest when a statement comparison fails. Every field is written whether empty or not,
// so a mismatch in any of them shows. Each list item is followed by a semicolon, and assignments
// appear as key:value pairs.
void PrintTo(const SQLStatement& s, std::ostream* os) {
  *os << "{verb=" << s.verb << " tableName=" << s.tableName << " columnList=[";
  for (const auto& c : s.columnList) *os << c << ";";
  *os << "] valueList=[";
  for (const auto& v : s.valueList) *os << v << ";";
  *os << "] assignments={";
  for (const auto& [k, v] : s.assignments) *os << k << ":" << v << ";";
  *os << "} whereColumn=" << s.whereColumn << " whereValue=" << s.whereValue << "}";
}

namespace {

using namespace std::string_literals;
using Strings = std::vector<std::string>;
using Assigns = std::map<std::string, std::string, std::less<>>;

// One table row for FieldsOrMessage. Whether statement or error is checked depends only on whether
// error is empty, so failure rows leave statement default-built and it is never compared.
struct ParseCase {
  std::string input;
  SQLStatement statement;  // expected on success
  std::string error;       // expected message on failure; empty when parsing succeeds
};

// Builds the expected SELECT, with valueList and assignments left empty. An empty whereColumn
// stands for a statement without a WHERE clause. A WHERE on an empty string, as in a = '', keeps
// the column and an empty value.
SQLStatement selectStmt(Strings columns, std::string table, std::string whereColumn = "",
                        std::string whereValue = "") {
  SQLStatement s;
  s.verb = "SELECT";
  s.tableName = std::move(table);
  s.columnList = std::move(columns);
  s.whereColumn = std::move(whereColumn);
  s.whereValue = std::move(whereValue);
  return s;
}
// Builds the expected INSERT. The column and value lists are kept exactly as given, so rows can
// expect lists of different lengths or repeated names, which the parser passes on unchecked.
SQLStatement insertStmt(std::string table, Strings columns, Strings values) {
  SQLStatement s;
  s.verb = "INSERT";
  s.tableName = std::move(table);
  s.columnList = std::move(columns);
  s.valueList = std::move(values);
  return s;
}
// Builds the expected UPDATE. Assignments is a map keyed by column, so a column set twice keeps
// only its last value: SET a = 1, a = 2 expects {a:2}. Keys print in sorted order.
SQLStatement updateStmt(std::string table, Assigns assignments, std::string whereColumn = "",
                        std::string whereValue = "") {
  SQLStatement s;
  s.verb = "UPDATE";
  s.tableName = std::move(table);
  s.assignments = std::move(assignments);
  s.whereColumn = std::move(whereColumn);
  s.whereValue = std::move(whereValue);
  return s;
}
// Builds the expected DELETE, with only the table and an optional WHERE pair set.
SQLStatement deleteStmt(std::string table, std::string whereColumn = "",
                        std::string whereValue = "") {
  SQLStatement s;
  s.verb = "DELETE";
  s.tableName = std::move(table);
  s.whereColumn = std::move(whereColumn);
  s.whereValue = std::move(whereValue);
  return s;
}

// Names a failing row by its quoted input, so the row can be found by its text.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << text::quote(c.input); }

ParseCase ok(std::string input, SQLStatement statement) {
  return {std::move(input), std::move(statement), ""};
}
// Row that must fail with exactly this message; the whole message is compared, not a prefix.
ParseCase bad(std::string input, std::string error) {
  return {std::move(input), {}, std::move(error)};
}

// Messages of the form context: expected K got "v" come from TokenCursor::expectToken. K is the
// expected kind as a number (10 for TokKeyword, per CursorOperations), and v is the token's value
// in %q form, empty at end of input. Parsing stops once a statement is complete, so trailing
// tokens are ignored. The whole text is still lexed, though, so a bad byte anywhere fails.
const std::vector<ParseCase> kCases = {
    // SELECT.
    ok("SELECT * FROM t", selectStmt({"*"}, "t")),
    ok("select a, b from t where id = '3'", selectStmt({"a", "b"}, "t", "id", "3")),
    ok("SELECT a,b FROM t WHERE id=3", selectStmt({"a", "b"}, "t", "id", "3")),
    ok("SELECT a FROM t", selectStmt({"a"}, "t")),
    ok("SELECT a SET t", selectStmt({"a"}, "t")),  // only the kind of the FROM position counts
    ok("SELECT a, a FROM People", selectStmt({"a", "a"}, "People")),
    ok("SELECT Name FROM t WHERE Id = \"x y\"", selectStmt({"Name"}, "t", "Id", "x y")),
    ok("SELECT * FROM t WHERE a = ''", selectStmt({"*"}, "t", "a", "")),
    ok("SELECT * FROM t WHERE a = -5", selectStmt({"*"}, "t", "a", "-5")),
    ok("SELECT * FROM t WHERE a = -", selectStmt({"*"}, "t", "a", "-")),
    ok("SELECT * FROM t WHERE a = 1.2.3", selectStmt({"*"}, "t", "a", "1.2.3")),
    ok("SELECT * FROM t where a = 1", selectStmt({"*"}, "t", "a", "1")),
    ok("SELECT * FROM t WHERE a = 1 AND b = 2", selectStmt({"*"}, "t", "a", "1")),
    ok("SELECT * FROM t SET a = 1", selectStmt({"*"}, "t")),  // only WHERE opens a WHERE clause
    ok("SELECT * FROM t; DELETE FROM t", selectStmt({"*"}, "t")),
    ok("SELECT * FROM t trailing words", selectStmt({"*"}, "t")),
    ok("SELECT * FROM t WHERE a = 1 ) ( garbage", selectStmt({"*"}, "t", "a", "1")),
    ok("SELECT * FROM t;", selectStmt({"*"}, "t")),
    ok("SELECT\n*\tFROM\nt", selectStmt({"*"}, "t")),
    ok("SELECT * FROM \xe9t\xe9", selectStmt({"*"}, "\xe9t\xe9")),
    ok("SELECT * FROM t WHERE a = 'caf\xc3\xa9'", selectStmt({"*"}, "t", "a", "caf\xc3\xa9")),
    ok("SELECT * FROM t WHERE a = 'a\0b'"s, selectStmt({"*"}, "t", "a", "a\0b"s)),
    bad("SELECT FROM t", "select column: expected 1 got \"FROM\""),
    bad("SELECT a b FROM t", "FROM: expected 10 got \"b\""),
    bad("SELECT *", "FROM: expected 10 got \"\""),
    bad("SELECT", "select column: expected 1 got \"\""),
    bad("SELECT * FROM", "table name: expected 1 got \"\""),
    bad("SELECT * FROM 't'", "table name: expected 1 got \"t\""),
    bad("SELECT * FROM select", "table name: expected 1 got \"SELECT\""),
    bad("SELECT *, a FROM t", "FROM: expected 10 got \",\""),
    bad("SELECT a, * FROM t", "select column: expected 1 got \"*\""),
    bad("SELECT a, FROM t", "select column: expected 1 got \"FROM\""),
    bad("SELECT 'a' FROM t", "select column: expected 1 got \"a\""),
    bad("SELECT * FROM t WHERE a = b", "expected value in WHERE, got \"b\""),
    bad("SELECT * FROM t WHERE a = NULL", "expected value in WHERE, got \"NULL\""),
    bad("SELECT * FROM t WHERE a = ;", "expected value in WHERE, got \";\""),
    bad("SELECT * FROM t WHERE a =", "expected value in WHERE, got \"\""),
    bad("SELECT * FROM t WHERE a", "=: expected 8 got \"\""),
    bad("SELECT * FROM t WHERE a == 1", "expected value in WHERE, got \"=\""),
    bad("SELECT * FROM t WHERE", "where column: expected 1 got \"\""),
    bad("SELECT * FROM t WHERE 'a' = 1", "where column: expected 1 got \"a\""),
    bad("SELECT * FROM t WHERE a > 1", "unexpected character: >"),
    bad("SELECT * FROM t; x!", "unexpected character: !"),
    // INSERT.
    ok("INSERT INTO t (a, b) VALUES ('x', 2)", insertStmt("t", {"a", "b"}, {"x", "2"})),
    ok("insert into t (a) values (\"\")", insertStmt("t", {"a"}, {""})),
    ok("INSERT INTO t (a, b) VALUES (1)",
       insertStmt("t", {"a", "b"}, {"1"})),  // the executor compares counts
    ok("INSERT INTO t (a) VALUES (1, '2', -3.5)", insertStmt("t", {"a"}, {"1", "2", "-3.5"})),
    ok("INSERT INTO t (a, a) VALUES (1, 2)", insertStmt("t", {"a", "a"}, {"1", "2"})),
    ok("INSERT INTO t (a) VALUES (1) WHERE a = 1", insertStmt("t", {"a"}, {"1"})),
    ok("INSERT INTO t (a) VALUES (1); DROP", insertStmt("t", {"a"}, {"1"})),
    ok("INSERT SELECT t (a) FROM (1)", insertStmt("t", {"a"}, {"1"})),  // any keyword at K
    bad("INSERT INTO t VALUES (1)", "(: expected 6 got \"VALUES\""),
    bad("INSERT INTO t (a) VALUES ()", "expected value, got \")\""),
    bad("INSERT INTO t (a) VALUES (1,)", "expected value, got \")\""),
    bad("INSERT INTO t (a) VALUES (b)", "expected value, got \"b\""),
    bad("INSERT INTO t (a) VALUES (1", "): expected 7 got \"\""),
    bad("INSERT INTO t (a) VALUES (1 2)", "): expected 7 got \"2\""),
    bad("INSERT INTO t (a) VALUES 1", "(: expected 6 got \"1\""),
    bad("INSERT INTO t (a) (1)", "VALUES: expected 10 got \"(\""),
    bad("INSERT INTO t (a b)", "): expected 7 got \"b\""),
    bad("INSERT INTO t ()", "column name: expected 1 got \")\""),
    bad("INSERT INTO t (a,)", "column name: expected 1 got \")\""),
    bad("INSERT INTO t a", "(: expected 6 got \"a\""),
    bad("INSERT INTO (a)", "table name: expected 1 got \"(\""),
    bad("INSERT t (a) VALUES (1)", "INTO: expected 10 got \"t\""),
    bad("INSERT", "INTO: expected 10 got \"\""),
    // UPDATE.
    ok("UPDATE t SET a = 'x' WHERE id = 3", updateStmt("t", {{"a", "x"}}, "id", "3")),
    ok("update t set a = 1, b = 'two'", updateStmt("t", {{"a", "1"}, {"b", "two"}})),
    ok("UPDATE t SET a = 1, a = 2", updateStmt("t", {{"a", "2"}})),
    ok("UPDATE t SET a = 1, b = 2, a = '3' WHERE c = ''",
       updateStmt("t", {{"a", "3"}, {"b", "2"}}, "c", "")),
    ok("UPDATE t FROM a = 1", updateStmt("t", {{"a", "1"}})),  // any keyword at K
    bad("UPDATE t SET a = 1 WHERE", "where column: expected 1 got \"\""),
    bad("UPDATE t SET a = b", "expected value in SET, got \"b\""),
    bad("UPDATE t SET a = ", "expected value in SET, got \"\""),
    bad("UPDATE t SET a 1", "=: expected 8 got \"1\""),
    bad("UPDATE t SET = 1", "column name: expected 1 got \"=\""),
    bad("UPDATE t SET a = 1,", "column name: expected 1 got \"\""),
    bad("UPDATE t a = 1", "SET: expected 10 got \"a\""),
    bad("UPDATE SET a = 1", "table name: expected 1 got \"SET\""),
    bad("UPDATE t SET a = 1 WHERE b = c", "expected value in WHERE, got \"c\""),
    // DELETE.
    ok("DELETE FROM t", deleteStmt("t")),
    ok("delete from t where id = 1", deleteStmt("t", "id", "1")),
    ok("DELETE INTO t", deleteStmt("t")),  // any keyword at K
    ok("DELETE FROM t WHERE id = '1' OR 1 = 1", deleteStmt("t", "id", "1")),
    bad("DELETE t", "FROM: expected 10 got \"t\""),
    bad("DELETE FROM", "table name: expected 1 got \"\""),
    bad("DELETE FROM t WHERE id = x", "expected value in WHERE, got \"x\""),
    // The first token.
    bad("from t", "unsupported statement: FROM"),
    bad("Values (1)", "unsupported statement: VALUES"),
    bad("where", "unsupported statement: WHERE"),
    bad("drop table t", "expected keyword, got \"drop\""),
    bad("'x'", "expected keyword, got \"x\""),
    bad("''", "expected keyword, got \"\""),
    bad(";", "expected keyword, got \";\""),
    bad("* FROM t", "expected keyword, got \"*\""),
    bad("42", "expected keyword, got \"42\""),
    // The %q form: escapes for quotes, backslashes and controls, \x for invalid UTF-8 bytes,
    // printable characters as they are.
    bad("'a\"b\\c'", "expected keyword, got \"a\\\"b\\\\c\""),
    bad("'tab\there\nnl\rcr'", "expected keyword, got \"tab\\there\\nnl\\rcr\""),
    bad("'\a\b\f\v'", "expected keyword, got \"\\a\\b\\f\\v\""),
    bad("'\x01\x1f\x7f'", "expected keyword, got \"\\x01\\x1f\\x7f\""),
    bad("'nul\0'"s, "expected keyword, got \"nul\\x00\""),
    bad("'caf\xc3\xa9 \xe2\x82\xac'", "expected keyword, got \"caf\xc3\xa9 \xe2\x82\xac\""),
    bad("\xe9t\xe9", "expected keyword, got \"\\xe9t\\xe9\""),
    bad("SELECT * FROM t WHERE a = \xff", "expected value in WHERE, got \"\\xff\""),
    // Lexer errors come through unchanged.
    bad("", "empty query"),
    bad(" \n\t", "empty query"),
    bad("SELECT 'abc", "unterminated string literal"),
    bad("\r", "unexpected character: \r"),
    bad("SELECT * FROM caf\xc3\xa9", "unexpected character: \xc2\xa9"),
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// A row with no message must parse to an equal statement. The streamed got.error() is evaluated by
// gtest only when the assertion fails, that is, only when got holds an error. A row with a message
// must fail with exactly that text, lexer messages included.
TEST_P(ParseTable, FieldsOrMessage) {
  const ParseCase& c = GetParam();
  auto got = parseSQL(c.input);
  if (c.error.empty()) {
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.statement);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Statements, ParseTable, ::testing::ValuesIn(kCases));

// SELECT a lexes to three tokens: SELECT, a and TokEOF. position() counts tokens taken, peekToken
// leaves it unchanged, and nextToken advances it by one.
TEST(Parser, CursorOperations) {
  auto tokens = lex("SELECT a");
  ASSERT_TRUE(tokens.has_value());
  TokenCursor c(*tokens);
  EXPECT_EQ(c.peekToken().kind, TokKeyword);
  EXPECT_EQ(c.peekToken().value, "SELECT");
  EXPECT_EQ(c.position(), 0u);
  EXPECT_EQ(c.nextToken().value, "SELECT");
  EXPECT_EQ(c.position(), 1u);

  // A mismatch still consumes the token, so a failed expectToken cannot be followed by a try for
  // another kind at the same position.
  auto wrong = c.expectToken(TokKeyword, "ctx");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "ctx: expected 10 got \"a\"");
  EXPECT_EQ(c.position(), 2u);  // the token was taken all the same

  // The list's own TokEOF, then past the end: TokEOF with an empty value, without moving.
  EXPECT_EQ(c.nextToken().kind, TokEOF);
  EXPECT_EQ(c.position(), 3u);
  // Three rounds show the end state is stable: peeking and taking both give TokEOF, and the
  // position stays at the list's size.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.peekToken().kind, TokEOF);
    EXPECT_EQ(c.nextToken().kind, TokEOF);
    EXPECT_EQ(c.nextToken().value, "");
    EXPECT_EQ(c.position(), 3u);
  }
  // At the end, expecting TokEOF succeeds with an empty value, while any other kind fails with got
  // "". This is how rows like SELECT * FROM report a missing table name.
  auto eof = c.expectToken(TokEOF, "end");
  ASSERT_TRUE(eof.has_value());
  EXPECT_EQ(*eof, "");
  auto more = c.expectToken(TokIdent, "table name");
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error().message(), "table name: expected 1 got \"\"");
}

// Only the kind is compared, and the context appears only in messages, so a cursor told FROM
// accepts DELETE. This is why the table parses DELETE INTO t and UPDATE t FROM a = 1 as if the
// expected keyword were there.
TEST(Parser, ExpectTokenComparesOnlyTheKind) {
  auto tokens = lex("delete x");
  ASSERT_TRUE(tokens.has_value());
  TokenCursor c(*tokens);
  auto k = c.expectToken(TokKeyword, "FROM");
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(*k, "DELETE");
  auto i = c.expectToken(TokIdent, "table name");
  ASSERT_TRUE(i.has_value());
  EXPECT_EQ(*i, "x");
}

// parseDelete starts after the verb, on the FROM position, as if parseSQL had already taken
// DELETE. The tokens are FROM, t, WHERE, id, = and 9 at positions 0 to 5, and TokEOF at 6.
TEST(Parser, FormsCalledDirectly) {
  auto tokens = lex("FROM t WHERE id = 9");
  ASSERT_TRUE(tokens.has_value());
  TokenCursor c(*tokens);
  auto s = parseDelete(c);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, deleteStmt("t", "id", "9"));
  EXPECT_EQ(c.position(), 6u);  // stops after the statement: the TokEOF at 6 is not taken
}

// Lists of 100,000 entries go through the comma loops. The INSERT mixes one bare number with
// 99,999 quoted ones, all kept as text in valueList.
TEST(Parser, LargeStatements) {
  // 100,000 selected columns, and an INSERT of 100,000 values.
  std::string q = "SELECT c0";
  for (int i = 1; i < 100000; ++i) q += ", c" + std::to_string(i);
  q += " FROM t";
  auto s = parseSQL(q);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->columnList.size(), 100000u);
  EXPECT_EQ(s->columnList.back(), "c99999");

  std::string ins = "INSERT INTO t (a) VALUES (0";
  for (int i = 1; i < 100000; ++i) ins += ",'" + std::to_string(i) + "'";
  ins += ")";
  s = parseSQL(ins);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->valueList.size(), 100000u);

  // Tokens after a complete statement, up to the token limit (about a megabyte of them), are
  // lexed but not parsed.
  std::string tail = "DELETE FROM t" + std::string(kMaxSQLTokens - 3, ')');
  // DELETE FROM t is three tokens, so with kMaxSQLTokens - 3 parentheses the text holds exactly
  // kMaxSQLTokens tokens before TokEOF. That is the most lex accepts; one more token would be
  // refused.
  s = parseSQL(tail);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(*s, deleteStmt("t"));

  // A megabyte-long table name and value.
  const std::string longName(1 << 20, 'n');
  // at() throws if v is missing, so the next check also proves the key is present.
  s = parseSQL("UPDATE " + longName + " SET v = '" + longName + "'");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->tableName, longName);
  EXPECT_EQ(s->assignments.at("v"), longName);
}

TEST(Parser, RandomBytesNeverCrash) {
  // Any byte sequence gives a statement or a message; the fuzz target (fuzz/api_sql.cpp) goes
  // much further. Inputs are built from SQL-ish fragments and raw bytes.
  const std::vector<std::string> fragments = {
      "SELECT", "insert", "INTO", "values", "Update", "set",  "DELETE", "from", "WHERE", "*", ",",
      "(",      ")",      "=",    ";",      "'x'",    "\"",   "'",      "-",    "1.5",   "a", " ",
      "\t",     "\n",     "\r",   "\0"s,    "\xff",   "\xc3", "_b",     ".",    "id"};
  // A fixed seed gives the same 20,000 inputs on every run, so a failure can be replayed.
  std::mt19937 rng(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string q;
    // n runs from 0 to 15; n = 0 gives the empty string, which takes the failure branch.
    const int n = static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i) {
      // About one piece in eight is a raw byte from 0 to 255, NUL and high bytes included; the
      // rest are fragments.
      if (rng() % 8 == 0) {
        q += static_cast<char>(rng() % 256);
      } else {
        q += fragments[rng() % fragments.size()];
      }
    }
    auto s = parseSQL(q);
    // These are the invariants of any result: a success carries one of the four verbs and a table
    // name, and a failure carries some message.
    if (s) {
      EXPECT_TRUE(s->verb == "SELECT" || s->verb == "INSERT" || s->verb == "UPDATE" ||
                  s->verb == "DELETE");
      EXPECT_FALSE(s->tableName.empty());
    } else {
      EXPECT_FALSE(s.error().message().empty());
    }
  }
}

// parseValue: the inferValue rules.
struct ValueCase {
  // Literal as it appears in a value list, with quotes already stripped.
  std::string literal;
  // Expected value. Its kind is checked separately as well, so an int64 and a float of equal size
  // cannot pass for each other.
  Value value;
};

// A signed decimal integer with leading zeros allowed is int64 if it fits: 9223372036854775807 is
// INT64_MAX, and one more becomes a float. Forms such as 5., .5, exponents and hex floats give
// floats. An overflowing float like 1e400, a hex integer, surrounding spaces or anything else
// stays text unchanged.
const std::vector<ValueCase> kValues = {
    {"0", int64_t{0}},
    {"-0", int64_t{0}},
    {"+5", int64_t{5}},
    {"42", int64_t{42}},
    {"-7", int64_t{-7}},
    {"007", int64_t{7}},
    {"9223372036854775807", INT64_MAX},
    {"-9223372036854775808", INT64_MIN},
    {"9223372036854775808", 9223372036854775808.0},
    {"3.5", 3.5},
    {"5.", 5.0},
    {".5", 0.5},
    {"-.5", -0.5},
    {"1e3", 1000.0},
    {"1E-2", 0.01},
    {"1_000", 1000.0},
    {"0x1p4", 16.0},
    {"1e400", "1e400"},
    {"0x10", "0x10"},
    {"1.2.3", "1.2.3"},
    {"-", "-"},
    {"abc", "abc"},
    {" 5", " 5"},
    {"5 ", "5 "},
    {"", ""},
    {"1__0", "1__0"},
};

// Each row is checked for kind, value, and equality with inferValue on the same literal;
// SCOPED_TRACE names the literal in any failure.
TEST(ParseValue, InferenceRules) {
  for (const ValueCase& c : kValues) {
    SCOPED_TRACE(c.literal);
    const Value got = parseValue(c.literal);
    EXPECT_EQ(got.kind(), c.value.kind());
    EXPECT_TRUE(got == c.value) << textForm(got);
    EXPECT_TRUE(got == inferValue(c.literal));  // one implementation
  }
}

// A NaN double is never equal to itself, so it cannot sit in the table and is checked with
// std::isnan instead. nan and -Infinity are read as floats, while -nan stays text.
TEST(ParseValue, NonFinite) {
  const Value nan = parseValue("nan");
  ASSERT_TRUE(nan.isFloat());
  EXPECT_TRUE(std::isnan(nan.asFloat()));
  const Value inf = parseValue("-Infinity");
  ASSERT_TRUE(inf.isFloat());
  EXPECT_TRUE(std::isinf(inf.asFloat()) && inf.asFloat() < 0);
  EXPECT_TRUE(parseValue("-nan").isText());
}

// The quotes around '7' do not reach the statement. Both forms store the text 7 in valueList, so
// the statements compare equal and parseValue turns either into int64 7.
TEST(ParseValue, QuotedAndBareLiteralsGiveTheSameValue) {
  auto quoted = parseSQL("INSERT INTO t (id) VALUES ('7')");
  auto bare = parseSQL("INSERT INTO t (id) VALUES (7)");
  ASSERT_TRUE(quoted && bare);
  EXPECT_EQ(*quoted, *bare);
  EXPECT_TRUE(parseValue(quoted->valueList[0]) == Value(int64_t{7}));
}

}  // namespace
}  // namespace gridmill::api
