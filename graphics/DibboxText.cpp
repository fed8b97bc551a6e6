// The glyph cache, the message-window layouts and text drawing of TDIBBox.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/Dibbox.h"
#include "platform/Text.h"

using platform::GlyphFormat;
using platform::GlyphMetrics;
using platform::kGlyphError;

FIXED FloatToFixed(double x) {
  const int32_t v = static_cast<int32_t>(x * 65536.0);
  FIXED f;
  f.fract = static_cast<uint16_t>(v & 0xFFFF);
  f.value = static_cast<int16_t>(v >> 16);
  return f;
}

MAT2 IdentityMatrix() { return MAT2{FloatToFixed(1.0), FloatToFixed(0.0), FloatToFixed(0.0), FloatToFixed(1.0)}; }

// Counts double-byte characters only; single bytes add nothing. The second byte is stepped over so
// that it is not taken for a lead byte. A lead byte right before the NUL still counts, and the
// loop stops there instead of passing the end.
int CountWideChars(const char* text) {
  if (!text) return 0;
  int n = 0;
  for (const char* p = text; *p; ++p) {
    if (platform::IsLeadByte(static_cast<uint8_t>(*p))) {
      ++n;
      if (p[1] == 0) break;
      ++p;
    }
  }
  return n;
}

int FontPixels(const TFont& font) {
  // A negative Height gives the pixel size directly, so -24 means 24. Zero or a positive value is
  // measured by the platform.
  return font.Height < 0 ? -font.Height : platform::FontPixelHeight(platform::GetFontHandle(font));
}

namespace {

const uint8_t* SharedLevels() {
  static uint8_t levels[65];
  // The comma expression fills the table once, when the function is first called. Used for drawing
  // when there is no glyph cache to lend its own table.
  static bool built = (TFontCash::BuildLevels(levels), true);
  (void)built;
  return levels;
}

int ISqrt(size_t v) {
  // The floating-point root may be off by one, so the loops below settle it at the largest r with
  // r * r <= v: 600 gives 24, since 25 * 25 is 625.
  int r = static_cast<int>(std::sqrt(static_cast<double>(v)));
  while (static_cast<size_t>(r + 1) * static_cast<size_t>(r + 1) <= v) ++r;
  while (r > 0 && static_cast<size_t>(r) * static_cast<size_t>(r) > v) --r;
  return r;
}

// Renders the grey glyph of code in the context's font and outlines it into out. A glyph that
// cannot be rendered, or one without ink, leaves an empty glyph: a 0 x 0 black box and a zero
// first row.
void Render(const uint8_t* levels, std::vector<uint8_t>& work, uint16_t code, platform::TextDC& dc, uint8_t* out,
            GlyphMetrics& metrics, size_t capacity) {
  auto empty = [&](const GlyphMetrics& keep) {
    metrics = keep;
    metrics.BlackBoxX = 0;
    metrics.BlackBoxY = 0;
    std::memset(out, 0, std::min<size_t>(capacity, 4));
  };
  GlyphMetrics gm;
  // Called without a buffer, this asks for the size; the second call below fills the work buffer,
  // which grows as needed and is kept for later glyphs.
  const uint32_t size = dc.GlyphOutline(code, GlyphFormat::Gray8, gm, 0, nullptr);
  if (size == kGlyphError) return empty(GlyphMetrics{});
  // A glyph without ink keeps its metrics, so its advance still counts, whereas a failed one gets
  // zeroed metrics.
  if (size == 0 || gm.BlackBoxX == 0 || gm.BlackBoxY == 0) return empty(gm);
  if (work.size() < size) work.resize(size);
  if (dc.GlyphOutline(code, GlyphFormat::Gray8, gm, static_cast<uint32_t>(work.size()), work.data()) == kGlyphError)
    return empty(GlyphMetrics{});
  // A source that claims more rows than it delivered is read only as far as it goes.
  uint32_t w = gm.BlackBoxX, h = gm.BlackBoxY;
  // Grey rows are padded to 4 bytes. With w = 13 the stride is 16, so 160 delivered bytes hold 10
  // rows even if 12 are claimed.
  const uint32_t stride = (w + 3) & ~3u;
  if (static_cast<uint64_t>(stride) * h > size) h = size / stride;
  if (h == 0) return empty(gm);
  uint32_t ow = 0, oh = 0;
  TFontCash::OutlineGlyph(levels, work.data(), w, h, out, capacity, ow, oh);
  metrics = gm;
  // The outline adds one column and one row, on the right and at the bottom, so the origin stays
  // as the platform gave it.
  metrics.BlackBoxX = ow;
  metrics.BlackBoxY = oh;
}

// The platform's own bitmap of code in the context's font, fetched into buffer. False when the
// platform cannot render it. A glyph larger than the buffer, or one without ink, comes back
// with an empty black box: it is not drawn, but its advance stands.
bool FetchGlyph(platform::TextDC& dc, uint16_t code, GlyphFormat format, std::vector<uint8_t>& buffer,
                GlyphMetrics& gm) {
  const uint32_t size = dc.GlyphOutline(code, format, gm, 0, nullptr);
  if (size == kGlyphError) return false;
  // The buffer is not grown here, unlike in Render, so the size has to be checked before the
  // fetch.
  if (size == 0 || size > buffer.size()) {
    gm.BlackBoxX = gm.BlackBoxY = 0;
    return true;
  }
  return dc.GlyphOutline(code, format, gm, static_cast<uint32_t>(buffer.size()), buffer.data()) != kGlyphError;
}

}  // namespace

// ---- Glyph cache ----

void TFontCash::BuildLevels(uint8_t levels[65]) {
  levels[0] = 0;
  // The 0.4 power lifts faint coverage: 1 becomes 12 and 16 becomes 37. As no inked level falls
  // below 12, the value 1 stays free for OutlineGlyph to mark the outline.
  for (int v = 1; v <= 64; ++v) levels[v] = static_cast<uint8_t>(static_cast<int>(64.0 * std::pow(v / 64.0, 0.4) + 0.5));
  levels[64] = 63;
}

void TFontCash::OutlineGlyph(const uint8_t levels[65], const uint8_t* source, uint32_t w, uint32_t h, uint8_t* out,
                             size_t capacity, uint32_t& outW, uint32_t& outH) {
  // The source stride comes from the uncut width, so cutting W below does not shift the rows.
  const uint32_t sstride = (w + 3) & ~3u;
  // Cut the glyph so that its outlined form fits: first the width to the side of the largest
  // square that fits, then the rows to what the rows of that width leave room for.
  uint32_t W = w, H = h;
  if (static_cast<uint64_t>((W + 4) & ~3u) * (H + 1) > capacity) {
    // With a capacity of 632, a 30 by 28 glyph would need 32 * 29 = 928 bytes. The root is 25, so
    // W becomes 24; its rows take 28 bytes, 22 of them fit, and H becomes 21 to leave one for the
    // outline.
    W = std::min<uint32_t>(W, static_cast<uint32_t>(std::max(1, ISqrt(capacity) - 1)));
    const uint32_t rows = static_cast<uint32_t>(capacity / ((W + 4) & ~3u));
    H = std::min<uint32_t>(H, rows > 1 ? rows - 1 : 1);
  }
  // This is W + 1 rounded up to a multiple of 4: 15 gives 16, and 16 gives 20.
  const uint32_t ostride = (W + 4) & ~3u;
  auto S = [&](uint32_t x, uint32_t y) -> uint8_t {
    uint8_t s = source[y * sstride + x];
    return levels[s > 64 ? 64 : s];
  };
  // Inked pixels keep their level, and an empty one with ink above or to its left becomes 1.
  // Column 0 has no left neighbour and takes just its own level.
  for (uint32_t y = 0; y <= H; ++y) {
    uint8_t* d = out + y * ostride;
    std::memset(d, 0, ostride);
    // This row lies below the source, so it holds nothing but the outline of the row above it.
    if (y == H) {
      for (uint32_t x = 0; x < W; ++x) d[x] = S(x, H - 1) ? 1 : 0;
      continue;
    }
    d[0] = S(0, y);
    for (uint32_t x = 1; x < W; ++x) {
      const uint8_t l = S(x, y);
      if (l)
        d[x] = l;
      else if (y > 0 && S(x, y - 1))
        d[x] = 1;
      else if (S(x - 1, y))
        d[x] = 1;
    }
    const uint8_t last = S(W - 1, y);
    if (last) d[W] = y == 0 ? static_cast<uint8_t>(last / 2 + 1) : 1;
  }
  outW = W + 1;
  outH = H + 1;
}

TFontCash::TFontCash() { BuildLevels(Levels); }

// PixelHeight has to be set before Allocate, which sizes the slots from it. All cached glyphs are
// lost.
void TFontCash::SetFont(const TFont& font) {
  Font->Assign(font);
  Name = font.Name;
  PixelHeight = FontPixels(font);
  Allocate();
}

void TFontCash::SetCount(int n) {
  // Allocate needs at least one node for Head and Tail, so zero and negative counts are ignored.
  if (n <= 0) return;
  Count = n;
  Allocate();
}

// Cuts one buffer into Count slots of (PixelHeight + 1) squared bytes, rounded up to 8: a height
// of 24 gives 625, then 632. The nodes point into Store and at each other, so neither vector may
// be resized without linking everything again.
void TFontCash::Allocate() {
  const size_t side = static_cast<size_t>(std::max(PixelHeight, 0)) + 1;
  SlotBytes = (side * side + 7) & ~static_cast<size_t>(7);
  Store.assign(SlotBytes * static_cast<size_t>(Count), 0);
  Nodes.assign(static_cast<size_t>(Count), tagGLYPHNODE{});
  for (int i = 0; i < Count; ++i) {
    tagGLYPHNODE& n = Nodes[static_cast<size_t>(i)];
    n.Slot = i;
    n.Bits = Store.data() + SlotBytes * static_cast<size_t>(i);
    n.Prev = i > 0 ? &Nodes[static_cast<size_t>(i - 1)] : nullptr;
    n.Next = i + 1 < Count ? &Nodes[static_cast<size_t>(i + 1)] : nullptr;
  }
  Head = &Nodes.front();
  Tail = &Nodes.back();
  // Index may still point at nodes of the previous allocation, so it has to be emptied.
  Clear();
}

// Forgets the lookups only. The nodes keep their order and old codes, and are rendered again as
// they are reused.
void TFontCash::Clear() { std::fill(Index.begin(), Index.end(), nullptr); }

// Keeps the nodes in order of use: a hit moves to the front, a miss takes over the tail, the least
// recently used one. The returned bits belong to the slot and are overwritten once it is reused,
// so draw them before asking for more glyphs.
uint8_t* TFontCash::GetGlyph(uint16_t code, platform::TextDC* dc, GlyphMetrics& metrics) {
  if (Nodes.empty()) Allocate();
  tagGLYPHNODE* node = code >= 0x8000 ? Index[code - 0x8000] : nullptr;
  const bool hit = node != nullptr;
  if (!hit) node = Tail;
  if (node != Head) {
    // Unlink, then put in front of Head.
    node->Prev->Next = node->Next;
    if (node->Next)
      node->Next->Prev = node->Prev;
    else
      Tail = node->Prev;
    node->Prev = nullptr;
    node->Next = Head;
    Head->Prev = node;
    Head = node;
  }
  if (!hit) {
    // The code that leaves must lose its entry before its slot is overwritten. The comparison
    // matters after Clear, when the same code may since have been cached in another node.
    if (node->Code >= 0x8000 && Index[node->Code - 0x8000] == node) Index[node->Code - 0x8000] = nullptr;
    RenderGlyph(code, dc, node->Bits, node->Metrics, SlotBytes);
    // Codes below the index's range are rendered but not kept.
    node->Code = code >= 0x8000 ? code : 0;
    if (code >= 0x8000) Index[code - 0x8000] = node;
  }
  metrics = node->Metrics;
  return node->Bits;
}

void TFontCash::RenderGlyph(uint16_t code, platform::TextDC* dc, uint8_t* out, GlyphMetrics& metrics,
                            size_t capacity) {
  // Zero stands for the size of one cache slot; a caller with its own buffer passes that buffer's
  // size.
  if (capacity == 0) capacity = SlotBytes;
  if (!dc) {
    metrics = GlyphMetrics{};
    std::memset(out, 0, std::min<size_t>(capacity, 4));
    return;
  }
  Render(Levels, Work, code, *dc, out, metrics, capacity);
}

tagWINDOWIMAGE::~tagWINDOWIMAGE() { delete Image; }

// ---- Layouts ----

tagTXTLAYOUT* TDIBBox::NewTxtLayout() {
  auto* l = new tagTXTLAYOUT;
  Layouts.Items.push_back(l);
  l->Index = static_cast<int16_t>(Layouts.Count() - 1);
  // Bounds is a stored result, so a later change of position, grid or font has to be followed by
  // another calculation.
  CalcTxtLayoutRect(l);
  return l;
}

void TDIBBox::CalcTxtLayoutRect(tagTXTLAYOUT* layout) {
  if (!layout) return;
  const int px = FontPixels(*layout->Font);
  int left, top;
  // With window images present, the layout's position is relative to the first one.
  if (!layout->WindowImages.Items.empty()) {
    const tagWINDOWIMAGE* w = layout->WindowImages.Items.front();
    left = std::min(Width, w->X + layout->X);
    top = std::min(Height, w->Y + layout->Y);
  } else {
    left = std::min(Width, layout->X);
    top = std::min(Height, layout->Y);
  }
  // With 20 columns, spacing 2, 24-pixel characters and left 40, this is 2 + 20 * 26 + 40 = 562
  // before clamping. The inner max keeps the upper limit from falling below 0, which std::clamp
  // does not allow.
  const int right = std::clamp(layout->CharSpacing + layout->Columns * (layout->CharSpacing + px) + left, 0, std::max(Width, 0));
  const int bottom = std::clamp(layout->LineSpacing + layout->Rows * (layout->LineSpacing + px) + top, 0, std::max(Height, 0));
  layout->Bounds = RECT{std::max(left, 0), std::max(top, 0), right - 1, bottom + 3};
}

void TDIBBox::ClearTxtLayouts() {
  // An index of 0 or more means CurrentLayout points into the list, so it must move to
  // DefaultLayout before the list is emptied.
  if (CurrentIndex >= 0) {
    CurrentLayout = &DefaultLayout;
    CurrentIndex = -1;
  }
  Layouts.Clear();
}

int TDIBBox::GetTxtLayoutCount() const { return Layouts.Count(); }

tagTXTLAYOUT* TDIBBox::GetTxtLayout(int index) const {
  if (index < 0 || index >= Layouts.Count()) return nullptr;
  return Layouts.Items[static_cast<size_t>(index)];
}

tagTXTLAYOUT* TDIBBox::FindTxtLayout(const std::string& name) const {
  for (tagTXTLAYOUT* l : Layouts.Items)
    if (l->Name == name) return l;
  return nullptr;
}

void TDIBBox::SelectTxtLayout(tagTXTLAYOUT* layout) {
  // The first layout of a non-empty list, whatever is asked for.
  if (Layouts.Count() > 0) {
    CurrentLayout = Layouts.Items.front();
    CurrentIndex = 0;
  } else {
    // With an empty list the given layout is used, and -1 records that it is not a list member;
    // ClearTxtLayouts relies on this.
    CurrentLayout = layout;
    CurrentIndex = -1;
  }
}

void TDIBBox::CreateFontCash(int n) {
  // This destroys the previous cache, so the loop below must give every listed layout a new
  // pointer. Those whose font name or height differs from the engine's get null, and DrawChar
  // renders their glyphs uncached.
  FontCash = std::make_unique<TFontCash>();
  FontCash->SetFont(*Font);
  FontCash->SetCount(n);
  for (tagTXTLAYOUT* l : Layouts.Items)
    l->FontCash = (l->Font->Name == Font->Name && l->Font->Height == Font->Height) ? FontCash.get() : nullptr;
}

void TDIBBox::ClearFontCash() {
  if (FontCash) FontCash->Clear();
}

bool TDIBBox::CheckGlyphOutline() {
  if (!Screen) return false;
  platform::TextDC& dc = TextContext();
  platform::FontHandle old = dc.SelectFont(platform::GetFontHandle(*Font));
  GlyphMetrics gm;
  // Asks for the size of the full-width space as a probe. On an error GlyphOutline is switched off
  // and drawing falls back to the platform's DrawText; success does not switch it on.
  const bool ok = dc.GlyphOutline(0x8140, GlyphFormat::Gray8, gm, 0, nullptr) != kGlyphError;
  if (!ok) GlyphOutline = 0;
  dc.SelectFont(old);
  return ok;
}

// ---- Text drawing ----

platform::TextDC& TDIBBox::TextContext(TDIBUnit* bindTo) {
  // Binding outlasts the call, so callers that bind another unit bind Screen again when they are
  // done.
  platform::TextDC& dc = (Screen && Screen->DC) ? Screen->DC->Text : OwnTextDC;
  if (bindTo) dc.Bind(bindTo->Bits, bindTo->Width, bindTo->Height, bindTo->Pitch, bindTo->BytesPerPixel);
  return dc;
}

void TDIBBox::BeginText(tagTXTLAYOUT* layout, int line, const char* text) {
  if (!layout) return;
  int sx = layout->X, sy = layout->Y;
  if (!layout->WindowImages.Items.empty()) {
    sx += layout->WindowImages.Items.front()->X;
    sy += layout->WindowImages.Items.front()->Y;
  }
  layout->LineStartX = sx;
  if (line < 0) line = 0;
  if (line >= layout->Rows) line = layout->Rows - 1;
  layout->LineStartY = layout->PenY = sy + line * layout->LinePitch();
  layout->CharCount = 0;
  layout->TextLength = CountWideChars(text);
  layout->Text = text;
  layout->ColorIndex = 15;
  const int n = layout->TextLength, pitch = layout->CharPitch();
  // Align 1 is flush right and 2 is centred. With 20 columns, 6 characters and a pitch of 26, the
  // offset is 14 * 26 = 364 or (520 - 156) / 2 = 182. More characters than columns start left of
  // sx.
  if (layout->Align == 1)
    layout->PenX = sx + (layout->Columns - n) * pitch;
  else if (layout->Align == 2)
    layout->PenX = sx + (layout->Columns * pitch - n * pitch) / 2;
  else
    layout->PenX = sx;
}

// Prepares a layout for DrawChar, after BeginText has placed the pen. The offset is added to the
// pen for good, even when the result is false.
bool TDIBBox::BeginDraw(TDIBUnit* unit, tagTXTLAYOUT* layout, int dx, int dy) {
  if (!Screen || !layout) return false;
  if (!unit) unit = Screen;
  layout->PenX += dx;
  layout->PenY += dy;
  platform::TextDC& dc = TextContext();
  TextMetric = dc.Metrics();
  layout->PenPixel = PixelAddress(unit, layout->PenX, layout->PenY);
  // A pen outside the unit is refused before the font is selected, so there is nothing for EndDraw
  // to restore.
  if (!layout->PenPixel) return false;
  layout->Target = unit;
  platform::FontHandle previous = dc.SelectFont(platform::GetFontHandle(*layout->Font));
  // A second BeginDraw without EndDraw keeps the font to restore from the first.
  if (!layout->OldFont) layout->OldFont = previous;
  if (!GlyphOutline) {
    dc.SetTransparent(true);
    dc.SetCharExtra(layout->CharSpacing);
  }
  return true;
}

void TDIBBox::EndDraw(tagTXTLAYOUT* layout) {
  // OldFont doubles as the mark of an open drawing; once it is null, DrawChar refuses to draw.
  if (!layout || !layout->OldFont) return;
  TextContext().SelectFont(layout->OldFont);
  layout->OldFont = nullptr;
}

// Returns the distance the pen moved, or 0 when it stayed: no open drawing, a code below 0x100, or
// a glyph whose top-left pixel is outside the target. The full-width space 0x8140 draws nothing
// but still advances.
int TDIBBox::DrawChar(tagTXTLAYOUT* layout, uint16_t code) {
  if (!layout || !layout->OldFont || !layout->Target) return 0;
  ColorIndex = layout->ColorIndex;
  if (code < 0x100) return 0;
  const int pitch = layout->CharPitch();
  if (code != 0x8140) {
    if (GlyphOutline) {
      GlyphMetrics gm;
      platform::TextDC& dc = TextContext();
      // The layout's own cache comes first. Otherwise the glyph is rendered into GlyphBuffer, with
      // the engine cache's table if there is one, and not stored.
      if (layout->FontCash) {
        GlyphBits = layout->FontCash->GetGlyph(code, &dc, gm);
      } else {
        GlyphBits = GlyphBuffer.data();
        if (FontCash)
          FontCash->RenderGlyph(code, &dc, GlyphBits, gm, GlyphBuffer.size());
        else
          Render(SharedLevels(), GlyphWork, code, dc, GlyphBits, gm, GlyphBuffer.size());
      }
      if (PutGlyph(gm, layout->Target, layout->PenX, layout->PenY) == -1) return 0;
    } else {
      TDIBUnit* target = layout->Target;
      const int px = FontPixels(*layout->Font);
      // One pixel larger than the character, to take in the shadow drawn at +1.
      if (target == Screen) Screen->AddDirtyRect(layout->PenX, layout->PenY, px + 1, px + 1);
      platform::TextDC& dc = TextContext(target);
      // High byte first, as in the text itself: 0x82A0 becomes 0x82, 0xA0.
      const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
      const std::string_view s(bytes, 2);
      dc.SetTextColor(Colors[0]);
      // The shadow goes first so that the character covers it where they overlap.
      if (TextShadow) {
        dc.DrawText(layout->PenX + 1, layout->PenY + 1, s);
        dc.DrawText(layout->PenX, layout->PenY + 1, s);
      }
      dc.SetTextColor(Colors[ColorIndex & 15]);
      dc.DrawText(layout->PenX, layout->PenY, s);
      if (target != Screen) TextContext(Screen);
    }
  }
  // Advances by the fixed pitch and not the glyph's own width, which keeps the columns aligned.
  layout->PenX += pitch;
  return pitch;
}

void TDIBBox::NewLine(tagTXTLAYOUT* layout) {
  if (!layout) return;
  layout->LineCount += 1;
  layout->CharCount = 0;
  // Returns to the layout's left edge, not to the aligned start that BeginText worked out for its
  // text.
  layout->PenX = layout->LineStartX;
  layout->PenY += layout->LinePitch();
}

namespace {

// Where a glyph goes: its top-left pixel at (x + ox, y + ix - oy), the character cell being a
// square of side ix on the baseline, and the glyph cut at the unit's right and bottom edges.
// The rows keep the width of the uncut glyph (fullW) for their stride.
struct GlyphPlace {
  int x = 0, y = 0;
  int fullW = 0, w = 0, h = 0;
  bool empty = false;   // nothing to draw; the result is x
  bool outside = false;  // the top-left pixel lies outside the unit; the result is -1
};

GlyphPlace PlaceGlyph(const GlyphMetrics& metrics, const TDIBUnit* unit, int x, int y) {
  GlyphPlace p;
  p.x = x + metrics.OriginX;
  // For a pen at (100, 50), origin (2, 20) and advance 24, the glyph starts at (102, 54).
  p.y = y + metrics.CellIncX - metrics.OriginY;
  p.fullW = static_cast<int>(metrics.BlackBoxX);
  const int fullH = static_cast<int>(metrics.BlackBoxY);
  // Tested before the position, so a blank glyph off the unit counts as drawn and does not stop
  // the text.
  if (p.fullW <= 0 || fullH <= 0) {
    p.empty = true;
    return p;
  }
  if (!unit->PixelAt(p.x, p.y)) {
    p.outside = true;
    return p;
  }
  // The top-left pixel is known to be inside, so just the right and bottom need cutting.
  p.w = std::min(p.fullW, unit->Width - p.x);
  p.h = std::min(fullH, unit->Height - p.y);
  return p;
}

}  // namespace

// Draws whatever GlyphBits points at, so metrics must come from the same fetch or render. Returns
// the glyph's left pixel, not the next pen position, or -1.
int TDIBBox::PutGlyph(const GlyphMetrics& metrics, TDIBUnit* unit, int x, int y) {
  if (!unit || !GlyphBits) return -1;
  const GlyphPlace p = PlaceGlyph(metrics, unit, x, y);
  if (p.outside) return -1;
  x = p.x;
  y = p.y;
  if (p.empty) return x;
  const int w = p.w, h = p.h;
  if (unit == Screen) unit->AddDirtyRect(x, y, w + 1, h + 1);
  const int stride = (p.fullW + 3) & ~3;
  const uint8_t* ramp = Ramps[ColorIndex & 15];
  const int bpp = unit->BytesPerPixel;
  if (bpp == 3) {
    for (int r = 0; r < h; ++r) {
      const uint8_t* src = GlyphBits + static_cast<ptrdiff_t>(r) * stride;
      uint8_t* d = unit->PixelAt(x, y + r);
      for (int c = 0; c < w; ++c, d += 3) {
        const uint8_t v = src[c];
        if (!v) continue;
        // The ramp holds four bytes per level, for levels 0 to 64.
        const uint8_t* e = ramp + (v > 64 ? 64 : v) * 4;
        d[0] = e[0];
        d[1] = e[1];
        d[2] = e[2];
      }
    }
  } else if (bpp == 4) {
    auto lit = [&](int c, int r) {
      // Levels below 8 count as unlit, so the 1s left by OutlineGlyph are skipped and the outline
      // is made anew from the neighbours above, below and to the right.
      return c >= 0 && r >= 0 && c < w && r < h && GlyphBits[static_cast<ptrdiff_t>(r) * stride + c] >= 8;
    };
    // The neighbours first, then the glyph's own pixels over them.
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        if (!lit(c, r)) continue;
        const int nb[3][2] = {{c, r - 1}, {c, r + 1}, {c + 1, r}};
        for (auto& n : nb) {
          if (lit(n[0], n[1])) continue;
          uint8_t* d = unit->PixelAt(x + n[0], y + n[1]);
          // A neighbour may fall outside the unit, such as the row above a glyph at the top edge.
          if (!d) continue;
          const uint32_t one = 1;
          std::memcpy(d, &one, 4);
        }
      }
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c)
        if (lit(c, r)) {
          const uint8_t v = GlyphBits[static_cast<ptrdiff_t>(r) * stride + c];
          std::memcpy(unit->PixelAt(x + c, y + r), ramp + (v > 64 ? 64 : v) * 4, 4);
        }
  }
  return x;
}

int TDIBBox::PutGlyphAlpha(const GlyphMetrics& metrics, TDIBUnit* unit, int x, int y) {
  if (!unit || !GlyphBits) return -1;
  const GlyphPlace p = PlaceGlyph(metrics, unit, x, y);
  if (p.outside) return -1;
  x = p.x;
  y = p.y;
  const int bpp = unit->BytesPerPixel;
  if (p.empty || bpp < 3) return x;
  const int w = p.w, h = p.h;
  const int stride = (p.fullW + 3) & ~3;
  const uint8_t* c = Palette[ColorIndex & 15];
  for (int r = 0; r < h; ++r) {
    const uint8_t* src = GlyphBits + static_cast<ptrdiff_t>(r) * stride;
    uint8_t* d = unit->PixelAt(x, y + r);
    for (int k = 0; k < w; ++k, d += bpp) {
      const uint8_t v = src[k];
      if (!v) continue;
      const uint8_t a = Gamma03[v > 64 ? 64 : v];
      // Mixes the palette colour at weight a with the existing pixel at weight 255 - a. Four-byte
      // pixels also receive a in their last byte.
      for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>(Mul[a][c[ch]] + Mul[255 - a][d[ch]]);
      if (bpp == 4) d[3] = a;
    }
  }
  return x;
}

int TDIBBox::PutGlyphMono(const GlyphMetrics& metrics, TDIBUnit* unit, int x, int y) {
  if (!unit || !GlyphBits) return -1;
  const GlyphPlace p = PlaceGlyph(metrics, unit, x, y);
  if (p.outside) return -1;
  x = p.x;
  y = p.y;
  // Colours go into 3- and 4-byte pixels only: three bytes would spill into the neighbours of
  // 1- and 2-byte ones.
  if (p.empty || unit->BytesPerPixel < 3) return x;
  const int w = p.w, h = p.h;
  // One bit per pixel, rows padded to 32 bits: a width of 24 takes 4 bytes, 33 takes 8.
  const int stride = (p.fullW + 31) / 32 * 4;
  const uint8_t* c = Palette[ColorIndex & 15];
  for (int r = 0; r < h; ++r) {
    const uint8_t* src = GlyphBits + static_cast<ptrdiff_t>(r) * stride;
    for (int k = 0; k < w; ++k) {
      // The highest bit is the leftmost pixel: column 9 is bit 0x40 of byte 1.
      if (!(src[k >> 3] & (0x80 >> (k & 7)))) continue;
      // Each set bit paints two pixels side by side, which thickens the strokes; the second may
      // pass the right edge, hence the test below.
      for (int dx = 0; dx < 2; ++dx) {
        uint8_t* d = unit->PixelAt(x + k + dx, y + r);
        if (!d) continue;
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
      }
    }
  }
  return x;
}

int TDIBBox::TextOut(TDIBUnit* unit, int x, int y, const char* text) {
  if (GlyphOutline) return GlyphTextOut(unit, x, y, text);
  if (!Screen) return 0;
  if (!unit) unit = Screen;
  if (!unit->Bits || unit->BytesPerPixel < 3 || !text) return 0;
  platform::TextDC& dc = TextContext(unit);
  platform::FontHandle old = dc.SelectFont(platform::GetFontHandle(*Font));
  y -= TextMetric.Descent;
  dc.SetTransparent(true);
  // Narrows the advance by one pixel, in step with GlyphTextOut, which moves by the font's pixel
  // height less one.
  dc.SetCharExtra(-1);
  // Double-byte characters only, a TAB as two spaces, at most 512 bytes.
  char buf[512];
  size_t n = 0;
  for (const char* p = text; *p;) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (platform::IsLeadByte(c)) {
      if (p[1] == 0) break;
      // Checked for the whole pair, so a character is not split at the limit.
      if (n + 2 > sizeof buf) break;
      buf[n++] = p[0];
      buf[n++] = p[1];
      p += 2;
    } else {
      if (c == '\t') {
        if (n + 2 > sizeof buf) break;
        buf[n++] = ' ';
        buf[n++] = ' ';
      }
      ++p;
    }
  }
  const std::string_view s(buf, n);
  dc.SetTextColor(Colors[0]);
  dc.DrawText(x + 1, y + 1, s);
  dc.SetTextColor(Colors[ColorIndex & 15]);
  dc.DrawText(x, y, s);
  dc.SelectFont(old);
  if (unit != Screen) TextContext(Screen);
  // The starting x, whereas GlyphTextOut returns the position after the last character it passed.
  return x;
}

// Draws double-byte characters at a fixed advance: 23 pixels for a 24-pixel font, and 46 for a
// TAB. Other single bytes take no room. It stops at the first glyph that cannot be rendered or
// starts outside the unit.
int TDIBBox::GlyphTextOut(TDIBUnit* unit, int x, int y, const char* text) {
  if (!Screen) return 0;
  if (!unit) unit = Screen;
  platform::TextDC& dc = TextContext();
  platform::FontHandle old = dc.SelectFont(platform::GetFontHandle(*Font));
  const int a = FontPixels(*Font) - 1;
  y -= TextMetric.Descent;
  if (!PixelAddress(unit, x, y) || !text) {
    dc.SelectFont(old);
    return 0;
  }
  for (const char* p = text; *p;) {
    const uint8_t c = static_cast<uint8_t>(*p);
    if (!platform::IsLeadByte(c)) {
      if (c == '\t') x += 2 * a;
      ++p;
      continue;
    }
    if (p[1] == 0) break;
    const uint16_t code = static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(p[1]));
    p += 2;
    if (code == 0x8140) {
      x += a;
      continue;
    }
    GlyphMetrics gm;
    // The platform's grey bitmap is used as it comes, without the level curve or outline of the
    // cache.
    if (!FetchGlyph(dc, code, GlyphFormat::Gray8, GlyphBuffer, gm)) break;
    GlyphBits = GlyphBuffer.data();
    if (PutGlyph(gm, unit, x, y) == -1) break;
    x += a;
  }
  dc.SelectFont(old);
  return x;
}

// Draws one line at the layout's own X and Y, without the window image's offset and without moving
// its pen. Single-byte characters are drawn too, and each glyph advances by its own width.
void TDIBBox::LayoutTextOut(TDIBUnit* unit, tagTXTLAYOUT* layout, const char* text) {
  if (!Screen || !layout || !text) return;
  if (!unit) unit = Screen;
  platform::TextDC& dc = TextContext();
  platform::FontHandle old = dc.SelectFont(platform::GetFontHandle(*layout->Font));
  int x = layout->X;
  const int y = layout->Y;
  // Half the byte length is the character count when the text is all double-byte: 12 bytes give 6.
  const int n = static_cast<int>(std::strlen(text)) / 2, pitch = layout->CharPitch();
  if (layout->Align == 1)
    x += (layout->Columns - n) * pitch;
  else if (layout->Align == 2)
    x += (layout->Columns * pitch - n * pitch) / 2;
  if (!PixelAddress(unit, x, y)) {
    dc.SelectFont(old);
    return;
  }
  // The format has to match the routine chosen below, as grey and mono bitmaps differ in pixel
  // size and row padding.
  const GlyphFormat format = GlyphOutline ? GlyphFormat::Gray8 : GlyphFormat::Mono;
  for (const char* p = text; *p;) {
    const uint8_t c = static_cast<uint8_t>(*p);
    uint16_t code = c;
    if (platform::IsLeadByte(c)) {
      if (p[1] == 0) break;
      code = static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(p[1]));
      p += 2;
    } else {
      ++p;
    }
    GlyphMetrics gm;
    if (!FetchGlyph(dc, code, format, GlyphBuffer, gm)) break;
    GlyphBits = GlyphBuffer.data();
    const int r = GlyphOutline ? PutGlyphAlpha(gm, unit, x, y) : PutGlyphMono(gm, unit, x, y);
    if (r == -1) break;
    x += gm.CellIncX;
  }
  dc.SelectFont(old);
}
