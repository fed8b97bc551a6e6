// The shadowed label: its three draws, its clipping, sizing to its text, and repainting on a
// change of its font.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "Kit.h"
#include "controls/Glyphlabel.h"

using namespace kit;
using namespace platform::ui;

namespace {

// The pixels a plain draw of the text at (0, 0) inks, in a font of this height.
std::set<std::pair<int, int>> Ink(std::string_view text, int height) {
  TBitmap b(200, 60);
  b.Canvas().Brush.Color = clBlack;
  b.Canvas().FillRect({0, 0, 200, 60});
  b.Canvas().Font.SetHeight(height);
  b.Canvas().SetBkTransparent(true);
  b.Canvas().SetTextColor(clWhite);
  TRect r{0, 0, 200, 60};
  b.Canvas().DrawText(text, r, DT_NOPREFIX);
  std::set<std::pair<int, int>> ink;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 200; ++x)
      if (b.Pixel(x, y) == 0xFFFFFF) ink.insert({x, y});
  return ink;
}

TEST(GlyphLabel, DrawsAShadowBelowRightThenTheTextTwiceOnePixelApart) {
  Desk d;
  d.Backdrop(0x808080);
  TGlyphLabel l(d.main);
  l.SetParent(d.main);
  l.SetBounds(10, 10, 140, 40);
  l.Font().SetHeight(-22);
  l.Font().SetColor(clWhite);
  l.SetCaption("\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57 A&B");  // メッセージ A&B, the ampersand as it is
  const auto ink = Ink(l.Caption(), -22);
  ASSERT_FALSE(ink.empty());
  d.app.ProcessMessages();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 140; ++x) {
      const bool face = ink.count({x, y}) || ink.count({x - 1, y});
      const bool shadow = ink.count({x - 1, y - 1});
      const bool inside = x < 139 && y < 39;  // the rectangle leaves out column and row W-1, H-1
      const uint32_t want = !inside ? 0x808080 : face ? 0xFFFFFF : shadow ? 0x000000 : 0x808080;
      ASSERT_EQ(d.window.ShownPixel(10 + x, 10 + y), want) << x << "," << y;
    }
}

TEST(GlyphLabel, IsClippedAtItsLastColumnAndRowButOne) {
  Desk d;
  d.Backdrop(0x808080);
  TGlyphLabel l(d.main);
  l.SetParent(d.main);
  l.SetBounds(0, 0, 12, 10);  // far too small for the text
  l.Font().SetHeight(-22);
  l.Font().SetColor(clWhite);
  l.SetCaption("WWWW");
  d.app.ProcessMessages();
  bool painted = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const uint32_t px = d.window.ShownPixel(x, y);
      if (px != 0x808080) {
        painted = true;
        EXPECT_TRUE(x <= 10 && y <= 8) << x << "," << y;
      }
    }
  EXPECT_TRUE(painted);
}

TEST(GlyphLabel, SizesToItsTextWhenAutoSizeIsSwitchedOnAndAtEveryPaintWhileOn) {
  Desk d;
  TGlyphLabel l(d.main);
  l.SetParent(d.main);
  EXPECT_EQ(l.Width(), 100);
  EXPECT_EQ(l.Height(), 12);
  EXPECT_FALSE(l.AutoSize());
  EXPECT_EQ(l.Font().Color(), clBlack);
  l.Font().SetHeight(-22);
  l.SetCaption("SE");
  EXPECT_EQ(l.Width(), 100);  // kept while AutoSize is off
  const platform::TextSize s = l.Canvas().TextExtent("SE");
  l.SetAutoSize(true);
  EXPECT_EQ(l.Width(), s.cx + 3);
  EXPECT_EQ(l.Height(), s.cy + 3);
  l.SetCaption("SESE");
  EXPECT_EQ(l.Width(), s.cx + 3);  // until the next paint
  d.app.ProcessMessages();
  d.app.ProcessMessages();
  EXPECT_EQ(l.Width(), l.Canvas().TextExtent("SESE").cx + 3);
  l.SetAutoSize(false);
  const int w = l.Width();
  l.SetCaption("S");
  d.app.ProcessMessages();
  EXPECT_EQ(l.Width(), w);
  l.SetTextLeft(5);
  l.SetTextTop(7);
  EXPECT_EQ(l.TextLeft(), 5);
  EXPECT_EQ(l.TextTop(), 7);
}

TEST(GlyphLabel, AChangeOfItsFontsNameRepaintsIt) {
  Desk d;
  TGlyphLabel l(d.main);
  l.SetParent(d.main);
  l.SetCaption("\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");
  d.app.ProcessMessages();
  EXPECT_FALSE(d.window.HasInvalid());
  l.Font().SetName("\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9");  // ＭＳ 明朝
  EXPECT_TRUE(d.window.HasInvalid());
}

}  // namespace
