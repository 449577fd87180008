// The order of record queries: numbers compared exactly whatever their kind, texts by bytes
// (beyond the first eight, which the sort compares first), the kinds' order, empty cells last in
// both directions (null, no value, the empty text), ties in table order; the sorted order checked
// against a plain stable sort of the documented rules; and the cache, which keeps an order only
// while the table's version holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "api/record_filter.h"
#include "api/record_order.h"
#include "api/sort_cache.h"
#include "api/value_order.h"

namespace gridmill::api {
namespace {

TEST(ValueOrder, ComparesNumbersExactly) {
  struct Case {
    Value a, b;
    int expected;
  };
  const Case cases[] = {
      {Value(1), Value(2), -1},
      {Value(2), Value(1.5), 1},
      {Value(2), Value(2.0), 0},
      {Value(-0.0), Value(0), 0},
      {Value(-0.0), Value(0.0), 0},
      {Value(int64_t{9007199254740993}), Value(9007199254740992.0), 1},
      {Value(9007199254740992.0), Value(int64_t{9007199254740993}), -1},
      {Value(INT64_MAX), Value(9223372036854775808.0), -1},
      {Value(INT64_MIN), Value(-9223372036854775808.0), 0},
      {Value(INT64_MIN), Value(-1e19), 1},
      {Value(-3), Value(-2.5), -1},
      {Value(-2), Value(-2.5), 1},
      {Value(5), Value(INFINITY), -1},
      {Value(-INFINITY), Value(5), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareNumbers(c.a, c.b), c.expected) << textForm(c.a) << " vs " << textForm(c.b);
  }
}

TEST(ValueOrder, ContainsIgnoringCase) {
  struct Case {
    const char* text;
    const char* needle;  // lower-cased already
    bool expected;
  };
  const Case cases[] = {
      {"Banana", "an", true},     {"BANANA", "nan", true},
      {"Banana", "bn", false},    {"Éclair", "écl", true},
      {"ÉCLAIR", "éclair", true}, {"Éclair", "ecl", false},
      {"KELVIN", "kel", true},    {"x\xE2\x84\xAA", "xk", true},  // KELVIN SIGN lowers to k
      {"abc", "", true},          {"", "a", false},
      {"a", "abc", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsIgnoringCase(c.text, c.needle), c.expected) << c.text << " / " << c.needle;
  }
}

// The documented order, written plainly: rank, then within the rank.
int referenceCompare(const Value& a, const Value& b, bool descending) {
  const auto rank = [&](const Value& v) {
    if (v.isNull() || (v.isText() && v.asText().empty())) return 10;
    int r = v.isInteger() || (v.isFloat() && !std::isnan(v.asFloat())) ? 0
            : v.isFloat()                                              ? 1
            : v.isText()                                               ? 2
                                                                       : 3;
    return descending ? -r : r;
  };
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  if (rank(a) == 10) return 0;
  int order = 0;
  if (rank(a) == 0) {
    // Through long double, which holds every int64 and double exactly enough here.
    const auto num = [](const Value& v) {
      return v.isInteger() ? static_cast<long double>(v.asInteger())
                           : static_cast<long double>(v.asFloat());
    };
    order = num(a) < num(b) ? -1 : (num(a) > num(b) ? 1 : 0);
  } else if (a.isText()) {
    order = a.asText() < b.asText() ? -1 : (a.asText() > b.asText() ? 1 : 0);
  } else if (!a.isNull() && !std::isnan(a.isFloat() ? a.asFloat() : 0.0)) {
    order = textForm(a) < textForm(b) ? -1 : (textForm(a) > textForm(b) ? 1 : 0);
  }
  return descending ? -order : order;
}

excel::Table mixedTable() {
  const std::vector<Value> values = {
      Value(5),
      Value("banana"),
      Value(),
      Value(2.5),
      Value("apple pie with cream"),
      Value(NAN),
      Value(true),
      Value("apple pie with apples"),
      Value(-0.0),
      Value(0),
      Value("Apple"),
      Value(std::string("apple pi\0e", 10)),
      Value("apple pi"),
      Value(int64_t{9007199254740993}),
      Value(9007199254740992.0),
      Value(List{Value(1), Value(2)}),
      Value(5),
      Value(),
      Value(false),
      Value("banana"),
      Value(-INFINITY),
      Value("É"),
      Value(""),
      // texts that agree beyond the bytes the sort holds inline, and one that ends there
      Value("a text of thirty bytes or more: b"),
      Value("a text of thirty bytes or more: a"),
      Value("a text of thirty bytes o"),
      Value(std::string("a text of thirty bytes o\0", 25)),
      Value(int64_t{-9007199254740993}),
      Value(-9007199254740992.0),
  };
  excel::Table table("t", {"id", "v", "w"});
  int id = 0;
  for (const Value& v : values) {
    ++id;
    Object members{{"id", Value(id)}, {"w", Value(id % 3)}};
    if (!v.isNull() || id % 2 == 0) members.emplace("v", v);  // odd empty ones have no key at all
    EXPECT_TRUE(table.insert(std::move(members)));
  }
  return table;
}

TEST(RecordOrder, SortsAsTheDocumentedOrder) {
  const excel::Table table = mixedTable();
  const excel::Field v(table, "v");
  const excel::Field w(table, "w");
  for (const bool vDown : {false, true}) {
    for (const bool withW : {false, true}) {
      std::vector<SortKey> keys;
      if (withW) keys.push_back({"w", true});
      keys.push_back({"v", vDown});
      std::vector<uint32_t> expected(table.size());
      std::iota(expected.begin(), expected.end(), 0);
      std::stable_sort(expected.begin(), expected.end(), [&](uint32_t i, uint32_t j) {
        const excel::Record& a = table.at(i);
        const excel::Record& b = table.at(j);
        if (withW) {
          if (const int o = referenceCompare(w.orNull(a), w.orNull(b), true); o != 0) return o < 0;
        }
        return referenceCompare(v.orNull(a), v.orNull(b), vDown) < 0;
      });
      EXPECT_EQ(sortedPositions(table, keys), expected) << "descending " << vDown << " w " << withW;
      // A window sorted alone gives the whole sort's positions at its places.
      const size_t n = table.size();
      for (const auto& [begin, end] : std::vector<std::pair<size_t, size_t>>{
               {0, 0}, {0, 1}, {0, 5}, {0, n - 1}, {3, 9}, {n - 4, n}, {n - 1, n}, {7, 7}}) {
        EXPECT_EQ(sortedPositions(table, keys, begin, end),
                  std::vector<uint32_t>(expected.begin() + static_cast<std::ptrdiff_t>(begin),
                                        expected.begin() + static_cast<std::ptrdiff_t>(end)))
            << "places " << begin << "-" << end << ", descending " << vDown << " w " << withW;
      }
    }
  }
}

TEST(RecordOrder, EmptyCellsLastBothWays) {
  const excel::Table table = mixedTable();
  for (const bool down : {false, true}) {
    const std::vector<SortKey> keys = {{"v", down}};
    const auto order = sortedPositions(table, keys);
    std::vector<int> lastIds;
    for (size_t k = order.size() - 3; k < order.size(); ++k) {
      lastIds.push_back(static_cast<int>(table.at(order[k]).get(table, "id")->asInteger()));
    }
    EXPECT_EQ(lastIds, (std::vector<int>{3, 18, 23})) << down;
  }
}

TEST(SortCache, KeepsAnOrderWhileTheTableHoldsItsVersion) {
  excel::Table table("t", {"id", "v"});
  for (int id : {3, 1, 2}) ASSERT_TRUE(table.insert({{"id", Value(id)}, {"v", Value(id)}}));
  SortCache cache;
  const std::vector<SortKey> byV = {{"v", false}};
  const std::vector<SortKey> byVDown = {{"v", true}};
  const auto first = cache.order(table, byV);
  EXPECT_EQ(*first, (std::vector<uint32_t>{1, 2, 0}));
  EXPECT_EQ(cache.order(table, byV), first);  // the same order, not sorted again
  EXPECT_EQ(*cache.order(table, byVDown), (std::vector<uint32_t>{0, 2, 1}));
  ASSERT_TRUE(table.update(0, {{"v", Value(0)}}));
  const auto changed = cache.order(table, byV);
  EXPECT_NE(changed, first);
  EXPECT_EQ(*changed, (std::vector<uint32_t>{0, 1, 2}));
  // Keys that spell alike when joined stay apart.
  excel::Table commas("c", {"a", "a,b", "b"});
  ASSERT_TRUE(commas.insert({{"a", Value(2)}, {"a,b", Value(1)}, {"b", Value(0)}}));
  ASSERT_TRUE(commas.insert({{"a", Value(1)}, {"a,b", Value(2)}, {"b", Value(0)}}));
  const std::vector<SortKey> joined = {{"a,b", false}};
  const std::vector<SortKey> apart = {{"a", false}, {"b", false}};
  EXPECT_EQ(*cache.order(commas, joined), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(*cache.order(commas, apart), (std::vector<uint32_t>{1, 0}));
}

// A first page of a large table sorts only a prefix, kept for the pages after it; a page far
// in is selected alone the first time and read from the whole order, sorted and kept, the next
// time; every window agrees with the whole order.
TEST(SortCache, SortsNoMoreThanAPageNeedsUntilAListingIsRead) {
  excel::Table table("t", {"id", "v"});
  constexpr int kRecords = 40000;
  for (int id = 1; id <= kRecords; ++id) {
    ASSERT_TRUE(table.insert({{"id", Value(id)}, {"v", Value((id * 7919) % 1000)}}));
  }
  const std::vector<SortKey> byV = {{"v", true}};
  const std::vector<uint32_t> whole = sortedPositions(table, byV);
  const auto places = [&](size_t begin, size_t end) {
    return std::vector<uint32_t>(whole.begin() + static_cast<std::ptrdiff_t>(begin),
                                 whole.begin() + static_cast<std::ptrdiff_t>(end));
  };
  SortCache cache;
  EXPECT_EQ(cache.window(table, byV, 0, 100), places(0, 100));
  EXPECT_EQ(cache.window(table, byV, 100, 200), places(100, 200));          // from the kept prefix
  EXPECT_EQ(cache.window(table, byV, 20000, 20100), places(20000, 20100));  // selected alone
  EXPECT_EQ(cache.window(table, byV, 30000, 30100), places(30000, 30100));  // sorted whole
  const auto kept = cache.order(table, byV);
  EXPECT_EQ(*kept, whole);
  EXPECT_EQ(cache.order(table, byV), kept);
  EXPECT_EQ(cache.window(table, byV, 39990, 40100), places(39990, 40000));
  // A page far in of a new version is selected alone again.
  ASSERT_TRUE(table.update(0, {{"v", Value(-1)}}));
  const std::vector<uint32_t> changed = sortedPositions(table, byV);
  EXPECT_EQ(cache.window(table, byV, 20000, 20100),
            std::vector<uint32_t>(changed.begin() + 20000, changed.begin() + 20100));
  EXPECT_EQ(*cache.order(table, byV), changed);
}

}  // namespace
}  // namespace gridmill::api
