/*
 * Keeps a whole number as edit text and converts it on demand, with no separate value field.
 * Buttons and arrow keys meet in Step, which reads through GetValue and writes through SetValue,
 * where CheckValue applies the limits. Typing is filtered only by character; the limits reach
 * typed text on Enter, on leaving the control or with the next step.
 */
#include "controls/Numedit.h"

#include <algorithm>
#include <limits>

#include "platform/Fonts.h"
#include "platform/Text.h"

using namespace platform::ui;

namespace {
constexpr char kDecimalSeparator = '.';
}  // namespace

TNumEdit::TNumEdit(TComponent* Owner)
    : TCustomEdit(Owner), FUpButton(new TButton(this)), FDownButton(new TButton(this)) {
  // Enter reaches the control (a multi-line edit's), which converts the text.
  WantReturns = true;
  FUpButton->SetBounds(0, 0, 15, 17);
  FUpButton->SetParent(this);
  FUpButton->SetCaption("+");
  FUpButton->TabStop = false;
  FUpButton->OnClick = Bind<&TNumEdit::UpClick>(this);
  FDownButton->SetBounds(0, 0, 15, 17);
  FDownButton->SetParent(this);
  FDownButton->SetCaption("-");
  FDownButton->TabStop = false;
  FDownButton->OnClick = Bind<&TNumEdit::DownClick>(this);
  SetText("0");
  Resize();
}

TNumEdit::~TNumEdit() {
  // The buttons were created with this edit as their owner, so they are forgotten here, not
  // deleted; Resize and SetEditRect skip null buttons.
  FUpButton = nullptr;
  FDownButton = nullptr;
}

int32_t TNumEdit::CheckValue(int32_t Value) const {
  if (FMaxValue == FMinValue) return Value;
  if (Value < FMinValue) return FMinValue;
  if (Value > FMaxValue) return FMaxValue;
  return Value;
}

// Reading can write: a text such as "abc" is replaced by the minimum in the box as well as in the
// result.
int32_t TNumEdit::GetValue() {
  int32_t v = 0;
  if (platform::StrToInt(Text(), v)) return v;
  SetText(IntToStr(FMinValue));
  return FMinValue;
}

void TNumEdit::SetValue(int32_t Value) { SetText(IntToStr(CheckValue(Value))); }

void TNumEdit::SetMaxValue(int32_t Value) {
  const int32_t old = GetValue();
  // A maximum below the minimum becomes equal to it, which lifts the limits: with minimum 5,
  // SetMaxValue(3) stores 5 and CheckValue then passes 100.
  FMaxValue = Value < FMinValue ? FMinValue : Value;
  if (CheckValue(old) != old) SetText(IntToStr(CheckValue(old)));
}

void TNumEdit::SetMinValue(int32_t Value) {
  const int32_t old = GetValue();
  // From the initial 0 and 0 a positive minimum is cut to 0, so for a range of 5 to 10 the maximum
  // has to be set first.
  FMinValue = Value > FMaxValue ? FMaxValue : Value;
  if (CheckValue(old) != old) SetText(IntToStr(CheckValue(old)));
}

void TNumEdit::Step(int64_t by) {
  if (ReadOnly) {
    MessageBeep(0);
  } else {
    // The 64-bit sum cannot wrap: 2147483647 plus 1 is held at 2147483647.
    const int64_t v = static_cast<int64_t>(GetValue()) + by;
    SetValue(static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
  }
  SetFocus();
}

void TNumEdit::UpClick(TObject*) { Step(Increment); }

void TNumEdit::DownClick(TObject*) { Step(-static_cast<int64_t>(Increment)); }

void TNumEdit::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == platform::VK_UP) UpClick(this);
  else if (Key == platform::VK_DOWN) DownClick(this);
  TCustomEdit::KeyDown(Key, Shift);
}

bool TNumEdit::IsValidChar(char Key) {
  if (!EditorEnabled) return false;
  return (Key >= '0' && Key <= '9') || Key == '+' || Key == '-' || Key == kDecimalSeparator || Key == 8;
}

void TNumEdit::KeyPress(char& Key) {
  if (Key == 13) {
    // On Enter an unreadable text counts as 0 and is then limited, whereas GetValue would give the
    // minimum.
    SetValue(platform::StrToIntDef(Text(), 0));
    Key = 0;
    return;
  }
  if (Key == '-' && SelStart() != 0) {
    Key = 0;
    return;
  }
  if (!IsValidChar(Key)) {
    Key = 0;
    MessageBeep(0);
    return;
  }
  TCustomEdit::KeyPress(Key);
}

void TNumEdit::CutToClipboard() {
  if (EditorEnabled && !ReadOnly) TCustomEdit::CutToClipboard();
}

void TNumEdit::PasteFromClipboard() {
  if (EditorEnabled && !ReadOnly) TCustomEdit::PasteFromClipboard();
}

void TNumEdit::DoEnter() {
  if (AutoSelect && !LButtonDown()) SelectAll();
  if (OnEnter) OnEnter(this);
}

void TNumEdit::DoExit() {
  const int32_t v = GetValue();
  if (CheckValue(v) != v) SetValue(v);
  if (OnExit) OnExit(this);
}

int TNumEdit::GetMinHeight() {
  // The screen's resting font against the edit's own.
  const int S = platform::GetTextMetrics(platform::RestingFont()).Height;
  const int F = platform::GetTextMetrics(Font().Handle()).Height;
  // With a border of 1, S of 16 and F of 12 this gives 4 + 3 + 12 + 2 = 21.
  return 4 * GetSystemMetrics(SM_CYBORDER) + std::min(S, F) / 4 + F + 2;
}

void TNumEdit::SetEditRect() {
  if (!FUpButton || !FDownButton) return;
  // The text runs between the two buttons.
  SetMargins(FDownButton->Width() + 1, FUpButton->Width() + FDownButton->Width() + 3);
}

void TNumEdit::Resize() {
  TCustomEdit::Resize();
  if (Height() < GetMinHeight()) {
    // The nested resize does the layout at the final height, so this outer call must stop here.
    SetHeight(GetMinHeight());  // brings another resize
    return;
  }
  if (FUpButton) FUpButton->SetBounds(Width() - FUpButton->Width() - 4, 0, FUpButton->Width(), Height() - 4);
  if (FDownButton) FDownButton->SetBounds(0, 0, FDownButton->Width(), Height() - 4);
  SetEditRect();
}
