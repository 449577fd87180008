#include <filesystem>

#include <gtest/gtest.h>

#include "faulty_file_system.h"
#include "package_builder.h"
#include "xlsx/workbook.h"

namespace gridmill::xlsx {
namespace {

using testing::FaultyFileSystem;
using testing::readFile;
using testing::TempDir;
using testing::WorkbookSpec;
using testing::worksheet;
using testing::writeWorkbook;

struct OneColumn {
  std::vector<std::string> header{"name"};
  std::vector<Value> values;
  TableContent content() const {
    TableContent c;
    c.header = header;
    c.recordCount = values.size();
    c.record = [this](size_t k, std::span<const Value*> cells) { cells[0] = &values[k]; };
    return c;
  }
};

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void makeBook(const std::string& path) {
  WorkbookSpec spec;
  spec.sheets = {
      {"S", worksheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c></row>)")}};
  writeWorkbook(path, spec);
}

TEST(Save, AFailedStepLeavesTheOldFileWholeAndNoTemporaryFile) {
  using Step = FaultyFileSystem::Step;
  for (const Step step : {Step::CreateTemporary, Step::Write, Step::Sync, Step::Rename}) {
    TempDir dir;
    const std::string path = dir.file("book.xlsx");
    makeBook(path);
    const std::string before = readFile(path);
    FaultyFileSystem fs;
    auto wb = Workbook::open(path, fs);
    ASSERT_TRUE(wb);
    OneColumn t;
    t.values = {"ada", "alan"};
    ASSERT_TRUE(wb->writeTable("S", t.content()));
    fs.failing = step;
    const Status saved = wb->save();
    ASSERT_FALSE(saved) << static_cast<int>(step);
    EXPECT_FALSE(saved.error().message().empty());
    EXPECT_EQ(readFile(path), before) << static_cast<int>(step);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"book.xlsx"}) << static_cast<int>(step);

    // The change is still there and the next save stores it.
    fs.failing = Step::None;
    ASSERT_TRUE(wb->reopenIfChanged());
    ASSERT_TRUE(wb->save());
    auto check = Workbook::open(path);
    ASSERT_TRUE(check);
    EXPECT_EQ(*check->readRows("S"), (Rows{{"name"}, {"ada"}, {"alan"}}));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"book.xlsx"});
  }
}

TEST(Save, AFailedDirectorySyncIsReported) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  makeBook(path);
  FaultyFileSystem fs;
  auto wb = Workbook::open(path, fs);
  ASSERT_TRUE(wb);
  fs.failing = FaultyFileSystem::Step::SyncDirectory;
  const Status saved = wb->save();
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().message().find("fsync directory"), std::string::npos);
}

TEST(Save, KeepsPermissionsAndWritesThroughASymbolicLink) {
  if (GRIDMILL_TEST_WINDOWS) GTEST_SKIP() << "Windows has no permission bits, and wine no links";
  namespace fs = std::filesystem;
  TempDir dir;
  const std::string target = dir.file("real.xlsx");
  makeBook(target);
  fs::permissions(target, fs::perms(0640));
  const std::string link = dir.file("link.xlsx");
  std::filesystem::create_symlink("real.xlsx", link);
  auto wb = Workbook::open(link);
  ASSERT_TRUE(wb);
  OneColumn t;
  t.values = {"grace"};
  ASSERT_TRUE(wb->writeTable("S", t.content()));
  ASSERT_TRUE(wb->save());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  auto check = Workbook::open(target);
  ASSERT_TRUE(check);
  EXPECT_EQ(*check->readRows("S"), (Rows{{"name"}, {"grace"}}));
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"link.xlsx", "real.xlsx"}));
}

TEST(Save, OnlyWorkbookExtensionsAreWritten) {
  TempDir dir;
  for (const char* name : {"book.xls", "book.csv", "book.zip", "book", "book.xlsx.bak"}) {
    const std::string path = dir.file(name);
    makeBook(path);
    auto wb = Workbook::open(path);
    ASSERT_TRUE(wb) << name;
    const Status saved = wb->save();
    ASSERT_FALSE(saved) << name;
    EXPECT_EQ(saved.error().message(), "unsupported workbook file format");
  }
  for (const char* name : {"book.xlsx", "book.XLSM", "book.xltx", "book.xltm"}) {
    const std::string path = dir.file(name);
    makeBook(path);
    auto wb = Workbook::open(path);
    ASSERT_TRUE(wb) << name;
    EXPECT_TRUE(wb->save()) << name;
  }
}

TEST(Save, ReopenReadsTheFileOnlyWhenSomethingElseChangedIt) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  makeBook(path);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  OneColumn t;
  t.values = {"one"};
  ASSERT_TRUE(wb->writeTable("S", t.content()));
  ASSERT_TRUE(wb->save());
  // Our own file: the package in memory stays, unsaved changes included.
  ASSERT_TRUE(wb->createSheet("extra"));
  const auto ours = wb->reopenIfChanged();
  ASSERT_TRUE(ours);
  EXPECT_FALSE(*ours);
  EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"S", "extra"}));

  // Another program replaces the file: it is read again and the unsaved sheet is gone.
  WorkbookSpec other;
  other.sheets = {{"Theirs", worksheet(R"(<row r="1"><c r="A1"><v>42</v></c></row>)")}};
  const std::string replacement = dir.file("other.xlsx");
  writeWorkbook(replacement, other);
  std::filesystem::rename(replacement, path);
  const auto theirs = wb->reopenIfChanged();
  ASSERT_TRUE(theirs);
  EXPECT_TRUE(*theirs);
  EXPECT_EQ(wb->sheetNames(), std::vector<std::string>{"Theirs"});
  EXPECT_EQ(*wb->readRows("Theirs"), (Rows{{"42"}}));

  // A file that vanished is an error, and so is one that is no workbook any more.
  std::filesystem::remove(path);
  EXPECT_FALSE(wb->reopenIfChanged());
  testing::writeFile(path, "not a zip");
  EXPECT_FALSE(wb->reopenIfChanged());
}

}  // namespace
}  // namespace gridmill::xlsx
