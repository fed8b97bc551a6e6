// The SDL side of the window module, used only by Window.cpp and the message boxes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Window.h"

namespace platform {

struct Window::Sdl {
  // Null when no display can be opened.
  static std::unique_ptr<Sdl> Open(std::string_view captionUtf8, int width, int height);
  ~Sdl();

  void SetCaption(std::string_view utf8);
  // Copies the rectangles of the picture into the renderer and presents.
  void Show(const uint32_t* pixels, int width, int height, const PresentRect* rects, size_t count);
  // The next system event as an input event, waiting up to waitMs (0: no wait). Window events
  // that are not input (moves, exposure) are handled here and give no event.
  bool Poll(Window& w, InputEvent& e, uint32_t waitMs);
  std::vector<uint32_t> ReadBack(int width, int height) const;
  bool SetFullScreen(bool on);
  void DesktopSize(int& width, int& height) const;
  void SetTextInput(bool on);
  void DefineCursor(int index, const uint32_t* argb, int width, int height, int hotX, int hotY);
  void SetCursor(int index);
  void* NativeWindow() const;
  // The client area's place on the screen.
  void Origin(int& x, int& y) const;

  struct Impl;
  std::unique_ptr<Impl> d;
};

std::string SdlClipboardText();
void SdlSetClipboardText(std::string_view utf8);

}  // namespace platform
