// The changes a table notes between two write-backs: the records they name (never fewer than
// changed), where records moved up, and when they are no longer known.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "excel/table.h"

namespace gridmill::excel {
namespace {

Table fiveRecords() {
  Table table("t", {"id", "v"});
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(table.insert({{"v", Value(i)}}));
  table.restartChanges();
  return table;
}

TEST(TableChanges, NameTheRecordsChangedSinceTheyRestarted) {
  const struct {
    const char* name;
    std::function<void(Table&)> change;
    std::vector<size_t> positions;
    size_t shiftedFrom;
  } cases[] = {
      {"nothing", [](Table&) {}, {}, SIZE_MAX},
      {"an update",
       [](Table& t) {
         EXPECT_TRUE(t.update(2, {{"v", Value(9)}}));
       },
       {2},
       SIZE_MAX},
      {"an insert",
       [](Table& t) {
         EXPECT_TRUE(t.insert({{"v", Value(9)}}));
       },
       {5},
       SIZE_MAX},
      {"an update of many",
       [](Table& t) {
         EXPECT_TRUE(t.updateWhere([&t](const Record& r) { return r.get(t, "v")->asInteger() > 3; },
                                   {{"v", Value(0)}}));
       },
       {3, 4},
       SIZE_MAX},
      {"an erase", [](Table& t) { t.erase(3); }, {}, 3},
      {"erases of many",
       [](Table& t) {
         t.erase(4);
         t.eraseWhere([&t](const Record& r) { return r.get(t, "v")->asInteger() % 2 == 0; });
       },
       {},
       1},
  };
  for (const auto& c : cases) {
    Table table = fiveRecords();
    const uint64_t stored = table.version();
    c.change(table);
    const xlsx::RecordChanges* changes = table.changesSince(stored);
    ASSERT_NE(changes, nullptr) << c.name;
    EXPECT_EQ(changes->positions, c.positions) << c.name;
    EXPECT_EQ(changes->shiftedFrom, c.shiftedFrom) << c.name;
    // Once the sheet holds the new version, nothing is changed since.
    table.restartChanges();
    ASSERT_NE(table.changesSince(table.version()), nullptr) << c.name;
    EXPECT_TRUE(table.changesSince(table.version())->empty()) << c.name;
  }
}

TEST(TableChanges, AreUnknownAfterAColumnChangeOrSinceAnotherVersion) {
  Table table = fiveRecords();
  const uint64_t stored = table.version();
  EXPECT_TRUE(table.update(0, {{"v", Value(7)}}));
  EXPECT_EQ(table.changesSince(stored - 1), nullptr);
  EXPECT_EQ(table.changesSince(table.version()), nullptr);

  table.redefine({"id", "v", "w"}, {});
  EXPECT_EQ(table.changesSince(stored), nullptr);
  table.restartChanges();
  const uint64_t redefined = table.version();
  table.drop();
  EXPECT_EQ(table.changesSince(redefined), nullptr);
}

}  // namespace
}  // namespace gridmill::excel
