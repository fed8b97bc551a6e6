// The settings file written at a confirmed quit: whole or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "ShellKit.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file names in a folder.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> v;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') v.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(v.begin(), v.end());
  return v;
}

struct Quit {
  World w;
  TMainForm form;
  TSceanePlayer player;
  const std::string old = std::string(3072, 'o');
  Quit() {
    w.SetInstPath(w.inst);
    form.ReadInstallFolder();
    std::memcpy(form.SystemData.Magic, "MOR0", 4);
    form.SystemData.Unused99[0] = 0x5A;  // a byte nobody reads survives
    player.CGSeen[1023] = 1;
    player.ChapterSeen[3] = 1;
    player.ReadMarks[0] = 0x81;
    player.ReadMarks[1024] = 0xFF;  // beyond what the file keeps
    form.Player = &player;
  }
  ~Quit() { form.Player = nullptr; }
};

}  // namespace

TEST(ShellSettingsFile, AConfirmedQuitWritesTheRecordWithThePlayersTables) {
  Quit q;
  // An older file spelled in lower case is replaced, not joined by a sibling.
  q.w.Put("inst", "morvanelx.sav", std::vector<uint8_t>(q.old.begin(), q.old.end()));
  q.form.StartupFinished = true;
  ASSERT_TRUE(q.form.WriteSettingsFile());
  EXPECT_EQ(Names(q.w.inst), (std::vector<std::string>{"morvanelx.sav"}));
  std::string bytes = Read(q.w.Path("inst", "morvanelx.sav"));
  ASSERT_EQ(bytes.size(), 3072u);
  EXPECT_EQ(bytes.substr(0, 4), "MOR0");
  EXPECT_EQ(static_cast<uint8_t>(bytes[99]), 0x5A);
  EXPECT_EQ(bytes[512 + 1023], 1);
  EXPECT_EQ(bytes[1536 + 3], 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[2048]), 0x81);
}

TEST(ShellSettingsFile, NothingIsWrittenAfterAnUnfinishedStart) {
  Quit q;
  q.w.Put("inst", "MorvanelX.SAV", std::vector<uint8_t>(q.old.begin(), q.old.end()));
  EXPECT_FALSE(q.form.WriteSettingsFile());
  EXPECT_EQ(Read(q.w.Path("inst", "MorvanelX.SAV")), q.old);
  // Nor without a player: the record then keeps its own tables.
  Quit none;
  none.form.Player = nullptr;
  none.form.StartupFinished = true;
  EXPECT_TRUE(none.form.WriteSettingsFile());
  EXPECT_EQ(Read(none.w.Path("inst", "MorvanelX.SAV")).size(), 3072u);
}

TEST(ShellSettingsFile, AFailedWriteKeepsTheOldFile) {
  struct Case {
    const char* what;
    bool blockTemp;  // the new file cannot be made
    bool diskFull;   // the new file cannot be written whole
  } cases[] = {{"the new file cannot be made", true, false}, {"the disk fills while writing", false, true}};
  for (const auto& c : cases) {
    Quit q;
    q.w.Put("inst", "MorvanelX.SAV", std::vector<uint8_t>(q.old.begin(), q.old.end()));
    q.form.StartupFinished = true;
    if (c.blockTemp) ::mkdir(q.w.Path("inst", "MorvanelX.SAV.tmp").c_str(), 0755);
    rlimit saved{};
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    if (c.diskFull) {
      ::getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      small.rlim_cur = 1000;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    bool written = q.form.WriteSettingsFile();
    if (c.diskFull) ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written) << c.what;
    EXPECT_EQ(Read(q.w.Path("inst", "MorvanelX.SAV")), q.old) << c.what;
    auto names = Names(q.w.inst);
    EXPECT_EQ(names.size(), c.blockTemp ? 2u : 1u) << c.what;  // no half-written file left
  }
}
