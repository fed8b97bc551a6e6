/*
 * Checks how drive letters are worked out and used: a table is built from mount-table text plus
 * folders listed by hand, the listed folders are read from a registry file, and names such as E:\x
 * are then resolved through the table. The last test covers real paths and whether a file lies
 * inside a folder. The test drives and the registry folder outlast the test that sets them, so
 * each such test puts them back at its end.
 */
#include "platform/Drives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common/TempDir.h"
#include "platform/Files.h"
#include "platform/Registry.h"

using namespace platform;

TEST(Drives, TableFromMountsAndListedFolders) {
  // The double backslash leaves \040 in the text, the mount table's escape for a space, so the
  // root must come out as /mnt/My Disc. The sr1 line has type auto and must still count as a disc,
  // while the ext4, proc and broken lines give no drive.
  const std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/loop3 /mnt/My\\040Disc udf ro 0 0\n"
      "/dev/sr1 /media/cdrom1 auto ro 0 0\n"
      "broken line\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> listed;
    std::vector<DriveEntry> want;
  } cases[] = {
      {"mounts alone: letters from D on, in the table's order",
       {},
       {{'D', "/media/cdrom", DriveType::CdRom},
        {'E', "/mnt/My Disc", DriveType::CdRom},
        {'F', "/media/cdrom1", DriveType::CdRom}}},
      {"a listed folder keeps its letter; mounts go round it",
       {{"E", "/home/u/disc"}},
       {{'D', "/media/cdrom", DriveType::CdRom},
        {'E', "/home/u/disc", DriveType::CdRom},
        {'F', "/mnt/My Disc", DriveType::CdRom},
        {'G', "/media/cdrom1", DriveType::CdRom}}},
      {"types, lower-case letters, a colon; bad entries are passed over",
       {{"d:", "/copy,cdrom"}, {"c", "/data , fixed"}, {"Q", "/x,floppy"}, {"AB", "/y"}, {"z", ""}},
       {{'C', "/data", DriveType::Fixed},
        {'D', "/copy", DriveType::CdRom},
        {'E', "/media/cdrom", DriveType::CdRom},
        {'F', "/mnt/My Disc", DriveType::CdRom},
        {'G', "/media/cdrom1", DriveType::CdRom}}},
      {"a mount point listed already is not counted twice",
       {{"H", "/media/cdrom"}},
       {{'D', "/mnt/My Disc", DriveType::CdRom},
        {'E', "/media/cdrom1", DriveType::CdRom},
        {'H', "/media/cdrom", DriveType::CdRom}}},
  };
  // The vectors are compared in order, so the table must be sorted by letter. In the third case C
  // and D are taken by listed folders, so the first mount gets E.
  for (const auto& c : cases) EXPECT_EQ(BuildDriveTable(mounts, c.listed), c.want) << c.what;
}

TEST(Drives, LettersRunOutAtZ) {
  std::string mounts;
  for (int i = 0; i < 30; ++i) mounts += "/dev/sr" + std::to_string(i) + " /m/" + std::to_string(i) + " iso9660 ro 0 0\n";
  auto t = BuildDriveTable(mounts, {});
  // Mount 0 gets D, so mount 22 gets Z, and mounts 23 to 29 are left without a letter.
  ASSERT_EQ(t.size(), 23u);  // D to Z
  EXPECT_EQ(t.back().Letter, 'Z');
  EXPECT_EQ(t.back().Root, "/m/22");
}

TEST(Drives, ListedFoldersComeFromTheRegistryFile) {
  TempDir dir;
  SetRegistryFolder(dir.path);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(dir.path + "/registry.ini") << "[Software\\Varn\\Morvanel]\nInstPath=/games\n[Drives]\nE = /disc copy\nF=/x,fixed\n";
  auto listed = ReadRegistrySection("drives");
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], (std::pair<std::string, std::string>{"E", "/disc copy"}));
  EXPECT_TRUE(ReadRegistrySection("Nothing").empty());
  SetRegistryFolder("");
}

TEST(Drives, TestTableAndDriveRootsInNames) {
  TempDir dir;
  ::mkdir((dir.path + "/Disc").c_str(), 0755);
  std::ofstream(dir.path + "/Disc/MORVANEL.BMX") << "x";
  SetTestDrives({{'E', dir.path + "/Disc", DriveType::CdRom}, {'C', dir.path, DriveType::Fixed}});
  // Bit 0 stands for A, so C is bit 2 and E is bit 4: 4 + 16 = 20.
  EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 4));
  EXPECT_EQ(GetDriveType('e'), DriveType::CdRom);
  EXPECT_EQ(GetDriveType('C'), DriveType::Fixed);
  EXPECT_EQ(GetDriveType('F'), DriveType::None);
  EXPECT_EQ(DriveRoot('E'), dir.path + "/Disc");
  // The file layer maps a drive's root to its folder, names matched without regard to case.
  EXPECT_TRUE(FileExists("E:\\morvanel.bmx"));
  EXPECT_TRUE(FileExists("e:/MORVANEL.BMX"));
  EXPECT_TRUE(FileExists("C:\\disc\\MORVANEL.BMX"));
  EXPECT_FALSE(FileExists("F:\\MORVANEL.BMX"));
  EXPECT_EQ(ResolvePath("E:\\morvanel.bmx"), dir.path + "/Disc/MORVANEL.BMX");
  SetTestDrives({});
  EXPECT_EQ(GetLogicalDrives(), 0u);
  EXPECT_FALSE(FileExists("E:\\morvanel.bmx"));
}

TEST(Drives, RealPathsAndInsideTests) {
  TempDir dir;
  ::mkdir((dir.path + "/Inst").c_str(), 0755);
  std::ofstream(dir.path + "/Inst/m.avi") << "x";
  std::ofstream(dir.path + "/out.avi") << "x";
  ::symlink((dir.path + "/out.avi").c_str(), (dir.path + "/Inst/link.avi").c_str());
  EXPECT_TRUE(PathInside(dir.path + "/Inst/M.AVI", dir.path + "/inst\\"));
  // The text starts with the folder's name, but the dots lead out of it, so a plain prefix
  // comparison would wrongly pass.
  EXPECT_FALSE(PathInside(dir.path + "/Inst/../out.avi", dir.path + "/Inst"));
  EXPECT_FALSE(PathInside(dir.path + "/Inst/link.avi", dir.path + "/Inst"));
  EXPECT_FALSE(PathInside(dir.path + "/Inst/none.avi", dir.path + "/Inst"));
  // A folder whose name only starts like the install folder is not inside it.
  ::mkdir((dir.path + "/Inst2").c_str(), 0755);
  std::ofstream(dir.path + "/Inst2/m.avi") << "x";
  EXPECT_FALSE(PathInside(dir.path + "/Inst2/m.avi", dir.path + "/Inst"));
  EXPECT_EQ(RealPath(dir.path + "/missing"), "");
}
