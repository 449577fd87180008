// The fingerprint by which the writer knows a row it need not read again: rows that show the
// same texts in the same columns agree, however their empty texts were added; rows that differ
// in any column, or in how far the texts reach, disagree.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "xlsx/sheet_reader.h"

namespace gridmill::xlsx {
namespace {

using Texts = std::vector<std::string_view>;

uint64_t fingerprint(size_t width, const Texts& texts) {
  RowFingerprint f(width);
  for (const std::string_view text : texts) f.add(text);
  return f.value();
}

TEST(RowFingerprint, AgreesExactlyOnTheSameTextsInTheSameColumns) {
  struct Case {
    const char* what;
    Texts a, b;
    bool same;
  };
  const Case cases[] = {
      {"the same texts", {"1", "", "ada"}, {"1", "", "ada"}, true},
      {"a text in another column", {"1", "", "ada"}, {"1", "ada", ""}, false},
      {"a text split over two columns", {"ab", ""}, {"a", "b"}, false},
      {"one text longer", {"ab", "c"}, {"abc", ""}, false},
      {"texts of eight bytes and more", {"12345678x", "y"}, {"12345678", "xy"}, false},
      {"no texts", {"", "", ""}, {"", "", ""}, true},
      {"a text among empty ones", {"", "", ""}, {"", "x", ""}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fingerprint(3, c.a) == fingerprint(3, c.b), c.same) << c.what;
  }
}

TEST(RowFingerprint, SkippedColumnsCountAsEmptyTexts) {
  RowFingerprint skipped(6);
  skipped.skip(2);
  skipped.add("x");
  skipped.skip(3);
  EXPECT_EQ(skipped.value(), fingerprint(6, {"", "", "x", "", "", ""}));
  EXPECT_NE(skipped.value(), fingerprint(6, {"", "x", "", "", "", ""}));
  // The width the fingerprint covers is part of it.
  EXPECT_NE(fingerprint(3, {"x"}), fingerprint(4, {"x"}));
}

}  // namespace
}  // namespace gridmill::xlsx
