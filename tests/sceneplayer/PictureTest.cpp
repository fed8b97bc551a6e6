// Pictures: frames of the fade on both blend paths against the blend formulas, the scroll, the
// stacking of layers and its limits, composing off screen, the 'E' record, the clear form,
// missing pictures and the CG-seen table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "SceneFixture.h"
#include "graphics/Bal.h"
#include "platform/Cpu.h"

namespace {

const std::string kMsgNoCG = "\x91\xb6\x8d\xdd\x82\xb5\x82\xc8\x82\xa2\x82\x62\x82\x66\x3a";  // 存在しないＣＧ:
const std::string kMsgCGRange = "\x82\x62\x82\x66\x94\xd4\x8d\x86\x82\xaa\x94\xcd\x88\xcd\x8a\x4f";  // ＣＧ番号が範囲外

// The two blends of the cross-fade, as the engine's tables and its vector code define them.
uint8_t TableBlend(int alpha, int a, int b) {
  auto mul = [](int i, int j) { return (i * j + 127) / 255; };
  return static_cast<uint8_t>(mul(alpha, a) + mul(255 - alpha, b));
}
uint8_t VectorBlend(int alpha, int a, int b) { return static_cast<uint8_t>(a * alpha / 256 + b * (255 - alpha) / 256); }

// screen = a over b at alpha on the pixels the mode handles (a checkerboard for odd modes).
void BlendModel(std::vector<uint8_t>& screen, const tools::BitmapImage& a, const tools::BitmapImage& b, int alpha,
                bool checker, bool vector) {
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (checker && (x + y) % 2 != 0) continue;
      const size_t at = static_cast<size_t>(a.Pitch()) * (a.height - 1 - y) + x * 3;
      for (int c = 0; c < 3; ++c)
        screen[at + c] = vector ? VectorBlend(alpha, a.rows[at + c], b.rows[at + c])
                                : TableBlend(alpha, a.rows[at + c], b.rows[at + c]);
    }
}

// The presented frame (top-down RGB) holds the screen's pixels.
bool FrameIsScreen(const platform::PresentTarget& t, const TDIBUnit* screen) {
  for (int y = 0; y < screen->Height; ++y)
    for (int x = 0; x < screen->Width; ++x) {
      const uint8_t* p = screen->PixelAt(x, y);
      if (t.Pixel(x, y) != (static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0])) return false;
    }
  return true;
}

struct FadePath {
  int level;
  bool vector;
};

class Fade : public ::testing::TestWithParam<FadePath> {};

}  // namespace

// Level 0: checkerboard then full blends at 32, 64 ... 224, the new picture at step 15;
// level 1: 64, 128, 192 and the picture at step 7. Each frame is what the formulas give.
TEST_P(Fade, FramesFollowTheBlendFormulas) {
  const FadePath path = GetParam();
  SceneFixture s;
  if (path.vector) {
    platform::ForceMMX(1);
    s.box.SetMMX(true);
    ForceBlendVectorLevel(1);
    ASSERT_EQ(BlendVectorLevel(), 1);
  }
  const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1), b = tools::MakePhotoImage(640, 480, 24, 2);
  s.AddPicture("a", a, 0);
  s.AddPicture("b", b, 1);
  s.P.SetEffectLevel(path.level);
  ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nG b,fade\n>after\n.sleep\n"));
  s.Steps(2);
  ASSERT_EQ(s.P.State, psFade);
  std::vector<uint8_t> model = a.rows;
  EXPECT_EQ(Pixels(s.box.Screen), model);
  const int inc = path.level == 0 ? 32 : 64, last = path.level == 0 ? 15 : 7;
  for (int step = 1; step < last; ++step) {
    const int alpha = inc * ((step + 1) / 2);
    BlendModel(model, b, a, alpha, step % 2 == 1, path.vector);
    s.presents = 0;
    s.Steps(1);
    ASSERT_EQ(FirstDifference(s.box.Screen, model), "") << "step " << step << " alpha " << alpha;
    ASSERT_EQ(s.presents, 1);
    ASSERT_EQ(s.P.State, psFade);
  }
  EXPECT_TRUE(FrameIsScreen(s.target, s.box.Screen));
  s.Steps(1);
  EXPECT_EQ(FirstDifference(s.box.Screen, b.rows), "");
  EXPECT_EQ(Pixels(s.P.Bg), b.rows);
  EXPECT_TRUE(FrameIsScreen(s.target, s.box.Screen));
  EXPECT_EQ(s.P.State, psRun);
  EXPECT_EQ(s.P.FadeAlpha, 255);
  EXPECT_EQ(s.P.SceneState.CGCount, 1);  // a full-screen picture starts the layers afresh
  s.Steps(1);
  EXPECT_EQ(Hosts(s.f.R), "after");
  ForceBlendVectorLevel(-1);
  platform::ForceMMX(-1);
}

INSTANTIATE_TEST_SUITE_P(Paths, Fade,
                         ::testing::Values(FadePath{0, false}, FadePath{1, false}, FadePath{0, true},
                                           FadePath{1, true}),
                         [](const auto& i) {
                           return std::string(i.param.vector ? "Vector" : "Table") + "Level" +
                                  std::to_string(i.param.level);
                         });

TEST(Picture, QuickLevelTwoDrawOffAndGalleryModeShowAtOnce) {
  struct Case {
    int level;
    std::string source;
    int state;
  } cases[] = {
      {0, "G b,quick\n", psRun},
      {2, "G b,fade\n", psRun},
      {2, "G b,back\n", psRun},
      {0, ".drawoff\nG b,fade\n", psRun},
      {0, ".cgmode 1\nG b,quick\n", psClickWait},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    const tools::BitmapImage b = tools::MakePhotoImage(640, 480, 24, 2);
    s.AddPicture("b", b, 0);
    s.P.SetEffectLevel(c.level);
    ASSERT_TRUE(s.Start("~chapter m\n" + c.source + ".sleep\n"));
    s.Steps(1);
    EXPECT_EQ(Pixels(s.box.Screen), b.rows) << c.source;
    EXPECT_EQ(Pixels(s.P.Bg), b.rows) << c.source;
    EXPECT_EQ(s.P.State, c.state) << c.source;
  }
  // In gallery mode a fade also ends in the click wait.
  SceneFixture s;
  s.AddPicture("b", tools::MakePhotoImage(640, 480, 24, 2), 0);
  ASSERT_TRUE(s.Start("~chapter m\n.cgmode 1\nG b\n.sleep\n"));
  s.Steps(16);
  EXPECT_EQ(s.P.State, psClickWait);
}

TEST(Picture, ANewPictureDropsTheWindowRecordsAndTheSamePictureDoesNothing) {
  SceneFixture s;
  s.box.NewTxtLayout()->Name = "main";
  s.box.NewTxtLayout()->Name = "sub";
  const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
  s.AddPicture("a", a, 0);
  ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nG a,fade\nG a,quick\nG a,back\n.sleep\n"));
  s.Steps(1);
  s.P.SceneState.WindowCount = 2;
  s.P.CurrentLayout = s.box.GetTxtLayout(1);
  s.cg.asked.clear();
  s.Steps(3);
  EXPECT_TRUE(s.cg.asked.empty());
  EXPECT_EQ(s.P.SceneState.WindowCount, 2);
  EXPECT_EQ(s.P.State, psRun);
  EXPECT_EQ(Pixels(s.box.Screen), a.rows);
}

// A scroll moves the single picture by a fixed step to its target and lands there exactly;
// an axis whose step is 0 jumps down to its target or stays. No fade came before, and the
// scroll goes back to running records.
TEST(Picture, ScrollStepsLandOnTheTarget) {
  struct Case {
    int level, toX, toY;
    std::vector<std::pair<int, int>> path;
  } cases[] = {
      {0, -320, 0, {{-40, 0}, {-80, 0}, {-120, 0}, {-160, 0}, {-200, 0}, {-240, 0}, {-280, 0}, {-320, 0}}},
      {1, -320, -96,
       {{-20, -6}, {-40, -12}, {-60, -18}, {-80, -24}, {-100, -30}, {-120, -36}, {-140, -42}, {-160, -48},
        {-180, -54}, {-200, -60}, {-220, -66}, {-240, -72}, {-260, -78}, {-280, -84}, {-300, -90}, {-320, -96}}},
      {0, -100, 0, {{-12, 0}, {-24, 0}, {-36, 0}, {-48, 0}, {-60, 0}, {-72, 0}, {-84, 0}, {-96, 0}, {-100, 0}}},
      {0, -80, 5, {{-10, 0}, {-20, 0}, {-30, 0}, {-40, 0}, {-50, 0}, {-60, 0}, {-70, 0}, {-80, 0}}},
      {0, -80, -5, {{-10, -5}, {-20, -5}, {-30, -5}, {-40, -5}, {-50, -5}, {-60, -5}, {-70, -5}, {-80, -5}}},
      {0, 3, -3, {{0, 0}}},
  };
  const tools::BitmapImage wide = tools::MakePhotoImage(960, 600, 24, 3);
  for (const Case& c : cases) {
    SceneFixture s;
    s.AddPicture("wide", wide, 0);
    s.P.SetEffectLevel(c.level);
    ASSERT_TRUE(s.Start("~chapter m\nG wide,quick\nG wide,scroll," + std::to_string(c.toX) + "," +
                        std::to_string(c.toY) + "\n>after\n.sleep\n"));
    s.Steps(2);
    ASSERT_EQ(s.P.State, psScroll);
    for (size_t i = 0; i < c.path.size(); ++i) {
      s.Steps(1);
      const auto [x, y] = c.path[i];
      ASSERT_EQ(s.P.ScrollX, x) << c.toX << " step " << i;
      ASSERT_EQ(s.P.ScrollY, y) << c.toX << " step " << i;
      const uint8_t* got = s.box.Screen->PixelAt(5, 7);
      const uint8_t* want = const_cast<tools::BitmapImage&>(wide).At(5 - x, 7 - y);
      ASSERT_EQ(std::memcmp(got, want, 3), 0) << c.toX << " step " << i;
      // Nothing ends before the last step.
      ASSERT_EQ(s.P.State, i + 1 < c.path.size() ? psScroll : psRun) << c.toX << " step " << i;
    }
    const auto [x, y] = c.path.back();
    // The end: Bg holds the screen, and the picture's record follows it for a later save.
    EXPECT_EQ(Pixels(s.P.Bg), Pixels(s.box.Screen));
    EXPECT_EQ(s.P.CGX, x);
    EXPECT_EQ(s.P.CGY, y);
    EXPECT_EQ(s.P.SceneState.CG[0].X, x);
    EXPECT_EQ(s.P.SceneState.CG[0].Y, y);
    s.Steps(1);
    EXPECT_EQ(Hosts(s.f.R), "after");
  }
}

TEST(Picture, ScrollAtLevelTwoShowsThePictureAtItsTargetAtOnce) {
  SceneFixture s;
  tools::BitmapImage wide = tools::MakePhotoImage(960, 600, 24, 3);
  s.AddPicture("wide", wide, 0);
  s.P.SetEffectLevel(2);
  ASSERT_TRUE(s.Start("~chapter m\nG wide,quick\nG wide,scroll,-300,-50\n.sleep\n"));
  s.Steps(2);
  EXPECT_EQ(s.P.State, psRun);
  EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(0, 0), wide.At(300, 50), 3), 0);
  EXPECT_EQ(s.P.SceneState.CGCount, 1);
  EXPECT_EQ(s.P.SceneState.CG[0].X, -300);
}

// A picture of at least the screen's size, 24 bits, placed at or above and left of the origin
// (its placement offset included) starts the layers afresh; any other is stacked.
TEST(Picture, FullScreenResetTable) {
  struct Case {
    int w, h, bits, offsetX, offsetY, x, y;
    bool reset;
  } cases[] = {
      {640, 480, 24, 0, 0, 0, 0, true},   {700, 500, 24, 0, 0, -10, -5, true}, {640, 480, 32, 0, 0, 0, 0, false},
      {639, 480, 24, 0, 0, 0, 0, false},  {640, 479, 24, 0, 0, 0, 0, false},   {640, 480, 24, 0, 0, 1, 0, false},
      {640, 480, 24, 0, 0, 0, 1, false},  {640, 480, 24, 2, 0, 0, 0, false},   {640, 480, 24, 0, 0, 0, 0, true},
      {640, 480, 24, -3, 0, 2, 0, true},  {640, 480, 24, 0, 4, 0, -4, true},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    s.AddPicture("small", tools::MakePhotoImage(20, 10, 24, 4), 0);
    tools::BitmapImage big = tools::MakePhotoImage(c.w, c.h, c.bits, 5);
    big.offsetX = c.offsetX;
    big.offsetY = c.offsetY;
    s.AddPicture("big", big, 1);
    ASSERT_TRUE(s.Start("~chapter m\nG small,quick\nG big,quick," + std::to_string(c.x) + "," + std::to_string(c.y) +
                        "\n.sleep\n"));
    s.Steps(2);
    const int n = s.P.SceneState.CGCount;
    EXPECT_EQ(n, c.reset ? 1 : 2) << c.w << "x" << c.h << "x" << c.bits << " at " << c.x << "," << c.y;
    EXPECT_EQ(StateString(s.P.SceneState.CG[n - 1].Name), "big");
    EXPECT_EQ(s.P.SceneState.CG[n - 1].X, c.x + c.offsetX);
    EXPECT_EQ(s.P.SceneState.CG[n - 1].Y, c.y + c.offsetY);
    EXPECT_EQ(s.P.CGX, c.x + c.offsetX);
  }
}

// Eight layers and sixteen records: pictures beyond them are shown, and nothing is written past
// either.
TEST(Picture, StackedPicturesStopAtTheLayersAndTheRecords) {
  SceneFixture s;
  std::string src = "~chapter m\n";
  for (int i = 0; i < 20; ++i) {
    tools::BitmapImage im = tools::MakeImage(8, 8, 24);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) im.Set(x, y, static_cast<uint8_t>(i + 1), 0, 0);
    s.AddPicture("p" + std::to_string(i), im, i);
    src += "G p" + std::to_string(i) + ",quick," + std::to_string(10 * i) + ",0\n";
  }
  ASSERT_TRUE(s.Start(src + ".sleep\n"));
  s.Steps(20);
  EXPECT_EQ(s.P.SceneState.CGCount, 16);
  for (int i = 0; i < 8; ++i) ASSERT_NE(s.P.Layers[i], nullptr);
  EXPECT_EQ(s.box.Units.size(), 3u + 8u);  // Bg, Msg, Work and the eight layers
  EXPECT_EQ(StateString(s.P.SceneState.CG[15].Name), "p15");
  EXPECT_EQ(s.P.SceneState.CG[15].X, 150);
  EXPECT_EQ(s.P.SceneState.WindowCount, 0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.box.Screen->PixelAt(10 * i + 3, 3)[0], i + 1) << i;
  EXPECT_EQ(s.P.CGX, 190);
  // Clearing frees every layer.
  s.P.ClearCG();
  EXPECT_EQ(s.box.Units.size(), 3u);
  EXPECT_EQ(s.P.SceneState.CGCount, 0);
}

// After .offscr pictures collect in Work; .drawscr fades them in (or shows them at level 2).
TEST(Picture, OffscreenPicturesWaitForDrawscr) {
  for (int level : {0, 2}) {
    SceneFixture s;
    const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
    tools::BitmapImage small = tools::MakePhotoImage(40, 30, 24, 6);
    s.AddPicture("a", a, 0);
    s.AddPicture("s", small, 1);
    s.P.SetEffectLevel(level);
    ASSERT_TRUE(s.Start("~chapter m\nG a,quick\n.offscr\nG s,quick,100,50\n.drawscr\n>after\n.sleep\n"));
    s.Steps(1);
    s.P.SceneState.WindowCount = 1;
    s.Steps(1);
    EXPECT_TRUE(s.P.OffScreen);
    EXPECT_EQ(Pixels(s.box.Screen), a.rows);  // nothing shown yet
    EXPECT_EQ(s.P.SceneState.WindowCount, 1);  // and the windows stay
    EXPECT_EQ(std::memcmp(s.P.Work->PixelAt(100, 50), small.At(0, 0), 3), 0);
    s.Steps(1);  // .drawscr
    if (level == 0) {
      EXPECT_EQ(s.P.State, psFade);
      s.Steps(15);
    }
    EXPECT_FALSE(s.P.OffScreen);
    EXPECT_EQ(s.P.State, psRun);
    EXPECT_EQ(Pixels(s.box.Screen), Pixels(s.P.Work));
    EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(100, 50), small.At(0, 0), 3), 0);
    s.Steps(1);
    EXPECT_EQ(Hosts(s.f.R), "after");
  }
}

TEST(Picture, TheERecordPutsWorkOnTheBackgroundOnlyWithoutEffects) {
  for (int level : {0, 1, 2}) {
    SceneFixture s;
    const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1), b = tools::MakePhotoImage(640, 480, 24, 2);
    s.AddPicture("a", a, 0);
    s.AddPicture("b", b, 1);
    s.P.SetEffectLevel(level);
    ASSERT_TRUE(s.Start("~chapter m\nG a,quick\n.offscr\nG b,quick\n~raw 02 45\n.sleep\n"));
    s.Steps(3);
    EXPECT_EQ(Pixels(s.box.Screen), level == 2 ? b.rows : a.rows) << level;
    EXPECT_EQ(Pixels(s.P.Bg), level == 2 ? b.rows : a.rows) << level;
  }
}

TEST(Picture, TheClearFormBlanksTheSceneOrOnlyWorkOffscreen) {
  SceneFixture s;
  const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
  s.AddPicture("a", a, 0);
  s.AddPicture("s", tools::MakePhotoImage(40, 30, 24, 6), 1);
  ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nG s,quick\nG\n.offscr\nG a,quick\nG\n.sleep\n"));
  s.Steps(2);
  s.P.SceneState.WindowCount = s.P.SceneState.PartsCount = 2;
  s.Steps(1);
  const std::vector<uint8_t> black(a.rows.size(), 0);
  EXPECT_EQ(Pixels(s.box.Screen), black);
  EXPECT_EQ(Pixels(s.P.Bg), black);
  EXPECT_EQ(s.P.SceneState.CGCount, 0);
  EXPECT_EQ(s.P.SceneState.WindowCount, 0);
  EXPECT_EQ(s.P.SceneState.PartsCount, 0);
  EXPECT_EQ(s.box.Units.size(), 3u);
  s.Steps(1);  // off screen: a reaches Work only
  EXPECT_EQ(Pixels(s.P.Work), a.rows);
  EXPECT_EQ(Pixels(s.box.Screen), black);
  s.Steps(1);  // and the clear form clears Work alone
  EXPECT_EQ(Pixels(s.P.Work), black);
  EXPECT_EQ(Pixels(s.box.Screen), black);
  EXPECT_EQ(s.P.SceneState.CGCount, 0);
}

TEST(Picture, AMissingPictureIsReportedAndChangesNothing) {
  SceneFixture s;
  const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
  s.AddPicture("a", a, 0);
  // A record that is no bitmap counts as missing too.
  ASSERT_TRUE(tools::WriteFileBytes(s.f.Dir.path + "/bad.bmp", {'B', 'M', 1, 2}));
  s.cg.numbers["bad"] = 3;
  ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nG gone,fade\nG bad,fade\n.sleep\n"));
  s.Steps(1);
  platform::TakeMessageBoxLog();
  s.Steps(2);
  auto log = platform::TakeMessageBoxLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Text, kMsgNoCG + "gone");
  EXPECT_EQ(log[1].Text, kMsgNoCG + "bad");
  EXPECT_EQ(Pixels(s.box.Screen), a.rows);
  EXPECT_EQ(s.P.SceneState.CGCount, 1);
  EXPECT_EQ(s.P.State, psRun);
  EXPECT_EQ(s.box.Units.size(), 4u);
}

// Without the archive a picture is read from the "BMP" folder, by a plain file name only.
TEST(Picture, WithoutTheArchivePicturesComeFromTheBmpFolder) {
  CurrentDirGuard guard;
  SceneFixture s;
  s.P.OnOpenCG.Clear();
  ASSERT_EQ(::mkdir((s.f.Dir.path + "/BMP").c_str(), 0755), 0);
  const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1), b = tools::MakePhotoImage(640, 480, 24, 2);
  ASSERT_TRUE(tools::WriteFileBytes(s.f.Dir.path + "/BMP/a.bmp", tools::BitmapRecord(a)));
  ASSERT_TRUE(tools::WriteFileBytes(s.f.Dir.path + "/b.bmp", tools::BitmapRecord(b)));
  ASSERT_TRUE(platform::SetCurrentDir(s.f.Dir.path));
  ASSERT_TRUE(s.Start("~chapter m\nG A,quick\nG ..\\b,quick\nG missing,quick\n.sleep\n"));
  s.Steps(3);
  EXPECT_EQ(Pixels(s.box.Screen), a.rows);
  EXPECT_EQ(s.P.SceneState.CGCount, 1);
  EXPECT_TRUE(platform::TakeMessageBoxLog().empty());
}

TEST(Picture, MarkCGSeenTable) {
  struct Case {
    int number;
    bool marked;
    bool reported;
  } cases[] = {{-1, false, false}, {0, true, false}, {1023, true, false}, {1024, false, true}, {5000, false, true}};
  for (const Case& c : cases) {
    TSceanePlayer p;
    platform::TakeMessageBoxLog();
    p.MarkCGSeen("x", c.number);
    int marked = 0;
    for (uint8_t v : p.CGSeen) marked += v;
    EXPECT_EQ(marked, c.marked ? 1 : 0) << c.number;
    if (c.marked) {
      EXPECT_EQ(p.CGSeen[c.number], 1);
    }
    auto log = platform::TakeMessageBoxLog();
    ASSERT_EQ(log.size(), c.reported ? 1u : 0u) << c.number;
    if (c.reported) {
      EXPECT_EQ(log[0].Text, kMsgCGRange);
    }
  }
}

// A picture shown is marked by the number the archive gives; an out-of-range number is
// reported and the picture still shown.
TEST(Picture, ShownPicturesAreMarkedSeen) {
  SceneFixture s;
  const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
  s.AddPicture("a", a, 7);
  s.AddPicture("far", tools::MakePhotoImage(640, 480, 24, 2), 1024);
  s.AddPicture("never", tools::MakePhotoImage(10, 10, 24, 3), 9);
  ASSERT_TRUE(s.Start("~chapter m\nG far,quick\nG a,quick\n.sleep\n"));
  s.Steps(1);
  auto log = platform::TakeMessageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Text, kMsgCGRange);
  EXPECT_EQ(s.P.SceneState.CGCount, 1);
  s.Steps(1);
  EXPECT_EQ(s.P.CGSeen[7], 1);
  EXPECT_TRUE(s.P.IsCGSeen("a"));
  EXPECT_FALSE(s.P.IsCGSeen("never"));
  EXPECT_FALSE(s.P.IsCGSeen("far"));
  EXPECT_FALSE(s.P.IsCGSeen("gone"));
  s.P.OnOpenCG.Clear();
  EXPECT_FALSE(s.P.IsCGSeen("a"));
}

// IsCGSeen closes the handle it is given and never a -1.
TEST(Picture, IsCGSeenClosesTheHandleItGot) {
  TempDir dir;
  ASSERT_TRUE(tools::WriteFileBytes(dir.path + "/x.bmp", {1, 2, 3}));
  struct Answer {
    std::string path;
    int handle = -1;
    int number = 0;
    bool found = true;
    int operator()(const std::string&, int& n) {
      n = found ? number : -1;
      handle = found ? platform::FileOpen(path) : -1;
      return handle;
    }
  } answer{dir.path + "/x.bmp"};
  TSceanePlayer p;
  p.OnOpenCG = TOpenCGEvent::Functor(&answer);
  p.CGSeen[3] = 1;
  answer.number = 3;
  EXPECT_TRUE(p.IsCGSeen("x"));
  uint8_t byte;
  EXPECT_EQ(platform::FileRead(answer.handle, &byte, 1), -1);  // closed
  answer.found = false;
  EXPECT_FALSE(p.IsCGSeen("x"));
}

// The windows that stayed open over an off-screen picture are drawn again once it is shown.
TEST(Picture, TheWindowsComeBackAfterAnOffscreenPicture) {
  for (int level : {0, 2}) {
    SceneFixture s;
    tagTXTLAYOUT* main = s.box.NewTxtLayout();
    main->Name = "main";
    auto* frame = new tagWINDOWIMAGE;
    frame->Image = new TDIBUnit;
    frame->Image->Create(640, 40, 32);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 640; ++x) std::memcpy(frame->Image->PixelAt(x, y), "\x11\x22\x33\xff", 4);
    frame->Y = 440;
    main->WindowImages.Items.push_back(frame);
    const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
    tools::BitmapImage b = tools::MakePhotoImage(640, 480, 24, 2);
    s.AddPicture("a", a, 0);
    s.AddPicture("b", b, 1);
    s.P.SetEffectLevel(level);
    ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nL\n.offscr\nG b,quick\n.drawscr\n>after\n.sleep\n"));
    s.Steps(4);
    if (level == 0) s.Steps(15);
    ASSERT_FALSE(s.P.OffScreen);
    EXPECT_EQ(s.P.SceneState.WindowCount, 1);
    EXPECT_EQ(s.P.WindowsDrawn, level == 0);  // shown at once, the picture change clears it after the redraw
    EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(5, 445), "\x11\x22\x33", 3), 0) << level;
    EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(5, 5), b.At(5, 5), 3), 0) << level;
    EXPECT_EQ(Pixels(s.P.Bg), b.rows);
  }
}

// A scroll puts the picture over the last frame without clearing it: where the picture has
// moved away, the earlier frames stay. Each frame is the model of those puts.
TEST(Picture, ScrollFramesPutThePictureOverTheLastFrame) {
  SceneFixture s;
  tools::BitmapImage p = tools::MakePhotoImage(640, 480, 24, 7);
  s.AddPicture("p", p, 0);
  ASSERT_TRUE(s.Start("~chapter m\nG p,quick\nG p,scroll,48,-24\n.sleep\n"));
  s.Steps(2);
  ASSERT_EQ(s.P.State, psScroll);
  std::vector<uint8_t> model = p.rows;
  const int pitch = p.Pitch();
  for (int step = 1; step <= 8; ++step) {
    const int x = 6 * step, y = -3 * step;
    for (int row = 0; row < 480; ++row)
      for (int col = 0; col < 640; ++col) {
        const int sx = col - x, sy = row - y;
        if (sx < 0 || sx >= 640 || sy < 0 || sy >= 480) continue;
        std::memcpy(&model[static_cast<size_t>(pitch) * (479 - row) + col * 3], p.At(sx, sy), 3);
      }
    s.presents = 0;
    s.Steps(1);
    ASSERT_EQ(FirstDifference(s.box.Screen, model), "") << "step " << step;
    ASSERT_EQ(s.presents, 1);
  }
  EXPECT_EQ(s.P.State, psRun);
  EXPECT_EQ(Pixels(s.P.Bg), model);
  EXPECT_EQ(s.P.SceneState.CG[0].X, 48);
  EXPECT_EQ(s.P.SceneState.CG[0].Y, -24);
}

// What the shell hears of each picture record: the windows disabled and the Command bar hidden
// as a picture shows, a state change at the clear form; a fade and a scroll hide the bar again
// at their end.
TEST(Picture, EventsOfThePictureRecords) {
  struct BarLog {
    Recorder* r;
    void operator()(bool shown) { r->Add(std::string("CommandBarVisible ") + (shown ? "1" : "0")); }
  };
  struct Case {
    int level;
    std::string source;
    int steps;
    std::string atRecord, atEnd;
  } cases[] = {
      {0, "G b,quick", 0, "WindowsEnable 0 | CommandBarVisible 0", ""},
      {2, "G b,fade", 0, "WindowsEnable 0 | CommandBarVisible 0", ""},
      {0, "G b,fade", 15, "CommandBarVisible 0 | WindowsEnable 0", "CommandBarVisible 0"},
      {1, "G b,back", 7, "CommandBarVisible 0 | WindowsEnable 0", "CommandBarVisible 0"},
      {0, "G a,scroll,-16,0", 8, "", "CommandBarVisible 0"},
      {0, "G", 0, "CommandBarVisible 0 | StateChange", ""},
      {2, "~raw 02 45", 0, "CommandBarVisible 0", ""},
      {0, "~raw 02 45", 0, "", ""},
  };
  for (const Case& c : cases) {
    SceneFixture s;
    s.AddPicture("a", tools::MakePhotoImage(700, 480, 24, 1), 0);
    s.AddPicture("b", tools::MakePhotoImage(640, 480, 24, 2), 1);
    BarLog bar{&s.f.R};
    s.P.OnCommandBarVisible = TBoolEvent::Functor(&bar);
    s.P.OnStateChange = Bind<&Recorder::StateChange>(&s.f.R);
    s.P.SetEffectLevel(c.level);
    ASSERT_TRUE(s.Start("~chapter m\nG a,quick\n" + c.source + "\n.sleep\n"));
    s.Steps(1);
    s.f.R.Log.clear();
    s.Steps(1);
    EXPECT_EQ(s.f.R.Take(), c.atRecord) << c.level << " " << c.source;
    s.Steps(c.steps);
    EXPECT_EQ(s.f.R.Take(), c.atEnd) << c.level << " " << c.source;
    EXPECT_EQ(s.P.State, psRun) << c.level << " " << c.source;
  }
}

// Showing an off-screen picture closes the sub window and draws the other windows again.
TEST(Picture, AnOffscreenPictureClosesTheSubWindow) {
  for (int level : {0, 2}) {
    SceneFixture s;
    auto frameAt = [&](const std::string& name, int y, const char* colour) {
      tagTXTLAYOUT* layout = s.box.NewTxtLayout();
      layout->Name = name;
      auto* frame = new tagWINDOWIMAGE;
      frame->Image = new TDIBUnit;
      frame->Image->Create(640, 40, 32);
      for (int row = 0; row < 40; ++row)
        for (int x = 0; x < 640; ++x) std::memcpy(frame->Image->PixelAt(x, row), colour, 4);
      frame->Y = y;
      layout->WindowImages.Items.push_back(frame);
    };
    frameAt("main", 440, "\x11\x22\x33\xff");
    frameAt(Sj("サブ"), 0, "\x44\x55\x66\xff");
    const tools::BitmapImage a = tools::MakePhotoImage(640, 480, 24, 1);
    tools::BitmapImage b = tools::MakePhotoImage(640, 480, 24, 2);
    s.AddPicture("a", a, 0);
    s.AddPicture("b", b, 1);
    s.P.SetEffectLevel(level);
    ASSERT_TRUE(s.Start("~chapter m\nG a,quick\nL\nL サブ\n>sub\n.offscr\nG b,quick\n.drawscr\n>after\n.sleep\n"));
    for (int i = 0; i < 10 && Hosts(s.f.R).empty(); ++i) s.Steps(1);
    ASSERT_EQ(Hosts(s.f.R), "sub");
    ASSERT_EQ(s.P.SceneState.WindowCount, 2);
    for (int i = 0; i < 30 && Hosts(s.f.R) == "sub"; ++i) s.Steps(1);
    ASSERT_EQ(Hosts(s.f.R), "sub,after");
    ASSERT_FALSE(s.P.OffScreen) << level;
    ASSERT_EQ(s.P.SceneState.WindowCount, 1) << level;
    EXPECT_EQ(s.P.SceneState.Windows[0].LayoutIndex, 0) << level;
    EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(5, 445), "\x11\x22\x33", 3), 0) << level;
    EXPECT_EQ(std::memcmp(s.box.Screen->PixelAt(5, 5), b.At(5, 5), 3), 0) << level;
  }
}
