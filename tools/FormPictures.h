// Writers of the pictures the game's forms carry: the menu bar and its six glyph strips, the
// settings page's background, its two font arrows and its slider pointer. Each is drawn at the
// size, depth and cell count its form gives, and written as a Windows bitmap file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

// Pixels 0xRRGGBB, rows top-down, with the depth the file is written at.
struct FormPicture {
  int width = 0;
  int height = 0;
  int bits = 8;  // 1, 4, 8 or 24
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The Windows bitmap file of a picture: below 24 bits its colours, in order of first
// appearance, make the palette. Empty when the picture has more colours than its depth holds.
std::vector<uint8_t> BmpFile(const FormPicture& p);

enum class MenuButton { Save, Load, System, Main, Screen, Exit };
inline constexpr MenuButton kMenuButtons[] = {MenuButton::Save, MenuButton::Load, MenuButton::System,
                                              MenuButton::Main, MenuButton::Screen, MenuButton::Exit};

struct StripSize {
  int width, height, cells;
};
// The strip of each menu-bar button: 153 x 21 in three cells (Save, Load), 150 x 21 in two
// (System), 309 x 21 in three (Main), 225 x 21 in three (Screen), 100 x 21 in two (Exit).
StripSize MenuButtonStrip(MenuButton b);
// Where the button lies on the bar.
int MenuButtonLeft(MenuButton b);
inline constexpr int kMenuButtonTop = 5;

// 8 bits: the caption in its normal, disabled and hot look (two-cell strips: normal and hot),
// on the bar's own background rows, so the opaque cells sit seamlessly on the bar.
FormPicture MenuButtonGlyph(MenuButton b);
// 640 x 38, 8 bits.
FormPicture MenuBarPicture();
// 128 x 32, four cells of 32 x 32 (normal, disabled, hot, down), 4 bits, on a key colour at the
// bottom-left of each cell.
FormPicture FontArrowGlyph(bool right);
// 16 x 16, 4 bits, a knob centred on the picture's centre, on a key colour.
FormPicture TrackPointerPicture();
// 640 x 480, 8 bits.
FormPicture SettingsBackground();

// The key colour of the transparent pictures.
inline constexpr uint32_t kFormKeyColour = 0xFF00FF;

}  // namespace tools
