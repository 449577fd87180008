#include "os/large_buffer.h"

#include <gtest/gtest.h>

namespace gridmill::os {
namespace {

// Giving back the memory of a range leaves the bytes around it, the size and the capacity as they
// were, and the range can be written again.
TEST(LargeBuffer, DiscardGivesBackOnlyTheRange) {
  constexpr size_t kMiB = size_t{1} << 20;
  LargeBuffer buffer;
  buffer.resize(9 * kMiB);
  for (size_t i = 0; i < buffer.size(); ++i) buffer.data()[i] = static_cast<char>('a' + i % 26);
  const size_t from = kMiB + 5, to = 7 * kMiB - 3;
  const size_t capacity = buffer.capacity();
  buffer.discard(from, to);
  EXPECT_EQ(buffer.size(), 9 * kMiB);
  EXPECT_EQ(buffer.capacity(), capacity);
  size_t changedOutside = 0;
  for (size_t i = 0; i < buffer.size(); ++i) {
    if ((i < from || i >= to) && buffer.data()[i] != static_cast<char>('a' + i % 26))
      ++changedOutside;
  }
  EXPECT_EQ(changedOutside, 0u);
  for (size_t i = from; i < to; ++i) buffer.data()[i] = 'z';
  EXPECT_EQ(buffer.view().substr(from, 3), "zzz");
  EXPECT_EQ(buffer.view().substr(to - 3, 4), std::string("zzz") + static_cast<char>('a' + to % 26));
  // Ranges outside the buffer or empty change nothing.
  buffer.discard(to, from);
  buffer.discard(0, capacity + 1);
  EXPECT_EQ(buffer.view().substr(from, 1), "z");
}

}  // namespace
}  // namespace gridmill::os
