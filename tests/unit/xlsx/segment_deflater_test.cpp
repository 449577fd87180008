// Segments deflated one by one must join into one stream that another inflater reads whole, and
// the walk that finds where a deflated stream ends must agree with that inflater.
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xlsx/deflate_stream_end.h"
#include "xlsx/segment_deflater.h"

namespace gridmill::xlsx {
namespace {

// Contents of the shapes a part holds, and the awkward ones: nothing, one byte, bytes that do not
// compress (stored blocks), long repeats, rows of XML over several blocks.
std::vector<std::string> contents() {
  std::mt19937 random(17);
  std::vector<std::string> out{"", "x", std::string(70000, 'a')};
  std::string noise(40000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  out.push_back(noise);
  std::string rows;
  for (int k = 0; k < 4000; ++k) {
    rows += "<row r=\"" + std::to_string(k) + "\"><c r=\"A" + std::to_string(k) + "\"><v>" +
            std::to_string(random() % 100000) + "</v></c><c t=\"s\"><v>" +
            std::to_string(random() % 50) + "</v></c></row>";
  }
  out.push_back(rows);
  for (int k = 0; k < 40; ++k) {  // short pieces end anywhere in their last byte
    std::string s(random() % 300, '\0');
    for (char& c : s) c = "<>/=\"abcr0123"[random() % 13];
    out.push_back(s);
  }
  return out;
}

// zlib's raw inflater over a stream, giving into out (one byte more than the content, so that
// content too long shows).
struct ZlibInflater {
  ZlibInflater(const std::string& stream, size_t size) : out(size + 1, '\0'), in(stream.size()) {
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
  }
  ~ZlibInflater() { inflateEnd(&z); }
  size_t given() const { return out.size() - z.avail_out; }
  size_t bitsTaken() const { return (in - z.avail_in) * 8 - static_cast<size_t>(z.data_type & 7); }

  z_stream z{};
  std::string out;
  size_t in;
};

std::string zlibInflate(const std::string& stream, size_t size) {
  ZlibInflater inflater(stream, size);
  EXPECT_EQ(::inflate(&inflater.z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(inflater.z.avail_in, 0u) << "bytes after the final block";
  return inflater.out.substr(0, inflater.given());
}

TEST(SegmentDeflater, SegmentsJoinIntoOneStreamAndInflateAlone) {
  const std::vector<std::string> parts = contents();
  for (const int level : {1, 3, 6, 12}) {
    SegmentDeflater deflater;
    std::string joined;
    std::string content;
    for (const std::string& part : parts) {
      std::string segment;
      ASSERT_TRUE(deflater.deflate(part, level, segment)) << level;
      std::string alone;
      ASSERT_TRUE(deflater.inflate(segment, part.size(), alone)) << level;
      EXPECT_EQ(alone, part) << level;
      joined += segment;
      content += part;
    }
    joined.append(SegmentDeflater::kFinalBlock);
    EXPECT_EQ(zlibInflate(joined, content.size()), content) << level;
  }
}

// Where zlib's inflate stops block by block: the last block's header and the end of its bits.
StreamEnd zlibStreamEnd(const std::string& stream, size_t size) {
  ZlibInflater inflater(stream, size);
  size_t header = 0;
  while (::inflate(&inflater.z, Z_BLOCK) == Z_OK) {
    if ((inflater.z.data_type & 128) == 0) continue;  // not at a block's boundary
    if ((inflater.z.data_type & 64) != 0)             // after the last block
      return {header, inflater.bitsTaken(), inflater.given()};
    header = inflater.bitsTaken();
  }
  return {};
}

TEST(DeflateStreamEnd, AgreesWithZlibAndRefusesDamage) {
  std::mt19937 random(5);
  for (const std::string& part : contents()) {
    for (const int level : {0, 1, 6}) {
      z_stream z{};
      ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
      std::string stream(deflateBound(&z, part.size()), '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
      z.avail_in = static_cast<uInt>(part.size());
      z.next_out = reinterpret_cast<Bytef*>(stream.data());
      z.avail_out = static_cast<uInt>(stream.size());
      ASSERT_EQ(::deflate(&z, Z_FINISH), Z_STREAM_END);
      stream.resize(stream.size() - z.avail_out);
      deflateEnd(&z);
      const auto found = findStreamEnd(stream);
      ASSERT_TRUE(found) << part.size() << " at level " << level;
      const StreamEnd expected = zlibStreamEnd(stream, part.size());
      EXPECT_EQ(found->lastHeaderBit, expected.lastHeaderBit) << part.size();
      EXPECT_EQ(found->endBit, expected.endBit) << part.size();
      EXPECT_EQ(found->contentSize, part.size());
      // Cut short or with a bit turned, the walk fails or ends elsewhere, and reads nothing
      // beyond the bytes it is given.
      if (stream.size() < 2) continue;
      std::string cut = stream.substr(0, stream.size() / 2);
      EXPECT_FALSE(findStreamEnd(cut) && findStreamEnd(cut)->contentSize == part.size());
      std::string turned = stream;
      turned[random() % turned.size()] ^= static_cast<char>(1 << (random() % 8));
      (void)findStreamEnd(turned);
    }
  }
}

}  // namespace
}  // namespace gridmill::xlsx
