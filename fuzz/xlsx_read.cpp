// Fuzz target for the workbook reader, its reading in stretches on several threads (which must
// agree with one reading), and the writer's reading of the sheet it rewrites.
// The input is either a whole zip archive (first byte 'Z'), or the parts of a workbook separated
// by "\n--\n": the workbook part, a worksheet, the shared strings, the styles, and the workbook's
// relationships; missing parts get a plain default, and the package is zipped here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"
#include "os/large_buffer.h"
#include "xlsx/workbook.h"
#include "xlsx/zip_writer.h"

namespace {

using gridmill::Value;
namespace xlsx = gridmill::xlsx;

const char* const kDefaults[] = {
    R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)",
    R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>45000</v></c></row></sheetData></worksheet>)",
    R"(<sst><si><t>x</t></si></sst>)",
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)",
    R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="x/styles" Target="styles.xml"/></Relationships>)",
};
const char* const kNames[] = {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                              "xl/styles.xml", "xl/_rels/workbook.xml.rels"};

std::string zipOf(std::string_view input) {
  std::vector<std::string> parts(std::begin(kDefaults), std::end(kDefaults));
  size_t k = 0;
  while (!input.empty() && k < parts.size()) {
    const size_t cut = input.find("\n--\n");
    parts[k++] = std::string(input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 4);
  }
  gridmill::os::LargeBuffer out;
  xlsx::ZipWriter zip(out);
  xlsx::Deflater deflater;
  gridmill::os::LargeBuffer stored;
  for (size_t i = 0; i < parts.size(); ++i) {
    xlsx::ZipEntryHeader header;
    header.name = kNames[i];
    (void)deflater.deflate(parts[i], 1, stored, header);
    (void)zip.add(header, stored.view());
  }
  (void)zip.finish();
  return std::string(out.view());
}

// A sheet's rows read in stretches, joined in the sheet's order.
class StretchedRows final : public xlsx::RowStretches {
 public:
  void start(size_t count) override { stretches_.assign(count, {}); }
  void row(size_t stretch, size_t index, std::span<const std::string_view> cells) override {
    stretches_[stretch].emplace_back(index, std::vector<std::string>(cells.begin(), cells.end()));
  }
  xlsx::Rows joined() const {
    xlsx::Rows rows;
    for (const auto& stretch : stretches_) {
      for (const auto& [index, cells] : stretch) {
        if (index != rows.size()) __builtin_trap();  // a row out of its place
        rows.push_back(cells);
      }
    }
    return rows;
  }

 private:
  std::vector<std::vector<std::pair<size_t, std::vector<std::string>>>> stretches_;
};

// Reading a sheet in stretches of a few bytes on several threads must give what one reading
// gives: the same rows, or the same error.
void expectSameInStretches(xlsx::Workbook& wb, const std::string& name,
                           const gridmill::Result<xlsx::Rows>& rows) {
  StretchedRows stretched;
  const auto read = wb.visitRows(name, stretched, xlsx::StretchPlan{4, 16});
  if (static_cast<bool>(read) != static_cast<bool>(rows)) __builtin_trap();
  if (!rows) {
    if (read.error().message() != rows.error().message()) __builtin_trap();
  } else if (stretched.joined() != *rows) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string bytes =
      !input.empty() && input[0] == 'Z' ? std::string(input.substr(1)) : zipOf(input);
  auto wb = xlsx::Workbook::openBytes(bytes);
  if (!wb) return 0;
  for (const std::string& name : std::vector<std::string>(wb->sheetNames())) {
    auto rows = wb->readRows(name);
    expectSameInStretches(*wb, name, rows);
    if (!rows || rows->empty()) continue;
    // Store the sheet's own table back: the writer reads every row and cell again.
    const std::vector<std::string> header = (*rows)[0];
    std::vector<std::vector<Value>> records;
    for (size_t r = 1; r < rows->size(); ++r) {
      std::vector<Value> record(header.size());
      for (size_t i = 0; i < header.size() && i < (*rows)[r].size(); ++i)
        record[i] = gridmill::inferValue((*rows)[r][i]);
      records.push_back(std::move(record));
    }
    records.push_back(std::vector<Value>(header.size(), Value("new")));
    xlsx::TableContent table;
    table.header = header;
    table.recordCount = records.size();
    table.record = [&](size_t k, std::span<const Value*> cells) {
      for (size_t i = 0; i < cells.size(); ++i) cells[i] = &records[k][i];
    };
    (void)wb->writeTable(name, table);
    (void)wb->readRows(name);
  }
  (void)wb->createSheet("added");
  if (wb->sheetNames().size() > 1) (void)wb->deleteSheet(wb->sheetNames().front());
  return 0;
}
