// Faces by name, metrics, glyph outlines, plain text into a surface, the family list.
#include "platform/Fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using namespace platform;

namespace {

// Names go in as CP932 bytes, written as escapes so that the encoding of the source file cannot
// change them.
const char* const kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";                // ＭＳ ゴシック
const char* const kMincho = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";                                // ＭＳ 明朝
const char* const kPGothic = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";       // ＭＳ Ｐゴシック

// Follows links to the real file and keeps only its name, so a font installed under an alias still
// compares equal. When the path cannot be resolved it comes back whole, and the failed comparison
// then shows it.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::canonical(path, ec);
  return ec ? path : p.filename().string();
}

FontHandle Gothic23() { return GetFontHandle(Font{kGothic, -23, 0}); }

// A bottom-up 24-bit surface with a test's view of it.
struct Surface {
  // The pitch is the row length in bytes rounded up to a multiple of 4: 30 pixels of 3 bytes make
  // 90, so the pitch is 92.
  int w, h, bpp, pitch;
  std::vector<uint8_t> bits;
  Surface(int w_, int h_, int bpp_ = 3, uint8_t fill = 0)
      : w(w_), h(h_), bpp(bpp_), pitch((w_ * bpp_ + 3) & ~3), bits(static_cast<size_t>(pitch) * h_, fill) {}
  // Here y counts down from the top while the rows lie bottom-up in memory, so y = 0 is the last
  // row of the buffer and y = h - 1 the first.
  uint8_t* at(int x, int y) { return bits.data() + static_cast<ptrdiff_t>(pitch) * (h - 1 - y) + x * bpp; }
  // The context is given a bare pointer into bits, so the surface must stay alive, and its vector
  // unresized, while the context draws.
  void bind(TextDC& dc) { dc.Bind(bits.data(), w, h, pitch, bpp); }
  // Counts exact matches of the first three bytes, in the order blue, green, red. It needs at
  // least 3 bytes per pixel.
  int count(uint8_t b, uint8_t g, uint8_t r) {
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = at(x, y);
        n += p[0] == b && p[1] == g && p[2] == r;
      }
    return n;
  }
};

}  // namespace

TEST(Fonts, StandardNamesResolveToTheIpaFaces) {
  struct {
    const char* name;
    const char* file;
  } cases[] = {
      {kGothic, "ipag.ttf"}, {kMincho, "ipam.ttf"}, {kPGothic, "ipagp.ttf"},
      {"MS Gothic", "ipag.ttf"}, {"IPAGothic", "ipag.ttf"},
      {"\x49\x50\x41\x83\x53\x83\x56\x83\x62\x83\x4e", "ipag.ttf"},  // IPAゴシック, the Japanese family name
  };
  for (auto& c : cases) {
    FontHandle f = GetFontHandle(Font{c.name, -23, 0});
    EXPECT_TRUE(FontResolved(f)) << c.file;
    EXPECT_EQ(Canonical(FontFile(f)), c.file);
  }
}

// A face that is not found still gives a usable handle: asking for an outline reports an error,
// but the metrics have a height, so layout code gets no zero line height.
TEST(Fonts, UnknownFaceHasNoOutlinesButStillMeasures) {
  for (const char* name : {"No Such Face", "sans-serif", ""}) {
    FontHandle f = GetFontHandle(Font{name, -23, 0});
    EXPECT_FALSE(FontResolved(f)) << name;
    GlyphMetrics gm;
    EXPECT_EQ(GlyphOutline(f, 0x8140, GlyphFormat::Gray8, gm, 0, nullptr), kGlyphError);
    EXPECT_GT(GetTextMetrics(f).Height, 0);
  }
}

TEST(Fonts, HeightsAndMetrics) {
  struct {
    int height;
    int pixels;
    int cell;  // expected metrics height, 0: not checked exactly
  } cases[] = {{-23, 23, 0}, {-12, 12, 0}, {16, 15, 16}, {30, 0, 30}, {0, 12, 0}};
  for (auto& c : cases) {
    FontHandle f = GetFontHandle(Font{kGothic, c.height, 0});
    TextMetrics m = GetTextMetrics(f);
    if (c.pixels) { EXPECT_EQ(FontPixelHeight(f), c.pixels) << c.height; }
    if (c.cell) { EXPECT_EQ(m.Height, c.cell) << c.height; }
    EXPECT_EQ(m.Ascent + m.Descent, m.Height);
    EXPECT_GE(m.Height, FontPixelHeight(f));
    EXPECT_GT(m.Descent, 0);
  }
  // A negative height is the em size: a full-width character advances by exactly that much.
  GlyphMetrics gm;
  ASSERT_NE(GlyphOutline(Gothic23(), 0x82A0, GlyphFormat::Gray8, gm, 0, nullptr), kGlyphError);  // あ
  EXPECT_EQ(gm.CellIncX, 23);
  // The resting font of a context: its descent shifts the backlog's text.
  EXPECT_EQ(GetTextMetrics(RestingFont()).Height, 16);
  EXPECT_EQ(GetTextMetrics(RestingFont()).Descent, 3);
}

TEST(Fonts, Gray8OutlineHas65LevelsInPaddedRows) {
  FontHandle f = Gothic23();
  for (uint16_t code : {0x8ABF, 0x82A0, 0x0041, 0x00B1}) {  // 漢, あ, A, ｱ (half-width)
    GlyphMetrics gm;
    // A call with size 0 and no buffer only asks for the number of bytes needed; the second call
    // below passes a buffer of just that size and must report the same box.
    uint32_t size = GlyphOutline(f, code, GlyphFormat::Gray8, gm, 0, nullptr);
    ASSERT_NE(size, kGlyphError) << std::hex << code;
    ASSERT_GT(gm.BlackBoxX, 0u);
    // Rows are padded to 4 bytes: a box 21 pixels wide has a stride of 24.
    const uint32_t stride = (gm.BlackBoxX + 3) & ~3u;
    EXPECT_EQ(size, stride * gm.BlackBoxY);
    EXPECT_GT(gm.OriginY, 0);
    EXPECT_LE(gm.OriginY, GetTextMetrics(f).Ascent);
    // Eight guard bytes follow the bitmap. They are filled with 0xEE, which is no valid grey
    // level, so a write past the end shows.
    std::vector<uint8_t> buf(size + 8, 0xEE);
    GlyphMetrics again;
    EXPECT_EQ(GlyphOutline(f, code, GlyphFormat::Gray8, again, size, buf.data()), size);
    EXPECT_EQ(again.BlackBoxX, gm.BlackBoxX);
    EXPECT_EQ(again.OriginX, gm.OriginX);
    int full = 0;
    for (uint32_t y = 0; y < gm.BlackBoxY; ++y)
      for (uint32_t x = 0; x < stride; ++x) {
        uint8_t v = buf[y * stride + x];
        EXPECT_LE(v, 64);
        if (x >= gm.BlackBoxX) { EXPECT_EQ(v, 0) << "padding"; }
        full += v == 64;
      }
    // At least one pixel must reach the top level 64; a scale that stopped short of it would pass
    // the upper bound above unnoticed.
    EXPECT_GT(full, 0);
    EXPECT_EQ(buf[size], 0xEE) << "written past the bitmap";
    // Too small a buffer is an error and writes nothing.
    std::vector<uint8_t> small(size - 1, 0xEE);
    EXPECT_EQ(GlyphOutline(f, code, GlyphFormat::Gray8, again, size - 1, small.data()), kGlyphError);
    EXPECT_EQ(small[0], 0xEE);
  }
}

TEST(Fonts, MonoOutlineMatchesTheGreyShape) {
  FontHandle f = Gothic23();
  GlyphMetrics gm;
  uint32_t size = GlyphOutline(f, 0x8ABF, GlyphFormat::Mono, gm, 0, nullptr);
  ASSERT_NE(size, kGlyphError);
  // Mono rows are padded to 32 bits. A width of 33 takes two words, 8 bytes a row, so two rows
  // make 16; a grey row of 5 pixels is padded to 8, which also makes 16 for two.
  EXPECT_EQ(size, (gm.BlackBoxX + 31) / 32 * 4 * gm.BlackBoxY);
  EXPECT_EQ(GlyphBitmapSize(GlyphFormat::Mono, 33, 2), 16u);
  EXPECT_EQ(GlyphBitmapSize(GlyphFormat::Gray8, 5, 2), 16u);
  std::vector<uint8_t> buf(size);
  ASSERT_EQ(GlyphOutline(f, 0x8ABF, GlyphFormat::Mono, gm, size, buf.data()), size);
  const uint32_t stride = (gm.BlackBoxX + 31) / 32 * 4;
  int set = 0;
  for (uint32_t y = 0; y < gm.BlackBoxY; ++y)
    for (uint32_t x = 0; x < stride * 8; ++x) {
      // The leftmost pixel is the highest bit of its byte: x = 10 is read from byte 1 with the
      // mask 0x20.
      bool on = buf[y * stride + x / 8] & (0x80 >> (x % 8));
      if (x >= gm.BlackBoxX) { EXPECT_FALSE(on) << "padding bit"; }
      set += on;
    }
  EXPECT_GT(set, 20);
}

// For a blank character a size of 0 is a success and must not be confused with kGlyphError: the
// advance is still filled in, and the caller needs it to move on.
TEST(Fonts, CharactersWithoutInkAreTrulyEmpty) {
  FontHandle f = Gothic23();
  struct {
    uint16_t code;
    int advance;
  } cases[] = {{0x8140, 23}, {0x0020, 12}};
  for (auto& c : cases)
    for (GlyphFormat fmt : {GlyphFormat::Gray8, GlyphFormat::Mono}) {
      GlyphMetrics gm;
      // A value that cannot be right, so the zero expected below proves that the call wrote the
      // field.
      gm.BlackBoxX = 99;
      uint8_t buf[16] = {};
      EXPECT_EQ(GlyphOutline(f, c.code, fmt, gm, 0, nullptr), 0u);
      EXPECT_EQ(GlyphOutline(f, c.code, fmt, gm, sizeof buf, buf), 0u);
      EXPECT_EQ(gm.BlackBoxX, 0u);
      EXPECT_EQ(gm.BlackBoxY, 0u);
      EXPECT_EQ(gm.OriginX, 0);
      EXPECT_EQ(gm.OriginY, 0);
      EXPECT_EQ(gm.CellIncX, c.advance);
    }
}

TEST(Fonts, CodesThatAreNotCp932AreErrors) {
  // Besides zero these are a lead byte with a trail byte out of range (0x8100, 0x81FF), two
  // single-byte characters packed together (0x4142) and a lead byte alone (0x0081).
  for (uint16_t code : {0x0000, 0x8100, 0x81FF, 0x4142, 0x0081}) {
    GlyphMetrics gm;
    EXPECT_EQ(GlyphOutline(Gothic23(), code, GlyphFormat::Gray8, gm, 0, nullptr), kGlyphError) << std::hex << code;
  }
}

// While a glyph source is set, GlyphOutline hands it the face name and the height as they were
// asked for and passes its result and metrics back unchanged, errors included.
TEST(Fonts, GlyphSourceStandsInUntilReset) {
  int calls = 0;
  SetGlyphSource([&](const std::string& name, int height, uint16_t code, GlyphFormat, GlyphMetrics& gm, uint32_t,
                     uint8_t*) -> uint32_t {
    ++calls;
    EXPECT_EQ(name, kGothic);
    EXPECT_EQ(height, -23);
    gm = GlyphMetrics{};
    gm.CellIncX = 7;
    return code == 0x8140 ? kGlyphError : 0;
  });
  GlyphMetrics gm;
  EXPECT_EQ(GlyphOutline(Gothic23(), 0x8140, GlyphFormat::Gray8, gm, 0, nullptr), kGlyphError);
  EXPECT_EQ(GlyphOutline(Gothic23(), 0x82A0, GlyphFormat::Gray8, gm, 0, nullptr), 0u);
  EXPECT_EQ(gm.CellIncX, 7);
  EXPECT_EQ(calls, 2);
  // The source holds references to this test's locals, so it has to be removed before they go out
  // of scope. The blank then measures 23 again, which shows that the real font is back.
  SetGlyphSource({});
  EXPECT_EQ(GlyphOutline(Gothic23(), 0x8140, GlyphFormat::Gray8, gm, 0, nullptr), 0u);
  EXPECT_EQ(gm.CellIncX, 23);
}

// Each setter returns the value it replaces, so a caller can put the old state back. The values
// expected first are the defaults of a new context: the resting font, opaque mode, colour 0 and no
// extra spacing.
TEST(Fonts, ContextStatePersistsAndSelectReturnsThePrevious) {
  TextDC dc;
  EXPECT_EQ(dc.CurrentFont(), RestingFont());
  EXPECT_FALSE(dc.IsTransparent());
  FontHandle old = dc.SelectFont(Gothic23());
  EXPECT_EQ(old, RestingFont());
  EXPECT_EQ(dc.Metrics().Height, GetTextMetrics(Gothic23()).Height);
  EXPECT_EQ(dc.SetTextColor(0x0000FF), 0u);
  EXPECT_EQ(dc.SetCharExtra(-1), 0);
  dc.SetTransparent(true);
  EXPECT_EQ(dc.TextColor(), 0x0000FFu);
  EXPECT_EQ(dc.CharExtra(), -1);
  EXPECT_TRUE(dc.IsTransparent());
  EXPECT_EQ(dc.SelectFont(old), Gothic23());
  EXPECT_EQ(dc.CurrentFont(), RestingFont());
  // Only the last member differs from the font in Gothic23, and the handle must still be the same
  // one, so handles can be compared to tell whether two fonts are equal.
  EXPECT_EQ(GetFontHandle(Font{kGothic, -23, 0xFF}), Gothic23()) << "one handle per face and height";
}

// Each pixel must hold either the exact text colour or the old fill, so the text is drawn without
// blended edges. A blended pixel would match neither and fail.
TEST(Fonts, TextGoesIntoTheSurfaceInTheTextColour) {
  Surface s(80, 40, 4, 0x77);
  TextDC dc;
  s.bind(dc);
  dc.SelectFont(Gothic23());
  dc.SetTransparent(true);
  // The colour keeps red in its low byte, whereas the surface stores blue first, so the bytes in
  // memory are expected as 33 22 11.
  dc.SetTextColor(0x00332211);  // red 0x11, green 0x22, blue 0x33
  std::vector<TextOutRecord> rec;
  // The context keeps a pointer to the vector and adds an entry for the text drawn, so rec must
  // outlive the drawing.
  dc.Record = &rec;
  dc.DrawText(2, 3, "\x8A\xBF");  // 漢
  int ink = 0, minY = 99, maxY = -1, minX = 99, maxX = -1;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      uint8_t* p = s.at(x, y);
      if (p[0] == 0x33 && p[1] == 0x22 && p[2] == 0x11) {
        ++ink;
        minY = std::min(minY, y), maxY = std::max(maxY, y), minX = std::min(minX, x), maxX = std::max(maxX, x);
      } else {
        EXPECT_TRUE(p[0] == 0x77 && p[1] == 0x77 && p[2] == 0x77);
      }
      EXPECT_EQ(p[3], 0x77) << "the fourth byte is left";
    }
  EXPECT_GT(ink, 30);
  EXPECT_GE(minX, 2);
  // One full-width character at x = 2 may cover the columns 2 to 24, as its advance is 23.
  EXPECT_LT(maxX, 2 + 23);
  EXPECT_GE(minY, 3);
  EXPECT_LT(maxY, 3 + GetTextMetrics(Gothic23()).Height);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].X, 2);
  EXPECT_EQ(rec[0].Y, 3);
  EXPECT_EQ(rec[0].Color, 0x00332211u);
  EXPECT_EQ(rec[0].Text, "\x8A\xBF");
  EXPECT_EQ(rec[0].FontHeight, -23);
  EXPECT_TRUE(rec[0].Transparent);
}

TEST(Fonts, TextIsClippedToTheSurfaceAndTheClip) {
  // Drawn half outside on every side: no write lands outside the surface (ASan watches).
  Surface s(30, 20);
  TextDC dc;
  s.bind(dc);
  dc.SelectFont(Gothic23());
  dc.SetTransparent(true);
  dc.SetTextColor(0xFFFFFF);
  // The text is 46 pixels wide, so at x = -30 only its last 16 columns can fall on the surface,
  // and at 29,19 only the corner pixel can.
  for (auto [x, y] : {std::pair{-10, -10}, {20, 10}, {-30, 0}, {29, 19}}) dc.DrawText(x, y, "\x8A\xBF\x8A\xBF");
  EXPECT_GT(s.count(255, 255, 255), 0);
  Surface c(40, 30);
  // Binding another surface leaves the font, the colour and the mode as they were, so the text
  // below needs no new setup.
  c.bind(dc);
  // The right and bottom edges are exclusive: columns and rows 5 to 14 may be drawn.
  TextRect clip{5, 5, 15, 15};
  dc.DrawText(0, 0, "\x8A\xBF", &clip);
  int ink = 0;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.at(x, y)[0]) {
        ++ink;
        EXPECT_TRUE(x >= 5 && x < 15 && y >= 5 && y < 15) << x << "," << y;
      }
  EXPECT_GT(ink, 0);
}

TEST(Fonts, OpaqueModeFillsTheCells) {
  Surface s(60, 30);
  TextDC dc;
  s.bind(dc);
  dc.SelectFont(Gothic23());
  dc.SetBackColor(0x0000FF);  // red
  // A new context is opaque, so no mode is set here. Spaces have no ink, so whatever is counted
  // can only be background, which must cover both cells completely.
  dc.DrawText(0, 0, "\x81\x40\x81\x40");  // two full-width spaces: 46 x cell height of background
  EXPECT_EQ(s.count(0, 0, 255), 46 * GetTextMetrics(Gothic23()).Height);
}

TEST(Fonts, ExtentAddsTheCharacterExtraAndDropsALoneLeadByte) {
  TextDC dc;
  dc.SelectFont(Gothic23());
  struct {
    const char* text;
    int extra;
    int cx;
  } cases[] = {
      {"\x82\xA0\x82\xA2", 0, 46},  // あい
      {"\x82\xA0\x82\xA2", -1, 44},
      {"AB", 0, 24},
      {"\x82\xA0\x82", 0, 23},  // a lead byte at the end
      {"", 0, 0},
  };
  for (auto& c : cases) {
    dc.SetCharExtra(c.extra);
    TextSize sz = dc.TextExtent(c.text);
    EXPECT_EQ(sz.cx, c.cx) << c.text;
    EXPECT_EQ(sz.cy, GetTextMetrics(Gothic23()).Height);
  }
}

TEST(Fonts, FixedPitchJapaneseFamiliesListTheStandardNames) {
  std::vector<std::string> list = FixedPitchJapaneseFamilies();
  ASSERT_GE(list.size(), 2u);
  // The two standard names must come first and in this order; what follows them depends on the
  // fonts installed.
  EXPECT_EQ(list[0], kGothic);
  EXPECT_EQ(list[1], kMincho);
  for (auto& n : list) {
    EXPECT_NE(n, kPGothic) << "proportional";
    EXPECT_NE(n, "IPAGothic") << "listed under its standard name";
    // A leading @ marks the variant of a face for vertical text.
    EXPECT_NE(n[0], '@');
    EXPECT_TRUE(FontResolved(GetFontHandle(Font{n, -23, 0}))) << n;
  }
}
