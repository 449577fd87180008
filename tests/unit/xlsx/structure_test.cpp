#include <gtest/gtest.h>

#include "package_builder.h"
#include "xlsx/workbook.h"

namespace gridmill::xlsx {
namespace {

using testing::entryContent;
using testing::hostPath;
using testing::runPython;
using testing::storedEntries;
using testing::TempDir;
using testing::WorkbookSpec;
using testing::worksheet;
using testing::writeWorkbook;

WorkbookSpec threeSheets() {
  WorkbookSpec spec;
  const std::string cell = R"(<row r="1"><c r="A1"><f>1+1</f><v>2</v></c></row>)";
  spec.sheets = {
      {"One", worksheet(cell)}, {"Sheet Two", worksheet(cell)}, {"Three", worksheet(cell)}};
  spec.workbookExtra =
      R"(<definedNames>)"
      R"(<definedName name="_xlnm.Print_Area" localSheetId="1">'Sheet Two'!$A$1:$B$2</definedName>)"
      R"(<definedName name="local3" localSheetId="2">Three!$A$1</definedName>)"
      R"(<definedName name="refersToTwo">'Sheet Two'!$A$1</definedName>)"
      R"(<definedName name="refersToOne">One!$A$1</definedName>)"
      R"(</definedNames>)";
  spec.extraParts = {
      {"xl/calcChain.xml",
       R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="A1" i="1"/><c r="A1" i="2"/><c r="A1" i="3"/></calcChain>)"},
      {"xl/worksheets/_rels/sheet2.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)"},
  };
  return spec;
}

// The package builder's workbook part with a tab selection and the calculation chain wired in.
void writeThreeSheets(const std::string& path) {
  auto parts = testing::workbookParts(threeSheets());
  for (testing::Part& p : parts) {
    if (p.name == "xl/workbook.xml") {
      const size_t at = p.content.find("<sheets>");
      p.content.insert(at, R"(<bookViews><workbookView activeTab="2"/></bookViews>)");
    } else if (p.name == "xl/_rels/workbook.xml.rels") {
      p.content.insert(
          p.content.find("</Relationships>"),
          R"(<Relationship Id="rIdC" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)");
    } else if (p.name == "[Content_Types].xml") {
      p.content.insert(
          p.content.find("</Types>"),
          R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)");
    }
  }
  testing::writeZip(path, parts);
}

TEST(Structure, SheetNamesFollowTheRulesAndLetterCaseIsIgnored) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  writeThreeSheets(path);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  for (const char* bad : {"", "a/b", "[x]", "'quoted'", "this name is far too long for a sheet"}) {
    auto created = wb->createSheet(bad);
    EXPECT_FALSE(created) << bad;
  }
  EXPECT_EQ(wb->createSheet("one"), false);
  EXPECT_EQ(wb->createSheet("SHEET TWO"), false);
  EXPECT_EQ(wb->deleteSheet("missing"), false);
  EXPECT_EQ(wb->createSheet("Four"), true);
  EXPECT_EQ(wb->deleteSheet("four"), true);
  EXPECT_EQ(wb->deleteSheet("ONE"), true);
  EXPECT_EQ(wb->deleteSheet("three"), true);
  EXPECT_EQ(wb->sheetNames(), std::vector<std::string>{"Sheet Two"});
  EXPECT_EQ(wb->deleteSheet("Sheet Two"), false);  // the last sheet stays
  ASSERT_TRUE(wb->save());
  auto check = Workbook::open(path);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->sheetNames(), std::vector<std::string>{"Sheet Two"});
}

TEST(Structure, DeletingASheetMendsWhatPointedAtIt) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  writeThreeSheets(path);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  ASSERT_EQ(wb->deleteSheet("sheet two"), true);
  ASSERT_TRUE(wb->save());

  const auto entries = storedEntries(path);
  EXPECT_FALSE(entries.count("xl/worksheets/sheet2.xml"));
  EXPECT_FALSE(entries.count("xl/worksheets/_rels/sheet2.xml.rels"));
  EXPECT_FALSE(entries.count("xl/calcChain.xml"));
  const std::string workbook = entryContent(path, "xl/workbook.xml");
  EXPECT_EQ(workbook.find("Sheet Two"), std::string::npos) << workbook;
  EXPECT_EQ(workbook.find("Print_Area"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find(R"(<definedName name="local3" localSheetId="1">)"), std::string::npos)
      << workbook;
  EXPECT_NE(workbook.find("refersToOne"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find(R"(activeTab="1")"), std::string::npos) << workbook;
  const std::string rels = entryContent(path, "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(rels.find("sheet2.xml"), std::string::npos) << rels;
  EXPECT_EQ(rels.find("calcChain"), std::string::npos) << rels;
  const std::string types = entryContent(path, "[Content_Types].xml");
  EXPECT_EQ(types.find("sheet2.xml"), std::string::npos) << types;
  EXPECT_EQ(types.find("calcChain"), std::string::npos) << types;

  const std::string out = runPython(R"(
import openpyxl
wb = openpyxl.load_workbook(")" + hostPath(path) +
                                    R"(")
print(wb.sheetnames, wb["Three"]["A1"].value)
)");
  EXPECT_EQ(out, "['One', 'Three'] =1+1\n");
}

TEST(Structure, CreatedSheetsHoldTablesAndOpenElsewhere) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  writeThreeSheets(path);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  ASSERT_EQ(wb->deleteSheet("One"), true);
  ASSERT_EQ(wb->createSheet("One"), true);  // the same name again, as a new sheet
  ASSERT_EQ(wb->createSheet("Zahlen ü"), true);
  const std::vector<std::string> header{"k", "v"};
  const std::vector<Value> values{"a", int64_t{1}};
  TableContent t;
  t.header = header;
  t.recordCount = 1;
  t.record = [&](size_t, std::span<const Value*> cells) {
    cells[0] = &values[0];
    cells[1] = &values[1];
  };
  ASSERT_TRUE(wb->writeTable("Zahlen ü", t));
  ASSERT_TRUE(wb->save());
  auto check = Workbook::open(path);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->sheetNames(),
            (std::vector<std::string>{"Sheet Two", "Three", "One", "Zahlen ü"}));
  EXPECT_EQ(*check->readRows("Zahlen ü"), (Rows{{"k", "v"}, {"a", "1"}}));
  EXPECT_EQ(*check->readRows("One"), Rows{});
  const std::string out = runPython(R"(
import openpyxl
wb = openpyxl.load_workbook(")" + hostPath(path) +
                                    R"(")
print(wb.sheetnames, [c.value for c in wb["Zahlen ü"][2]])
)");
  EXPECT_EQ(out, "['Sheet Two', 'Three', 'One', 'Zahlen ü'] ['a', 1]\n");
}

TEST(Structure, AChangedSharedFormulaLeavesItsOtherCellsAsValues) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  WorkbookSpec spec;
  spec.sheets = {
      {"S",
       worksheet(
           R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c><c r="B1" t="inlineStr"><is><t>y</t></is></c></row>)"
           R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><f t="shared" ref="B2:B4" si="0">A2*10</f><v>10</v></c></row>)"
           R"(<row r="3"><c r="A3"><v>2</v></c><c r="B3"><f t="shared" si="0"/><v>20</v></c></row>)"
           R"(<row r="4"><c r="A4"><v>3</v></c><c r="B4"><f t="shared" si="0"/><v>30</v></c></row>)")}};
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  const std::vector<std::string> header{"x", "y"};
  std::vector<std::vector<Value>> rows{
      {int64_t{1}, int64_t{99}}, {int64_t{2}, int64_t{20}}, {int64_t{3}, int64_t{30}}};
  TableContent t;
  t.header = header;
  t.recordCount = rows.size();
  t.record = [&](size_t k, std::span<const Value*> cells) {
    cells[0] = &rows[k][0];
    cells[1] = &rows[k][1];
  };
  ASSERT_TRUE(wb->writeTable("S", t));
  ASSERT_TRUE(wb->save());
  const std::string xml = entryContent(path, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml.find("<f"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<c r="B3"><v>20</v></c>)"), std::string::npos) << xml;
  auto check = Workbook::open(path);
  ASSERT_TRUE(check);
  EXPECT_EQ(*check->readRows("S"), (Rows{{"x", "y"}, {"1", "99"}, {"2", "20"}, {"3", "30"}}));
  EXPECT_EQ(runPython("import openpyxl\nwb = openpyxl.load_workbook('" + hostPath(path) +
                      "')\nprint([c.value for c in wb['S']['B']])\n"),
            "['y', 99, 20, 30]\n");
}

TEST(Structure, LongTextsAreCutOnAWholeCharacter) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  WorkbookSpec spec;
  spec.sheets = {{"S", worksheet("")}};
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  std::string accents;
  for (int i = 0; i < 40000; ++i) accents += "é";  // one unit each
  std::string emoji(32766, 'a');
  emoji += "😀b";  // the emoji would take units 32767 and 32768
  const std::vector<std::string> header{accents, emoji};
  TableContent t;
  t.header = header;
  ASSERT_TRUE(wb->writeTable("S", t));
  ASSERT_TRUE(wb->save());
  auto check = Workbook::open(path);
  ASSERT_TRUE(check);
  const Rows rows = *check->readRows("S");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].size(), 32767u * 2);
  EXPECT_EQ(rows[0][1], std::string(32766, 'a'));
}

}  // namespace
}  // namespace gridmill::xlsx
