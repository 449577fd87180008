#include "xlsx/background_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gridmill::xlsx {
namespace {

std::string bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

TEST(BackgroundWriter, WritesTheBufferInOrderAsItIsFilled) {
  constexpr size_t kPiece = BackgroundWriter::kPieceBytes;
  struct Case {
    size_t total;
    size_t step;  // how far each report moves the filling
  };
  for (const Case c : {Case{0, 1}, Case{10, 3}, Case{kPiece, kPiece}, Case{3 * kPiece + 17, 4096},
                       Case{5 * kPiece / 2, kPiece - 1}}) {
    const std::string buffer = bytes(c.total);
    std::string written;
    std::vector<size_t> pieces;
    const os::PieceWriter write = [&](std::string_view piece) -> Status {
      written.append(piece);
      pieces.push_back(piece.size());
      return {};
    };
    BackgroundWriter writer(buffer.data(), write);
    for (size_t filled = c.step; filled < c.total; filled += c.step) writer.filledTo(filled);
    ASSERT_TRUE(writer.finish(c.total));
    EXPECT_EQ(written, buffer) << c.total << " by " << c.step;
    // Every piece but the last is a large one.
    for (size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_GE(pieces[i], kPiece);
  }
}

TEST(BackgroundWriter, StopsAtTheFirstFailedWriteAndReportsIt) {
  constexpr size_t kPiece = BackgroundWriter::kPieceBytes;
  const std::string buffer = bytes(4 * kPiece);
  // The disk is full past the first piece.
  size_t offset = 0;
  int failures = 0;
  int callsAfterFailure = 0;
  const os::PieceWriter write = [&](std::string_view piece) -> Status {
    if (failures != 0) ++callsAfterFailure;
    offset += piece.size();
    if (offset <= kPiece) return {};
    ++failures;
    return fail("write: no space left on device");
  };
  BackgroundWriter writer(buffer.data(), write);
  for (size_t filled = kPiece; filled < buffer.size(); filled += kPiece) writer.filledTo(filled);
  const Status done = writer.finish(buffer.size());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "write: no space left on device");
  EXPECT_EQ(callsAfterFailure, 0);
}

TEST(BackgroundWriter, AbandonedWritesNothingPastWhatWasReported) {
  constexpr size_t kPiece = BackgroundWriter::kPieceBytes;
  const std::string buffer = bytes(3 * kPiece);
  std::string written;
  const os::PieceWriter write = [&](std::string_view piece) -> Status {
    written.append(piece);
    return {};
  };
  {
    BackgroundWriter writer(buffer.data(), write);
    writer.filledTo(kPiece);
  }
  EXPECT_LE(written.size(), kPiece);
  EXPECT_EQ(written, buffer.substr(0, written.size()));
}

}  // namespace
}  // namespace gridmill::xlsx
