/*
 * Stands in for a real mode change by switching the window in and out of full screen, and decides
 * which focus losses undo the switch. SetMode passes through TestMode, then opens a grace period
 * that FocusLost uses up or RestoreMode closes. For a headless window, a process-wide fake,
 * guarded by a mutex and copied out at each read, supplies the colour depth and can make steps
 * fail.
 */
#include "platform/Display.h"

#include <mutex>

#include "platform/Clock.h"

namespace platform {

namespace {
std::mutex g_fakeMutex;
Display::Fake g_fake;
}  // namespace

void Display::SetFake(const Fake& fake) {
  std::lock_guard<std::mutex> lk(g_fakeMutex);
  g_fake = fake;
}

Display::Fake Display::GetFake() {
  std::lock_guard<std::mutex> lk(g_fakeMutex);
  return g_fake;
}

Display::Display(Window& window) : window_(window) {}

int Display::BitsPerPixel() const { return window_.IsHeadless() ? GetFake().BitsPerPixel : 32; }

bool Display::TestMode(int width, int height, int bits) const {
  if (width != window_.Width() || height != window_.Height() || bits != BitsPerPixel()) return false;
  if (window_.IsHeadless() && !GetFake().TestPasses) return false;
  return window_.CanFullScreen();
}

bool Display::SetMode(int width, int height, int bits) {
  if (!TestMode(width, height, bits)) return false;
  if (window_.IsHeadless() && !GetFake().SwitchWorks) return false;
  // Setting the mode in force changes nothing, so it brings no focus change to pass over.
  if (window_.FullScreen()) return true;
  // A refused switch leaves the change count and the grace period as they were.
  if (!window_.SetFullScreen(true)) return false;
  ++changes_;
  switchedAt_ = TimeGetTime();
  graceOpen_ = true;
  return true;
}

void Display::RestoreMode() {
  if (!window_.FullScreen()) return;
  if (window_.SetFullScreen(false)) ++changes_;
  graceOpen_ = false;
}

bool Display::Switched() const { return window_.FullScreen(); }

void Display::ScreenSize(int& width, int& height) const { window_.ScreenSize(width, height); }

void Display::FocusLost() {
  if (!Switched()) return;
  if (window_.IsHeadless() && !GetFake().RestoresOnFocusLoss) return;
  // Only the one focus loss that the switch itself may bring is passed over; any other is the
  // user's.
  const bool grace = graceOpen_ && TimeGetTime() - switchedAt_ < kSwitchGraceMs;
  // Cleared whether or not the grace applied, so a second loss restores the mode even within the
  // 500 ms: after a switch at 1000, a loss at 1200 is passed over, one at 1300 is not.
  graceOpen_ = false;
  if (grace) return;
  RestoreMode();
}

void Display::SetFrame(bool bordered, int left, int top) {
  bordered_ = bordered;
  left_ = left;
  top_ = top;
}

int Display::OuterWidth() const { return window_.Width() + (bordered_ ? 2 * kBorder : 0); }

// The border counts twice, the caption once: a height of 480 becomes 480 + 6 + 22 = 508.
int Display::OuterHeight() const { return window_.Height() + (bordered_ ? 2 * kBorder + kCaption : 0); }

}  // namespace platform
