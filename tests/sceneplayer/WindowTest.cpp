// Message windows: their life cycle over the window records, the frame and its save-under,
// hiding with a right click, redrawing from the records, and the mouth animations.
#include <gtest/gtest.h>

#include "ScreenFixture.h"
#include "graphics/Bal.h"
#include "tools/BalWriter.h"

namespace {

std::string LayoutName(ScreenFixture& f, int index) {
  const tagTXTLAYOUT* l = f.Box.GetTxtLayout(index);
  return l ? Utf8(l->Name) : "?" + std::to_string(index);
}

// The window records, the current one, the current layout and which of main and sub show.
std::string Windows(ScreenFixture& f) {
  const tagSCENESTATE& s = f.P.SceneState;
  std::string out = "records=";
  for (int i = 0; i < s.WindowCount; ++i) out += (i ? "," : "") + LayoutName(f, s.Windows[i].LayoutIndex);
  out += " current=" + std::to_string(s.CurrentWindow);
  out += " layout=" + (f.P.CurrentLayout ? Utf8(f.P.CurrentLayout->Name) : std::string("none"));
  if (f.P.CurrentLayout != f.Box.CurrentLayout) out += " (engine differs)";
  out += " shown=" + std::to_string(f.Main->Visible) + std::to_string(f.Sub->Visible);
  return out;
}

}  // namespace

TEST(Windows, LifeCycle) {
  struct Case {
    const char* what;
    const char* script;
    const char* windows;
  } cases[] = {
      {"the first text opens the named window", "Lメイン\n\tあ", "records=メイン current=0 layout=メイン shown=11"},
      {"a second window gets its own record", "Lメイン\n\tあ\nLサブ\n\tい",
       "records=メイン,サブ current=1 layout=サブ shown=11"},
      {"selecting the main window closes the sub window", "Lメイン\n\tあ\nLサブ\n\tい\nLメイン",
       "records=メイン current=0 layout=メイン shown=10"},
      {"closing the current window moves to the one before",
       "Lメイン\n\tあ\nLサブ\n\tい\nL-サブ", "records=メイン current=0 layout=メイン shown=10"},
      {"closing a window before the current keeps the current one",
       "Lメイン\n\tあ\nLサブ\n\tい\nL-メイン", "records=サブ current=0 layout=サブ shown=01"},
      {"closing the window before the current of three",
       "Lサブ\n\tい\nLSELECT1\n\tう\nLSELECT2\n\tえ\nL-サブ",
       "records=SELECT1,SELECT2 current=1 layout=SELECT2 shown=10"},
      {"closing the only window leaves the first layout", "Lサブ\n\tい\nL-サブ",
       "records= current=0 layout=メイン shown=10"},
      {"text after closing the only window opens the first layout", "Lサブ\n\tい\nL-サブ\n\tう",
       "records=メイン current=0 layout=メイン shown=10"},
      {"closing a window without a record erases it", "L-サブ", "records= current=0 layout=メイン shown=10"},
      {"closing a missing layout does nothing", "Lサブ\n\tい\nL-なし", "records=サブ current=0 layout=サブ shown=11"},
      {"a missing name takes the first layout", "Lなし\n\tあ", "records=メイン current=0 layout=メイン shown=11"},
      {"an empty name takes the current window", "Lサブ\n\tい\nL\n\tう", "records=サブ current=0 layout=サブ shown=11"},
      {"a speaker without a window makes the current layout one", "%太郎",
       "records=メイン current=0 layout=メイン shown=11"},
      {"a speaker with a window leaves the records", "Lサブ\n\tい\n%太郎", "records=サブ current=0 layout=サブ shown=11"},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    ASSERT_TRUE(f.Load(std::string("~chapter m\n") + c.script + "\n.sleep\n")) << c.what;
    f.P.NewGame(Sj("m"));
    f.Play();
    EXPECT_EQ(f.P.State, psIdle) << c.what;
    EXPECT_EQ(Windows(f), c.windows) << c.what;
  }
}

TEST(Windows, TheNextTextAfterAClosedWindowGoesToAWindowThatIsStillThere) {
  ScreenFixture f;
  ASSERT_TRUE(f.Load("~chapter m\nLメイン\n\tあ\nLサブ\n\tい\nL-サブ\n\tう\n.sleep\n"));
  f.P.NewGame("m");
  f.Play();
  ASSERT_EQ(f.P.SceneState.WindowCount, 1);
  // The text went to the main window's record: header, then the line.
  const tagWINDOWDATA& w = f.P.SceneState.Windows[0];
  EXPECT_EQ(w.LayoutIndex, 0);
  EXPECT_EQ(w.Entries, 2);
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(w.Page), 9), "03 09 00 05 09 82 A4 00 00");
  EXPECT_EQ(PageWritePos(w), w.WritePos);
  // The slot the sub window's record had keeps what it held: the text went elsewhere.
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(f.P.SceneState.Windows[1].Page), 8), "03 09 00 05 09 82 A2 00");
}

TEST(Windows, OpeningComposesTheFrameAndKeepsItEmptyUnderTheText) {
  ScreenFixture f;
  EXPECT_EQ(f.Main->Bounds.left, 35);
  EXPECT_EQ(f.Main->Bounds.top, 366);
  EXPECT_EQ(f.Main->Bounds.right, 539);
  EXPECT_EQ(f.Main->Bounds.bottom, 466);
  std::vector<bool> bar;
  struct Bar {
    std::vector<bool>* v;
    void operator()(bool b) { v->push_back(b); }
  } onBar{&bar};
  f.P.OnCommandBarVisible = TBoolEvent::Functor(&onBar);
  ASSERT_TRUE(f.Load("~chapter m\n\tあいう\n\tえお\n.sleep\n"));
  f.P.NewGame("m");
  bar.clear();  // the new game's own clearing of the pictures hides the bar first
  f.P.Step(true);  // the text record
  const std::vector<uint8_t> before = f.Screen();
  f.P.SetSkipActive(true);
  // The page begins at the first typing step past the pace: the window opens, the line is typed.
  for (int i = 0; i < 3 && f.P.State == psTyping; ++i) f.P.Step(true);
  EXPECT_TRUE(f.P.WindowsDrawn);
  EXPECT_TRUE(f.P.CommandBarShown);
  EXPECT_EQ(bar, (std::vector<bool>{true, true}));

  // The expected frame: the picture composed over Bg.
  TDIBUnit* frame = f.Box.NewUnit(640, 480, "expected");
  f.Box.CopyUnit(frame, f.P.Bg);
  f.Box.Compose(frame, f.P.Bg, f.Main->WindowImages.Items[0]->Image, 15, 353);
  EXPECT_EQ(Area(f.Box.Screen, 0, 353, 640, 3), Area(frame, 0, 353, 640, 3));  // the frame's top edge
  EXPECT_EQ(Area(f.Box.Screen, 0, 0, 640, 353), Area(frame, 0, 0, 640, 353));  // nothing above it
  EXPECT_NE(Area(f.Box.Screen, 35, 366, 480, 60), Area(frame, 35, 366, 480, 60));  // the typed line
  // The save-under holds the empty frame at the text bounds: Bounds width + 8 by its height.
  ASSERT_NE(f.Main->WinUnit, nullptr);
  EXPECT_EQ(f.Main->WinUnit->Width, 512);
  EXPECT_EQ(f.Main->WinUnit->Height, 100);
  EXPECT_EQ(Area(f.Main->WinUnit, 0, 0, 512, 100), Area(frame, 35, 366, 512, 100));
  EXPECT_NE(before, f.Screen());
  // The page's presents reached the window.
  EXPECT_GT(f.Presents, 0);
  const uint8_t* corner = f.Box.Screen->PixelAt(16, 354);
  EXPECT_EQ(f.Target.Pixel(16, 354), static_cast<uint32_t>(corner[2] << 16 | corner[1] << 8 | corner[0]));

  // The next page starts on the empty frame again.
  f.Main->LineCount = f.Main->CharCount = 0;
  f.P.ShowWindowFrame();
  EXPECT_EQ(Area(f.Box.Screen, 35, 366, 512, 100), Area(frame, 35, 366, 512, 100));
}

TEST(Windows, RightClickHidesAndShowsTheScreenExactly) {
  ScreenFixture f;
  std::vector<std::string> log;
  struct Log {
    std::vector<std::string>* v;
    const char* what;
    void operator()(bool b) { v->push_back(std::string(what) + (b ? "1" : "0")); }
  } onBar{&log, "bar"}, onEnable{&log, "enable"};
  ASSERT_TRUE(f.Load("~chapter m\n\tあいう\nC5\n\tえお\n.sleep\n"));
  f.P.NewGame("m");
  f.P.OnCommandBarVisible = TBoolEvent::Functor(&onBar);
  f.P.OnWindowsEnable = TBoolEvent::Functor(&onEnable);
  // Before any window was drawn a right click does nothing.
  f.P.ToggleWindows();
  EXPECT_FALSE(f.P.WindowsHidden);
  for (int i = 0; i < 10 && f.P.State != psCountedWait; ++i) f.P.Step(true);
  ASSERT_EQ(f.P.State, psCountedWait);
  const std::vector<uint8_t> shown = f.Screen();
  log.clear();
  const int presents = f.Presents;
  f.P.ToggleWindows();
  EXPECT_TRUE(f.P.WindowsHidden);
  EXPECT_FALSE(f.P.CommandBarShown);
  EXPECT_EQ(Area(f.Box.Screen, 0, 0, 640, 480), Area(f.P.Bg, 0, 0, 640, 480));
  EXPECT_EQ(f.Presents, presents + 1);  // presented at once
  // While hidden no step runs: the wait stands still.
  const int wait = f.P.WaitCounter;
  for (int i = 0; i < 10; ++i) f.P.Step(true);
  EXPECT_EQ(f.P.WaitCounter, wait);
  EXPECT_EQ(f.P.State, psCountedWait);
  f.P.ToggleWindows();
  EXPECT_FALSE(f.P.WindowsHidden);
  EXPECT_TRUE(f.P.CommandBarShown);
  EXPECT_EQ(f.Screen(), shown);
  EXPECT_EQ(log, (std::vector<std::string>{"enable0", "bar0", "enable1", "bar1"}));
  // Forbidden by the script: nothing.
  f.P.WindowToggleAllowed = false;
  f.P.ToggleWindows();
  EXPECT_FALSE(f.P.WindowsHidden);
}

TEST(Windows, HiddenWindowsNeitherHangANewGameNorSurviveARedraw) {
  ScreenFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n\tあいう\n.sleep\n"));
  f.P.NewGame("m");
  f.Play();
  f.P.ToggleWindows();
  ASSERT_TRUE(f.P.WindowsHidden);
  // The main menu is chosen while the windows are hidden: the new game runs.
  f.P.NewGame("m");
  EXPECT_FALSE(f.P.WindowsHidden);
  f.Play();
  EXPECT_EQ(f.P.State, psIdle);
  // A load redraws the windows: they are shown, and the steps run again.
  f.P.ToggleWindows();
  ASSERT_TRUE(f.P.WindowsHidden);
  f.P.RedrawWindows();
  EXPECT_FALSE(f.P.WindowsHidden);
  f.P.WaitCounter = 3;
  f.P.Step(true);
  EXPECT_EQ(f.P.WaitCounter, 2);
}

TEST(Windows, RedrawLeavesTheNextWindowEmptyAndDrawsTheOthersAgain) {
  ScreenFixture f;
  ASSERT_TRUE(f.Load("~chapter m\nLサブ\n\tかきく\nLSELECT1\n\tけこ\n.sleep\n\tさし\n"));
  f.P.NewGame("m");
  f.Play();
  ASSERT_EQ(f.P.SceneState.WindowCount, 2);
  tagTXTLAYOUT* sel = f.Box.FindTxtLayout("SELECT1");
  const std::vector<uint8_t> subText = Area(f.Box.Screen, 30, 2, 580, 110);
  // A picture change puts the scene back without windows.
  f.Box.Put(nullptr, f.P.Bg, 0, 0);
  int opened = 0;
  struct Count {
    int* n;
    void operator()(TSceanePlayer*) { ++*n; }
  } onOpen{&opened};
  f.P.OnWindowOpen = TNotifyEvent::Functor(&onOpen);
  const int state = f.P.State;
  f.P.RedrawWindows();
  EXPECT_EQ(f.P.State, state);
  EXPECT_EQ(opened, 2);
  // The sub window is drawn again with its text; SELECT1 takes the next text and keeps its
  // empty frame.
  EXPECT_EQ(Area(f.Box.Screen, 30, 2, 580, 110), subText);
  TDIBUnit* frame = f.Box.NewUnit(640, 480, "expected");
  f.Box.CopyUnit(frame, f.P.Bg);
  f.Box.Compose(frame, f.P.Bg, sel->WindowImages.Items[0]->Image, 54, 184);
  EXPECT_EQ(Area(f.Box.Screen, 54, 184, 532, 40), Area(frame, 54, 184, 532, 40));
  EXPECT_EQ(Area(sel->WinUnit, 0, 0, sel->WinUnit->Width, sel->WinUnit->Height),
            Area(frame, sel->Bounds.left, sel->Bounds.top, sel->WinUnit->Width, sel->WinUnit->Height));

  // A record naming no layout (a damaged save) is passed over.
  f.P.SceneState.Windows[1].LayoutIndex = 9;
  f.P.SceneState.Windows[0].LayoutIndex = -3;
  f.P.SceneState.WindowCount = 40;
  f.P.RedrawWindows();
  EXPECT_EQ(f.P.State, state);
}

TEST(Windows, ARedrawOfANovelPageStoresItsEntriesAgainInPlace) {
  ScreenFixture f(true, 640, 480,
                  {{kMainName, 20, 13, 23, 4, -1, 1, 610, 120, 15, 353},
                   {"\x83\x6d\x83\x78\x83\x8b", 40, 40, 24, 12, -1, 8, 0, 0, 0, 0}});  // ノベル
  ASSERT_TRUE(f.Load("~chapter m\nLノベル\n\tあい/c\n\tうえ\n\tお\n.sleep\n"));
  f.P.NewGame("m");
  f.Play();
  tagTXTLAYOUT* novel = f.Box.GetTxtLayout(1);
  ASSERT_TRUE(f.P.NovelWindow);
  const tagWINDOWDATA before = f.P.SceneState.Windows[0];
  EXPECT_EQ(before.Entries, 4);
  const std::vector<uint8_t> page = Area(f.Box.Screen, 0, 0, 640, 480);
  const int lines = novel->LineCount;
  f.Box.Put(nullptr, f.P.Bg, 0, 0);
  f.P.RedrawWindows();
  const tagWINDOWDATA& after = f.P.SceneState.Windows[0];
  EXPECT_EQ(after.Entries, before.Entries);
  EXPECT_EQ(after.WritePos, before.WritePos);
  EXPECT_EQ(std::memcmp(after.Page, before.Page, kPageSize), 0);
  // The line after the click mark went one line down, as it did when typed.
  EXPECT_EQ(novel->LineCount, lines);
  EXPECT_EQ(Area(f.Box.Screen, 0, 0, 640, 480), page);
}

TEST(Windows, MouthAnimationsFollowTheSpeaker) {
  // One sequence per name, each a halt then a stop: a release moves past the halt, a reset
  // goes back to the first command and its wait.
  tools::BalSet set;
  for (const char* name : {"mouse", "mouse2", "mousa", "zz", "eye"})
    set.Sequences.push_back({name, {{4, 0, 0}, {0, 0, 0}}});
  TempDir dir;
  ASSERT_TRUE(tools::SaveBal(dir.path + "/face.bal", set));
  auto* bal = new TBal;
  ASSERT_TRUE(bal->Load(platform::FileOpen(dir.path + "/face.bal")));
  const std::string speaker = Sj("【太郎】");
  struct Case {
    const char* seq;
    bool owner;
    const char* sync;   // after a typing step
    const char* reset;  // in the wait once the voice is over
  } cases[] = {
      {"mouse", true, "kept", "reset"},     {"mouse", false, "kept", "reset"},
      {"mouse2", true, "released", "reset"}, {"mouse2", false, "reset", "reset"},
      {"mousa", true, "kept", "kept"},       {"zz", true, "released", "reset"},
      {"zz", false, "reset", "reset"},       {"eye", true, "kept", "kept"},
  };
  auto what = [](const SOANM* a) {
    if (a->Step == 1) return "released";
    if (a->Step == 0 && a->Wait == 0) return "reset";
    return "kept";
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    f.P.CurrentLayout = f.Main;
    f.Main->Speaker = speaker;
    auto* a = new SOANM;
    a->SetBal(bal);
    a->SetName((c.owner ? speaker : Sj("【花子】")) + "." + c.seq);
    a->Sequence = bal->IndexOfSeq(c.seq);
    a->Step = 0;
    a->Wait = 3;
    f.P.Animations.push_back(a);
    f.P.SyncMouseAnims();
    EXPECT_STREQ(what(a), c.sync) << c.seq << " owner " << c.owner;
    a->Step = 0;
    a->Wait = 3;
    f.P.ResetMouseAnims();
    EXPECT_STREQ(what(a), c.reset) << c.seq << " owner " << c.owner;
  }
  bal->Release();
}

TEST(Windows, ANovelPageRedrawnDuringAClickMarkWaitIsStoredOnce) {
  ScreenFixture f(true, 640, 480,
                  {{kMainName, 20, 13, 23, 4, -1, 1, 610, 120, 15, 353},
                   {"\x83\x6d\x83\x78\x83\x8b", 40, 40, 24, 12, -1, 8, 0, 0, 0, 0}});  // ノベル
  ASSERT_TRUE(f.Load("~chapter m\nLノベル\n\tあ\n\tい/c\n.sleep\n"));
  f.P.NewGame("m");
  for (int i = 0; i < 20 && f.P.State != psClickMark; ++i) f.P.Step(true);
  ASSERT_EQ(f.P.State, psClickMark);
  const tagWINDOWDATA before = f.P.SceneState.Windows[0];
  const std::vector<uint8_t> page = f.Screen();
  f.Box.Put(nullptr, f.P.Bg, 0, 0);
  f.P.RedrawWindows();
  const tagWINDOWDATA& after = f.P.SceneState.Windows[0];
  EXPECT_EQ(after.Entries, before.Entries);
  EXPECT_EQ(after.WritePos, before.WritePos);
  EXPECT_EQ(std::memcmp(after.Page, before.Page, kPageSize), 0);
  EXPECT_EQ(f.Screen(), page);
  EXPECT_EQ(f.P.State, psClickMark);
}

TEST(Windows, ClosingErasesTheWindowAndItsPlateDownToBg) {
  const std::string plate = kSubName + "\x96\xbc\x91\x4f";  // サブ名前
  const std::vector<LayoutSpec> layouts = {{kMainName, 20, 13, 23, 4, -1, 1, 610, 120, 15, 353},
                                           {kSubName, 35, 18, 23, 4, -1, 0, 580, 110, 30, 2},
                                           {"SELECT1", 22, 8, 22, 1, -1, 0, 532, 40, 54, 184},
                                           {"SELECT2", 22, 8, 22, 1, -1, 0, 532, 40, 54, 248},
                                           {plate, 4, 4, 6, 1, -1, 0, 140, 30, 30, 115}};
  struct Case {
    const char* what;
    bool record;  // the sub window was opened by the script and has its record
    bool byName;  // closed by an 'L' record "-サブ", else through CloseSubWindow
    bool erased;
  } cases[] = {
      {"by name, with its record", true, true, true},
      {"by name, without a record", false, true, true},
      {"as the sub window, with its record", true, false, true},
      {"as the sub window, without a record: nothing", false, false, false},
  };
  for (const Case& c : cases) {
    ScreenFixture f(true, 640, 480, layouts);
    ASSERT_TRUE(f.Load(std::string("~chapter m\nLメイン\n\tあ\n") + (c.record ? "Lサブ\n\tい\n" : "") + ".sleep\n"))
        << c.what;
    f.P.NewGame("m");
    f.P.SetSkipActive(true);
    f.Play();
    ASSERT_EQ(f.P.SceneState.WindowCount, c.record ? 2 : 1) << c.what;
    tagTXTLAYOUT* plateLayout = f.Box.FindTxtLayout(plate);
    ASSERT_NE(plateLayout, nullptr);
    // What the script and the speaker's name would have put up.
    if (!c.record) {
      f.Box.Compose(nullptr, f.P.Bg, f.Sub->WindowImages.Items[0]->Image, 30, 2);
      f.Sub->Visible = 1;
    }
    f.Box.Compose(nullptr, f.P.Bg, plateLayout->WindowImages.Items[0]->Image, 30, 115);
    plateLayout->Visible = 1;
    const std::vector<uint8_t> main = Area(f.Box.Screen, 15, 353, 610, 120);
    const std::vector<uint8_t> sub = Area(f.Box.Screen, 30, 2, 580, 143);
    ASSERT_NE(sub, Area(f.P.Bg, 30, 2, 580, 143));
    if (c.byName)
      f.P.SelectWindow("-" + kSubName);
    else
      f.P.CloseSubWindow();
    EXPECT_EQ(Area(f.Box.Screen, 15, 353, 610, 120), main) << c.what;
    if (c.erased) {
      EXPECT_EQ(Area(f.Box.Screen, 30, 2, 580, 143), Area(f.P.Bg, 30, 2, 580, 143)) << c.what;
      EXPECT_EQ(f.Sub->Visible, 0) << c.what;
      EXPECT_EQ(plateLayout->Visible, 0) << c.what;
    } else {
      EXPECT_EQ(Area(f.Box.Screen, 30, 2, 580, 143), sub) << c.what;
      EXPECT_EQ(f.Sub->Visible, 1) << c.what;
    }
    EXPECT_EQ(f.P.SceneState.WindowCount, 1) << c.what;
    EXPECT_EQ(f.P.SceneState.CurrentWindow, 0) << c.what;
    EXPECT_EQ(f.P.CurrentLayout, f.Main) << c.what;
  }
}

TEST(Windows, ClosingTheCurrentWindowWithADamagedIndexStaysInsideTheRecords) {
  // A save may hold any current index; the current window then has no record of its own.
  ScreenFixture f;
  ASSERT_TRUE(f.Load("~chapter m\nLメイン\n\tあ\nLサブ\n\tい\n.sleep\n"));
  f.P.NewGame("m");
  f.Play();
  ASSERT_EQ(f.P.CurrentLayout, f.Sub);
  for (int damaged : {1000, -5, 7}) {
    f.P.SceneState.WindowCount = 1;  // only the main window's record
    f.P.SceneState.CurrentWindow = damaged;
    f.P.CurrentLayout = f.Sub;
    f.P.SelectWindow("-" + kSubName);
    EXPECT_EQ(f.P.CurrentLayout, f.Main) << damaged;
    EXPECT_EQ(f.Box.CurrentLayout, f.Main) << damaged;
  }
}
