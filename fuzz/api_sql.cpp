// libFuzzer target for the SQL lexer and parser: any byte sequence must give a
// token list or statement that keeps the documented invariants, or one of the documented
// messages; never a crash, a sanitizer report or a hang.
//
// Build: cmake -DCMAKE_CXX_COMPILER=clang++ -DGRIDMILL_FUZZ=ON ... && ninja fuzz_api_sql
// Run:   mkdir -p fuzz/corpus-work/api_sql && cp fuzz/corpus/api_sql/* fuzz/corpus-work/api_sql/
//        ./fuzz_api_sql -max_total_time=300 fuzz/corpus-work/api_sql
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/sql_lexer.h"
#include "api/sql_parser.h"

namespace {

using namespace gridmill::api;

void check(bool ok) {
  if (!ok) std::abort();
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool isParserMessage(std::string_view m) {
  return m == "empty query" || m == "unterminated string literal" ||
         m == "too many tokens (more than 1000000)" || startsWith(m, "unexpected character: ") ||
         startsWith(m, "expected keyword, got \"") || startsWith(m, "unsupported statement: ") ||
         startsWith(m, "expected value, got \"") ||
         startsWith(m, "expected value in SET, got \"") ||
         startsWith(m, "expected value in WHERE, got \"") ||
         m.find(": expected ") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);

  auto tokens = lex(query);
  if (tokens) {
    check(tokens->size() >= 2);
    check(tokens->back().kind == TokEOF && tokens->back().value.empty());
    for (size_t i = 0; i + 1 < tokens->size(); ++i) {
      const Token& t = (*tokens)[i];
      check(t.kind > TokEOF && t.kind <= TokKeyword);
      if (t.kind == TokIdent || t.kind == TokNumber || t.kind == TokKeyword) {
        check(!t.value.empty());
      }
      if (size < 512 && t.kind != TokString && t.kind != TokKeyword) {
        check(query.find(t.value) != std::string_view::npos);
      }
    }
  } else {
    const std::string& m = tokens.error().message();
    check(m == "empty query" || m == "unterminated string literal" ||
          m == "too many tokens (more than 1000000)" || startsWith(m, "unexpected character: "));
  }

  auto stmt = parseSQL(query);
  if (stmt) {
    check(tokens.has_value());  // a statement needs a token list
    check(stmt->verb == "SELECT" || stmt->verb == "INSERT" || stmt->verb == "UPDATE" ||
          stmt->verb == "DELETE");
    check(!stmt->tableName.empty());
    if (stmt->verb == "SELECT" || stmt->verb == "INSERT") check(!stmt->columnList.empty());
    if (stmt->verb == "INSERT") check(!stmt->valueList.empty() && stmt->whereColumn.empty());
    if (stmt->verb == "UPDATE") check(!stmt->assignments.empty());
    if (stmt->whereColumn.empty()) check(stmt->whereValue.empty());
    // The executor types every literal with parseValue; it must take any text.
    for (const auto& v : stmt->valueList) (void)parseValue(v);
    for (const auto& [column, v] : stmt->assignments) (void)parseValue(v);
  } else {
    if (!tokens) check(stmt.error().message() == tokens.error().message());
    check(isParserMessage(stmt.error().message()));
  }
  return 0;
}
