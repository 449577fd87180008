// Write-back: which sheets a flush writes, and that the file mirrors the tables after it.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../xlsx/package_builder.h"
#include "excel/engine.h"
#include "xlsx/workbook.h"

namespace gridmill::excel {
namespace {

using xlsx::Rows;
using xlsx::testing::storedEntries;
using xlsx::testing::StoredEntry;
using xlsx::testing::TempDir;

constexpr const char* kPeoplePart = "xl/worksheets/sheet1.xml";
constexpr const char* kOrdersPart = "xl/worksheets/sheet2.xml";

const Rows kPeople = {{"id", "name"}, {"1", "ada"}, {"2", "alan"}};
const Rows kOrders = {{"id", "item"}, {"1", "tea"}, {"2", "cake"}};

// A worksheet of inline-string cells, row by row from A1.
std::string sheetOf(const Rows& rows) {
  std::string data;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    data += "<row r=\"" + number + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      data += "<c r=\"" + std::string(1, static_cast<char>('A' + c)) + number +
              "\" t=\"inlineStr\"><is><t>" + rows[r][c] + "</t></is></c>";
    }
    data += "</row>";
  }
  return xlsx::testing::worksheet(data);
}

void writeBook(const std::string& path, const Rows& people, const Rows& orders) {
  xlsx::testing::WorkbookSpec spec;
  spec.sheets = {{"people", sheetOf(people)}, {"orders", sheetOf(orders)}};
  xlsx::testing::writeWorkbook(path, spec);
}

// The rows a fresh reader finds in a sheet of the file.
Rows rowsInFile(const std::string& path, const std::string& sheet) {
  auto workbook = xlsx::Workbook::open(path);
  if (!workbook) return {{"cannot open: " + workbook.error().message()}};
  auto rows = workbook->readRows(sheet);
  if (!rows) return {{"cannot read: " + rows.error().message()}};
  return *rows;
}

void setName(Engine& engine, const std::string& table, size_t k, std::string name) {
  ASSERT_TRUE((*engine.getTable(table)).update(k, {{"name", Value(std::move(name))}}));
}

class FlushTest : public ::testing::Test {
 protected:
  void SetUp() override { writeBook(path_, kPeople, kOrders); }

  std::unique_ptr<Engine> open(os::FileSystem& fs = os::realFileSystem()) {
    auto engine = Engine::open(path_, fs);
    if (!engine) {
      ADD_FAILURE() << engine.error().message();
      return nullptr;
    }
    return std::move(*engine);
  }

  TempDir dir_;
  const std::string path_ = dir_.file("book.xlsx");
};

TEST_F(FlushTest, AnUntouchedTableKeepsItsSheetPartAsItWas) {
  auto engine = open();
  ASSERT_TRUE(engine);
  const StoredEntry ordersBefore = storedEntries(path_).at(kOrdersPart);
  const StoredEntry peopleBefore = storedEntries(path_).at(kPeoplePart);

  setName(*engine, "people", 0, "grace");
  ASSERT_TRUE(engine->flush());
  // The other sheet's part is copied as it is stored, not decompressed and deflated again.
  const StoredEntry ordersAfter = storedEntries(path_).at(kOrdersPart);
  EXPECT_EQ(ordersAfter.bytes, ordersBefore.bytes);
  EXPECT_EQ(ordersAfter.crc, ordersBefore.crc);
  EXPECT_NE(storedEntries(path_).at(kPeoplePart).bytes, peopleBefore.bytes);
  EXPECT_EQ(rowsInFile(path_, "people"), (Rows{{"id", "name"}, {"1", "grace"}, {"2", "alan"}}));

  // A change to orders is written once; the next write-back, which changes only people, copies
  // the orders part as the last save stored it.
  Table& orders = (*engine->getTable("orders"));
  ASSERT_TRUE(orders.update(0, {{"item", Value("coffee")}}));
  ASSERT_TRUE(engine->flush());
  const StoredEntry ordersWritten = storedEntries(path_).at(kOrdersPart);
  setName(*engine, "people", 1, "edsger");
  ASSERT_TRUE(engine->flush());
  EXPECT_EQ(storedEntries(path_).at(kOrdersPart).bytes, ordersWritten.bytes);
  EXPECT_EQ(storedEntries(path_).at(kOrdersPart).crc, ordersWritten.crc);
  EXPECT_EQ(rowsInFile(path_, "orders"), (Rows{{"id", "item"}, {"1", "coffee"}, {"2", "cake"}}));
  EXPECT_EQ(rowsInFile(path_, "people"), (Rows{{"id", "name"}, {"1", "grace"}, {"2", "edsger"}}));
}

TEST_F(FlushTest, AFileChangedFromOutsideIsRewrittenFromTheTables) {
  auto engine = open();
  ASSERT_TRUE(engine);
  // Another program replaces the file, changing the sheet of a table the engine did not touch.
  const std::string theirs = dir_.file("theirs.xlsx");
  writeBook(theirs, kPeople, {{"id", "item"}, {"1", "outside"}, {"2", "cake"}});
  std::filesystem::rename(theirs, path_);

  setName(*engine, "people", 0, "grace");
  ASSERT_TRUE(engine->flush());
  EXPECT_EQ(rowsInFile(path_, "orders"), kOrders);
  EXPECT_EQ(rowsInFile(path_, "people"), (Rows{{"id", "name"}, {"1", "grace"}, {"2", "alan"}}));
}

// A file system whose chosen step of the replacement fails.
class FaultyFileSystem : public os::FileSystem {
 public:
  enum class Step { None, Rename, SyncDirectory };
  Step failing = Step::None;

  Status rename(const std::string& from, const std::string& to) override {
    if (failing == Step::Rename) return fail("rename: permission denied");
    return os::FileSystem::rename(from, to);
  }
  Status syncDirectory(const std::string& directory) override {
    if (failing == Step::SyncDirectory) return fail("fsync directory: input/output error");
    return os::FileSystem::syncDirectory(directory);
  }
};

TEST_F(FlushTest, AChangeWhoseSaveFailedIsStoredByTheNextWriteBack) {
  using Step = FaultyFileSystem::Step;
  // The file stays the old one (a failed rename), or is replaced without the engine knowing
  // that it holds the new content (a failed directory sync).
  for (const Step step : {Step::Rename, Step::SyncDirectory}) {
    SCOPED_TRACE(static_cast<int>(step));
    writeBook(path_, kPeople, kOrders);
    FaultyFileSystem fs;
    auto engine = open(fs);
    ASSERT_TRUE(engine);
    setName(*engine, "people", 0, "grace");
    fs.failing = step;
    ASSERT_FALSE(engine->flush());

    fs.failing = Step::None;
    ASSERT_TRUE((*engine->getTable("orders")).update(1, {{"item", Value("pie")}}));
    ASSERT_TRUE(engine->flush());
    EXPECT_EQ(rowsInFile(path_, "people"), (Rows{{"id", "name"}, {"1", "grace"}, {"2", "alan"}}));
    EXPECT_EQ(rowsInFile(path_, "orders"), (Rows{{"id", "item"}, {"1", "tea"}, {"2", "pie"}}));
  }
}

TEST_F(FlushTest, ASheetThatCannotBeWrittenOrMadeFailsTheWholeWriteBack) {
  auto engine = open();
  ASSERT_TRUE(engine);
  // Another program replaces the file with one whose people sheet is damaged.
  const std::string theirs = dir_.file("theirs.xlsx");
  xlsx::testing::WorkbookSpec spec;
  spec.sheets = {{"people", R"(<worksheet xmlns="http://schemas.openxmlformats.org/)"
                            R"(spreadsheetml/2006/main"></worksheet>)"},
                 {"orders", sheetOf(kOrders)}};
  xlsx::testing::writeWorkbook(theirs, spec);
  std::filesystem::rename(theirs, path_);
  const auto before = storedEntries(path_);

  setName(*engine, "people", 0, "grace");
  const Status written = engine->flush();
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::Storage);
  EXPECT_EQ(written.error().message().rfind(R"(write sheet "people": )", 0), 0u)
      << written.error().message();
  EXPECT_EQ(storedEntries(path_).at(kOrdersPart).bytes, before.at(kOrdersPart).bytes);
  EXPECT_EQ(
      (*engine->getTable("people")).at(0).get((*engine->getTable("people")), "name")->asText(),
      "grace");

  // A table with records whose sheet the workbook cannot make fails alike; without records it
  // stays in memory quietly.
  writeBook(path_, kPeople, kOrders);
  ASSERT_TRUE(engine->createSheet("a/b"));
  ASSERT_TRUE(engine->flush());
  ASSERT_TRUE((*engine->getTable("a/b")).insert({}));
  const Status made = engine->flush();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message().rfind(R"(create sheet "a/b": )", 0), 0u)
      << made.error().message();
  // The change kept in memory reaches the file with the next successful write-back.
  ASSERT_TRUE(engine->dropSheet("a/b"));
  ASSERT_TRUE(engine->flush());
  EXPECT_EQ(rowsInFile(path_, "people"), (Rows{{"id", "name"}, {"1", "grace"}, {"2", "alan"}}));
}

TEST_F(FlushTest, SchemaChangesReachSheetsWrittenBefore) {
  struct Case {
    const char* name;
    std::function<void(Engine&)> change;
    std::map<std::string, Rows> expected;  // sheet name to its rows in the file
  };
  const std::vector<Case> cases = {
      {"redefined",
       [](Engine& e) { ASSERT_TRUE(e.createTable("orders", {"code"}, {})); },
       {{"orders", {{"code"}}}}},
      {"dropped table", [](Engine& e) { ASSERT_TRUE(e.dropTable("orders")); }, {{"orders", {}}}},
      {"sheet dropped and made again",
       [](Engine& e) {
         ASSERT_TRUE(e.dropSheet("orders"));
         ASSERT_TRUE(e.createSheet("orders"));
       },
       {{"orders", {{"ID"}}}}},
      {"moved onto another table",
       [](Engine& e) { e.renameTable("orders", "people"); },
       {{"people", kOrders}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBook(path_, kPeople, kOrders);
    auto engine = open();
    ASSERT_TRUE(engine);
    // Both sheets are known to hold their tables after a save of ours.
    setName(*engine, "people", 1, "alonzo");
    ASSERT_TRUE(engine->flush());
    c.change(*engine);
    ASSERT_TRUE(engine->flush());
    for (const auto& [sheet, rows] : c.expected) EXPECT_EQ(rowsInFile(path_, sheet), rows);
  }
}

}  // namespace
}  // namespace gridmill::excel
