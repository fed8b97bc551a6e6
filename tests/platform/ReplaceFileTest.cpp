// Replacing a file whole: the new bytes arrive complete or not at all, and a failure (a full
// disk, a folder that cannot be written) leaves the old file as it was and no temporary file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/FileFailures.h"
#include "common/TempDir.h"
#include "platform/Files.h"

namespace {

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace

TEST(ReplaceFile, WritesNewFilesAndReplacesOldOnesWhole) {
  TempDir dir;
  const std::string name = dir.path + "/slot.sav";
  const std::vector<char> big(200000, 'x');
  ASSERT_TRUE(platform::ReplaceFile(name, big.data(), big.size()));
  EXPECT_EQ(Contents(name), std::string(big.begin(), big.end()));
  ASSERT_TRUE(platform::ReplaceFile(dir.path + "/SLOT.SAV", "new", 3));  // the same file, by its case-free name
  EXPECT_EQ(Contents(name), "new");
  EXPECT_EQ(Entries(dir.path), 1u);
  ASSERT_TRUE(platform::ReplaceFile(name, nullptr, 0));
  EXPECT_EQ(Contents(name), "");
}

TEST(ReplaceFile, AFullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string name = dir.path + "/slot.sav";
  ASSERT_TRUE(platform::ReplaceFile(name, "old", 3));
  const std::vector<char> big(100000, 'y');
  {
    FileSizeLimit full(4096);
    EXPECT_FALSE(platform::ReplaceFile(name, big.data(), big.size()));
  }
  EXPECT_EQ(Contents(name), "old");
  EXPECT_EQ(Entries(dir.path), 1u) << "the temporary file is gone";
}

TEST(ReplaceFile, AReadOnlyFolderKeepsTheOldFile) {
  TempDir dir;
  const std::string folder = dir.path + "/ro";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string name = folder + "/slot.sav";
  ASSERT_TRUE(platform::ReplaceFile(name, "old", 3));
  ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  const int written = RunUnprivileged([&] { return platform::ReplaceFile(name, "new", 3); });
  ::chmod(folder.c_str(), 0755);
  ASSERT_NE(written, -1);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(Contents(name), "old");
  EXPECT_EQ(Entries(folder), 1u);
  // A folder that does not exist fails the same way.
  EXPECT_FALSE(platform::ReplaceFile(dir.path + "/none/slot.sav", "x", 1));
}
