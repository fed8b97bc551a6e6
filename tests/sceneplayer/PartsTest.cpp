// Overlays: pack images, cels, faces and animations drawn and erased back to the exact
// background, their saved records and the 25-record limit, the references of sprite sets made
// for animations, the strip wipe's frames, name plates, and the click cursors.
#include <gtest/gtest.h>

#include "SceneFixture.h"
#include "graphics/Bal.h"
#include "tools/BalWriter.h"
#include "tools/MbfWriter.h"

namespace {

using Cmd = tools::BalCommand;
Cmd C(uint16_t op, uint16_t param, uint16_t wait) { return {op, param, wait, {4096, 4096, 0, 0, 0}}; }

// A 24-bit picture of one colour, or a 32-bit one whose alpha runs 0..255 across it.
tools::BitmapImage Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r, int offX = 0, int offY = 0) {
  tools::BitmapImage im = tools::MakeImage(w, h, 24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.Set(x, y, b, g, r);
  im.offsetX = offX;
  im.offsetY = offY;
  return im;
}
tools::BitmapImage Faded(int w, int h, int offX, int offY) {
  tools::BitmapImage im = tools::MakeImage(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.Set(x, y, 250, 20, 90, static_cast<uint8_t>(x * 255 / (w - 1)));
  im.offsetX = offX;
  im.offsetY = offY;
  return im;
}

tools::BitmapImage Offset(tools::BitmapImage im, int x, int y) {
  im.offsetX = x;
  im.offsetY = y;
  return im;
}

std::vector<uint8_t> Part8(int w, int h, uint8_t index) {
  auto im = tools::MakeImage(w, h, 8);
  im.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *im.At(x, y) = (x + y) % 3 ? index : 0;
  return tools::BitmapRecord(im);
}
std::vector<uint8_t> Part32(int w, int h) { return tools::BitmapRecord(Faded(w, h, 0, 0)); }

// Sprites: parts 0 (8-bit, holes at index 0), 1 (32-bit), 2 (8-bit, opaque); cel "c" of parts 0
// and 1; sequences "talk", "mouse2", a cursor pair, each cycling parts.
tools::BalSet Sprites() {
  tools::BalSet s;
  s.Parts = {{200, 150, 0, true, Part8(12, 9, 1)}, {230, 160, 0, true, Part32(16, 10)}, {260, 170, 0x30, true, Part8(8, 8, 3)}};
  s.Cels = {{"c", {{0, 5, 5}, {1, -3, 2}}}};
  const std::vector<Cmd> cycle = {C(1, 0, 1), C(1, 1, 1), C(1, 2, 1), C(3, 0, 0)};
  for (const char* name : {"talk", "mouse2"}) s.Sequences.push_back({name, cycle});
  s.Sequences.push_back({Sj("クリック"), cycle});
  s.Sequences.push_back({Sj("ページ送り"), cycle});
  return s;
}

struct Overlays : SceneFixture {
  tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
  Overlays() {
    AddPicture("a", a, 0);
    AddPicture("b", a, 1);  // the same picture under another name: a new picture
    // A framed window: its picture is clear, so drawing it leaves the screen as it was.
    tagTXTLAYOUT* main = box.NewTxtLayout();
    main->Name = "main";
    auto* frame = new tagWINDOWIMAGE;
    frame->Image = new TDIBUnit;
    frame->Image->Create(640, 40, 32);
    frame->Y = 440;
    main->WindowImages.Items.push_back(frame);
    auto rec = [](const tools::BitmapImage& im) { return tools::BitmapRecord(im); };
    EXPECT_TRUE(tools::SaveMbf(f.Dir.path + "/ov.mbf", {{"img", rec(Solid(50, 20, 1, 2, 3, 30, 40))},
                                                        {"alpha", rec(Faded(60, 30, 100, 100))},
                                                        {"wide", rec(Offset(tools::MakePhotoImage(100, 50, 24, 9), 20, 30))},
                                                        {"full", rec(tools::MakePhotoImage(640, 480, 24, 8))}}));
    EXPECT_TRUE(tools::SaveMbf(f.Dir.path + "/FACES.mbf", {{"f1", rec(Solid(40, 40, 9, 9, 9, 500, 300))},
                                                           {"f2", rec(Faded(30, 30, 510, 310))}}));
    EXPECT_TRUE(tools::SaveMbf(f.Dir.path + "/NAMES.mbf", {{Sj("【ミカ】"), rec(Solid(80, 20, 7, 7, 200, 10, 400))},
                                                           {Sj("クリア"), rec(Faded(80, 20, 10, 400))}}));
    EXPECT_TRUE(tools::SaveBal(f.Dir.path + "/mouth.bal", Sprites()));
  }
  // A registered sprite set (the game registers none; tests do, to reach the cel paths).
  TBal* Register(const std::string& name) {
    auto* set = new TBal;
    EXPECT_TRUE(set->Load(platform::FileOpen(f.Dir.path + "/mouth.bal")));
    set->Name = name;
    box.Bals.Items.push_back(set);
    return set;
  }
  bool ScreenIsA() const { return Pixels(box.Screen) == a.rows; }
};

}  // namespace

TEST(Parts, OverlaysDrawnAndErasedLeaveTheBackgroundExact) {
  Overlays s;
  s.Register("spr");
  ASSERT_TRUE(s.Start("~chapter m\n.load ov.mbf\n.load FACES.mbf\nG a,quick\nL\n"
                      "PM ov.img\nPO spr.c\nPM ov.alpha\nPF f1\nPF f2\n>drawn\n"
                      "PM -ov.img\nPM\nPO -spr.c\nPF\nPM\n>erased\n.sleep\n"));
  s.Steps(10);
  ASSERT_EQ(Hosts(s.f.R), "drawn");
  EXPECT_FALSE(s.ScreenIsA());
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(30, 40), "\x01\x02\x03", 3), 0);
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(505, 305), s.a.At(505, 305), 3), 0) << "f2 erased f1";
  EXPECT_EQ(s.P.SceneState.PartsCount, 3);
  EXPECT_EQ(StateString(s.P.SceneState.Windows[0].Face), "f2");
  EXPECT_EQ(Pixels(s.P.Bg), s.a.rows);  // overlays go on the screen only
  s.Steps(6);
  ASSERT_EQ(Hosts(s.f.R), "drawn,erased");
  EXPECT_EQ(FirstDifference(s.box.Screen, s.a.rows), "");
  // The cel's record stays; the empty 'PM' found no image record last and did nothing.
  ASSERT_EQ(s.P.SceneState.PartsCount, 1);
  EXPECT_EQ(s.P.SceneState.Parts[0].Kind, 0);
  EXPECT_EQ(StateString(s.P.SceneState.Parts[0].Owner), "spr");
  EXPECT_EQ(StateString(s.P.SceneState.Parts[0].Item), "c");
  EXPECT_EQ(StateString(s.P.SceneState.Windows[0].Face), "");
  EXPECT_EQ(s.box.GetTxtLayout(0)->Face, nullptr);
}

TEST(Parts, AnimationsErasedLeaveTheBackgroundExact) {
  Overlays s;
  ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nPA mouth.talk\nPA mouth.mouse2\n.sleep\n"));
  s.Steps(3);
  ASSERT_EQ(s.P.Animations.size(), 2u);
  for (int i = 0; i < 5; ++i) s.P.AnimateAll();
  EXPECT_FALSE(s.ScreenIsA());
  for (SOANM* anim : s.P.Animations) s.box.EraseSOANM(anim);
  EXPECT_EQ(FirstDifference(s.box.Screen, s.a.rows), "");
}

TEST(Parts, ImageRecordsAreRemovedFirstMatchFirstAndKeepTheirOrder) {
  Overlays s;
  ASSERT_TRUE(s.Start("~chapter m\n.load ov.mbf\nG a,quick\nPM ov.img\nPM ov.alpha\nPM ov.img\nPM -ov.img\n"
                      "PM ov.none\nPM none.img\nPM ov.img:Q\n.sleep\n"));
  s.Steps(10);
  const tagSCENESTATE& st = s.P.SceneState;
  ASSERT_EQ(st.PartsCount, 2);
  EXPECT_EQ(StateString(st.Parts[0].Item), "alpha");
  EXPECT_EQ(StateString(st.Parts[1].Item), "img");
  EXPECT_EQ(StateString(st.Parts[1].Owner), "ov");
  EXPECT_EQ(st.Parts[1].Kind, 1);
  EXPECT_EQ(st.Parts[1].X, 0);
}

// Twenty-five records fill the block; the next overlay of any kind is refused whole.
TEST(Parts, TheTwentySixthOverlayIsRefused) {
  Overlays s;
  s.Register("spr");
  std::string src = "~chapter m\n.load ov.mbf\nG a,quick\n";
  for (int i = 0; i < 25; ++i) src += "PM ov.img\n";
  ASSERT_TRUE(s.Start(src + "PM ov.alpha\nPO spr.c\nPA mouth.talk\n.sleep\n"));
  s.Steps(2 + 25 + 3);
  EXPECT_EQ(s.P.SceneState.PartsCount, 25);
  EXPECT_TRUE(s.P.Animations.empty());
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(150, 120), s.a.At(150, 120), 3), 0);  // no alpha image
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(210, 158), s.a.At(210, 158), 3), 0);  // no cel
  for (uint8_t z : s.P.SceneState.Zero) ASSERT_EQ(z, 0);
  const auto* b = reinterpret_cast<const uint8_t*>(&s.P.SceneState.Buttons[0]);
  for (size_t i = 0; i < sizeof(tagBUTTONDATA); ++i) ASSERT_EQ(b[i], 0);
}

// Every 'PA' loads its set anew (nothing registers sets); the animation holds the only
// reference, and a set that no animation took is released at once.
TEST(Parts, AChapterOfAnimationsLeavesNoReferenceBehind) {
  Overlays s;
  ASSERT_TRUE(tools::WriteFileBytes(s.f.Dir.path + "/bad.bal", {'B', 'A', 'D', '0'}));
  ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nPA mouth.talk\nPA mouth.talk\nPA mouth.none\nPA -mouth.talk\n"
                      "PA nofile.talk\nPA nodot\nPA bad.talk\nPA mouth.mouse2\n>done\nG b,quick\n.sleep\n"));
  s.Steps(10);
  ASSERT_EQ(Hosts(s.f.R), "done");
  EXPECT_EQ(s.files.asked, (std::vector<std::string>{"mouth.bal", "mouth.bal", "mouth.bal", "mouth.bal",
                                                      "nofile.bal", "bad.bal", "mouth.bal"}));
  ASSERT_EQ(s.P.Animations.size(), 3u);
  EXPECT_EQ(s.P.SceneState.PartsCount, 3);
  std::vector<TBal*> sets;
  for (SOANM* anim : s.P.Animations) {
    EXPECT_EQ(anim->Bal->RefCount, 1);
    anim->Bal->AddRef();  // kept to be looked at after the animations go
    sets.push_back(anim->Bal);
  }
  EXPECT_EQ(s.P.Animations[2]->FullName, "mouth.mouse2");
  EXPECT_EQ(s.P.Animations[2]->OwnerName, "mouth");
  EXPECT_EQ(StateString(s.P.SceneState.Parts[2].Owner), "mouth");
  EXPECT_EQ(StateString(s.P.SceneState.Parts[2].Item), "mouse2");
  EXPECT_EQ(s.P.SceneState.Parts[2].Kind, 2);
  EXPECT_NE(sets[0], sets[1]);
  // A picture that starts the scene afresh frees the animations, and with them the sets.
  s.Steps(1);
  EXPECT_TRUE(s.P.Animations.empty());
  EXPECT_EQ(s.P.SceneState.PartsCount, 0);
  for (TBal* set : sets) {
    EXPECT_EQ(set->RefCount, 1);
    set->Release();
  }
}

TEST(Parts, StopAndFullScreenPicturesFreeTheAnimations) {
  for (bool stop : {true, false}) {
    Overlays s;
    ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nPA mouth.talk\nG b,quick\n.sleep\n"));
    s.Steps(2);
    ASSERT_EQ(s.P.Animations.size(), 1u);
    TBal* set = s.P.Animations[0]->Bal;
    set->AddRef();
    s.P.SceneState.Reserved = 5;
    if (stop)
      s.P.Stop();
    else
      s.Steps(1);
    EXPECT_TRUE(s.P.Animations.empty());
    EXPECT_EQ(s.P.SceneState.Reserved, 0);
    EXPECT_EQ(set->RefCount, 1);
    set->Release();
  }
}

// The wipe copies fifteen strips a step, 16 - i pixels wide at front + 16 i, without blending,
// and writes no record.
TEST(Parts, WipeFramesAreTheStrips) {
  for (const char* which : {"wide", "full"}) {
    Overlays s;
    ASSERT_TRUE(s.Start(std::string("~chapter m\n.load ov.mbf\nG a,quick\nPM ov.") + which + ":H\n>after\n.sleep\n"));
    s.Steps(3);
    ASSERT_EQ(s.P.State, psWipe);
    std::shared_ptr<TDIBUnit> image = s.box.FindMBF("ov")->FindUnit(which);
    const int w = image->Width, h = image->Height;
    std::vector<uint8_t> model = s.a.rows;
    const int pitch = s.a.Pitch();
    const int steps = (w + 15) / 16;
    for (int step = 0; step < steps; ++step) {
      for (int i = 0; i < 15; ++i) {
        const int x = 16 * step + 16 * i;
        if (x >= w) break;
        for (int c = x; c < std::min(x + 16 - i, w); ++c)
          for (int y = 0; y < h; ++y)
            std::memcpy(&model[static_cast<size_t>(pitch) * (479 - (y + image->OffsetY)) + (c + image->OffsetX) * 3],
                        image->PixelAt(c, y), 3);
      }
      s.presents = 0;
      s.Steps(1);
      ASSERT_EQ(FirstDifference(s.box.Screen, model), "") << which << " step " << step;
      ASSERT_EQ(s.P.State, psWipe);
      ASSERT_EQ(s.presents, 1);
    }
    EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(image->OffsetX + w - 1, image->OffsetY), image->PixelAt(w - 1, 0), 3), 0);
    s.Steps(1);
    EXPECT_EQ(s.P.State, psRun);
    EXPECT_EQ(s.P.WipeImage, nullptr);
    s.Steps(1);
    EXPECT_EQ(Hosts(s.f.R), "after");
    EXPECT_EQ(s.P.SceneState.PartsCount, 0);
  }
}

TEST(Parts, FacesNeedALayoutOutsideNovelPages) {
  Overlays s;
  ASSERT_TRUE(s.Start("~chapter m\n.load FACES.mbf\nG a,quick\nPF f1\nPF gone\n.sleep\n"));
  s.Steps(2);
  s.P.NovelWindow = true;
  s.Steps(1);
  EXPECT_TRUE(s.ScreenIsA());
  s.P.NovelWindow = false;
  s.P.CurrentLayout = nullptr;
  s.f.R.Log.clear();
  s.P.SetFace("f1");
  EXPECT_TRUE(s.ScreenIsA());
  // A face that is missing leaves the old one erased.
  s.P.CurrentLayout = s.box.GetTxtLayout(0);
  s.P.SetFace("f1");
  EXPECT_FALSE(s.ScreenIsA());
  s.P.SetFace("gone");
  EXPECT_TRUE(s.ScreenIsA());
  EXPECT_EQ(StateString(s.P.SceneState.Windows[0].Face), "");
}

TEST(Parts, SpeakerPlatesAndBacklog) {
  Overlays s;
  ASSERT_TRUE(s.Start("~chapter m\n.load NAMES.mbf\n.load FACES.mbf\nG a,quick\nL\nPF f1\n%ミカ\n%ナナ\n%\n.sleep\n"));
  s.Steps(5);
  tagTXTLAYOUT* layout = s.box.GetTxtLayout(0);
  ASSERT_EQ(s.P.CurrentLayout, layout);
  s.P.CommandBarShown = true;
  layout->LineCount = 3;
  s.P.Backlog.Clear();
  s.Steps(1);
  EXPECT_EQ(layout->Speaker, Sj("【ミカ】"));
  EXPECT_EQ(layout->LineCount, 0);
  ASSERT_NE(s.P.PlateImage, nullptr);
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(10, 400), "\x07\x07\xc8", 3), 0);
  s.Steps(1);  // no plate of that name: the last one stays
  EXPECT_EQ(s.P.PlateImage, nullptr);
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(10, 400), "\x07\x07\xc8", 3), 0);
  s.Steps(1);  // the clear form: the empty plate over the background, and the face goes
  EXPECT_EQ(layout->Speaker, "");
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(10, 400), s.a.At(10, 400), 3), 0);  // alpha 0 column
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(89, 400), "\xfa\x14\x5a", 3), 0);   // alpha 255 column
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(510, 310), s.a.At(510, 310), 3), 0);
  EXPECT_EQ(s.P.Backlog.Items, (std::vector<std::string>{Sj("【ミカ】"), Sj("【ナナ】"), ""}));
}

TEST(Parts, NovelPagesAndHiddenFramesGetNoPlate) {
  for (bool novel : {true, false}) {
    Overlays s;
    ASSERT_TRUE(s.Start("~chapter m\n.load NAMES.mbf\nG a,quick\nL\n%ミカ\n.sleep\n"));
    s.Steps(3);
    s.P.NovelWindow = novel;
    s.P.CommandBarShown = !novel ? false : true;
    s.P.CurrentLayout->LineCount = 2;
    s.Steps(1);
    EXPECT_TRUE(s.ScreenIsA());
    EXPECT_EQ(s.P.CurrentLayout->LineCount, novel ? 2 : 0);
    EXPECT_EQ(s.P.CurrentLayout->Speaker, Sj("【ミカ】"));
  }
}

TEST(Parts, TheBacklogKeepsTheLast1024Lines) {
  Overlays s;
  ASSERT_TRUE(s.Start("~chapter m\nG a,quick\n%ミカ\n.sleep\n"));
  s.Steps(1);
  for (int i = 0; i < 1024; ++i) s.P.Backlog.Add(std::to_string(i));
  s.Steps(1);
  ASSERT_EQ(s.P.Backlog.Count(), 1024);
  EXPECT_EQ(s.P.Backlog.Items.front(), "1");
  EXPECT_EQ(s.P.Backlog.Items.back(), Sj("【ミカ】"));
}

// Plates and faces come from packs that .delete and a new game may release; nothing of a
// released pack is used after.
TEST(Parts, ReleasedPacksAreNotUsed) {
  Overlays s;
  ASSERT_TRUE(s.Start("~chapter m\n.load NAMES.mbf\n.load FACES.mbf\nG a,quick\nPF f1\n%ミカ\n"
                      ".delete NAMES.mbf\n.delete FACES.mbf\nG b,quick\n%ミカ\nPF f2\n.sleep\n"));
  s.Steps(3);
  s.P.CommandBarShown = true;
  s.Steps(2);
  ASSERT_FALSE(s.ScreenIsA());
  s.Steps(3);  // the packs go, and the picture covers plate and face
  s.P.CommandBarShown = true;
  ASSERT_TRUE(s.ScreenIsA());
  s.Steps(2);
  EXPECT_EQ(s.P.NamesPack, nullptr);
  EXPECT_EQ(s.P.PlateImage, nullptr);
  EXPECT_EQ(s.box.GetTxtLayout(0)->Face, nullptr);
  EXPECT_EQ(FirstDifference(s.box.Screen, s.a.rows), "");
}

// The cursor pair is made once from the registered set "CURSOR"; in the game no set is
// registered, so there is none.
TEST(Parts, CursorsAreMadeOnceFromTheCursorSet) {
  {
    Overlays s;
    ASSERT_TRUE(tools::SaveBal(s.f.Dir.path + "/CURSOR.bal", Sprites()));
    ASSERT_TRUE(s.Start("~chapter m\n.sleep\n"));
    EXPECT_EQ(s.P.CursorSet, nullptr);
    EXPECT_EQ(s.P.ClickCursor, nullptr);
    EXPECT_EQ(s.P.ClickSeq, -1);
    EXPECT_EQ(s.P.PageSeq, -1);
  }
  Overlays s;
  TBal* set = s.Register("cursor");
  ASSERT_TRUE(s.Start("~chapter m\n.sleep\n"));
  ASSERT_NE(s.P.ClickCursor, nullptr);
  ASSERT_NE(s.P.PageCursor, nullptr);
  EXPECT_EQ(s.P.ClickSeq, 2);
  EXPECT_EQ(s.P.PageSeq, 3);
  EXPECT_EQ(s.P.ClickCursor->Sequence, 2);
  EXPECT_EQ(s.P.ClickCursor->Step, -1);
  EXPECT_EQ(s.P.ClickCursor->FullName, Sj("クリック"));
  EXPECT_EQ(set->RefCount, 3);
  SOANM* click = s.P.ClickCursor;
  click->Step = 4;
  s.P.NewGame("m");
  EXPECT_EQ(s.P.ClickCursor, click);
  EXPECT_EQ(click->Step, -1);
  EXPECT_EQ(set->RefCount, 3);
}

// The engine outlives the player: a face the player showed is not left in its layout.
TEST(Parts, TheFaceShownGoesWithThePlayer) {
  TempDir dir;
  TDIBBox box;
  box.CreateScreen(640, 480);
  tagTXTLAYOUT* layout = box.NewTxtLayout();
  const std::string path = dir.path + "/FACES.mbf";
  ASSERT_TRUE(tools::SaveMbf(path, {{"f1", tools::BitmapRecord(Solid(40, 40, 9, 9, 9, 500, 300))}}));
  box.LoadMBF(path, platform::FileOpen(path), "FACES");
  {
    TSceanePlayer p;
    p.SetDIBBox(&box);
    p.CurrentLayout = layout;
    p.SetFace("f1");
    ASSERT_NE(layout->Face, nullptr);
  }
  EXPECT_EQ(layout->Face, nullptr);
}

// A load draws the overlay records again: cels and images where they were, animations from
// their first command; records of missing packs stay in the block.
TEST(Parts, RecordsAreDrawnAgain) {
  Overlays s;
  s.Register("spr");
  ASSERT_TRUE(s.Start("~chapter m\n.load ov.mbf\nG a,quick\nPM ov.img\nPO spr.c\nPA mouth.talk\n.sleep\n"));
  s.Steps(5);
  ASSERT_EQ(s.P.SceneState.PartsCount, 3);
  const std::vector<uint8_t> shown = Pixels(s.box.Screen);  // the animation has not drawn yet
  tagSCENESTATE saved = s.P.SceneState;
  SetStateString(saved.Parts[3].Owner, "gone");
  SetStateString(saved.Parts[3].Item, "img");
  saved.Parts[3].Kind = 1;
  saved.PartsCount = 4;
  s.P.FreeAnimations();
  s.box.Put(nullptr, s.P.Bg, 0, 0);
  ASSERT_TRUE(s.ScreenIsA());
  s.P.SceneState = saved;
  s.P.RedrawParts();
  EXPECT_EQ(FirstDifference(s.box.Screen, shown), "");
  ASSERT_EQ(s.P.Animations.size(), 1u);
  EXPECT_EQ(s.P.Animations[0]->FullName, "mouth.talk");
  EXPECT_EQ(s.P.Animations[0]->Step, 0);
  EXPECT_EQ(s.P.Animations[0]->Bal->RefCount, 1);
  EXPECT_EQ(s.P.SceneState.PartsCount, 4);
}
