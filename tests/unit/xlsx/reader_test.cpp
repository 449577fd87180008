#include <gtest/gtest.h>

#include "package_builder.h"
#include "xlsx/workbook.h"

namespace gridmill::xlsx {
namespace {

using testing::sharedStrings;
using testing::TempDir;
using testing::WorkbookSpec;
using testing::worksheet;
using testing::writeWorkbook;

Rows readOnlySheet(const WorkbookSpec& spec) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  EXPECT_TRUE(wb) << wb.error().message();
  if (!wb) return {};
  auto rows = wb->readRows(spec.sheets.front().first);
  EXPECT_TRUE(rows) << rows.error().message();
  return rows ? *rows : Rows{};
}

Rows rowsOf(const std::string& sheetData, const std::string& sst = "") {
  WorkbookSpec spec;
  spec.sheets = {{"S", worksheet(sheetData)}};
  spec.sharedStrings = sst;
  return readOnlySheet(spec);
}

TEST(Reader, RowsAndCellsHaveTheShapeOfTheSheet) {
  // Row 2 is missing, row 4 holds only an empty styled cell, row 6 only a formula without a
  // result, row 7 and 8 nothing worth showing; B1 is missing, D1 and E1 are empty.
  const Rows rows = rowsOf(
      R"(<row r="1"><c r="A1"><v>1</v></c><c r="C1"><v>3</v></c><c r="D1" s="1"/><c r="E1" t="inlineStr"><is><t></t></is></c></row>)"
      R"(<row r="3"><c r="B3"><v>2</v></c></row>)"
      R"(<row r="4"><c r="A4" s="1"/></row>)"
      R"(<row r="5"><c r="C5"><v>5</v></c></row>)"
      R"(<row r="6"><c r="A6"><f>A1+1</f></c></row>)"
      R"(<row r="7"><c r="A7" s="1"/></row>)"
      R"(<row r="8"/>)");
  const Rows expected = {{"1", "", "3"}, {}, {"", "2"}, {}, {"", "", "5"}, {}};
  EXPECT_EQ(rows, expected);
}

TEST(Reader, CellsAndRowsWithoutReferencesFollowTheirPredecessor) {
  const Rows rows =
      rowsOf(R"(<row><c><v>1</v></c><c><v>2</v></c><c r="E1"><v>5</v></c><c><v>6</v></c></row>)"
             R"(<row><c><v>7</v></c></row>)");
  const Rows expected = {{"1", "2", "", "", "5", "6"}, {"7"}};
  EXPECT_EQ(rows, expected);
}

TEST(Reader, LaidOutAndPrefixedXmlReadsLikeTheCompactForm) {
  const std::string sst = sharedStrings({"<t>a</t>"});
  const Rows compact = rowsOf(
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="0"><v>2.50</v></c><c r="C1"/></row>)"
      R"(<row r="2"><c r="B2" t='str'><v>x&amp;y</v></c></row>)",
      sst);
  WorkbookSpec spec;
  spec.sheets = {
      {"S",
       "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n"
       "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
       "  <x:sheetData>\n"
       "    <x:row r=\"1\">\n"
       "      <x:c r=\"A1\" t=\"s\">\n        <x:v>0</x:v>\n      </x:c>\n"
       "      <x:c r = \"B1\" s=\"0\"><x:v><![CDATA[2.50]]></x:v></x:c>\n"
       "      <x:c r=\"C1\"></x:c>\n"
       "    </x:row>\n"
       "    <x:row r=\"2\"><x:c r=\"B2\" t=\"str\"><x:v>x&amp;y</x:v></x:c></x:row>\n"
       "  </x:sheetData>\n"
       "</x:worksheet>\n"}};
  spec.sharedStrings = sst;
  EXPECT_EQ(readOnlySheet(spec), compact);
  EXPECT_EQ(compact, (Rows{{"a", "2.5"}, {"", "x&y"}}));
}

TEST(Reader, CellKindsGiveTheirDisplayedText) {
  const std::string sst = sharedStrings({
      "<t>plain</t>",
      R"(<r><rPr><b/></rPr><t>rich </t></r><r><t xml:space="preserve">text</t></r><rPh sb="0" eb="1"><t>PHONETIC</t></rPh>)",
      "<t>a &amp; b &lt;c&gt; &#233;&#x4E2D;</t>",
      "<t>line_x000D__x000A_break _x005F_x0041_</t>",
      "<t/>",
  });
  const Rows rows = rowsOf(
      R"(<row r="1">)"
      R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
      R"(<c r="D1" t="s"><v>3</v></c><c r="E1" t="s"><v>4</v></c><c r="F1"><v>1</v></c></row>)"
      R"(<row r="2">)"
      R"(<c r="A2" t="inlineStr"><is><t>inline</t></is></c>)"
      R"(<c r="B2" t="inlineStr"><is><r><t>in</t></r><r><rPr/><t>runs</t></r></is></c>)"
      R"(<c r="C2" t="b"><v>1</v></c><c r="D2" t="b"><v>0</v></c>)"
      R"(<c r="E2" t="inlineStr"><is><t><![CDATA[<cdata>]]></t></is></c></row>)"
      R"(<row r="3">)"
      R"(<c r="A3" t="str"><f>"x"&amp;"y"</f><v>xy</v></c>)"
      R"(<c r="B3" t="e"><f>1/0</f><v>#DIV/0!</v></c>)"
      R"(<c r="C3"><f>0.1+0.2</f><v>0.30000000000000004</v></c>)"
      R"(<c r="D3" t="b"><f>TRUE()</f><v>1</v></c>)"
      R"(<c r="E3" t="str"><f>""</f><v></v></c>)"
      R"(<c r="F3" t="n"><v>-12.50</v></c></row>)",
      sst);
  const Rows expected = {
      {"plain", "rich text", "a & b <c> é中", "line\r\nbreak _x0041_", "", "1"},
      {"inline", "inruns", "TRUE", "FALSE", "<cdata>"},
      {"xy", "#DIV/0!", "0.3", "TRUE", "", "-12.5"},
  };
  EXPECT_EQ(rows, expected);
}

TEST(Reader, StyledCellsDisplayThroughTheirNumberFormat) {
  // Style 0 is the default format even when it names a number format; style 1 a custom date,
  // 2 the built-in percent, 3 text, 4 a custom format with a text section, 5 General.
  const std::string styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/>)"
      R"(<numFmt numFmtId="165" formatCode="0.0;-0.0;0.0;&quot;[&quot;@&quot;]&quot;"/></numFmts>)"
      R"(<cellXfs count="6"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/>)"
      R"(<xf numFmtId="9" applyNumberFormat="1"/><xf numFmtId="49"/><xf numFmtId="165"/>)"
      R"(<xf numFmtId="0"/></cellXfs></styleSheet>)";
  const std::string sheet = worksheet(
      R"(<row r="1"><c r="A1" s="1"><v>45000</v></c><c r="B1" s="2"><v>0.125</v></c>)"
      R"(<c r="C1" s="3"><v>1.50</v></c><c r="D1" s="4" t="s"><v>0</v></c>)"
      R"(<c r="E1" s="4"><v>2</v></c><c r="F1" s="5"><v>0.1</v></c><c r="G1" s="0"><v>7</v></c>)"
      R"(<c r="H1" s="1" t="str"><f>"a"</f><v>a</v></c><c r="I1" s="99"><v>3</v></c></row>)");
  for (const bool date1904 : {false, true}) {
    WorkbookSpec spec;
    spec.sheets = {{"S", sheet}};
    spec.styles = styles;
    spec.sharedStrings = sharedStrings({"<t>txt</t>"});
    if (date1904) spec.workbookPr = R"(date1904="1")";
    const Rows rows = readOnlySheet(spec);
    const Rows expected = {{date1904 ? "2027-03-16" : "2023-03-15", "13%", "1.5", "[txt]", "2.0",
                            "0.1", "7", "a", "3"}};
    EXPECT_EQ(rows, expected) << "date1904 " << date1904;
  }
}

TEST(Reader, SheetListKeepsWorkbookOrderAndSheetsWithoutPartsHaveNoRows) {
  WorkbookSpec spec;
  spec.sheets = {{"Zeta", worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")},
                 {"Alpha", ""},  // relationship to a part the package lacks
                 {"Mid", worksheet("")}};
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb) << wb.error().message();
  EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
  EXPECT_TRUE(wb->hasSheet("Alpha"));
  EXPECT_FALSE(wb->hasSheet("alpha"));
  EXPECT_EQ(*wb->readRows("Alpha"), Rows{});
  EXPECT_EQ(*wb->readRows("Mid"), Rows{});
  EXPECT_EQ(*wb->readRows("Zeta"), (Rows{{"1"}}));
  auto missing = wb->readRows("zeta");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no sheet named \"zeta\"");
}

TEST(Reader, VisitorSeesEveryRowInOrder) {
  WorkbookSpec spec;
  spec.sheets = {
      {"S", worksheet(R"(<row r="2"><c r="B2"><v>1</v></c></row>)"
                      R"(<row r="4"><c r="A4" t="inlineStr"><is><t>x</t></is></c></row>)")}};
  TempDir dir;
  writeWorkbook(dir.file("b.xlsx"), spec);
  auto wb = Workbook::open(dir.file("b.xlsx"));
  ASSERT_TRUE(wb);
  std::vector<size_t> seen;
  std::vector<size_t> widths;
  ASSERT_TRUE(wb->visitRows("S", [&](size_t row, std::span<const std::string_view> cells) {
    seen.push_back(row);
    widths.push_back(cells.size());
  }));
  EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3}));
  EXPECT_EQ(widths, (std::vector<size_t>{0, 2, 0, 1}));
}

TEST(Reader, DamagedInputsGiveErrorsThatSayWhat) {
  TempDir dir;
  {
    auto wb = Workbook::open(dir.file("missing.xlsx"));
    ASSERT_FALSE(wb);
    EXPECT_EQ(wb.error().message(),
              "open " + dir.file("missing.xlsx") + ": no such file or directory");
  }
  {
    testing::writeFile(dir.file("text.xlsx"), "this is no zip archive at all");
    auto wb = Workbook::open(dir.file("text.xlsx"));
    ASSERT_FALSE(wb);
    EXPECT_EQ(wb.error().message(), "not a zip archive");
  }
  {
    testing::writeZip(dir.file("other.xlsx"), {{"readme.txt", "hello"}});
    auto wb = Workbook::open(dir.file("other.xlsx"));
    ASSERT_FALSE(wb);
    EXPECT_EQ(wb.error().message(), "no workbook part in the package");
  }
  struct Case {
    const char* what;
    WorkbookSpec spec;
    const char* openError;  // nullptr when open succeeds and reading the sheet fails
    const char* readError;
  };
  const std::string fine = worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)");
  std::vector<Case> cases;
  {
    WorkbookSpec s;
    s.sheets = {{"S", worksheet(R"(<row r="1"><c r="A1"><v>1</v></c>)")}};
    cases.push_back({"unclosed row", s, nullptr,
                     "damaged xml in xl/worksheets/sheet1.xml: mismatched end tag at offset"});
  }
  {
    // A cell is read in the row its element lies in or not at all: one that names another row
    // makes the sheet damaged, whichever of the two it would be read as.
    WorkbookSpec s;
    s.sheets = {
        {"S", worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
                        R"(<row r="2"><c r="A2"><v>2</v></c><c r="B5"><v>3</v></c></row>)")}};
    cases.push_back({"cell of another row", s, nullptr,
                     "damaged xml in xl/worksheets/sheet1.xml: cell of row 2 refers to row 5"});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", fine.substr(0, fine.size() / 2)}};
    cases.push_back({"truncated sheet", s, nullptr, "damaged xml in xl/worksheets/sheet1.xml: "});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", fine}};
    s.sharedStrings = "<sst><si><t>open</si></sst>";
    cases.push_back({"broken shared strings", s,
                     "damaged xml in xl/sharedStrings.xml: mismatched end tag", nullptr});
  }
  {
    // Plain items are read past the scanner, but not past the end of the root.
    WorkbookSpec s;
    s.sheets = {{"S", fine}};
    s.sharedStrings = "<sst/><si><t>after the root</t></si>";
    cases.push_back({"shared string after the root", s,
                     "damaged xml in xl/sharedStrings.xml: content after the root element",
                     nullptr});
    s.sharedStrings = "<sst><si><t>a</t></si><si><t>b</t></si></sst><si><t>c</t></si>";
    cases.push_back({"shared strings after the root", s,
                     "damaged xml in xl/sharedStrings.xml: content after the root element",
                     nullptr});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", fine}};
    s.sharedStrings = sharedStrings({});
    cases.push_back(
        {"string index out of range", s, nullptr,
         "damaged xml in xl/worksheets/sheet1.xml: shared string index 0 out of range"});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", fine}};
    s.sharedStrings = sharedStrings({"<t>x</t>"});
    s.styles = "<styleSheet><cellXfs>";
    cases.push_back({"broken styles", s, "damaged xml in xl/styles.xml: ", nullptr});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", worksheet(R"(<row r="3"/><row r="2"/>)")}};
    cases.push_back({"rows out of order", s, nullptr, "row 2 out of order"});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", worksheet(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)")}};
    cases.push_back({"column beyond XFD", s, nullptr, "column out of range"});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", worksheet(R"(<row r="1048577"/>)")}};
    cases.push_back({"row beyond the sheet", s, nullptr, "row number 1048577 out of range"});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", worksheet(R"(<row r="1"><c r="A1" t="str"><v>&bogus;</v></c></row>)")}};
    cases.push_back({"unknown entity", s, nullptr, "malformed reference"});
  }
  {
    WorkbookSpec s;
    s.sheets = {{"S", fine}};
    s.workbookExtra = "<definedNames>";
    cases.push_back({"broken workbook part", s, "damaged xml in xl/workbook.xml: ", nullptr});
  }
  for (const Case& c : cases) {
    const std::string path = dir.file("case.xlsx");
    writeWorkbook(path, c.spec);
    auto wb = Workbook::open(path);
    if (c.openError != nullptr) {
      ASSERT_FALSE(wb) << c.what;
      EXPECT_NE(wb.error().message().find(c.openError), std::string::npos)
          << c.what << ": " << wb.error().message();
      continue;
    }
    ASSERT_TRUE(wb) << c.what << ": " << wb.error().message();
    auto rows = wb->readRows("S");
    ASSERT_FALSE(rows) << c.what;
    EXPECT_NE(rows.error().message().find(c.readError), std::string::npos)
        << c.what << ": " << rows.error().message();
  }
}

TEST(Reader, DamagedZipEntryIsAnErrorNotACrash) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  // A small sheet, and one over 8 MiB, which the workbook inflates ahead while it reads the
  // strings and styles: the damage is reported when the sheet is read, either way.
  for (const int rows : {200, 200000}) {
    WorkbookSpec spec;
    std::string big;
    for (int i = 1; i <= rows; ++i)
      big += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\"><v>" +
             std::to_string(i * 7) + "</v></c></row>";
    spec.sheets = {{"S", worksheet(big)}};
    writeWorkbook(path, spec);
    std::string bytes = testing::readFile(path);
    // Flip bytes inside the deflated sheet data: the CRC check or the inflater must catch it.
    const size_t at = bytes.find("sheet1.xml");
    ASSERT_NE(at, std::string::npos);
    for (size_t i = at + 40; i < at + 80 && i < bytes.size(); ++i)
      bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    auto wb = Workbook::openBytes(bytes);
    if (!wb) continue;  // the damage hit the directory: also fine
    auto read = wb->readRows("S");
    ASSERT_FALSE(read) << rows;
    EXPECT_NE(read.error().message().find("damaged zip entry xl/worksheets/sheet1.xml"),
              std::string::npos)
        << rows << ": " << read.error().message();
  }
}

}  // namespace
}  // namespace gridmill::xlsx
