// The display as the game switches it for full screen: a mode of the picture's size at the
// current colour depth is tested, set for this program alone and given back, and the screen
// size the game reads follows the mode. A mode set for one program does not outlast its focus:
// when the program loses the focus the display gives the user's own mode back (FocusLost),
// except for the one focus change that the switch itself may bring within a moment of it.
//
// Here the switch is the window's full screen: the display keeps the user's mode and the
// 640x480 picture is scaled to fill it, while the screen reads 640x480 as after a real change
// of mode. The window's frame (border, place on the screen) is kept as the game sets it; the
// SDL window takes its border from the full-screen state and keeps the place the desktop gives
// it.
//
// The headless form is a fake display that tests set up: the desktop is the headless window's
// (Window::SetHeadlessDesktop); whether the mode test passes, whether the switch works and
// whether a focus loss gives the mode back are set with SetFake.
#pragma once
#include <cstdint>

#include "platform/Window.h"

namespace platform {

class Display {
 public:
  explicit Display(Window& window);

  // The colour depth of the user's mode, in bits per pixel.
  int BitsPerPixel() const;
  // Whether the mode could be set (the size must be the picture's).
  bool TestMode(int width, int height, int bits) const;
  // Sets the mode for this program; false, and nothing changed, when the switch fails.
  bool SetMode(int width, int height, int bits);
  // Back to the user's own mode (nothing when it is in force).
  void RestoreMode();
  bool Switched() const;
  // The screen as the game sees it: the mode's size while switched, else the desktop's.
  void ScreenSize(int& width, int& height) const;
  // The program lost the focus: a mode set for it is given back, unless this is the first focus
  // change since the mode was switched and it came within kSwitchGraceMs of the switch (the
  // switch's own). Setting the mode already in force opens no such moment.
  void FocusLost();
  static constexpr uint32_t kSwitchGraceMs = 500;

  // The window's frame: bordered or not, and the place of its outer top-left corner.
  void SetFrame(bool bordered, int left, int top);
  bool Bordered() const { return bordered_; }
  int Left() const { return left_; }
  int Top() const { return top_; }
  // The window's outer size: the picture with the frame around it when bordered.
  int OuterWidth() const;
  int OuterHeight() const;
  static constexpr int kBorder = 3;
  static constexpr int kCaption = 22;

  // How often the mode was set and given back.
  int ModeChanges() const { return changes_; }

  struct Fake {
    bool TestPasses = true;
    bool SwitchWorks = true;
    bool RestoresOnFocusLoss = true;
    int BitsPerPixel = 32;
  };
  // The headless display's behaviour, for every display made from now on and the ones alive.
  static void SetFake(const Fake& fake);
  static Fake GetFake();

 private:
  Window& window_;
  bool bordered_ = true;
  int left_ = 0, top_ = 0;
  int changes_ = 0;
  uint32_t switchedAt_ = 0;
  bool graceOpen_ = false;  // no focus loss came since the mode was switched
};

}  // namespace platform
