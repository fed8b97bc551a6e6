// The game program on the sample data set, driven by scripted runs as a player would play it:
// a game saved in slot 7, the program quit and started again, slot 7 loaded, and the same
// frame shown; and a damaged settings file with a damaged save in every slot, where the game
// still starts, says what it cannot load, plays, and leaves the user's files as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ShellKit.h"
#include "platform/Headless.h"
#include "platform/InstanceLock.h"
#include "shell/Main.h"
#include "tools/SampleData.h"
#include "tools/SaveFileWriter.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pixels (0xRRGGBB, rows top-down) of a PNG written by the window: 8-bit RGB rows with
// filter 0 in stored deflate blocks. Empty for anything else.
std::vector<uint32_t> ReadShot(const std::string& path, int& width, int& height) {
  const std::string f = ReadAll(path);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(f[at]) << 24 | static_cast<uint8_t>(f[at + 1]) << 16 |
                                 static_cast<uint8_t>(f[at + 2]) << 8 | static_cast<uint8_t>(f[at + 3]));
  };
  std::string z;
  width = height = 0;
  for (size_t at = 8; at + 12 <= f.size();) {
    const uint32_t len = u32(at);
    const std::string type = f.substr(at + 4, 4);
    if (type == "IHDR") width = static_cast<int>(u32(at + 8)), height = static_cast<int>(u32(at + 12));
    if (type == "IDAT") z += f.substr(at + 8, len);
    at += 12 + len;
  }
  std::string raw;
  for (size_t at = 2; at + 5 <= z.size();) {
    const bool last = z[at] & 1;
    const size_t len = static_cast<uint8_t>(z[at + 1]) | static_cast<uint8_t>(z[at + 2]) << 8;
    raw += z.substr(at + 5, len);
    at += 5 + len;
    if (last) break;
  }
  std::vector<uint32_t> px;
  const size_t row = 1 + static_cast<size_t>(width) * 3;
  if (width <= 0 || raw.size() != row * static_cast<size_t>(height)) return px;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const char* p = raw.data() + y * row + 1 + x * 3;
      px.push_back(static_cast<uint32_t>(static_cast<uint8_t>(p[0]) << 16 | static_cast<uint8_t>(p[1]) << 8 |
                                         static_cast<uint8_t>(p[2])));
    }
  return px;
}

struct Install {
  platform::ScopedHeadless headless{true};
  World world;
  std::string record;
  Install() {
    std::string error;
    EXPECT_TRUE(tools::WriteSampleDataSet(world.inst, error)) << error;
    world.SetInstPath(world.inst);
    platform::SetLockFolder(world.dir.path);
  }
  ~Install() {
    platform::SetLockFolder("");
    if (const char* keep = std::getenv("MORVANEL_KEEP_RUNS"))
      std::filesystem::copy(world.dir.path, keep, std::filesystem::copy_options::recursive |
                                                      std::filesystem::copy_options::overwrite_existing);
  }
  // Runs the program with a script; its shots and logs go to record/<name>.
  int Run(const std::string& name, const std::string& script) {
    const std::string file = world.dir.path + "/" + name + ".txt";
    std::ofstream(file) << script;
    record = world.dir.path + "/" + name;
    std::string a0 = "Morvanel", a1 = "--script", a3 = "--record";
    char* argv[] = {a0.data(), a1.data(), const_cast<char*>(file.c_str()), a3.data(), record.data(), nullptr};
    return MorvanelMain(5, argv);
  }
  std::string Shot(const std::string& run, const std::string& name) const {
    return world.dir.path + "/" + run + "/" + name + ".png";
  }
  std::string Messages(const std::string& run) const { return ReadAll(world.dir.path + "/" + run + "/messages.log"); }
};

// Past the prologue's page, then "はじめから" on the title menu.
constexpr const char* kStartTheStory =
    "wait 3000\nclick 300 200\nwait 1500\nmove 510 257\nwait 200\nclick 510 257\n";
// The menu bar's Exit, and the quit confirmed.
constexpr const char* kQuit = "move 580 15\nwait 300\nanswer ok\nclick 585 15\n";
// The save/load dialog, centred on the window: slot n's line, its button, the close button.
std::string SlotLine(int n) { return "click 320 " + std::to_string(126 + 12 * n + 4) + "\n"; }
constexpr const char* kDialogButton = "click 424 375\n";
constexpr const char* kDialogClose = "click 500 375\n";
// The OK of a message shown over the dialog.
constexpr const char* kMessageOk = "click 318 261\nwait 300\n";

}  // namespace

TEST(ShellEndToEnd, AGameSavedInSlotSevenLoadsAfterARestartToTheSameFrame) {
  Install in;
  const std::string play = std::string(kStartTheStory) +
                           "wait 9000\nmove 300 200\nwait 500\nshot before\n"
                           // Save: the menu bar's Save, slot 7, the dialog's button, closed.
                           "move 300 20\nwait 300\nclick 56 15\nwait 500\n" +
                           SlotLine(7) + "wait 300\n" + kDialogButton + "wait 500\nshot saved\n" + kDialogClose +
                           "wait 300\nmove 300 200\nwait 500\n" + kQuit;
  ASSERT_EQ(in.Run("first", play), 0);
  ASSERT_TRUE(platform::FileExists(platform::HostPathToName(in.world.Path("inst", "MORVANEL7.Sav"))));
  // Load: the menu bar's Load; slot 7 is the newest and selected.
  const std::string load = std::string("wait 3000\nmove 300 20\nwait 300\nclick 148 15\nwait 500\nshot load\n") +
                           kDialogButton + "wait 300\nmove 300 200\nwait 1000\nshot after\n" + kQuit;
  ASSERT_EQ(in.Run("second", load), 0);
  int w1, h1, w2, h2;
  const auto before = ReadShot(in.Shot("first", "before"), w1, h1);
  const auto after = ReadShot(in.Shot("second", "after"), w2, h2);
  ASSERT_EQ(before.size(), 640u * 480u);
  ASSERT_EQ(after.size(), before.size());
  // The scene and the message window with its page come back; the empty name plate and the
  // command bar over the window are what a load does not draw again (they come with the next
  // page).
  int differ = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool plate = x >= 18 && x < 178 && y >= 322 && y < 358;
      const bool bar = x >= 296 && x < 604 && y >= 456 && y < 478;
      if (!plate && !bar && before[y * 640 + x] != after[y * 640 + x]) ++differ;
    }
  EXPECT_EQ(differ, 0);
  // The text of the page is there: the window holds more than its frame.
  int text = 0;
  for (int x = 36; x < 500; ++x)
    if (after[405 * 640 + x] > 0xC0C0C0) ++text;
  EXPECT_GT(text, 20);
}

TEST(ShellEndToEnd, DamagedSettingsAndADamagedSaveInEverySlotStillLetTheGameStartAndPlay) {
  Install in;
  // Settings of the right magic and length with every value out of range and a face name that
  // fills its field.
  tools::SettingsRecord bad{.MsgSpeed = 200, .FullScreen = 7, .EffectLevel = 99, .AutoSpeed = 255, .FontName = "",
                            .FontNameTerminated = false, .NoShadow = 9, .SoundOff = 0xFF, .BGMVolume = 65535,
                            .SEVolume = 1000, .VoiceVolume = 101, .NoOutline = 4, .NoSkip = 3, .GlobalFocus = 9,
                            .MMX = 6, .Unread = 0xEE};
  bad.CGSeen.assign(1024, 0xFF);
  bad.ChapterSeen.assign(512, 0xFF);
  const std::vector<uint8_t> settings = tools::SettingsFileBytes(bad);
  in.world.Put("inst", "MorvanelX.SAV", settings);
  // Every slot damaged another way, the quick save too.
  std::vector<std::vector<uint8_t>> slots;
  for (int n = 0; n < 50; ++n) {
    std::vector<uint8_t> b;
    switch (n % 5) {
      case 0: b = tools::SlotFileBytes({.Chapter = "X", .Comment = "header and thumbnail, no game"}); break;
      case 1: b = tools::SlotFileBytes({.Chapter = std::string(64, 'C'), .Comment = std::string(256, 'c'), .Length = 200}); break;
      case 2: b = tools::SlotFileBytes({.Magic = "MOR1", .Chapter = "X"}); break;
      case 3: b.assign(static_cast<size_t>(98648 + n), static_cast<uint8_t>(n * 37)); std::copy_n("MOR0", 4, b.begin()); break;
      case 4: b.clear(); break;
    }
    slots.push_back(b);
    in.world.Put("inst", "MORVANEL" + std::to_string(n) + ".Sav", b);
  }
  const std::vector<uint8_t> quick = tools::SlotFileBytes({.Chapter = "Q"});
  in.world.Put("inst", "MORVANELQ.SAV", quick);

  // The title's "つづきから" opens the dialog: a slot that cannot be loaded, then closed; the
  // story from the start, the command bar's quick load, a few pages; quit.
  const std::string script = std::string("wait 3000\nclick 300 200\nwait 1500\nmove 510 301\nwait 200\nclick 510 301\n") +
                             "wait 500\nshot dialog\n" + SlotLine(3) + "wait 300\n" + kDialogButton + "wait 300\n" +
                             kMessageOk + SlotLine(0) + "wait 300\n" + kDialogButton + "wait 300\n" + kMessageOk +
                             kDialogClose +
                             "wait 500\nmove 510 257\nwait 200\nclick 510 257\nwait 6000\nshot playing\n"
                             "move 390 466\nwait 200\nclick 390 466\nwait 500\nmove 300 200\n"
                             "click 300 200\nwait 1500\nclick 300 200\nwait 1500\nshot later\n" +
                             kQuit;
  ASSERT_EQ(in.Run("damaged", script), 0);
  // The two slots tried could not be loaded, and said so.
  const std::string messages = platform::ToUtf8(in.Messages("damaged"));
  size_t told = 0;
  for (size_t at = messages.find("このデータはロードできません"); at != std::string::npos;
       at = messages.find("このデータはロードできません", at + 1))
    ++told;
  EXPECT_EQ(told, 2u) << messages;
  // The story plays: its first page is being typed into the main window, at the slowest speed
  // the player takes (the file asked for more).
  int w, h;
  const auto playing = ReadShot(in.Shot("damaged", "playing"), w, h);
  const auto later = ReadShot(in.Shot("damaged", "later"), w, h);
  ASSERT_EQ(playing.size(), 640u * 480u);
  ASSERT_EQ(later.size(), playing.size());
  auto typed = [](const std::vector<uint32_t>& shot) {
    int n = 0;
    for (int y = 390; y < 450; ++y)
      for (int x = 30; x < 590; ++x)
        if (shot[y * 640 + x] > 0xC0C0C0) ++n;
    return n;
  };
  EXPECT_GT(typed(playing), 0);
  EXPECT_GT(typed(later), typed(playing));
  // The saves are the user's and stay as they were; the settings file was written whole at the
  // quit, its unread bytes kept and its values what the page took.
  for (int n = 0; n < 50; ++n) {
    const std::string b = ReadAll(in.world.Path("inst", "MORVANEL" + std::to_string(n) + ".Sav"));
    EXPECT_EQ(b, std::string(slots[n].begin(), slots[n].end())) << "slot " << n;
  }
  const std::string q = ReadAll(in.world.Path("inst", "MORVANELQ.SAV"));
  EXPECT_EQ(q, std::string(quick.begin(), quick.end()));
  const std::string s = ReadAll(in.world.Path("inst", "MorvanelX.SAV"));
  ASSERT_EQ(s.size(), 3072u);
  EXPECT_EQ(s.substr(0, 4), "MOR0");
  EXPECT_EQ(static_cast<uint8_t>(s[300]), 0xEE);
  EXPECT_EQ(static_cast<uint8_t>(s[80]) | static_cast<uint8_t>(s[81]) << 8, 100);  // the music volume
  EXPECT_EQ(static_cast<uint8_t>(s[12]), 2);                                      // the effect level
  EXPECT_EQ(static_cast<uint8_t>(s[98]), 0);                                      // MMX: 6 is off
}
