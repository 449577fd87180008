#include <gtest/gtest.h>

#include "xlsx/cell_name.h"
#include "xlsx/sheet_name.h"

namespace gridmill::xlsx {
namespace {

using namespace std::string_view_literals;

TEST(CellName, ColumnsAndRowsUpToTheWorksheetLimits) {
  struct Case {
    uint32_t column, row;
    const char* name;
  } cases[] = {{1, 1, "A1"},   {26, 2, "Z2"},   {27, 3, "AA3"},   {52, 4, "AZ4"},
               {53, 5, "BA5"}, {702, 6, "ZZ6"}, {703, 7, "AAA7"}, {16384, 1048576, "XFD1048576"}};
  for (const Case& c : cases) {
    auto name = cellName(c.column, c.row);
    ASSERT_TRUE(name) << c.name;
    EXPECT_EQ(*name, c.name);
    uint32_t column = 0, row = 0;
    ASSERT_TRUE(parseCellName(c.name, column, row)) << c.name;
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(row, c.row);
  }
  EXPECT_FALSE(cellName(16385, 1));
  EXPECT_FALSE(cellName(1, 1048577));
  EXPECT_FALSE(cellName(0, 1));
  EXPECT_FALSE(cellName(1, 0));
}

TEST(CellName, ParsingRefusesWhatIsNoCell) {
  uint32_t c, r;
  for (const char* s : {"", "A", "1", "A0", "XFE1", "A1048577", "A01", "1A", "A1B", "AAAA1"})
    EXPECT_FALSE(parseCellName(s, c, r)) << s;
  EXPECT_TRUE(parseCellName("xfd1", c, r));
  EXPECT_EQ(c, 16384u);
}

TEST(SheetName, Rules) {
  for (const std::string_view ok :
       {"Sheet1", "people", "a'b", "Ünïcødé", "1234567890123456789012345678901",
        "😀234567890123456789012345678 9", "a\x7f\u00a0\uFFFD\uFFFC\U0010FFFF"})
    EXPECT_TRUE(checkSheetName(ok)) << ok;
  // Control characters, U+FFFE and U+FFFF have no place in the workbook part's XML; a NUL would
  // cut the name short.
  for (const std::string_view bad : {""sv,
                                     "a:b"sv,
                                     "a\\b"sv,
                                     "a/b"sv,
                                     "a?b"sv,
                                     "a*b"sv,
                                     "a[b"sv,
                                     "a]b"sv,
                                     "'ab"sv,
                                     "ab'"sv,
                                     "12345678901234567890123456789012"sv,
                                     "😀2345678901234567890123456789 1"sv,
                                     "a\0b"sv,
                                     "a\x01"sv,
                                     "tab\there"sv,
                                     "line\n"sv,
                                     "\x1f"sv,
                                     "a\uFFFE"sv,
                                     "\uFFFFb"sv,
                                     "bad\xff utf-8"sv,
                                     "\xed\xa0\x80"sv})
    EXPECT_FALSE(checkSheetName(bad)) << bad;
  EXPECT_EQ(checkSheetName("a\x02").error().message(),
            "sheet name must not contain control characters, U+FFFE or U+FFFF");
}

TEST(SheetName, SameNameIgnoresLetterCase) {
  EXPECT_TRUE(sameSheetName("People", "pEOPLE"));
  EXPECT_TRUE(sameSheetName("Ärger", "ärger"));
  EXPECT_TRUE(sameSheetName("ΣΟΦΙΑ", "σοφια"));
  EXPECT_TRUE(sameSheetName("Москва", "МОСКВА"));
  EXPECT_FALSE(sameSheetName("Sheet1", "Sheet2"));
  EXPECT_FALSE(sameSheetName("Sheet", "Sheet1"));
}

}  // namespace
}  // namespace gridmill::xlsx
