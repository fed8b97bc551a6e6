// The game's five mouse cursors, drawn in code: "ARROW" (the pointer), "LOOPE" (a
// magnifying glass, in a gallery), "GRAB" (an open hand over an item), "GRAB2" (the hand
// closing on a click) and "Heel" (a shoe with a heel). Each is 32 x 32 pixels of straight
// alpha with a hot spot, as a window system takes a colour cursor. cursorwrite turns them
// into the program's cursor resources at build time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

struct CursorImage {
  std::string Name;
  int Width = 32;
  int Height = 32;
  int HotX = 0;
  int HotY = 0;
  std::vector<uint32_t> Pixels;  // 0xAARRGGBB, rows top-down
};

// The five, in the order of their cursor indexes (-2, 2, 3, 4, 5).
std::vector<CursorImage> GameCursors();
// One of them by name; an empty image for any other name.
CursorImage DrawCursor(std::string_view name);

// C++ source defining the cursor resource table (see shell/Cursors.h).
std::string CursorResourceSource(const std::vector<CursorImage>& cursors);

}  // namespace tools
