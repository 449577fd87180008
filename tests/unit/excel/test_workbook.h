// Test helper for the modules built on the engine: a small workbook written to a temporary folder,
// every cell an inline string (the loader types cell texts, so "7" loads as the integer 7 and
// "2.50" as the float 2.5), and the engine opened on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../xlsx/package_builder.h"
#include "excel/engine.h"

namespace gridmill::excel::testing {

// A sheet's rows; a row ends after its last listed cell, so the columns after it load as null.
using SheetRows = std::vector<std::vector<std::string>>;

// The letters of the zero-based column c: 0 → A, 25 → Z, 26 → AA.
inline std::string columnLetters(size_t c) {
  std::string letters;
  for (size_t n = c + 1; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

inline std::string inlineStringSheet(const SheetRows& rows) {
  std::string data;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    data += "<row r=\"" + number + "\">";
    for (size_t c = 0; c < rows[r].size(); ++c) {
      data += "<c r=\"" + columnLetters(c) + number + "\" t=\"inlineStr\"><is><t>" + rows[r][c] +
              "</t></is></c>";
    }
    data += "</row>";
  }
  return xlsx::testing::worksheet(data);
}

// The workbook file and an engine opened on it.
class TestWorkbook {
 public:
  explicit TestWorkbook(const std::vector<std::pair<std::string, SheetRows>>& sheets) {
    xlsx::testing::WorkbookSpec spec;
    for (const auto& [name, rows] : sheets) spec.sheets.emplace_back(name, inlineStringSheet(rows));
    xlsx::testing::writeWorkbook(path_, spec);
    engine_ = reload();
  }

  const std::string& path() const { return path_; }
  excel::Engine& engine() { return *engine_; }
  bool opened() const { return engine_ != nullptr; }

  // The tables as the file holds them now, through a fresh load.
  std::unique_ptr<excel::Engine> reload() const {
    auto engine = excel::Engine::open(path_);
    if (!engine) {
      ADD_FAILURE() << engine.error().message();
      return nullptr;
    }
    return std::move(*engine);
  }

 private:
  xlsx::testing::TempDir dir_;
  std::string path_ = dir_.file("book.xlsx");
  std::unique_ptr<excel::Engine> engine_;
};

}  // namespace gridmill::excel::testing
