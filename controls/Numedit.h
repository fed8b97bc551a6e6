// An edit box for a whole number with a "-" button at its left end and a "+" button at its
// right end. The buttons and the Up and Down keys step the value by Increment; Enter converts
// the typed text; the value is held between MinValue and MaxValue unless the two are equal. The
// value is the text.
#pragma once
#include <cstdint>

#include "platform/Ui.h"
#include "platform/UiControls.h"

class TNumEdit : public ui::TCustomEdit {
 public:
  explicit TNumEdit(ui::TComponent* Owner);
  ~TNumEdit() override;

  bool EditorEnabled = true;
  int32_t Increment = 1;
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t Value);
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t Value);
  // The text as a number; a text that is not one becomes MinValue.
  int32_t GetValue();
  void SetValue(int32_t Value);
  int32_t CheckValue(int32_t Value) const;
  ui::TButton* UpButton() const { return FUpButton; }
  ui::TButton* DownButton() const { return FDownButton; }
  int GetMinHeight();

  // Digits, the signs and the decimal separator (and Backspace to edit) while EditorEnabled;
  // nothing while it is off.
  virtual bool IsValidChar(char Key);
  virtual void UpClick(ui::TObject* Sender);
  virtual void DownClick(ui::TObject* Sender);

  void KeyDown(uint16_t& Key, ui::TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void CutToClipboard() override;
  void PasteFromClipboard() override;
  void DoEnter() override;
  void DoExit() override;

 protected:
  void Resize() override;

 private:
  void SetEditRect();
  // One step, held at the ends of the 32-bit range.
  void Step(int64_t by);
  int32_t FMinValue = 0;
  int32_t FMaxValue = 0;
  ui::TButton* FUpButton;
  ui::TButton* FDownButton;
};
