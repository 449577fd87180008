#include "os/paths.h"

#include <gtest/gtest.h>

namespace gridmill::os {
namespace {

TEST(Paths, FolderAndNameOfAPath) {
  struct Case {
    std::string path, directory, base;
  };
  const std::vector<Case> cases = {
      {"book.xlsx", ".", "book.xlsx"},
      {"/book.xlsx", "/", "book.xlsx"},
      {"/srv/data/book.xlsx", "/srv/data", "book.xlsx"},
      {"data/Übersicht.xlsx", "data", "Übersicht.xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(directoryOf(c.path), c.directory) << c.path;
    EXPECT_EQ(baseNameOf(c.path), c.base) << c.path;
    EXPECT_EQ(directoryOf(joinPath(c.directory, c.base)), c.directory) << c.path;
  }
}

TEST(Paths, TheSystemsSeparators) {
  // A backslash separates folders on Windows only; elsewhere it may be part of a name.
  EXPECT_EQ(directoryOf(R"(C:\Users\ada\book.xlsx)"),
            GRIDMILL_TEST_WINDOWS ? R"(C:\Users\ada)" : ".");
  EXPECT_EQ(baseNameOf(R"(C:\Users\ada\book.xlsx)"),
            GRIDMILL_TEST_WINDOWS ? "book.xlsx" : R"(C:\Users\ada\book.xlsx)");
  EXPECT_EQ(joinPath("data", "b.xlsx"), GRIDMILL_TEST_WINDOWS ? R"(data\b.xlsx)" : "data/b.xlsx");
  EXPECT_EQ(joinPath("data/", "b.xlsx"), "data/b.xlsx");
}

}  // namespace
}  // namespace gridmill::os
