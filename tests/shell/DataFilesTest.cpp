// The install folder and the search for the data files: files in the install folder and on
// the discs D:, E: and F:, scripted answers to the disc prompts, and what the search settles.
#include <gtest/gtest.h>

#include <functional>

#include "ShellKit.h"
#include "platform/Clock.h"
#include "shell/Main.h"

namespace {

const std::string kMissing =
    "OK|霧月館|ゲームの実行に必要なファイルが不足しています。\n霧月館のインストールをやりなおしてください。";
const std::string kImagePrompt = "OKCANCEL|霧月館|画像データがありません。霧月館のＣＤを挿入してください";
const std::string kVoicePrompt = "OKCANCEL|霧月館|音声データがありません。霧月館のＣＤを挿入してください";
const std::string kMusic = "OK|霧月館|音楽データファイル[MORVANEL.WSM]が見つかりません";

// A clock whose sleeps can change the world (a disc put in while the prompt waits).
struct DiscClock : platform::ClockSource {
  uint32_t now = 0;
  int sleeps = 0;
  std::function<void(int)> onSleep;
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override {
    now += ms;
    ++sleeps;
    if (onSleep) onSleep(sleeps);
  }
};

}  // namespace

TEST(ShellDataFiles, SearchTable) {
  const std::vector<std::string> kAll = {"MORVANEL.SCB", "MORVANEL.ARC", "MORVANEL.WRC",
                                         "MORVANEL.BMX", "MORVANEL.vpk", "MORVANEL.WSM"};
  struct File {
    std::string where, name;
  };
  struct Case {
    const char* what;
    std::vector<File> files;
    std::vector<platform::MessageAnswer> answers;
    // The disc that appears at the second wait after a prompt, if any.
    std::vector<File> later;
    bool result;
    std::string bmx, vpk, wsm;  // "inst:" and "E:" stand for the install folder and drive roots
    std::vector<std::string> boxes;
  };
  using A = platform::MessageAnswer;
  auto installed = [&](std::vector<std::string> except) {
    std::vector<File> v;
    for (auto& n : kAll)
      if (std::find(except.begin(), except.end(), n) == except.end()) v.push_back({"inst", n});
    return v;
  };
  auto with = [](std::vector<File> v, std::vector<File> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  std::vector<Case> cases = {
      {"everything installed", installed({}), {}, {}, true, "inst:MORVANEL.BMX", "MORVANEL.vpk", "MORVANEL.WSM", {}},
      {"scenario missing", installed({"MORVANEL.SCB"}), {}, {}, false, "", "", "", {kMissing}},
      {"archive and effects missing: one message", installed({"MORVANEL.ARC", "MORVANEL.WRC"}), {}, {}, false, "", "",
       "", {kMissing}},
      {"names in any case", {{"inst", "morvanel.scb"}, {"inst", "Morvanel.Arc"}, {"inst", "morvanel.wrc"},
        {"inst", "morvanel.bmx"}, {"inst", "MORVANEL.VPK"}, {"inst", "morvanel.wsm"}},
       {}, {}, true, "inst:MORVANEL.BMX", "MORVANEL.vpk", "MORVANEL.WSM", {}},
      {"images on E: only", with(installed({"MORVANEL.BMX"}), {{"E", "MORVANEL.BMX"}}), {}, {}, true,
       "E:MORVANEL.BMX", "MORVANEL.vpk", "MORVANEL.WSM", {}},
      {"images: OK, OK, then the disc is in", installed({"MORVANEL.BMX"}), {A::Ok, A::Ok}, {{"F", "MORVANEL.BMX"}},
       true, "F:MORVANEL.BMX", "MORVANEL.vpk", "MORVANEL.WSM", {kImagePrompt, kImagePrompt}},
      {"images: Cancel ends the start", installed({"MORVANEL.BMX"}), {A::Cancel}, {}, false, "MORVANEL.BMX", "", "",
       {kImagePrompt}},
      {"voices on E:, music on F: only: E: alone is searched",
       with(installed({"MORVANEL.vpk", "MORVANEL.WSM"}), {{"E", "MORVANEL.vpk"}, {"F", "MORVANEL.WSM"}}), {}, {},
       false, "inst:MORVANEL.BMX", "E:MORVANEL.vpk", "", {kMusic}},
      {"voices and music on E:", with(installed({"MORVANEL.vpk", "MORVANEL.WSM"}),
                                      {{"E", "MORVANEL.vpk"}, {"E", "MORVANEL.WSM"}}),
       {}, {}, true, "inst:MORVANEL.BMX", "E:MORVANEL.vpk", "E:MORVANEL.WSM", {}},
      {"voices: Cancel, then the music is searched on every disc",
       with(installed({"MORVANEL.vpk", "MORVANEL.WSM"}), {{"F", "MORVANEL.WSM"}}), {A::Cancel}, {}, true,
       "inst:MORVANEL.BMX", "", "F:MORVANEL.WSM", {kVoicePrompt}},
      {"voices: OK, then the disc is in", installed({"MORVANEL.vpk"}), {A::Ok}, {{"D", "MORVANEL.vpk"}}, true,
       "inst:MORVANEL.BMX", "D:MORVANEL.vpk", "MORVANEL.WSM", {kVoicePrompt, kVoicePrompt}},
      {"no music anywhere", installed({"MORVANEL.WSM"}), {}, {}, false, "inst:MORVANEL.BMX", "MORVANEL.vpk", "",
       {kMusic}},
  };
  for (const auto& c : cases) {
    World w;
    for (const auto& f : c.files) w.Put(f.where, f.name);
    w.SetInstPath(w.inst);
    DiscClock clock;
    // The disc goes in at the second wait.
    clock.onSleep = [&](int n) {
      if (n == 2)
        for (const auto& f : c.later) w.Put(f.where, f.name);
    };
    platform::ScopedClock scoped(&clock);
    for (auto a : c.answers) platform::QueueMessageBoxAnswer(a);
    TMainForm form;
    form.ReadInstallFolder();
    EXPECT_EQ(form.InstallFolder, platform::HostPathToName(w.inst) + "\\") << c.what;
    EXPECT_EQ(form.LocateDataFiles(), c.result) << c.what;
    auto shown = [&](std::string s) {
      if (s.rfind("inst:", 0) == 0) return form.InstallFolder + s.substr(5);
      if (s.size() > 2 && s[1] == ':') return s.substr(0, 2) + "\\" + s.substr(2);
      return s;
    };
    if (!c.bmx.empty() || !c.result) {
      EXPECT_EQ(form.BMXPath, shown(c.bmx)) << c.what;
    }
    if (c.result || !c.vpk.empty()) {
      EXPECT_EQ(form.VoicePackPath, shown(c.vpk)) << c.what;
    }
    if (c.result || c.boxes == std::vector<std::string>{kMusic}) {
      EXPECT_EQ(form.WSMPath, shown(c.wsm)) << c.what;
    }
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    // Every path the search settles opens.
    if (c.result) {
      for (const std::string* p : {&form.BMXPath, &form.WSMPath}) {
        EXPECT_TRUE(platform::FileExists(*p)) << c.what << " " << *p;
      }
    }
  }
}

TEST(ShellDataFiles, InstallFolderFromTheRegistryOrTheProgramsFolder) {
  World w;
  TMainForm form;
  // No value: the folder of the program's own file.
  form.ReadInstallFolder();
  EXPECT_EQ(form.InstallFolder, platform::ExtractFilePath(platform::ExecutableName()));
  EXPECT_TRUE(form.InstallFolderFound);
  // A value without a trailing separator gets one, and becomes the current directory.
  w.SetInstPath(w.inst);
  form.ReadInstallFolder();
  EXPECT_EQ(form.InstallFolder, platform::HostPathToName(w.inst) + "\\");
  EXPECT_EQ(platform::RealPath("."), platform::RealPath(w.inst));
}

TEST(ShellDataFiles, AMissingInstallFolderIsReportedAndNothingIsSearched) {
  World w;
  // The launch folder holds a complete game: it must not be taken instead.
  for (const char* n : {"MORVANEL.SCB", "MORVANEL.ARC", "MORVANEL.WRC", "MORVANEL.BMX", "MORVANEL.vpk", "MORVANEL.WSM"})
    w.Put("inst", n);
  ASSERT_TRUE(platform::SetCurrentDir(w.inst));
  w.SetInstPath(w.dir.path + "/gone");
  TMainForm form;
  form.ReadInstallFolder();
  EXPECT_FALSE(form.InstallFolderFound);
  EXPECT_FALSE(form.LocateDataFiles());
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "OK|霧月館|インストールフォルダ[" + w.dir.path + "/gone\\]が見つかりません\n"
                      "霧月館のインストールをやりなおしてください。");
  EXPECT_TRUE(form.BMXPath.empty());
}

TEST(ShellDataFiles, LocateFileTriesTheNameTheInstallFolderAndTheDiscs) {
  World w;
  w.Put("inst", "OP.AVI");
  w.Put("E", "ED.AVI");
  w.Put("D", "ED.AVI");
  w.SetInstPath(w.inst);
  TMainForm form;
  form.ReadInstallFolder();
  EXPECT_EQ(form.LocateFile("op.avi"), "op.avi");
  EXPECT_EQ(form.LocateFile("ED.AVI"), "D:\\ED.AVI");  // A to Z: the first disc wins
  EXPECT_EQ(form.LocateFile("none.avi"), "");
  EXPECT_EQ(form.LocateFile(""), "");
  ASSERT_TRUE(platform::SetCurrentDir(w.dir.path));
  EXPECT_EQ(form.LocateFile("OP.AVI"), form.InstallFolder + "OP.AVI");
  // A drive that is no CD-ROM is not searched.
  platform::SetTestDrives({{'D', w.dir.path + "/D", platform::DriveType::Fixed}});
  EXPECT_EQ(form.FindOnCDROM("ED.AVI"), "");
}
