// The program's cursor resources: the five cursors the form installs in the screen's cursor
// table, as pictures of straight alpha with a hot spot. Their data is drawn by
// tools/CursorWriter and compiled into the program.
#pragma once
#include <cstdint>
#include <string_view>

struct tagCURSORRES {
  const char* Name;
  int Width, Height;
  int HotX, HotY;
  const uint32_t* Pixels;  // 0xAARRGGBB, rows top-down
};

extern const tagCURSORRES CursorResources[];
extern const int CursorResourceCount;

// The resource of that name (exact), or null.
const tagCURSORRES* FindCursorResource(std::string_view name);
