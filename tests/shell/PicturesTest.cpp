// The shell's forms as the player sees them, compared with reference pictures of our own: the
// menu bar over the game's picture, the settings page of a first start, and the save dialog
// with slots of every kind and a thumbnail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "FormKit.h"
#include "shell/Saveload.h"
#include "tools/SaveFileWriter.h"

namespace {

constexpr int64_t kApril2001 = 986306830;  // 3 April 2001, 14:07:10 UTC

}  // namespace

TEST(ShellPictures, TheMenuBarOverTheGame) {
  ShellDesk d;
  d.Backdrop(0x406080);
  d.Player();
  d.Mouse(ShellDesk::K::MouseMove, 300, 200);
  d.form->SystemCommand("MainMenuOn");
  d.Mouse(ShellDesk::K::MouseMove, 140, 15);  // over Load
  ASSERT_TRUE(d.Bar().Visible());
  d.Expect("menubar", 0, 0, 640, 60);
}

TEST(ShellPictures, TheSettingsPageOfAFirstStart) {
  ShellDesk d;
  d.form->ReadSettingsFile();
  d.form->SetOutlineRows(true);
  d.form->FillSettingsPage();
  d.form->MessageFont = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
  d.form->MenuBarFrame1SystemBitmapButtonClick(nullptr);
  d.Mouse(ShellDesk::K::MouseMove, 462, 375);  // over 高速
  d.Expect("settings");
}

TEST(ShellPictures, TheSaveDialogWithSlotsOfEveryKind) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  ShellDesk d;
  d.Backdrop(0x203040);
  auto slot = [&](int n) { return platform::HostPathToName(d.world.Path("inst", "MORVANEL" + std::to_string(n) + ".Sav")); };
  // 第一章, 第二章
  ASSERT_TRUE(tools::WriteSlotFile(slot(0), {.Chapter = "\x91\xe6\x88\xea\x8f\xcd"}, kApril2001));
  ASSERT_TRUE(tools::WriteSlotFile(
      slot(1),
      {.Chapter = "\x91\xe6\x93\xf1\x8f\xcd",
       .Comment = "\x8b\xb4\x82\xcc\x8f\xe3\x82\xc5",  // 橋の上で
       .Thumb = [](int x, int y) { return static_cast<uint32_t>((x * 255 / 159) << 16 | (y * 255 / 119) << 8 | 0x60); }},
      kApril2001 + 3600));
  ASSERT_TRUE(tools::WriteSlotFile(slot(2), {.Magic = "XXXX"}, kApril2001));
  TSaveLoadForm* dialog = d.app.CreateForm<TSaveLoadForm>(d.form);
  d.Modal({[&] { d.Expect("savedialog"); }}, [&] { dialog->ExecuteSave(); });
}
