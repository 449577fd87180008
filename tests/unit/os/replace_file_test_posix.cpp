#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "os/file_system.h"

namespace gridmill::os {
namespace {

// Records the steps of a replacement in order; the rename fails when asked to.
class RecordingFileSystem : public FileSystem {
 public:
  std::vector<std::string> steps;
  bool failRename = false;
  int held = -1;

  int holdOpen(const std::string& path) override {
    steps.push_back("hold");
    return held = FileSystem::holdOpen(path);
  }
  Status rename(const std::string& from, const std::string& to) override {
    steps.push_back("rename");
    if (failRename) return fail("rename " + from + " to " + to + ": permission denied");
    return FileSystem::rename(from, to);
  }
  Status syncDirectory(const std::string& directory) override {
    steps.push_back("sync directory");
    return FileSystem::syncDirectory(directory);
  }
  std::vector<std::pair<uint64_t, uint64_t>> writebacks;  // offset, length
  void startWriteback(int handle, uint64_t offset, uint64_t length) override {
    writebacks.emplace_back(offset, length);
    FileSystem::startWriteback(handle, offset, length);
  }
};

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("gridmill-replace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "book.xlsx").string();
    std::ofstream(path_, std::ios::binary) << "old";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t filesInDirectory() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(ReplaceFileTest, HandsOverTheReplacedFileOnlyOnceTheReplacementIsDurable) {
  RecordingFileSystem fs;
  std::vector<int> handed;
  const ContentProducer pieces = [](const PieceWriter& write) -> Status {
    if (auto s = write("ne"); !s) return s;
    return write("w");
  };
  const ReplacedFileCloser closeLater = [&](int handle) {
    fs.steps.push_back("handed");
    handed.push_back(handle);
    EXPECT_TRUE(fs.close(handle));
  };
  ASSERT_TRUE(replaceFile(fs, path_, pieces, closeLater));
  EXPECT_EQ(content(), "new");
  EXPECT_EQ(fs.steps, (std::vector<std::string>{"hold", "rename", "sync directory", "handed"}));
  EXPECT_GE(fs.held, 0);
  EXPECT_EQ(handed, std::vector<int>{fs.held});
  EXPECT_EQ(filesInDirectory(), 1u);

  // Without someone to hand it to, the old file is not held.
  fs.steps.clear();
  ASSERT_TRUE(replaceFile(fs, path_, "newer"));
  EXPECT_EQ(content(), "newer");
  EXPECT_EQ(fs.steps, (std::vector<std::string>{"rename", "sync directory"}));
}

TEST_F(ReplaceFileTest, AFailedRenameStillHandsOverTheHeldFileAndLeavesTheOldOne) {
  RecordingFileSystem fs;
  fs.failRename = true;
  int handed = 0;
  const ReplacedFileCloser closeLater = [&](int handle) {
    ++handed;
    EXPECT_TRUE(fs.close(handle));
  };
  const auto replaced = replaceFile(
      fs, path_, [](const PieceWriter& write) { return write("new"); }, closeLater);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(handed, 1);
  EXPECT_EQ(content(), "old");
  EXPECT_EQ(filesInDirectory(), 1u);

  // A producer that fails leaves the old file too, and holds nothing.
  fs.failRename = false;
  fs.steps.clear();
  const auto refused = replaceFile(
      fs, path_, [](const PieceWriter&) -> Status { return fail("workbook too large to write"); },
      closeLater);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "workbook too large to write");
  EXPECT_TRUE(fs.steps.empty());
  EXPECT_EQ(content(), "old");
  EXPECT_EQ(filesInDirectory(), 1u);
}

// A file of many megabytes, written in pieces that are put on the disk as they go, reads back
// whole, byte for byte.
TEST_F(ReplaceFileTest, ALargeFileWrittenInPiecesReadsBackWhole) {
  constexpr size_t kPiece = size_t{1} << 20;
  std::string data(10 * kPiece + 3, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7919 % 251);
  RecordingFileSystem fs;
  const ContentProducer pieces = [&](const PieceWriter& write) -> Status {
    for (size_t at = 0; at < data.size(); at += kPiece) {
      if (auto s = write(std::string_view(data).substr(at, kPiece)); !s) return s;
    }
    return {};
  };
  ASSERT_TRUE(replaceFile(fs, path_, pieces));
  ASSERT_EQ(fs.writebacks.size(), 11u);
  uint64_t next = 0;
  for (const auto& [offset, length] : fs.writebacks) {
    EXPECT_EQ(offset, next);
    next = offset + length;
  }
  EXPECT_EQ(next, data.size());

  LargeBuffer read;
  FileStatus status;
  ASSERT_TRUE(fs.readWhole(path_, read, status));
  EXPECT_EQ(status.identity.size, data.size());
  EXPECT_TRUE(read.view() == data);
}

}  // namespace
}  // namespace gridmill::os
