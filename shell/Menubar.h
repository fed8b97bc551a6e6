// TMenuBarFrame: the strip of six picture buttons across the top of the game window (Save,
// Load, System, Main, Screen, Exit) over its bar picture. It is built hidden; the main form
// shows it when the pointer enters the top 38 pixels and answers its buttons' clicks.
#pragma once
#include "controls/Bitmapbutton.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"

class TMenuBarFrame : public ui::TFrame {
 public:
  explicit TMenuBarFrame(ui::TComponent* Owner);

  ui::TImage* BarImage;
  TBitmapButton* SaveBitmapButton;
  TBitmapButton* LoadBitmapButton;
  TBitmapButton* SystemBitmapButton;
  TBitmapButton* MainBitmapButton;
  TBitmapButton* ScreenBitmapButton;
  TBitmapButton* ExitBitmapButton;

  static constexpr int kHeight = 38;
};
