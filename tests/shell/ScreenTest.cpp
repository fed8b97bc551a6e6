// The screen modes as a state machine on the fake display: the Screen button both ways, a
// display that refuses the mode or the switch, the first deactivation passed over, a display
// that gives its mode back at a focus loss and one that does not, small desktops, the start in
// full screen, and the game's own dialogs, which take no focus.
#include <gtest/gtest.h>

#include "FormKit.h"
#include "shell/Saveload.h"

namespace {

struct Screen : ShellDesk {
  TMainForm& f = *form;
  platform::Display& d = *form->Display;
  explicit Screen(int w = 1024, int h = 768, platform::Display::Fake fake = {}) {
    platform::Window::SetHeadlessDesktop(w, h);
    platform::Display::SetFake(fake);
  }
  // Past the moment in which a focus change belongs to the switch itself.
  void Later() { clock.Advance(platform::Display::kSwitchGraceMs); }
  bool Full() const { return f.FullScreenMode == 1 && d.Switched() && !d.Bordered() && f.SystemData.FullScreen == 1; }
  bool Windowed() const { return f.FullScreenMode == 0 && !d.Switched() && f.SystemData.FullScreen == 0; }
};

}  // namespace

TEST(ShellScreen, TheScreenButtonSwitchesToFullScreenAndBackToACentredWindow) {
  Screen s;
  s.Bar().ScreenBitmapButton->OnClick(nullptr);
  EXPECT_TRUE(s.Full());
  EXPECT_EQ(s.f.ScreenWidth, 640);
  EXPECT_EQ(s.f.ScreenHeight, 480);
  EXPECT_EQ(s.f.IgnoreDeactivate, 1);
  EXPECT_EQ(s.d.Left(), 0);
  EXPECT_EQ(s.d.Top(), 0);
  s.Bar().ScreenBitmapButton->OnClick(nullptr);
  EXPECT_TRUE(s.Windowed());
  EXPECT_TRUE(s.d.Bordered());
  EXPECT_EQ(s.f.IgnoreDeactivate, 0);
  EXPECT_EQ(s.f.ScreenWidth, 1024);
  EXPECT_EQ(s.f.DesktopHeight, 768);
  EXPECT_EQ(s.d.Left(), (1024 - s.d.OuterWidth()) / 2);
  EXPECT_EQ(s.d.Top(), (768 - s.d.OuterHeight()) / 2);
}

TEST(ShellScreen, ARefusedModeOrAFailedSwitchChangesNothingAndSaysSo) {
  for (bool testPasses : {false, true}) {
    SCOPED_TRACE(testPasses ? "the switch fails" : "the test fails");
    Screen s(1024, 768, {.TestPasses = testPasses, .SwitchWorks = false});
    EXPECT_FALSE(s.f.EnterFullScreen());
    EXPECT_TRUE(s.Windowed());
    EXPECT_EQ(s.f.IgnoreDeactivate, 0);
    EXPECT_TRUE(s.d.Bordered());
    // A start that asks for full screen stays in the window, the record keeps its choice.
    s.f.SystemData.FullScreen = 1;
    s.f.StartGame();
    EXPECT_EQ(s.f.FullScreenMode, 0);
    EXPECT_EQ(s.f.SystemData.FullScreen, 1);
  }
}

TEST(ShellScreen, OnADisplayThatGivesItsModeBackTheFirstDeactivationIsPassedOverAndTheReturnLeavesFullScreen) {
  Screen s;
  ASSERT_TRUE(s.f.EnterFullScreen());
  // The focus change the switch itself brings: passed over, the mode kept.
  s.Focus(false);
  EXPECT_TRUE(s.Full());
  EXPECT_EQ(s.f.IgnoreDeactivate, 0);
  s.Focus(true);  // the screen still reads 640x480: full screen entered again
  EXPECT_TRUE(s.Full());
  EXPECT_EQ(s.f.IgnoreDeactivate, 1);
  // Another application takes the focus: the display gives the mode back at once, and coming
  // back finds a large screen and returns to the window, which the record keeps.
  s.Later();
  s.Focus(false);
  EXPECT_FALSE(s.d.Switched());
  s.Focus(true);
  EXPECT_TRUE(s.Windowed());
  // Without the ignore flag, a deactivation in full screen leaves it at once.
  ASSERT_TRUE(s.f.EnterFullScreen());
  s.f.IgnoreDeactivate = 0;
  s.Later();
  s.Focus(false);
  EXPECT_TRUE(s.Windowed());
  s.Focus(true);
  EXPECT_TRUE(s.Windowed());
}

TEST(ShellScreen, AFocusLossJustAfterTheGameCameBackIsTheUsersAndReturnsToTheWindow) {
  Screen s;
  ASSERT_TRUE(s.f.EnterFullScreen());
  s.Focus(false);  // the switch's own
  s.Focus(true);   // full screen entered again, the mode already in force
  EXPECT_TRUE(s.Full());
  // The user switches away at once: no moment of the switch is left to pass it over.
  s.Focus(false);
  EXPECT_FALSE(s.d.Switched());
  s.Focus(true);
  EXPECT_TRUE(s.Windowed());
}

TEST(ShellScreen, OnADisplayThatKeepsItsModeEveryActivationEntersAgainAndNoDeactivationLeaves) {
  Screen s(1024, 768, {.RestoresOnFocusLoss = false});
  ASSERT_TRUE(s.f.EnterFullScreen());
  for (int i = 0; i < 3; ++i) {
    s.Later();
    s.Focus(false);
    EXPECT_TRUE(s.Full());
    EXPECT_EQ(s.f.IgnoreDeactivate, 0);
    s.Focus(true);
    EXPECT_TRUE(s.Full());
    EXPECT_EQ(s.f.IgnoreDeactivate, 1);
  }
  // The Screen button still leaves.
  s.Bar().ScreenBitmapButton->OnClick(nullptr);
  EXPECT_TRUE(s.Windowed());
}

TEST(ShellScreen, ADesktopOfTheGamesSizeKeepsItFullScreenAndOneABitLargerOffersTheWindow) {
  {
    Screen s(640, 480);
    s.Focus(false);
    s.Focus(true);
    EXPECT_TRUE(s.Full());
    s.Bar().ScreenBitmapButton->OnClick(nullptr);
    EXPECT_TRUE(s.Full());
    s.Later();
    s.Focus(false);
    s.Focus(true);
    EXPECT_TRUE(s.Full());
  }
  {
    Screen s(800, 600);
    s.Focus(true);
    EXPECT_TRUE(s.Windowed());
    s.Bar().ScreenBitmapButton->OnClick(nullptr);
    EXPECT_TRUE(s.Full());
    s.Bar().ScreenBitmapButton->OnClick(nullptr);
    EXPECT_TRUE(s.Windowed());
    EXPECT_EQ(s.d.Left(), (800 - s.d.OuterWidth()) / 2);
  }
}

TEST(ShellScreen, FullScreenSavedInTheSettingsIsEnteredAtTheFirstTick) {
  Screen s;
  s.f.SystemData.FullScreen = 1;
  EXPECT_EQ(s.f.FullScreenMode, 0);
  s.f.StartGame();
  EXPECT_TRUE(s.Full());
}

TEST(ShellScreen, TheGamesOwnDialogsDoNotTakeTheFocus) {
  Screen s;
  TSaveLoadForm dialog(&s.app, s.form);
  ASSERT_TRUE(s.f.EnterFullScreen());
  s.Later();
  int deactivations = 0;
  auto count = [&](ui::TObject* sender) {
    ++deactivations;
    s.f.ApplicationEvents1Deactivate(sender);
  };
  s.app.OnDeactivate = ui::TNotifyEvent::Functor(&count);
  bool loaded = true;
  s.Modal({[] { ui::ShowMessage("x"); }}, [&] { loaded = dialog.ExecuteLoad(); });
  EXPECT_FALSE(loaded);
  EXPECT_EQ(deactivations, 0);
  EXPECT_TRUE(s.Full());
  s.app.OnDeactivate = Bind<&TMainForm::ApplicationEvents1Deactivate>(s.form);
}

TEST(ShellScreen, AGameLoadedBeforeTheFirstTickNeverStartsAndSoNeverEntersFullScreen) {
  Screen s;
  s.Player();
  s.f.SystemData.FullScreen = 1;
  s.f.TickState = 9;
  s.f.GameLoaded();
  s.f.Tick();
  EXPECT_EQ(s.f.TickState, 6);
  EXPECT_EQ(s.f.FullScreenMode, 0);
  EXPECT_FALSE(s.d.Switched());
}
