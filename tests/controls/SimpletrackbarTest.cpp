// The slider: the press-to-position table, drags that clamp beyond the ends, the setters' rules,
// the groove's pixels and the pointer's place, extreme ranges, and the position label's format.
#include <gtest/gtest.h>

#include <climits>

#include "Kit.h"
#include "controls/Simpletrackbar.h"

using namespace kit;
using namespace platform::ui;

namespace {

struct Bar {
  Desk d;
  TSimpleTrackBar* t;
  int changes = 0;
  struct Change {
    Bar* b;
    void operator()(TObject*) { ++b->changes; }
  } change{this};
  explicit Bar(int width = 161) : t(new TSimpleTrackBar(d.main)) {
    t->SetParent(d.main);
    t->SetBounds(0, 100, width, 16);
    t->OnChange = TNotifyEvent::Functor(&change);
  }
  int Took() {
    const int n = changes;
    changes = 0;
    return n;
  }
};

TEST(SimpleTrackBar, APressSetsThePositionUnderTheMouse) {
  Bar b;
  struct {
    int x, pos;
  } cases[] = {{3, 0}, {8, 0}, {160, 100}, {153, 100}, {138, 89}, {80, 49}};
  for (const auto& c : cases) {
    b.t->SetPosition(50);
    b.Took();
    b.d.Click(c.x, 108);
    EXPECT_EQ(b.t->Position(), c.pos) << c.x;
    EXPECT_EQ(b.Took(), c.pos == 50 ? 0 : 1) << c.x;  // only a real change
  }
  // A press on the right button changes nothing and starts no drag.
  b.t->SetPosition(50);
  b.d.Mouse(K::MouseDown, 30, 108, mbRight);
  EXPECT_FALSE(b.t->Dragging());
  b.d.Mouse(K::MouseUp, 30, 108, mbRight);
  EXPECT_EQ(b.t->Position(), 50);
}

TEST(SimpleTrackBar, ADragFollowsTheMouseAndClampsBeyondEitherEnd) {
  Bar b;
  b.d.Mouse(K::MouseDown, 80, 108);
  EXPECT_TRUE(b.t->Dragging());
  b.d.Mouse(K::MouseMove, 400, 300);
  EXPECT_EQ(b.t->Position(), 100);
  b.d.Mouse(K::MouseMove, -50, 108);
  EXPECT_EQ(b.t->Position(), 0);
  b.d.Mouse(K::MouseUp, -50, 108);
  EXPECT_FALSE(b.t->Dragging());
  b.d.Mouse(K::MouseMove, 100, 108);
  EXPECT_EQ(b.t->Position(), 0);
}

TEST(SimpleTrackBar, SettersKeepMinAtMostMaxAndSetPositionAlwaysRaisesOnChange) {
  Bar b;
  TSimpleTrackBar& t = *b.t;
  t.SetPosition(150);
  EXPECT_EQ(t.Position(), 100);
  EXPECT_EQ(b.Took(), 1);
  t.SetPosition(100);
  EXPECT_EQ(b.Took(), 1);
  t.SetMin(200);
  EXPECT_EQ(t.Min(), 100);
  t.SetMin(0);
  t.SetMax(-5);
  EXPECT_EQ(t.Max(), 0);
  EXPECT_EQ(t.Position(), 100);  // neither moves the position
  EXPECT_EQ(b.Took(), 0);
  t.SetMax(0);
  b.d.Click(120, 108);  // Min = Max: the press stores Min, already the position... no: 100 -> 0
  EXPECT_EQ(t.Position(), 0);
  EXPECT_EQ(b.Took(), 1);
  b.d.Click(120, 108);
  EXPECT_EQ(b.Took(), 0);
}

TEST(SimpleTrackBar, BarsTooShortIgnorePressesAndPaintNothing) {
  Bar b(16);
  b.d.Backdrop(0x00FF00);
  b.d.Click(8, 108);
  EXPECT_FALSE(b.t->Dragging());
  EXPECT_EQ(b.Took(), 0);
  b.t->SetWidth(15);
  for (int x = 0; x < 16; ++x)
    for (int y = 100; y < 116; ++y) EXPECT_EQ(b.d.At(x, y), 0x00FF00u);
}

// A pointer picture: the key colour everywhere but a marker at its centre.
void MarkedPointer(TSimpleTrackBar& t) {
  TBitmap p(16, 16);
  p.Canvas().Brush.Color = clFuchsia;
  p.Canvas().FillRect({0, 0, 16, 16});
  p.Canvas().SetPixel(8, 8, clYellow);
  t.SetTrackPointer(&p);
}

int MarkerX(Desk& d) {
  for (int x = -8; x < 200; ++x)
    if (d.At(x, 108) == 0xFFFF00) return x;
  return INT_MIN;
}

TEST(SimpleTrackBar, TheGrooveIsSunkenAndThePointersCentreMarksThePosition) {
  Bar b;
  b.d.Backdrop(0x00FF00);
  TSimpleTrackBar& t = *b.t;
  t.SetTrackPointer(nullptr);
  // Rows 7, 8, 9 and column 153 of the bar (161 x 16, ThumbLength 2).
  EXPECT_EQ(b.d.At(7, 107), 0x00FF00u);
  for (int x = 8; x <= 152; ++x) {
    EXPECT_EQ(b.d.At(x, 107), 0x808080u) << x;
    EXPECT_EQ(b.d.At(x, 108), x == 8 ? 0x808080u : 0u) << x;
    EXPECT_EQ(b.d.At(x, 109), 0xFFFFFFu) << x;
  }
  for (int y = 107; y <= 109; ++y) EXPECT_EQ(b.d.At(153, y), 0xFFFFFFu);
  EXPECT_EQ(b.d.At(154, 108), 0x00FF00u);
  EXPECT_EQ(b.d.At(8, 110), 0x00FF00u);
  MarkedPointer(t);
  t.SetPosition(90);
  EXPECT_EQ(MarkerX(b.d), 138);  // drawn at (130, 0): its centre at 138
  t.SetPosition(100);
  EXPECT_EQ(MarkerX(b.d), 153);
  t.SetPosition(0);
  EXPECT_EQ(MarkerX(b.d), 8);
  // Min raised above the position: left of the groove by the unscaled difference.
  t.SetPosition(3);
  t.SetMin(5);
  EXPECT_EQ(MarkerX(b.d), 8 - 2);
  t.SetMin(0);
  t.SetMax(0);  // no range: no pointer
  t.SetPosition(0);
  EXPECT_EQ(MarkerX(b.d), INT_MIN);
  // No pointer at all, until one is given again.
  t.SetMax(100);
  t.SetTrackPointer(nullptr);
  t.Invalidate();
  EXPECT_EQ(MarkerX(b.d), INT_MIN);
  MarkedPointer(t);
  t.Invalidate();
  EXPECT_EQ(MarkerX(b.d), 8);
}

TEST(SimpleTrackBar, TheWidestRangeDoesNotOverflow) {
  Bar b;
  TSimpleTrackBar& t = *b.t;
  MarkedPointer(t);
  t.SetMin(INT_MIN);
  t.SetMax(INT_MAX);
  EXPECT_EQ(t.Min(), INT_MIN);
  t.SetPosition(0);
  EXPECT_EQ(MarkerX(b.d), 8 + 72);  // half of 145, truncated
  t.SetPosition(INT_MAX);
  EXPECT_EQ(MarkerX(b.d), 153);
  b.d.Click(3, 108);
  EXPECT_EQ(t.Position(), INT_MIN);
  b.d.Click(160, 108);
  EXPECT_EQ(t.Position(), INT_MAX);
  b.d.Click(80, 108);
  EXPECT_NEAR(static_cast<double>(t.Position()), -0.0069 * 4294967295.0, 2.0e7);
}

TEST(SimpleTrackBar, ThePositionLabelIsFormattedAndABadFormatFailsItsPaint) {
  Bar b;
  TSimpleTrackBar& t = *b.t;
  Lines errors;
  auto onEx = [&](TObject*, const std::exception& e) { errors.push_back(e.what()); };
  b.d.app.OnException = TExceptionEvent::Functor(&onEx);
  TLabel label(b.d.main);
  label.SetParent(b.d.main);
  label.SetTop(200);
  t.SetPositionLabel(&label);
  t.SetPosition(90);
  b.d.app.ProcessMessages();
  EXPECT_EQ(label.Caption(), "90");
  struct {
    const char* format;
    const char* want;
  } cases[] = {{"%d%%", "90%"}, {"00", "00"}, {"vol %3d", "vol  90"}};
  for (const auto& c : cases) {
    t.SetPositionFormat(c.format);
    b.d.app.ProcessMessages();
    EXPECT_EQ(label.Caption(), c.want) << c.format;
  }
  for (const char* bad : {"%s", "%n", "%d %d"}) {
    t.SetPositionFormat(bad);
    b.d.app.ProcessMessages();
    EXPECT_EQ(label.Caption(), "vol  90") << bad;  // kept
  }
  EXPECT_EQ(errors.size(), 3u);
  EXPECT_EQ(b.d.At(20, 107), 0x808080u);  // the groove was drawn before the error
  t.SetPositionLabel(nullptr);
}

}  // namespace
