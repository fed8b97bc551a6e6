/*
 * Lays out a row of captions at an even pitch and lets the mouse select one. Changes to the items,
 * the font or the size run CalcPitch, which fills FItemRects; Paint and the mouse handlers then
 * work from those rectangles and first ask LaidOut whether they match the present item count.
 * FItemIndex is the selected item and FFocusItem the one under the pointer, with -1 for none under
 * it.
 */
#include "controls/Radiostrings.h"

#include <algorithm>
#include <limits>

using namespace platform::ui;

namespace {

// Layout sums are made in 64 bits and cut to int here, so huge extents or widths saturate instead
// of overflowing.
int Clamp32(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

TRadioStrings::TRadioStrings(TComponent* Owner) : TGraphicControl(Owner) {
  SetBounds(0, 0, 100, 20);
  FItems.OnChange = Bind<&TRadioStrings::ItemChange>(this);
  Canvas().Font.OnChange = Bind<&TRadioStrings::FontChange>(this);
  OnResize = Bind<&TRadioStrings::DoResize>(this);
}

TRadioStrings::~TRadioStrings() = default;

void TRadioStrings::ItemChange(TObject*) {
  CalcPitch();
  Invalidate();
}

void TRadioStrings::FontChange(TObject*) {
  CalcPitch();
  Invalidate();
}

void TRadioStrings::DoResize(TObject*) {
  CalcPitch();
  Invalidate();
}

void TRadioStrings::CalcPitch() {
  const int n = FItems.Count();
  if (n == 0) return;  // the previous layout stays
  const int dpi = Canvas().PixelsPerInch();
  std::vector<platform::TextSize> extents(static_cast<size_t>(n));
  std::vector<TRect> rects(static_cast<size_t>(n));
  int64_t widest = 0;
  for (int i = 0; i < n; ++i) {
    extents[static_cast<size_t>(i)] = Measure ? Measure(FItems[i]) : Canvas().TextExtent(FItems[i]);
    widest = std::max<int64_t>(widest, extents[static_cast<size_t>(i)].cx);
  }
  // Example at 96 dpi with three items, the widest 30, in a width of 200: the item width is 30 *
  // 96 / 72 + 1 = 41, the free space 184 - 123 = 61, and the pitch 61 / 2 + 41 = 71, so items
  // start at 8, 79 and 150.
  FItemWidth = Clamp32(widest * dpi / 72 + 1);
  const int64_t free = (static_cast<int64_t>(Width()) - 16) - static_cast<int64_t>(FItemWidth) * n;
  // A single item has no gap to share, and the test avoids dividing by zero. When the captions are
  // too wide, free is negative, the pitch drops below the item width and neighbouring rectangles
  // overlap.
  FPitch = n >= 2 ? Clamp32(free / (n - 1) + FItemWidth) : 0;
  int64_t x = 8;
  // A font height of -12 gives rectangles 12 pixels high.
  const int bottom = Clamp32(-static_cast<int64_t>(Canvas().Font.Height()));
  for (int i = 0; i < n; ++i) {
    rects[static_cast<size_t>(i)] = TRect{Clamp32(x), 0, Clamp32(x + FItemWidth), bottom};
    x += FPitch;
  }
  // Swapped in only when complete: if Measure throws, the previous layout is still whole.
  FExtents.swap(extents);
  FItemRects.swap(rects);
}

bool TRadioStrings::LaidOut() const {
  return FItems.Count() > 0 && FItemRects.size() == static_cast<size_t>(FItems.Count());
}

void TRadioStrings::Paint() {
  // A row paints only over a layout of its present items: one measured for fewer (or none)
  // would be read past its end.
  if (FItems.Count() == 0 || !FVisible || !LaidOut()) return;
  TCanvas& c = Canvas();
  const bool old = c.SetBkTransparent(true);
  TRect text{8, 0, Width() - 1, Height() - 1};
  // Half of a negative font height, so the bar covers the lower part of the text: at -12 it runs
  // from y 5 to y 11.
  const int half = c.Font.Height() / 2;
  for (int i = 0; i < FItems.Count(); ++i) {
    const TRect& r = FItemRects[static_cast<size_t>(i)];
    if (FEnabled && (i == FItemIndex || i == FFocusItem)) {
      // An item both selected and under the pointer gets the select colour.
      const TColor bar = i == FItemIndex ? FSelectColor : FFocusColor;
      c.Pen.Color = bar;
      c.Pen.Width = 1;
      c.Brush.Color = bar;
      c.Brush.Clear = false;
      c.RoundRect(r.Left + 1, r.Bottom - 1 + half, r.Left + 1 + FItemWidth, r.Bottom - 1, 4, 4);
    }
    const TColor color = FEnabled ? c.Font.Color() : clGray;
    TRect shadow{text.Left + 1, text.Top + 1, text.Right, text.Bottom};
    c.SetTextColor(clBlack);
    c.DrawText(FItems[i], shadow, DT_NOPREFIX);
    TRect face = text;
    c.SetTextColor(color);
    c.DrawText(FItems[i], face, DT_NOPREFIX);
    TRect twin{text.Left + 1, text.Top, text.Right, text.Bottom};
    c.DrawText(FItems[i], twin, DT_NOPREFIX);
    // Text starts at 8 and moves by the same pitch as the rectangles in CalcPitch; the two must
    // stay in step or clicks would miss the captions.
    text.Left = Clamp32(static_cast<int64_t>(text.Left) + FPitch);
  }
  c.SetBkTransparent(old);
}

void TRadioStrings::SetItems(const TStringList* Value) {
  if (Value) FItems.Assign(*Value);
  CalcPitch();
  Invalidate();
}

// An index outside the list is ignored, so -1 cannot clear the selection. OnChange is raised even
// when the index stays the same.
void TRadioStrings::SetItemIndex(int Value) {
  if (Value < 0 || Value >= FItems.Count()) return;
  FItemIndex = Value;
  if (OnChange) OnChange(this);
  Invalidate();
}

void TRadioStrings::SetFocusItem(int Value) {
  if (Value < 0 || Value >= FItems.Count()) return;
  FFocusItem = Value;
  Invalidate();
}

void TRadioStrings::SetFocusColor(TColor Value) {
  FFocusColor = Value;
  Invalidate();
}

void TRadioStrings::SetSelectColor(TColor Value) {
  FSelectColor = Value;
  Invalidate();
}

void TRadioStrings::SetFont(const TFont* Value) {
  // This method only repaints; a new layout for the new font comes through FontChange.
  if (Value) Canvas().Font.Assign(*Value);
  Invalidate();
}

void TRadioStrings::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  Invalidate();
}

void TRadioStrings::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Invalidate();
}

// Callers check LaidOut first, because the loop runs over the items but indexes the rectangles.
// Edges count as inside, and where rectangles overlap the lowest index wins, except for skip.
int TRadioStrings::ItemAt(int X, int Y, int skip) const {
  for (int i = 0; i < FItems.Count(); ++i) {
    const TRect& r = FItemRects[static_cast<size_t>(i)];
    if (i != skip && X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom) return i;
  }
  return -1;
}

void TRadioStrings::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !LaidOut() || !FVisible || !FEnabled) return;
  // Skipping the selected item means a click on it raises no OnChange, yet a neighbour overlapping
  // it can still be picked.
  const int i = ItemAt(X, Y, FItemIndex);
  if (i < 0) return;
  FItemIndex = i;
  if (OnChange) OnChange(this);
  Invalidate();
}

void TRadioStrings::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (!LaidOut() || !FVisible || !FEnabled) return;
  const int i = ItemAt(X, Y, -1);
  if (i >= 0) {
    if (i != FFocusItem) {
      FFocusItem = i;
      Invalidate();
    }
  } else if (FFocusItem != -1) {
    // The pointer is between items or past the ends, so the highlight goes; testing for -1 first
    // saves a repaint on each further move.
    FFocusItem = -1;
    Invalidate();
  }
}

void TRadioStrings::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TRadioStrings::MouseEnter() {}

void TRadioStrings::MouseLeave() {
  if (FFocusItem == -1) return;
  FFocusItem = -1;
  Invalidate();
}
