// A windowless one-row radio group: short texts spread across the control's width, one of them
// selected. The selected item has a rounded bar in SelectColor behind the lower half of its
// text, the item under the mouse one in FocusColor. Own Visible and Enabled flags gate painting
// and reactions; the platform's mouse events are raised whatever they say.
#pragma once
#include <functional>
#include <string_view>
#include <vector>

#include "platform/Ui.h"

class TRadioStrings : public ui::TGraphicControl {
 public:
  explicit TRadioStrings(ui::TComponent* Owner);
  ~TRadioStrings() override;

  ui::TStringList* GetItems() { return &FItems; }
  ui::TStringList& Items() { return FItems; }
  void SetItems(const ui::TStringList* Value);
  int ItemIndex() const { return FItemIndex; }
  // Raises OnChange on every valid call, also with the current value.
  void SetItemIndex(int Value);
  int FocusItem() const { return FFocusItem; }
  void SetFocusItem(int Value);
  ui::TColor FocusColor() const { return FFocusColor; }
  void SetFocusColor(ui::TColor Value);
  ui::TColor SelectColor() const { return FSelectColor; }
  void SetSelectColor(ui::TColor Value);
  ui::TFont& Font() { return Canvas().Font; }
  ui::TFont* GetFont() { return &Canvas().Font; }
  void SetFont(const ui::TFont* Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) override;

  ui::TNotifyEvent OnChange;

  // The layout: each item's width at the last layout, its rectangle (hit test and bar), the
  // distance between neighbours, the common width. Empty until the first layout with items.
  void CalcPitch();
  const std::vector<platform::TextSize>& Extents() const { return FExtents; }
  const std::vector<ui::TRect>& ItemRects() const { return FItemRects; }
  int Pitch() const { return FPitch; }
  int ItemWidth() const { return FItemWidth; }
  // Measures an item's text; the canvas's font unless a test sets its own.
  std::function<platform::TextSize(std::string_view)> Measure;

  void Paint() override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseMove(ui::TShiftState Shift, int X, int Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseEnter() override;
  void MouseLeave() override;

 private:
  void ItemChange(ui::TObject* Sender);
  void FontChange(ui::TObject* Sender);
  void DoResize(ui::TObject* Sender);
  bool LaidOut() const;
  // The first item whose rectangle holds the point, its four edges included; -1 for none.
  int ItemAt(int X, int Y, int skip) const;

  ui::TStringList FItems;
  int FItemIndex = 0;
  int FFocusItem = -1;
  ui::TColor FFocusColor = ui::clBlue;
  ui::TColor FSelectColor = ui::clRed;
  std::vector<platform::TextSize> FExtents;
  std::vector<ui::TRect> FItemRects;
  int FPitch = 0;
  int FItemWidth = 0;
  bool FVisible = true;
  bool FEnabled = true;
};
