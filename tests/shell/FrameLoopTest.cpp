// The frame loop against a test clock: how long a frame rests, the extra steps while the
// player skips, the tick's states and pauses, the menu bar's zone, the grab cursor's click
// feedback, presses during a tick, the skip setting applied after the settings page, and the
// end of the scenario.
#include <gtest/gtest.h>

#include <deque>

#include "GameKit.h"
#include "graphics/Dibbox.h"
#include "sceneplayer/Sceaneplayer.h"

namespace {

// A clock on which each reading can make time pass first (the work of a tick), and whose
// sleeps are recorded.
struct WorkClock : platform::ClockSource {
  uint32_t now = 0;
  std::deque<uint32_t> work;  // added after each of the next readings
  std::vector<uint32_t> sleeps;
  uint32_t Now() override {
    const uint32_t t = now;
    if (!work.empty()) {
      now += work.front();
      work.pop_front();
    }
    return t;
  }
  void Sleep(uint32_t ms) override {
    now += ms;
    sleeps.push_back(ms);
  }
  int Count(uint32_t ms) const { return static_cast<int>(std::count(sleeps.begin(), sleeps.end(), ms)); }
};

// A shown form on the headless window with nothing to step.
struct Loop {
  World world;
  WorkClock clock;
  platform::ScopedClock use{&clock};
  ui::TApplication app;
  TMainForm* form = app.CreateForm<TMainForm>();
  Loop() {
    form->NotShown = 0;
    form->InTick = 0;
  }
  // One pass of the idle handler; false when it asked to wait for input.
  bool Idle() {
    bool done = false;
    form->ApplicationEvents1Idle(form, done);
    return !done;
  }
};

}  // namespace

TEST(FrameLoop, AFrameRestsUntil33MillisecondsAfterItsStart) {
  struct Case {
    const char* what;
    uint32_t start, work;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {"a frame of 40 ms goes on at once", 1000, 40, {}},
      {"10 ms of work rest 23", 1000, 10, {23}},
      {"31 ms: 2 left, still rested", 1000, 31, {2}},
      {"32 ms: 1 left, no rest", 1000, 32, {}},
      {"no work", 1000, 0, {33}},
      {"a start just before the clock wraps rests no longer than a frame", 0xFFFFFFF0u, 10, {}},
  };
  for (const auto& c : cases) {
    Loop loop;
    loop.clock.now = c.start;
    loop.clock.work = {c.work};
    EXPECT_TRUE(loop.Idle()) << c.what;
    EXPECT_EQ(loop.clock.sleeps, c.sleeps) << c.what;
    for (uint32_t s : loop.clock.sleeps) EXPECT_LE(s, 33u) << c.what;
  }
}

TEST(FrameLoop, OnePassAFrameAndNoSpinning) {
  Loop loop;
  loop.clock.now = 5000;
  // Ten passes are ten frames: each rests its frame out and the next begins when it ends.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(loop.Idle());
  EXPECT_EQ(loop.clock.sleeps.size(), 10u);
  EXPECT_EQ(loop.clock.now, 5000u + 10 * 33);
  // Before the form is shown the loop waits for input.
  loop.form->NotShown = 1;
  EXPECT_FALSE(loop.Idle());
  EXPECT_EQ(loop.clock.sleeps.size(), 10u);
}

TEST(FrameLoop, InputThatComesWhileAFrameRestsIsHandledAndTheRestGoesOn) {
  Loop loop;
  loop.clock.now = 100;
  // A key held before the frame repeats 500 ms later: the wait ends there, the key is handed
  // to the loop, and the frame's rest is taken up again afterwards.
  platform::InputEvent e;
  e.kind = platform::InputEvent::Kind::KeyDown;
  e.key = 'A';
  loop.app.GetWindow().Inject(e);
  loop.app.ProcessMessages();
  loop.clock.now = 100 + 500 - 10;
  ASSERT_TRUE(loop.Idle());
  // The repeat came 10 ms into the rest; it waits for the loop.
  EXPECT_EQ(loop.clock.sleeps, std::vector<uint32_t>{10});
  ASSERT_TRUE(loop.form->Resting);
  ASSERT_TRUE(loop.Idle());  // the repeat is still queued: the rest takes it up at once
  loop.app.ProcessMessages();
  ASSERT_TRUE(loop.Idle());  // the rest of the frame
  EXPECT_EQ(loop.clock.sleeps, (std::vector<uint32_t>{10, 23}));
  EXPECT_EQ(loop.clock.now, 100u + 500 - 10 + 33);
  // The next pass finds the frame over and begins another.
  ASSERT_TRUE(loop.Idle());
  EXPECT_EQ(loop.clock.sleeps.size(), 3u);
}

TEST(FrameLoop, WhileThePlayerSkipsTheFrameIsFilledWithSteps) {
  struct Case {
    uint32_t work;
    int steps;  // each followed by a sleep of 4 ms
  } cases[] = {{0, 8}, {20, 3}, {31, 1}, {32, 0}, {40, 0}};
  for (const auto& c : cases) {
    Loop loop;
    loop.clock.now = 2000;
    loop.form->Player = new TSceanePlayer;
    loop.form->Player->SkipActive = true;
    loop.clock.work = {c.work};
    ASSERT_TRUE(loop.Idle());
    EXPECT_EQ(loop.clock.Count(4), c.steps) << c.work;
    EXPECT_EQ(loop.clock.sleeps.size(), static_cast<size_t>(c.steps)) << c.work;
    // Skipping read text counts the same; so does the settings page being open.
    loop.form->Player->SkipActive = false;
    loop.form->Player->SkipRead = loop.form->Player->TextRead = true;
    loop.form->OptionFrame1->Show();
    loop.clock.sleeps.clear();
    loop.clock.work = {c.work};
    ASSERT_TRUE(loop.Idle());
    EXPECT_EQ(loop.clock.Count(4), c.steps) << c.work;
    // Read text without skip-read mode: an ordinary frame.
    loop.form->Player->SkipRead = false;
    loop.clock.sleeps.clear();
    loop.clock.work = {c.work};
    ASSERT_TRUE(loop.Idle());
    EXPECT_EQ(loop.clock.Count(4), 0) << c.work;
  }
}

TEST(FrameLoop, TheTickStartsTheGameThenStepsItUnlessABarOrThePageShows) {
  StartedForm started;
  TMainForm& f = *started.form;
  started.Show();
  ASSERT_EQ(f.NotShown, 0);
  // 9: the game starts at the opening chapter.
  f.Tick();
  EXPECT_EQ(f.TickState, 6);
  EXPECT_EQ(f.Player->ChapterName, kStartChapter);
  EXPECT_EQ(f.Player->OnScriptEnd.Object(), &f);
  EXPECT_TRUE(f.Player->Running);
  // 6: a step each tick; the prologue types.
  for (int i = 0; i < 20; ++i) f.Tick();
  const auto typed = f.DIBBox->GetTxtLayout(0)->CharCount;
  EXPECT_GT(typed, 0);
  // The menu bar or the settings page pauses it.
  for (ui::TFrame* frame : {static_cast<ui::TFrame*>(f.MenuBarFrame1), static_cast<ui::TFrame*>(f.OptionFrame1)}) {
    frame->Show();
    for (int i = 0; i < 10; ++i) f.Tick();
    EXPECT_EQ(f.DIBBox->GetTxtLayout(0)->CharCount, typed);
    EXPECT_EQ(f.InTick, 0);
    frame->Hide();
  }
  f.Tick();
  EXPECT_GT(f.DIBBox->GetTxtLayout(0)->CharCount, typed);
  // 0: nothing.
  f.TickState = 0;
  const auto now = f.DIBBox->GetTxtLayout(0)->CharCount;
  for (int i = 0; i < 5; ++i) f.Tick();
  EXPECT_EQ(f.DIBBox->GetTxtLayout(0)->CharCount, now);
}

TEST(FrameLoop, TheMenuBarZone) {
  StartedForm started;
  TMainForm& f = *started.form;
  started.Show();
  f.Tick();
  struct Case {
    int y;
    bool backlog, movie, shownBefore, shownAfter;
  } cases[] = {
      {37, false, false, false, true},  {38, false, false, true, false}, {0, false, false, false, true},
      {10, true, false, false, false},  {10, true, false, true, true},   {60, true, false, true, true},
      {10, false, true, false, false},  {400, false, true, true, false},
  };
  for (const auto& c : cases) {
    f.MenuBarFrame1->SetVisible(c.shownBefore);
    f.MenuBarFrame1->SetTop(c.shownBefore ? 0 : -38);
    f.Player->HistoryOpen = c.backlog;
    f.DIBBox->MoviePlaying = c.movie;
    f.FormMouseMove(&f, 0, 100, c.y);
    EXPECT_EQ(f.MenuBarFrame1->Visible(), c.shownAfter) << c.y << c.backlog << c.movie << c.shownBefore;
    if (c.shownAfter) {
      EXPECT_EQ(f.MenuBarFrame1->Top(), 0);
    }
    // The pointer the player sees, unless the backlog has it.
    if (!c.backlog) {
      EXPECT_EQ(f.Player->MouseY, c.y);
    }
  }
  f.Player->HistoryOpen = false;
  f.DIBBox->MoviePlaying = 0;
}

TEST(FrameLoop, AClickInGrabModeShowsGrab2ForElevenTicks) {
  StartedForm started;
  TMainForm& f = *started.form;
  started.Show();
  f.Tick();
  // The feedback alone: the player is not stepped, so its own modes stay out of it.
  f.TickState = 0;
  f.SetCursorMode(2);
  f.SystemCommand("MenuFocus");
  ASSERT_EQ(f.Cursor, 3);
  f.FormMouseDown(&f, ui::mbLeft, 0, 300, 300);
  EXPECT_EQ(f.Cursor, 4);
  for (int i = 0; i < 11; ++i) {
    f.Tick();
    EXPECT_EQ(f.Cursor, 4) << i;
    EXPECT_EQ(f.GrabMode, 1) << i;
  }
  f.Tick();
  EXPECT_EQ(f.Cursor, -2);
  EXPECT_EQ(f.GrabMode, 0);
  EXPECT_EQ(f.ClickFeedback, 0);
  // Grab mode is over: the menu's focus no longer changes the cursor.
  f.SystemCommand("MenuFocus");
  EXPECT_EQ(f.Cursor, -2);
  // Without the grab cursor a left click gives no feedback; nor does the right button.
  f.SetCursorMode(2);
  f.FormMouseDown(&f, ui::mbLeft, 0, 300, 300);
  EXPECT_EQ(f.Cursor, 2);
  f.SystemCommand("MenuFocus");
  f.FormMouseDown(&f, ui::mbRight, 0, 300, 300);
  EXPECT_EQ(f.Cursor, 3);
  // The window shows the form's cursor.
  started.app->ProcessMessages();
  started.app->UpdateMouseControl();
  EXPECT_EQ(started.app->GetWindow().CursorShape(), 3);
}

TEST(FrameLoop, PressesDuringATickOrBeforeTheFormShowsAreIgnored) {
  StartedForm started;
  TMainForm& f = *started.form;
  started.Show();
  f.Tick();
  // The prologue's page waits for a click.
  for (int i = 0; i < 200 && f.Player->State != psPageMark; ++i) f.Tick();
  ASSERT_EQ(f.Player->State, psPageMark);
  f.InTick = 1;
  f.FormMouseDown(&f, ui::mbLeft, 0, 300, 200);
  EXPECT_EQ(f.Player->State, psPageMark);
  f.InTick = 0;
  f.NotShown = 1;
  f.FormMouseDown(&f, ui::mbLeft, 0, 300, 200);
  EXPECT_EQ(f.Player->State, psPageMark);
  f.NotShown = 0;
  f.FormMouseDown(&f, ui::mbLeft, 0, 300, 200);
  EXPECT_NE(f.Player->State, psPageMark);
}

TEST(FrameLoop, TheSkipSettingIsAppliedAtTheReleaseAfterThePageClosed) {
  StartedForm started;
  TMainForm& f = *started.form;
  struct Case {
    bool flag;
    uint8_t noSkip;
    bool before, after;
  } cases[] = {{true, 0, false, true}, {true, 1, true, false}, {true, 0, true, true},
               {true, 1, false, false}, {false, 0, false, false}, {false, 1, true, true}};
  for (const auto& c : cases) {
    f.ApplySkipOnMouseUp = c.flag;
    f.SystemData.NoSkip = c.noSkip;
    f.Player->SkipRead = c.before;
    f.FormMouseUp(&f, ui::mbRight, 0, 10, 10);
    EXPECT_EQ(f.Player->SkipRead, c.after) << c.flag << int(c.noSkip) << c.before;
    EXPECT_EQ(f.ApplySkipOnMouseUp, 0);
  }
}

TEST(FrameLoop, AfterTheScenarioEndsTheTickOnlyPresents) {
  StartedForm started;
  TMainForm& f = *started.form;
  started.Show();
  f.Tick();
  ASSERT_TRUE(f.Player->Running);
  // The end of the scenario: the answer unsets itself and stops the player.
  f.ScriptEnded(f.Player);
  EXPECT_FALSE(f.Player->OnScriptEnd);
  EXPECT_FALSE(f.Player->Running);
  for (int i = 0; i < 5; ++i) f.Tick();
  EXPECT_EQ(f.TickState, 6);
  // Keys and clicks reach a player that has nothing to do with them.
  uint16_t key = platform::VK_RETURN;
  f.FormKeyDown(&f, key, 0);
  f.FormMouseDown(&f, ui::mbLeft, 0, 10, 10);
  // A stop while the answer is set (the main menu's return) stops the player twice over.
  f.StartScript(kMainMenuChapter);
  for (int i = 0; i < 5; ++i) f.Tick();
  ASSERT_TRUE(f.Player->Running);
  f.Player->Stop();
  EXPECT_FALSE(f.Player->OnScriptEnd);
  EXPECT_FALSE(f.Player->Running);
  f.StartScript(kStartChapter);
  for (int i = 0; i < 5; ++i) f.Tick();
  EXPECT_TRUE(f.Player->Running);
}
