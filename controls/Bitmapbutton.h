// A windowless picture button. Its look comes from one strip of equally wide cells (normal,
// disabled, hot, down); it is sized to one cell. Its own Visible and Enabled flags decide what
// is painted and whether a left release clicks; the platform's visibility and enabled state stay
// on, so a hidden or disabled button still takes the mouse and raises its mouse events.
#pragma once
#include "platform/Ui.h"

class TBitmapButton : public ui::TGraphicControl {
 public:
  explicit TBitmapButton(ui::TComponent* Owner);
  ~TBitmapButton() override;

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Enabled() const { return FEnabled; }
  // Takes the place of the platform's setter: the platform's state is not touched.
  void SetEnabled(bool Value) override;
  ui::TBitmap* Glyph() const { return FGlyph; }
  // Copies the bitmap; the copy's change resizes the button.
  void SetGlyph(const ui::TBitmap* Value);
  int NumGlyph() const { return FNumGlyph; }
  void SetNumGlyph(int Value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);

  // The button's own click: every left release that reaches it while it is shown and enabled.
  ui::TNotifyEvent OnClick;

  // The cell that Paint shows (-1: nothing painted).
  int CellShown() const;
  bool MouseInside() const { return FMouseInside; }
  bool Pressed() const { return FPressed; }

  void Paint() override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseEnter() override;
  void MouseLeave() override;

 private:
  void GlyphChange(ui::TObject* Sender);

  bool FVisible = true;
  bool FEnabled = true;
  bool FMouseInside = false;
  bool FPressed = false;
  ui::TBitmap* FGlyph;
  int FNumGlyph = 4;
  bool FChecked = false;
  bool FTransparent = true;
};
