// Test helper: builds small workbook packages from hand-written parts, so that a test shows the
// exact XML a case depends on.
#pragma once

#include <zip.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host_python.h"
#include "os/system.h"

namespace gridmill::xlsx::testing {

struct Part {
  std::string name;
  std::string content;
};

// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("gridmill-xlsx-" + std::to_string(os::processID()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeZip(const std::string& path, const std::vector<Part>& parts) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("zip_open failed");
  for (const Part& p : parts) {
    zip_source_t* s = zip_source_buffer(z, p.content.data(), p.content.size(), 0);
    if (s == nullptr || zip_file_add(z, p.name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0)
      throw std::runtime_error("zip_file_add failed");
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close failed");
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string worksheet(const std::string& sheetData, const std::string& after = "") {
  return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
         R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         "<sheetData>" +
         sheetData + "</sheetData>" + after + "</worksheet>";
}

inline std::string sharedStrings(const std::vector<std::string>& items) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
  for (const std::string& item : items) xml += "<si>" + item + "</si>";
  return xml + "</sst>";
}

// A package with the given worksheets (name, sheet XML), and optionally a shared strings part
// and a styles part.
struct WorkbookSpec {
  std::vector<std::pair<std::string, std::string>> sheets;
  std::string sharedStrings;
  std::string styles;
  std::string workbookExtra;  // inside <workbook>, after <sheets>
  std::string workbookPr;     // attributes of <workbookPr>
  std::vector<Part> extraParts;
};

inline std::vector<Part> workbookParts(const WorkbookSpec& spec) {
  std::vector<Part> parts;
  std::string types =
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)";
  std::string workbook =
      R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
      R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr )" +
      spec.workbookPr + "/><sheets>";
  std::string rels =
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  int n = 0;
  for (const auto& [name, xml] : spec.sheets) {
    ++n;
    const std::string id = std::to_string(n);
    workbook += "<sheet name=\"" + name + "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
    rels +=
        "<Relationship Id=\"rId" + id +
        "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
        "Target=\"worksheets/sheet" +
        id + ".xml\"/>";
    types += "<Override PartName=\"/xl/worksheets/sheet" + id +
             ".xml\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    if (!xml.empty()) parts.push_back({"xl/worksheets/sheet" + id + ".xml", xml});
  }
  workbook += "</sheets>" + spec.workbookExtra + "</workbook>";
  if (!spec.sharedStrings.empty()) {
    rels +=
        R"(<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
    types +=
        R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)";
    parts.push_back({"xl/sharedStrings.xml", spec.sharedStrings});
  }
  if (!spec.styles.empty()) {
    rels +=
        R"(<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    types +=
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)";
    parts.push_back({"xl/styles.xml", spec.styles});
  }
  rels += "</Relationships>";
  types += "</Types>";
  parts.push_back({"[Content_Types].xml", types});
  parts.push_back(
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
       R"(</Relationships>)"});
  parts.push_back({"xl/workbook.xml", workbook});
  parts.push_back({"xl/_rels/workbook.xml.rels", rels});
  for (const Part& p : spec.extraParts) parts.push_back(p);
  return parts;
}

// Writes the workbook to path.
inline void writeWorkbook(const std::string& path, const WorkbookSpec& spec) {
  writeZip(path, workbookParts(spec));
}

}  // namespace gridmill::xlsx::testing

namespace gridmill::xlsx::testing {

// The stored (compressed) bytes and CRC of each entry of a zip file, by name.
struct StoredEntry {
  std::string bytes;
  uint32_t crc = 0;
  uint16_t method = 0;
};

inline std::map<std::string, StoredEntry> storedEntries(const std::string& path) {
  std::map<std::string, StoredEntry> out;
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) return out;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    StoredEntry e;
    e.crc = st.crc;
    e.method = st.comp_method;
    e.bytes.resize(st.comp_size);
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
    if (f != nullptr) {
      zip_fread(f, e.bytes.data(), st.comp_size);
      zip_fclose(f);
    }
    out[st.name] = std::move(e);
  }
  zip_close(z);
  return out;
}

// The content of one entry of a zip file; empty when it is missing.
inline std::string entryContent(const std::string& path, const std::string& name) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) return {};
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    out.resize(st.size);
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (f != nullptr) {
      zip_fread(f, out.data(), st.size);
      zip_fclose(f);
    }
  }
  zip_close(z);
  return out;
}

// Runs a Python script with Debian's interpreter (which has openpyxl) and gives its standard
// output, or "exit N: output" when it fails. Paths in the script go through hostPath().
inline std::string runPython(const std::string& script) {
  TempDir dir;
  const std::string file = dir.file("check.py");
  writeFile(file, script);
  return runHostPython(file);
}

}  // namespace gridmill::xlsx::testing
