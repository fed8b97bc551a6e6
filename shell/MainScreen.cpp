// Screen modes: the 640x480 picture in a window, or scaled over the whole display.
#include "platform/Window.h"
#include "shell/Main.h"

namespace {
bool Small(int width, int height) { return width <= 640 || height <= 480; }
}  // namespace

void TMainForm::EnterFullScreen() {
  ui::TApplication* app = ui::Application();
  if (!app || !app->GetWindow().CanFullScreen()) return;
  IgnoreDeactivate = 1;
  SetBorderStyle(ui::bsNone);
  app->GetWindow().SetFullScreen(true);
  app->GetWindow().ScreenSize(ScreenWidth, ScreenHeight);
  FullScreenMode = 1;
  SystemData.FullScreen = 1;
}

void TMainForm::LeaveFullScreen() {
  ui::TApplication* app = ui::Application();
  if (!app) return;
  IgnoreDeactivate = 1;
  app->GetWindow().SetFullScreen(false);
  app->GetWindow().ScreenSize(ScreenWidth, ScreenHeight);
  DesktopWidth = ScreenWidth;
  DesktopHeight = ScreenHeight;
  if (Small(ScreenWidth, ScreenHeight)) {
    EnterFullScreen();
    return;
  }
  SetBorderStyle(ui::bsSingle);
  FullScreenMode = 0;
  IgnoreDeactivate = 0;
  SystemData.FullScreen = 0;
}

void TMainForm::ApplicationEvents1Activate(ui::TObject*) {
  if (ui::TApplication* app = ui::Application()) app->GetWindow().ScreenSize(ScreenWidth, ScreenHeight);
  if (Small(ScreenWidth, ScreenHeight)) EnterFullScreen();
  else if (FullScreenMode) LeaveFullScreen();
}

void TMainForm::ApplicationEvents1Deactivate(ui::TObject*) {
  if (IgnoreDeactivate) {
    IgnoreDeactivate = 0;
    return;
  }
  if (FullScreenMode) LeaveFullScreen();
}
