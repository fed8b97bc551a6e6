#include "controls/Bitmapbutton.h"

#include <algorithm>

using namespace platform::ui;

TBitmapButton::TBitmapButton(TComponent* Owner) : TGraphicControl(Owner), FGlyph(new TBitmap) {
  // The platform's click would raise the platform's event; this button raises its own.
  ClickEvents = false;
  SetBounds(Left(), Top(), 32, 32);
  FGlyph->OnChange = Bind<&TBitmapButton::GlyphChange>(this);
}

TBitmapButton::~TBitmapButton() { delete FGlyph; }

void TBitmapButton::SetVisible(bool Value) {
  if (FVisible == Value) return;
  FVisible = Value;
  Invalidate();
}

void TBitmapButton::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  Invalidate();
}

void TBitmapButton::SetGlyph(const TBitmap* Value) {
  if (Value) {
    FGlyph->Assign(*Value);
  } else {
    const TBitmap none;
    FGlyph->Assign(none);
  }
  FGlyph->TransparentMode = tmAuto;
  FGlyph->Transparent = true;
}

void TBitmapButton::GlyphChange(TObject*) {
  SetBounds(Left(), Top(), FGlyph->Width() / FNumGlyph, FGlyph->Height());
  Invalidate();
}

void TBitmapButton::SetNumGlyph(int Value) {
  if (Value < 1 || Value > 4) return;
  FNumGlyph = Value;
  SetBounds(Left(), Top(), FGlyph->Width() / FNumGlyph, FGlyph->Height());
  Invalidate();
}

void TBitmapButton::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Invalidate();
}

void TBitmapButton::SetChecked(bool Value) {
  if (FChecked == Value) return;
  FChecked = Value;
  Invalidate();
}

int TBitmapButton::CellShown() const {
  if (!FVisible) return -1;
  // States in the order disabled > held or checked > hot > normal, as cells of a four-cell
  // strip; fewer cells share their last one (a one-cell strip shows its only cell throughout).
  int state = 0;
  if (!FEnabled) state = 1;
  else if (FPressed || FChecked) state = 3;
  else if (FMouseInside) state = 2;
  return std::min(state, FNumGlyph - 1);
}

void TBitmapButton::Paint() {
  const int cell = CellShown();
  if (cell < 0) return;
  const int W = Width(), H = Height();
  // An empty glyph (or a button of no size) has nothing to show and no key pixel to read.
  if (W <= 0 || H <= 0 || FGlyph->Empty()) return;
  TBitmap tmp(W, H);
  // The cell's rectangle; the copy reads only what lies inside the strip.
  tmp.Canvas().CopyRect({0, 0, W, H}, FGlyph->Canvas(), {W * cell, 0, W * (cell + 1), H});
  if (FTransparent) {
    tmp.TransparentMode = tmAuto;
    tmp.Transparent = true;
  }
  Canvas().Draw(0, 0, tmp);
}

void TBitmapButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && FVisible && FEnabled) {
    FPressed = true;
    Invalidate();
  }
}

void TBitmapButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft && FVisible && FEnabled) {
    FPressed = false;
    Invalidate();
    if (OnClick) OnClick(this);
  }
}

void TBitmapButton::MouseEnter() {
  FMouseInside = true;
  Invalidate();
}

void TBitmapButton::MouseLeave() {
  FMouseInside = false;
  Invalidate();
}
