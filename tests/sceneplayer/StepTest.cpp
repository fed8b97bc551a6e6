// The frame step: its order of tests, waits, skipping, the timed wait and re-entrancy.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "platform/Clock.h"

TEST(Step, StateMachineRows) {
  struct Row {
    const char* what;
    int state;
    bool running, suspended, hidden, drawOff, dirty;
    int counter;
    // expected
    bool result;
    int state2, counter2;
    const char* events;
    bool dirty2;
  } rows[] = {
      {"windows hidden", psCountedWait, true, false, true, false, true, 5, true, psCountedWait, 5, "", true},
      {"movie over, suspended", psMovie, false, true, false, false, true, 5, true, psRun, 5, "", true},
      {"not running, dirty", psCountedWait, false, false, false, false, true, 5, true, psCountedWait, 5,
       "BeforePresent | Present", false},
      {"not running, clean", psCountedWait, false, false, false, false, false, 5, true, psCountedWait, 5, "", false},
      {"suspended", psCountedWait, true, true, false, false, true, 5, true, psCountedWait, 5,
       "BeforePresent | Present", false},
      {"unknown state", 42, true, false, false, false, true, -3, true, 42, -2, "BeforePresent | Present", false},
      {"draw off", 42, true, false, false, true, true, 3, true, 42, 2, "", true},
      {"counted wait", psCountedWait, true, false, false, false, false, 5, true, psCountedWait, 4, "", false},
      {"ended", psEnded, true, false, false, false, false, 0, false, psEnded, 0, "ScriptEnd", false},
      {"idle", psIdle, true, false, false, false, false, 0, true, psIdle, 0, "", false},
  };
  for (auto& r : rows) {
    TSceanePlayer p;
    Recorder rec;
    rec.BindAll(p);
    p.SourceLine = 0;
    p.CompiledMode = true;
    p.State = r.state;
    p.Running = r.running;
    p.Suspended = r.suspended;
    p.WindowsHidden = r.hidden;
    p.DrawOff = r.drawOff;
    p.Dirty = r.dirty;
    p.WaitCounter = r.counter;
    EXPECT_EQ(p.Step(true), r.result) << r.what;
    EXPECT_EQ(p.State, r.state2) << r.what;
    EXPECT_EQ(p.WaitCounter, r.counter2) << r.what;
    EXPECT_EQ(rec.Take(), r.events) << r.what;
    EXPECT_EQ(p.Dirty, r.dirty2) << r.what;
  }
  // State 99 ends once; later steps only present.
  TSceanePlayer p;
  Recorder rec;
  rec.BindScript(p);
  p.State = psEnded;
  p.Running = true;
  EXPECT_FALSE(p.Step(true));
  EXPECT_TRUE(p.Step(true));
  EXPECT_EQ(rec.Take(), "ScriptEnd");
}

TEST(Step, ExecuteWithoutAScenePosition) {
  TSceanePlayer p;
  Recorder rec;
  rec.BindScript(p);
  p.Running = true;
  p.State = psRun;
  EXPECT_TRUE(p.Step(true));
  EXPECT_EQ(p.State, psClickWait);
  EXPECT_EQ(rec.Take(), "Wait");
  p.WaitCounter = 10;
  p.State = psCountedWait;
  p.Advance();  // no scene yet: nothing
  EXPECT_EQ(p.WaitCounter, 10);
}

TEST(Step, CountedWaits) {
  struct { const char* wait; int advanceAtStep; int afterAt; } cases[] = {
      {"C 3", 0, 5}, {"C -3", 0, 5}, {"C 1", 0, 3}, {"C 10", 1, 4}, {"C -10", 1, 12}, {"C 0", 0, -1},
      {"C 0", 6, 7},
  };
  for (auto& k : cases) {
    PlayerFixture f;
    ASSERT_TRUE(f.Load("~chapter m\n" + std::string(k.wait) + "\n>after\n.exit\n"));
    f.P.NewGame("m");
    int at = -1;
    for (int step = 1; step <= 20 && at < 0; ++step) {
      f.P.Step(true);
      if (!f.R.Log.empty() && f.R.Log.back() == "Host after") at = step;
      if (step == k.advanceAtStep) f.P.Advance();
    }
    EXPECT_EQ(at, k.afterAt) << k.wait << " advance at " << k.advanceAtStep;
  }
}

TEST(Step, SpeedAndLevelClamps) {
  struct { int in, speed, level; } cases[] = {
      {-5, 0, 0}, {-1, -1, 0}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {7, 7, 2}, {100, 100, 2}, {250, 100, 2},
  };
  for (auto& k : cases) {
    TSceanePlayer p;
    p.TypeCounter = 4;
    p.SkipThisStep = true;
    p.SetMessageSpeed(k.in);
    p.SetAutoMessageSpeed(k.in);
    p.SetEffectLevel(k.in);
    EXPECT_EQ(p.MessageSpeed, k.speed) << k.in;
    EXPECT_EQ(p.AutoMessageSpeed, k.speed) << k.in;
    EXPECT_EQ(p.EffectLevel, k.level) << k.in;
    EXPECT_EQ(p.TypeCounter, 0);
    EXPECT_FALSE(p.SkipThisStep);
  }
  TSceanePlayer p;
  EXPECT_EQ(p.TypeDelay, 1);
  p.SetMessageSpeed(5);
  EXPECT_EQ(p.TypeDelay, 1);  // taken at the next resume
  p.Resume();
  EXPECT_EQ(p.TypeDelay, 5);
}

TEST(Step, FastForwardSwitch) {
  PlayerFixture f;
  f.R.BindAll(f.P);
  ASSERT_TRUE(f.Load("~chapter m\n.sleep\n"));
  f.P.SetSkipActive(true);  // nothing runs yet
  EXPECT_FALSE(f.P.SkipActive);
  EXPECT_EQ(f.R.Take(), "");
  f.P.NewGame("m");
  f.R.Log.clear();
  f.P.SetSkipActive(true);
  f.P.SetSkipActive(true);
  EXPECT_TRUE(f.P.SkipActive);
  EXPECT_EQ(f.R.Take(), "StopVoice | StateChange | Sound 0 0");
  f.P.SetSkipActive(false);
  EXPECT_EQ(f.R.Take(), "StateChange");
  f.P.SkipStart();
  EXPECT_EQ(f.R.Take(), "StopVoice | StopVoice | StateChange | Sound 0 0 | StateChange");
  f.P.SkipLocked = true;
  f.P.SkipStop();
  EXPECT_TRUE(f.P.SkipActive);
  EXPECT_EQ(f.R.Take(), "");
  f.P.SkipLocked = false;
  f.P.SkipStop();
  EXPECT_FALSE(f.P.SkipActive);
  EXPECT_EQ(f.R.Take(), "StateChange | StateChange");
}

TEST(Step, EndRecordSwitchesFastForwardOff) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n>a\n"));
  f.P.NewGame("m");
  f.P.SetSkipActive(true);
  f.P.SkipLocked = true;
  f.P.Step(true);
  f.P.Step(true);
  EXPECT_FALSE(f.P.Running);
  EXPECT_EQ(f.P.State, psEnded);
  EXPECT_FALSE(f.P.SkipActive);
  EXPECT_FALSE(f.P.SkipLocked);
  EXPECT_EQ(f.R.Log.back(), "ScriptEnd");
}

TEST(Step, SkipReadMakesStepsFastAndPassesPageMarks) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n.sleep\n"));
  f.P.NewGame("m");
  f.P.State = psPageMark;
  f.P.SetSkipMode(true);  // ends the page mark at once
  EXPECT_TRUE(f.P.SkipRead);
  EXPECT_EQ(f.P.State, psRun);
  EXPECT_EQ(f.P.TypeDelay, f.P.MessageSpeed);
  f.P.State = psClickWait;
  f.P.TextRead = true;
  f.P.Step(true);  // a fast step resumes from a click wait
  EXPECT_EQ(f.P.State, psRun);
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psIdle);
  // A click mark is not passed by skipping.
  f.P.State = psClickMark;
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psClickMark);
  f.P.Advance();
  EXPECT_EQ(f.P.State, psRun);
  f.P.SetSkipMode(false);
  EXPECT_FALSE(f.P.SkipRead);
}

TEST(Step, AdvanceWhileTypingShowsTheRestWithoutStoppingTheVoice) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n\tHello\n"));
  f.P.NewGame("m");
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psTyping);
  f.R.Log.clear();
  f.P.Advance();
  EXPECT_TRUE(f.P.SkipThisStep);
  EXPECT_EQ(f.P.TypeDelay, 0);
  EXPECT_EQ(f.R.Take(), "");
  // In a wait, an advance stops the voice and goes on.
  f.P.State = psClickWait;
  f.P.Advance();
  EXPECT_EQ(f.P.State, psRun);
  EXPECT_EQ(f.R.Take(), "StopVoice");
}

TEST(Step, TimedWaits) {
  struct {
    const char* what;
    uint32_t reset;   // clock at .timereset
    uint32_t delay;   // clock moves this much before .timewait
    uint32_t wait;    // the statement's time
    bool waits;
    uint32_t endsAt;  // first clock value at which the wait is over
  } cases[] = {
      {"passed", 1000, 800, 500, false, 0},
      {"ahead", 1000, 100, 500, true, 1500},
      {"too far", 1000, 0, 2000000, false, 0},
      {"at the limit", 1000, 0, 1000000, true, 1001000},
      {"deadline past the wrap", 0xFFFFFF00u, 0, 0x200, true, 0x100},
      {"clock wraps", 0xFFFFFE00u, 0x80, 0x100, true, 0xFFFFFF00u},
  };
  for (auto& k : cases) {
    // The wait ends exactly at its deadline, and also when the clock is found well past it.
    for (uint32_t late : {0u, 0x300u}) {
      PlayerFixture f;
      platform::TestClock clock(k.reset);
      platform::ScopedClock use(&clock);
      ASSERT_TRUE(f.Load("~chapter m\n.timereset\n.timewait " + std::to_string(k.wait) + "\n>after\n.exit\n"));
      f.P.NewGame("m");
      f.P.Step(true);  // .timereset
      clock.Advance(k.delay);
      f.P.Step(true);  // .timewait
      EXPECT_EQ(f.P.State, k.waits ? psTimedWait : psRun) << k.what;
      if (!k.waits) continue;
      f.P.Step(true);  // the clock has not moved
      EXPECT_EQ(f.P.State, psTimedWait) << k.what;
      clock.Set(k.endsAt - 1);
      f.P.Step(true);
      EXPECT_EQ(f.P.State, psTimedWait) << k.what;
      clock.Set(k.endsAt + late);
      f.P.Step(true);
      EXPECT_EQ(f.P.State, psRun) << k.what << " late " << late;
    }
  }
}

// Handlers that re-enter the player.
struct Reentry {
  TSceanePlayer* P;
  int nestedResult = -1;
  int stateInside = -1;
  size_t cursorInside = 0;
  int ends = 0;
  int hosts = 0;
  int Host(const std::string&) {
    ++hosts;
    stateInside = P->State;
    cursorInside = P->Cursor;
    nestedResult = P->Step(true) ? 1 : 0;
    // The nested step changed nothing.
    EXPECT_EQ(P->State, stateInside);
    EXPECT_EQ(P->Cursor, cursorInside);
    return 0;
  }
  int Unset(const std::string&) {
    ++hosts;
    P->OnHostCommand.Clear();
    return 0;
  }
  void End(TSceanePlayer*) {
    ++ends;
    P->Stop();
  }
};

TEST(Step, NestedStepDoesNothing) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n>a\n>b\n.exit\n"));
  Reentry r{&f.P};
  f.P.OnHostCommand = Bind<&Reentry::Host>(&r);
  f.P.NewGame("m");
  f.P.Step(true);
  EXPECT_EQ(r.nestedResult, 1);
  EXPECT_EQ(r.hosts, 1);
  f.P.Step(true);
  EXPECT_EQ(r.hosts, 2);
}

TEST(Step, HandlerMayUnsetItsOwnEvent) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n>a\n>b\n.exit\n"));
  Reentry r{&f.P};
  f.P.OnHostCommand = Bind<&Reentry::Unset>(&r);
  f.P.NewGame("m");
  f.RunSteps(5);
  EXPECT_EQ(r.hosts, 1);
  EXPECT_FALSE(f.P.OnHostCommand);
}

TEST(Step, StopReenteredFromScriptEnd) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n.exit\n"));
  Reentry r{&f.P};
  f.P.NewGame("m");
  f.R.Log.clear();
  // The shell's answer: unset the event, then stop the player once more.
  struct Once {
    Reentry* r;
    void operator()(TSceanePlayer*) {
      r->P->OnScriptEnd.Clear();
      r->End(nullptr);
    }
  } once{&r};
  f.P.OnScriptEnd = TNotifyEvent::Functor(&once);
  f.P.Step(true);
  EXPECT_EQ(r.ends, 1);
  EXPECT_EQ(f.R.Take(), "Music 0 | Sound 0 0 | StopVoice | Music 0 | Sound 0 0 | StopVoice | Mode 0 | Mode 0");
  EXPECT_FALSE(f.P.Running);
  EXPECT_EQ(f.P.State, psEnded);
  EXPECT_EQ(f.P.Mode, 0);
}
