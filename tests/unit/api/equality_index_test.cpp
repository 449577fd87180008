// The equality indexes of record queries: made on the second request for a column of one table
// version, they answer as testing every record's text form does, for every kind of value, and
// are dropped by a change of the table.
#include "api/equality_index.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(EqualityIndexes, AnswerAsTheScanFromTheSecondRequest) {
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
  EXPECT_EQ(indexes.find(table, "v", "7"), nullptr);  // the first request scans
  for (const char* text : {"7", "07", "1e+06", "-0", "0", "", "<nil>", "NaN", "true", "Ada", "ada",
                           "2.5", "[1 2]", "x"}) {
    const auto* found = indexes.find(table, "v", text);
    ASSERT_NE(found, nullptr) << text;
    EXPECT_EQ(*found, scan(table, "v", text)) << text;
  }
  ASSERT_TRUE(table.update(0, {{"v", Value("Ada")}}));
  EXPECT_EQ(indexes.find(table, "v", "Ada"), nullptr);  // a new version starts again
  EXPECT_EQ(*indexes.find(table, "v", "Ada"), scan(table, "v", "Ada"));
}

}  // namespace
}  // namespace gridmill::api
