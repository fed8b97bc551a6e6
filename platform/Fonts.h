// Fonts: faces by name and height, text metrics, glyph outlines (65 grey levels or 1 bit),
// plain text drawn into a pixel surface, text extents, and the fixed-pitch Japanese families.
// FreeType and fontconfig underneath; the headless form uses the same font files, so pictures
// of text are repeatable.
//
// Face names arrive as CP932. "ＭＳ ゴシック", "ＭＳ 明朝" and "ＭＳ Ｐゴシック" (and
// "ＭＳ Ｐ明朝") resolve to IPA Gothic, IPA Mincho, IPA PGothic (IPA PMincho); any other name is
// looked up as a fontconfig family. A name that no installed scalable face carries has no glyph
// outlines (kGlyphError); plain text in such a font is drawn with the substitute face IPA
// PGothic, as a font mapper would.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "ＭＳ Ｐゴシック", the face of a font with default properties.
inline constexpr const char* kDefaultFontName = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";
inline constexpr int kDefaultFontHeight = -12;

// The font object the game's code holds (the class library's font): face and height. A negative
// height is the character height (em size) in pixels, a positive one the cell height
// (ascent + descent); 0 means the default height.
struct Font {
  std::string Name = kDefaultFontName;
  int Height = kDefaultFontHeight;
  uint32_t Color = 0;  // 0x00BBGGRR
  void Assign(const Font& f) { *this = f; }
  bool operator==(const Font&) const = default;
};

// One resolved font: interned per (name, height), lives until the process ends.
struct FontFace;
using FontHandle = const FontFace*;
FontHandle GetFontHandle(const Font& font);
// The font a fresh device context holds between drawing operations: "ＭＳ ゴシック" with a cell
// height of 16 pixels.
FontHandle RestingFont();

// Name and height the handle was made for.
const std::string& FontName(FontHandle h);
int FontHeight(FontHandle h);
// The character height in pixels after resolution (em size).
int FontPixelHeight(FontHandle h);
// True when the name resolved to an installed scalable face.
bool FontResolved(FontHandle h);
// The font file the name resolved to, empty when it did not.
std::string FontFile(FontHandle h);

constexpr uint32_t kGlyphError = 0xFFFFFFFFu;

// Black box of the glyph's ink, its top-left corner relative to the pen on the baseline
// (OriginY counted upwards) and the pen advance.
struct GlyphMetrics {
  uint32_t BlackBoxX = 0;
  uint32_t BlackBoxY = 0;
  int32_t OriginX = 0;
  int32_t OriginY = 0;
  int16_t CellIncX = 0;
  int16_t CellIncY = 0;
};

struct TextMetrics {
  int32_t Height = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t InternalLeading = 0;
  int32_t ExternalLeading = 0;
  int32_t AveCharWidth = 0;
  int32_t MaxCharWidth = 0;
};

// Gray8: one byte per pixel, levels 0 to 64, rows padded to 4 bytes, top row first.
// Mono: one bit per pixel, most significant bit first, rows padded to 4 bytes, top row first.
enum class GlyphFormat { Gray8, Mono };

// Bytes of a glyph bitmap of the given black box in a format.
uint32_t GlyphBitmapSize(GlyphFormat format, uint32_t width, uint32_t height);

// The glyph outline of one character code (lead * 256 + trail, or the single byte):
// with no buffer (or size 0) returns the bytes the bitmap needs; otherwise writes the bitmap
// and returns its size. kGlyphError when the font did not resolve, the code is not CP932 or the
// buffer is too small. A character without ink (a space) has size 0, a 0 x 0 black box at the
// origin and its advance.
uint32_t GlyphOutline(FontHandle font, uint16_t code, GlyphFormat format, GlyphMetrics& metrics,
                      uint32_t size, uint8_t* buffer);

// Metrics of the font (of the substitute face when the name did not resolve).
TextMetrics GetTextMetrics(FontHandle font);

// Tests replace the glyph source: the function stands for the outline call on every font until
// it is reset with an empty function.
using GlyphSource = std::function<uint32_t(const std::string& name, int height, uint16_t code, GlyphFormat format,
                                           GlyphMetrics& metrics, uint32_t size, uint8_t* buffer)>;
void SetGlyphSource(GlyphSource source);

struct TextSize {
  int cx = 0;
  int cy = 0;
};

struct TextRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};

// One plain-text output, as a recording context keeps it.
struct TextOutRecord {
  int X = 0;
  int Y = 0;
  uint32_t Color = 0;
  int CharExtra = 0;
  bool Transparent = false;
  std::string Text;
  std::string FontName;
  int FontHeight = 0;
};

// A device context for text over a bottom-up pixel surface of 3- or 4-byte pixels (blue, green,
// red, alpha): the selected font, the text colour, the background mode and colour and the
// character extra persist between calls. Text is drawn 1 bit per pixel (no smoothing) in the
// text colour; a 4th byte is left alone. The origin of a text is the top-left of its cell; the
// baseline lies at y + ascent.
class TextDC {
 public:
  TextDC();

  // The surface drawn into; a context without one draws nothing (measuring still works).
  void Bind(uint8_t* bits, int width, int height, int pitch, int bytesPerPixel);
  bool HasSurface() const { return Bits != nullptr; }

  // Selects a font and returns the one it replaces.
  FontHandle SelectFont(FontHandle font);
  FontHandle CurrentFont() const { return Selected; }

  TextMetrics Metrics() const { return GetTextMetrics(Selected); }
  uint32_t GlyphOutline(uint16_t code, GlyphFormat format, GlyphMetrics& metrics, uint32_t size,
                        uint8_t* buffer) const {
    return platform::GlyphOutline(Selected, code, format, metrics, size, buffer);
  }

  uint32_t SetTextColor(uint32_t colorref);
  uint32_t TextColor() const { return Color; }
  void SetBackColor(uint32_t colorref) { BackColor = colorref; }
  // Transparent leaves the pixels behind the text; opaque fills each character cell first.
  void SetTransparent(bool on) { Transparent = on; }
  bool IsTransparent() const { return Transparent; }
  // Pixels added after every character; returns the previous value.
  int SetCharExtra(int extra);
  int CharExtra() const { return Extra; }

  // Draws CP932 text with the cell's top-left at (x, y), inside clip when given. A lead byte at
  // the end of the text is dropped.
  void DrawText(int x, int y, std::string_view text, const TextRect* clip = nullptr);
  // Width (advances plus the character extra) and height (the font's cell height) of the text.
  TextSize TextExtent(std::string_view text) const;

  // When set, every DrawText is appended here as well (drawn or not).
  std::vector<TextOutRecord>* Record = nullptr;

 private:
  uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int Pitch = 0;
  int BytesPerPixel = 0;
  FontHandle Selected = nullptr;
  uint32_t Color = 0;
  uint32_t BackColor = 0xFFFFFF;
  bool Transparent = false;
  int Extra = 0;
};

// Fixed-pitch Japanese TrueType families by CP932 name: families covering Japanese whose
// spacing is fixed (dual or mono). The IPA faces behind the standard names are listed under
// those names ("ＭＳ ゴシック", "ＭＳ 明朝") first; the others follow by name.
std::vector<std::string> FixedPitchJapaneseFamilies();

}  // namespace platform
