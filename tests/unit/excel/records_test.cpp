// The record rules of a table: lookup by the text form of the ID (the walk and the index must
// answer alike, and never from records that changed since the index was built), the automatic
// ID, refused IDs, values a cell cannot hold, a full worksheet, and which calls count as a
// change.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "excel/table.h"

namespace gridmill::excel {
namespace {

// A table whose first column holds the given IDs, repeated ones too, as a sheet can hold them.
Table makeTable(const std::vector<Value>& ids) {
  const std::vector<std::string> columns = {"id", "v"};
  std::vector<Record> rows;
  for (const Value& id : ids) {
    Object members{{"v", Value(1)}, {"id", id}};
    // Each record is made alone, so that no ID is refused for being there already.
    Table alone("t", columns);
    EXPECT_TRUE(alone.insert(std::move(members)));
    rows.push_back(alone.at(0));
  }
  return Table("t", columns, std::move(rows));
}

// The reference: the first record whose ID value's text form is the text.
long firstWithTextForm(const Table& table, const std::string& text) {
  for (size_t k = 0; k < table.size(); ++k) {
    if (textForm(*table.at(k).get(table, "id")) == text) return static_cast<long>(k);
  }
  return -1;
}

TEST(TableRecords, IndexAnswersAsTheWalk) {
  const Value values[] = {Value(7),          Value("7"),      Value(7.0),     Value(1e6),
                          Value(-0.0),       Value(0),        Value("<nil>"), Value(),
                          Value(NAN),        Value(INFINITY), Value(true),    Value("Ada"),
                          Value(List{1, 2}), Value(2.5),      Value("ada"),   Value(7)};
  const Table table = makeTable(std::vector<Value>(std::begin(values), std::end(values)));
  const char* probes[] = {"7",    "07",   "7.0", "1e+06", "1000000", "-0",  "0", "<nil>", "NaN",
                          "+Inf", "true", "Ada", "ADA",   "[1 2]",   "2.5", "",  "map[]"};
  for (int round = 0; round < 3; ++round) {  // the walk, the index built, the index
    for (const char* probe : probes) {
      EXPECT_EQ(table.findByID(probe), firstWithTextForm(table, probe))
          << probe << " round " << round;
    }
  }
  EXPECT_EQ(table.findByID("7"), 0);
  EXPECT_EQ(table.findByID("<nil>"), 6);  // the text "<nil>" comes before the null
}

TEST(TableRecords, IndexFollowsChanges) {
  Table table("t", {"id", "v"});
  for (int id : {1, 2, 3}) ASSERT_TRUE(table.insert({{"id", Value(id)}}));
  EXPECT_EQ(table.findByID("2"), 1);
  EXPECT_EQ(table.findByID("2"), 1);  // indexed now

  ASSERT_TRUE(table.update(0, {{"id", Value(5)}}));
  EXPECT_EQ(table.findByID("5"), 0);
  EXPECT_EQ(table.findByID("1"), -1);
  EXPECT_EQ(table.findByID("5"), 0);
  table.erase(0);
  EXPECT_EQ(table.findByID("3"), 1);
  EXPECT_EQ(table.findByID("3"), 1);
  ASSERT_TRUE(table.insert({{"id", Value(9)}}));
  EXPECT_EQ(table.findByID("9"), 2);
  ASSERT_TRUE(table.updateWhere([](const Record&) { return false; }, {{"id", Value(1)}}));
  EXPECT_EQ(table.eraseWhere([&table](const Record& r) { return &r == &table.at(0); }), 1u);
  EXPECT_EQ(table.findByID("3"), 0);
  EXPECT_EQ(table.findByID("9"), 1);

  table.drop();
  EXPECT_EQ(table.findByID("9"), -1);
  EXPECT_EQ(table.findByID("9"), -1);
}

TEST(TableRecords, TableWithoutColumnsFindsTheEmptyKey) {
  Table table("t", {});
  ASSERT_TRUE(table.insert({{"x", Value(1)}}));
  ASSERT_TRUE(table.insert({{"", Value("k")}}));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(table.findByID("k"), 1);
    EXPECT_EQ(table.findByID("<nil>"), 0);
  }
  // No ID column assigns no ID, and nothing counts as a repeated one.
  ASSERT_TRUE(table.insert({}));
  EXPECT_EQ(table.at(2).get(table, ""), nullptr);
}

TEST(TableRecords, TheAutomaticIDFollowsTheLargestIntegerID) {
  struct Case {
    const char* name;
    std::vector<Value> ids;  // the IDs the table holds, in order
    Value expected;
  };
  const std::vector<Case> cases = {
      {"empty table", {}, Value(1)},
      {"IDs 1 to 3", {Value(1), Value(2), Value(3)}, Value(4)},
      {"a gap left by a delete", {Value(1), Value(3)}, Value(4)},
      {"the largest first", {Value(9), Value(2)}, Value(10)},
      // Every value whose text form is an integer's counts: a float 5, a text "7".
      {"float and text IDs", {Value(5.0), Value("7"), Value(2)}, Value(8)},
      {"texts that are no integer's form", {Value("007"), Value("a"), Value(1e6)}, Value(1)},
      {"negative IDs", {Value(-5), Value(-2)}, Value(-1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Table table("t", {"id", "v"});
    for (const Value& id : c.ids) ASSERT_TRUE(table.insert({{"id", id}}));
    const auto at = table.insert({{"v", Value("x")}});
    ASSERT_TRUE(at);
    EXPECT_EQ(*table.at(*at).get(table, "id"), c.expected);
  }

  // A delete never makes the automatic ID repeat one that is left.
  Table table("t", {"id"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.insert({}));
  table.erase(1);
  const auto at = table.insert({});
  ASSERT_TRUE(at);
  EXPECT_EQ(*table.at(*at).get(table, "id"), Value(4));
  EXPECT_EQ(table.findByID("3"), 1);
  EXPECT_EQ(table.findByID("4"), 2);
}

TEST(TableRecords, IDsAnotherRecordHoldsAreRefused) {
  Table table("t", {"id", "name"});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(table.insert({{"name", Value("n")}}));
  const uint64_t version = table.version();

  // The text forms decide: the float 2 and the text "2" are the integer 2's ID.
  for (const Value& id : {Value(2), Value(2.0), Value("2")}) {
    const auto inserted = table.insert({{"id", id}});
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error().kind(), ErrorKind::Conflict);
    EXPECT_EQ(inserted.error().message(), R"(a record with ID "2" already exists)");
  }
  const auto moved = table.update(0, {{"id", Value(3)}, {"name", Value("changed")}});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind(), ErrorKind::Conflict);
  const auto both = table.updateWhere([](const Record&) { return true; }, {{"id", Value(7)}});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message(), R"(the ID "7" would be held by 3 records)");
  const auto onto = table.updateWhere([&table](const Record& r) { return &r == &table.at(0); },
                                      {{"id", Value("3")}});
  ASSERT_FALSE(onto);
  EXPECT_EQ(table.version(), version);
  EXPECT_EQ(*table.at(0).get(table, "name"), Value("n"));
  EXPECT_EQ(table.size(), 3u);

  // Keeping its own ID, or taking a free one, is no conflict.
  EXPECT_TRUE(table.update(0, {{"id", Value(1)}, {"name", Value("kept")}}));
  EXPECT_TRUE(table.update(0, {{"id", Value(10)}}));
  EXPECT_EQ(table.findByID("10"), 0);
  EXPECT_TRUE(table.updateWhere([&table](const Record& r) { return &r == &table.at(1); },
                                {{"id", Value(11)}}));
  EXPECT_TRUE(table.insert({{"id", Value(1)}}));
}

TEST(TableRecords, ValuesACellCannotHoldAreRefused) {
  Table table("t", {"id", "note"});
  ASSERT_TRUE(table.insert({{"note", Value("short")}}));
  const uint64_t version = table.version();
  const std::string longest(kMaxCellTextUnits, 'a');
  // A character beyond U+FFFF takes two UTF-16 code units.
  std::string wide;
  for (size_t i = 0; i < kMaxCellTextUnits / 2; ++i) wide += "\xF0\x9F\x98\x80";
  const Value tooLong[] = {Value(longest + "a"), Value(wide + "\xF0\x9F\x98\x80"),
                           Value(List{Value(longest)})};
  for (const Value& v : tooLong) {
    const auto inserted = table.insert({{"note", v}});
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error().kind(), ErrorKind::InvalidInput);
    EXPECT_EQ(
        inserted.error().message(),
        R"(value of column "note" is too long: a cell holds at most 32767 UTF-16 code units)");
    EXPECT_FALSE(table.update(0, {{"note", v}}));
    EXPECT_FALSE(table.updateWhere([](const Record&) { return true; }, {{"note", v}}));
  }
  EXPECT_EQ(table.version(), version);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_TRUE(table.insert({{"note", Value(longest)}}));
  EXPECT_TRUE(table.insert({{"note", Value(wide)}}));
  // A key that is no column is never stored, so its length does not matter.
  EXPECT_TRUE(table.insert({{"other", Value(longest + "a")}}));

  const std::vector<std::string> columns = {"id", longest + "b"};
  const auto names = checkColumnNames(columns);
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message(),
            "the name of column 2 is too long: a cell holds at most 32767 UTF-16 code units");
}

TEST(TableRecords, AFullWorksheetTakesNoMoreRecords) {
  std::vector<Record> rows(kMaxRecords - 1, Record::fromCells(1, {}));
  Table table("t", {"id"}, std::move(rows));
  ASSERT_TRUE(table.insert({{"id", Value("last")}}));
  const uint64_t version = table.version();
  const auto refused = table.insert({});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Conflict);
  EXPECT_EQ(
      refused.error().message(),
      R"(the worksheet is full: table "t" already holds 1048575 records, one per row below its header)");
  EXPECT_EQ(table.size(), kMaxRecords);
  EXPECT_EQ(table.version(), version);
}

TEST(TableRecords, ReadsNeverCountAsAChangeAndEveryMutatorDoes) {
  Table table("t", {"id", "name"});
  ASSERT_TRUE(table.insert({{"name", Value("a")}}));
  ASSERT_TRUE(table.insert({{"name", Value("b")}}));
  uint64_t version = table.version();
  const auto unchanged = [&](const char* what) { EXPECT_EQ(table.version(), version) << what; };
  const auto changed = [&](const char* what) {
    EXPECT_NE(table.version(), version) << what;
    version = table.version();
  };

  (void)table.rows();
  (void)table.findByID("1");
  (void)table.findByID("2");
  (void)table.at(0).get(table, "name");
  (void)table.at(0).toObject(table);
  unchanged("reads");
  ASSERT_TRUE(table.update(0, {}));
  unchanged("an update of nothing");
  ASSERT_TRUE(table.updateWhere([](const Record&) { return false; }, {{"name", Value("x")}}));
  unchanged("an update that matches nothing");
  EXPECT_EQ(table.eraseWhere([](const Record&) { return false; }), 0u);
  unchanged("an erase that matches nothing");

  ASSERT_TRUE(table.insert({}));
  changed("insert");
  ASSERT_TRUE(table.update(0, {{"name", Value("c")}}));
  changed("update");
  ASSERT_TRUE(table.updateWhere([](const Record&) { return true; }, {{"name", Value("d")}}));
  changed("updateWhere");
  table.erase(2);
  changed("erase");
  EXPECT_EQ(table.eraseWhere([](const Record&) { return true; }), 2u);
  changed("eraseWhere");
  table.redefine({"x"}, {});
  changed("redefine");
  table.drop();
  changed("drop");
}

}  // namespace
}  // namespace gridmill::excel
