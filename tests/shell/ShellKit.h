// Shared pieces of the shell tests: an install folder and disc folders in a temporary
// folder, drive letters for the discs, the message-box log as UTF-8, and open descriptors.
#pragma once
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/TempDir.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "tools/BitmapWriter.h"

inline std::string Sj(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToCp932(utf8, out)) << utf8;
  return out;
}

// Descriptors this process holds open now.
inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// The boxes shown since the last call, as "OK|caption|text" or "OKCANCEL|..." in UTF-8.
inline std::vector<std::string> Boxes() {
  std::vector<std::string> out;
  for (const auto& b : platform::TakeMessageBoxLog())
    out.push_back(std::string(b.Buttons == platform::MessageButtons::Ok ? "OK|" : "OKCANCEL|") +
                  platform::ToUtf8(b.Caption) + "|" + platform::ToUtf8(b.Text));
  return out;
}

// A temporary world: the install folder "inst" (made current), discs "D", "E", "F" as
// CD-ROM drives of those letters, and a registry file naming the install folder.
struct World {
  TempDir dir;
  CurrentDirGuard cwd;
  std::string inst;
  World() {
    inst = dir.path + "/inst";
    ::mkdir(inst.c_str(), 0755);
    std::vector<platform::DriveEntry> drives;
    for (char l : {'D', 'E', 'F'}) {
      std::string root = dir.path + "/" + std::string(1, l);
      ::mkdir(root.c_str(), 0755);
      drives.push_back({l, root, platform::DriveType::CdRom});
    }
    platform::SetTestDrives(drives);
    platform::SetRegistryFolder(dir.path + "/config");
    platform::TakeMessageBoxLog();
  }
  ~World() {
    platform::SetTestDrives({});
    platform::SetRegistryFolder("");
    platform::TakeMessageBoxLog();
  }
  std::string Path(const std::string& where, const std::string& name) const {
    return (where == "inst" ? inst : dir.path + "/" + where) + "/" + name;
  }
  void Put(const std::string& where, const std::string& name, const std::vector<uint8_t>& bytes = {1}) const {
    ASSERT_TRUE(tools::WriteFileBytes(platform::HostPathToName(Path(where, name)), bytes)) << name;
  }
  void SetInstPath(const std::string& folder) const {
    platform::RegIniFile reg("Software\\Varn");
    reg.WriteString("Morvanel", "InstPath", platform::HostPathToName(folder));
  }
};
