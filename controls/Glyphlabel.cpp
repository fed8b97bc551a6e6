/*
 * Draws the caption three times per paint: black at (1,1), then in the font's colour at (0,0) and
 * (1,0), which thickens the strokes by a pixel. With AutoSize on, the bounds are fitted when it is
 * switched on and again at each paint, which is where a changed caption or font is picked up.
 */
#include "controls/Glyphlabel.h"

using namespace platform::ui;

TGlyphLabel::TGlyphLabel(TComponent* Owner) : TGraphicControl(Owner) {
  SetBounds(0, 0, 100, 12);
  Canvas().Font.SetColor(clBlack);
  Canvas().Font.OnChange = Bind<&TGlyphLabel::FontChange>(this);
}

void TGlyphLabel::FontChange(TObject*) { Invalidate(); }

void TGlyphLabel::SetFont(const TFont* Value) {
  if (Value) Canvas().Font.Assign(*Value);
  Invalidate();
}

void TGlyphLabel::SetTextLeft(int Value) {
  FTextLeft = Value;
  Invalidate();
}

void TGlyphLabel::SetTextTop(int Value) {
  FTextTop = Value;
  Invalidate();
}

void TGlyphLabel::SetAutoSize(bool Value) {
  if (FAutoSize == Value) return;
  FAutoSize = Value;
  if (FAutoSize) CheckSize();
}

void TGlyphLabel::CheckSize() {
  const platform::TextSize s = Canvas().TextExtent(Caption());
  SetBounds(Left(), Top(), s.cx + 3, s.cy + 3);
}

void TGlyphLabel::Paint() {
  // Has to run before Width and Height are read below, since it changes both.
  if (FAutoSize) CheckSize();
  TCanvas& c = Canvas();
  const int right = Width() - 1, bottom = Height() - 1;
  const bool old = c.SetBkTransparent(true);
  TRect shadow{1, 1, right, bottom};
  c.SetTextColor(clBlack);
  c.DrawText(Caption(), shadow, DT_NOPREFIX);
  TRect face{0, 0, right, bottom};
  c.SetTextColor(c.Font.Color());
  c.DrawText(Caption(), face, DT_NOPREFIX);
  TRect twin{1, 0, right, bottom};
  c.DrawText(Caption(), twin, DT_NOPREFIX);
  c.SetBkTransparent(old);
}
