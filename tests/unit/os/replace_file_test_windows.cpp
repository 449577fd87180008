// The durable replace on Windows: UTF-16 names, and a workbook that another program holds open.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/file_system.h"

namespace gridmill::os {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("gridmill-os-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    path_ = dir_ / fs::path(u8"Übersicht ✓.xlsx");
    std::ofstream(path_, std::ios::binary) << "old";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t filesInFolder() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
  }
  // Opens the file as a spreadsheet program does: no one else may write, rename or delete it.
  HANDLE holdOpen() const {
    return CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(ReplaceFile, WritesANonASCIINameWithBinaryContent) {
  const std::string data("a\r\nb\nc\x1a\0d", 9);  // what text mode would change
  auto written = replaceFile(realFileSystem(), utf8(path_), data);
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(content(), data);
  EXPECT_EQ(filesInFolder(), 1u);
  auto now = realFileSystem().status(utf8(path_));
  ASSERT_TRUE(now);
  EXPECT_EQ(now->identity, *written);
}

TEST_F(ReplaceFile, AFileHeldOpenElsewhereIsLeftAsItWasUntilReleased) {
  const HANDLE held = holdOpen();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto refused = replaceFile(realFileSystem(), utf8(path_), "new");
  CloseHandle(held);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("open in another program"), std::string::npos)
      << refused.error().message();
  EXPECT_EQ(content(), "old");
  EXPECT_EQ(filesInFolder(), 1u);  // no temporary file left behind

  ASSERT_TRUE(replaceFile(realFileSystem(), utf8(path_), "new"));
  EXPECT_EQ(content(), "new");
}

TEST_F(ReplaceFile, AFileHeldForAMomentIsReplacedOnceReleased) {
  const HANDLE held = holdOpen();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread releaser([held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(held);
  });
  auto written = replaceFile(realFileSystem(), utf8(path_), "new");
  releaser.join();
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(content(), "new");
}

}  // namespace
}  // namespace gridmill::os
