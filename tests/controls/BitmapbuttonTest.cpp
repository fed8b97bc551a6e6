// The picture button: sizing, the state-to-cell table, the click rules, the colour key of the
// cell shown, strips of one cell and empty glyphs, and a picture of the menu bar.
#include <gtest/gtest.h>

#include <memory>

#include "controls/Bitmapbutton.h"
#include "Kit.h"

using namespace kit;
using namespace platform::ui;

namespace {

constexpr uint32_t kCell[4] = {0x101010, 0x202020, 0x303030, 0x404040};

// A strip of solid cells of w x h, cell c in kCell[c].
std::unique_ptr<TBitmap> Strip(int cells, int w, int h) {
  auto b = std::make_unique<TBitmap>(w * cells, h);
  for (int c = 0; c < cells; ++c) {
    b->Canvas().Brush.Color = ColorOf(kCell[c]);
    b->Canvas().FillRect({c * w, 0, (c + 1) * w, h});
  }
  return b;
}

int CellAt(uint32_t px) {
  for (int c = 0; c < 4; ++c)
    if (px == kCell[c]) return c;
  return -1;
}

TEST(BitmapButton, IsSizedToOneCellOfItsStrip) {
  Desk d;
  TBitmapButton b(d.main);
  EXPECT_EQ(b.Width(), 32);
  EXPECT_EQ(b.Height(), 32);
  EXPECT_EQ(b.NumGlyph(), 4);
  TBitmap g(153, 21);
  b.SetGlyph(&g);  // sized for four cells first
  EXPECT_EQ(b.Width(), 38);
  b.SetNumGlyph(3);
  EXPECT_EQ(b.Width(), 51);
  EXPECT_EQ(b.Height(), 21);
  EXPECT_TRUE(b.Glyph()->Transparent);
  EXPECT_EQ(b.Glyph()->TransparentMode, tmAuto);
  for (int refused : {0, 5, -1}) {
    b.SetNumGlyph(refused);
    EXPECT_EQ(b.NumGlyph(), 3);
    EXPECT_EQ(b.Width(), 51);
  }
  b.SetWidth(10);
  b.SetNumGlyph(3);  // the same value sizes again
  EXPECT_EQ(b.Width(), 51);
  TBitmap odd(100, 21);
  b.SetGlyph(&odd);
  EXPECT_EQ(b.Width(), 33);  // column 99 of the strip is never shown
  TBitmap none;
  b.SetGlyph(&none);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
}

TEST(BitmapButton, EachStateShowsItsCell) {
  Desk d;
  struct Case {
    int cells;
    bool visible, enabled, pressed, checked, inside;
    int cell;  // -1: nothing painted
  } cases[] = {
      {4, true, true, false, false, false, 0},  {4, true, false, false, false, false, 1},
      {4, true, false, true, true, true, 1},    {4, true, true, true, false, false, 3},
      {4, true, true, false, true, false, 3},   {4, true, true, false, false, true, 2},
      {4, true, true, true, false, true, 3},    {3, true, true, false, false, true, 2},
      {3, true, true, true, false, false, 2},   {3, true, false, false, false, false, 1},
      {2, true, true, false, false, true, 1},   {2, true, true, true, false, false, 1},
      {2, true, true, false, true, false, 1},   {2, true, false, false, false, false, 1},
      {2, true, true, false, false, false, 0},  {1, true, false, false, false, false, 0},
      {1, true, true, true, false, true, 0},    {4, false, true, false, false, true, -1},
  };
  d.Backdrop(0x00FF00);
  for (const auto& c : cases) {
    auto* b = new TBitmapButton(d.main);
    b->SetParent(d.main);
    b->SetLeft(100);
    b->SetTop(100);
    b->SetTransparent(false);
    b->SetGlyph(Strip(c.cells, 20, 10).get());
    b->SetNumGlyph(c.cells);
    b->SetVisible(c.visible);
    b->SetEnabled(c.enabled);
    b->SetChecked(c.checked);
    if (c.inside) b->MouseEnter();
    if (c.pressed) {
      // Held: pressed while enabled, then the flags set.
      const bool en = b->Enabled();
      b->SetEnabled(true);
      b->MouseDown(mbLeft, 0, 1, 1);
      b->SetEnabled(en);
    }
    EXPECT_EQ(b->CellShown(), c.cell) << c.cells << c.visible << c.enabled << c.pressed << c.checked << c.inside;
    const uint32_t px = d.At(110, 105);
    EXPECT_EQ(c.cell < 0 ? (px == 0x00FF00 ? -1 : -2) : CellAt(px), c.cell) << "painted";
    delete b;
  }
}

TEST(BitmapButton, EveryLeftReleaseThatReachesItClicksWhileItIsShownAndEnabled) {
  Desk d;
  TBitmapButton b(d.main);
  b.SetParent(d.main);
  b.SetLeft(100);
  b.SetTop(100);
  b.SetGlyph(Strip(3, 51, 21).get());
  b.SetNumGlyph(3);
  Lines log;
  auto click = [&](TObject* sender) { log.push_back(sender == &b ? "click" : "?"); };
  auto down = [&](TObject*, TMouseButton bt, TShiftState, int, int) { log.push_back("down " + std::to_string(bt)); };
  auto up = [&](TObject*, TMouseButton bt, TShiftState, int, int) { log.push_back("up " + std::to_string(bt)); };
  b.OnClick = TNotifyEvent::Functor(&click);
  b.OnMouseDown = TMouseEvent::Functor(&down);
  b.OnMouseUp = TMouseEvent::Functor(&up);
  // Pressed, dragged off, released there: held all the while, and a click.
  d.Mouse(K::MouseMove, 110, 110);
  d.Mouse(K::MouseDown, 110, 110);
  d.Mouse(K::MouseMove, 400, 300);
  EXPECT_TRUE(b.Pressed());
  EXPECT_FALSE(b.MouseInside());
  EXPECT_EQ(b.CellShown(), 2);
  d.Mouse(K::MouseUp, 400, 300);
  EXPECT_EQ(log, (Lines{"down 0", "up 0", "click"}));
  log.clear();
  // The right button: only the mouse events.
  d.Click(110, 110, mbRight);
  EXPECT_EQ(log, (Lines{"down 1", "up 1"}));
  log.clear();
  // Disabled or hidden by its own flags: the mouse events, no click.
  b.SetEnabled(false);
  d.Click(110, 110);
  b.SetEnabled(true);
  b.SetVisible(false);
  d.Click(110, 110);
  EXPECT_EQ(log, (Lines{"down 0", "up 0", "down 0", "up 0"}));
  EXPECT_TRUE(b.TControl::Visible());  // the platform's state stays on
  EXPECT_TRUE(b.TControl::Enabled());
  log.clear();
  // Two quick clicks step twice: the second press of a double click arrives too.
  b.SetVisible(true);
  d.Mouse(K::MouseDown, 110, 110);
  d.Mouse(K::MouseUp, 110, 110);
  d.Mouse(K::MouseDown, 110, 110, mbLeft, platform::ssDouble);
  d.Mouse(K::MouseUp, 110, 110);
  EXPECT_EQ(log, (Lines{"down 0", "up 0", "click", "down 0", "up 0", "click"}));
  // Checked is only shown.
  b.SetChecked(true);
  d.Click(110, 110);
  EXPECT_TRUE(b.Checked());
}

TEST(BitmapButton, TheColourKeyIsTheBottomLeftPixelOfTheCellShown) {
  Desk d;
  d.Backdrop(0xFFFFFF);
  TBitmapButton b(d.main);
  b.SetParent(d.main);
  b.SetLeft(10);
  b.SetTop(10);
  // Cell 0: red key, a blue body with a green dot. Cell 2 (hot): green key, a red body.
  TBitmap s(30, 10);
  TCanvas& c = s.Canvas();
  c.Brush.Color = clBlue;
  c.FillRect({0, 0, 10, 10});
  c.SetPixel(0, 9, clRed);
  c.SetPixel(5, 5, clLime);
  c.Brush.Color = clRed;
  c.FillRect({20, 0, 30, 10});
  c.SetPixel(20, 9, clLime);
  c.SetPixel(25, 5, clLime);
  b.SetGlyph(&s);
  b.SetNumGlyph(3);
  EXPECT_EQ(d.At(10, 19), 0xFFFFFFu);  // the key pixel itself is not drawn
  EXPECT_EQ(d.At(15, 15), 0x00FF00u);  // green is no key in cell 0
  EXPECT_EQ(d.At(12, 12), 0x0000FFu);
  d.Mouse(K::MouseMove, 12, 12);
  EXPECT_EQ(d.At(15, 15), 0xFFFFFFu);  // in the hot cell green is the key
  EXPECT_EQ(d.At(12, 12), 0xFF0000u);
  b.SetTransparent(false);
  EXPECT_EQ(d.At(10, 19), 0x00FF00u);
}

TEST(BitmapButton, AOneCellStripOrAnEmptyGlyphNeverReadsOutsideTheStrip) {
  Desk d;
  d.Backdrop(0x00FF00);
  TBitmapButton b(d.main);
  b.SetParent(d.main);
  b.SetTransparent(false);
  b.SetGlyph(Strip(1, 20, 10).get());
  b.SetNumGlyph(1);
  b.SetEnabled(false);
  EXPECT_EQ(CellAt(d.At(5, 5)), 0);
  b.SetEnabled(true);
  b.MouseEnter();
  b.MouseDown(mbLeft, 0, 1, 1);
  EXPECT_EQ(CellAt(d.At(5, 5)), 0);
  // Made wider than its strip by someone else: what lies beyond the strip is not read.
  b.SetWidth(60);
  EXPECT_EQ(CellAt(d.At(5, 5)), 0);
  EXPECT_NE(CellAt(d.At(40, 5)), 0);
  // An empty glyph: a button of no size that paints nothing.
  TBitmap none;
  b.SetGlyph(&none);
  b.SetBounds(0, 0, 20, 20);
  EXPECT_EQ(d.At(5, 5), 0x00FF00u);
}

TEST(BitmapButtonPictures, TheMenuBarWithDisabledHotAndHeldButtons) {
  Desk d;
  d.Backdrop(0x305030);
  auto* frame = new TFrame(d.main);
  frame->SetParent(d.main);
  frame->SetBounds(0, 0, 640, 38);
  auto* bar = new TImage(frame);
  bar->SetParent(frame);
  bar->SetAlign(alClient);
  Load(bar->Picture(), tools::MenuBarPicture());
  std::vector<TBitmapButton*> buttons;
  for (tools::MenuButton m : tools::kMenuButtons) {
    auto* b = new TBitmapButton(frame);
    b->SetParent(frame);
    b->SetLeft(tools::MenuButtonLeft(m));
    b->SetTop(tools::kMenuButtonTop);
    TBitmap g;
    Load(g, tools::MenuButtonGlyph(m));
    b->SetGlyph(&g);
    b->SetNumGlyph(tools::MenuButtonStrip(m).cells);
    b->SetTransparent(false);
    buttons.push_back(b);
  }
  const tools::StripSize save = tools::MenuButtonStrip(tools::MenuButton::Save);
  EXPECT_EQ(buttons[0]->Width(), save.width / save.cells);
  buttons[0]->SetEnabled(false);  // Save and Main start disabled
  buttons[3]->SetEnabled(false);
  d.Mouse(K::MouseMove, 130, 15);  // over Load: its hot cell
  d.Expect("menubar", 0, 0, 640, 38);
}

}  // namespace
