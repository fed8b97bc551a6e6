// The command bar and the script menus: their host words, the bar's items, the statements
// that open, close and mark the menus, the filters and the jumps of a click.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ButtonScene.h"

namespace {

using L = tools::CommandBarLayout;
enum { kQSave, kQLoad, kSkip, kVRep, kRew };

struct CommandFixture : ButtonScene {
  CommandFixture() {
    EXPECT_TRUE(SavePack("Command.mbf", tools::CommandBarEntries()));
    P.CreateCommandBar(platform::FileOpen(Dir.path + "/Command.mbf"));
  }
  // A scenario idling with a message window shown, as the bar takes the mouse only then.
  void Idle(const std::string& lines = "") {
    ASSERT_TRUE(Load("~chapter m\n" + lines + ".sleep\n>after\n.exit\n"));
    Start("m");
    RunSteps(50);
    P.CommandBarShown = true;
    P.CommandBar->SetActive(true);
  }
  void ClickItem(int i) { Click(L::X(i), L::Y()); }
};

// A selection or sub menu: a base picture of its own when asked, and items "N_key" at
// (100 + 100 i, 100) with "D_key" pictures of another colour.
std::vector<tools::MbfEntry> MenuItems(const std::vector<std::string>& keys) {
  std::vector<tools::MbfEntry> e;
  for (size_t i = 0; i < keys.size(); ++i) {
    const int x = 100 + 100 * static_cast<int>(i);
    e.push_back(tools::SolidEntry("N_" + keys[i], 80, 30, x, 100, 0x00C000));
    e.push_back(tools::SolidEntry("F_" + keys[i], 80, 30, x, 100, 0x00FFFF));
    e.push_back(tools::SolidEntry("D_" + keys[i], 80, 30, x, 100, 0x606060));
  }
  return e;
}
tools::MbfOptions WithBase(uint32_t rgb) {
  tools::MbfOptions o;
  o.Base = tools::SolidRecord(640, 480, 0, 0, rgb);
  return o;
}
int ItemX(int i) { return 140 + 100 * i; }

}  // namespace

TEST(Command, BarHostWordsFollowTheFocus) {
  CommandFixture f;
  f.Idle();
  f.R.Log.clear();
  f.P.MouseMove(0, L::X(kQSave), L::Y());
  f.P.MouseMove(0, L::X(kQSave) + 1, L::Y());
  f.P.MouseMove(0, L::X(kQLoad), L::Y());
  EXPECT_EQ(f.Pixel(L::X(kQLoad), L::Y()), L::Focused(kQLoad));
  EXPECT_EQ(f.Pixel(L::X(kQSave), L::Y()), L::Normal(kQSave));
  f.P.MouseMove(0, 10, 10);
  EXPECT_EQ(Hosts(f.R), "ComFocus,ComFocus,ComUnFocus");
  // Hidden with the windows, the bar follows nothing.
  f.P.CommandBarShown = false;
  f.P.MouseMove(0, L::X(kRew), L::Y());
  EXPECT_EQ(f.P.CommandBar->Focus, -1);
}

TEST(Command, SkipStaysOnWhenCtrlIsReleasedAndShowsItsCheck) {
  CommandFixture f;
  f.Idle();
  uint16_t ctrl = VK_CONTROL;
  f.P.KeyDown(ctrl, 0);
  f.ClickItem(kSkip);
  EXPECT_TRUE(f.P.SkipActive);
  EXPECT_TRUE(f.P.SkipLocked);
  EXPECT_EQ(f.Pixel(L::X(kSkip), L::Y()), L::Checked(kSkip));
  f.P.KeyUp(ctrl, 0);
  EXPECT_TRUE(f.P.SkipActive);
  // A second click switches it off and unchecks the item.
  f.ClickItem(kSkip);
  EXPECT_FALSE(f.P.SkipActive);
  EXPECT_FALSE(f.P.SkipLocked);
  f.P.MouseMove(0, 10, 10);
  EXPECT_EQ(f.Pixel(L::X(kSkip), L::Y()), L::Normal(kSkip));
  // Any other way of stopping unchecks it too: here a right click.
  f.ClickItem(kSkip);
  f.P.MouseMove(0, 10, 10);
  ASSERT_EQ(f.Pixel(L::X(kSkip), L::Y()), L::Checked(kSkip));
  f.P.MouseDown(mbRight, 0, 10, 10);
  EXPECT_FALSE(f.P.SkipActive);
  EXPECT_EQ(f.Pixel(L::X(kSkip), L::Y()), L::Normal(kSkip));
  // Ctrl alone checks it while skipping and unchecks it at the release.
  f.P.KeyDown(ctrl, 0);
  EXPECT_EQ(f.P.CommandBar->Items.Items[kSkip]->Checked, 1);
  f.P.KeyUp(ctrl, 0);
  EXPECT_EQ(f.P.CommandBar->Items.Items[kSkip]->Checked, 0);
}

TEST(Command, VoiceReplayQuickSaveAndLoad) {
  CommandFixture f;
  struct Voice {
    std::vector<std::string> keys;
    int operator()(const uint8_t* cue) {
      keys.emplace_back(reinterpret_cast<const char*>(cue + 2), 10);
      return 0;
    }
  } voice;
  f.Idle("#ABCD_1_2_3\n");
  f.P.OnVoice = TVoiceEvent::Functor(&voice);
  f.ClickItem(kVRep);
  ASSERT_EQ(voice.keys.size(), 1u);
  EXPECT_EQ(voice.keys[0].substr(0, 4), "ABCD");
  // An advance empties the pending cue: nothing to replay.
  f.P.Advance();
  f.ClickItem(kVRep);
  EXPECT_EQ(voice.keys.size(), 1u);
  // The quick load of no file changes nothing; the quick save leaves the player unsuspended
  // (building a save suspends it). Both use the current folder.
  CurrentDirGuard cwd;
  ASSERT_TRUE(platform::SetCurrentDir(f.Dir.path));
  const int state = f.P.State;
  f.ClickItem(kQLoad);
  EXPECT_EQ(f.P.State, state);
  EXPECT_TRUE(f.P.Running);
  f.P.Suspended = true;
  f.P.CommandBarClick(kQSave);
  EXPECT_FALSE(f.P.Suspended);
}

TEST(Command, SelectMenuOpensOverItsBaseAndReportsItsFocus) {
  CommandFixture f;
  ASSERT_TRUE(f.SavePack("sel.mbf", MenuItems({"one", "two"}), WithBase(0x400000)));
  f.P.MouseX = ItemX(1);
  f.P.MouseY = 110;
  struct Visible {
    std::vector<bool> seen;
    void operator()(bool b) { seen.push_back(b); }
  } visible;
  f.P.OnCommandBarVisible = TBoolEvent::Functor(&visible);
  f.Idle("?c,z\n.selopen sel.mbf\n");
  ASSERT_NE(f.P.SelectMenu, nullptr);
  EXPECT_EQ(f.P.SelectMenu->Name, "sel.mbf");
  EXPECT_EQ(f.Open.asked.back(), "sel.mbf");
  EXPECT_EQ(f.P.SelectMenu->Pack->Path, f.Dir.path + "/sel.mbf");
  // The buttons went, the bar is off, the base picture is the scene.
  EXPECT_TRUE(f.P.Buttons.empty());
  EXPECT_EQ(f.P.SceneState.ButtonCount, 0);
  // The new game's clearing of the pictures hides the bar, then the menu does.
  EXPECT_EQ(visible.seen, (std::vector<bool>{false, false}));
  EXPECT_EQ(f.Pixel(10, 10, f.P.Bg), 0x400000u);
  EXPECT_EQ(f.Pixel(10, 10), 0x400000u);
  // The mouse rested on the second item: it is focused and drawn.
  EXPECT_EQ(f.P.SelectMenu->Focus, 1);
  EXPECT_EQ(f.Pixel(ItemX(1), 110), 0x00FFFFu);
  // .sleep draws every item.
  EXPECT_EQ(f.Pixel(ItemX(0), 110), 0x00C000u);
  EXPECT_EQ(Hosts(f.R), "MenuFocus");
  f.R.Log.clear();
  f.P.MouseMove(0, ItemX(0), 110);
  f.P.MouseMove(0, 10, 10);
  // The right button does nothing while the menu is open.
  f.P.MouseDown(mbRight, 0, 10, 10);
  f.P.Stop();
  EXPECT_EQ(f.P.SelectMenu, nullptr);
  EXPECT_EQ(Hosts(f.R), "MenuFocus,MenuUnFocus,MenuClose");
}

TEST(Command, SelectMenuWithoutBaseKeepsTheWorkPictureAndAMissingMemberOnlyClosesTheOld) {
  CommandFixture f;
  ASSERT_TRUE(f.SavePack("sel.mbf", MenuItems({"one"})));
  ButtonScene::Fill(f.P.Work, 0x112233);
  f.Idle(".selopen sel.mbf\n.selopen none.mbf\n");
  EXPECT_EQ(f.Pixel(10, 10, f.P.Bg), 0x112233u);
  EXPECT_EQ(f.P.SelectMenu, nullptr);
  EXPECT_EQ(Hosts(f.R), "MenuClose");
  // Without the event nothing opens either.
  CommandFixture g;
  ASSERT_TRUE(g.SavePack("sel.mbf", MenuItems({"one"})));
  g.P.OnOpenFile.Clear();
  g.Idle(".selopen sel.mbf\n");
  EXPECT_EQ(g.P.SelectMenu, nullptr);
}

TEST(Command, MenuClickCopiesTheScreenAndJumpsToTheKey) {
  struct Case {
    const char* pack;
    bool sub;
    const char* hosts;
  } cases[] = {
      {"sel", false, "MenuFocus,at-two,MenuClose"},
      {"sub", true, "at-two"},
      // A menu without items goes to "all".
      {"empty", false, "at-all,MenuClose"},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    ASSERT_TRUE(f.SavePack("sel.mbf", MenuItems({"one", "two"}), WithBase(0x400000)));
    ASSERT_TRUE(f.SavePack("sub.mbf", MenuItems({"one", "two"})));
    ASSERT_TRUE(f.SavePack("empty.mbf", {}));
    f.Idle(std::string(c.sub ? ".subopen " : ".selopen ") + c.pack + ".mbf\n.sleep\n:one\n>at-one\n.exit\n:two\n>at-two\n"
           ".exit\n:all\n>at-all\n.exit\n");
    f.P.MouseMove(0, ItemX(1), 110);
    // Something drawn over the menu is part of the copy the click takes.
    ButtonScene::Fill(f.Box.Screen, 0x0A0B0C);
    f.P.MouseDown(mbLeft, 0, ItemX(1), 110);
    EXPECT_EQ(f.Pixel(5, 5, f.P.Bg), 0x0A0B0Cu) << c.pack;
    f.RunSteps(5);
    EXPECT_EQ(Hosts(f.R), c.hosts) << c.pack;
  }
}

TEST(Command, SubMenuRaisesNoHostWordsAndLeavesTheScene) {
  CommandFixture f;
  ASSERT_TRUE(f.SavePack("sub.mbf", MenuItems({"one"}), WithBase(0x003000)));
  f.Idle("?c,z\n.subopen sub.mbf\n.subclose\n.subopen sub.mbf\n");
  ASSERT_NE(f.P.SubMenu, nullptr);
  EXPECT_EQ(f.P.Buttons.size(), 1u);
  EXPECT_EQ(f.Pixel(10, 10, f.P.Bg), 0x003000u);
  f.P.MouseMove(0, ItemX(0), 110);
  f.P.MouseMove(0, 10, 10);
  EXPECT_EQ(f.P.SubMenu->Focus, -1);
  f.P.Stop();
  EXPECT_EQ(f.P.SubMenu, nullptr);
  EXPECT_EQ(Hosts(f.R), "");
}

TEST(Command, SelCloseKeepsThePictureAndTheMenuStopsAnswering) {
  CommandFixture f;
  ASSERT_TRUE(f.SavePack("sel.mbf", MenuItems({"one"})));
  f.P.MouseX = ItemX(0);
  f.P.MouseY = 110;
  f.Idle(".selopen sel.mbf\n.selclose\n");
  ASSERT_NE(f.P.SelectMenu, nullptr);
  EXPECT_EQ(f.P.SelectMenu->Active, 0);
  EXPECT_EQ(f.Pixel(ItemX(0), 110), 0x00FFFFu);
  f.P.MouseMove(0, 10, 10);
  EXPECT_EQ(f.P.SelectMenu->Focus, 0);
  EXPECT_EQ(f.Pixel(ItemX(0), 110), 0x00FFFFu);
  // Still open: a right click does nothing.
  f.P.WindowsDrawn = true;
  f.P.MouseDown(mbRight, 0, 10, 10);
  EXPECT_FALSE(f.P.WindowsHidden);
}

TEST(Command, ItemStatements) {
  struct Case {
    const char* lines;
    const char* checked;  // per item of a, b, ba, c: 1 checked, 0 not, d disabled
    bool endsStep;        // the last statement ended the step
  } cases[] = {
      {".downbt b\n", "0100", false},
      {".downbt x\n", "0000", false},
      {".downbt a\n.downbt b\n.downbt ba\n.upbt b\n", "1010", false},
      {".downbt a\n.downbt b\n.downbt ba\n.upbt *b\n", "1000", false},
      {".downbt a\n.downbt b\n.downbt ba\n.upbt ALL\n", "0000", false},
      {".downbt a\n.upbt\n", "1000", true},
      {".delbt c\n.delbt x\n", "000d", false},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    ASSERT_TRUE(f.SavePack("sel.mbf", MenuItems({"a", "b", "ba", "c"})));
    ASSERT_TRUE(f.Load(std::string("~chapter m\n.selopen sel.mbf\n") + c.lines + ">next\n.sleep\n"));
    f.Start("m");
    f.P.Step(true);  // .selopen ends its step
    f.P.Step(true);
    EXPECT_EQ(Hosts(f.R), c.endsStep ? "" : "next") << c.lines;
    f.RunSteps(5);
    std::string got;
    for (const tagMENUITEM* it : f.P.SelectMenu->Items.Items) got += !it->Enabled ? 'd' : it->Checked ? '1' : '0';
    EXPECT_EQ(got, c.checked) << c.lines;
  }
  // Without a select menu, an empty .upbt goes on like the others.
  CommandFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n.upbt\n.downbt a\n.delbt a\n>next\n.sleep\n"));
  f.Start("m");
  f.P.Step(true);
  EXPECT_EQ(Hosts(f.R), "next");
}

TEST(Command, ReplayMenuDisablesChaptersNotSeen) {
  CommandFixture f;
  ASSERT_TRUE(f.SavePack("sel.mbf", MenuItems({"m", "seen", "unseen", "nochapter"})));
  ASSERT_TRUE(f.Load("~chapter m\n.memory 1\n.selopen sel.mbf\n.sleep\n~chapter seen\n.exit\n~chapter unseen\n.exit\n"));
  f.P.MarkChapterSeen("seen", f.P.FindChapter("seen"));
  f.Start("m");
  f.RunSteps(5);
  ASSERT_NE(f.P.SelectMenu, nullptr);
  std::string got;
  for (const tagMENUITEM* it : f.P.SelectMenu->Items.Items) got += it->Enabled ? '1' : '0';
  EXPECT_EQ(got, "1100");
  // Disabled items show their D picture.
  EXPECT_EQ(f.Pixel(ItemX(2), 110), 0x606060u);
}

TEST(Command, ABarWithoutItemsStaysOutOfTheWay) {
  ButtonScene f;
  f.P.CreateCommandBar(-1);
  ASSERT_NE(f.P.CommandBar, nullptr);
  EXPECT_EQ(f.P.CommandBar->GetItemCount(), 0);
  ASSERT_TRUE(f.Load("~chapter m\n.sleep\n>after\n.exit\n"));
  f.Start("m");
  f.RunSteps(5);
  f.P.CommandBarShown = true;
  f.P.State = psClickWait;
  f.Click(100, 100);
  f.RunSteps(5);
  EXPECT_EQ(Hosts(f.R), "after");
}

TEST(Command, GalleryMenuDisablesPicturesNotSeen) {
  // The pictures the archive knows, by number; the item's key k is tried as k, ka, kb and kc.
  struct Archive {
    std::string file;
    std::map<std::string, int> numbers;
    int operator()(const std::string& name, int& number) {
      auto it = numbers.find(name);
      number = it == numbers.end() ? -1 : it->second;
      return it == numbers.end() ? -1 : platform::FileOpen(file);
    }
  };
  struct Case {
    std::vector<std::string> seen;
    bool enabled;
  } cases[] = {
      {{"cg"}, true}, {{"cga"}, true}, {{"cgb"}, true}, {{"cgc"}, true},
      {{"cgd"}, false}, {{}, false}, {{"CG"}, false},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    ASSERT_TRUE(f.SavePack("gallery.mbf", MenuItems({"cg"})));
    Archive archive{f.Dir.path + "/gallery.mbf", {}};
    int number = 0;
    for (const char* name : {"cg", "cga", "cgb", "cgc", "cgd", "CG"}) archive.numbers[name] = number++;
    for (const std::string& s : c.seen) f.P.CGSeen[archive.numbers[s]] = 1;
    f.P.OnOpenCG = TOpenCGEvent::Functor(&archive);
    f.Idle(".cgmode on\n.selopen gallery.mbf\n");
    ASSERT_NE(f.P.SelectMenu, nullptr);
    EXPECT_EQ(f.P.SelectMenu->Items.Items[0]->Enabled, c.enabled ? 1 : 0) << (c.seen.empty() ? "" : c.seen[0]);
    EXPECT_EQ(f.Pixel(ItemX(0), 110), c.enabled ? 0x00C000u : 0x606060u);
  }
}

TEST(Command, TheBarComesWithTheMainWindow) {
  CommandFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n\tあいう\n.sleep\n"));
  f.Start("m");
  f.P.CommandBar->SetActive(false);
  f.RunSteps(10);
  EXPECT_TRUE(f.P.CommandBarShown);
  EXPECT_EQ(f.P.CommandBar->Active, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.Target.Pixel(L::X(i), L::Y()), L::Normal(i)) << i;
  // A picture that resets the scene switches it off again.
  f.P.CommandBar->SetActive(true);
  uint8_t clear[kRecordBufferSize] = {3, 'G', 0};
  f.P.ShowCG(clear);
  EXPECT_EQ(f.P.CommandBar->Active, 0);
  EXPECT_FALSE(f.P.CommandBarShown);
}
