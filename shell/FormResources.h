// The pictures the game's forms carry (the menu bar and its buttons, the settings page's
// background, font arrows and slider pointer), as Windows bitmap files. Their data is drawn by
// tools/FormPictures and compiled into the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Ui.h"

struct tagFORMPICTURE {
  const char* Name;
  const uint8_t* Data;
  size_t Size;
};

extern const tagFORMPICTURE FormPictureResources[];
extern const int FormPictureResourceCount;

// The resource of that name (exact), or null.
const tagFORMPICTURE* FindFormPicture(std::string_view name);
// Loads the named picture; false, and the bitmap unchanged, when there is none.
bool LoadFormPicture(ui::TBitmap& bitmap, std::string_view name);
