// The SQL parser: turns the token list of the lexer into one SQLStatement of four
// forms (SELECT, INSERT, UPDATE, DELETE) with a top-down walk over a token cursor. It stops as
// soon as one statement is complete and knows nothing of the tables. parseValue types a literal
// text by the rule the workbook loader uses (it calls inferValue).
// Thread-safety: all state is local to one call; calls run in parallel freely.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/sql_lexer.h"
#include "core/error.h"
#include "core/value.h"

namespace gridmill::api {

// One parsed statement. Literals are kept as their raw texts ('5' and 5 give the same statement);
// fields that a form does not fill stay empty. An empty whereColumn means "no WHERE clause".
struct SQLStatement {
  std::string verb;                     // "SELECT", "INSERT", "UPDATE" or "DELETE"
  std::string tableName;                // as written, case kept
  std::vector<std::string> columnList;  // SELECT: the columns or the one entry "*"; INSERT: columns
  std::vector<std::string> valueList;   // INSERT: the literal texts in order
  std::map<std::string, std::string, std::less<>> assignments;  // UPDATE: column -> literal text
  std::string whereColumn;  // SELECT, UPDATE, DELETE: empty when there is no WHERE
  std::string whereValue;   // the literal text of the WHERE comparison

  friend bool operator==(const SQLStatement&, const SQLStatement&) = default;
};

// The token cursor of one parseSQL call: the token list and the index of the next token, which
// only moves forward. Past the end of the list every read gives TokEOF with an empty value.
// The cursor refers to the list; the list must outlive it.
class TokenCursor {
 public:
  explicit TokenCursor(const std::vector<Token>& tokens) : tokens_(tokens) {}
  explicit TokenCursor(std::vector<Token>&&) = delete;  // the list would die before the cursor

  // The token at the cursor, moving the cursor one on (not past the end of the list).
  const Token& nextToken();
  // The token at the cursor, without moving.
  const Token& peekToken() const;
  // Takes the next token; fails with "%s: expected %d got %q" (context, the required kind's
  // number, the value of the token taken) when its kind is not the required one. Only the kind
  // is compared. On success gives the token's value, which lives in the token list.
  Result<std::string_view> expectToken(TokenKind kind, std::string_view context);

  size_t position() const { return cursor_; }

 private:
  const std::vector<Token>& tokens_;
  size_t cursor_ = 0;
};

// Lexes and parses one statement. A lexer error is returned unchanged; the parser's own messages
// are "expected keyword, got %q", "unsupported statement: %s", "%s: expected %d got %q",
// "expected value, got %q", "expected value in SET, got %q" and "expected value in WHERE, got %q".
Result<SQLStatement> parseSQL(std::string_view query);

// The four forms, each called with the cursor just past its verb.
Result<SQLStatement> parseSelect(TokenCursor& c);
Result<SQLStatement> parseInsert(TokenCursor& c);
Result<SQLStatement> parseUpdate(TokenCursor& c);
Result<SQLStatement> parseDelete(TokenCursor& c);

// Types a literal text: a 64-bit integer, a 64-bit float or the text itself. The same
// implementation as the workbook loader's inferValue (core/value.h), not a second one.
Value parseValue(std::string_view literal);

}  // namespace gridmill::api
