/*
 * Measures and draws CP932 text through fontconfig and FreeType, in the manner of a Windows device
 * context. GetFontHandle builds one FontFace for a name and height: it finds the file, opens it at
 * a pixel size and works out the metrics. From there GlyphOutline hands out single glyph bitmaps
 * and, unless a GlyphSource is set, needs the face asked for, while TextDC also works with a
 * substitute. The caches live in one Registry without a lock, and handles point into it, valid
 * until the program exits.
 */
#include "platform/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/Text.h"

namespace platform {

namespace {

// The standard Japanese faces of the game's settings and their IPA stand-ins.
struct Alias {
  const char* name;    // CP932
  const char* family;  // fontconfig family
};
// Names are compared byte for byte. The order matters: the first entry is the resting font, and
// the CP932 spellings must stand before the ASCII ones for FixedPitchJapaneseFamilies to report
// them.
constexpr Alias kAliases[] = {
    {"\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e", "IPAGothic"},                  // ＭＳ ゴシック
    {"\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9", "IPAMincho"},                                  // ＭＳ 明朝
    {"\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e", "IPAPGothic"},         // ＭＳ Ｐゴシック
    {"\x82\x6c\x82\x72\x20\x82\x6f\x96\xbe\x92\xa9", "IPAPMincho"},                         // ＭＳ Ｐ明朝
    {"MS Gothic", "IPAGothic"},
    {"MS Mincho", "IPAMincho"},
    {"MS PGothic", "IPAPGothic"},
    {"MS PMincho", "IPAPMincho"},
};
// Plain text in a face that is not installed is drawn in this one.
constexpr const char* kSubstituteFamily = "IPAPGothic";
constexpr int kDefaultPixels = 12;

// One bit per pixel, top row first, the leftmost pixel in the high bit. left and top place the
// bitmap from the pen and the baseline. A blank glyph has no bits but keeps its advance.
struct MonoGlyph {
  int left = 0, top = 0, width = 0, rows = 0, pitch = 0, advance = 0;
  std::vector<uint8_t> bits;
};

}  // namespace

// One font at one height. The FreeType faces are borrowed from Registry::Faces and may be shared
// with another FontFace, so they are not released here.
struct FontFace {
  std::string Name;
  int Height = 0;
  bool Resolved = false;
  std::string File;
  FT_Face Face = nullptr;      // the resolved face at its size, null when not resolved
  FT_Face DrawFace = nullptr;  // Face, or the substitute for plain text
  int Pixels = 0;
  TextMetrics Metrics;
  std::unordered_map<uint32_t, MonoGlyph> Mono;  // plain-text glyphs by Unicode scalar
};

namespace {

struct FileRef {
  std::string path;
  int index = 0;
};

struct Registry {
  FT_Library Lib = nullptr;
  std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> Fonts;
  // Keyed by file, index and pixel size, since a FreeType face carries its current size. A null
  // face records a failed open, so that it is not tried again.
  std::map<std::tuple<std::string, int, int>, FT_Face> Faces;
  std::map<std::string, std::optional<FileRef>> Files;  // by family
  std::vector<uint32_t> Unicode;                        // CP932 code -> scalar, lazily
  GlyphSource Source;
  // The last glyph rendered for an outline, so that a size query and the fetch that follows
  // render once.
  FT_Face LastFace = nullptr;
  uint32_t LastCode = 0;
  GlyphFormat LastFormat = GlyphFormat::Gray8;
  GlyphMetrics LastMetrics;
  std::vector<uint8_t> LastBits;
  bool LastValid = false;

  Registry() {
    if (FT_Init_FreeType(&Lib) != 0) Lib = nullptr;
    FcInit();
  }
  ~Registry() {
    // The faces go before the library, because FT_Done_FreeType would free them as well and leave
    // these pointers dangling.
    for (auto& [k, f] : Faces) FT_Done_Face(f);
    if (Lib) FT_Done_FreeType(Lib);
    FcFini();
  }
};

// Built on first use, which the language makes safe between threads; the maps inside are not
// locked, so font work has to stay on one thread or be locked by the callers.
Registry& Reg() {
  static Registry r;
  return r;
}

// Lies above the last Unicode scalar, 0x10FFFF, so it cannot be mistaken for a converted
// character.
constexpr uint32_t kUnset = 0xFFFFFFFFu;

uint32_t ToUnicode(uint16_t code) {
  auto& r = Reg();
  if (r.Unicode.empty()) r.Unicode.assign(65536, kUnset);
  uint32_t& u = r.Unicode[code];
  // Callers take a result of 0 as no character: DrawText then shows no glyph and GlyphOutline
  // reports an error.
  if (u == kUnset) u = code == 0 ? 0 : Cp932CodeToUnicode(code);
  return u;
}

bool SameFamily(const char* a, const char* b) {
  return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a), reinterpret_cast<const FcChar8*>(b)) == 0;
}

// The regular scalable face of a fontconfig family, matched exactly (no generic fallback).
std::optional<FileRef> FindFamily(const std::string& family) {
  auto& r = Reg();
  auto it = r.Files.find(family);
  if (it != r.Files.end()) return it->second;
  std::optional<FileRef> found;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // The substitution adds fallback families, so the match below may well be another font; that is
  // why its family names are compared with the one asked for.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, pat, &res);
  if (m) {
    bool same = false;
    FcChar8* fam = nullptr;
    // A font can carry several family names, such as an English and a Japanese one, and any of
    // them may match.
    for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
      if (SameFamily(reinterpret_cast<const char*>(fam), family.c_str())) same = true;
    FcBool scalable = FcFalse;
    FcPatternGetBool(m, FC_SCALABLE, 0, &scalable);
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetInteger(m, FC_INDEX, 0, &index);
    // The string belongs to the pattern, so FileRef takes its own copy before the pattern is
    // destroyed.
    if (same && scalable && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch)
      found = FileRef{reinterpret_cast<const char*>(file), index};
    FcPatternDestroy(m);
  }
  FcPatternDestroy(pat);
  // A miss is stored too, so a font installed later is not noticed while the program runs.
  r.Files.emplace(family, found);
  return found;
}

// The fontconfig family a CP932 face name stands for.
std::string FamilyOf(const std::string& name) {
  for (const auto& a : kAliases)
    if (name == a.name) return a.family;
  std::string u;
  // A name that does not convert gives an empty family, which sends Build to the substitute.
  if (!Cp932ToUtf8(name, u)) return {};
  return u;
}

FT_Face OpenFace(const FileRef& f, int pixels) {
  auto& r = Reg();
  if (!r.Lib) return nullptr;
  auto key = std::make_tuple(f.path, f.index, pixels);
  auto it = r.Faces.find(key);
  if (it != r.Faces.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(r.Lib, f.path.c_str(), f.index, &face) != 0) face = nullptr;
  // A width of 0 tells FreeType to use the same size as the height.
  if (face && (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0)) {
    FT_Done_Face(face);
    face = nullptr;
  }
  // FT_Get_Char_Index looks in the selected charmap, and the callers pass it Unicode scalars.
  if (face) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  r.Faces.emplace(key, face);
  return face;
}

// Font design units. The defaults serve when no face can be opened: 1802 + 246 = 2048, so the cell
// is as high as the em.
struct VerticalUnits {
  int upem = 2048, ascent = 1802, descent = 246, avg = 1024;
};

VerticalUnits UnitsOf(const FileRef& f) {
  VerticalUnits u;
  // The values read here are in design units and do not depend on the size; 16 is just a size to
  // open the face with.
  FT_Face face = OpenFace(f, 16);
  if (!face) return u;
  u.upem = face->units_per_EM ? face->units_per_EM : 2048;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // The usWin values are the ones Windows builds its text cell from. Without them the face's
  // general values serve, where the descender is negative below the baseline and has to change
  // sign.
  if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    u.ascent = os2->usWinAscent;
    u.descent = os2->usWinDescent;
    u.avg = os2->xAvgCharWidth;
  } else {
    u.ascent = face->ascender;
    u.descent = -face->descender;
    u.avg = face->max_advance_width / 2;
  }
  // Build divides by this sum, so it must be positive.
  if (u.ascent + u.descent <= 0) u.ascent = u.upem, u.descent = 0;
  return u;
}

// Halves go up: 2.5 gives 3 and -2.5 gives -2.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Follows the Windows meaning of a height: negative is the em in pixels, positive the whole cell,
// 0 the default. With an em of 1000, ascent 880 and descent 270, a height of 23 gives 23 * 1000 /
// 1150 = 20 pixels, ascent 18, descent 5 and internal leading 3; a height of -20 comes to the
// same.
void Build(FontFace& f) {
  std::string family = FamilyOf(f.Name);
  std::optional<FileRef> file = family.empty() ? std::nullopt : FindFamily(family);
  // The metrics come from the file that draws, so text in a missing face is laid out by the
  // substitute's measures.
  std::optional<FileRef> drawFile = file ? file : FindFamily(kSubstituteFamily);
  VerticalUnits u = drawFile ? UnitsOf(*drawFile) : VerticalUnits{};
  int cell = 0;
  if (f.Height < 0) {
    f.Pixels = -f.Height;
  } else if (f.Height > 0) {
    cell = f.Height;
    f.Pixels = std::max(1, Round(static_cast<double>(cell) * u.upem / (u.ascent + u.descent)));
  } else {
    f.Pixels = kDefaultPixels;
  }
  if (file) {
    f.Face = OpenFace(*file, f.Pixels);
    // Resolved speaks of the face asked for; a substitute leaves it false and File empty.
    f.Resolved = f.Face != nullptr;
    if (f.Resolved) f.File = file->path;
  }
  f.DrawFace = f.Face ? f.Face : (drawFile ? OpenFace(*drawFile, f.Pixels) : nullptr);
  TextMetrics& m = f.Metrics;
  if (cell > 0) {
    m.Ascent = Round(static_cast<double>(cell) * u.ascent / (u.ascent + u.descent));
    // Taken as the remainder, so that rounding cannot make the two differ from the cell asked for.
    m.Descent = cell - m.Ascent;
  } else {
    m.Ascent = Round(static_cast<double>(f.Pixels) * u.ascent / u.upem);
    m.Descent = Round(static_cast<double>(f.Pixels) * u.descent / u.upem);
  }
  m.Height = m.Ascent + m.Descent;
  m.InternalLeading = std::max(0, m.Height - f.Pixels);
  m.ExternalLeading = 0;
  m.AveCharWidth = Round(static_cast<double>(f.Pixels) * u.avg / u.upem);
  m.MaxCharWidth = f.Pixels;
  if (f.DrawFace) {
    const FT_BBox& b = f.DrawFace->bbox;
    m.MaxCharWidth = Round(static_cast<double>(f.Pixels) * (b.xMax - b.xMin) / u.upem);
  }
}

bool HasInk(const FT_Bitmap& bm) {
  const int bytes = bm.pixel_mode == FT_PIXEL_MODE_MONO ? static_cast<int>((bm.width + 7) / 8) : static_cast<int>(bm.width);
  // The order of the rows does not matter when looking for ink, so the size of the pitch is
  // enough.
  const int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
  for (uint32_t y = 0; y < bm.rows; ++y)
    for (int x = 0; x < bytes; ++x)
      if (bm.buffer[static_cast<ptrdiff_t>(y) * pitch + x]) return true;
  return false;
}

// Renders one glyph of a face: FreeType's grey coverage 0-255 becomes the levels 0-64 as
// (c * 64 + 127) / 255; a glyph without ink gives a 0 x 0 black box and no bytes.
bool Render(FT_Face face, uint32_t unicode, GlyphFormat format, GlyphMetrics& gm, std::vector<uint8_t>& out) {
  FT_UInt index = FT_Get_Char_Index(face, unicode);
  // Embedded bitmaps are refused, so that the glyph comes from its outline. The target picks the
  // hinting that suits the later rendering.
  FT_Int32 flags = FT_LOAD_NO_BITMAP | (format == GlyphFormat::Mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  if (FT_Load_Glyph(face, index, flags) != 0) return false;
  FT_GlyphSlot g = face->glyph;
  gm = GlyphMetrics{};
  // The advance is in 64ths of a pixel and is rounded: 500 gives (500 + 32) >> 6 = 8. It is set
  // before the return for blank glyphs, so a space still moves the pen.
  gm.CellIncX = static_cast<int16_t>((g->advance.x + 32) >> 6);
  out.clear();
  if (g->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(g, format == GlyphFormat::Mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
    return false;
  const FT_Bitmap& bm = g->bitmap;
  if (bm.width == 0 || bm.rows == 0 || !HasInk(bm)) return true;
  gm.BlackBoxX = bm.width;
  gm.BlackBoxY = bm.rows;
  gm.OriginX = g->bitmap_left;
  gm.OriginY = g->bitmap_top;
  out.assign(GlyphBitmapSize(format, bm.width, bm.rows), 0);
  const int srcPitch = bm.pitch;
  // With a negative pitch the bottom row comes first in memory. The start then moves to the last
  // stored row, which is the top one, and adding the pitch walks down the picture in both cases.
  const uint8_t* rowBase = srcPitch >= 0 ? bm.buffer : bm.buffer - srcPitch * static_cast<int>(bm.rows - 1);
  if (format == GlyphFormat::Gray8) {
    // Rows are padded to four bytes, as GlyphBitmapSize counts them: a width of 13 takes 16.
    uint32_t stride = (bm.width + 3) & ~3u;
    for (uint32_t y = 0; y < bm.rows; ++y) {
      const uint8_t* s = rowBase + static_cast<ptrdiff_t>(y) * srcPitch;
      uint8_t* d = out.data() + y * stride;
      if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // 255 gives 16447 / 255 = 64, 128 gives 32 and 1 gives 0.
        for (uint32_t x = 0; x < bm.width; ++x) d[x] = static_cast<uint8_t>((s[x] * 64 + 127) / 255);
      } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        // A set bit becomes the full level, 64.
        for (uint32_t x = 0; x < bm.width; ++x) d[x] = (s[x >> 3] & (0x80 >> (x & 7))) ? 64 : 0;
      }
    }
  } else {
    // Rows are padded to 32 bits: a width of 33 takes 8 bytes, of which 5 are copied and the rest
    // stay zero.
    uint32_t stride = (bm.width + 31) / 32 * 4;
    uint32_t bytes = (bm.width + 7) / 8;
    for (uint32_t y = 0; y < bm.rows; ++y) {
      const uint8_t* s = rowBase + static_cast<ptrdiff_t>(y) * srcPitch;
      uint8_t* d = out.data() + y * stride;
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        std::memcpy(d, s, bytes);
      } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        // Coverage of at least 128, about half, sets the pixel.
        for (uint32_t x = 0; x < bm.width; ++x)
          if (s[x] >= 128) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
  }
  return true;
}

// Returns null when the font has no face to draw with. Otherwise the glyph is rendered once and
// kept, even if loading failed; it then has no bits and an advance of 0.
const MonoGlyph* TextGlyph(FontFace& f, uint32_t unicode) {
  auto it = f.Mono.find(unicode);
  if (it != f.Mono.end()) return &it->second;
  if (!f.DrawFace) return nullptr;
  FT_Face face = f.DrawFace;
  MonoGlyph mg;
  // A character the face lacks has index 0, which loads the font's own missing-glyph shape.
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, unicode), FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0) {
    FT_GlyphSlot g = face->glyph;
    mg.advance = static_cast<int>((g->advance.x + 32) >> 6);
    if (g->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(g, FT_RENDER_MODE_MONO) == 0) {
      const FT_Bitmap& bm = g->bitmap;
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.width > 0 && bm.rows > 0) {
        mg.left = g->bitmap_left;
        mg.top = g->bitmap_top;
        mg.width = static_cast<int>(bm.width);
        mg.rows = static_cast<int>(bm.rows);
        // Rows are packed to whole bytes here, without the 32-bit padding of GlyphOutline.
        mg.pitch = (mg.width + 7) / 8;
        mg.bits.assign(static_cast<size_t>(mg.pitch) * mg.rows, 0);
        const int srcPitch = bm.pitch;
        const uint8_t* rowBase =
            srcPitch >= 0 ? bm.buffer : bm.buffer - srcPitch * static_cast<int>(bm.rows - 1);
        for (int y = 0; y < mg.rows; ++y)
          std::memcpy(mg.bits.data() + static_cast<size_t>(y) * mg.pitch,
                      rowBase + static_cast<ptrdiff_t>(y) * srcPitch, static_cast<size_t>(mg.pitch));
      }
    }
  }
  // The pointer stays good while the cache grows, since an unordered_map does not move its
  // elements.
  return &f.Mono.emplace(unicode, std::move(mg)).first->second;
}

// Steps through CP932 text: calls fn(code) per character; a lead byte at the end is dropped.
template <typename Fn>
void ForEachChar(std::string_view text, Fn fn) {
  // The bytes 82 A0 41 give fn(0x82A0) and then fn(0x41).
  for (size_t i = 0; i < text.size();) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (IsLeadByte(c)) {
      if (i + 1 >= text.size()) break;
      fn(static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(text[i + 1])));
      i += 2;
    } else {
      fn(static_cast<uint16_t>(c));
      ++i;
    }
  }
}

// Drawing fills the glyph cache behind a handle that is const for callers. The cast is allowed
// because GetFontHandle creates the objects as non-const.
FontFace& Mutable(FontHandle h) { return const_cast<FontFace&>(*h); }

}  // namespace

FontHandle GetFontHandle(const Font& font) {
  auto& r = Reg();
  // The third member of Font is not part of the key, so fonts that differ only there share a
  // handle.
  auto key = std::make_pair(font.Name, font.Height);
  auto it = r.Fonts.find(key);
  if (it != r.Fonts.end()) return it->second.get();
  auto f = std::make_unique<FontFace>();
  f->Name = font.Name;
  f->Height = font.Height;
  Build(*f);
  // The map holds the font by unique_ptr, so its address stays the same as more fonts are added.
  return r.Fonts.emplace(key, std::move(f)).first->second.get();
}

FontHandle RestingFont() {
  static FontHandle h = GetFontHandle(Font{kAliases[0].name, 16, 0});
  return h;
}

const std::string& FontName(FontHandle h) { return h->Name; }
int FontHeight(FontHandle h) { return h->Height; }
int FontPixelHeight(FontHandle h) { return h->Pixels; }
bool FontResolved(FontHandle h) { return h->Resolved; }
std::string FontFile(FontHandle h) { return h->File; }

// A glyph of 13 x 10 takes 16 * 10 = 160 bytes as Gray8 and 4 * 10 = 40 as one bit per pixel.
uint32_t GlyphBitmapSize(GlyphFormat format, uint32_t width, uint32_t height) {
  if (format == GlyphFormat::Gray8) return ((width + 3) & ~3u) * height;
  return (width + 31) / 32 * 4 * height;
}

void SetGlyphSource(GlyphSource source) { Reg().Source = std::move(source); }

// Works in two steps like the Windows call: a null buffer or size 0 returns the bytes needed, and
// a second call copies them. Both fill metrics. A result of 0 is a blank glyph, not an error.
uint32_t GlyphOutline(FontHandle font, uint16_t code, GlyphFormat format, GlyphMetrics& metrics, uint32_t size,
                      uint8_t* buffer) {
  auto& r = Reg();
  if (!font) return kGlyphError;
  // A source that is set answers in place of the font files, even for a face that is not
  // installed.
  if (r.Source) return r.Source(font->Name, font->Height, code, format, metrics, size, buffer);
  if (!font->Face) return kGlyphError;
  uint32_t unicode = ToUnicode(code);
  if (unicode == 0) return kGlyphError;
  if (!(r.LastValid && r.LastFace == font->Face && r.LastCode == code && r.LastFormat == format)) {
    // Render overwrites the stored bitmap, so the entry is invalid until it succeeds; a failure
    // cannot leave half a glyph to be matched later.
    r.LastValid = false;
    if (!Render(font->Face, unicode, format, r.LastMetrics, r.LastBits)) return kGlyphError;
    r.LastValid = true;
    r.LastFace = font->Face;
    r.LastCode = code;
    r.LastFormat = format;
  }
  const uint32_t need = static_cast<uint32_t>(r.LastBits.size());
  if (buffer == nullptr || size == 0) {
    metrics = r.LastMetrics;
    return need;
  }
  // A buffer that is too small gets nothing, and metrics stays as it was.
  if (size < need) return kGlyphError;
  metrics = r.LastMetrics;
  if (need) std::memcpy(buffer, r.LastBits.data(), need);
  return need;
}

TextMetrics GetTextMetrics(FontHandle font) { return font ? font->Metrics : TextMetrics{}; }

// ---- Device context ----

TextDC::TextDC() : Selected(RestingFont()) {}

// The pixels remain the caller's and must outlive the drawing. The first row in memory is the
// bottom of the picture.
void TextDC::Bind(uint8_t* bits, int width, int height, int pitch, int bytesPerPixel) {
  Bits = bits;
  Width = width;
  Height = height;
  Pitch = pitch;
  BytesPerPixel = bytesPerPixel;
}

FontHandle TextDC::SelectFont(FontHandle font) {
  FontHandle old = Selected;
  // Null leaves the selection alone, so Selected keeps a usable font from the constructor on.
  if (font) Selected = font;
  return old;
}

uint32_t TextDC::SetTextColor(uint32_t colorref) {
  uint32_t old = Color;
  Color = colorref;
  return old;
}

int TextDC::SetCharExtra(int extra) {
  int old = Extra;
  Extra = extra;
  return old;
}

void TextDC::DrawText(int x, int y, std::string_view text, const TextRect* clip) {
  // Recorded before the checks below, so text that is clipped away or has no bitmap is still
  // listed.
  if (Record)
    Record->push_back(TextOutRecord{x, y, Color, Extra, Transparent, std::string(text), Selected->Name,
                                    Selected->Height});
  if (!Bits || BytesPerPixel < 3) return;
  FontFace& f = Mutable(Selected);
  // The clip can only shrink the bitmap's own bounds, which keeps the writes below inside the
  // memory. Right and bottom are exclusive.
  int cl = 0, ct = 0, cr = Width, cb = Height;
  if (clip) {
    cl = std::max(cl, clip->left);
    ct = std::max(ct, clip->top);
    cr = std::min(cr, clip->right);
    cb = std::min(cb, clip->bottom);
  }
  if (cl >= cr || ct >= cb) return;
  // The colour holds red in its low byte, while the pixels are stored blue first.
  const uint8_t b = static_cast<uint8_t>(Color >> 16), g = static_cast<uint8_t>(Color >> 8),
                r = static_cast<uint8_t>(Color);
  const uint8_t bb = static_cast<uint8_t>(BackColor >> 16), bg = static_cast<uint8_t>(BackColor >> 8),
                br = static_cast<uint8_t>(BackColor);
  // y is the top of the text cell, not the baseline. With y 100, ascent 14 and a glyph top of 12,
  // the first glyph row falls on 102.
  const int baseline = y + f.Metrics.Ascent;
  int pen = x;
  // Rows run bottom up: in a bitmap 10 high, y 0 is row 9 in memory.
  auto pixel = [&](int px, int py) { return Bits + static_cast<ptrdiff_t>(Pitch) * (Height - 1 - py) + px * BytesPerPixel; };
  ForEachChar(text, [&](uint16_t code) {
    uint32_t u = ToUnicode(code);
    const MonoGlyph* mg = u ? TextGlyph(f, u) : nullptr;
    int advance = (mg ? mg->advance : 0) + Extra;
    // The background is filled cell by cell just before the glyph, so it covers ink of the
    // previous character that reaches into this cell.
    if (!Transparent) {
      for (int py = std::max(y, ct); py < std::min(y + f.Metrics.Height, cb); ++py)
        for (int px = std::max(pen, cl); px < std::min(pen + advance, cr); ++px) {
          uint8_t* p = pixel(px, py);
          p[0] = bb, p[1] = bg, p[2] = br;
        }
    }
    if (mg) {
      for (int gy = 0; gy < mg->rows; ++gy) {
        int py = baseline - mg->top + gy;
        if (py < ct || py >= cb) continue;
        const uint8_t* row = mg->bits.data() + static_cast<size_t>(gy) * mg->pitch;
        for (int gx = 0; gx < mg->width; ++gx) {
          if (!(row[gx >> 3] & (0x80 >> (gx & 7)))) continue;
          int px = pen + mg->left + gx;
          if (px < cl || px >= cr) continue;
          uint8_t* p = pixel(px, py);
          p[0] = b, p[1] = g, p[2] = r;
        }
      }
    }
    // Moves on even for a character without a glyph, where Extra is the whole step.
    pen += advance;
  });
}

TextSize TextDC::TextExtent(std::string_view text) const {
  FontFace& f = Mutable(Selected);
  TextSize s;
  s.cy = f.Metrics.Height;
  ForEachChar(text, [&](uint16_t code) {
    uint32_t u = ToUnicode(code);
    const MonoGlyph* mg = u ? TextGlyph(f, u) : nullptr;
    // Must add up the same advance as DrawText, or measured and drawn widths part. Extra also
    // counts after the last character.
    s.cx += (mg ? mg->advance : 0) + Extra;
  });
  return s;
}

// ---- Families ----

std::vector<std::string> FixedPitchJapaneseFamilies() {
  // Called for its constructor, which initialises fontconfig.
  Reg();
  std::vector<std::string> aliased, others;
  FcPattern* pat = FcPatternCreate();
  FcLangSet* ls = FcLangSetCreate();
  FcLangSetAdd(ls, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddLangSet(pat, FC_LANG, ls);
  FcLangSetDestroy(ls);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  // The listed patterns carry just these properties, so one that is read below has to be named
  // here.
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_FONTFORMAT, nullptr);
  FcFontSet* set = FcFontList(nullptr, pat, os);
  std::vector<bool> aliasHit(std::size(kAliases), false);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* p = set->fonts[i];
      // A font that does not state its spacing counts as proportional and is skipped.
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(p, FC_SPACING, 0, &spacing);
      FcChar8* format = nullptr;
      // FC_DUAL is the lowest value accepted; monospaced and character-cell fonts lie above it.
      if (spacing < FC_DUAL) continue;
      if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
          std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0)
        continue;
      std::vector<std::string> families, langs;
      FcChar8* s = nullptr;
      for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &s) == FcResultMatch; ++k)
        families.emplace_back(reinterpret_cast<const char*>(s));
      for (int k = 0; FcPatternGetString(p, FC_FAMILYLANG, k, &s) == FcResultMatch; ++k)
        langs.emplace_back(reinterpret_cast<const char*>(s));
      if (families.empty()) continue;
      bool isAlias = false;
      // Stops at the first matching entry, which is the CP932 spelling. Such a font is offered
      // under its standard name and kept out of others.
      for (size_t a = 0; a < std::size(kAliases) && !isAlias; ++a)
        for (const auto& fam : families)
          if (SameFamily(fam.c_str(), kAliases[a].family)) {
            aliasHit[a] = true;
            isAlias = true;
            break;
          }
      if (isAlias) continue;
      std::string name;
      // A Japanese family name is preferred; failing that, the first name that yields a CP932 form
      // is taken. Entry k of langs tells the language of entry k of families.
      for (size_t k = 0; k < families.size() && name.empty(); ++k)
        if (k < langs.size() && langs[k] == "ja") Utf8ToCp932(families[k], name);
      for (size_t k = 0; k < families.size() && name.empty(); ++k) Utf8ToCp932(families[k], name);
      // On Windows a leading @ marks the variant of a face for vertical writing.
      if (name.empty() || name[0] == '@') continue;
      if (std::find(others.begin(), others.end(), name) == others.end()) others.push_back(name);
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
  // Only the CP932 spellings of the standard names, once per face.
  std::vector<std::string> seenFamilies;
  for (size_t a = 0; a < std::size(kAliases); ++a) {
    if (!aliasHit[a] || static_cast<uint8_t>(kAliases[a].name[0]) < 0x80) continue;
    if (std::find(seenFamilies.begin(), seenFamilies.end(), kAliases[a].family) != seenFamilies.end()) continue;
    seenFamilies.push_back(kAliases[a].family);
    aliased.push_back(kAliases[a].name);
  }
  // Sorted by CP932 bytes, while the standard names stay in front in the order of the table.
  std::sort(others.begin(), others.end());
  aliased.insert(aliased.end(), others.begin(), others.end());
  return aliased;
}

}  // namespace platform
