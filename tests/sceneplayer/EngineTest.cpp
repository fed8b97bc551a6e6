// Where the player meets the graphics engine: image packs of .load, layouts, the movie flag
// and the marks' waits.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "tools/BitmapWriter.h"
#include "tools/MbfWriter.h"

namespace {

using Opener = MemberFiles;

}  // namespace

TEST(Engine, LoadDeleteAndReleaseImagePacks) {
  PlayerFixture f;
  TDIBBox box;
  f.P.Box = &box;
  Opener open{f.Dir.path, {}};
  f.P.OnOpenFile = TOpenFileEvent::Functor(&open);
  auto record = tools::BitmapRecord(tools::MakeImage(4, 4, 24));
  ASSERT_TRUE(tools::SaveMbf(f.Dir.path + "/Names.mbf", {{"a", record}}));
  ASSERT_TRUE(tools::SaveMbf(f.Dir.path + "/Other.mbf", {{"b", record}}));
  ASSERT_TRUE(f.Load("~chapter m\n.load Names.mbf\n.load NAMES.mbf\n.load Other.mbf\n.load Missing.mbf\n"
                     ".delete other.MBF\n.sleep\n"));
  f.P.NewGame("m");
  f.RunSteps(4);
  // The second .load finds the pack already there; a file that does not open loads nothing.
  EXPECT_EQ(open.asked, (std::vector<std::string>{"Names.mbf", "Other.mbf", "Missing.mbf"}));
  EXPECT_EQ(f.P.LoadedPacks.Items, (std::vector<std::string>{"Names", "Other"}));
  ASSERT_NE(box.FindMBF("names"), nullptr);
  f.P.NamesPack = box.FindMBF("names");
  f.RunSteps(2);
  EXPECT_EQ(box.FindMBF("Other"), nullptr);
  EXPECT_EQ(f.P.LoadedPacks.Items, (std::vector<std::string>{"Names"}));
  // Stop releases what .load brought, once, and forgets the cached plate pack.
  f.P.Stop();
  EXPECT_EQ(box.FindMBF("Names"), nullptr);
  EXPECT_EQ(f.P.NamesPack, nullptr);
  EXPECT_TRUE(f.P.LoadedPacks.Items.empty());
  EXPECT_EQ(box.Packs.Count(), 0);
  // A pack the shell loaded itself stays.
  box.LoadMBF(f.Dir.path + "/Other.mbf", platform::FileOpen(f.Dir.path + "/Other.mbf"), "Command");
  f.P.NewGame("m");
  f.RunSteps(4);
  f.P.NewGame("m");
  EXPECT_NE(box.FindMBF("Command"), nullptr);
  EXPECT_EQ(box.FindMBF("Names"), nullptr);
  EXPECT_EQ(box.Packs.Count(), 1);
}

TEST(Engine, PeekWindowAndChapterStartUseTheLayouts) {
  PlayerFixture f;
  TDIBBox box;
  f.P.Box = &box;
  for (const char* name : {"main", "sub"}) box.NewTxtLayout()->Name = name;
  ASSERT_TRUE(f.Load("~chapter m\nLsub\n\tx\n~chapter n\nL-main\n~chapter o\nLnone\n"));
  f.P.NewGame("m");
  EXPECT_EQ(box.CurrentLayout, box.GetTxtLayout(0));
  EXPECT_EQ(f.P.PeekWindow(), 1);
  f.P.NewGame("n");
  EXPECT_EQ(f.P.PeekWindow(), 0);
  f.P.NewGame("o");
  EXPECT_EQ(f.P.PeekWindow(), -1);
}

TEST(Engine, MovieStateFollowsTheEngineFlag) {
  PlayerFixture f;
  TDIBBox box;
  f.P.Box = &box;
  ASSERT_TRUE(f.Load("~chapter m\n.movie op.mpg\n>after\n.exit\n"));
  f.P.NewGame("m");
  f.P.Step(true);
  ASSERT_EQ(f.P.State, psMovie);
  box.MoviePlaying = 1;
  f.P.Running = false;  // the movie state is tested before the running flag
  f.P.Step(true);
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psMovie);
  box.MoviePlaying = 0;
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psRun);
}

TEST(Engine, MarksAndTheirLayout) {
  TSceanePlayer p;
  Recorder r;
  r.BindScript(p);
  tagTXTLAYOUT layout("main");
  layout.PenX = 100;
  layout.PenY = 200;
  layout.Columns = 10;
  layout.CharCount = 5;
  layout.LineSpacing = 4;
  layout.LineStartX = 30;
  layout.Font->Height = -16;
  int x = 0, y = 0;
  p.ClickCursorPos(&layout, x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 200);
  layout.CharCount = 20;  // the line is full: the cursor goes to the start of the next one
  p.ClickCursorPos(&layout, x, y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 220);

  p.SourceLine = 0;
  p.CompiledMode = true;
  p.Running = true;
  // Without a layout the marks do nothing, and an advance out of them does not touch one.
  p.State = psClickMark;
  p.Step(true);
  EXPECT_EQ(p.State, psClickMark);
  p.Advance();
  EXPECT_EQ(p.State, psRun);
  p.CurrentLayout = &layout;
  layout.LineCount = 2;
  p.State = psClickMark;
  p.Advance();
  EXPECT_EQ(layout.LineCount, 0);  // +1, then the resume begins a new page
  p.NovelWindow = true;
  layout.LineCount = 2;
  p.State = psClickMark;
  p.Advance();
  EXPECT_EQ(layout.LineCount, 3);
  layout.Speaker = "who";
  layout.CharCount = 7;
  p.State = psPageMark;
  p.Advance();
  EXPECT_EQ(layout.LineCount, 0);
  EXPECT_EQ(layout.CharCount, 0);
  EXPECT_EQ(layout.Speaker, "");

  // Auto mode ends a mark by itself once the voice is over.
  p.AutoMode = true;
  p.OnVoicePlaying = Bind<&Recorder::Playing>(&r);
  r.VoicePlaying = true;
  p.State = psClickMark;
  p.WaitCounter = 0;
  p.Step(true);
  EXPECT_EQ(p.State, psClickMark);
  r.VoicePlaying = false;
  layout.LineCount = 1;
  p.Step(true);
  EXPECT_EQ(p.State, psRun);
  EXPECT_EQ(p.WaitCounter, 4);
  EXPECT_EQ(layout.LineCount, 2);
  p.State = psPageMark;
  p.WaitCounter = 0;
  p.VoiceCue[0] = 12;
  p.SceneState.WindowCount = 2;
  p.Step(true);
  EXPECT_EQ(p.State, psRun);
  EXPECT_EQ(p.VoiceCue[0], 0);
  EXPECT_EQ(p.SceneState.WindowCount, 0);
  // A page mark passes at once on a fast step; a click mark does not.
  p.AutoMode = false;
  p.SkipActive = true;
  p.State = psPageMark;
  p.Step(true);
  EXPECT_EQ(p.State, psRun);
  p.State = psClickMark;
  p.Step(true);
  EXPECT_EQ(p.State, psClickMark);
}

TEST(Engine, ClickCursorStartsAtTheMarkAndSavesTheScreen) {
  TDIBBox box;
  box.CreateScreen(64, 48);
  TSceanePlayer p;
  p.Box = &box;
  p.Msg = box.NewUnit(64, 48, "Msg");
  tagTXTLAYOUT layout("main");
  layout.PenX = 12;
  layout.PenY = 34;
  layout.Columns = 10;
  p.CurrentLayout = &layout;
  p.ClickCursor = new SOANM;
  p.ClickCursor->Step = -1;
  p.SourceLine = 0;
  p.CompiledMode = true;
  p.Running = true;
  p.State = psClickMark;
  p.Step(true);
  EXPECT_EQ(p.ClickCursor->X, 12);
  EXPECT_EQ(p.ClickCursor->Y, 34);
  EXPECT_EQ(p.ClickCursor->Step, 0);
  EXPECT_EQ(box.Background, p.Msg);
  p.Advance();  // erases and stops the cursor
  EXPECT_EQ(p.ClickCursor->Step, -1);
  EXPECT_EQ(p.State, psRun);
}

TEST(Engine, DestructionReleasesTheSurfacesThroughTheEngine) {
  TDIBBox box;
  size_t before = box.Units.size();
  {
    TSceanePlayer p;
    p.Box = &box;
    p.Bg = box.NewUnit(8, 8, "Bg");
    p.Msg = box.NewUnit(8, 8, "Msg");
    box.Background = p.Msg;  // as a click mark leaves it
    p.Layers[3] = box.NewUnit(8, 8, "L3");
    p.Animations.push_back(new SOANM);
    p.PageCursor = new SOANM;
  }
  EXPECT_EQ(box.Units.size(), before);
  EXPECT_EQ(box.Background, nullptr);
}

TEST(Engine, AnimationsStepOnFullStepsOutsideFadesScrollsIdleAndFastForward) {
  struct { const char* what; int state; bool full, skip; bool stepped; } cases[] = {
      {"counted wait", psCountedWait, true, false, true},
      {"click mark", psClickMark, true, false, true},
      {"extra step", psCountedWait, false, false, false},
      {"fade", psFade, true, false, false},
      {"scroll", psScroll, true, false, false},
      {"idle", psIdle, true, false, false},
      {"fast-forward", psCountedWait, true, true, false},
  };
  for (auto& k : cases) {
    TDIBBox box;
    TSceanePlayer p;
    Recorder r;
    r.BindAll(p);
    p.Box = &box;
    p.Animations.push_back(new SOANM);
    p.Animations.push_back(new SOANM);
    p.SourceLine = 0;
    p.CompiledMode = true;
    p.Running = true;
    p.State = k.state;
    p.WaitCounter = 50;
    p.SkipActive = k.skip;
    p.Step(k.full);
    EXPECT_EQ(r.Take(), k.stepped ? "BeforePresent | Present" : "") << k.what;
  }
}
