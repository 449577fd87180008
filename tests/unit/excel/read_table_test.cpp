// A table read in stretches on several threads holds what one read in one stretch holds, and a
// large workbook loads whole.
#include <gtest/gtest.h>

#include <string>

#include "excel/engine.h"
#include "test_workbook.h"

namespace gridmill::excel {
namespace {

using testing::SheetRows;
using testing::TestWorkbook;

TEST(ReadTable, StretchesOnSeveralThreadsGiveTheSameRecords) {
  // Typed cells, rows shorter than the header, and empty rows between records.
  SheetRows rows = {{"id", "name", "score", "note"}};
  for (int i = 1; i <= 500; ++i) {
    if (i % 50 == 7) {
      rows.push_back({});
      continue;
    }
    rows.push_back({std::to_string(i), "name " + std::to_string(i), std::to_string(i * 0.25)});
    if (i % 3 == 0) rows.back().push_back("0x1p3");
  }
  TestWorkbook book({{"people", rows}});
  auto workbook = xlsx::Workbook::open(book.path());
  ASSERT_TRUE(workbook);
  auto one = readTable(*workbook, "people", xlsx::StretchPlan{});
  auto several = readTable(*workbook, "people", xlsx::StretchPlan{4, 256});
  ASSERT_TRUE(one && *one && several && *several);
  const Table &a = **one, &b = **several;
  EXPECT_EQ(a.columns(), b.columns());
  ASSERT_EQ(a.rows().size(), 500u);
  ASSERT_EQ(b.rows().size(), a.rows().size());
  for (size_t k = 0; k < a.rows().size(); ++k) {
    EXPECT_EQ(b.rows()[k].toObject(b), a.rows()[k].toObject(a)) << "record " << k;
  }
}

// The rows of a people sheet of over 8 MiB, large enough to be read on every processor and to be
// inflated ahead while the strings and styles are read: an ID, a name and a score per record.
std::string largePeopleSheet(int records) {
  std::string data = R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                     R"(<c r="C1" t="s"><v>2</v></c></row>)";
  for (int i = 1; i <= records; ++i) {
    const std::string n = std::to_string(i + 1);
    data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + std::to_string(i) +
            "</v></c><c r=\"B" + n +
            "\" t=\"inlineStr\"><is><t>a name that makes the row longer, number " +
            std::to_string(i) + "</t></is></c><c r=\"C" + n + "\"><v>" + std::to_string(i) +
            ".5</v></c></row>";
  }
  return xlsx::testing::worksheet(data);
}

void expectPerson(const Table& people, int i) {
  const Object record = people.rows()[static_cast<size_t>(i - 1)].toObject(people);
  EXPECT_EQ(record.at("id"), Value(int64_t{i}));
  EXPECT_EQ(record.at("name"),
            Value("a name that makes the row longer, number " + std::to_string(i)));
  EXPECT_EQ(record.at("score"), Value(i + 0.5));
}

TEST(ReadTable, ALargeWorkbookLoadsWhole) {
  // A large sheet beside a small one.
  constexpr int kRecords = 60000;
  const std::string data = largePeopleSheet(kRecords);
  ASSERT_GT(data.size(), size_t{8} << 20);
  xlsx::testing::WorkbookSpec spec;
  spec.sheets = {{"people", data}, {"small", testing::inlineStringSheet({{"id"}, {"1"}})}};
  spec.sharedStrings = xlsx::testing::sharedStrings({"<t>id</t>", "<t>name</t>", "<t>score</t>"});
  xlsx::testing::TempDir dir;
  const std::string path = dir.file("large.xlsx");
  xlsx::testing::writeWorkbook(path, spec);

  auto engine = Engine::open(path);
  ASSERT_TRUE(engine) << engine.error().message();
  const Table* people = (*engine)->getTable("people");
  ASSERT_NE(people, nullptr);
  ASSERT_EQ(people->rows().size(), size_t{kRecords});
  for (const int i : {1, kRecords / 2, kRecords / 2 + 1, kRecords}) expectPerson(*people, i);
  EXPECT_NE((*engine)->getTable("small"), nullptr);
}

TEST(ReadTable, ALargeSheetInflatedAheadReadsLikeAnyOther) {
  // The large sheet comes after a small one, whose reading must not take its place, and is read
  // a second time, when it is inflated again.
  constexpr int kRecords = 60000;
  xlsx::testing::WorkbookSpec spec;
  spec.sheets = {{"small", testing::inlineStringSheet({{"id"}, {"1"}, {"2"}})},
                 {"people", largePeopleSheet(kRecords)}};
  spec.sharedStrings = xlsx::testing::sharedStrings({"<t>id</t>", "<t>name</t>", "<t>score</t>"});
  xlsx::testing::TempDir dir;
  const std::string path = dir.file("large.xlsx");
  xlsx::testing::writeWorkbook(path, spec);

  auto workbook = xlsx::Workbook::open(path);
  ASSERT_TRUE(workbook) << workbook.error().message();
  auto small = readTable(*workbook, "small");
  ASSERT_TRUE(small && *small);
  EXPECT_EQ((*small)->rows().size(), 2u);
  for (int reading = 1; reading <= 2; ++reading) {
    auto people = readTable(*workbook, "people");
    ASSERT_TRUE(people && *people) << reading;
    ASSERT_EQ((*people)->rows().size(), size_t{kRecords}) << reading;
    for (const int i : {1, kRecords / 3, kRecords}) expectPerson(**people, i);
  }
}

}  // namespace
}  // namespace gridmill::excel
