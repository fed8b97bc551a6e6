#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "common/TempDir.h"

using namespace platform;

TEST(Files, CaseInsensitiveResolutionAndBackslashes) {
  TempDir dir;
  ::mkdir((dir.path + "/Data").c_str(), 0755);
  std::ofstream(dir.path + "/Data/MORVANEL.arc") << "hello";
  struct { std::string name; bool exists; } cases[] = {
      {dir.path + "/Data/MORVANEL.arc", true},
      {dir.path + "/data/morvanel.ARC", true},
      {dir.path + "\\DATA\\Morvanel.Arc", true},
      {dir.path + "/Data/MORVANEL.ar", false},
      {dir.path + "/Data", false},  // a folder is not a file
  };
  for (auto& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
  EXPECT_TRUE(DirectoryExists(dir.path + "\\data"));
}

TEST(Files, RelativeNamesResolveAgainstCurrentDirectory) {
  TempDir dir;
  std::ofstream(dir.path + "/Morvanel.SCB") << "x";
  CurrentDirGuard guard;
  ASSERT_TRUE(SetCurrentDir(dir.path));
  EXPECT_TRUE(FileExists("MORVANEL.SCB"));
  EXPECT_FALSE(SetCurrentDir(dir.path + "/missing"));
  EXPECT_TRUE(FileExists("MORVANEL.SCB"));  // a failed change leaves the directory alone
}

TEST(Files, ShiftJisNamesMapToHostNames) {
  TempDir dir;
  std::ofstream(dir.path + "/ソフト.txt") << "x";
  EXPECT_TRUE(FileExists(dir.path + "/\x83\x5C\x83\x74\x83\x67.txt"));
}

TEST(Files, ReadWriteSeekAndPositionedOpen) {
  TempDir dir;
  std::string name = dir.path + "/f.bin";
  int h = FileCreate(name);
  ASSERT_GE(h, 0);
  EXPECT_EQ(FileWrite(h, "0123456789", 10), 10);
  FileClose(h);

  h = FileOpenAt(name, 4);
  ASSERT_GE(h, 0);
  char buf[16] = {};
  EXPECT_EQ(FileRead(h, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(FileTell(h), 7);
  EXPECT_EQ(FileRead(h, buf, 16), 3);  // short read at the end is not an error
  EXPECT_EQ(FileRead(h, buf, 16), 0);
  EXPECT_EQ(FileSeek(h, 0, soBeginning), 0);
  EXPECT_EQ(FileSeek(h, -2, soEnd), 8);
  EXPECT_EQ(FileSizeOf(h), 10);
  FileClose(h);

  EXPECT_EQ(FileOpenAt(name, 11), -1);  // past the end
  EXPECT_GE(h = FileOpenAt(name, 10), 0);
  FileClose(h);
  EXPECT_EQ(FileOpen(dir.path + "/none"), -1);
  // Every open is counted, found or not; creating is not an open.
  const int64_t opens = FileOpenCount();
  FileClose(FileOpenAt(name, 2));
  EXPECT_EQ(FileOpen(dir.path + "/none"), -1);
  FileClose(FileCreate(dir.path + "/new.bin"));
  EXPECT_EQ(FileOpenCount() - opens, 2);
  EXPECT_EQ(FileRead(-1, buf, 1), -1);
  EXPECT_EQ(FileWrite(-1, buf, 1), -1);
  EXPECT_EQ(FileSeek(-1, 0, soBeginning), -1);
}

TEST(Files, CreateKeepsSpellingOfNewFileAndMatchesExistingFolders) {
  TempDir dir;
  ::mkdir((dir.path + "/Save").c_str(), 0755);
  int h = FileCreate(dir.path + "\\save\\MORVANEL0.Sav");
  ASSERT_GE(h, 0);
  FileClose(h);
  struct stat st;
  EXPECT_EQ(::stat((dir.path + "/Save/MORVANEL0.Sav").c_str(), &st), 0);
  // Creating it again under another case overwrites the same file.
  h = FileCreate(dir.path + "/SAVE/morvanel0.sav");
  ASSERT_GE(h, 0);
  FileClose(h);
  EXPECT_TRUE(RenameFile(dir.path + "/save/MORVANEL0.SAV", dir.path + "/Save/b"));
  EXPECT_TRUE(FileExists(dir.path + "/Save/B"));
  EXPECT_TRUE(DeleteFile(dir.path + "/Save/B"));
  EXPECT_FALSE(FileExists(dir.path + "/Save/B"));
}

TEST(Files, HostNamesOutsideCp932StillResolve) {
  // "josé" has no CP932 form, so the registry hands it back as its UTF-8 bytes; those bytes
  // also read as half-width kana in CP932 and must not be converted a second time.
  TempDir dir;
  ::mkdir((dir.path + "/jos\xC3\xA9").c_str(), 0755);
  std::ofstream(dir.path + "/jos\xC3\xA9/Morvanel") << "x";
  EXPECT_TRUE(FileExists(dir.path + "/jos\xC3\xA9/MORVANEL"));
  EXPECT_TRUE(DirectoryExists(dir.path + "/jos\xC3\xA9"));
}
