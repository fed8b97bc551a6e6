// The graphics engine object: surface list, compositing and presentation.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

#include "common/TempDir.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Cpu.h"
#include "platform/Files.h"
#include "platform/Window.h"
#include "tools/BitmapWriter.h"

namespace {

// The fields follow the byte order of a pixel in memory, blue first, so expected values read
// (blue, green, red).
struct Rgb {
  uint8_t b, g, r;
  bool operator==(const Rgb&) const = default;
};
// Lets a failed check print the colour. The unary plus turns each byte into a number, which would
// otherwise be printed as a character.
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << +c.b << "," << +c.g << "," << +c.r << ")"; }

// A position without a pixel reads as black. Expecting black therefore proves something only at a
// position inside the surface.
Rgb At(TDIBUnit* u, int x, int y) {
  const uint8_t* p = u->PixelAt(x, y);
  return p ? Rgb{p[0], p[1], p[2]} : Rgb{0, 0, 0};
}

void Fill(TDIBUnit* u, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  for (int y = 0; y < u->Height; ++y)
    for (int x = 0; x < u->Width; ++x) {
      uint8_t* p = u->PixelAt(x, y);
      p[0] = b;
      p[1] = g;
      p[2] = r;
      // A 24-bit pixel has no fourth byte, and writing one would overwrite the next pixel's blue.
      if (u->BytesPerPixel == 4) p[3] = a;
    }
}

// A picture whose every pixel tells its position: (x, y, seed).
void Mark(TDIBUnit* u, uint8_t seed) {
  for (int y = 0; y < u->Height; ++y)
    for (int x = 0; x < u->Width; ++x) {
      uint8_t* p = u->PixelAt(x, y);
      // Coordinates wrap at 256, so x = 300 is stored as 44. Tests on wide surfaces must compare
      // with the wrapped value.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = seed;
      if (u->BytesPerPixel == 4) p[3] = 255;
    }
}

struct Screen640 : testing::Test {
  TDIBBox box;
  void SetUp() override {
    box.CreateScreen(640, 480);
    // Starts each test with an empty dirty box, so marks found later come from the test's own
    // calls.
    box.Screen->ResetDirty();
  }
  // Creates a surface outside the box's own list. The fixture owns it through the vector below and
  // frees it after the test, so callers must not delete it.
  TDIBUnit* Unit(int w, int h, int bits = 24) {
    auto* u = new TDIBUnit;
    u->Create(w, h, bits);
    owned.emplace_back(u);
    return u;
  }
  std::vector<std::unique_ptr<TDIBUnit>> owned;
};

}  // namespace

TEST_F(Screen640, ScreenIsA24BitDibSection) {
  EXPECT_EQ(box.Width, 640);
  EXPECT_EQ(box.Height, 480);
  ASSERT_NE(box.Screen, nullptr);
  // A device context shows that the screen is a real DIB section. A screen in plain memory has
  // none and is presented differently.
  EXPECT_NE(box.Screen->DC, nullptr);
  EXPECT_EQ(box.Screen->GetBitCount(), 24);
  EXPECT_EQ(box.ColorIndex, 15);
  EXPECT_EQ(box.TextShadow, 1);
  EXPECT_EQ(box.GlyphOutline, 0);
  // The vector switch starts off, so tests that don't turn it on check the exact table formula.
  EXPECT_EQ(box.MMX, 0);
}

TEST_F(Screen640, ClipTable) {
  // For the second row, a 100 x 100 picture at (-30, 470) loses 30 columns on the left and keeps
  // 480 - 470 = 10 rows. The source is then 30..100 by 0..10, drawn at (0, 470). The dirty maximum
  // is position plus size, here 70 and 480, one past the last pixel. Untouched means the reset
  // values of 2000 and 0.
  struct {
    int sw, sh, x, y;
    bool visible;
    RECT src;
    int clipX, clipY;
    RECT dirty;  // inclusive box after the clip; left > right means untouched
  } cases[] = {
      {100, 100, 10, 20, true, {0, 0, 100, 100}, 10, 20, {10, 20, 110, 120}},
      {100, 100, -30, 470, true, {30, 0, 100, 10}, 0, 470, {0, 470, 70, 480}},
      {100, 100, 590, -40, true, {0, 40, 50, 100}, 590, 0, {590, 0, 640, 60}},
      {800, 600, -10, -10, true, {10, 10, 650, 490}, 0, 0, {0, 0, 640, 480}},
      {100, 100, 640, 0, false, {}, 0, 0, {2000, 2000, 0, 0}},
      {100, 100, -100, 0, false, {}, 0, 0, {2000, 2000, 0, 0}},
      {100, 100, 0, 480, false, {}, 0, 0, {2000, 2000, 0, 0}},
      {100, 100, 0, -100, false, {}, 0, 0, {2000, 2000, 0, 0}},
      {100, 100, -99, -99, true, {99, 99, 100, 100}, 0, 0, {0, 0, 1, 1}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    TDIBUnit* s = Unit(c.sw, c.sh);
    box.Screen->ResetDirty();
    ASSERT_EQ(box.Clip(box.Screen, s, c.x, c.y), c.visible);
    EXPECT_EQ(box.Screen->DirtyMinX, c.dirty.left);
    EXPECT_EQ(box.Screen->DirtyMinY, c.dirty.top);
    EXPECT_EQ(box.Screen->DirtyMaxX, c.dirty.right);
    EXPECT_EQ(box.Screen->DirtyMaxY, c.dirty.bottom);
    // When nothing is visible the rectangles carry no promised values, so they are not compared.
    if (!c.visible) continue;
    EXPECT_EQ(s->SrcRect.left, c.src.left);
    EXPECT_EQ(s->SrcRect.top, c.src.top);
    EXPECT_EQ(s->SrcRect.right, c.src.right);
    EXPECT_EQ(s->SrcRect.bottom, c.src.bottom);
    EXPECT_EQ(s->ClipX, c.clipX);
    EXPECT_EQ(s->ClipY, c.clipY);
    // Clip leaves its result in the surfaces themselves: source rectangle and position in the
    // source, target rectangle in the destination. Both rectangles must have the same size, or a
    // copy would run past one of them.
    const RECT& d = box.Screen->DstRect;
    EXPECT_EQ(d.left, c.clipX);
    EXPECT_EQ(d.top, c.clipY);
    EXPECT_EQ(d.right - d.left, c.src.right - c.src.left);
    EXPECT_EQ(d.bottom - d.top, c.src.bottom - c.src.top);
  }
}

TEST_F(Screen640, PutClipsCopiesAndMarksDirty) {
  TDIBUnit* pic = Unit(100, 100);
  Mark(pic, 1);
  box.Put(nullptr, pic, -30, 470);
  // A null destination means the screen. Screen pixel (0, 470) shows picture pixel (30, 0) because
  // 30 columns lie off the left edge, and (69, 479) shows (99, 9).
  EXPECT_EQ(At(box.Screen, 0, 470), (Rgb{30, 0, 1}));
  EXPECT_EQ(At(box.Screen, 69, 479), (Rgb{99, 9, 1}));
  EXPECT_EQ(At(box.Screen, 70, 479), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(box.Screen, 0, 469), (Rgb{0, 0, 0}));
  EXPECT_EQ(box.Screen->DirtyMinX, 0);
  EXPECT_EQ(box.Screen->DirtyMinY, 470);
  // The maximum may be the last pixel or one past it, so the check asks only that the drawn area
  // is covered.
  EXPECT_GE(box.Screen->DirtyMaxX, 69);
  EXPECT_GE(box.Screen->DirtyMaxY, 479);

  box.Screen->ResetDirty();
  // Both positions miss by the narrowest margin: 640 is the first column off the screen, and a
  // picture 100 wide at -100 ends just before column 0.
  box.Put(nullptr, pic, 640, 0);
  box.Put(nullptr, pic, -100, 0);
  EXPECT_TRUE(box.Screen->DirtyEmpty());
  // Onto itself: nothing.
  box.Put(pic, pic, 5, 5);
  box.Put(nullptr, nullptr, 5, 5);
  EXPECT_EQ(At(pic, 5, 5), (Rgb{5, 5, 1}));
  EXPECT_TRUE(box.Screen->DirtyEmpty());
}

TEST_F(Screen640, PutBlendsLoadedAlphaAndConvertsClones) {
  TempDir dir;
  tools::BitmapImage im = tools::MakeImage(2, 1, 32);
  im.Set(0, 0, 200, 100, 50, 0);
  im.Set(1, 0, 200, 100, 50, 128);
  std::string path = dir.path + "/a.bmp";
  ASSERT_TRUE(tools::WriteFileBytes(path, tools::BitmapRecord(im)));
  int h = platform::FileOpen(path);
  // The picture goes through a file because loading is what makes its alpha count. Unlike a sprite
  // set's Load, LoadUnit leaves the handle open, so the caller closes it.
  TDIBUnit* pic = box.LoadUnit(h, "alpha");
  platform::FileClose(h);
  ASSERT_EQ(pic->Width, 2);
  EXPECT_EQ(pic->Name, "alpha");
  Fill(box.Screen, 10, 20, 30);
  box.Put(nullptr, pic, 0, 0);
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{10, 20, 30}));
  // With alpha 128 over blue 10, the first byte is Mul[128][200] + Mul[127][10] = 100 + 5 = 105.
  EXPECT_EQ(At(box.Screen, 1, 0), (Rgb{static_cast<uint8_t>(box.Mul[128][200] + box.Mul[127][10]),
                                       static_cast<uint8_t>(box.Mul[128][100] + box.Mul[127][20]),
                                       static_cast<uint8_t>(box.Mul[128][50] + box.Mul[127][30])}));
  // A clone has no alpha flag: it is copied.
  std::unique_ptr<TDIBUnit> clone(pic->Clone());
  box.Put(nullptr, clone.get(), 0, 1);
  // This pixel has alpha 0 in the picture and vanished in the blend above. Here its colour appears
  // in full.
  EXPECT_EQ(At(box.Screen, 0, 1), (Rgb{200, 100, 50}));
  // A 32-bit destination keeps its alpha bytes under a blend.
  TDIBUnit* dst = Unit(2, 1, 32);
  Fill(dst, 0, 0, 0, 77);
  box.Put(dst, pic, 0, 0);
  EXPECT_EQ(dst->PixelAt(1, 0)[3], 77);
}

TEST_F(Screen640, HalfAndHalfRect) {
  TDIBUnit* pic = Unit(4, 4);
  Fill(pic, 0xFF, 0x01, 0x80);
  box.PutHalf(nullptr, pic, 10, 10);
  EXPECT_EQ(At(box.Screen, 10, 10), (Rgb{0x7F, 0, 0x40}));
  EXPECT_EQ(At(box.Screen, 14, 10), (Rgb{0, 0, 0}));
  // In place on the screen over an inclusive rectangle.
  Fill(box.Screen, 200, 100, 50);
  box.Screen->ResetDirty();
  // With both surfaces null the screen is halved onto itself. Each pixel must be handled once: 200
  // becomes 100, while a second pass would give 50.
  box.PutHalfRect(nullptr, nullptr, RECT{5, 6, 7, 8});
  EXPECT_EQ(At(box.Screen, 5, 6), (Rgb{100, 50, 25}));
  EXPECT_EQ(At(box.Screen, 7, 8), (Rgb{100, 50, 25}));
  EXPECT_EQ(At(box.Screen, 8, 8), (Rgb{200, 100, 50}));
  EXPECT_EQ(At(box.Screen, 7, 9), (Rgb{200, 100, 50}));
  EXPECT_EQ(box.Screen->DirtyMinX, 5);
  EXPECT_EQ(box.Screen->DirtyMinY, 6);
  // A rectangle reaching the right or bottom edge draws nothing; negative parts are trimmed.
  box.PutHalfRect(nullptr, nullptr, RECT{600, 0, 640, 5});
  EXPECT_EQ(At(box.Screen, 600, 0), (Rgb{200, 100, 50}));
  box.PutHalfRect(nullptr, nullptr, RECT{-5, -5, 1, 1});
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{100, 50, 25}));
  EXPECT_EQ(At(box.Screen, 2, 2), (Rgb{200, 100, 50}));
  // A source smaller than the rectangle is not read.
  TDIBUnit* small = Unit(2, 2);
  box.PutHalfRect(nullptr, small, RECT{0, 0, 10, 10});
  EXPECT_EQ(At(box.Screen, 5, 5), (Rgb{200, 100, 50}));
}

TEST_F(Screen640, CopyRectStripsAndEdges) {
  TDIBUnit* pic = Unit(640, 480);
  Mark(pic, 3);
  // The last two RECT fields are a width and a height here, not a right and bottom edge as in
  // PutHalfRect. Column 32 with width 16 covers 32..47, and the dirty box ends exactly at 47.
  box.CopyRect(nullptr, 32, 0, pic, RECT{32, 0, 16, 480});
  EXPECT_EQ(At(box.Screen, 32, 0), (Rgb{32, 0, 3}));
  EXPECT_EQ(At(box.Screen, 47, 479), (Rgb{47, static_cast<uint8_t>(479), 3}));
  EXPECT_EQ(At(box.Screen, 48, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(At(box.Screen, 31, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(box.Screen->DirtyMinX, 32);
  EXPECT_EQ(box.Screen->DirtyMaxX, 47);
  EXPECT_EQ(box.Screen->DirtyMaxY, 479);
  box.Screen->ResetDirty();
  // A negative target position refuses the copy instead of trimming it, and so do a missing source
  // and a source column past its edge. None of them may mark the screen.
  box.CopyRect(nullptr, -5, 0, pic, RECT{0, 0, 16, 480});
  box.CopyRect(nullptr, 0, 0, nullptr, RECT{0, 0, 16, 480});
  box.CopyRect(nullptr, 0, 0, pic, RECT{640, 0, 16, 480});
  EXPECT_TRUE(box.Screen->DirtyEmpty());
  // Widths are cut at both surfaces' edges.
  box.CopyRect(nullptr, 630, 0, pic, RECT{0, 0, 100, 1});
  EXPECT_EQ(At(box.Screen, 639, 0), (Rgb{9, 0, 3}));
}

TEST_F(Screen640, HLine) {
  box.HLine(nullptr, 635, 3, 10, 0xFFFF00);
  for (int x = 635; x < 640; ++x) EXPECT_EQ(At(box.Screen, x, 3), (Rgb{0, 0xFF, 0xFF}));
  EXPECT_EQ(At(box.Screen, 634, 3), (Rgb{0, 0, 0}));
  EXPECT_EQ(box.Screen->DirtyMinX, 635);
  // Five of the ten pixels fit, but the mark uses the full length: 635 + 10 - 1 = 644. The dirty
  // box can therefore reach past the screen, and code that presents it has to cope.
  EXPECT_EQ(box.Screen->DirtyMaxX, 644);
  // Byte order: low byte, bits 16-23, bits 8-15.
  box.Screen->ResetDirty();
  box.HLine(box.Screen, 0, 0, 1, 0x123456);
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{0x56, 0x12, 0x34}));
  EXPECT_TRUE(box.Screen->DirtyEmpty());  // an explicit screen is not marked
  box.HLine(nullptr, 700, 0, 5, 0xFFFFFF);
  // A line starting left of the surface is dropped whole, not shortened, so pixel 0 keeps its
  // colour.
  box.HLine(nullptr, -1, 0, 5, 0xFFFFFF);
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{0x56, 0x12, 0x34}));
}

TEST_F(Screen640, RestoreRectComposeAndGetRect) {
  TDIBUnit* bg = Unit(640, 480);
  Mark(bg, 9);
  TDIBUnit* sprite = Unit(4, 3, 32);
  Fill(sprite, 1, 2, 3, 0);
  Fill(box.Screen, 50, 50, 50);
  // Alpha 0 everywhere: the backdrop comes through over the sprite's area.
  box.Compose(nullptr, bg, sprite, 100, 200);
  EXPECT_EQ(At(box.Screen, 100, 200), (Rgb{100, 200, 9}));
  EXPECT_EQ(At(box.Screen, 103, 202), (Rgb{103, 202, 9}));
  EXPECT_EQ(At(box.Screen, 104, 202), (Rgb{50, 50, 50}));
  sprite->PixelAt(1, 1)[3] = 255;
  sprite->PixelAt(2, 1)[3] = 64;
  box.Compose(nullptr, bg, sprite, 100, 200);
  EXPECT_EQ(At(box.Screen, 101, 201), (Rgb{1, 2, 3}));
  // Alpha 64 gives the sprite's 1 a share of Mul[64][1] = 0 and the backdrop's 102 a share of
  // Mul[191][102] = 76. Compose reads the alpha byte although the test has not set AlphaValid on
  // the sprite.
  EXPECT_EQ(At(box.Screen, 102, 201).b, box.Mul[64][1] + box.Mul[191][102]);
  // Compose needs a 32-bit sprite and a backdrop the destination's size.
  Fill(box.Screen, 50, 50, 50);
  TDIBUnit* flat = Unit(4, 3);
  box.Compose(nullptr, bg, flat, 0, 0);
  box.Compose(nullptr, Unit(10, 10), sprite, 0, 0);
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{50, 50, 50}));

  // RestoreRect copies the backdrop under the sprite's area.
  box.RestoreRect(nullptr, bg, sprite, -2, -1);
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{0, 0, 9}));
  EXPECT_EQ(At(box.Screen, 1, 1), (Rgb{1, 1, 9}));
  EXPECT_EQ(At(box.Screen, 2, 1), (Rgb{50, 50, 50}));
  box.RestoreRect(nullptr, Unit(10, 10), sprite, 300, 300);  // size mismatch
  box.RestoreRect(nullptr, bg, bg, 300, 300);                // sprite is the backdrop
  EXPECT_EQ(At(box.Screen, 300, 300), (Rgb{50, 50, 50}));

  // GetRect takes the screen under a small surface placed at the area's corner.
  TDIBUnit* grab = Unit(3, 2);
  box.Screen->ResetDirty();
  // Only left and top count; the size comes from the receiving surface, 3 x 2. Its last pixel is
  // screen pixel (3, 1), which the restore above did not touch.
  box.GetRect(grab, nullptr, RECT{1, 0, 0, 0});
  EXPECT_EQ(At(grab, 0, 0), (Rgb{1, 0, 9}));
  EXPECT_EQ(At(grab, 2, 1), (Rgb{50, 50, 50}));
  EXPECT_FALSE(box.Screen->DirtyEmpty());  // a screen source is marked
  box.GetRect(grab, grab, RECT{});
}

TEST_F(Screen640, CrossFadeTablePath) {
  TDIBUnit* a = Unit(640, 480);
  TDIBUnit* b = Unit(640, 480);
  Mark(a, 1);
  Fill(b, 9, 8, 7);
  box.CrossFade(nullptr, a, b, 0, 0, 255, 0);
  // Full and zero strength must reproduce one picture byte for byte. The rows can be compared in
  // one go because 640 * 3 = 1920 is a multiple of 4, so they have no padding.
  EXPECT_EQ(std::memcmp(box.Screen->Bits, a->Bits, 640 * 3 * 480), 0);
  box.CrossFade(nullptr, a, b, 0, 0, 0, 0);
  EXPECT_EQ(std::memcmp(box.Screen->Bits, b->Bits, 640 * 3 * 480), 0);
  box.CrossFade(nullptr, a, b, 0, 0, 100, 0);
  // Worked out: Mul[100][200] is 78 and Mul[155][9] is 5, so the blue byte is 83.
  EXPECT_EQ(At(box.Screen, 200, 3).b, box.Mul[100][200] + box.Mul[155][9]);
}

TEST_F(Screen640, CrossFadeCheckerboard) {
  // 5-pixel-wide area: even rows change pixels 0 and 2, odd rows 1 and 3.
  for (int mode : {1, 2}) {
    for (bool mmx : {false, true}) {
      // Forcing the processor's answer to yes lets SetMMX(true) take effect on any machine. The
      // forced answer outlives the box, so it is set back to -1 at the end for later tests.
      platform::ForceMMX(1);
      box.SetMMX(mmx);
      TDIBUnit* a = Unit(5, 4);
      TDIBUnit* b = Unit(640, 480);
      Fill(a, 200, 200, 200);
      Fill(b, 0, 0, 0);
      Fill(box.Screen, 7, 7, 7);
      box.CrossFade(nullptr, a, b, 10, 20, 255, mode);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
          // A row handles width / 2 pixels, which is 2 for a width of 5. That is why pixel 4 of an
          // even row stays unchanged although its position is even.
          const bool handled = (y % 2 == 0) ? (x == 0 || x == 2) : (x == 1 || x == 3);
          // The vector formula divides by 256 instead of 255: 200 * 255 >> 8 is 199, while the
          // table gives exactly 200.
          const uint8_t want = handled ? (mmx ? 199 : 200) : 7;
          EXPECT_EQ(At(box.Screen, 10 + x, 20 + y).g, want) << "mode " << mode << " mmx " << mmx << " " << x << "," << y;
        }
    }
  }
  platform::ForceMMX(-1);
}

// The checkerboard follows the rows of the first picture, not of the screen: with its top row
// above the screen, screen row 0 shows its row 1, which starts one pixel further right.
TEST_F(Screen640, CrossFadeCheckerboardRowsCountInThePicture) {
  for (bool mmx : {false, true}) {
    platform::ForceMMX(1);
    box.SetMMX(mmx);
    // The forced answer can be dropped at once because the box keeps its own switch, set in the
    // call before.
    platform::ForceMMX(-1);
    TDIBUnit* a = Unit(5, 4);
    TDIBUnit* b = Unit(640, 480);
    Fill(a, 200, 200, 200);
    Fill(box.Screen, 7, 7, 7);
    box.CrossFade(nullptr, a, b, 10, -1, 255, 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const bool handled = (y % 2 == 0) ? (x == 1 || x == 3) : (x == 0 || x == 2);
        EXPECT_EQ(At(box.Screen, 10 + x, y).g != 7, handled) << "mmx " << mmx << " " << x << "," << y;
      }
    // The picture has four rows and starts at -1, so its last row falls on screen row 2 and row 3
    // must be left alone.
    EXPECT_EQ(At(box.Screen, 10, 3).g, 7);
  }
}

// Drawing on the screen through a backdrop marks the screen: Compose by the backdrop's
// covered area, RestoreRect by its own clip.
TEST_F(Screen640, ComposeAndRestoreMarkTheScreen) {
  TDIBUnit* bg = Unit(640, 480);
  TDIBUnit* sprite = Unit(4, 3, 32);
  box.Compose(nullptr, bg, sprite, 100, 200);
  EXPECT_EQ(box.Screen->DirtyMinX, 100);
  EXPECT_EQ(box.Screen->DirtyMinY, 200);
  EXPECT_GE(box.Screen->DirtyMaxX, 103);
  EXPECT_GE(box.Screen->DirtyMaxY, 202);
  // The last column drawn is 103. One more is accepted, as a clip marks one past the end, but a
  // larger box would mean needless presenting.
  EXPECT_LE(box.Screen->DirtyMaxX, 104);
  box.Screen->ResetDirty();
  box.RestoreRect(nullptr, bg, sprite, 300, 10);
  EXPECT_EQ(box.Screen->DirtyMinX, 300);
  EXPECT_EQ(box.Screen->DirtyMinY, 10);
  EXPECT_GE(box.Screen->DirtyMaxX, 303);
  EXPECT_LE(box.Screen->DirtyMaxX, 304);
  // Composed into another surface, the screen stays clean.
  box.Screen->ResetDirty();
  TDIBUnit* work = Unit(640, 480);
  box.Compose(work, bg, sprite, 100, 200);
  EXPECT_TRUE(box.Screen->DirtyEmpty());
}

TEST_F(Screen640, CrossFadeVectorPathIsTheFormulaAndStaysInBounds) {
  platform::ForceMMX(1);
  box.SetMMX(true);
  ASSERT_EQ(box.MMX, 1);
  // Exact-size surfaces (as the scene player's work and background surfaces are).
  TDIBUnit* a = Unit(640, 480);
  TDIBUnit* b = Unit(640, 480);
  Fill(a, 255, 255, 255);
  Fill(b, 0, 255, 0);
  box.CrossFade(nullptr, a, b, 0, 0, 255, 0);
  // Even at full strength the vector formula loses one: 255 * 255 >> 8 is 254. Pixel 639 is the
  // last of its row, where a vector loop has to finish with fewer pixels.
  EXPECT_EQ(At(box.Screen, 639, 0), (Rgb{254, 254, 254}));
  box.CrossFade(nullptr, a, b, 0, 0, 128, 0);
  // At 128 the first picture gives 255 * 128 >> 8 = 127 and the second, in green only, 255 * 127
  // >> 8 = 126. That makes 253 in green and 127 elsewhere.
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{127, 253, 127}));
  EXPECT_EQ(At(box.Screen, 639, 0), (Rgb{127, 253, 127}));
  box.CrossFade(nullptr, a, b, 0, 0, 128, 1);
  platform::ForceMMX(-1);
}

TEST_F(Screen640, CrossFadePerPixelAlphaAndRefusals) {
  TDIBUnit* a = Unit(3, 1, 32);
  // This flag makes CrossFade look at the fourth byte of each pixel. At alpha 255 the pixel fades
  // with the given strength, 78 + 2 = 80; at alpha 0 the second picture shows through unchanged.
  a->AlphaValid = 1;
  Fill(a, 100, 100, 100, 255);
  a->PixelAt(1, 0)[3] = 0;
  TDIBUnit* b = Unit(640, 480);
  Fill(b, 10, 10, 10);
  box.CrossFade(nullptr, a, b, 0, 0, 200, 0);
  EXPECT_EQ(At(box.Screen, 0, 0).b, box.Mul[200][100] + box.Mul[55][10]);
  EXPECT_EQ(At(box.Screen, 1, 0), (Rgb{10, 10, 10}));
  // A second picture smaller than the destination is not read: nothing happens.
  Fill(box.Screen, 1, 1, 1);
  box.Screen->ResetDirty();
  TDIBUnit* smallB = Unit(100, 100);
  box.CrossFade(nullptr, a, smallB, 0, 0, 200, 0);
  box.CrossFade(nullptr, nullptr, b, 0, 0, 200, 0);
  box.CrossFade(nullptr, a, nullptr, 0, 0, 200, 0);
  EXPECT_EQ(At(box.Screen, 0, 0), (Rgb{1, 1, 1}));
  EXPECT_TRUE(box.Screen->DirtyEmpty());
}

TEST_F(Screen640, SurfaceList) {
  TDIBUnit* u = box.NewUnit(8, 4, "work");
  EXPECT_EQ(u->Width, 8);
  EXPECT_EQ(u->GetBitCount(), 24);
  EXPECT_EQ(u->DC, nullptr);
  EXPECT_EQ(u->Name, "work");
  ASSERT_EQ(box.Units.size(), 1u);
  TDIBUnit foreign;
  foreign.Create(2, 2, 24);
  // A surface that is not in the list must be left untouched. This one is on the stack, so
  // deleting it would be an error in itself.
  box.DeleteUnit(&foreign);
  EXPECT_EQ(box.Units.size(), 1u);
  EXPECT_EQ(foreign.Width, 2);
  // Takes the surface out of the list and frees it, so u must not be used from here on.
  box.DeleteUnit(u);
  EXPECT_TRUE(box.Units.empty());
  // A failed load still gives a (empty) listed unit.
  TDIBUnit* bad = box.LoadUnit(-1, "none");
  EXPECT_EQ(bad->Width, 0);
  EXPECT_EQ(box.Units.size(), 1u);

  // CopyUnit: same size and depth only, nothing marked.
  TDIBUnit* copy = box.NewUnit(640, 480, "copy");
  Fill(box.Screen, 3, 4, 5);
  box.Screen->ResetDirty();
  box.CopyUnit(copy, nullptr);
  EXPECT_EQ(At(copy, 639, 479), (Rgb{3, 4, 5}));
  EXPECT_TRUE(box.Screen->DirtyEmpty());
  TDIBUnit* other = box.NewUnit(10, 10, "other");
  // The sizes differ, so nothing is copied and the new surface keeps the black it was created
  // with.
  box.CopyUnit(other, nullptr);
  EXPECT_EQ(At(other, 0, 0), (Rgb{0, 0, 0}));
  box.CopyUnit(nullptr, copy);
}

TEST_F(Screen640, FlushPresentsTheDirtyBoxOnce) {
  platform::PresentTarget target(640, 480);
  TDIBUnit* pic = Unit(20, 10);
  Fill(pic, 10, 20, 30);
  box.Put(nullptr, pic, 100, 50);
  box.Flush(&target);
  ASSERT_EQ(target.Presented().size(), 1u);
  const platform::PresentRect& r = target.Presented()[0];
  EXPECT_EQ(r.x, 100);
  EXPECT_EQ(r.y, 50);
  EXPECT_GE(r.w, 20);
  EXPECT_GE(r.h, 10);
  EXPECT_LE(r.w, 21);
  // The target's pixels read as 0xRRGGBB: red 30, green 20 and blue 10 become 0x1E140A.
  EXPECT_EQ(target.Pixel(100, 50), 0x1E140Au);
  EXPECT_EQ(target.Pixel(119, 59), 0x1E140Au);
  EXPECT_EQ(target.Pixel(99, 50), 0u);
  // Flush empties the dirty box after presenting. Without that, the second Flush would send the
  // same area again.
  EXPECT_TRUE(box.Screen->DirtyEmpty());
  box.Flush(&target);
  EXPECT_EQ(target.Presented().size(), 1u);  // nothing new

  // Negative minimums are clamped.
  box.Put(nullptr, pic, -5, -5);
  box.Flush(&target);
  ASSERT_EQ(target.Presented().size(), 2u);
  EXPECT_EQ(target.Presented()[1].x, 0);
  EXPECT_EQ(target.Presented()[1].y, 0);
  EXPECT_EQ(target.Pixel(0, 0), 0x1E140Au);

  // Draw sends the whole screen.
  target.ClearLog();
  box.Draw(&target, nullptr);
  ASSERT_EQ(target.Presented().size(), 1u);
  EXPECT_EQ(target.Presented()[0], (platform::PresentRect{0, 0, 640, 480}));
  // A movable-memory unit goes out in its own size.
  target.ClearLog();
  box.Draw(&target, pic);
  EXPECT_EQ(target.Presented()[0], (platform::PresentRect{0, 0, 20, 10}));
}

TEST(PresentTarget, WritesAPng) {
  TempDir dir;
  platform::PresentTarget t(3, 2);
  TDIBUnit u;
  u.Create(3, 2, 24);
  u.PixelAt(0, 0)[2] = 255;
  platform::SurfaceView v{u.Bits, u.Pitch, u.Width, u.Height, 3, nullptr};
  t.SetBits(v);
  EXPECT_EQ(t.Pixel(0, 0), 0xFF0000u);
  std::string path = dir.path + "/frame.png";
  ASSERT_TRUE(t.WritePNG(path));
  std::ifstream f(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 40u);
  // A PNG file starts with an 8-byte signature holding its name in bytes 1 to 3. Each chunk then
  // begins with a 4-byte length, so the type of the first chunk, IHDR, stands at byte 12.
  EXPECT_EQ(std::string(bytes.data() + 1, 3), "PNG");
  EXPECT_EQ(std::string(bytes.data() + 12, 4), "IHDR");
}

TEST(Presentation, ScreenInMemoryGoesOutWhole) {
  TDIBBox box;
  // Makes the creation of the DIB section fail, so CreateScreen falls back to plain memory: there
  // are pixels but no device context.
  TDIBUnit::FailDIBSections = 1;
  box.CreateScreen(64, 48);
  ASSERT_EQ(box.Screen->DC, nullptr);
  ASSERT_NE(box.Screen->Bits, nullptr);
  platform::PresentTarget target(64, 48);
  // Just two pixels change, at x = 3 and 4. The whole 64 x 48 screen is still sent, as this kind
  // of screen is not presented in parts.
  box.HLine(nullptr, 3, 3, 2, 0xFFFFFF);
  box.Flush(&target);
  ASSERT_EQ(target.Presented().size(), 1u);
  EXPECT_EQ(target.Presented()[0], (platform::PresentRect{0, 0, 64, 48}));
  EXPECT_EQ(target.Pixel(4, 3), 0xFFFFFFu);
  EXPECT_TRUE(box.Screen->DirtyEmpty());
}

// The middle frame of a fade between two pictures, as the window shows it, for both switch
// settings: the table formula and the vector formula give different, exact bytes.
TEST(Presentation, MidFadeFrameFollowsTheSwitch) {
  for (bool mmx : {false, true}) {
    TDIBBox box;
    box.CreateScreen(640, 480);
    platform::ForceMMX(1);
    box.SetMMX(mmx);
    platform::ForceMMX(-1);
    TDIBUnit* a = box.NewUnit(640, 480, "work");
    TDIBUnit* b = box.NewUnit(640, 480, "bg");
    Mark(a, 200);
    Fill(b, 255, 255, 255);
    platform::PresentTarget target(640, 480);
    box.CrossFade(nullptr, a, b, 0, 0, 128, 0);
    box.Flush(&target);
    ASSERT_EQ(target.Presented().size(), 1u);
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {100, 479}, {639, 479}}) {
      const uint8_t src[3] = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200};
      uint32_t want = 0;
      // Builds the expected value from red down to blue, so that red ends up in the highest byte,
      // as in the target's pixels.
      for (int c = 2; c >= 0; --c) {
        // For the red byte 200 over 255 the vector formula gives 100 + 126 = 226 and the table 100
        // + 127 = 227. The two paths can thus be told apart in the presented frame.
        const unsigned v = mmx ? (src[c] * 128u >> 8) + (255u * 127u >> 8) : box.Mul[128][src[c]] + box.Mul[127][255];
        want = want << 8 | v;
      }
      EXPECT_EQ(target.Pixel(x, y), want) << "mmx " << mmx << " at " << x << "," << y;
    }
  }
}

// Positions and sizes from a damaged scenario reach the compositor unchecked: none of them may
// read or write outside a surface or overflow.
TEST(Compositor, ExtremePositionsAreHarmless) {
  TDIBBox box;
  box.CreateScreen(64, 48);
  TDIBUnit pic, sprite, bg, small8;
  pic.Create(16, 8, 24);
  sprite.Create(16, 8, 32);
  bg.Create(64, 48, 24);
  small8.Create(5, 3, 8);
  const int big = std::numeric_limits<int>::max(), low = std::numeric_limits<int>::min();
  // The values sit on both sides of each edge: -16 is where a picture 16 wide just leaves the
  // screen, and 63/64 and 47/48 are the screen's own limits. The extremes of int are those where
  // adding a size or changing the sign would overflow.
  const int values[] = {low, low + 1, -100000, -17, -16, -1, 0, 1, 15, 47, 48, 63, 64, 100000, big - 1, big};
  platform::PresentTarget target(64, 48);
  for (int x : values)
    for (int y : values) {
      box.Put(nullptr, &pic, x, y);
      box.Put(nullptr, &sprite, x, y);
      box.Put(&pic, &small8, x, y);
      box.Put(&small8, &sprite, x, y);
      box.PutHalf(nullptr, &pic, x, y);
      // Halving gives rectangles of both kinds: for a positive x the right edge lies left of the
      // left edge, for a negative x it lies to the right. The next call swaps the two corners.
      box.PutHalfRect(nullptr, nullptr, RECT{x, y, x / 2, y / 2});
      box.PutHalfRect(nullptr, &pic, RECT{x / 2, y / 2, x, y});
      box.CopyRect(nullptr, x, y, &pic, RECT{x, y, x, y});
      box.CopyRect(&small8, x, 0, &bg, RECT{0, y, big, big});
      box.HLine(nullptr, x, y, x, 0xFFFFFF);
      box.HLine(&small8, x, y, big, 0xFFFFFF);
      box.RestoreRect(nullptr, &bg, &pic, x, y);
      // The position values also serve as strength and mode, so both arrive far outside their
      // normal range.
      box.CrossFade(nullptr, &pic, &bg, x, y, x, y);
      box.CrossFade(nullptr, &sprite, &bg, x, y, y, 1);
      sprite.AlphaValid = 1;  // the per-pixel path, every pixel and every second one
      box.CrossFade(nullptr, &sprite, &bg, x, y, x, 0);
      box.CrossFade(nullptr, &sprite, &bg, x, y, y, 2);
      // Cleared again so that the next round starts with the sprite as an ordinary 32-bit picture.
      sprite.AlphaValid = 0;
      box.Compose(nullptr, &bg, &sprite, x, y);
      box.GetRect(&pic, nullptr, RECT{x, y, 0, 0});
      box.GetRect(&small8, &bg, RECT{x, y, 0, 0});
      // The one result compared for each position: an address exists exactly for the 16 x 8 pixels
      // of the picture.
      EXPECT_EQ(box.PixelAddress(&pic, x, y) != nullptr, x >= 0 && y >= 0 && x < 16 && y < 8);
      box.Flush(&target);
      target.Blit(x, y, x, y, platform::SurfaceView{bg.Bits, bg.Pitch, 64, 48, 3, nullptr}, y, x);
    }
  // This box is wider than an int can express, so its edges have to be limited to the screen
  // before a width is computed.
  box.Screen->AddDirtyRect(low, low, big, big);
  box.Flush(&target);
  // A box wholly beyond the screen is joined with one that starts far before it, and the result
  // must again be cut down before it is presented.
  box.Screen->AddDirtyRect(big, big, big, big);
  box.Screen->AddDirtyRect(low, low, 1, 1);
  box.Flush(&target);
  // The drawing calls have no expected picture. The test passes by reaching this point without a
  // crash or a sanitizer report.
  SUCCEED();
}
