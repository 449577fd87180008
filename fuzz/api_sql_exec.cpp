// libFuzzer target for the SQL endpoint and executor: any byte sequence, taken as the request body
// or as the statement itself, must give 200 with valid JSON or 400 with an error body; never a
// crash, a sanitizer report or a hang. The statements
// run against a small workbook in a temporary folder, written back after every change; the
// workbook is restored now and then so that the tables stay small.
//
// Build: cmake -DCMAKE_CXX_COMPILER=clang++ -DGRIDMILL_FUZZ=ON ... && ninja fuzz_api_sql_exec
// Run:   mkdir -p fuzz/corpus-work/api_sql_exec &&
//        cp fuzz/corpus/api_sql_exec/* fuzz/corpus-work/api_sql_exec/ &&
//        ./fuzz_api_sql_exec -dict=fuzz/api_sql.dict -max_total_time=300 \
//            fuzz/corpus-work/api_sql_exec
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "../tests/unit/xlsx/package_builder.h"
#include "api/sql_exec.h"
#include "api/sql_exec_json.h"
#include "api/sql_handler.h"
#include "auth/role.h"
#include "json/reader.h"

namespace {

using namespace gridmill;

void check(bool ok) {
  if (!ok) std::abort();
}

std::string cell(char column, size_t row, std::string_view text) {
  return std::string("<c r=\"") + column + std::to_string(row) + "\" t=\"inlineStr\"><is><t>" +
         std::string(text) + "</t></is></c>";
}

std::string temporaryFolder() {
  const std::string dir =
      std::filesystem::temp_directory_path() / ("gridmill-fuzz-sql-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// The workbook: people (an empty text, a null, floats, a repeated header) and a one-record table.
std::string writeWorkbook(const std::string& dir) {
  const std::string path = dir + "/book.xlsx";
  const char* people[][5] = {{"id", "name", "note", "score", "name"},
                             {"1", "Ada", "", "2.50", "x"},
                             {"2", "Bob", "x", "7", ""},
                             {"3", "Bob", nullptr, nullptr, nullptr},
                             {"4", "Cy", "y", "1e6", "z"}};
  std::string rows;
  for (size_t r = 0; r < std::size(people); ++r) {
    rows += "<row r=\"" + std::to_string(r + 1) + "\">";
    for (size_t c = 0; c < 5 && people[r][c] != nullptr; ++c) {
      rows += cell(static_cast<char>('A' + c), r + 1, people[r][c]);
    }
    rows += "</row>";
  }
  xlsx::testing::WorkbookSpec spec;
  spec.sheets.emplace_back("people", xlsx::testing::worksheet(rows));
  spec.sheets.emplace_back(
      "solo", xlsx::testing::worksheet("<row r=\"1\">" + cell('A', 1, "a") + "</row><row r=\"2\">" +
                                       cell('A', 2, "1") + "</row>"));
  xlsx::testing::writeWorkbook(path, spec);
  return path;
}

struct fixture {
  ~fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string dir = temporaryFolder();
  std::string path = writeWorkbook(dir);
  std::string pristine = xlsx::testing::readFile(path);
  logger::Logger log = *logger::newLogger(true, false, "");
  std::unique_ptr<excel::Engine> engine;
  size_t runs = 0;

  excel::Engine& fresh() {
    const bool grown = engine != nullptr && [&] {
      const excel::EngineLock lock(*engine);
      for (const auto& [name, table] : engine->tables()) {
        if (table.size() > 64) return true;
      }
      return false;
    }();
    if (engine == nullptr || grown || ++runs % 512 == 0) {
      engine.reset();
      xlsx::testing::writeFile(path, pristine);
      auto opened = excel::Engine::open(path);
      check(opened.has_value());
      engine = std::move(*opened);
    }
    return *engine;
  }
};

// A reply body is an error object, or valid JSON; never empty.
void checkReply(int status, const std::string& body) {
  check(status == 200 || status == 400);
  if (status == 400) check(body.starts_with("{\"error\":\"") && body.ends_with("\"}\n"));
  check(json::decode(body).has_value() && body.ends_with('\n'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture f;
  excel::Engine& engine = f.fresh();
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (data[0] & 1) {
    // The statement itself, bytes the JSON body could not carry (invalid UTF-8) included.
    auto statement = api::parseSQL(input);
    if (!statement) return 0;
    const excel::EngineLock lock(engine);
    auto result = api::execute(engine, *statement);
    if (!result) return 0;
    check(json::decode(api::encodeResult(*result)).has_value());
    return 0;
  }

  // The request body, through the handler with the role middleware in front.
  const api::SQLHandler handler = api::newSQLHandler(engine, f.log);
  const auth::Role role = (data[0] & 2) ? auth::RoleReader : auth::RoleWriter;
  const http::Handler serve = auth::newHandler(role).middleware()(
      [&handler](http::Request& q, http::Response& s) { handler.serveHTTP(q, s); });
  http::Request request;
  request.method = "POST";
  request.body = std::string(input);
  http::Response response;
  serve(request, response);
  if (response.status() == 403) {
    check(role == auth::RoleReader);
    check(response.body() == "{\"error\":\"forbidden: write access required\"}\n");
  } else {
    checkReply(response.status(), response.body());
  }
  return 0;
}
