// Records of a wide table in which few positions hold something keep only those positions; as
// they fill up they take a slot per position. Whatever form a record has, it must read as a
// plain model of it does: a value or nothing per column position, the rightmost column of a
// repeated name, keys that are no column, members in ascending byte order of their names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "excel/table.h"

namespace gridmill::excel {
namespace {

constexpr size_t kWidth = 100;

// Names whose byte order differs from their positions; positions 90 to 99 repeat the names of
// positions 0 to 9.
std::vector<std::string> wideColumns() {
  std::vector<std::string> columns;
  for (size_t i = 0; i < kWidth; ++i) columns.push_back("n" + std::to_string(i * 37 % 90));
  return columns;
}

// What a record should hold: a value or nothing per column position, and the other keys.
struct Model {
  std::vector<std::optional<Value>> positions = std::vector<std::optional<Value>>(kWidth);
  Object extra;

  // A record as the loader reads the cells: the inferred value of every cell, null past them.
  static Model ofCells(const std::vector<std::string_view>& cells) {
    Model model;
    for (size_t i = 0; i < kWidth; ++i)
      model.positions[i] = i < cells.size() ? inferValue(cells[i]) : Value();
    return model;
  }

  void set(const Table& table, const Object& members) {
    for (const auto& [name, value] : members) {
      const long at = table.position(name);
      if (at >= 0) {
        positions[static_cast<size_t>(at)] = value;
      } else {
        extra[name] = value;
      }
    }
  }

  Object toObject(const Table& table) const {
    Object out = extra;
    for (const auto& [name, at] : table.sortedColumns()) {
      if (positions[at]) out[name] = *positions[at];
    }
    return out;
  }
};

void expectHolds(const Table& table, const Record& record, const Model& model,
                 const std::string& step) {
  SCOPED_TRACE(step);
  std::vector<const Value*> cells(kWidth + 3, nullptr);
  record.columnValues(cells);
  for (size_t i = 0; i < cells.size(); ++i) {
    const std::optional<Value>& want = i < kWidth ? model.positions[i] : std::nullopt;
    ASSERT_EQ(cells[i] != nullptr, want.has_value()) << "position " << i;
    if (want) {
      EXPECT_EQ(*cells[i], *want) << "position " << i;
    }
  }
  // The listed form leaves out only positions that hold nothing, null or the empty text.
  std::vector<const Value*> listed(kWidth, nullptr);
  size_t last = 0;
  record.forEachColumnValue([&](size_t i, const Value& value) {
    EXPECT_GE(i, last) << "positions out of order";
    listed[i] = &value;
    last = i + 1;
  });
  for (size_t i = 0; i < kWidth; ++i) {
    const std::optional<Value>& want = model.positions[i];
    const bool holdsNothing = !want || want->isNull() || *want == Value(std::string());
    if (listed[i] == nullptr) {
      EXPECT_TRUE(holdsNothing) << "position " << i;
    } else {
      ASSERT_TRUE(want) << "position " << i;
      EXPECT_EQ(*listed[i], *want) << "position " << i;
    }
  }
  const Object want = model.toObject(table);
  EXPECT_EQ(record.toObject(table), want);
  std::vector<std::string> names;
  record.forEachMember(table,
                       [&](std::string_view name, const Value&) { names.emplace_back(name); });
  std::vector<std::string> wantNames;
  for (const auto& [name, value] : want) wantNames.push_back(name);
  EXPECT_EQ(names, wantNames);  // ascending byte order
  for (const std::string& name :
       {std::string("n3"), std::string("n40"), std::string("extra"), std::string("nothing")}) {
    const Value* got = record.get(table, name);
    const auto it = want.find(name);
    ASSERT_EQ(got != nullptr, it != want.end()) << name;
    if (got) {
      EXPECT_EQ(*got, it->second) << name;
    }
    EXPECT_EQ(Field(table, name).orNull(record), it == want.end() ? Value() : it->second) << name;
  }
}

TEST(RecordForms, RowsReadFromCellsHoldTheirCellsWhateverTheirForm) {
  const std::vector<std::vector<std::string_view>> rows = {
      {},                                                 // nothing: null everywhere
      {"", "", "7", "", "x"},                             // few cells, blanks before the last
      {"", "", "", "", "", "", "", "2.5"},                // one value far from the first position
      std::vector<std::string_view>(kWidth, "v"),         // every position
      std::vector<std::string_view>(kWidth + 5, "over"),  // more cells than columns
      std::vector<std::string_view>(60, "half"),          // more than half the positions
  };
  for (size_t k = 0; k < rows.size(); ++k) {
    const Table table("t", wideColumns(), {Record::fromCells(kWidth, rows[k])});
    expectHolds(table, table.at(0), Model::ofCells(rows[k]), "row " + std::to_string(k));
  }
}

TEST(RecordForms, ChangesKeepEveryPositionAsTheModelHasIt) {
  struct Start {
    const char* name;
    std::vector<std::string_view> cells;  // a record read from these cells, or
    Object members;                       // one inserted with these members
  };
  const std::vector<Start> starts = {
      {"read with a few cells", {"1", "", "", "x"}, {}},
      {"read without cells", {}, {}},
      {"inserted with a few members",
       {},
       {{"n0", Value(1)}, {"n5", Value("five")}, {"extra", Value(true)}}},
  };
  for (const Start& start : starts) {
    Table table("t", wideColumns());
    Model model;
    if (start.members.empty()) {
      table.redefine(wideColumns(), {Record::fromCells(kWidth, start.cells)});
      model = Model::ofCells(start.cells);
    } else {
      ASSERT_TRUE(table.insert(start.members));
      model.set(table, start.members);
    }
    expectHolds(table, table.at(0), model, std::string(start.name) + ", at first");
    const Record before = table.at(0);
    const Model modelBefore = model;
    // Fill the positions one by one, in an order other than theirs, past the half where the
    // record takes a slot per position; nulls, repeated names and other keys among them.
    for (size_t step = 0; step < kWidth; ++step) {
      const std::string name = "n" + std::to_string(step * 7 % 90);
      Object members{{name, step % 5 == 0 ? Value() : Value(static_cast<int64_t>(step))}};
      if (step % 11 == 0) members.emplace("other" + std::to_string(step), Value("o"));
      ASSERT_TRUE(table.update(0, members));
      model.set(table, members);
      expectHolds(table, table.at(0), model,
                  std::string(start.name) + ", after step " + std::to_string(step));
    }
    // A copy made before the changes kept what it held.
    expectHolds(table, before, modelBefore, std::string(start.name) + ", the copy");
  }
}

}  // namespace
}  // namespace gridmill::excel
