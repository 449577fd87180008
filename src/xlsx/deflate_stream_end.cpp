#include "xlsx/deflate_stream_end.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace gridmill::xlsx {

namespace {

class BitReader {
 public:
  explicit BitReader(std::string_view in) : in_(in) {}
  // Bits [pos, pos + n) as a number, n <= 32; beyond the end read as zero (overrun noted).
  uint32_t peek(unsigned n) {
    fill(n);
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << n) - 1));
  }
  void drop(unsigned n) {
    buffer_ >>= n;
    count_ -= n;
    pos_ += n;
  }
  uint32_t take(unsigned n) {
    const uint32_t v = peek(n);
    drop(n);
    return v;
  }
  void alignToByte() { take((8 - pos_ % 8) % 8); }
  size_t pos() const { return pos_; }
  bool overrun() const { return pos_ > in_.size() * 8; }

 private:
  void fill(unsigned n) {
    if (count_ >= n) return;
    if (next_ + 8 <= in_.size()) {
      // Eight bytes at once (little-endian): the bits past those counted are the next ones too,
      // and are ORed in again as the same bits later.
      uint64_t v;
      std::memcpy(&v, in_.data() + next_, 8);
      buffer_ |= v << count_;
      const unsigned bytes = (63 - count_) / 8;
      next_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ < n) {
      const size_t byte = next_++;
      const uint64_t b = byte < in_.size() ? static_cast<unsigned char>(in_[byte]) : 0;
      buffer_ |= b << count_;
      count_ += 8;
    }
  }
  std::string_view in_;
  uint64_t buffer_ = 0;
  unsigned count_ = 0;
  size_t next_ = 0;
  size_t pos_ = 0;
};

// A canonical Huffman code: a table on the first kFastBits bits, the counts for longer codes.
class Code {
 public:
  static constexpr unsigned kFastBits = 11;
  static constexpr unsigned kMaxBits = 15;
  // From the code lengths of n symbols; false when they make no valid code.
  bool build(const uint8_t* lengths, unsigned n) {
    count_.fill(0);
    for (unsigned s = 0; s < n; ++s) ++count_[lengths[s]];
    count_[0] = 0;
    int left = 1;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      left <<= 1;
      left -= count_[len];
      if (left < 0) return false;  // over-subscribed
    }
    std::array<uint16_t, kMaxBits + 2> offs{};
    for (unsigned len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + count_[len];
    for (unsigned s = 0; s < n; ++s)
      if (lengths[s] != 0) symbol_[offs[lengths[s]]++] = static_cast<uint16_t>(s);
    fast_.fill(0);
    // Canonical codes in order: code of length len, reversed, fills every entry it prefixes.
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned len = 1; len <= kFastBits; ++len) {
      for (unsigned k = 0; k < count_[len]; ++k, ++code, ++index) {
        unsigned reversed = 0;
        for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        const uint32_t entry = (static_cast<uint32_t>(symbol_[index]) << 4) | len;
        for (unsigned fill = reversed; fill < (1u << kFastBits); fill += 1u << len)
          fast_[fill] = entry;
      }
      code <<= 1;
    }
    return true;
  }
  // The next symbol; -1 for bits that are no code.
  int decode(BitReader& bits) const {
    const uint32_t entry = fast_[bits.peek(kFastBits)];
    if (entry != 0) {
      bits.drop(entry & 15);
      return static_cast<int>(entry >> 4);
    }
    // Longer than kFastBits (or none): bit by bit, as the canonical order gives them.
    const uint32_t window = bits.peek(kMaxBits);
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((window >> (len - 1)) & 1u);
      const int count = count_[len];
      if (code - count < first) {
        bits.drop(len);
        return symbol_[static_cast<size_t>(index + (code - first))];
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  std::array<uint16_t, kMaxBits + 1> count_{};
  std::array<uint16_t, 288> symbol_{};
  std::array<uint32_t, 1u << kFastBits> fast_{};
};

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Walks the symbols of one Huffman block up to its end-of-block code.
bool walkCodes(BitReader& bits, const Code& lengths, const Code& distances, size_t& size) {
  for (;;) {
    const int symbol = lengths.decode(bits);
    if (symbol < 0 || bits.overrun()) return false;
    if (symbol < 256) {
      ++size;
      continue;
    }
    if (symbol == 256) return true;
    const int l = symbol - 257;
    if (l >= 29) return false;
    size += kLengthBase[l] + bits.take(kLengthExtra[l]);
    const int d = distances.decode(bits);
    if (d < 0 || d >= 30) return false;
    bits.take(kDistanceExtra[d]);  // the distance itself does not matter here
  }
}

bool readDynamicCodes(BitReader& bits, Code& lengths, Code& distances) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  const unsigned nlen = bits.take(5) + 257;
  const unsigned ndist = bits.take(5) + 1;
  const unsigned ncode = bits.take(4) + 4;
  if (nlen > 286 || ndist > 30) return false;
  uint8_t len[320] = {};
  for (unsigned k = 0; k < ncode; ++k) len[kOrder[k]] = static_cast<uint8_t>(bits.take(3));
  Code codes;
  if (!codes.build(len, 19)) return false;
  uint8_t all[320] = {};
  unsigned k = 0;
  while (k < nlen + ndist) {
    const int symbol = codes.decode(bits);
    if (symbol < 0 || bits.overrun()) return false;
    if (symbol < 16) {
      all[k++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (k == 0) return false;
      value = all[k - 1];
      repeat = 3 + bits.take(2);
    } else if (symbol == 17) {
      repeat = 3 + bits.take(3);
    } else {
      repeat = 11 + bits.take(7);
    }
    if (k + repeat > nlen + ndist) return false;
    while (repeat-- > 0) all[k++] = value;
  }
  if (all[256] == 0) return false;  // no end-of-block code
  return lengths.build(all, nlen) && distances.build(all + nlen, ndist);
}

}  // namespace

Result<StreamEnd> findStreamEnd(std::string_view stream) {
  BitReader bits(stream);
  Code lengths, distances;
  bool fixedReady = false;
  size_t size = 0;
  for (;;) {
    const size_t header = bits.pos();
    const bool last = bits.take(1) != 0;
    const unsigned type = bits.take(2);
    if (type == 0) {
      bits.alignToByte();
      const uint32_t n = bits.take(16);
      const uint32_t complement = bits.take(16);
      if ((n ^ 0xffff) != complement) return fail("damaged deflate stream");
      for (uint32_t k = 0; k < n; ++k) bits.take(8);  // fine: few stored blocks
      size += n;
    } else if (type == 1) {
      if (!fixedReady) {
        uint8_t len[320];
        for (unsigned k = 0; k < 144; ++k) len[k] = 8;
        for (unsigned k = 144; k < 256; ++k) len[k] = 9;
        for (unsigned k = 256; k < 280; ++k) len[k] = 7;
        for (unsigned k = 280; k < 288; ++k) len[k] = 8;
        for (unsigned k = 0; k < 30; ++k) len[288 + k] = 5;
        lengths.build(len, 288);
        distances.build(len + 288, 30);
      }
      fixedReady = true;
      if (!walkCodes(bits, lengths, distances, size)) return fail("damaged deflate stream");
    } else if (type == 2) {
      fixedReady = false;
      if (!readDynamicCodes(bits, lengths, distances)) return fail("damaged deflate stream");
      if (!walkCodes(bits, lengths, distances, size)) return fail("damaged deflate stream");
    } else {
      return fail("damaged deflate stream");
    }
    if (bits.overrun()) return fail("damaged deflate stream");
    if (last) {
      return StreamEnd{.lastHeaderBit = header, .endBit = bits.pos(), .contentSize = size};
    }
  }
}

}  // namespace gridmill::xlsx
