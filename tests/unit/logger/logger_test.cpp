#include "logger/logger.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#if defined(__unix__)
#include <sys/stat.h>
#endif

#include "os/log_file.h"

namespace gridmill::logger {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// What some tests need of the system, and why they are skipped where it is missing.
constexpr const char* kNoPermissionBits = "Windows files have no POSIX permission bits";
// A file whose every write fails: Linux's /dev/full; other systems have no such device.
#if defined(__linux__)
constexpr bool kHasFullDevice = true;
#else
constexpr bool kHasFullDevice = false;
#endif
constexpr const char* kNoFullDevice = "no /dev/full (a device whose writes fail) on this system";

// Standard output as the tests see it: every write call as it arrived; can be made to fail.
class CapturedOutput final : public Writer {
 public:
  Status write(std::string_view record) override {
    std::lock_guard lock(mu_);
    if (failing_) return fail("write /dev/stdout: broken pipe");
    writes_.emplace_back(record);
    return {};
  }
  void setFailing(bool failing) {
    std::lock_guard lock(mu_);
    failing_ = failing;
  }
  std::vector<std::string> writes() const {
    std::lock_guard lock(mu_);
    return writes_;
  }

 private:
  mutable std::mutex mu_;
  bool failing_ = false;
  std::vector<std::string> writes_;
};

Timestamp pinnedTime() {
  return Timestamp{
      sys_days(year(2024) / May / 6) + hours(5) + minutes(8) + seconds(9) + milliseconds(250),
      hours(2)};
}

constexpr const char* kTextRecord =
    "time=2024-05-06T07:08:09.250+02:00 level=INFO msg=listening addr=localhost:3000\n";
constexpr const char* kJSONRecord =
    R"({"time":"2024-05-06T07:08:09.25+02:00","level":"INFO","msg":"listening",)"
    R"("addr":"localhost:3000"})"
    "\n";
constexpr const char* kTextError =
    "time=2024-05-06T07:08:09.250+02:00 level=ERROR msg=\"server error\" error=\"listen tcp: "
    "address in use\"\n";
constexpr const char* kJSONError =
    R"({"time":"2024-05-06T07:08:09.25+02:00","level":"ERROR","msg":"server error",)"
    R"("error":"listen tcp: address in use"})"
    "\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("gridmill-logger-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Result<Logger> make(bool quiet, const std::string& logFile) {
    return newLogger(quiet, true, logFile, Options{[] { return pinnedTime(); }, out_});
  }

  // One record of each written level, and one that is dropped.
  static void logThree(const Logger& log) {
    log.info("listening", {{"addr", "localhost:3000"}});
    log.debug("never written", {{"addr", "x"}});
    log.error("server error", {{"error", Error("listen tcp: address in use")}});
  }

  fs::path dir_;
  std::shared_ptr<CapturedOutput> out_ = std::make_shared<CapturedOutput>();
};

TEST_F(LoggerTest, DestinationsAndForms) {
  const struct {
    std::string name;
    bool quiet;
    bool withFile;
    std::vector<std::string> stdoutWrites;
    std::string file;
  } cases[] = {
      {"text to standard output", false, false, {kTextRecord, kTextError}, ""},
      {"text to standard output and the file",
       false,
       true,
       {kTextRecord, kTextError},
       std::string(kTextRecord) + kTextError},
      {"quiet discards everything", true, false, {}, ""},
      {"quiet with a file writes JSON to both",
       true,
       true,
       {kJSONRecord, kJSONError},
       std::string(kJSONRecord) + kJSONError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_ = std::make_shared<CapturedOutput>();
    const fs::path file = dir_ / (c.name + ".log");
    auto log = make(c.quiet, c.withFile ? file.string() : "");
    ASSERT_TRUE(log.has_value()) << log.error().message();
    logThree(*log);
    EXPECT_EQ(out_->writes(), c.stdoutWrites);  // one write call per record
    EXPECT_EQ(fs::exists(file), c.withFile);
    if (c.withFile) {
      EXPECT_EQ(readFile(file), c.file);
    }
    EXPECT_EQ(log->quiet(), c.quiet);
    EXPECT_EQ(log->logFile(), c.withFile ? file.string() : "");
  }
}

TEST_F(LoggerTest, KeepsItsSettings) {
  auto log = newLogger(true, false, "", Options{});
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->quiet());
  EXPECT_FALSE(log->logReads());
  EXPECT_EQ(log->logFile(), "");
}

TEST_F(LoggerTest, FailedStandardOutputKeepsTheRecordFromTheFile) {
  const fs::path file = dir_ / "g.log";
  auto log = make(false, file.string());
  ASSERT_TRUE(log.has_value());
  out_->setFailing(true);
  log->info("listening", {{"addr", "localhost:3000"}});
  out_->setFailing(false);
  log->error("server error", {{"error", Error("listen tcp: address in use")}});
  EXPECT_EQ(readFile(file), kTextError);
}

TEST_F(LoggerTest, AppendsToAnExistingFile) {
  const fs::path file = dir_ / "g.log";
  {
    std::ofstream earlier(file, std::ios::binary);
    earlier << "earlier line\n";
  }
  for (int start = 0; start < 2; ++start) {
    auto log = make(true, file.string());
    ASSERT_TRUE(log.has_value());
    log->info("listening", {{"addr", "localhost:3000"}});
  }
  EXPECT_EQ(readFile(file), std::string("earlier line\n") + kJSONRecord + kJSONRecord);
}

TEST_F(LoggerTest, CreatesTheFileWithMode0644) {
#if defined(__unix__)
  const mode_t previous = ::umask(022);
  const fs::path file = dir_ / "new.log";
  auto log = make(false, file.string());
  ::umask(previous);
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
#else
  GTEST_SKIP() << kNoPermissionBits;
#endif
}

TEST_F(LoggerTest, KeepsTheModeOfAnExistingFile) {
  if (GRIDMILL_TEST_WINDOWS) GTEST_SKIP() << kNoPermissionBits;
  const fs::path file = dir_ / "old.log";
  std::ofstream(file) << "x\n";
  fs::permissions(file, fs::perms(0600));
  auto log = make(false, file.string());
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
}

TEST_F(LoggerTest, OpeningErrorsNameThePathAndTheReason) {
  const std::string missing = (dir_ / "no-such-dir" / "g.log").string();
  auto log = make(false, missing);
  ASSERT_FALSE(log.has_value());
  EXPECT_EQ(log.error().message(), "open " + missing + ": no such file or directory");

  auto onDirectory = make(true, dir_.string());
  ASSERT_FALSE(onDirectory.has_value());
  // Windows' C library gives no reason of its own for a folder.
  EXPECT_EQ(onDirectory.error().message(),
            "open " + dir_.string() +
                (GRIDMILL_TEST_WINDOWS ? ": permission denied" : ": is a directory"));
  EXPECT_TRUE(out_->writes().empty());
}

TEST_F(LoggerTest, CopiesShareOneDestination) {
  const fs::path file = dir_ / "g.log";
  auto log = make(false, file.string());
  ASSERT_TRUE(log.has_value());
  const Logger copy = *log;
  log = make(false, "");  // the original handle goes away; the copy keeps the file open
  copy.info("listening", {{"addr", "localhost:3000"}});
  EXPECT_EQ(readFile(file), kTextRecord);
}

TEST_F(LoggerTest, ConcurrentRecordsStayWholeAndInOneOrder) {
  const fs::path file = dir_ / "g.log";
  auto log = make(false, file.string());
  ASSERT_TRUE(log.has_value());
  constexpr int kThreads = 8;
  constexpr int kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kRecords; ++i) {
        log->info("request served", {{"thread", t},
                                     {"n", i},
                                     {"path", std::string(100 + i, 'x')},
                                     {"tables", AttrValue::TextList{"Orders", "People"}}});
      }
    });
  }
  for (auto& t : threads) t.join();

  const auto writes = out_->writes();
  ASSERT_EQ(writes.size(), size_t{kThreads * kRecords});
  std::string joined;
  for (const auto& w : writes) {
    // std::regex: gtest's own regular expressions on Windows have no bracket expressions.
    static const std::regex kRecord(
        "time=\\S+ level=INFO msg=\"request served\" thread=[0-9] n=[0-9]+ path=x+ "
        "tables=\"\\[Orders People\\]\"\n");
    EXPECT_TRUE(std::regex_match(w, kRecord)) << w;
    joined += w;
  }
  EXPECT_EQ(readFile(file), joined);  // same records, same order
}

// The real standard output and the real clock, end to end.
TEST(LoggerStandardOutput, WritesTextRecordsToStandardOutput) {
  auto log = newLogger(false, true, "");
  ASSERT_TRUE(log.has_value());
  ::testing::internal::CaptureStdout();
  log->info("hello", {{"n", 1}});
  log->debug("dropped");
  const std::string captured = ::testing::internal::GetCapturedStdout();
  // std::regex: gtest's own regular expressions on Windows have no bracket expressions.
  static const std::regex kRecord(
      "time=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"
      "(Z|[+-][0-9]{2}:[0-9]{2}) level=INFO msg=hello n=1\n");
  EXPECT_TRUE(std::regex_match(captured, kRecord)) << captured;
}

TEST(LoggerStandardOutput, QuietWithoutFileWritesNothing) {
  auto log = newLogger(true, true, "");
  ASSERT_TRUE(log.has_value());
  ::testing::internal::CaptureStdout();
  log->info("hello");
  log->error("bad");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(OutputFile, WritesWholeTexts) {
  const fs::path file =
      fs::temp_directory_path() / ("gridmill-outfile-" + std::to_string(std::random_device{}()));
  {
    auto out = os::OutputFile::openForAppend(file.string());
    ASSERT_TRUE(out.has_value());
    const std::string big(1 << 20, 'y');
    ASSERT_TRUE(out->write(big).has_value());
    os::OutputFile moved = std::move(*out);
    ASSERT_TRUE(moved.write("\n").has_value());
  }
  EXPECT_EQ(fs::file_size(file), size_t{(1 << 20) + 1});
  fs::remove(file);
}

TEST(OutputFile, ReportsAFailedWrite) {
  if (!kHasFullDevice) GTEST_SKIP() << kNoFullDevice;
  auto full = os::OutputFile::openForAppend("/dev/full");
  ASSERT_TRUE(full.has_value());
  const Status written = full->write("x\n");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().message(), "write /dev/full: no space left on device");
}

// A failing log file does not stop the records on standard output.
TEST_F(LoggerTest, FailingFileKeepsStandardOutput) {
  if (!kHasFullDevice) GTEST_SKIP() << kNoFullDevice;
  auto log = make(false, "/dev/full");
  ASSERT_TRUE(log.has_value());
  logThree(*log);
  EXPECT_EQ(out_->writes(), (std::vector<std::string>{kTextRecord, kTextError}));
}

}  // namespace
}  // namespace gridmill::logger
