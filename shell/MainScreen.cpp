// Screen modes: the 640x480 picture in a bordered window in the middle of the desktop, or full
// screen on a display switched to 640x480; activation and deactivation of the application
// move between them as the rules below say.
#include "media/Mediaplay.h"
#include "platform/Display.h"
#include "shell/Main.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A desktop no larger than the game always shows it full screen.
bool Small(int width, int height) { return width <= kWidth || height <= kHeight; }

}  // namespace

bool TMainForm::EnterFullScreen() {
  if (!Display) return false;
  const int bits = Display->BitsPerPixel();
  if (!Display->TestMode(kWidth, kHeight, bits)) return false;
  const uint8_t ignored = IgnoreDeactivate;
  // The focus change that the switch itself brings is passed over.
  IgnoreDeactivate = 1;
  if (!Display->SetMode(kWidth, kHeight, bits)) {
    // A switch that failed leaves the window, the mode and the record as they were.
    IgnoreDeactivate = ignored;
    return false;
  }
  SetBorderStyle(ui::bsNone);
  Display->SetFrame(false, 0, 0);
  Display->ScreenSize(ScreenWidth, ScreenHeight);
  FullScreenMode = 1;
  SystemData.FullScreen = 1;
  // There is no input method status window to close here.
  if (Media) Media->AviScreenChange(Media->AVIWindow);
  return true;
}

void TMainForm::LeaveFullScreen() {
  IgnoreDeactivate = 1;
  if (Display) {
    Display->RestoreMode();
    Display->ScreenSize(ScreenWidth, ScreenHeight);
  }
  DesktopWidth = ScreenWidth;
  DesktopHeight = ScreenHeight;
  if (Small(ScreenWidth, ScreenHeight)) {
    EnterFullScreen();
    return;
  }
  SetBorderStyle(ui::bsSingle);
  FullScreenMode = 0;
  if (Display) {
    Display->SetFrame(true, 0, 0);
    Display->SetFrame(true, (ScreenWidth - Display->OuterWidth()) / 2, (ScreenHeight - Display->OuterHeight()) / 2);
  }
  IgnoreDeactivate = 0;
  SystemData.FullScreen = 0;
  if (Media) Media->AviScreenChange(Media->AVIWindow);
}

void TMainForm::ApplicationEvents1Activate(ui::TObject*) {
  if (Display) Display->ScreenSize(ScreenWidth, ScreenHeight);
  if (Small(ScreenWidth, ScreenHeight))
    EnterFullScreen();  // also when full screen is on already: nothing visible changes
  else if (FullScreenMode)
    LeaveFullScreen();  // the display was given back behind the game's back
}

void TMainForm::ApplicationEvents1Deactivate(ui::TObject*) {
  // A mode set for the game does not outlast its focus.
  if (Display) Display->FocusLost();
  if (IgnoreDeactivate) {
    IgnoreDeactivate = 0;
    return;
  }
  if (FullScreenMode) LeaveFullScreen();
}

void TMainForm::MenuBarFrame1ScreenBitmapButtonClick(ui::TObject*) {
  if (FullScreenMode)
    LeaveFullScreen();
  else
    EnterFullScreen();
}
