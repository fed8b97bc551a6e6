// Buttons, choices and link words: where the records put them, what the saved state block
// records, the hit test's edges, the hover drawing, the click's jumps and the removal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ButtonScene.h"
#include "graphics/Bal.h"
#include "tools/BalWriter.h"
#include "tools/BitmapWriter.h"

namespace {

// Buttons as "label:name@x,y" and the records as "name/label/target@x,y#kind".
std::string Describe(const TSceanePlayer& p) {
  std::string s;
  for (const tagSBUTTON* b : p.Buttons)
    s += (s.empty() ? "" : " ") + b->Label + ":" + b->Name + "@" + std::to_string(b->X) + "," + std::to_string(b->Y);
  return s;
}
std::string Records(const TSceanePlayer& p) {
  std::string s;
  for (int i = 0; i < p.SceneState.ButtonCount; ++i) {
    const tagBUTTONDATA& d = p.SceneState.Buttons[i];
    s += (s.empty() ? "" : " ") + std::string(d.Name) + "/" + d.Label + "/" + d.Target + "@" + std::to_string(d.X) +
         "," + std::to_string(d.Y) + "#" + std::to_string(d.Kind);
  }
  return s;
}

// Runs a chapter of the lines given until it idles at its closing .sleep.
void Play(ButtonScene& f, const std::string& lines) {
  ASSERT_TRUE(f.Load("~chapter m\n" + lines + ".sleep\n"));
  f.Start("m");
  f.RunSteps(1000);
  ASSERT_EQ(f.P.State, psIdle);
}

// A link word covering (100, 300) to (160, 325), owned by the player.
LINKWORDS* AddLinkWord(TSceanePlayer& p) {
  auto* w = new LINKWORDS;
  w->Word = "word";
  w->Left = 100, w->Top = 300, w->Right = 160, w->Bottom = 325;
  p.LinkWords.push_back(w);
  return w;
}

std::vector<tools::MbfEntry> Pair(uint32_t hover, uint32_t normal) {
  return {tools::SolidEntry("hover", 30, 20, 5, 6, hover), tools::SolidEntry("normal", 30, 20, 5, 6, normal)};
}

}  // namespace

TEST(Button, RecordsPlaceButtonsAndChoices) {
  struct Case {
    const char* lines;
    const char* buttons;
    const char* records;
  } cases[] = {
      // The placement origin and its steps; the payload's own position is ignored.
      {"$[10,20,0,40]\n$a,x,SELECT1\n$b,y,SELECT1,300,300\n", "a:SELECT1@64,204 b:SELECT1@64,244",
       "SELECT1/a/x@64,204#0 SELECT1/b/y@64,244#0"},
      // After one button the first choice takes the second choice layout.
      {"$a,x,SELECT1\n?c,z\n", "a:SELECT1@54,184 c:SELECT2@54,248", "SELECT1/a/x@54,184#0 SELECT2/c/z@54,248#0"},
      // A choice puts the origin back at 0, 0 but keeps the steps.
      {"$[10,20,5,40]\n?c,z\n$a,x,SELECT1\n$b,x,SELECT1\n", "c:SELECT1@54,184 a:SELECT1@54,184 b:SELECT1@59,224",
       "SELECT1/c/z@54,184#0 SELECT1/a/x@54,184#0 SELECT1/b/x@59,224#0"},
      // A button that cannot be made takes no record, so the next choice is not pushed away.
      {"$a,x,NOSUCH\n$b,y,SELECT1\n?c,z\n", "b:SELECT1@54,184 c:SELECT2@54,248",
       "SELECT1/b/y@54,184#0 SELECT2/c/z@54,248#0"},
      {"$a,x,Mmissing\n?c,z\n", "c:SELECT1@54,184", "SELECT1/c/z@54,184#0"},
      // A choice whose layout does not exist is not made.
      {"$a,x,SELECT1\n?c,z\n?d,z\n", "a:SELECT1@54,184 c:SELECT2@54,248",
       "SELECT1/a/x@54,184#0 SELECT2/c/z@54,248#0"},
      // Deleting by label removes the button and its record; a label that names none keeps all.
      {"$a,x,SELECT1\n$b,y,SELECT1\n$-a,x,SELECT1\n", "b:SELECT1@54,184", "SELECT1/b/y@54,184#0"},
      {"$a,x,SELECT1\n$-A,x,SELECT1\n", "a:SELECT1@54,184", "SELECT1/a/x@54,184#0"},
      // Both clear forms.
      {"$a,x,SELECT1\n$\n", "", ""},
      {"$a,x,SELECT1\n~raw 03 3F 00\n?c,z\n", "c:SELECT1@54,184", "SELECT1/c/z@54,184#0"},
      // An image pair from a pack, at the payload's position.
      {"$p,x,Mpair,100,50\n?c,z\n", "p:pair@100,50 c:SELECT2@54,248", "pair/p/x@100,50#4 SELECT2/c/z@54,248#0"},
  };
  for (const Case& c : cases) {
    ButtonScene f;
    ASSERT_TRUE(f.SavePack("pair", Pair(0xFF0000, 0x00FF00)));
    Play(f, c.lines);
    EXPECT_EQ(Describe(f.P), c.buttons) << c.lines;
    EXPECT_EQ(Records(f.P), c.records) << c.lines;
  }
}

TEST(Button, RecordsStopAtTheBlocksRoomAndCutLongTexts) {
  ButtonScene f;
  // Added and deleted again and again, a button takes one record.
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += "$z,x,SELECT2\n$-z,x,SELECT2\n";
  lines += "$[0,0,0,0]\n";
  for (int i = 0; i < 70; ++i) lines += "$b" + std::to_string(i) + ",x,SELECT1\n";
  Play(f, lines);
  EXPECT_EQ(f.P.Buttons.size(), 64u);
  EXPECT_EQ(f.P.SceneState.ButtonCount, 64);
  EXPECT_EQ(std::string(f.P.SceneState.Buttons[63].Label), "b63");
  // A choice finds no room either.
  uint8_t choice[kRecordBufferSize] = {6, '?', 'c', 0, 'z', 0};
  f.P.AddChoice(choice);
  EXPECT_EQ(f.P.Buttons.size(), 64u);

  ButtonScene g;
  const std::string wideUtf8 = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも";  // 35 characters
  const std::string wide = Sj(wideUtf8);
  const std::string target(150, 't');
  Play(g, "$" + wideUtf8 + "," + target + ",SELECT1\n");
  ASSERT_EQ(g.P.SceneState.ButtonCount, 1);
  const tagBUTTONDATA& d = g.P.SceneState.Buttons[0];
  // Cut before the character that would not fit the 63 bytes, and to 127 bytes.
  EXPECT_EQ(std::string(d.Label), wide.substr(0, 62));
  EXPECT_EQ(d.Label[62], 0);
  EXPECT_EQ(std::string(d.Target), target.substr(0, 127));
  EXPECT_EQ(g.P.Buttons[0]->Label, wide);
}

TEST(Button, PairPacksWithoutBothPicturesMakeNoButton) {
  ButtonScene f;
  ASSERT_TRUE(f.SavePack("none", {}));
  ASSERT_TRUE(f.SavePack("one", {tools::SolidEntry("only", 10, 10, 0, 0, 0xFFFFFF)}));
  tools::MbfOptions bad;
  bad.BadMagic = true;
  ASSERT_TRUE(f.SavePack("bad", Pair(1, 2), bad));
  ASSERT_TRUE(f.SavePack("pair", Pair(0xFF0000, 0x00FF00)));
  Play(f, "$a,x,Mnone\n$b,x,Mone\n$c,x,Mbad\n$d,x,Mpair,100,50\n");
  EXPECT_EQ(Describe(f.P), "d:pair@100,50");
  // The failed packs are not left in the engine.
  EXPECT_EQ(f.Box.Packs.Count(), 1);
  const tagSBUTTON* b = f.P.Buttons[0];
  EXPECT_EQ(b->Kind, kButtonPair);
  EXPECT_EQ(b->Left, 105);
  EXPECT_EQ(b->Top, 56);
  EXPECT_EQ(b->Right, 135);
  EXPECT_EQ(b->Bottom, 76);
  EXPECT_EQ(f.Pixel(110, 60), 0x00FF00u);
  // Hovered, the first picture; left, the second again.
  f.P.MouseMove(0, 110, 60);
  EXPECT_EQ(f.Pixel(110, 60), 0xFF0000u);
  f.P.MouseMove(0, 300, 300);
  EXPECT_EQ(f.Pixel(110, 60), 0x00FF00u);
  // Without the event nothing is opened.
  ButtonScene g;
  ASSERT_TRUE(g.SavePack("pair", Pair(0xFF0000, 0x00FF00)));
  g.P.OnOpenFile.Clear();
  Play(g, "$d,x,Mpair\n");
  EXPECT_EQ(Describe(g.P), "");
}

TEST(Button, HitTestExcludesEveryEdge) {
  // The choice covers (54, 184) to (454, 224); the link word (100, 300) to (160, 325).
  struct Case {
    int x, y;
    bool button, word;
  } cases[] = {
      {54, 200, false, false}, {55, 200, true, false},  {453, 200, true, false}, {454, 200, false, false},
      {100, 184, false, false}, {100, 185, true, false}, {100, 223, true, false}, {100, 224, false, false},
      {100, 310, false, false}, {101, 310, false, true}, {159, 310, false, true}, {160, 310, false, false},
      {130, 300, false, false}, {130, 301, false, true}, {130, 324, false, true}, {130, 325, false, false},
  };
  for (const Case& c : cases) {
    ButtonScene f;
    Play(f, "?c,z\n");
    LINKWORDS* w = AddLinkWord(f.P);
    f.P.MouseMove(0, c.x, c.y);
    EXPECT_EQ(f.P.HitButton != nullptr, c.button) << c.x << "," << c.y;
    EXPECT_EQ(f.P.HoverButton != nullptr, c.button) << c.x << "," << c.y;
    EXPECT_EQ(f.P.HoverLinkWord == w, c.word) << c.x << "," << c.y;
    f.P.MouseMove(0, 600, 10);
    EXPECT_EQ(f.P.HoverLinkWord, nullptr);
  }
}

TEST(Button, FirstMadeWinsAndTheLinkWordStaysUnderlinedOverAButton) {
  ButtonScene f;
  Play(f, "$a,x,SELECT1\n?c,z\n$[0,0,0,0]\n$b,y,SELECT1\n");
  LINKWORDS* w = AddLinkWord(f.P);
  f.P.MouseMove(0, 120, 310);
  ASSERT_EQ(f.P.HoverLinkWord, w);
  f.P.MouseMove(0, 100, 200);
  ASSERT_NE(f.P.HitButton, nullptr);
  EXPECT_EQ(f.P.HitButton->Label, "a");
  EXPECT_EQ(f.P.HoverLinkWord, w);
  EXPECT_EQ(f.Pixel(130, 325), 0xFFFF00u);
  // With the windows hidden, link words are not looked at; buttons are.
  f.P.MouseMove(0, 600, 10);
  f.P.WindowsHidden = true;
  f.P.MouseMove(0, 120, 310);
  EXPECT_EQ(f.P.HoverLinkWord, nullptr);
  f.P.MouseMove(0, 100, 200);
  EXPECT_NE(f.P.HitButton, nullptr);
}

TEST(Button, HoverRedrawsAtEveryMoveAndLeavingDrawsTheNormalPictureOnce) {
  ButtonScene f;
  Play(f, "?" + platform::ToUtf8(Sj("はい")) + ",z\n");
  ASSERT_EQ(f.P.Buttons.size(), 1u);
  tagSBUTTON* b = f.P.Buttons[0];
  // The labels differ in colour only.
  ASSERT_NE(std::memcmp(b->NormalImage->Bits, b->HoverImage->Bits, b->NormalImage->Pitch * b->NormalImage->Height), 0);
  TDIBUnit* normal = f.Box.NewUnit(640, 480, "normal");
  TDIBUnit* hover = f.Box.NewUnit(640, 480, "hover");
  f.Box.Compose(normal, f.P.Bg, b->NormalImage, b->X, b->Y);
  f.Box.Compose(hover, f.P.Bg, b->HoverImage, b->X, b->Y);
  auto shows = [&](const TDIBUnit* u) {
    for (int y = b->Top; y < b->Bottom; ++y)
      if (std::memcmp(f.Box.Screen->PixelAt(b->Left, y), u->PixelAt(b->Left, y), (b->Right - b->Left) * 3) != 0)
        return false;
    return true;
  };
  EXPECT_TRUE(shows(normal));
  for (int x : {60, 61, 62}) {
    f.P.Dirty = false;
    f.P.MouseMove(0, x, 200);
    EXPECT_TRUE(f.P.Dirty);
    EXPECT_TRUE(shows(hover));
  }
  f.P.Dirty = false;
  f.P.MouseMove(0, 600, 10);
  EXPECT_TRUE(f.P.Dirty);
  EXPECT_TRUE(shows(normal));
  f.P.Dirty = false;
  f.P.MouseMove(0, 601, 10);
  EXPECT_FALSE(f.P.Dirty);
  // A host that draws the hover itself keeps the button as it is.
  struct Enter {
    int operator()(tagSBUTTON*) { return 1; }
  } enter;
  f.P.OnButtonEnter = TButtonEvent::Functor(&enter);
  f.P.MouseMove(0, 60, 200);
  EXPECT_EQ(f.P.HitButton, nullptr);
  EXPECT_TRUE(shows(normal));
}

TEST(Button, LinkWordUnderlineAndItsSaveUnder) {
  ButtonScene f;
  Play(f, "");
  // A pattern under the word, so that the restore is checked byte for byte.
  for (int y = 290; y < 340; ++y)
    for (int x = 90; x < 180; ++x) {
      uint8_t* p = f.Box.Screen->PixelAt(x, y);
      p[0] = static_cast<uint8_t>(x * 3 + y);
      p[1] = static_cast<uint8_t>(y * 5);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  TDIBUnit* before = f.Box.NewUnit(640, 480, "before");
  f.Box.CopyUnit(before, f.Box.Screen);
  AddLinkWord(f.P);
  f.P.MouseMove(0, 120, 310);
  for (int x = 90; x < 180; ++x) {
    const bool line = x >= 100 && x <= 160;
    const uint8_t* p = f.Box.Screen->PixelAt(x, 325);
    if (line)
      EXPECT_TRUE(p[0] == 0x00 && p[1] == 0xFF && p[2] == 0xFF) << x;
    else
      EXPECT_EQ(std::memcmp(p, before->PixelAt(x, 325), 3), 0) << x;
  }
  EXPECT_EQ(std::memcmp(f.Box.Screen->PixelAt(90, 324), before->PixelAt(90, 324), 90 * 3), 0);
  EXPECT_EQ(std::memcmp(f.Box.Screen->PixelAt(90, 326), before->PixelAt(90, 326), 90 * 3), 0);
  ASSERT_NE(f.P.LinkSaveUnder, nullptr);
  EXPECT_EQ(f.P.LinkSaveUnder->Width, 61);
  EXPECT_EQ(f.P.LinkSaveUnder->Height, 26);
  f.P.MouseMove(0, 10, 10);
  for (int y = 290; y < 340; ++y) EXPECT_EQ(std::memcmp(f.Box.Screen->PixelAt(90, y), before->PixelAt(90, y), 90 * 3), 0) << y;
  EXPECT_EQ(f.P.LinkSaveUnder, nullptr);
}

TEST(Button, ClickJumpsByTheTarget) {
  struct Case {
    const char* target;
    const char* hosts;
    bool cleared;
  } cases[] = {
      {"", "", false},
      {"Gallery", "", false},
      {"lab", "at-lab", true},
      {"@c2", "c2-start,c2-lab", true},
      {"@c2:lab", "c2-lab", true},
  };
  for (const Case& c : cases) {
    ButtonScene f;
    ASSERT_TRUE(f.Load(std::string("~chapter m\n$go,") + c.target + ",SELECT1\n.sleep\n>not-reached\n:lab\n>at-lab\n.exit\n"
                       "~chapter c2\n>c2-start\n:lab\n>c2-lab\n.exit\n"));
    f.Start("m");
    f.RunSteps(10);
    ASSERT_EQ(f.P.State, psIdle) << c.target;
    f.Click(100, 200);
    f.RunSteps(10);
    EXPECT_EQ(Hosts(f.R), c.hosts) << c.target;
    EXPECT_EQ(f.P.Buttons.empty(), c.cleared) << c.target;
    if (c.cleared) {
      EXPECT_EQ(f.Pixel(100, 200), ButtonScene::kBgColour) << c.target;
    }
  }
}

TEST(Button, ClearRestoresTextButtonsAndLeavesPairPictures) {
  ButtonScene f;
  ASSERT_TRUE(f.SavePack("pair", Pair(0xFF0000, 0x00FF00)));
  Play(f, "$a,x,SELECT1\n$p,x,Mpair,100,50\n$\n");
  EXPECT_TRUE(f.P.Buttons.empty());
  EXPECT_EQ(f.Pixel(100, 200), ButtonScene::kBgColour);
  EXPECT_EQ(f.Pixel(110, 60), 0x00FF00u);
  EXPECT_EQ(f.Box.Packs.Count(), 0);
  // Stop clears what is left, and so does a chapter start without touching the screen.
  ButtonScene g;
  Play(g, "?c,z\n");
  const uint32_t shown = g.Pixel(100, 200);
  EXPECT_NE(shown, ButtonScene::kBgColour);
  g.P.StartChapter("m");
  EXPECT_TRUE(g.P.Buttons.empty());
  EXPECT_EQ(g.Pixel(100, 200), shown);
  g.RunSteps(5);
  g.P.Stop();
  EXPECT_TRUE(g.P.Buttons.empty());
  EXPECT_EQ(g.Pixel(100, 200), ButtonScene::kBgColour);
}

TEST(Button, ButtonRecordsSwitchSkippingOffAndRegisterRecordsDoNot) {
  ButtonScene f;
  ASSERT_TRUE(f.Load("~chapter m\n~register r 7\n?c,z\n$a,x,SELECT1\nBset.cel,t,lab,[r]\n.sleep\n"));
  f.Start("m");
  for (int i = 0; i < 2; ++i) {
    f.P.SkipActive = true;
    f.P.Step(true);
    EXPECT_FALSE(f.P.SkipActive) << i;
  }
  f.P.SkipActive = true;
  f.P.Step(true);
  EXPECT_TRUE(f.P.SkipActive);
}

TEST(Button, SpriteSetButtons) {
  ButtonScene f;
  // Two cels of one 10 x 10 part each: cel 0 red at (0, 0), cel 1 the same part at (10, 0).
  tools::BitmapImage im = tools::MakeImage(10, 10, 32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) im.Set(x, y, 0, 0, 255, 255);
  tools::BalSet set;
  tools::BalPart part;
  part.Flags = 0x30;
  part.Record = tools::BitmapRecord(im);
  set.Parts = {part};
  set.Cels = {{"c0", {{0, 0, 0}}}, {"c1", {{0, 10, 0}, {0, 30, 0}}}};
  set.Sequences = {{"s0", {}}, {"s1", {}}};
  ASSERT_TRUE(tools::SaveBal(f.Dir.path + "/set.bal", set));
  auto* bal = new TBal;
  ASSERT_TRUE(bal->Load(platform::FileOpen(f.Dir.path + "/set.bal")));
  bal->Name = "SET";
  f.Box.Bals.Items.push_back(bal);
  ASSERT_TRUE(f.Load("~chapter m\n~register r 7\n$o,x,Oset,200,100\n$an,x,Aset,300,100\nBset.c1,t,lab,[r]\n.sleep\n"));
  f.Start("m");
  f.RunSteps(10);
  ASSERT_EQ(Describe(f.P), "o:set@200,100 an:set@300,100 lab:set.c1@0,0");
  EXPECT_EQ(Records(f.P), "set/o/x@200,100#1 set/an/x@300,100#2");
  EXPECT_EQ(f.Pixel(205, 105), 0xFF0000u);
  // The cel button shows cel 1 while hovered.
  f.P.MouseMove(0, 205, 105);
  EXPECT_EQ(f.P.HitButton, f.P.Buttons[0]);
  EXPECT_EQ(f.Pixel(215, 105), 0xFF0000u);
  // The register button takes the part under the mouse into its register, and keeps testing
  // its own cel.
  f.P.MouseMove(0, 35, 5);
  EXPECT_EQ(f.P.HitButton, f.P.Buttons[2]);
  EXPECT_EQ(f.P.Registers[7], 1);
  f.P.MouseMove(0, 15, 5);
  EXPECT_EQ(f.P.Registers[7], 0);
  f.P.MouseMove(0, 5, 5);
  EXPECT_EQ(f.P.HitButton, nullptr);
  EXPECT_EQ(f.P.Buttons[2]->Left, 1);
  // The animation button plays sequence 1 while hovered, sequence 0 again once left.
  SOANM* a = f.P.Buttons[1]->Anim;
  a->Sequence = 1;
  f.P.ButtonEnter(f.P.Buttons[1]);
  EXPECT_EQ(a->Sequence, 1);
  EXPECT_EQ(a->Step, 0);
  EXPECT_EQ(a->Wait, -1);
  f.P.ButtonLeave();
  EXPECT_EQ(a->Sequence, 0);
  EXPECT_EQ(bal->RefCount, 2);
  f.P.Stop();
  EXPECT_EQ(bal->RefCount, 1);
}

TEST(Button, AChapterOfChoicesPlayedWithClicks) {
  ButtonScene f;
  ASSERT_TRUE(f.Load("~chapter m\n?はい,yes\n?いいえ,no\n.sleep\n:yes\n>took-yes\n$もう一度,@second,SELECT1\n.sleep\n"
                     ":no\n>took-no\n.exit\n~chapter second\n>second\n.exit\n"));
  f.Start("m");
  f.RunSteps(10);
  ASSERT_EQ(f.P.State, psIdle);
  ASSERT_EQ(f.P.Buttons.size(), 2u);
  // What the window shows of a button's rectangle: its normal or its hover picture over Bg.
  auto framed = [&](const tagSBUTTON* b, bool hovered) {
    TDIBUnit* expect = f.Box.NewUnit(640, 480, "expect");
    f.Box.Compose(expect, f.P.Bg, hovered ? b->HoverImage : b->NormalImage, b->X, b->Y);
    bool same = true;
    for (int y = b->Top; y < b->Bottom && same; ++y)
      for (int x = b->Left; x < b->Right && same; ++x) same = f.Target.Pixel(x, y) == f.Pixel(x, y, expect);
    f.Box.DeleteUnit(expect);
    return same;
  };
  const tagSBUTTON* yes = f.P.Buttons[0];
  const tagSBUTTON* no = f.P.Buttons[1];
  EXPECT_EQ(yes->Y, ButtonScene::kSelect1Y);
  EXPECT_EQ(no->Y, ButtonScene::kSelect2Y);
  EXPECT_TRUE(framed(yes, false));
  EXPECT_TRUE(framed(no, false));
  EXPECT_EQ(f.Target.Pixel(300, 100), ButtonScene::kBgColour);
  // Hovering the second choice shows its hover picture at the next step; leaving, the normal one.
  f.P.MouseMove(0, 100, 260);
  f.P.Step(true);
  EXPECT_TRUE(framed(no, true));
  EXPECT_TRUE(framed(yes, false));
  f.P.MouseMove(0, 100, 200);
  f.P.Step(true);
  EXPECT_TRUE(framed(no, false));
  EXPECT_TRUE(framed(yes, true));
  // The first choice: both go, and the button of the branch takes the first choice place.
  f.P.MouseDown(mbLeft, 0, 100, 200);
  f.RunSteps(10);
  EXPECT_EQ(Hosts(f.R), "took-yes");
  ASSERT_EQ(f.P.Buttons.size(), 1u);
  EXPECT_TRUE(framed(f.P.Buttons[0], false));  // hovered only at the next move
  EXPECT_EQ(f.Target.Pixel(100, 260), ButtonScene::kBgColour);
  f.Click(100, 200);
  f.RunSteps(10);
  EXPECT_EQ(Hosts(f.R), "took-yes,second");
  EXPECT_FALSE(f.P.Running);
  EXPECT_EQ(f.Target.Pixel(100, 200), ButtonScene::kBgColour);
}
