// Micro-benchmarks of the SQL lexer and parser: lexing and parsing a typical
// statement should take well under a microsecond or a few.
// Built with the project (bench/CMakeLists.txt): ninja -C BUILD micro_sql
#include <benchmark/benchmark.h>

#include <string>

#include "api/sql_lexer.h"
#include "api/sql_parser.h"

namespace {

using namespace gridmill::api;

constexpr const char* kSelect = "SELECT id, name, email FROM people WHERE id = 42";
constexpr const char* kSelectStar = "select * from people";
constexpr const char* kInsert =
    "INSERT INTO people (id, name, email, age) VALUES (101, 'Eve Example', 'eve@example.com', 37)";
constexpr const char* kUpdate = "UPDATE people SET name = 'X', age = 38 WHERE id = 101";
constexpr const char* kDelete = "DELETE FROM people WHERE email = 'eve@example.com'";

void bmLex(benchmark::State& state, const char* query) {
  for (auto _ : state) {
    auto tokens = lex(query);
    benchmark::DoNotOptimize(tokens);
  }
}

void bmParseSQL(benchmark::State& state, const char* query) {
  for (auto _ : state) {
    auto stmt = parseSQL(query);
    benchmark::DoNotOptimize(stmt);
  }
}

void bmParseError(benchmark::State& state) {
  for (auto _ : state) {
    auto stmt = parseSQL("SELECT * FROM t WHERE a = b");
    benchmark::DoNotOptimize(stmt);
  }
}

// A long statement: a SELECT of n columns, to show the cost is linear in the tokens.
void bmParseWideSelect(benchmark::State& state) {
  std::string q = "SELECT c0";
  for (int64_t i = 1; i < state.range(0); ++i) q += ", column_" + std::to_string(i);
  q += " FROM t";
  for (auto _ : state) {
    auto stmt = parseSQL(q);
    benchmark::DoNotOptimize(stmt);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(q.size()));
}

BENCHMARK_CAPTURE(bmLex, select_where, kSelect);
BENCHMARK_CAPTURE(bmLex, insert, kInsert);
BENCHMARK_CAPTURE(bmParseSQL, select_where, kSelect);
BENCHMARK_CAPTURE(bmParseSQL, select_star, kSelectStar);
BENCHMARK_CAPTURE(bmParseSQL, insert, kInsert);
BENCHMARK_CAPTURE(bmParseSQL, update, kUpdate);
BENCHMARK_CAPTURE(bmParseSQL, delete, kDelete);
BENCHMARK(bmParseError);
BENCHMARK(bmParseWideSelect)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
