// A windowless transparent label whose caption is drawn with a one-pixel black shadow below and
// to the right, and a second copy one pixel to the right. Its font is its canvas's font.
#pragma once
#include <string>
#include <string_view>

#include "platform/Ui.h"

class TGlyphLabel : public ui::TGraphicControl {
 public:
  explicit TGlyphLabel(ui::TComponent* Owner);

  ui::TFont& Font() { return Canvas().Font; }
  ui::TFont* GetFont() { return &Canvas().Font; }
  void SetFont(const ui::TFont* Value);
  int TextLeft() const { return FTextLeft; }
  void SetTextLeft(int Value);
  int TextTop() const { return FTextTop; }
  void SetTextTop(int Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  // Sizes the label to its caption's extent and 3 pixels more each way.
  void CheckSize();

  void Paint() override;

 private:
  void FontChange(ui::TObject* Sender);
  bool FAutoSize = false;
  int FTextTop = 0;
  int FTextLeft = 0;
};
