// The game program on the sample data set, driven by scripted runs as a player would play it:
// a game saved in slot 7, the program quit and started again, slot 7 loaded, and the same
// frame shown; settings changed on the page, kept by the quit and shown again by the next
// start; and a damaged settings file with a damaged save in every slot, where the game
// still starts, says what it cannot load, plays, and leaves the user's files as they were.
#include <gtest/gtest.h>

#include "GameKit.h"
#include "platform/Headless.h"
#include "tools/SaveFileWriter.h"

namespace {

// The pixels of a frame the run wrote, 0xRRGGBB, rows top-down; empty when it cannot be read.
std::vector<uint32_t> Frame(const std::string& file) {
  Picture p;
  std::vector<uint32_t> px;
  if (!ReadPng(file, p) || p.width != 640 || p.height != 480) return px;
  for (size_t i = 0; i + 2 < p.rgb.size(); i += 3)
    px.push_back(static_cast<uint32_t>(p.rgb[i]) << 16 | static_cast<uint32_t>(p.rgb[i + 1]) << 8 | p.rgb[i + 2]);
  return px;
}

// Bright pixels in the text area of the main window.
int Typed(const std::vector<uint32_t>& shot) {
  int n = 0;
  for (int y = 390; y < 450; ++y)
    for (int x = 30; x < 590; ++x) n += shot[y * 640 + x] > 0xC0C0C0;
  return n;
}

// Past the prologue's page, then "はじめから" on the title menu.
constexpr const char* kStartTheStory =
    "wait 3000\nclick 300 200\nwait 1500\nmove 510 257\nwait 200\nclick 510 257\n";
// The menu bar's Exit, and the quit confirmed.
constexpr const char* kQuit = "move 580 15\nwait 300\nanswer ok\nclick 585 15\n";
// The save/load dialog, centred on the window: slot n's line, its button, the close button.
std::string SlotLine(int n) { return "click 320 " + std::to_string(126 + 12 * n + 4) + "\n"; }
constexpr const char* kDialogButton = "click 424 375\n";
constexpr const char* kDialogClose = "click 500 375\n";
// The OK of a message shown over the dialog, with room for the few frames a headless run's times
// may move by.
constexpr const char* kMessageOk = "click 318 261\nwait 1000\n";

}  // namespace

TEST(ShellEndToEnd, AGameSavedInSlotSevenLoadsAfterARestartToTheSameFrame) {
  platform::ScopedHeadless headless(true);
  SampleGame in;
  const std::string play = std::string(kStartTheStory) +
                           "wait 9000\nmove 300 200\nwait 500\nshot before\n"
                           // Save: the menu bar's Save, slot 7, the dialog's button, closed.
                           "move 300 20\nwait 300\nclick 56 15\nwait 500\n" +
                           SlotLine(7) + "wait 300\n" + kDialogButton + "wait 500\nshot saved\n" + kDialogClose +
                           "wait 300\nmove 300 200\nwait 500\n" + kQuit;
  ASSERT_EQ(in.Run(play), 0);
  ASSERT_TRUE(platform::FileExists(platform::HostPathToName(in.world.Path("inst", "MORVANEL7.Sav"))));
  const auto before = Frame(in.record + "/before.png");
  // Load: the menu bar's Load; slot 7 is the newest and selected.
  const std::string load = std::string("wait 3000\nmove 300 20\nwait 300\nclick 148 15\nwait 500\nshot load\n") +
                           kDialogButton + "wait 300\nmove 300 200\nwait 1000\nshot after\n" + kQuit;
  ASSERT_EQ(in.Run(load), 0);
  const auto after = Frame(in.record + "/after.png");
  ASSERT_EQ(before.size(), 640u * 480u);
  ASSERT_EQ(after.size(), before.size());
  // The scene and the message window with its page come back; the empty name plate and the
  // command bar over the window are what a load does not draw again (they come with the next
  // page).
  int differ = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool plate = x >= 18 && x < 178 && y >= 322 && y < 358;
      const bool bar = x >= 554 && x < 620 && y >= 380 && y < 476;
      if (!plate && !bar && before[y * 640 + x] != after[y * 640 + x]) ++differ;
    }
  EXPECT_EQ(differ, 0);
  // The text of the page is there: the window holds more than its frame.
  EXPECT_GT(Typed(after), 1000);
}

TEST(ShellEndToEnd, DamagedSettingsAndADamagedSaveInEverySlotStillLetTheGameStartAndPlay) {
  platform::ScopedHeadless headless(true);
  SampleGame in;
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

  // The title's "つづきから" opens the dialog: slots that cannot be loaded, then closed; the
  // story from the start, the command bar's quick load, a few pages; quit.
  const std::string script = std::string("wait 3000\nclick 300 200\nwait 1500\nmove 510 301\nwait 200\nclick 510 301\n") +
                             "wait 500\nshot dialog\n" + SlotLine(3) + "wait 1000\n" + kDialogButton + "wait 1000\n" +
                             kMessageOk + SlotLine(0) + "wait 1000\n" + kDialogButton + "wait 1000\n" + kMessageOk +
                             SlotLine(2) + "wait 1000\n" + kDialogButton + "wait 1000\n" + kMessageOk + kDialogClose +
                             "wait 500\nmove 510 257\nwait 200\nclick 510 257\nwait 6000\nshot playing\n"
                             "move 587 410\nwait 200\nclick 587 410\nwait 500\nmove 300 200\n"
                             "until click\nclick 300 200\nuntil click\nshot later\n" +
                             kQuit;
  ASSERT_EQ(in.Run(script), 0);
  // The three slots tried could not be loaded, and said so.
  EXPECT_EQ(in.Count("messages.log", "このデータはロードできません"), 3);
  // The story plays: its first page is being typed into the main window, at the slowest speed
  // the player takes (the file asked for more).
  const auto playing = Frame(in.record + "/playing.png");
  const auto later = Frame(in.record + "/later.png");
  ASSERT_EQ(playing.size(), 640u * 480u);
  ASSERT_EQ(later.size(), playing.size());
  EXPECT_GT(Typed(playing), 0);
  EXPECT_GT(Typed(later), Typed(playing));
  // The saves are the user's and stay as they were; the settings file was written whole at the
  // quit, its unread bytes kept and its values what the page took.
  for (int n = 0; n < 50; ++n) {
    const std::string b = ReadText(in.world.Path("inst", "MORVANEL" + std::to_string(n) + ".Sav"));
    EXPECT_EQ(b, std::string(slots[n].begin(), slots[n].end())) << "slot " << n;
  }
  const std::string q = ReadText(in.world.Path("inst", "MORVANELQ.SAV"));
  EXPECT_EQ(q, std::string(quick.begin(), quick.end()));
  const std::string s = ReadText(in.world.Path("inst", "MorvanelX.SAV"));
  ASSERT_EQ(s.size(), 3072u);
  EXPECT_EQ(s.substr(0, 4), "MOR0");
  EXPECT_EQ(static_cast<uint8_t>(s[300]), 0xEE);
  EXPECT_EQ(static_cast<uint8_t>(s[80]) | static_cast<uint8_t>(s[81]) << 8, 100);  // the music volume
  EXPECT_EQ(static_cast<uint8_t>(s[12]), 2);                                      // the effect level
  EXPECT_EQ(static_cast<uint8_t>(s[98]), 0);                                      // MMX: 6 is off
}

TEST(ShellEndToEnd, SettingsChangedOnThePageAreInTheFileAfterTheQuitAndOnThePageAtTheNextStart) {
  platform::ScopedHeadless headless(true);
  SampleGame in;
  const std::string page = "move 300 20\nwait 300\nclick 244 15\nwait 500\n";
  // 最速, shadow OFF, music OFF, 省略, MMX ON; the page closed by a right click.
  const std::string change = std::string("wait 3000\n") + page +
                             "click 556 24\nwait 200\nclick 514 95\nwait 200\nclick 514 165\nwait 200\n"
                             "click 380 375\nwait 200\nclick 420 410\nwait 200\nshot changed\n"
                             "rclick 200 300\nwait 300\nmove 300 200\nwait 300\n" +
                             kQuit;
  ASSERT_EQ(in.Run(change), 0);
  const std::string s = in.Written("MorvanelX.SAV");
  ASSERT_EQ(s.size(), 3072u);
  EXPECT_EQ(s[8], 0);   // the message speed
  EXPECT_EQ(s[12], 2);  // the effect level
  EXPECT_EQ(s[78], 1);  // no shadow
  EXPECT_EQ(s[79], 1);  // the music off
  EXPECT_EQ(s[98], 1);  // MMX
  EXPECT_EQ(s[92], 0);  // the outline as it was
  const auto changed = Frame(in.record + "/changed.png");
  ASSERT_EQ(in.Run(std::string("wait 3000\n") + page + "shot again\nrclick 200 300\nwait 300\n" + kQuit), 0);
  const auto again = Frame(in.record + "/again.png");
  ASSERT_EQ(changed.size(), 640u * 480u);
  EXPECT_TRUE(again == changed);
}
