// The equality indexes of record queries: made after a few requests for a column of one table
// version, they give every record that testing each record's text form selects (and at most a
// rare one more whose text form hashes alike, which the filter then drops), for every kind of
// value, and are dropped by a change of the table.
#include "api/equality_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/text_form_match.h"

namespace gridmill::api {
namespace {

std::vector<uint32_t> scan(const excel::Table& table, const std::string& column,
                           const std::string& text) {
  const excel::Field field(table, column);
  const TextFormMatch match(text);
  std::vector<uint32_t> positions;
  for (size_t k = 0; k < table.size(); ++k) {
    if (match.matches(field.orNull(table.at(k)))) positions.push_back(static_cast<uint32_t>(k));
  }
  return positions;
}

// The candidates an index gives, in order, with those the filter would drop taken out.
std::vector<uint32_t> selected(const excel::Table& table, const std::string& column,
                               const std::string& text, std::span<const uint32_t> candidates) {
  EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
  const excel::Field field(table, column);
  const TextFormMatch match(text);
  std::vector<uint32_t> positions;
  for (const uint32_t k : candidates) {
    if (match.matches(field.orNull(table.at(k)))) positions.push_back(k);
  }
  return positions;
}

TEST(EqualityIndexes, AnswerAsTheScanAfterAFewRequests) {
  excel::Table table("t", {"id", "v"});
  const Value values[] = {Value(7),     Value("7"), Value(7.0),        Value(1e6),    Value(-0.0),
                          Value(0),     Value(""),  Value(),           Value(NAN),    Value(true),
                          Value("Ada"), Value(2.5), Value(List{1, 2}), Value("<nil>")};
  int id = 0;
  for (const Value& v : values) {
    Object members{{"id", Value(++id)}};
    if (id % 2 == 0 || !v.isNull()) members.emplace("v", v);
    ASSERT_TRUE(table.insert(std::move(members)));
  }
  ASSERT_TRUE(table.insert({{"id", Value(++id)}}));  // no key v at all
  EqualityIndexes indexes;
  for (unsigned k = 0; k < EqualityIndexes::kScansBeforeIndex; ++k) {
    EXPECT_FALSE(indexes.find(table, "v", "7"));  // the first requests scan
  }
  for (const char* text : {"7", "07", "1e+06", "-0", "0", "", "<nil>", "NaN", "true", "Ada", "ada",
                           "2.5", "[1 2]", "x"}) {
    const auto found = indexes.find(table, "v", text);
    ASSERT_TRUE(found) << text;
    EXPECT_EQ(selected(table, "v", text, *found), scan(table, "v", text)) << text;
  }
  ASSERT_TRUE(table.update(0, {{"v", Value("Ada")}}));
  for (unsigned k = 0; k < EqualityIndexes::kScansBeforeIndex; ++k) {
    EXPECT_FALSE(indexes.find(table, "v", "Ada"));  // a new version starts again
  }
  const auto again = indexes.find(table, "v", "Ada");
  ASSERT_TRUE(again);
  EXPECT_EQ(selected(table, "v", "Ada", *again), scan(table, "v", "Ada"));
}

}  // namespace
}  // namespace gridmill::api
