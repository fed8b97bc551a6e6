/*
 * Maps between a value range and pixels in both directions: Paint turns the position into the
 * pointer's place, PositionAt turns a mouse coordinate back into a position. Both keep 8 pixels
 * free at each end of the bar. SetPosition stores, notifies and asks for a repaint; the label's
 * caption is written by Paint. A left press, and each move while FDragging is set, go through
 * Track.
 */
#include "controls/Simpletrackbar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace platform::ui;

TSimpleTrackBar::TSimpleTrackBar(TComponent* Owner) : TGraphicControl(Owner), FTrackPointer(new TBitmap(16, 16)) {
  SetBounds(0, 0, 120, 16);
  FTrackPointer->TransparentMode = tmAuto;
  FTrackPointer->Transparent = true;
}

TSimpleTrackBar::~TSimpleTrackBar() = default;

void TSimpleTrackBar::SetThumbLength(int Value) {
  FThumbLength = Value;
  Invalidate();
}

void TSimpleTrackBar::SetThumbColor(TColor Value) {
  FThumbColor = Value;
  Invalidate();
}

void TSimpleTrackBar::SetThumbShadow(TColor Value) {
  FThumbShadow = Value;
  Invalidate();
}

void TSimpleTrackBar::SetThumbHighlight(TColor Value) {
  FThumbHighlight = Value;
  Invalidate();
}

void TSimpleTrackBar::SetMin(int Value) {
  // A minimum above the maximum is cut down to it: with a maximum of 100, SetMin(150) stores 100.
  // The std::clamp calls rely on FMin <= FMax.
  FMin = std::min(Value, FMax);
  Invalidate();
}

void TSimpleTrackBar::SetMax(int Value) {
  FMax = std::max(Value, FMin);
  Invalidate();
}

void TSimpleTrackBar::SetPosition(int Value) {
  FPosition = std::clamp(Value, FMin, FMax);
  if (OnChange) OnChange(this);
  Invalidate();
}

void TSimpleTrackBar::SetTrackPointer(const TBitmap* Value) {
  if (!Value) {
    FTrackPointer.reset();
    return;
  }
  if (!FTrackPointer) FTrackPointer = std::make_unique<TBitmap>();
  FTrackPointer->Assign(*Value);
  FTrackPointer->TransparentMode = tmAuto;
  FTrackPointer->Transparent = true;
}

void TSimpleTrackBar::SetPositionLabel(TLabel* Value) {
  FPositionLabel = Value;
  Invalidate();
}

void TSimpleTrackBar::SetPositionFormat(std::string_view Value) {
  FPositionFormat = std::string(Value);
  Invalidate();
}

void TSimpleTrackBar::SetOrientation(TTrackBarOrientation Value) {
  FOrientation = Value;
  Invalidate();
}

void TSimpleTrackBar::Paint() {
  const bool horizontal = FOrientation == trHorizontal;
  int L, R, T, B;
  if (horizontal) {
    // The 8 pixels are half the default 16-pixel pointer, so centred on either end it still lies
    // inside the control.
    L = 8, R = Width() - 8, T = (Height() - FThumbLength) / 2, B = T + FThumbLength;
    if (R < L) return;
  } else {
    T = 8, B = Height() - 8, L = (Width() - FThumbLength) / 2, R = L + FThumbLength;
    if (B < T) return;
  }
  TCanvas& c = Canvas();
  c.Brush.Clear = false;
  c.Brush.Color = FThumbColor;
  c.FillRect({L, T, R, B});
  c.Pen.Width = 1;
  c.Pen.Color = FThumbHighlight;
  c.MoveTo(L, B), c.LineTo(R, B), c.LineTo(R, T - 1);
  c.Pen.Color = FThumbShadow;
  c.MoveTo(L, B - 1), c.LineTo(L, T), c.LineTo(R, T);
  if (FTrackPointer) {
    const int pw = FTrackPointer->Width() / 2, ph = FTrackPointer->Height() / 2;
    // In 64 bits and doubles: the range of two 32-bit ends does not fit in 32 bits.
    const int64_t range = static_cast<int64_t>(FMax) - FMin;
    int64_t off = static_cast<int64_t>(FPosition) - FMin;
    // With Min equal to Max the division below would be by zero, so no pointer is drawn.
    if (range > 0) {
      if (off > 0) {
        const double length = horizontal ? R - L : B - T;
        // At width 120 the groove runs from 8 to 112; position 25 of 0..100 gives 104 * 0.25 = 26,
        // so the centre lies at 34 and a 16-pixel pointer is drawn from 26.
        off = static_cast<int64_t>(std::trunc(length * (static_cast<double>(off) / static_cast<double>(range))));
      }
      const int64_t x = horizontal ? L + off - pw : L + FThumbLength / 2 - pw;
      const int64_t y = horizontal ? (T + B) / 2 - ph : T + off - ph;
      if (x > INT32_MIN / 2 && x < INT32_MAX / 2 && y > INT32_MIN / 2 && y < INT32_MAX / 2)
        c.Draw(static_cast<int>(x), static_cast<int>(y), *FTrackPointer);
    }
  }
  if (FPositionLabel) {
    // A checked format: one that does not take exactly one integer raises a conversion error
    // out of the paint, and the label keeps its caption.
    FPositionLabel->SetCaption(FPositionFormat == "0" ? IntToStr(FPosition) : FormatInt(FPositionFormat, FPosition));
  }
}

// Reverses the scaling in Paint, dropping fractions: at width 120 and 0..100, 60 gives 100 * 52 /
// 104 = 50 and 111 gives 99; the maximum needs 112 or more.
bool TSimpleTrackBar::PositionAt(int along, int& pos) const {
  const int extent = FOrientation == trHorizontal ? Width() : Height();
  if (along < 8) along = 8;
  if (along > extent - 8) along = extent - 8;
  const int span = extent - 16;
  // Returns before the division and leaves pos unset, so the caller must test the result first.
  if (span <= 0) return false;
  const double range = static_cast<double>(static_cast<int64_t>(FMax) - FMin);
  const int64_t step = static_cast<int64_t>(std::trunc(range * (static_cast<double>(along - 8) / span)));
  pos = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(FMin) + step, FMin, FMax));
  return true;
}

void TSimpleTrackBar::Track(int X, int Y) {
  int pos;
  if (!PositionAt(FOrientation == trHorizontal ? X : Y, pos)) return;
  // Stores the position itself, because SetPosition would raise OnChange for every mouse move,
  // even within the same position.
  if (pos != FPosition) {
    FPosition = pos;
    if (OnChange) OnChange(this);
  }
  Invalidate();
  // Reached only when PositionAt succeeds, so a press on too short a bar starts no drag.
  FDragging = true;
}

void TSimpleTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) Track(X, Y);
}

void TSimpleTrackBar::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (FDragging) Track(X, Y);
}

void TSimpleTrackBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft) FDragging = false;
}
