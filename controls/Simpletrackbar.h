// A windowless slider: a thin groove with a sunken bevel and a pointer picture whose centre
// marks Position between Min and Max. A left press sets the position under the mouse and
// starts a drag that follows the mouse (captured, so beyond either end it clamps) until the
// release. SetPosition raises OnChange on every call; the mouse only on a real change.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/Ui.h"
#include "platform/UiControls.h"

enum TTrackBarOrientation { trHorizontal, trVertical };

class TSimpleTrackBar : public ui::TGraphicControl {
 public:
  explicit TSimpleTrackBar(ui::TComponent* Owner);
  ~TSimpleTrackBar() override;

  int ThumbLength() const { return FThumbLength; }
  void SetThumbLength(int Value);
  ui::TColor ThumbColor() const { return FThumbColor; }
  void SetThumbColor(ui::TColor Value);
  ui::TColor ThumbShadow() const { return FThumbShadow; }
  void SetThumbShadow(ui::TColor Value);
  ui::TColor ThumbHighlight() const { return FThumbHighlight; }
  void SetThumbHighlight(ui::TColor Value);
  int Min() const { return FMin; }
  void SetMin(int Value);
  int Max() const { return FMax; }
  void SetMax(int Value);
  int Position() const { return FPosition; }
  void SetPosition(int Value);
  ui::TBitmap* TrackPointer() const { return FTrackPointer.get(); }
  // Null removes the pointer for good (until one is given again); a bitmap is copied.
  void SetTrackPointer(const ui::TBitmap* Value);
  // Not owned: whoever destroys the label first clears it here.
  ui::TLabel* PositionLabel() const { return FPositionLabel; }
  void SetPositionLabel(ui::TLabel* Value);
  const std::string& PositionFormat() const { return FPositionFormat; }
  void SetPositionFormat(std::string_view Value);
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation Value);
  bool Dragging() const { return FDragging; }

  ui::TNotifyEvent OnChange;

  void Paint() override;
  void MouseDown(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;
  void MouseMove(ui::TShiftState Shift, int X, int Y) override;
  void MouseUp(ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y) override;

 private:
  // The position under a coordinate along the bar; false when the bar is too short to press.
  bool PositionAt(int along, int& pos) const;
  void Track(int X, int Y);

  int FThumbLength = 2;
  ui::TColor FThumbColor = ui::clBlack;
  ui::TColor FThumbShadow = ui::clGray;
  ui::TColor FThumbHighlight = ui::clWhite;
  int FMin = 0;
  int FMax = 100;
  int FPosition = 0;
  bool FDragging = false;
  std::unique_ptr<ui::TBitmap> FTrackPointer;
  ui::TLabel* FPositionLabel = nullptr;
  std::string FPositionFormat = "0";
  TTrackBarOrientation FOrientation = trHorizontal;
};
