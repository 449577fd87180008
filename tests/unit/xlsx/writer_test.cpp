#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "package_builder.h"
#include "xlsx/workbook.h"

namespace gridmill::xlsx {
namespace {

using testing::entryContent;
using testing::hostPath;
using testing::readFile;
using testing::runPython;
using testing::sharedStrings;
using testing::storedEntries;
using testing::TempDir;
using testing::WorkbookSpec;
using testing::worksheet;
using testing::writeWorkbook;

struct TableData {
  std::vector<std::string> header;
  std::vector<std::vector<Value>> rows;

  TableContent content() const {
    TableContent c;
    c.header = header;
    c.recordCount = rows.size();
    c.record = [this](size_t k, std::span<const Value*> cells) {
      for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = i < rows[k].size() ? &rows[k][i] : nullptr;
    };
    return c;
  }
};

// A table as the engine loads it: row 1's texts as header, later rows typed.
TableData loadTable(Workbook& wb, const std::string& sheet) {
  TableData t;
  auto rows = wb.readRows(sheet);
  EXPECT_TRUE(rows) << rows.error().message();
  if (!rows || rows->empty()) return t;
  t.header = (*rows)[0];
  for (size_t r = 1; r < rows->size(); ++r) {
    std::vector<Value> record(t.header.size());
    for (size_t i = 0; i < t.header.size() && i < (*rows)[r].size(); ++i)
      record[i] = inferValue((*rows)[r][i]);
    t.rows.push_back(std::move(record));
  }
  return t;
}

Rows reread(const std::string& path, const std::string& sheet) {
  auto wb = Workbook::open(path);
  EXPECT_TRUE(wb) << wb.error().message();
  if (!wb) return {};
  auto rows = wb->readRows(sheet);
  EXPECT_TRUE(rows) << rows.error().message();
  return rows ? *rows : Rows{};
}

const std::string kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/></numFmts>)"
    R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="0" fontId="0"/></cellXfs></styleSheet>)";

TEST(Writer, StoresTablesAndReadsThemBack) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  WorkbookSpec spec;
  spec.sheets = {{"first", worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)")}};
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  ASSERT_EQ(wb->createSheet("people"), true);
  TableData t;
  t.header = {"id", "name", "score", "note", ""};
  t.rows = {{int64_t{1}, "ada", 1.5, nullptr, "tail"},
            {int64_t{2}, "", 0.1 + 0.2, "x"},
            {int64_t{12345678901234567}, "007", std::nan(""), true},
            {},
            {int64_t{-5}, "a <b> & \"c\"\r\n", 1e20, List{Value(int64_t{1}), Value("a")},
             "\x01_x0041_\uFFFE\uFFFF\uFFFD"}};
  ASSERT_TRUE(wb->writeTable("people", t.content()));
  ASSERT_TRUE(wb->save());
  const Rows expected = {
      {"id", "name", "score", "note"},
      {"1", "ada", "1.5", "", "tail"},
      {"2", "", "0.3", "x"},
      {"1.23456789012346E+16", "007", "NaN", "true"},
      {},
      {"-5", "a <b> & \"c\"\r\n", "1E+20", "[1 a]", "\x01_x0041_\uFFFE\uFFFF\uFFFD"}};
  EXPECT_EQ(reread(path, "people"), expected);
  EXPECT_EQ(reread(path, "first"), (Rows{{"1"}}));

  // An independent reader sees the same cells with their types.
  const std::string out = runPython(R"(
import openpyxl
wb = openpyxl.load_workbook(")" + hostPath(path) +
                                    R"(")
print(wb.sheetnames)
for row in wb["people"].iter_rows(values_only=True):
    print(repr(row[:4]))
)");
  EXPECT_EQ(out,
            "['first', 'people']\n"
            "('id', 'name', 'score', 'note')\n"
            "(1, 'ada', 1.5, None)\n"
            "(2, None, 0.30000000000000004, 'x')\n"
            "(12345678901234567, '007', 'NaN', 'true')\n"
            "(None, None, None, None)\n"
            "(-5, 'a <b> & \"c\"\\r\\n', 1e+20, '[1 a]')\n");
}

TEST(Writer, CellsThatShowTheirValueKeepTheirStoredForm) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  WorkbookSpec spec;
  spec.styles = kStyles;
  spec.sharedStrings = sharedStrings(
      {"<t>id</t>", "<t>when</t>", "<t>code</t>", "<t>007</t>", "<t>twice</t>", "<t>1e3</t>"});
  spec.sheets = {
      {"S",
       worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                 R"(<c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>4</v></c></row>)"
                 R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2" s="1"><v>45000</v></c>)"
                 R"(<c r="C2" t="s"><v>3</v></c><c r="D2"><f>A2*2</f><v>2</v></c></row>)"
                 R"(<row r="3"><c r="A3"><v>2</v></c><c r="B3" s="1"><v>45001</v></c>)"
                 R"(<c r="C3" t="s"><v>5</v></c><c r="D3" s="2"><f>A3*2</f><v>4</v></c></row>)")}};
  writeWorkbook(path, spec);
  const std::string before = entryContent(path, "xl/worksheets/sheet1.xml");

  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  TableData t = loadTable(*wb, "S");
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0][1], Value("2023-03-15"));
  EXPECT_EQ(t.rows[0][2], Value(int64_t{7}));
  // The same values: nothing is rewritten, the part stays byte for byte.
  ASSERT_TRUE(wb->writeTable("S", t.content()));
  ASSERT_TRUE(wb->save());
  EXPECT_EQ(entryContent(path, "xl/worksheets/sheet1.xml"), before);

  // One value changes in row 3: the other cells of the sheet keep formulas, dates and texts, and
  // the changed cell keeps its style but loses its formula.
  t.rows[1][3] = Value(int64_t{5});
  t.rows[1][1] = Value("2023-03-16");  // what the date cell shows: unchanged
  ASSERT_TRUE(wb->writeTable("S", t.content()));
  ASSERT_TRUE(wb->save());
  const std::string after = entryContent(path, "xl/worksheets/sheet1.xml");
  EXPECT_NE(after.find(R"(<c r="D2"><f>A2*2</f><v>2</v></c>)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"(<c r="B2" s="1"><v>45000</v></c>)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"(<c r="B3" s="1"><v>45001</v></c>)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"(<c r="C2" t="s"><v>3</v></c>)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"(<c r="D3" s="2"><v>5</v></c>)"), std::string::npos) << after;
  EXPECT_EQ(reread(path, "S"), (Rows{{"id", "when", "code", "twice"},
                                     {"1", "2023-03-15", "007", "2"},
                                     {"2", "2023-03-16", "1e3", "5"}}));
}

TEST(Writer, ClearingTouchesOnlyTheTablesColumns) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  WorkbookSpec spec;
  spec.styles = kStyles;
  spec.sheets = {
      {"S",
       std::string(
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           R"(<dimension ref="A1:E4"/><sheetData>)"
           R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c>)"
           R"(<c r="B1" t="inlineStr"><is><t>b</t></is></c>)"
           R"(<c r="C1" t="inlineStr"><is><t>c</t></is></c></row>)"
           R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c><c r="C2" s="2"><v>3</v></c></row>)"
           R"(<row r="3"><c r="A3"><v>4</v></c><c r="B3"><v>5</v></c><c r="C3"><v>6</v></c>)"
           R"(<c r="E3" t="inlineStr"><is><t>note</t></is></c></row>)"
           R"(<row r="4"><c r="A4"><v>7</v></c></row></sheetData></worksheet>)")}};
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  TableData t;
  t.header = {"a", "b"};
  t.rows = {{int64_t{1}, int64_t{2}}};
  ASSERT_TRUE(wb->writeTable("S", t.content()));
  ASSERT_TRUE(wb->save());
  EXPECT_EQ(reread(path, "S"), (Rows{{"a", "b"}, {"1", "2"}, {"", "", "", "", "note"}}));
  const std::string xml = entryContent(path, "xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find(R"(<c r="C2" s="2"/>)"), std::string::npos) << xml;  // the style stays
  EXPECT_NE(xml.find(R"(<dimension ref="A1:E3" )"), std::string::npos) << xml;

  // A wider table takes the columns again, and new rows come after the old ones.
  t.header = {"a", "b", "c"};
  t.rows = {{int64_t{1}, int64_t{2}, 3.5}, {}, {"x", nullptr, "z"}};
  ASSERT_TRUE(wb->writeTable("S", t.content()));
  ASSERT_TRUE(wb->save());
  EXPECT_EQ(reread(path, "S"),
            (Rows{{"a", "b", "c"}, {"1", "2", "3.5"}, {"", "", "", "", "note"}, {"x", "", "z"}}));
}

TEST(Writer, WrittenCellsTakeThePartsNamespacePrefix) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  WorkbookSpec spec;
  spec.sheets = {
      {"S", R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
            R"(<x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>a</x:t></x:is></x:c>)"
            R"(<x:c r="B1" t="inlineStr"><x:is><x:t>b</x:t></x:is></x:c></x:row>)"
            R"(<x:row r="2"><x:c r="A2"><x:v>1</x:v></x:c><x:c r="B2"><x:v>2</x:v></x:c></x:row>)"
            R"(</x:sheetData></x:worksheet>)"}};
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  TableData t;
  t.header = {"a", "b"};
  t.rows = {{int64_t{1}, int64_t{5}}, {"new", 2.5}};
  ASSERT_TRUE(wb->writeTable("S", t.content()));
  ASSERT_TRUE(wb->save());
  EXPECT_EQ(runPython("import openpyxl\nws = openpyxl.load_workbook('" + hostPath(path) +
                      "')['S']\nprint([[c.value for c in r] for r in ws.iter_rows()])\n"),
            "[['a', 'b'], [1, 5], ['new', 2.5]]\n");
}

TEST(Writer, SharedStringsDoNotGrowOverManySaves) {
  TempDir dir;
  const std::string path = dir.file("book.xlsx");
  WorkbookSpec spec;
  spec.sheets = {{"S", worksheet("")},
                 {"other", worksheet(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)")}};
  spec.sharedStrings = sharedStrings({"<t>kept</t>", "<t>unused</t>"});
  writeWorkbook(path, spec);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb);
  TableData t;
  t.header = {"name", "value"};
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(wb->reopenIfChanged());
    t.rows = {{"name " + std::to_string(round), int64_t{round}},
              {"same", "kept"},
              {"also " + std::to_string(round % 7), nullptr}};
    ASSERT_TRUE(wb->writeTable("S", t.content()));
    ASSERT_TRUE(wb->save());
  }
  const std::string sst = entryContent(path, "xl/sharedStrings.xml");
  size_t items = 0;
  for (size_t at = sst.find("<si>"); at != std::string::npos; at = sst.find("<si>", at + 1))
    ++items;
  // kept, name, value, the three texts of the last round; "unused" was dropped.
  EXPECT_LE(items, 8u) << sst;
  EXPECT_EQ(sst.find("unused"), std::string::npos);
  EXPECT_EQ(reread(path, "other"), (Rows{{"kept"}}));
  EXPECT_EQ(reread(path, "S"),
            (Rows{{"name", "value"}, {"name 29", "29"}, {"same", "kept"}, {"also 1"}}));
}

TEST(Writer, PartsNotChangedAreCopiedByteForByte) {
  TempDir dir;
  const std::string path = dir.file("book.xlsm");
  std::filesystem::copy_file(std::string(GRIDMILL_TEST_DATA) + "/xlsx/people.xlsx", path);
  // Give the package a macro part too, as a macro-enabled workbook has.
  {
    std::vector<testing::Part> parts;
    for (const auto& [name, e] : storedEntries(path))
      parts.push_back({name, entryContent(path, name)});
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    parts.push_back({"xl/vbaProject.bin", binary});
    testing::writeZip(path, parts);
  }
  const auto before = storedEntries(path);
  auto wb = Workbook::open(path);
  ASSERT_TRUE(wb) << wb.error().message();
  EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"people", "notes", "orders"}));
  TableData t = loadTable(*wb, "people");
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0][2], Value("2021-03-04"));
  EXPECT_TRUE(t.rows[0][4].isNull());  // a formula without a stored result shows nothing
  t.rows[1][1] = Value("Alan T.");
  ASSERT_TRUE(wb->writeTable("people", t.content()));
  TableData orders = loadTable(*wb, "orders");
  ASSERT_TRUE(wb->writeTable("orders", orders.content()));
  ASSERT_TRUE(wb->save());

  const auto after = storedEntries(path);
  for (const auto& [name, e] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    if (name == "xl/worksheets/sheet1.xml" || name == "[Content_Types].xml" ||
        name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels")
      continue;
    EXPECT_EQ(after.at(name).bytes, e.bytes) << name;
    EXPECT_EQ(after.at(name).crc, e.crc) << name;
  }
  EXPECT_TRUE(after.count("xl/sharedStrings.xml"));
  const std::string out = runPython(R"(
import openpyxl
wb = openpyxl.load_workbook(")" + hostPath(path) +
                                    R"(", keep_vba=True)
ws = wb["people"]
print([c.value for c in ws[3]])
print(ws["E2"].value, ws["C2"].number_format)
print(len(ws._charts) if hasattr(ws, "_charts") else "-", sorted(wb.defined_names.keys()) if hasattr(wb.defined_names, "keys") else [d.name for d in wb.defined_names.definedName])
)");
  EXPECT_NE(out.find("[2, 'Alan T.', datetime.datetime(2020, 12, 31, 0, 0), 78.25, '=D3*2']"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("=D2*2 yyyy-mm-dd"), std::string::npos) << out;
  EXPECT_NE(out.find("scores"), std::string::npos) << out;
}

}  // namespace
}  // namespace gridmill::xlsx
