// The display the game switches for full screen, on its headless fake: the mode test, the
// switch and its failure, the screen size while switched, and the focus loss that gives the
// mode back (or, on a display set up so, does not).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "common/TempDir.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "platform/Headless.h"

using namespace platform;

namespace {

struct FakeDisplay {
  ScopedHeadless headless{true};
  TestClock clock{10000};
  ScopedClock use{&clock};
  Window window;
  Display display{window};
  explicit FakeDisplay(Display::Fake f = {}) {
    Display::SetFake(f);
    Window::SetHeadlessDesktop(1024, 768);
  }
  ~FakeDisplay() {
    Display::SetFake({});
    Window::SetHeadlessDesktop(1024, 768);
  }
  std::pair<int, int> Screen() const {
    int w = 0, h = 0;
    display.ScreenSize(w, h);
    return {w, h};
  }
};

TEST(Display, ASwitchedDisplayReadsAsThePicturesSizeUntilItsModeIsGivenBack) {
  FakeDisplay d;
  EXPECT_EQ(d.Screen(), std::make_pair(1024, 768));
  const int bits = d.display.BitsPerPixel();
  EXPECT_FALSE(d.display.TestMode(800, 600, bits));
  EXPECT_FALSE(d.display.TestMode(640, 480, bits + 8));
  ASSERT_TRUE(d.display.TestMode(640, 480, bits));
  ASSERT_TRUE(d.display.SetMode(640, 480, bits));
  EXPECT_TRUE(d.display.Switched());
  EXPECT_EQ(d.Screen(), std::make_pair(640, 480));
  // Setting the mode in force changes nothing.
  ASSERT_TRUE(d.display.SetMode(640, 480, bits));
  EXPECT_EQ(d.display.ModeChanges(), 1);
  d.display.RestoreMode();
  EXPECT_FALSE(d.display.Switched());
  EXPECT_EQ(d.Screen(), std::make_pair(1024, 768));
  d.display.RestoreMode();
  EXPECT_EQ(d.display.ModeChanges(), 2);
}

TEST(Display, AFailedTestOrSwitchLeavesTheDisplayAsItWas) {
  for (bool testPasses : {false, true}) {
    FakeDisplay d({.TestPasses = testPasses, .SwitchWorks = false});
    EXPECT_EQ(d.display.TestMode(640, 480, 32), testPasses);
    EXPECT_FALSE(d.display.SetMode(640, 480, 32));
    EXPECT_FALSE(d.display.Switched());
    EXPECT_EQ(d.Screen(), std::make_pair(1024, 768));
    EXPECT_EQ(d.display.ModeChanges(), 0);
  }
}

TEST(Display, TheFocusLossGivesTheModeBackOnceTheSwitchIsOverOrNeverOnADisplaySetSo) {
  {
    FakeDisplay d;
    ASSERT_TRUE(d.display.SetMode(640, 480, 32));
    // The focus change the switch itself brings.
    d.clock.Advance(Display::kSwitchGraceMs - 1);
    d.display.FocusLost();
    EXPECT_TRUE(d.display.Switched());
    d.clock.Advance(1);
    d.display.FocusLost();
    EXPECT_FALSE(d.display.Switched());
    EXPECT_EQ(d.Screen(), std::make_pair(1024, 768));
  }
  {
    // Only one focus loss is the switch's: a second one at once is the user's.
    FakeDisplay d;
    ASSERT_TRUE(d.display.SetMode(640, 480, 32));
    d.display.FocusLost();
    EXPECT_TRUE(d.display.Switched());
    d.display.FocusLost();
    EXPECT_FALSE(d.display.Switched());
  }
  {
    // Setting the mode in force again (the game coming back to a switched display) opens no
    // new moment to pass a focus loss over.
    FakeDisplay d;
    ASSERT_TRUE(d.display.SetMode(640, 480, 32));
    d.clock.Advance(Display::kSwitchGraceMs);
    ASSERT_TRUE(d.display.SetMode(640, 480, 32));
    d.display.FocusLost();
    EXPECT_FALSE(d.display.Switched());
  }
  {
    FakeDisplay d({.RestoresOnFocusLoss = false});
    ASSERT_TRUE(d.display.SetMode(640, 480, 32));
    d.clock.Advance(10000);
    d.display.FocusLost();
    EXPECT_TRUE(d.display.Switched());
    EXPECT_EQ(d.Screen(), std::make_pair(640, 480));
  }
}

TEST(Display, TheFrameAddsItsBorderAndCaptionToTheOuterSize) {
  FakeDisplay d;
  d.display.SetFrame(true, 10, 20);
  EXPECT_EQ(d.display.OuterWidth(), 640 + 2 * Display::kBorder);
  EXPECT_EQ(d.display.OuterHeight(), 480 + 2 * Display::kBorder + Display::kCaption);
  EXPECT_EQ(d.display.Left(), 10);
  d.display.SetFrame(false, 0, 0);
  EXPECT_EQ(d.display.OuterWidth(), 640);
  EXPECT_EQ(d.display.OuterHeight(), 480);
  EXPECT_FALSE(d.display.Bordered());
}

TEST(Files, FileAgeAndWritableFoldersAndTheUsersDataFolder) {
  ScopedHeadless headless(true);
  TempDir dir;
  const std::string file = dir.path + "/Slot.Sav";
  EXPECT_EQ(FileAge(HostPathToName(file)), -1);
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fclose(f);
  utimbuf t{1000000000, 1000000000};
  ASSERT_EQ(::utime(file.c_str(), &t), 0);
  // Found without regard to case, as every name is.
  EXPECT_EQ(FileAge(HostPathToName(dir.path + "/SLOT.SAV")), 1000000000);
  EXPECT_EQ(FileAge(HostPathToName(dir.path)), -1);

  EXPECT_TRUE(FolderWritable(HostPathToName(dir.path)));
  EXPECT_FALSE(FolderWritable(HostPathToName(dir.path + "/missing")));
  const std::string locked = dir.path + "/locked";
  ::mkdir(locked.c_str(), 0555);
  // Root writes anywhere; the test means something only for a user.
  if (::geteuid() != 0) {
    EXPECT_FALSE(FolderWritable(HostPathToName(locked)));
  }

  SetHeadlessReadOnlyFolder(dir.path + "/");
  EXPECT_FALSE(FolderWritable(HostPathToName(dir.path)));
  SetHeadlessReadOnlyFolder("");
  EXPECT_TRUE(FolderWritable(HostPathToName(dir.path)));

  SetUserDataFolder(dir.path + "/data/morvanel");
  const std::string data = UserDataFolder();
  EXPECT_EQ(data, HostPathToName(dir.path + "/data/morvanel/"));
  EXPECT_TRUE(DirectoryExists(data));
  SetUserDataFolder(locked + "/sub");
  if (::geteuid() != 0) {
    EXPECT_EQ(UserDataFolder(), "");
  }
  SetUserDataFolder("");
}

}  // namespace
