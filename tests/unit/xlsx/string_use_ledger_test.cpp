#include "xlsx/string_use_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridmill::xlsx {
namespace {

constexpr std::string_view kTwoStrings =
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="0" uniqueCount="2">)"
    R"(<si><t>a</t></si><si><t>b</t></si></sst>)";

// The uses are complete only once every worksheet is counted, and never after a count failed.
TEST(StringUseLedger, UsesAreCompleteOnlyWhenEveryWorksheetIsCounted) {
  SharedStrings strings;
  ASSERT_TRUE(strings.parse(kTwoStrings));
  StringUseLedger ledger;
  const std::vector<std::string> parts = {"s1", "s2"};
  const auto refresh = [&] {
    ledger.refresh(
        parts.size(), [&](size_t i) { return !ledger.isCounted(parts[i]); }, strings);
  };

  refresh();
  EXPECT_FALSE(strings.usesComplete());
  EXPECT_TRUE(ledger.wantsCount("s1"));
  ledger.enter("s1", std::vector<uint32_t>{2, 0}, strings);
  refresh();
  EXPECT_FALSE(strings.usesComplete());
  ledger.markCounted("s2");
  refresh();
  EXPECT_TRUE(strings.usesComplete());
  EXPECT_EQ(strings.uses(), (std::vector<uint32_t>{2, 0}));

  ledger.remove("s1", std::vector<uint32_t>{2, 0}, strings);
  EXPECT_EQ(strings.uses(), (std::vector<uint32_t>{0, 0}));
  ledger.rewind();
  refresh();
  EXPECT_FALSE(strings.usesComplete());

  ledger.close();
  EXPECT_FALSE(ledger.wantsCount("s1"));
  ledger.markCounted("s1");
  refresh();
  EXPECT_FALSE(strings.usesComplete());

  ledger.reset();
  EXPECT_TRUE(ledger.wantsCount("s1"));
  EXPECT_FALSE(ledger.isCounted("s2"));
}

}  // namespace
}  // namespace gridmill::xlsx
