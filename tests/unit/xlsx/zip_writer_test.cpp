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
  std::vector<std::pair<ZipEntryHeader, std::string>> deflated;
  std::vector<std::pair<size_t, uint64_t>> sizes;
  Deflater deflater;
  os::LargeBuffer stored;
  for (const auto& [name, content] : entries) {
    ZipEntryHeader header;
    header.name = name;
    ASSERT_TRUE(deflater.deflate(content, 6, stored, header));
    deflated.emplace_back(header, std::string(stored.view()));
    sizes.emplace_back(name.size(), header.storedSize);
  }
  const auto write = [&](os::LargeBuffer& out, std::vector<size_t>& filled) -> Status {
    ZipWriter zip(out, [&filled](size_t size) { filled.push_back(size); });
    for (const auto& [header, bytes] : deflated) {
      // In two pieces, as a part kept in runs is added.
      const size_t cut = bytes.size() / 2;
      const std::string_view pieces[] = {std::string_view(bytes).substr(0, cut),
                                         std::string_view(bytes).substr(cut)};
      if (auto s = zip.add(header, pieces); !s) return s;
    }
    return zip.finish();
  };

  os::LargeBuffer out;
  out.reserve(static_cast<size_t>(ZipWriter::archiveSize(sizes)));
  const char* const place = out.data();
  std::vector<size_t> filled;
  ASSERT_TRUE(write(out, filled));
  EXPECT_EQ(ZipWriter::archiveSize(sizes), out.size());
  EXPECT_EQ(out.data(), place);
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

  // With a byte too little room the buffer would have to move under the bytes already reported:
  // the archive is refused instead, and the buffer stays where it was.
  os::LargeBuffer small;
  small.reserve(static_cast<size_t>(ZipWriter::archiveSize(sizes)) - 1);
  const char* const smallPlace = small.data();
  const size_t room = small.capacity();
  ASSERT_LT(room, ZipWriter::archiveSize(sizes));
  filled.clear();
  const Status refused = write(small, filled);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "workbook larger than the room made for it");
  EXPECT_EQ(small.data(), smallPlace);
  EXPECT_EQ(small.capacity(), room);
}

}  // namespace
}  // namespace gridmill::xlsx
