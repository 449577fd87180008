#include "xlsx/zip_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "xlsx/package.h"

namespace gridmill::xlsx {
namespace {

// The save makes room for the archive before writing it to the file as it grows: the size it
// reckons must be the size the writer makes, to the byte.
TEST(ZipWriter, ArchiveSizeIsTheSizeOfTheArchiveWritten) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", "<Types/>"},
      {"xl/worksheets/sheet1.xml", std::string(5000, 'x')},
      {"xl/\xC3\xA9t\xC3\xA9.xml", ""},
  };
  os::LargeBuffer out;
  std::vector<size_t> filled;
  ZipWriter zip(out, [&filled](size_t size) { filled.push_back(size); });
  std::vector<std::pair<size_t, uint64_t>> sizes;
  Deflater deflater;
  os::LargeBuffer stored;
  for (const auto& [name, content] : entries) {
    ZipEntryHeader header;
    header.name = name;
    ASSERT_TRUE(deflater.deflate(content, 6, stored, header));
    // In two pieces, as a part kept in runs is added.
    const std::string_view bytes = stored.view();
    const size_t cut = bytes.size() / 2;
    const std::string_view pieces[] = {bytes.substr(0, cut), bytes.substr(cut)};
    ASSERT_TRUE(zip.add(header, pieces));
    sizes.emplace_back(name.size(), header.storedSize);
  }
  ASSERT_TRUE(zip.finish());
  EXPECT_EQ(ZipWriter::archiveSize(sizes), out.size());
  // The last report is the whole archive, and the reports never go back.
  ASSERT_FALSE(filled.empty());
  EXPECT_EQ(filled.back(), out.size());
  EXPECT_TRUE(std::is_sorted(filled.begin(), filled.end()));

  auto package = Package::open(std::move(out));
  ASSERT_TRUE(package);
  ASSERT_EQ(package->entries().size(), entries.size());
  std::string content;
  ASSERT_TRUE(package->read(*package->find("xl/worksheets/sheet1.xml"), content));
  EXPECT_EQ(content, entries[1].second);
}

}  // namespace
}  // namespace gridmill::xlsx
