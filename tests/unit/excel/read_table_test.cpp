// A table read in stretches on several threads holds what one read in one stretch holds.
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
  EXPECT_EQ(a.Columns(), b.Columns());
  ASSERT_EQ(a.Rows().size(), 500u);
  ASSERT_EQ(b.Rows().size(), a.Rows().size());
  for (size_t k = 0; k < a.Rows().size(); ++k) {
    EXPECT_EQ(b.Rows()[k].toObject(b), a.Rows()[k].toObject(a)) << "record " << k;
  }
}

}  // namespace
}  // namespace gridmill::excel
