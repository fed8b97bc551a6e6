/*
 * Draws the form pictures pixel by pixel and packs a picture into a bitmap file. Each drawing
 * starts from Blank and is painted with Put, later pixels replacing earlier ones. The menu glyphs
 * take their lettering from a text mask and share BarRow with the bar. Colours are counted only
 * when BmpFile packs the picture, so a drawing for 4 or 8 bits must keep to 16 or 256 different
 * ones.
 */
#include "tools/FormPictures.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "platform/Fonts.h"
#include "platform/Reader.h"

namespace tools {

namespace {

FormPicture Blank(int w, int h, int bits, uint32_t colour) {
  FormPicture p;
  p.width = w, p.height = h, p.bits = bits;
  p.pixels.assign(static_cast<size_t>(w) * h, colour);
  return p;
}

void Put(FormPicture& p, int x, int y, uint32_t c) {
  // Points outside the picture are dropped, which lets the shadow in MenuButtonGlyph step one row
  // below the strip.
  if (x >= 0 && y >= 0 && x < p.width && y < p.height) p.pixels[static_cast<size_t>(y) * p.width + x] = c;
}

uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 | static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
         static_cast<uint32_t>(std::clamp(b, 0, 255));
}

// Where the text's pixels lie: a mask of w x h drawn by the fonts module (1 bit, no smoothing).
std::vector<uint8_t> TextMask(std::string_view text, int height, int w, int h, int& textW) {
  std::vector<uint8_t> scratch(static_cast<size_t>(w) * h * 3, 0);
  platform::TextDC dc;
  dc.Bind(scratch.data(), w, h, w * 3, 3);
  dc.SelectFont(platform::GetFontHandle(platform::Font{platform::kDefaultFontName, height, 0}));
  dc.SetTransparent(true);
  dc.SetTextColor(0xFFFFFF);
  const platform::TextSize s = dc.TextExtent(text);
  textW = s.cx;
  dc.DrawText((w - s.cx) / 2, (h - s.cy) / 2, text);
  std::vector<uint8_t> mask(static_cast<size_t>(w) * h, 0);
  // The scratch rows are read from the last one up, while the mask is top-down. White text on a
  // zeroed buffer makes one channel enough to test.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask[static_cast<size_t>(y) * w + x] = scratch[(static_cast<size_t>(h - 1 - y) * w + x) * 3] != 0;
  return mask;
}

// The bar's colour at a row.
uint32_t BarRow(int y) {
  if (y == 0) return Rgb(96, 96, 150);
  if (y == 37) return Rgb(130, 130, 190);
  if (y == 36) return Rgb(20, 20, 44);
  // Row 18 gives t = 124, hence 52 - 17 = 35 for red and green and 104 - 32 = 72 for blue.
  const int t = y * 255 / 37;
  return Rgb(52 - t * 36 / 255, 52 - t * 36 / 255, 104 - t * 66 / 255);
}

// The captions are Shift-JIS bytes written as escapes, so they don't depend on the encoding of the
// source file.
const char* Caption(MenuButton b) {
  switch (b) {
    case MenuButton::Save: return "\x83\x5a\x81\x5b\x83\x75";  // セーブ
    case MenuButton::Load: return "\x83\x8d\x81\x5b\x83\x68";  // ロード
    case MenuButton::System: return "\x83\x56\x83\x58\x83\x65\x83\x80";  // システム
    case MenuButton::Main: return "\x83\x81\x83\x43\x83\x93\x83\x81\x83\x6a\x83\x85\x81\x5b";  // メインメニュー
    case MenuButton::Screen: return "\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93";  // スクリーン
    case MenuButton::Exit: return "\x8f\x49\x97\xb9";  // 終了
  }
  return "";
}

}  // namespace

std::vector<uint8_t> BmpFile(const FormPicture& p) {
  std::vector<uint32_t> palette;
  std::vector<uint8_t> index(p.pixels.size(), 0);
  if (p.bits < 24) {
    std::unordered_map<uint32_t, uint8_t> seen;
    const size_t most = size_t{1} << p.bits;
    for (size_t i = 0; i < p.pixels.size(); ++i) {
      auto it = seen.find(p.pixels[i]);
      if (it == seen.end()) {
        // One colour beyond the depth's limit gives up with an empty file. The limit also keeps
        // each index within a byte.
        if (palette.size() == most) return {};
        it = seen.emplace(p.pixels[i], static_cast<uint8_t>(palette.size())).first;
        palette.push_back(p.pixels[i]);
      }
      index[i] = it->second;
    }
    // The table is filled up to its full size with black, and offBits and the colour count in the
    // header both follow from that size.
    palette.resize(most, 0);
  }
  // Rows are rounded up to four bytes: 153 pixels of 8 bits are 1224 bits, and (1224 + 31) / 32 *
  // 4 = 156 bytes.
  const int pitch = (p.width * p.bits + 31) / 32 * 4;
  // A file header of 14 bytes, an info header of 40 and the palette come before the pixels; with
  // 256 colours they start at 54 + 1024 = 1078.
  const uint32_t offBits = 14 + 40 + static_cast<uint32_t>(palette.size()) * 4;
  const uint32_t imageSize = static_cast<uint32_t>(pitch) * p.height;
  platform::Writer w;
  w.U8('B'), w.U8('M');
  w.U32(offBits + imageSize);
  w.U32(0);
  w.U32(offBits);
  w.U32(40);
  w.I32(p.width);
  // A positive height means bottom-up rows, so the loop below must write the last row first.
  w.I32(p.height);
  w.U16(1);
  w.U16(static_cast<uint16_t>(p.bits));
  w.U32(0);
  w.U32(imageSize);
  w.I32(3780), w.I32(3780);  // 96 pixels per inch
  w.U32(static_cast<uint32_t>(palette.size()));
  w.U32(0);
  for (uint32_t c : palette) w.U8(static_cast<uint8_t>(c)), w.U8(static_cast<uint8_t>(c >> 8)), w.U8(static_cast<uint8_t>(c >> 16)), w.U8(0);
  for (int y = p.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(static_cast<size_t>(pitch), 0);
    for (int x = 0; x < p.width; ++x) {
      const size_t i = static_cast<size_t>(y) * p.width + x;
      // The leftmost pixel takes the highest bits: at 1 bit, x = 10 goes to bit 5 of byte 1; at 4
      // bits an even x takes the upper half. 24-bit pixels are stored blue, green, red.
      switch (p.bits) {
        case 1: row[x >> 3] |= static_cast<uint8_t>((index[i] & 1) << (7 - (x & 7))); break;
        case 4: row[x >> 1] |= static_cast<uint8_t>(x & 1 ? index[i] : index[i] << 4); break;
        case 8: row[x] = index[i]; break;
        default:
          row[x * 3] = static_cast<uint8_t>(p.pixels[i]);
          row[x * 3 + 1] = static_cast<uint8_t>(p.pixels[i] >> 8);
          row[x * 3 + 2] = static_cast<uint8_t>(p.pixels[i] >> 16);
          break;
      }
    }
    w.Bytes(row.data(), row.size());
  }
  return w.Data();
}

// The width covers the whole strip and must divide evenly by the cells: 153 / 3 = 51. The fallback
// has one cell, so that division by cells still works.
StripSize MenuButtonStrip(MenuButton b) {
  switch (b) {
    case MenuButton::Save: return {153, 21, 3};
    case MenuButton::Load: return {153, 21, 3};
    case MenuButton::System: return {150, 21, 2};
    case MenuButton::Main: return {309, 21, 3};
    case MenuButton::Screen: return {225, 21, 3};
    case MenuButton::Exit: return {100, 21, 2};
  }
  return {0, 0, 1};
}

// A position must leave room for one cell: Exit starts at 560, is 100 / 2 = 50 wide and ends
// before 610 on the 640-pixel bar.
int MenuButtonLeft(MenuButton b) {
  switch (b) {
    case MenuButton::Save: return 31;
    case MenuButton::Load: return 123;
    case MenuButton::System: return 207;
    case MenuButton::Main: return 318;
    case MenuButton::Screen: return 450;
    case MenuButton::Exit: return 560;
  }
  return 0;
}

FormPicture MenuBarPicture() {
  FormPicture p = Blank(640, 38, 8, 0);
  for (int y = 0; y < 38; ++y)
    for (int x = 0; x < 640; ++x) Put(p, x, y, BarRow(y));
  // A thin frame for each button's place.
  for (MenuButton b : kMenuButtons) {
    const StripSize s = MenuButtonStrip(b);
    // Only the line below the button is drawn; for Save it runs from x = 29 to 31 + 51 + 1 = 83 on
    // row 28, under the strip's rows 5 to 25.
    const int l = MenuButtonLeft(b) - 2, r = MenuButtonLeft(b) + s.width / s.cells + 1;
    for (int x = l; x <= r; ++x) Put(p, x, kMenuButtonTop + 23, Rgb(80, 80, 140));
  }
  return p;
}

FormPicture MenuButtonGlyph(MenuButton b) {
  const StripSize s = MenuButtonStrip(b);
  const int cw = s.width / s.cells;
  FormPicture p = Blank(s.width, s.height, 8, 0);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) Put(p, x, y, BarRow(kMenuButtonTop + y));
  int tw = 0;
  // Drawn once at the width of one cell and reused for all cells, which differ only in colour,
  // shadow and underline.
  const std::vector<uint8_t> mask = TextMask(Caption(b), -14, cw, s.height, tw);
  for (int c = 0; c < s.cells; ++c) {
    // Cell 1 of a three-cell strip is the disabled look; the last cell the hot (and down) one.
    const bool disabled = s.cells == 3 && c == 1;
    // The c > 0 test keeps a strip of a single cell in its normal look.
    const bool hot = c == s.cells - 1 && c > 0;
    const uint32_t face = disabled ? Rgb(84, 84, 108) : hot ? Rgb(255, 228, 140) : Rgb(214, 214, 236);
    // The cell's whole shadow is laid before its face; in a single pass a shadow pixel could cover
    // a face pixel already drawn.
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < cw; ++x) {
        if (!mask[static_cast<size_t>(y) * cw + x]) continue;
        if (!disabled) Put(p, c * cw + x + 1, y + 1, Rgb(0, 0, 0));
      }
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < cw; ++x)
        if (mask[static_cast<size_t>(y) * cw + x]) Put(p, c * cw + x, y, face);
    if (hot) {
      // The underline reaches two pixels past the text on both sides but stays off the cell's
      // outer columns. With cw = 51 and tw = 39 it runs from 4 to 46.
      const int l = (cw - tw) / 2 - 2;
      for (int x = std::max(l, 1); x < std::min(l + tw + 4, cw - 1); ++x) Put(p, c * cw + x, s.height - 2, face);
    }
  }
  return p;
}

FormPicture FontArrowGlyph(bool right) {
  FormPicture p = Blank(128, 32, 4, kFormKeyColour);
  const uint32_t outline = Rgb(24, 24, 60);
  const uint32_t faces[4] = {Rgb(200, 200, 236), Rgb(96, 96, 112), Rgb(255, 255, 255), Rgb(255, 228, 140)};
  for (int c = 0; c < 4; ++c) {
    // The down cell moves one pixel right and down, so the arrow looks pressed.
    const int shift = c == 3 ? 1 : 0;
    // A triangle 18 high, 10 deep, in the cell's middle.
    for (int y = -9; y <= 9; ++y) {
      // The depth shrinks from 10 in the middle row to 0 at the top and bottom; at y = 5 it is 10
      // - 50 / 9 = 5.
      const int depth = 10 - std::abs(y) * 10 / 9;
      for (int d = 0; d <= depth; ++d) {
        const int x = right ? 11 + d : 20 - d;
        const bool edge = d == depth || std::abs(y) == 9 || d == 0;
        Put(p, c * 32 + x + shift, 16 + y + shift, edge ? outline : faces[c]);
      }
    }
  }
  return p;
}

FormPicture TrackPointerPicture() {
  FormPicture p = Blank(16, 16, 4, kFormKeyColour);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Measured from the pixel's centre to the point (8, 8), so the knob comes out round and
      // symmetrical.
      const double dx = x + 0.5 - 8, dy = y + 0.5 - 8;
      const double r = std::sqrt(dx * dx + dy * dy);
      // The smaller disc is painted over this one, leaving a dark rim about one pixel wide.
      if (r <= 5.5) Put(p, x, y, Rgb(24, 24, 60));
      if (r <= 4.5) Put(p, x, y, dx + dy < -2 ? Rgb(255, 255, 255) : Rgb(200, 200, 236));
    }
  return p;
}

FormPicture SettingsBackground() {
  FormPicture p = Blank(640, 480, 8, 0);
  for (int y = 0; y < 480; ++y) {
    // t runs from 0 to 199, so the gradient has at most 200 colours; with the frame and the line
    // colour that still fits the 256 of 8 bits.
    const int t = y * 199 / 479;
    const uint32_t c = Rgb(30 - t * 20 / 199, 34 - t * 22 / 199, 86 - t * 54 / 199);
    for (int x = 0; x < 640; ++x) Put(p, x, y, c);
  }
  // A frame, and a line under each row of the page.
  const uint32_t frame = Rgb(96, 96, 160);
  for (int x = 6; x < 634; ++x) Put(p, x, 6, frame), Put(p, x, 473, frame);
  for (int y = 6; y < 474; ++y) Put(p, 6, y, frame), Put(p, 633, y, frame);
  // The lines lie 35 rows apart, from y = 42 to 12 + 420 + 30 = 462, above the lower frame line at
  // 473.
  for (int row = 0; row < 13; ++row)
    for (int x = 28; x < 612; ++x) Put(p, x, 12 + 35 * row + 30, Rgb(52, 56, 112));
  return p;
}

}  // namespace tools
