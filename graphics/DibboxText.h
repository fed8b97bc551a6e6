// Text of the graphics engine: the glyph cache (TFontCash), the message-window layouts
// (tagTXTLAYOUT) and the counting of double-byte characters. The text members and operations of
// TDIBBox are declared in its text block; their code is in DibboxText.cpp.
// Included from graphics/Dibbox.h only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Fonts.h"

// The class library's font object: face name (CP932) and height (negative: character height).
using TFont = platform::Font;

// 16.16 fixed-point values and the 2x2 transformation of glyph outlines.
struct FIXED {
  uint16_t fract = 0;
  int16_t value = 0;
};
struct MAT2 {
  FIXED eM11, eM12, eM21, eM22;
};
FIXED FloatToFixed(double x);
MAT2 IdentityMatrix();

// Number of double-byte characters up to the terminating zero; a lead byte right before the
// zero counts one.
int CountWideChars(const char* text);

// Pixel height of a font: minus its height for the character heights the game uses.
int FontPixels(const TFont& font);

struct tagGLYPHNODE {
  int Slot = 0;
  uint16_t Code = 0;  // 0 for none
  uint8_t* Bits = nullptr;
  tagGLYPHNODE* Prev = nullptr;  // more recently used, null at Head
  tagGLYPHNODE* Next = nullptr;  // less recently used, null at Tail
  platform::GlyphMetrics Metrics;
};

// The glyph cache: the most recently drawn characters rendered as outlined 65-level bitmaps,
// indexed by their double-byte code and replaced least recently used first.
class TFontCash {
 public:
  std::string Name;
  int PixelHeight = 0;
  std::vector<tagGLYPHNODE> Nodes;
  std::vector<uint8_t> Store;
  int Count = 100;
  std::unique_ptr<TFont> Font = std::make_unique<TFont>();
  MAT2 Matrix = IdentityMatrix();
  std::vector<tagGLYPHNODE*> Index = std::vector<tagGLYPHNODE*>(32768, nullptr);  // code - 0x8000
  tagGLYPHNODE* Head = nullptr;
  tagGLYPHNODE* Tail = nullptr;
  uint8_t Levels[65] = {};

  static constexpr size_t kWorkSize = 2048;

  TFontCash();
  TFontCash(const TFontCash&) = delete;
  TFontCash& operator=(const TFontCash&) = delete;

  void SetFont(const TFont& font);
  void SetCount(int n);
  void Clear();
  // ((PixelHeight + 1)^2 + 7) rounded down to a multiple of 8.
  size_t SlotSize() const { return SlotBytes; }

  // The rendered glyph of code in the font selected into dc, through the cache.
  uint8_t* GetGlyph(uint16_t code, platform::TextDC* dc, platform::GlyphMetrics& metrics);
  // Renders one glyph into out (capacity bytes; the slot size unless given), without caching.
  void RenderGlyph(uint16_t code, platform::TextDC* dc, uint8_t* out, platform::GlyphMetrics& metrics,
                   size_t capacity = 0);

  // The level curve: Levels[v] = floor(64 (v/64)^0.4 + 0.5), then Levels[64] = 63.
  static void BuildLevels(uint8_t levels[65]);
  // The outlined rendering of a grey source (rows (W + 3) & ~3 bytes) into out: W + 1 by
  // H + 1 levels in rows (W + 4) & ~3, cut to fit capacity. Returns the output's black box.
  static void OutlineGlyph(const uint8_t levels[65], const uint8_t* source, uint32_t w, uint32_t h, uint8_t* out,
                           size_t capacity, uint32_t& outW, uint32_t& outH);

 private:
  void Allocate();
  size_t SlotBytes = 8;
  std::vector<uint8_t> Work = std::vector<uint8_t>(kWorkSize);
};

struct tagWINDOWIMAGE {
  int X = 0;
  int Y = 0;
  TDIBUnit* Image = nullptr;  // owned
  tagWINDOWIMAGE() = default;
  tagWINDOWIMAGE(const tagWINDOWIMAGE&) = delete;
  tagWINDOWIMAGE& operator=(const tagWINDOWIMAGE&) = delete;
  ~tagWINDOWIMAGE();
};

// One message window: font, text origin, rows and columns, spacing, alignment, window pictures
// and the pen of the text being drawn.
struct tagTXTLAYOUT {
  std::string Name;
  std::unique_ptr<TFont> Font = std::make_unique<TFont>();
  int X = 0;
  int Y = 0;
  int Rows = 0;
  int Columns = 0;
  int LineSpacing = 0;
  int CharSpacing = 0;
  int CharCount = 0;
  int LineCount = 0;
  int TextLength = 0;
  int LineStartX = 0;
  int LineStartY = 0;
  int PenX = 0;
  int PenY = 0;
  int Align = 0;  // 0 left, 1 right, 2 centre
  int16_t Index = 0;
  int16_t ColorIndex = 0;
  uint8_t Visible = 1;
  RECT Bounds{};
  TOwnedList<tagWINDOWIMAGE> WindowImages;
  std::string Speaker;
  TDIBUnit* Face = nullptr;     // not owned
  TDIBUnit* WinUnit = nullptr;  // not owned
  const char* Text = nullptr;
  platform::FontHandle OldFont = nullptr;  // non-null while drawing is open
  uint8_t* PenPixel = nullptr;
  TDIBUnit* Target = nullptr;
  TFontCash* FontCash = nullptr;  // not owned

  tagTXTLAYOUT() = default;
  explicit tagTXTLAYOUT(std::string name) : Name(std::move(name)) {}
  tagTXTLAYOUT(const tagTXTLAYOUT&) = delete;
  tagTXTLAYOUT& operator=(const tagTXTLAYOUT&) = delete;

  int CharPitch() const { return CharSpacing + FontPixels(*Font); }
  int LinePitch() const { return LineSpacing + FontPixels(*Font); }
};
