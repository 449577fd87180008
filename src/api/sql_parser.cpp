#include "api/sql_parser.h"

#include <utility>

#include "text/text.h"

namespace gridmill::api {

namespace {

// What the cursor gives past the end of the list. Read-only and shared by all threads.
const Token kEndOfInput{TokEOF, std::string()};

// prefix followed by the %q form of value: "expected value, got \"b\"".
Error quotedError(std::string_view prefix, std::string_view value) {
  std::string m;
  m.reserve(prefix.size() + value.size() + 2);
  m += prefix;
  text::appendQuoted(m, value);
  return Error(std::move(m));
}

bool isLiteral(const Token& t) { return t.kind == TokString || t.kind == TokNumber; }

// The optional WHERE clause of SELECT, UPDATE and DELETE: WHERE ident = literal.
Status parseWhere(TokenCursor& c, SQLStatement& stmt) {
  const Token& next = c.peekToken();
  if (next.kind != TokKeyword || next.value != "WHERE") return {};
  c.nextToken();
  auto column = c.expectToken(TokIdent, "where column");
  if (!column) return fail(column.error());
  stmt.whereColumn = *column;
  if (auto eq = c.expectToken(TokEquals, "="); !eq) return fail(eq.error());
  const Token& value = c.nextToken();
  if (!isLiteral(value)) return fail(quotedError("expected value in WHERE, got ", value.value));
  stmt.whereValue = value.value;
  return {};
}

}  // namespace

const Token& TokenCursor::nextToken() {
  if (cursor_ >= tokens_.size()) return kEndOfInput;
  return tokens_[cursor_++];
}

const Token& TokenCursor::peekToken() const {
  if (cursor_ >= tokens_.size()) return kEndOfInput;
  return tokens_[cursor_];
}

Result<std::string_view> TokenCursor::expectToken(TokenKind kind, std::string_view context) {
  const Token& t = nextToken();
  if (t.kind == kind) return std::string_view(t.value);
  std::string m;
  m.reserve(context.size() + t.value.size() + 24);
  m += context;
  m += ": expected ";
  m += std::to_string(static_cast<int64_t>(kind));
  m += " got ";
  text::appendQuoted(m, t.value);
  return fail(std::move(m));
}

Result<SQLStatement> parseSelect(TokenCursor& c) {
  SQLStatement stmt;
  stmt.verb = "SELECT";
  if (c.peekToken().kind == TokStar) {
    c.nextToken();
    stmt.columnList.emplace_back("*");
  } else {
    for (;;) {
      auto column = c.expectToken(TokIdent, "select column");
      if (!column) return fail(column.error());
      stmt.columnList.emplace_back(*column);
      if (c.peekToken().kind != TokComma) break;
      c.nextToken();
    }
  }
  if (auto from = c.expectToken(TokKeyword, "FROM"); !from) return fail(from.error());
  auto table = c.expectToken(TokIdent, "table name");
  if (!table) return fail(table.error());
  stmt.tableName = *table;
  if (auto where = parseWhere(c, stmt); !where) return fail(where.error());
  return stmt;
}

Result<SQLStatement> parseInsert(TokenCursor& c) {
  SQLStatement stmt;
  stmt.verb = "INSERT";
  if (auto into = c.expectToken(TokKeyword, "INTO"); !into) return fail(into.error());
  auto table = c.expectToken(TokIdent, "table name");
  if (!table) return fail(table.error());
  stmt.tableName = *table;
  if (auto open = c.expectToken(TokLParen, "("); !open) return fail(open.error());
  for (;;) {
    auto column = c.expectToken(TokIdent, "column name");
    if (!column) return fail(column.error());
    stmt.columnList.emplace_back(*column);
    if (c.peekToken().kind != TokComma) break;
    c.nextToken();
  }
  if (auto close = c.expectToken(TokRParen, ")"); !close) return fail(close.error());
  if (auto values = c.expectToken(TokKeyword, "VALUES"); !values) return fail(values.error());
  if (auto open = c.expectToken(TokLParen, "("); !open) return fail(open.error());
  for (;;) {
    const Token& value = c.nextToken();
    if (!isLiteral(value)) return fail(quotedError("expected value, got ", value.value));
    stmt.valueList.push_back(value.value);
    if (c.peekToken().kind != TokComma) break;
    c.nextToken();
  }
  if (auto close = c.expectToken(TokRParen, ")"); !close) return fail(close.error());
  return stmt;
}

Result<SQLStatement> parseUpdate(TokenCursor& c) {
  SQLStatement stmt;
  stmt.verb = "UPDATE";
  auto table = c.expectToken(TokIdent, "table name");
  if (!table) return fail(table.error());
  stmt.tableName = *table;
  if (auto set = c.expectToken(TokKeyword, "SET"); !set) return fail(set.error());
  for (;;) {
    auto column = c.expectToken(TokIdent, "column name");
    if (!column) return fail(column.error());
    if (auto eq = c.expectToken(TokEquals, "="); !eq) return fail(eq.error());
    const Token& value = c.nextToken();
    if (!isLiteral(value)) return fail(quotedError("expected value in SET, got ", value.value));
    // A later assignment to the same column replaces an earlier one.
    auto it = stmt.assignments.find(*column);
    if (it != stmt.assignments.end()) {
      it->second = value.value;
    } else {
      stmt.assignments.emplace(std::string(*column), value.value);
    }
    if (c.peekToken().kind != TokComma) break;
    c.nextToken();
  }
  if (auto where = parseWhere(c, stmt); !where) return fail(where.error());
  return stmt;
}

Result<SQLStatement> parseDelete(TokenCursor& c) {
  SQLStatement stmt;
  stmt.verb = "DELETE";
  if (auto from = c.expectToken(TokKeyword, "FROM"); !from) return fail(from.error());
  auto table = c.expectToken(TokIdent, "table name");
  if (!table) return fail(table.error());
  stmt.tableName = *table;
  if (auto where = parseWhere(c, stmt); !where) return fail(where.error());
  return stmt;
}

Result<SQLStatement> parseSQL(std::string_view query) {
  auto tokens = lex(query);
  if (!tokens) return fail(tokens.error());
  TokenCursor c(*tokens);
  const Token& first = c.nextToken();
  if (first.kind == TokKeyword) {
    // Keyword values are already upper case.
    if (first.value == "SELECT") return parseSelect(c);
    if (first.value == "INSERT") return parseInsert(c);
    if (first.value == "UPDATE") return parseUpdate(c);
    if (first.value == "DELETE") return parseDelete(c);
    return fail("unsupported statement: " + first.value);
  }
  return fail(quotedError("expected keyword, got ", first.value));
}

Value parseValue(std::string_view literal) { return inferValue(literal); }

}  // namespace gridmill::api
