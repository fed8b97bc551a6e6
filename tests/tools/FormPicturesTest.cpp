// The form pictures: each at the size, depth and cell count its form gives, read back through
// the toolkit's bitmap loader pixel for pixel; and the loader's answer to other depths, run
// lengths and damaged files.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Ui.h"
#include "tools/FormPictures.h"

using namespace tools;
namespace ui = platform::ui;

namespace {

void ExpectLoadsAsDrawn(const FormPicture& p, ui::TPixelFormat format) {
  const std::vector<uint8_t> file = BmpFile(p);
  ASSERT_FALSE(file.empty());
  ui::TBitmap b;
  ASSERT_TRUE(b.LoadFromMemory(file.data(), file.size()));
  EXPECT_EQ(b.Width(), p.width);
  EXPECT_EQ(b.Height(), p.height);
  EXPECT_EQ(b.PixelFormat(), format);
  EXPECT_EQ(b.Pixels(), p.pixels);
}

TEST(FormPictures, EachIsDrawnAtItsSizeDepthAndCellCount) {
  struct {
    MenuButton button;
    int width, height, cells, cellWidth;
  } strips[] = {
      {MenuButton::Save, 153, 21, 3, 51},  {MenuButton::Load, 153, 21, 3, 51},  {MenuButton::System, 150, 21, 2, 75},
      {MenuButton::Main, 309, 21, 3, 103}, {MenuButton::Screen, 225, 21, 3, 75}, {MenuButton::Exit, 100, 21, 2, 50},
  };
  for (const auto& s : strips) {
    const FormPicture g = MenuButtonGlyph(s.button);
    EXPECT_EQ(g.width, s.width);
    EXPECT_EQ(g.height, s.height);
    EXPECT_EQ(g.bits, 8);
    EXPECT_EQ(MenuButtonStrip(s.button).cells, s.cells);
    EXPECT_EQ(s.width / s.cells, s.cellWidth);
    // The cells differ from one another: each state has a look of its own.
    const int cw = s.width / s.cells;
    for (int c = 1; c < s.cells; ++c) {
      bool differs = false;
      for (int y = 0; y < s.height && !differs; ++y)
        for (int x = 0; x < cw && !differs; ++x) differs = g.At(x, y) != g.At(c * cw + x, y);
      EXPECT_TRUE(differs) << s.width << " cell " << c;
    }
    ExpectLoadsAsDrawn(g, ui::pf8bit);
  }
  const FormPicture bar = MenuBarPicture();
  EXPECT_EQ(bar.width, 640);
  EXPECT_EQ(bar.height, 38);
  ExpectLoadsAsDrawn(bar, ui::pf8bit);
  for (bool right : {false, true}) {
    const FormPicture a = FontArrowGlyph(right);
    EXPECT_EQ(a.width, 128);
    EXPECT_EQ(a.height, 32);
    EXPECT_EQ(a.bits, 4);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a.At(c * 32, 31), kFormKeyColour);  // each cell's key
    ExpectLoadsAsDrawn(a, ui::pf4bit);
  }
  const FormPicture knob = TrackPointerPicture();
  EXPECT_EQ(knob.width, 16);
  EXPECT_EQ(knob.height, 16);
  EXPECT_EQ(knob.bits, 4);
  EXPECT_EQ(knob.At(0, 15), kFormKeyColour);
  EXPECT_NE(knob.At(8, 8), kFormKeyColour);
  ExpectLoadsAsDrawn(knob, ui::pf4bit);
  const FormPicture back = SettingsBackground();
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.height, 480);
  ExpectLoadsAsDrawn(back, ui::pf8bit);
}

TEST(FormPictures, OtherDepthsLoadAndTooManyColoursAreRefused) {
  FormPicture p;
  p.width = 9, p.height = 3, p.bits = 1;
  p.pixels = {0, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 0, 0,
              0, 0,        0, 0, 0, 0, 0, 0, 0xFFFFFF};
  ExpectLoadsAsDrawn(p, ui::pf1bit);
  p.bits = 24;
  p.pixels[4] = 0x123456;
  ExpectLoadsAsDrawn(p, ui::pf24bit);
  p.bits = 1;
  EXPECT_TRUE(BmpFile(p).empty());  // three colours do not fit in one bit
}

TEST(FormPictures, RunLengthBitmapsLoad) {
  // 4 x 2, 8 bits, run-length coded: a run of one of colour 1, three literal pixels (1, 2, 1)
  // and their pad byte, end of line, a run of four of colour 2, end of picture. Rows bottom-up.
  std::vector<uint8_t> f = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 14 + 40 + 12, 0, 0, 0,
                            40, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 8, 0, 1, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0};
  const std::vector<uint8_t> bits = {1, 1, 0, 3, 1, 2, 1, 0, 0, 0, 4, 2, 0, 1};
  f.insert(f.end(), bits.begin(), bits.end());
  ui::TBitmap b;
  ASSERT_TRUE(b.LoadFromMemory(f.data(), f.size()));
  EXPECT_EQ(b.Pixels(), (std::vector<uint32_t>{0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00,  // top row
                                               0xFF0000, 0xFF0000, 0x00FF00, 0xFF0000}));
}

TEST(FormPictures, DamagedFilesAreRefusedAndLeaveTheBitmapAsItWas) {
  const std::vector<uint8_t> good = BmpFile(TrackPointerPicture());
  ui::TBitmap b(3, 3);
  const auto before = b.Pixels();
  for (size_t cut : {size_t{0}, size_t{2}, size_t{20}, size_t{60}, good.size() - 1}) {
    EXPECT_FALSE(b.LoadFromMemory(good.data(), cut)) << cut;
    EXPECT_EQ(b.Pixels(), before);
  }
  std::vector<uint8_t> bad = good;
  bad[0] = 'X';
  EXPECT_FALSE(b.LoadFromMemory(bad.data(), bad.size()));
  bad = good;
  bad[18] = 0xFF, bad[19] = 0xFF, bad[20] = 0xFF, bad[21] = 0x7F;  // an absurd width
  EXPECT_FALSE(b.LoadFromMemory(bad.data(), bad.size()));
  bad = good;
  bad[28] = 7;  // no such depth
  EXPECT_FALSE(b.LoadFromMemory(bad.data(), bad.size()));
  EXPECT_EQ(b.Width(), 3);
}

}  // namespace
