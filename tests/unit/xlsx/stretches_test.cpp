// Reading a sheet in stretches on several threads gives exactly what one reading from the start
// gives: the rows, the layout, the string counts and the errors, whatever lies where the sheet is
// cut.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "package_builder.h"
#include "xlsx/sheet_reader.h"

namespace gridmill::xlsx {
namespace {

using testing::sharedStrings;
using testing::worksheet;

// Every row given, by stretch, and the counts each start announced.
class RecordedRows final : public RowStretches {
 public:
  void start(size_t count) override {
    starts.push_back(count);
    stretches.assign(count, {});
    headerGiven = false;
  }
  void row(size_t stretch, size_t index, std::span<const std::string_view> cells) override {
    if (index == 0) headerGiven = true;
    if (stretch > 0 && !headerGiven) headerLate = true;
    stretches[stretch].push_back({index, std::vector<std::string>(cells.begin(), cells.end())});
  }
  // The rows in the order of the sheet, which must also be the order of their indices.
  std::vector<std::vector<std::string>> inOrder() {
    std::vector<std::vector<std::string>> rows;
    for (const auto& s : stretches) {
      for (const auto& [index, cells] : s) {
        EXPECT_EQ(index, rows.size());
        rows.push_back(cells);
      }
    }
    return rows;
  }
  size_t stretchesWithRows() const {
    size_t n = 0;
    for (const auto& s : stretches) n += s.empty() ? 0 : 1;
    return n;
  }

  std::vector<size_t> starts;
  std::vector<std::vector<std::pair<size_t, std::vector<std::string>>>> stretches;
  std::atomic<bool> headerGiven{false};
  std::atomic<bool> headerLate{false};
};

struct Reading {
  Status status;
  std::vector<std::vector<std::string>> rows;
  SheetLayout layout;
  std::vector<uint32_t> uses;
  std::vector<size_t> starts;
  size_t stretchesWithRows = 0;
  size_t discards = 0;
  size_t refills = 0;
};

const char* const kStrings[] = {"<t>alpha</t>", "<t>beta</t>", "<t>gamma</t>"};

// How a reading treats the XML it has read: keeps it, or gives it back, which the test makes
// visible by overwriting what was given back.
enum class Memory { Kept, GivenBack };

Reading readWith(const std::string& xml, const StretchPlan& plan, Memory memory = Memory::Kept) {
  SharedStrings strings;
  EXPECT_TRUE(strings.parse(sharedStrings({kStrings[0], kStrings[1], kStrings[2]})));
  const CellFormats formats;
  Reading r;
  r.uses.assign(strings.size(), 0);
  const SheetContext context{strings, formats, false, &r.uses};
  RecordedRows rows;
  SheetReader reader;
  std::string buffer = xml;
  std::atomic<size_t> discards{0};  // stretches give back on threads of their own
  ReadOnce once;
  once.step = 256;
  once.discard = [&buffer, &discards](size_t from, size_t to) {
    ASSERT_LE(from, to);
    ASSERT_LE(to, buffer.size());
    std::fill(buffer.begin() + static_cast<long>(from), buffer.begin() + static_cast<long>(to),
              '\0');
    ++discards;
  };
  once.refill = [&buffer, &xml, &r]() -> Result<std::string_view> {
    buffer = xml;
    ++r.refills;
    return std::string_view(buffer);
  };
  r.status = reader.read(buffer, context, plan, rows, &r.layout,
                         memory == Memory::GivenBack ? &once : nullptr);
  r.discards = discards;
  if (r.status) r.rows = rows.inOrder();  // after an error the rows given are void
  r.starts = rows.starts;
  r.stretchesWithRows = rows.stretchesWithRows();
  EXPECT_FALSE(rows.headerLate);
  return r;
}

void expectSameLayout(const SheetLayout& a, const SheetLayout& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.headerShownWidth, b.headerShownWidth);
  EXPECT_EQ(a.rowsBegin, b.rowsBegin);
  EXPECT_EQ(a.rowsEnd, b.rowsEnd);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (size_t i = 0; i < a.rows.size(); ++i) {
    const SheetLayout::Row &x = a.rows[i], &y = b.rows[i];
    EXPECT_EQ(std::tie(x.number, x.minColumn, x.maxColumn, x.begin, x.end, x.fingerprint),
              std::tie(y.number, y.minColumn, y.maxColumn, y.begin, y.end, y.fingerprint))
        << "layout row " << i;
  }
}

void expectSame(const Reading& four, const Reading& one) {
  EXPECT_EQ(static_cast<bool>(four.status), static_cast<bool>(one.status));
  if (!one.status) {
    if (!four.status) {
      EXPECT_EQ(four.status.error().message(), one.status.error().message());
    }
    return;
  }
  EXPECT_EQ(four.rows, one.rows);
  expectSameLayout(four.layout, one.layout);
  EXPECT_EQ(four.uses, one.uses);
}

// Reads the sheet in one stretch and cut into up to four, keeping the XML and giving it back as
// the stretches move on, and checks that all agree. Gives the reading in stretches that keeps it.
Reading expectSameReading(const std::string& sheetData) {
  const std::string xml = worksheet(sheetData);
  const Reading one = readWith(xml, StretchPlan{});
  Reading four = readWith(xml, StretchPlan{4, xml.size() / 4});
  const Reading givenBack = readWith(xml, StretchPlan{4, xml.size() / 4}, Memory::GivenBack);
  EXPECT_EQ(one.starts, std::vector<size_t>{1});
  expectSame(four, one);
  {
    SCOPED_TRACE("giving back the XML read");
    expectSame(givenBack, one);
    // The XML comes again for a second reading, once some was given back: when the cuts do not
    // fit, and after an error, which might then have come from XML given back.
    EXPECT_EQ(givenBack.refills, givenBack.discards > 0 ? givenBack.starts.size() - 1 : 0);
    if (one.status) {
      EXPECT_EQ(givenBack.starts, four.starts);
    }
    // Stretches that fit read hundreds of rows each, and give back what lies behind them.
    if (one.status && four.starts.size() == 1) {
      EXPECT_GT(givenBack.discards, 0u);
    }
  }
  return four;
}

// Row r of a plain sheet: a shared string, a number and an inline string.
std::string plainRow(size_t r) {
  const std::string n = std::to_string(r);
  return "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 3) +
         "</v></c><c r=\"B" + n + "\"><v>" + std::to_string(r * 1.5) + "</v></c><c r=\"C" + n +
         "\" t=\"inlineStr\"><is><t>row " + n + "</t></is></c></row>";
}

std::string plainRows(size_t from, size_t to) {
  std::string rows;
  for (size_t r = from; r <= to; ++r) rows += plainRow(r);
  return rows;
}

TEST(SheetStretches, ALargeSheetIsReadOnSeveralThreadsAsInOne) {
  const Reading r = expectSameReading(plainRows(1, 400));
  EXPECT_EQ(r.starts, std::vector<size_t>{4});
  EXPECT_EQ(r.stretchesWithRows, 4u);
  EXPECT_EQ(r.rows.size(), 400u);
}

TEST(SheetStretches, EmptyRowsAcrossTheCutsKeepTheirPlaces) {
  // Content only in every 25th row, empty row elements between, and empty rows after the last
  // row with content, which never show.
  std::string data = plainRow(1);
  for (size_t r = 2; r <= 600; ++r) {
    data += r % 25 == 0 && r < 550 ? plainRow(r) : "<row r=\"" + std::to_string(r) + "\"/>";
  }
  const Reading r = expectSameReading(data);
  EXPECT_EQ(r.starts, std::vector<size_t>{4});
  EXPECT_EQ(r.rows.size(), 525u);
}

TEST(SheetStretches, CutsThatFallWhereNoRowBeginsAreReadAgainInOne) {
  // Each case puts text that looks like row tags where the sheet is cut; the second reading must
  // then agree with one from the start.
  const std::string fakeRows = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "<row r=\"9\"><c><v>1</v></c></row>";
    return s;
  }();
  const std::vector<std::string> cases = {
      // inside a CDATA section of an inline string
      plainRows(1, 3) + "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t><![CDATA[" + fakeRows +
          "]]></t></is></c></row>" + plainRows(5, 7),
      // inside a comment between rows
      plainRows(1, 3) + "<!--" + fakeRows + "-->" + plainRows(4, 6),
  };
  for (const std::string& data : cases) {
    const Reading r = expectSameReading(data);
    EXPECT_EQ(r.starts, (std::vector<size_t>{4, 1}));
  }
}

TEST(SheetStretches, RowsWithoutNumbersAfterACutAreReadAgainInOne) {
  // Rows after a cut without r, numbered from the row before them.
  std::string unnumbered = plainRows(1, 100);
  for (int r = 0; r < 300; ++r) unnumbered += "<row><c t=\"s\"><v>1</v></c></row>";
  EXPECT_EQ(expectSameReading(unnumbered).starts, (std::vector<size_t>{4, 1}));
}

TEST(SheetStretches, ErrorsAreThoseOfOneReading) {
  // Rows out of order inside a stretch and just where a cut falls (after a long text that only
  // row 3 can follow as a cut), a damaged cell late in the sheet, a damaged element after the
  // rows, and damage before the first cut.
  const std::vector<std::string> cases = {
      plainRows(1, 200) + plainRows(100, 300),
      plainRow(1) + "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>" + std::string(20000, 'x') +
          "</t></is></c></row>" + plainRow(3) + plainRows(10, 60),
      plainRows(1, 380) + "<row r=\"381\"><c r=\"A381\" s=\"x\"><v>1</v></c></row>",
      plainRows(1, 400) + "</sheetData><mergeCells><mergeCell ref=\"A1:B2\"></sheetData>",
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"><c r=\"0\"/></row>" +
          plainRows(3, 400),
      // A cell that names another row than its own: early, late, and in a row without a number
      // (which a stretch after a cut cannot place) whose cell names the row it would be.
      plainRow(1) + "<row r=\"2\"><c r=\"A3\"><v>1</v></c></row>" + plainRows(3, 400),
      plainRows(1, 350) + "<row r=\"351\"><c r=\"B350\"><v>1</v></c></row>" + plainRows(352, 400),
      plainRows(1, 350) + "<row><c r=\"A351\"><v>1</v></c><c r=\"B9\"/></row>" +
          plainRows(352, 400),
  };
  for (const std::string& data : cases) {
    const Reading r = expectSameReading(data);
    EXPECT_FALSE(r.status);
  }
}

TEST(SheetStretches, SmallSheetsAndPlansOfOneStayInOneStretch) {
  const std::string xml = worksheet(plainRows(1, 400));
  EXPECT_EQ(readWith(xml, StretchPlan{4, xml.size()}).starts, std::vector<size_t>{1});
  EXPECT_EQ(readWith(xml, StretchPlan{1, 1}).starts, std::vector<size_t>{1});
  EXPECT_EQ(readWith(xml, StretchPlan{4, xml.size() / 2}).starts, std::vector<size_t>{2});
  // A sheet without rows.
  const Reading none = readWith(worksheet(""), StretchPlan{4, 1});
  EXPECT_TRUE(none.status);
  EXPECT_TRUE(none.rows.empty());
}

}  // namespace
}  // namespace gridmill::xlsx
