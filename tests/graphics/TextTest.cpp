// Glyph cache, message-window layouts and text drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Dibbox.h"
#include "platform/Fonts.h"
#include "platform/Text.h"

using platform::GlyphFormat;
using platform::GlyphMetrics;
using platform::kGlyphError;

namespace {

const char* const kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

// A glyph the fake source hands out: a black box of levels, top row first.
struct FakeGlyph {
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> levels;  // w * h, unpadded
  // A negative inc is the switch for a glyph that fails: the source then returns kGlyphError
  // instead of metrics.
  int ox = 0, oy = 0, inc = 0;
};

// Stands in for the platform's outlines: glyphs by code, a count of calls per code, failures.
struct FakeSource {
  // Tests fill this through Set; a code without an entry gets the fallback, so most tests need no
  // glyphs of their own.
  std::map<uint16_t, FakeGlyph> glyphs;
  std::map<uint16_t, int> calls;
  int total = 0;
  FakeGlyph fallback;  // for codes not in the map
  bool failAll = false;

  // Installs itself as the process-wide glyph source and captures this, so the object must not be
  // copied or moved. Tests declare it before their box, so that it also outlives the box.
  FakeSource() {
    fallback.w = 3;
    fallback.h = 2;
    fallback.levels = {64, 32, 0, 0, 64, 16};
    fallback.ox = 1;
    fallback.oy = 18;
    fallback.inc = 23;
    platform::SetGlyphSource([this](const std::string&, int, uint16_t code, GlyphFormat format, GlyphMetrics& gm,
                                    uint32_t size, uint8_t* buffer) -> uint32_t {
      // Counted before any failure is decided, so failed requests show up as well. Rendering one
      // glyph takes two calls, a size query and a fetch.
      ++total;
      ++calls[code];
      if (failAll) return kGlyphError;
      auto it = glyphs.find(code);
      const FakeGlyph& g = it != glyphs.end() ? it->second : fallback;
      // Metrics stay untouched on this path, as the check comes before gm is reset.
      if (g.inc < 0) return kGlyphError;
      gm = GlyphMetrics{};
      gm.BlackBoxX = g.w;
      gm.BlackBoxY = g.h;
      gm.OriginX = g.ox;
      gm.OriginY = g.oy;
      gm.CellIncX = static_cast<int16_t>(g.inc);
      const uint32_t need = platform::GlyphBitmapSize(format, g.w, g.h);
      // A call without a buffer only asks for the size, but the metrics are already filled in by
      // then.
      if (!buffer || size == 0) return need;
      if (size < need) return kGlyphError;
      std::memset(buffer, 0, need);
      for (uint32_t y = 0; y < g.h; ++y)
        for (uint32_t x = 0; x < g.w; ++x) {
          // Grey rows are padded to a multiple of 4 bytes, so width 3 takes 4. One-bit rows are
          // padded to 32 bits with the leftmost pixel in the highest bit: x = 9 sets 0x40 in byte
          // 1. There any level but 0 counts as ink.
          const uint8_t v = g.levels[y * g.w + x];
          if (format == GlyphFormat::Gray8)
            buffer[y * ((g.w + 3) & ~3u) + x] = v;
          else if (v)
            buffer[y * ((g.w + 31) / 32 * 4) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
      return need;
    });
  }
  // Takes the source out again, so no later test calls into a destroyed object.
  ~FakeSource() { platform::SetGlyphSource({}); }
  void Set(uint16_t code, FakeGlyph g) { glyphs[code] = std::move(g); }
  // The map's operator adds a zero for a code nobody asked for, so an unused code reads as 0
  // calls.
  int Calls(uint16_t code) { return calls[code]; }
};

// The origin is set to the height, so the top row lands inc - h below the pen: Solid(4, 4, 64, 22)
// starts 18 rows down.
FakeGlyph Solid(uint32_t w, uint32_t h, uint8_t level, int inc = 23) {
  FakeGlyph g;
  g.w = w;
  g.h = h;
  g.levels.assign(w * h, level);
  g.oy = static_cast<int>(h);
  g.inc = inc;
  return g;
}

TFont GameFont() {
  TFont f;
  f.Name = kGothic;
  // A negative height asks for a character height of 23 pixels, which the cache reports as
  // PixelHeight 23.
  f.Height = -23;
  return f;
}

// The layout table of the game's start-up.
struct LayoutRow {
  const char* name;
  int x, y, columns, rows, charSpacing, lineSpacing, picX, picY;
};
// With its window picture a layout starts at the sum of both positions: the first row begins at 20
// + 15 = 35 and 13 + 353 = 366, numbers that many expectations below rely on.
const LayoutRow kGameLayouts[] = {
    {"\x83\x81\x83\x43\x83\x93", 20, 13, 23, 4, -1, 1, 15, 353},  // メイン
    {"\x83\x54\x83\x75", 35, 18, 23, 4, -1, 0, 30, 2},             // サブ
    {"SELECT1", 22, 8, 22, 1, -1, 0, 54, 184},
    {"SELECT2", 22, 8, 22, 1, -1, 0, 54, 248},
};

tagTXTLAYOUT* AddLayout(TDIBBox& box, const LayoutRow& r, bool picture = true) {
  tagTXTLAYOUT* l = box.NewTxtLayout();
  l->Name = r.name;
  l->Font->Name = kGothic;
  l->Font->Height = -23;
  l->X = r.x;
  l->Y = r.y;
  l->Columns = r.columns;
  l->Rows = r.rows;
  l->CharSpacing = r.charSpacing;
  l->LineSpacing = r.lineSpacing;
  if (picture) {
    auto* w = new tagWINDOWIMAGE;
    w->X = r.picX;
    w->Y = r.picY;
    w->Image = new TDIBUnit;
    l->WindowImages.Items.push_back(w);
  }
  // Comes last, because the bounds are worked out from the font, the position, the grid and the
  // picture set above.
  box.CalcTxtLayoutRect(l);
  return l;
}

// A box with a small screen, the game's font and the game's four layouts.
struct GameBox {
  TDIBBox box;
  // The order matters: layouts and font come before CreateFontCash, which hands the cache to the
  // layouts that match the box's font. Passing cache = false lets a test add layouts of its own
  // first.
  explicit GameBox(int w = 640, int h = 480, bool cache = true) {
    box.CreateScreen(w, h);
    for (const auto& r : kGameLayouts) AddLayout(box, r);
    box.Font->Name = kGothic;
    box.Font->Height = -23;
    if (cache) box.CreateFontCash(1024);
  }
  tagTXTLAYOUT* Main() { return box.GetTxtLayout(0); }
};

// Copies whole rows with their padding, so a comparison also notices a stray write past the last
// pixel of a row.
std::vector<uint8_t> Pixels(const TDIBUnit* u) { return std::vector<uint8_t>(u->Bits, u->Bits + u->Pitch * u->Height); }

// Alpha is written only where a pixel has a fourth byte; on 24-bit surfaces the last argument has
// no effect.
void Fill(TDIBUnit* u, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
  for (int y = 0; y < u->Height; ++y)
    for (int x = 0; x < u->Width; ++x) {
      uint8_t* p = u->PixelAt(x, y);
      p[0] = b, p[1] = g, p[2] = r;
      if (u->BytesPerPixel == 4) p[3] = a;
    }
}

// Codes from Head to Tail.
std::vector<uint16_t> Order(const TFontCash& c) {
  std::vector<uint16_t> v;
  for (const tagGLYPHNODE* n = c.Head; n; n = n->Next) v.push_back(n->Code);
  return v;
}

// The list is consistent both ways.
bool Linked(const TFontCash& c) {
  int n = 0;
  const tagGLYPHNODE* last = nullptr;
  for (const tagGLYPHNODE* p = c.Head; p; p = p->Next, ++n) {
    if (p->Prev != last) return false;
    last = p;
  }
  return last == c.Tail && n == c.Count && c.Head->Prev == nullptr;
}

// ---- Reference pictures ----
// A picture of text is compared byte for byte with tests/graphics/reference/<name>.ppm. A
// missing reference (or MORVANEL_UPDATE_REFERENCES=1) writes it and fails, to be looked at
// before it is committed.
std::filesystem::path ReferenceDir() { return std::filesystem::path(__FILE__).parent_path() / "reference"; }

// Writes a binary PPM: pixels go out as red, green, blue although the surface stores blue first.
// Alpha and row padding are left out, so a reference cannot show differences in either.
std::vector<uint8_t> Ppm(const TDIBUnit* u) {
  std::string head = "P6\n" + std::to_string(u->Width) + " " + std::to_string(u->Height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  for (int y = 0; y < u->Height; ++y)
    for (int x = 0; x < u->Width; ++x) {
      const uint8_t* p = u->PixelAt(x, y);
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
  return out;
}

void ExpectPicture(const TDIBUnit* u, const std::string& name) {
  // The folder is derived from this source file's path, so references are found whatever the
  // working directory is.
  const auto path = ReferenceDir() / (name + ".ppm");
  const std::vector<uint8_t> now = Ppm(u);
  const char* update = std::getenv("MORVANEL_UPDATE_REFERENCES");
  std::ifstream in(path, std::ios::binary);
  // Only a value that starts with '1' asks for new references; an empty value or "0" still
  // compares.
  if (!in || (update && *update == '1')) {
    std::filesystem::create_directories(ReferenceDir());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(now.data()), static_cast<std::streamsize>(now.size()));
    ADD_FAILURE() << "wrote reference " << path << "; look at it and commit it";
    return;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<uint8_t> ref((std::istreambuf_iterator<char>(in)), {});
  // Compared as one boolean, so a mismatch prints the path instead of dumping two whole pictures.
  EXPECT_TRUE(ref == now) << "picture differs from " << path;
}

}  // namespace

// ---------------------------------------------------------------- glyph cache

TEST(GlyphCache, LevelCurve) {
  TFontCash c;
  struct {
    int v, level;
  } cases[] = {{0, 0}, {1, 12}, {2, 16}, {4, 21}, {8, 28}, {16, 37}, {32, 49}, {48, 57}, {63, 64}, {64, 63}};
  for (auto& k : cases) EXPECT_EQ(c.Levels[k.v], k.level) << k.v;
  EXPECT_EQ(c.Count, 100);
  FIXED one = FloatToFixed(1.0);
  EXPECT_EQ(one.value, 1);
  EXPECT_EQ(one.fract, 0);
  // The fraction counts in 1/65536, so one half is 32768, or 0x8000.
  EXPECT_EQ(FloatToFixed(0.5).fract, 0x8000);
  EXPECT_EQ(c.Matrix.eM11.value, 1);
  EXPECT_EQ(c.Matrix.eM12.value, 0);
}

// Ink goes through the level table, and empty neighbours to the right and below get 1. Two places
// differ in these cases: ink in the last column of row 0 puts 32 to its right, and nothing goes
// below ink in column 0 except under the last row. The result is one column and one row larger
// than the source.
TEST(GlyphCache, OutlineRules) {
  struct Case {
    const char* what;
    uint32_t w, h;
    std::vector<uint8_t> src;  // unpadded
    std::vector<uint8_t> out;  // (w + 1) x (h + 1), unpadded
  } cases[] = {
      {"top-left pixel", 2, 2, {64, 0, 0, 0}, {63, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"top-right pixel", 2, 2, {0, 64, 0, 0}, {0, 63, 32, 0, 1, 0, 0, 0, 0}},
      {"no outline below column 0", 1, 3, {64, 0, 0}, {63, 32, 0, 0, 0, 0, 0, 0}},
      {"last row rule", 2, 1, {64, 64}, {63, 63, 32, 1, 1, 0}},
      {"outline below and right", 3, 2, {0, 64, 0, 0, 0, 0}, {0, 63, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"right column below row 0", 2, 2, {0, 0, 0, 16}, {0, 0, 0, 0, 37, 1, 0, 1, 0}},
  };
  uint8_t levels[65];
  TFontCash::BuildLevels(levels);
  for (auto& c : cases) {
    const uint32_t ss = (c.w + 3) & ~3u;
    std::vector<uint8_t> src(ss * c.h, 0);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) src[y * ss + x] = c.src[y * c.w + x];
    // Prefilled with 0xEE, so a cell that OutlineGlyph fails to write shows up in the comparison.
    std::vector<uint8_t> out(576, 0xEE);
    uint32_t ow = 0, oh = 0;
    TFontCash::OutlineGlyph(levels, src.data(), c.w, c.h, out.data(), out.size(), ow, oh);
    ASSERT_EQ(ow, c.w + 1) << c.what;
    ASSERT_EQ(oh, c.h + 1) << c.what;
    // The padded width of a row of w + 1 bytes: for w = 2 that is 4, for w = 4 it is 8.
    const uint32_t os = (c.w + 4) & ~3u;
    std::vector<uint8_t> got;
    for (uint32_t y = 0; y < oh; ++y)
      for (uint32_t x = 0; x < ow; ++x) got.push_back(out[y * os + x]);
    EXPECT_EQ(got, c.out) << c.what;
  }
}

// The list runs from the most to the least recently used. A miss reuses the Tail node and moves it
// to Head: d arriving at {b, cc, a} drops a and gives {d, b, cc}. A hit only moves its node.
TEST(GlyphCache, LeastRecentlyUsedOrderHitsAndMisses) {
  FakeSource fake;
  TFontCash c;
  c.SetFont(GameFont());
  c.SetCount(3);
  // A 23-pixel font needs 24 x 24 bytes once the outline has added a column and a row.
  EXPECT_EQ(c.SlotSize(), 576u);
  platform::TextDC dc;
  const uint16_t a = 0x82A0, b = 0x82A2, cc = 0x82A4, d = 0x82A6;
  struct Step {
    uint16_t code;
    bool hit;
    std::vector<uint16_t> order;
  } steps[] = {
      {a, false, {a, 0, 0}},  {b, false, {b, a, 0}},  {cc, false, {cc, b, a}}, {b, true, {b, cc, a}},
      {b, true, {b, cc, a}},  {d, false, {d, b, cc}}, {a, false, {a, d, b}},   {cc, false, {cc, a, d}},
      {d, true, {d, cc, a}},  {a, true, {a, d, cc}},
  };
  int n = 0;
  for (auto& s : steps) {
    // Head and its successor are noted before the call, because a hit on Head must leave both
    // links as they are.
    const tagGLYPHNODE* head = c.Head;
    const tagGLYPHNODE* headNext = head->Next;
    const int before = fake.total;
    GlyphMetrics gm;
    uint8_t* bits = c.GetGlyph(s.code, &dc, gm);
    // Whether the source was asked at all is what tells a hit from a miss.
    EXPECT_EQ(fake.total == before, s.hit) << "step " << n;
    EXPECT_EQ(Order(c), s.order) << "step " << n;
    EXPECT_TRUE(Linked(c)) << "step " << n;
    EXPECT_EQ(bits, c.Head->Bits);
    EXPECT_EQ(gm.BlackBoxX, 4u);  // 3 x 2 plus the outline
    EXPECT_EQ(gm.BlackBoxY, 3u);
    if (s.hit && head->Code == s.code) {
      EXPECT_EQ(c.Head, head);
      EXPECT_EQ(c.Head->Next, headNext) << "a hit on Head changes nothing";
    }
    ++n;
  }
}

// Clear empties the index but leaves the nodes with their old codes. After it, b is rendered into
// the node that held a, while the older node still says b. Reusing that older node must not remove
// the index entry that now belongs to the newer one.
TEST(GlyphCache, ClearMakesEveryCodeAMissAndStaleNodesLeaveTheIndexAlone) {
  FakeSource fake;
  TFontCash c;
  c.SetFont(GameFont());
  c.SetCount(2);
  platform::TextDC dc;
  GlyphMetrics gm;
  const uint16_t a = 0x82A0, b = 0x82A2, cc = 0x82A4;
  c.GetGlyph(a, &dc, gm);
  c.GetGlyph(b, &dc, gm);
  const int rendered = fake.total;
  c.Clear();
  c.GetGlyph(b, &dc, gm);  // a miss: lands in the node that held a
  EXPECT_GT(fake.total, rendered);
  c.GetGlyph(cc, &dc, gm);  // evicts the node still marked b, whose index entry moved on
  const int now = fake.total;
  c.GetGlyph(b, &dc, gm);
  EXPECT_EQ(fake.total, now) << "b is still indexed";
  EXPECT_TRUE(Linked(c));
}

// Counts of zero and below are ignored, so the cache never loses its slots: the store keeps its
// address. With a single slot Head and Tail are the same node, and each change of code renders
// anew into the same bytes.
TEST(GlyphCache, SetCountZeroKeepsTheSlotsAndOneSlotKeepsWorking) {
  FakeSource fake;
  TFontCash c;
  c.SetFont(GameFont());
  const uint8_t* store = c.Store.data();
  c.SetCount(0);
  c.SetCount(-5);
  EXPECT_EQ(c.Count, 100);
  EXPECT_EQ(c.Store.data(), store);
  c.SetCount(1);
  platform::TextDC dc;
  fake.Set(0x82A0, Solid(2, 2, 64));
  fake.Set(0x82A2, Solid(1, 1, 32));
  for (int round = 0; round < 3; ++round) {
    GlyphMetrics gm;
    const uint8_t* bits = c.GetGlyph(0x82A0, &dc, gm);
    EXPECT_EQ(gm.BlackBoxX, 3u);
    // The first byte tells the glyphs apart: level 64 is stored as 63 and level 32 as 49, so a
    // stale slot would be seen at once.
    EXPECT_EQ(bits[0], 63);
    bits = c.GetGlyph(0x82A2, &dc, gm);
    EXPECT_EQ(gm.BlackBoxX, 2u);
    EXPECT_EQ(bits[0], 49);
    bits = c.GetGlyph(0x82A2, &dc, gm);  // a hit
    EXPECT_EQ(bits[0], 49);
    EXPECT_EQ(c.Head, c.Tail);
  }
  EXPECT_EQ(fake.Calls(0x82A2), 3 * 2);  // one size query and one fetch per miss
}

// A glyph is stored whole if its outlined size fits 576 bytes with padded rows; its shape does not
// matter. 40 x 5 becomes 41 x 6 with rows of 44, or 264 bytes, and fits. 24 x 24 would become 25 x
// 25 with rows of 28, or 700 bytes, and is cut to 24 x 24.
TEST(GlyphCache, OversizeGlyphsAreCutToTheirSlot) {
  FakeSource fake;
  TFontCash c;
  c.SetFont(GameFont());
  c.SetCount(3);
  platform::TextDC dc;
  struct {
    uint32_t w, h;
    uint32_t boxW, boxH;  // expected stored black box
  } cases[] = {
      {24, 24, 24, 24},  // rows of 28 bytes would need 700
      {30, 30, 24, 24},
      {40, 5, 41, 6},    // fits: 44 x 6 bytes
      {2, 60, 3, 61},    // 4 x 61 = 244 bytes fit
      {23, 23, 24, 24},  // exactly the slot
      {100, 100, 24, 24},
  };
  for (auto& k : cases) {
    // Fill the neighbours' slots first and keep their bytes.
    fake.Set(0x8A40, Solid(22, 22, 64));
    fake.Set(0x8A41, Solid(22, 22, 64));
    fake.Set(0x8A42, Solid(k.w, k.h, 64));
    c.Clear();
    GlyphMetrics gm;
    c.GetGlyph(0x8A40, &dc, gm);
    c.GetGlyph(0x8A41, &dc, gm);
    // A copy of all three slots, to prove below that rendering changed bytes in one of them only.
    const std::vector<uint8_t> before = c.Store;
    // Read before the call: the miss takes this node and moves it to Head, after which Tail is
    // another one.
    const tagGLYPHNODE* tail = c.Tail;
    const uint8_t* bits = c.GetGlyph(0x8A42, &dc, gm);
    EXPECT_EQ(bits, tail->Bits);
    EXPECT_EQ(gm.BlackBoxX, k.boxW) << k.w << "x" << k.h;
    EXPECT_EQ(gm.BlackBoxY, k.boxH) << k.w << "x" << k.h;
    EXPECT_LE(((gm.BlackBoxX + 3) & ~3u) * gm.BlackBoxY, c.SlotSize());
    const size_t slot = static_cast<size_t>(bits - c.Store.data());
    for (size_t i = 0; i < c.Store.size(); ++i)
      if (i < slot || i >= slot + c.SlotSize()) {
        ASSERT_EQ(c.Store[i], before[i]) << "byte " << i << " outside the slot";
      }
    EXPECT_EQ(bits[0], 63);
  }
}

TEST(GlyphCache, AGlyphThatFailsLeavesAnEmptySlot) {
  FakeSource fake;
  TFontCash c;
  c.SetFont(GameFont());
  // One slot forces the failing glyph into the bytes just used by the 10 x 10 one, so leftovers of
  // that glyph would show.
  c.SetCount(1);
  platform::TextDC dc;
  fake.Set(0x82A0, Solid(10, 10, 64));
  FakeGlyph bad;
  bad.inc = -1;  // fails
  fake.Set(0x82A2, bad);
  GlyphMetrics gm;
  c.GetGlyph(0x82A0, &dc, gm);
  const uint8_t* bits = c.GetGlyph(0x82A2, &dc, gm);
  EXPECT_EQ(gm.BlackBoxX, 0u);
  EXPECT_EQ(gm.BlackBoxY, 0u);
  EXPECT_EQ(bits[0], 0);
  // Drawn, it leaves the screen as it was.
  GameBox g(64, 32, false);
  g.box.GlyphOutline = 1;
  Fill(g.box.Screen, 9, 9, 9);
  const auto screen = Pixels(g.box.Screen);
  // Points the box at the slot of the other cache, as PutGlyph takes its pixels from GlyphBits and
  // only the size from the metrics.
  g.box.GlyphBits = const_cast<uint8_t*>(bits);
  g.box.PutGlyph(gm, g.box.Screen, 4, 4);
  EXPECT_EQ(Pixels(g.box.Screen), screen);
}

TEST(GlyphCache, CodesBelowTheIndexAreRenderedButNotKept) {
  FakeSource fake;
  TFontCash c;
  c.SetFont(GameFont());
  c.SetCount(4);
  platform::TextDC dc;
  GlyphMetrics gm;
  c.GetGlyph(0x0041, &dc, gm);
  c.GetGlyph(0x0041, &dc, gm);
  // Two requests of two calls each: the second one renders again. The node keeps code 0, so the
  // glyph cannot be found later by mistake.
  EXPECT_EQ(fake.Calls(0x0041), 4);
  EXPECT_EQ(c.Head->Code, 0);
  EXPECT_TRUE(Linked(c));
}

TEST(GlyphCache, RealGlyphsFitTheirSlots) {
  // Every kana and the first kanji rows of the IPA Gothic at 23 pixels, through a small cache.
  TFontCash c;
  c.SetFont(GameFont());
  // Far fewer slots than codes, so nodes are reused all the time while the sizes are checked.
  c.SetCount(8);
  platform::TextDC dc;
  // Needed here because real outlines depend on the font in the context; the fake source ignores
  // it, so tests that use it skip this step.
  dc.SelectFont(platform::GetFontHandle(GameFont()));
  int drawn = 0;
  for (uint16_t code = 0x829F; code <= 0x82F1; ++code) {
    GlyphMetrics gm;
    c.GetGlyph(code, &dc, gm);
    EXPECT_LE(((gm.BlackBoxX + 3) & ~3u) * gm.BlackBoxY, c.SlotSize());
    drawn += gm.BlackBoxX > 0;
  }
  for (uint16_t code : {0x849F, 0x815C, 0x8ABF, 0x9F40}) {  // ─ ― 漢 and a dense kanji
    GlyphMetrics gm;
    c.GetGlyph(code, &dc, gm);
    EXPECT_LE(((gm.BlackBoxX + 3) & ~3u) * gm.BlackBoxY, c.SlotSize()) << std::hex << code;
  }
  EXPECT_GT(drawn, 70);
  GlyphMetrics gm;
  // A blank glyph gets no outline either: its box stays 0 and does not grow to 1 x 1.
  c.GetGlyph(0x8140, &dc, gm);
  EXPECT_EQ(gm.BlackBoxX, 0u) << "a space is empty";
}

// ---------------------------------------------------------------- layouts

TEST(Layouts, BoundsOfTheGameLayouts) {
  GameBox g;
  struct {
    int index;
    RECT bounds;
  } cases[] = {
      {0, {35, 366, 539, 466}},
      {1, {65, 20, 569, 115}},
      {2, {76, 192, 558, 218}},
      {3, {76, 256, 558, 282}},
  };
  for (auto& c : cases) {
    RECT b = g.box.GetTxtLayout(c.index)->Bounds;
    EXPECT_EQ(b.left, c.bounds.left) << c.index;
    EXPECT_EQ(b.top, c.bounds.top) << c.index;
    EXPECT_EQ(b.right, c.bounds.right) << c.index;
    EXPECT_EQ(b.bottom, c.bounds.bottom) << c.index;
  }
  // Layouts without a picture that cross the screen's edges. The left edge is held to 0..640 and
  // the right one to at most 639, so one placed at x = 700 ends up with left greater than right.
  // The bottom is cut at 480 before the 3 is added, hence 483.
  struct {
    int x, y;
    RECT bounds;
  } bare[] = {
      {700, 10, {640, 10, 639, 10 + 1 + 4 * 24 + 3}},
      {-50, -20, {0, 0, -1 + 23 * 22 - 50 - 1, 1 + 4 * 24 - 20 + 3}},
      {600, 470, {600, 470, 639, 483}},
  };
  for (auto& c : bare) {
    tagTXTLAYOUT* l = AddLayout(g.box, {"bare", c.x, c.y, 23, 4, -1, 1, 0, 0}, false);
    EXPECT_EQ(l->Bounds.left, c.bounds.left) << c.x;
    EXPECT_EQ(l->Bounds.top, c.bounds.top) << c.x;
    EXPECT_EQ(l->Bounds.right, c.bounds.right) << c.x;
    EXPECT_EQ(l->Bounds.bottom, c.bounds.bottom) << c.x;
  }
}

// Without layouts the box works with its built-in default, which is not part of the list and
// cannot be found by name. Lookup is exact and case counts.
TEST(Layouts, ListLookupAndSelection) {
  TDIBBox box;
  EXPECT_EQ(box.CurrentLayout, &box.DefaultLayout);
  EXPECT_EQ(box.CurrentIndex, -1);
  EXPECT_EQ(box.DefaultLayout.Name, "Default");
  EXPECT_EQ(box.DefaultLayout.Visible, 1);
  tagTXTLAYOUT other;
  // CurrentIndex stays at -1, since the given layout has no place in the list.
  box.SelectTxtLayout(&other);  // an empty list takes what it is given
  EXPECT_EQ(box.CurrentLayout, &other);
  EXPECT_EQ(box.CurrentIndex, -1);
  for (const auto& r : kGameLayouts) AddLayout(box, r);
  EXPECT_EQ(box.GetTxtLayoutCount(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(box.GetTxtLayout(i)->Index, i);
    EXPECT_EQ(box.GetTxtLayout(i)->Visible, 1);
  }
  EXPECT_EQ(box.GetTxtLayout(-1), nullptr);
  EXPECT_EQ(box.GetTxtLayout(4), nullptr);
  EXPECT_EQ(box.FindTxtLayout("SELECT2"), box.GetTxtLayout(3));
  EXPECT_EQ(box.FindTxtLayout("\x83\x81\x83\x43\x83\x93"), box.GetTxtLayout(0));
  EXPECT_EQ(box.FindTxtLayout("select1"), nullptr);
  EXPECT_EQ(box.FindTxtLayout("Default"), nullptr);
  EXPECT_EQ(box.FindTxtLayout(""), nullptr);
  box.SelectTxtLayout(box.GetTxtLayout(1));  // always the first of the list
  EXPECT_EQ(box.CurrentLayout, box.GetTxtLayout(0));
  EXPECT_EQ(box.CurrentIndex, 0);
  box.ClearTxtLayouts();
  EXPECT_EQ(box.GetTxtLayoutCount(), 0);
  EXPECT_EQ(box.CurrentLayout, &box.DefaultLayout) << "never left pointing at a deleted layout";
}

// A layout gets the cache only if its font name and height equal the box's exactly. The same font
// file under another name does not count, because names are compared and not files.
TEST(Layouts, TheCacheIsSharedByExactFaceAndHeight) {
  FakeSource fake;
  // Created without the cache, so that the three extra layouts already exist when CreateFontCash
  // hands it out.
  GameBox g(640, 480, false);
  tagTXTLAYOUT* taller = AddLayout(g.box, {"taller", 0, 0, 10, 2, 0, 0, 0, 0}, false);
  taller->Font->Height = -24;
  tagTXTLAYOUT* otherFace = AddLayout(g.box, {"face", 0, 0, 10, 2, 0, 0, 0, 0}, false);
  otherFace->Font->Name = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";  // ＭＳ 明朝
  tagTXTLAYOUT* sameFile = AddLayout(g.box, {"file", 0, 0, 10, 2, 0, 0, 0, 0}, false);
  sameFile->Font->Name = "IPAGothic";  // the same font file under another name
  g.box.CreateFontCash(1024);
  ASSERT_TRUE(g.box.FontCash);
  EXPECT_EQ(g.box.FontCash->Count, 1024);
  EXPECT_EQ(g.box.FontCash->PixelHeight, 23);
  EXPECT_EQ(g.box.FontCash->Name, kGothic);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(g.box.GetTxtLayout(i)->FontCash, g.box.FontCash.get());
  EXPECT_EQ(taller->FontCash, nullptr);
  EXPECT_EQ(otherFace->FontCash, nullptr);
  EXPECT_EQ(sameFile->FontCash, nullptr);
  // Clearing empties the index only.
  GlyphMetrics gm;
  platform::TextDC dc;
  g.box.FontCash->GetGlyph(0x82A0, &dc, gm);
  g.box.ClearFontCash();
  const int before = fake.total;
  g.box.FontCash->GetGlyph(0x82A0, &dc, gm);
  // The glyph has to be rendered again, although the cache object and its slots are still the
  // same.
  EXPECT_GT(fake.total, before);
  EXPECT_EQ(g.box.FontCash->SlotSize(), 576u);
}

// CheckGlyphOutline turns the outlined style off when the font or a trial glyph fails. Without a
// screen it returns false but leaves the setting alone, so the check can still be made later. In
// the other cases the context goes back to its resting font.
TEST(Layouts, OutlineTest) {
  {
    TDIBBox box;  // no screen yet
    box.GlyphOutline = 1;
    EXPECT_FALSE(box.CheckGlyphOutline());
    EXPECT_EQ(box.GlyphOutline, 1);
  }
  {
    GameBox g;
    g.box.GlyphOutline = 1;
    EXPECT_TRUE(g.box.CheckGlyphOutline());
    EXPECT_EQ(g.box.GlyphOutline, 1);
    EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
  }
  {
    GameBox g;
    g.box.Font->Name = "No Such Face";
    g.box.GlyphOutline = 1;
    EXPECT_FALSE(g.box.CheckGlyphOutline());
    EXPECT_EQ(g.box.GlyphOutline, 0);
    EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
  }
  {
    FakeSource fake;
    fake.failAll = true;
    GameBox g;
    g.box.GlyphOutline = 1;
    EXPECT_FALSE(g.box.CheckGlyphOutline());
    EXPECT_EQ(g.box.GlyphOutline, 0);
    // One call for the trial glyph: the size query fails and no fetch follows.
    EXPECT_EQ(fake.Calls(0x8140), 1);
  }
}

// ---------------------------------------------------------------- the pen

TEST(Pen, CountWideChars) {
  // Some literals are split because a hex escape takes every hex digit after it; "\xA2A" would be
  // read as a single escape.
  struct {
    const char* text;
    int n;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"\x82\xA0\x82\xA2" "A", 2},
      {"\x82\xA0\x82", 2},         // a lead byte right before the end counts
      {"\x82\xA0" "\xB1" "\x82\xA2", 2},  // a half-width katana is a single byte
      {"\x81\x40", 1},
  };
  for (auto& c : cases) EXPECT_EQ(CountWideChars(c.text), c.n) << c.text;
  EXPECT_EQ(CountWideChars(nullptr), 0);
}

// The line is held to 0..rows - 1, so 7 becomes 3 and -1 becomes 0. Ten characters take 220 of the
// line's 23 * 22 = 506 pixels: align 1 starts 286 pixels in, align 2 half of that, 143.
TEST(Pen, BeginTextClampsTheLineAndAligns) {
  GameBox g;
  tagTXTLAYOUT* l = g.Main();
  const char* ten = "\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0";
  struct {
    int line, align;
    const char* text;
    int penX, penY;
  } cases[] = {
      {0, 0, ten, 35, 366},
      {7, 0, ten, 35, 366 + 3 * 24},
      {-1, 0, ten, 35, 366},
      {2, 0, ten, 35, 366 + 2 * 24},
      {0, 1, ten, 35 + 286, 366},
      {0, 2, ten, 35 + 143, 366},
      {0, 2, "\x82\xA0", 35 + 242, 366},  // (506 - 22) / 2
      {0, 1, "", 35 + 23 * 22, 366},
  };
  for (auto& c : cases) {
    l->Align = c.align;
    // Set to odd values on purpose, so that the reset to colour 15 and count 0 is visible.
    l->ColorIndex = 3;
    l->CharCount = 5;
    g.box.BeginText(l, c.line, c.text);
    EXPECT_EQ(l->PenX, c.penX) << c.line << "/" << c.align;
    EXPECT_EQ(l->PenY, c.penY) << c.line << "/" << c.align;
    EXPECT_EQ(l->LineStartX, 35);
    EXPECT_EQ(l->LineStartY, c.penY);
    EXPECT_EQ(l->ColorIndex, 15);
    EXPECT_EQ(l->CharCount, 0);
    EXPECT_EQ(l->Text, c.text);
    EXPECT_EQ(l->TextLength, CountWideChars(c.text));
  }
  // Centring truncates towards zero when the text is longer than the line.
  tagTXTLAYOUT* s = g.box.GetTxtLayout(2);
  s->Align = 2;
  std::string long25;
  for (int i = 0; i < 25; ++i) long25 += "\x82\xA0";
  g.box.BeginText(s, 0, long25.c_str());
  // The 25 characters are 66 pixels wider than the line, so the pen starts 33 pixels to the left
  // of 76, at 43.
  EXPECT_EQ(s->PenX, 76 + (22 * 22 - 25 * 22) / 2);
}

// DrawChar works only between BeginDraw and EndDraw and returns the pen's advance, 23 - 1 = 22
// here. A single-byte code gives 0 and moves nothing, while the ideographic space advances without
// asking for a glyph.
TEST(Pen, DrawCharAdvancesAndSkips) {
  FakeSource fake;
  GameBox g;
  g.box.GlyphOutline = 1;
  tagTXTLAYOUT* l = g.Main();
  g.box.BeginText(l, 0, "");
  EXPECT_EQ(g.box.DrawChar(l, 0x82A0), 0) << "before BeginDraw";
  EXPECT_EQ(g.box.TextMetric.Descent, 0) << "zero before the first BeginDraw";
  ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
  // The descent recorded is that of the resting font and not of the layout's font; TextOut later
  // uses it to lift its text.
  EXPECT_EQ(g.box.TextMetric.Descent, platform::GetTextMetrics(platform::RestingFont()).Descent);
  EXPECT_EQ(l->Target, g.box.Screen);
  EXPECT_EQ(l->PenPixel, g.box.Screen->PixelAt(35, 366));
  const auto before = Pixels(g.box.Screen);
  EXPECT_EQ(g.box.DrawChar(l, 0x41), 0);
  EXPECT_EQ(l->PenX, 35);
  EXPECT_EQ(g.box.DrawChar(l, 0x8140), 22);
  EXPECT_EQ(l->PenX, 57);
  EXPECT_EQ(Pixels(g.box.Screen), before);
  EXPECT_EQ(fake.total, 0);
  // Has to come after BeginText, which resets the colour to 15.
  l->ColorIndex = 5;
  EXPECT_EQ(g.box.DrawChar(l, 0x82A0), 22);
  EXPECT_EQ(g.box.ColorIndex, 5);
  EXPECT_NE(Pixels(g.box.Screen), before);
  g.box.NewLine(l);
  // Back to the start of the line and down by one line of 23 + 1 pixels.
  EXPECT_EQ(l->PenX, 35);
  EXPECT_EQ(l->PenY, 366 + 24);
  EXPECT_EQ(l->LineCount, 1);
  g.box.EndDraw(l);
  EXPECT_EQ(l->OldFont, nullptr);
  EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
  EXPECT_EQ(g.box.DrawChar(l, 0x82A0), 0) << "after EndDraw";
}

// BeginDraw refuses a pen outside the target and then leaves no font selected. The pen here is at
// y = 366 on a screen 50 pixels high.
TEST(Pen, BeginDrawFailsOutsideTheUnitAndASecondOneKeepsTheRestingFont) {
  GameBox g(100, 50);
  tagTXTLAYOUT* l = g.Main();  // its origin lies below this small screen
  g.box.BeginText(l, 0, "");
  EXPECT_FALSE(g.box.BeginDraw(nullptr, l, 0, 0));
  EXPECT_EQ(l->OldFont, nullptr);
  EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
  EXPECT_FALSE(g.box.BeginDraw(nullptr, l, -1000, -1000)) << "moved outside the other way";
  TDIBBox noScreen;
  EXPECT_FALSE(noScreen.BeginDraw(nullptr, &noScreen.DefaultLayout, 0, 0));
  // Placed by hand inside the small screen, so that BeginDraw can succeed.
  l->PenX = 10;
  l->PenY = 10;
  ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
  // A second call without EndDraw must not note the layout's own font as the one to restore;
  // otherwise the single EndDraw below would leave it selected.
  ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
  g.box.EndDraw(l);
  EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
}

// With a shadow each character is drawn three times, first in colour 0 at (+1, +1) and (0, +1),
// then in its own colour on top. Without one there is a single call.
TEST(Pen, GdiStyleDrawsShadowsThroughTheContext) {
  GameBox g;
  g.box.GlyphOutline = 0;
  tagTXTLAYOUT* l = g.Main();
  std::vector<platform::TextOutRecord> rec;
  g.box.TextContext().Record = &rec;
  for (int shadow : {1, 0}) {
    rec.clear();
    g.box.TextShadow = static_cast<uint8_t>(shadow);
    g.box.BeginText(l, 0, "");
    ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
    l->ColorIndex = 5;
    // Reset after BeginDraw, so the dirty area holds this character alone. It covers 23 x 23
    // pixels in both rounds.
    g.box.Screen->ResetDirty();
    EXPECT_EQ(g.box.DrawChar(l, 0x8ABF), 22);
    g.box.EndDraw(l);
    ASSERT_EQ(rec.size(), shadow ? 3u : 1u);
    if (shadow) {
      EXPECT_EQ(rec[0].X, 36);
      EXPECT_EQ(rec[0].Y, 367);
      EXPECT_EQ(rec[0].Color, g.box.Colors[0]);
      EXPECT_EQ(rec[1].X, 35);
      EXPECT_EQ(rec[1].Y, 367);
      EXPECT_EQ(rec[1].Color, g.box.Colors[0]);
    }
    const auto& last = rec.back();
    EXPECT_EQ(last.X, 35);
    EXPECT_EQ(last.Y, 366);
    EXPECT_EQ(last.Color, g.box.Colors[5]);
    EXPECT_EQ(last.Text, "\x8A\xBF");
    EXPECT_EQ(last.CharExtra, -1);
    EXPECT_TRUE(last.Transparent);
    EXPECT_EQ(last.FontHeight, -23);
    EXPECT_EQ(g.box.Screen->DirtyMinX, 35);
    EXPECT_EQ(g.box.Screen->DirtyMinY, 366);
    EXPECT_EQ(g.box.Screen->DirtyMaxX, 35 + 23);
    EXPECT_EQ(g.box.Screen->DirtyMaxY, 366 + 23);
  }
  // The list dies before the box does, so the context must not keep pointing at it.
  g.box.TextContext().Record = nullptr;
}

// The text must reach the unit passed to BeginDraw and leave both the pixels and the dirty area of
// the screen untouched.
TEST(Pen, GdiStyleDrawsIntoTheTargetItWasGiven) {
  GameBox g(200, 100);
  g.box.GlyphOutline = 0;
  TDIBUnit* other = g.box.NewUnit(200, 100, "other");
  tagTXTLAYOUT* l = g.Main();
  g.box.BeginText(l, 0, "");
  l->PenX = 10;
  l->PenY = 10;
  ASSERT_TRUE(g.box.BeginDraw(other, l, 0, 0));
  g.box.Screen->ResetDirty();
  const auto screen = Pixels(g.box.Screen);
  EXPECT_EQ(g.box.DrawChar(l, 0x8ABF), 22);
  g.box.EndDraw(l);
  EXPECT_EQ(Pixels(g.box.Screen), screen);
  EXPECT_TRUE(g.box.Screen->DirtyEmpty());
  int white = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) white += other->PixelAt(x, y)[0] == 255;
  EXPECT_GT(white, 20);
}

// Only five of ten columns fit at x = 635. Each row must still start 12 bytes after the last: row
// 1 begins with level 11, whereas a pointer moved on by just the five drawn columns would read 6.
TEST(Pen, PutGlyphClipsAtTheEdgeAndKeepsTheStride) {
  GameBox g(640, 480, false);
  // A 10 x 3 glyph whose columns carry their index + 1 as level.
  std::vector<uint8_t> bits(12 * 3, 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 10; ++c) bits[r * 12 + c] = static_cast<uint8_t>(c + 1 + r * 10);
  GlyphMetrics gm;
  gm.BlackBoxX = 10;
  gm.BlackBoxY = 3;
  gm.OriginX = 0;
  gm.OriginY = 20;
  gm.CellIncX = 20;
  g.box.GlyphBits = bits.data();
  g.box.ColorIndex = 15;
  g.box.Screen->ResetDirty();
  EXPECT_EQ(g.box.PutGlyph(gm, g.box.Screen, 635, 100), 635);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) {
      const uint8_t* p = g.box.Screen->PixelAt(635 + c, 100 + r);
      // A ramp holds four bytes per level, so the level times 4 gives the colour's place.
      const uint8_t* e = g.box.Ramps[15] + bits[r * 12 + c] * 4;
      EXPECT_EQ(p[0], e[0]) << c << "," << r;
    }
  EXPECT_EQ(g.box.Screen->DirtyMinX, 635);
  EXPECT_EQ(g.box.Screen->DirtyMinY, 100);
  // The upper limits are checked as a range, so both 639 and 640 pass for x.
  EXPECT_GE(g.box.Screen->DirtyMaxX, 639);
  EXPECT_GE(g.box.Screen->DirtyMaxY, 102);
  EXPECT_LE(g.box.Screen->DirtyMaxX, 640);
  // Outside: -1, and the pen stays.
  EXPECT_EQ(g.box.PutGlyph(gm, g.box.Screen, 640, 100), -1);
  EXPECT_EQ(g.box.PutGlyph(gm, g.box.Screen, -1, 100), -1);
  EXPECT_EQ(g.box.PutGlyph(gm, g.box.Screen, 0, 480), -1);
  EXPECT_EQ(g.box.PutGlyph(gm, g.box.Screen, 0, 479), 0) << "the top-left pixel decides";
}

TEST(Pen, AGlyphOutsideTheTargetDoesNotAdvanceThePen) {
  GameBox g(100, 40);
  g.box.GlyphOutline = 1;
  tagTXTLAYOUT* l = g.Main();
  g.box.BeginText(l, 0, "");
  l->PenX = 80;
  // Moves the pen into the 40-pixel-high screen; the layout's own line lies far below it.
  l->PenY = 2;
  ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
  EXPECT_EQ(g.box.DrawChar(l, 0x8ABF), 22);  // cut at the edge, drawn
  EXPECT_EQ(l->PenX, 102);
  l->PenX = 99;
  EXPECT_EQ(g.box.DrawChar(l, 0x8ABF), 0);  // its first pixel lies beyond the edge
  EXPECT_EQ(l->PenX, 99);
  g.box.EndDraw(l);
}

// On 32-bit targets the glyph also writes the word 1 around strong ink: above, below, and to the
// right where the glyph's own level is under 8. The mark above falls outside the glyph's box, at y
// = 1. The pixel to the left keeps its old value.
TEST(Pen, PutGlyphIntoFourBytePixelsMarksTheNeighbours) {
  GameBox g(64, 32, false);
  TDIBUnit u;
  u.Create(8, 6, 32);
  Fill(&u, 50, 50, 50, 200);
  std::vector<uint8_t> bits = {0, 64, 4, 0, 0, 0, 0, 0};  // 3 x 2, rows of 4
  GlyphMetrics gm;
  gm.BlackBoxX = 3;
  gm.BlackBoxY = 2;
  gm.OriginY = 2;
  gm.CellIncX = 2;
  g.box.GlyphBits = bits.data();
  g.box.ColorIndex = 15;
  g.box.PutGlyph(gm, &u, 2, 2);  // glyph at (2, 2)
  // Reads a pixel as one little-endian word: blue is the lowest byte and alpha the highest, so the
  // fill of 50 with alpha 200 reads 0xC8323232.
  auto word = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, u.PixelAt(x, y), 4);
    return v;
  };
  EXPECT_EQ(word(3, 2), 0x00FFFFFFu) << "level 64 writes the ramp's full colour, alpha 0";
  EXPECT_EQ(word(3, 1), 1u) << "above";
  EXPECT_EQ(word(3, 3), 1u) << "below";
  EXPECT_EQ(word(4, 2), 1u) << "right, a level under 8";
  EXPECT_EQ(word(2, 2), 0xC8323232u) << "left stays";
}

// Unlike the pen, LayoutTextOut draws single-byte characters too. Ink writes alpha as well as
// colour, so text can be put on a transparent picture.
TEST(Pen, LayoutTextOutBlendsCoverageIntoAlpha) {
  FakeSource fake;
  GameBox g;
  g.box.GlyphOutline = 1;
  FakeGlyph two;
  two.w = 2;
  two.h = 1;
  two.levels = {64, 0};
  two.oy = 12;
  two.inc = 12;
  fake.Set('A', two);
  fake.Set(0x82A0, two);
  TDIBUnit pic;
  pic.Create(40, 30, 32);
  Fill(&pic, 10, 20, 30, 77);
  tagTXTLAYOUT* l = g.box.GetTxtLayout(2);
  l->X = 1;
  l->Y = 2;
  l->Align = 0;
  g.box.ColorIndex = 6;
  g.box.LayoutTextOut(&pic, l, "A\x82\xA0");
  const uint8_t* full = pic.PixelAt(1, 2);  // y + inc - oy
  EXPECT_EQ(full[3], 255);
  EXPECT_EQ(full[0], 0);
  EXPECT_EQ(full[1], 255);
  EXPECT_EQ(full[2], 255);
  EXPECT_EQ(pic.PixelAt(2, 2)[3], 77) << "level 0 leaves the alpha";
  // Both glyphs advance by 12, so the second starts at 1 + 12 = 13.
  EXPECT_EQ(pic.PixelAt(13, 2)[3], 255) << "the second character one advance further";
  EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
  // The same without outline: 1 bit, thickened to the right.
  g.box.GlyphOutline = 0;
  Fill(&pic, 10, 20, 30, 77);
  g.box.LayoutTextOut(&pic, l, "A");
  EXPECT_EQ(pic.PixelAt(1, 2)[1], 255);
  // The glyph's second column is empty, so this colour can only come from the thickening.
  EXPECT_EQ(pic.PixelAt(2, 2)[1], 255) << "thickened";
  EXPECT_EQ(pic.PixelAt(2, 2)[3], 77) << "alpha left";
  EXPECT_EQ(pic.PixelAt(3, 2)[1], 20);
}

// A level becomes an alpha through Gamma03, and each channel is then the text colour times alpha
// plus the background times 255 - alpha, both taken from the Mul table.
TEST(Pen, LayoutTextOutBlendsPartCoverageThroughTheGammaCurve) {
  FakeSource fake;
  GameBox g;
  g.box.GlyphOutline = 1;
  FakeGlyph ramp;
  ramp.w = 4;
  ramp.h = 1;
  ramp.levels = {1, 16, 32, 48};
  ramp.oy = 12;
  ramp.inc = 12;
  fake.Set('B', ramp);
  TDIBUnit pic;
  pic.Create(20, 16, 32);
  Fill(&pic, 10, 20, 30, 77);
  tagTXTLAYOUT* l = g.box.GetTxtLayout(2);
  l->X = 1;
  l->Y = 0;
  l->Align = 0;
  g.box.ColorIndex = 5;
  g.box.LayoutTextOut(&pic, l, "B");
  const uint8_t back[3] = {10, 20, 30};
  for (int k = 0; k < 4; ++k) {
    const uint8_t a = g.box.Gamma03[ramp.levels[static_cast<size_t>(k)]];
    const uint8_t* p = pic.PixelAt(1 + k, 0);
    EXPECT_EQ(p[3], a) << "alpha is the coverage, not a mix with the old alpha; level " << int(ramp.levels[k]);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(p[ch], g.box.Mul[a][g.box.Palette[5][ch]] + g.box.Mul[255 - a][back[ch]]) << k << "/" << ch;
  }
  // A linear curve would map half coverage, 32 of 64, to about 128; this keeps the loop above from
  // passing with such a table.
  EXPECT_NE(g.box.Gamma03[32], 128) << "the curve is not the straight line";
}

// Uses real glyphs. The text starts at the layout's X of 22 without its picture's offset. The
// first character fills 22 to 45, the two spaces take 12 + 23 pixels, and the second one starts at
// 80.
TEST(Pen, LayoutTextOutLabelWithSpaces) {
  GameBox g;
  g.box.GlyphOutline = 1;
  TDIBUnit pic;
  pic.Create(200, 40, 32);
  tagTXTLAYOUT* l = g.box.GetTxtLayout(2);
  g.box.ColorIndex = 15;
  g.box.LayoutTextOut(&pic, l, "\x81\x40 \x81\x40  ");  // only spaces: nothing drawn
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) ASSERT_EQ(pic.PixelAt(x, y)[3], 0);
  g.box.LayoutTextOut(&pic, l, "\x82\xA0 \x81\x40\x82\xA0");  // あ, space, ideographic space, あ
  // The second あ lies 12 + 23 pixels right of the first.
  auto inkAt = [&](int x0, int x1) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = x0; x < x1; ++x) n += pic.PixelAt(x, y)[3] != 0;
    return n;
  };
  EXPECT_GT(inkAt(22, 45), 30);
  EXPECT_EQ(inkAt(45, 22 + 23 + 12 + 23), 0);
  EXPECT_GT(inkAt(22 + 23 + 12 + 23, 22 + 23 + 12 + 23 + 23), 30);
}

// The string is converted first and then drawn in one call per pass: single-byte letters drop out,
// a tab becomes two spaces and a lone lead byte at the end is left off. The return value is x
// itself, not the end of the text.
TEST(Pen, TextOutInGdiStyle) {
  GameBox g;
  g.box.GlyphOutline = 0;
  g.box.TextShadow = 0;
  std::vector<platform::TextOutRecord> rec;
  g.box.TextContext().Record = &rec;
  // The converted text holds at most 512 bytes and never half a character: 255 tabs give 510
  // spaces, one wide character fills the rest, and the second is dropped whole.
  struct {
    std::string in, drawn;
  } cases[] = {
      {"\x82\xA0" "AB\x82\xA2", "\x82\xA0\x82\xA2"},
      {"\t\x82\xA0", "  \x82\xA0"},
      {"\x82\xA0\x82", "\x82\xA0"},
      {std::string(600, '\t'), std::string(512, ' ')},
      {std::string(255, '\t') + "\x82\xA0\x82\xA0", std::string(510, ' ') + "\x82\xA0"},
  };
  for (auto& c : cases) {
    rec.clear();
    EXPECT_EQ(g.box.TextOut(nullptr, 8, 48, c.in.c_str()), 8);
    ASSERT_EQ(rec.size(), 2u);
    EXPECT_EQ(rec[0].X, 9);
    EXPECT_EQ(rec[0].Y, 49);  // no descent before the first BeginDraw
    EXPECT_EQ(rec[0].Color, g.box.Colors[0]) << "a shadow whatever TextShadow says";
    EXPECT_EQ(rec[1].X, 8);
    EXPECT_EQ(rec[1].Color, g.box.Colors[15]);
    EXPECT_EQ(rec[1].Text, c.drawn);
    EXPECT_EQ(rec[1].CharExtra, -1);
    EXPECT_EQ(rec[1].FontHeight, -23);
  }
  // After a BeginDraw the resting font's descent lifts the text.
  tagTXTLAYOUT* l = g.Main();
  g.box.BeginText(l, 0, "");
  g.box.BeginDraw(nullptr, l, 0, 0);
  g.box.EndDraw(l);
  rec.clear();
  g.box.TextOut(nullptr, 8, 48, "\x82\xA0");
  // The resting font's descent is 3 here, so the text moves from y = 48 up to 45.
  EXPECT_EQ(rec[1].Y, 48 - 3);
  EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
  g.box.TextContext().Record = nullptr;
  TDIBBox noScreen;
  EXPECT_EQ(noScreen.TextOut(nullptr, 1, 1, "\x82\xA0"), 0);
}

// Text for another unit must not mark or change the screen. Black pixels are counted too, since
// this style always adds a shadow.
TEST(Pen, TextOutInGdiStyleDrawsIntoTheUnitItWasGiven) {
  GameBox g(200, 100);
  g.box.GlyphOutline = 0;
  TDIBUnit* other = g.box.NewUnit(200, 100, "other");
  g.box.Screen->ResetDirty();
  const auto screen = Pixels(g.box.Screen);
  EXPECT_EQ(g.box.TextOut(other, 10, 10, "\x8A\xBF\x8E\x9A"), 10);  // 漢字
  EXPECT_EQ(Pixels(g.box.Screen), screen);
  EXPECT_TRUE(g.box.Screen->DirtyEmpty());
  int white = 0, black = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t* p = other->PixelAt(x, y);
      white += p[0] == 255 && p[1] == 255 && p[2] == 255;
      black += p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
  EXPECT_GT(white, 20);
  EXPECT_GT(black, 0);
  // Deleted before the context is used again, so a context still bound to this unit would be
  // noticed below.
  g.box.DeleteUnit(other);
  // The screen's context went back to the screen: text drawn through it lands there, not in
  // the deleted unit.
  platform::TextDC& dc = g.box.TextContext();
  dc.SetTextColor(0xFFFFFF);
  dc.DrawText(10, 10, "\x8A\xBF");
  EXPECT_NE(Pixels(g.box.Screen), screen);
}

// The glyph blits handle pixels of 3 and 4 bytes. With 1 or 2 bytes a pixel the text is left out
// entirely, in both styles, rather than written with the wrong pixel size.
TEST(Pen, GlyphBlitsLeaveOneAndTwoBytePixelsAlone) {
  FakeSource fake;
  GameBox g;
  fake.Set('A', Solid(4, 4, 64, 4));
  for (int bits : {8, 16}) {
    TDIBUnit pic;
    pic.Create(5, 4, bits);
    ASSERT_EQ(pic.BytesPerPixel, bits / 8);
    std::memset(pic.Bits, 0x5A, static_cast<size_t>(pic.Pitch) * pic.Height);
    const auto before = Pixels(&pic);
    tagTXTLAYOUT* l = g.box.GetTxtLayout(2);
    l->X = 1;
    l->Y = 0;
    for (int outline : {0, 1}) {
      g.box.GlyphOutline = static_cast<uint8_t>(outline);
      g.box.LayoutTextOut(&pic, l, "AA");
      EXPECT_EQ(Pixels(&pic), before) << bits << " bits, outline " << outline;
    }
  }
}

// Here the return value is the pen's end position. Wide characters and the ideographic space add
// 22, a tab adds 44 and the letter A adds nothing, so the first string ends at 118.
TEST(Pen, GlyphTextOutAdvancesAndStops) {
  FakeSource fake;
  GameBox g;
  g.box.GlyphOutline = 1;
  EXPECT_EQ(g.box.TextOut(nullptr, 8, 48, "\x82\xA0" "A\t\x81\x40\x82\xA2"), 8 + 22 + 44 + 22 + 22);
  FakeGlyph bad;
  bad.inc = -1;
  fake.Set(0x82A2, bad);
  // The third character is not reached, so the pen stops after the first one, at 30.
  EXPECT_EQ(g.box.TextOut(nullptr, 8, 48, "\x82\xA0\x82\xA2\x82\xA0"), 8 + 22) << "a glyph that fails ends it";
  EXPECT_EQ(g.box.TextOut(nullptr, 8, 48, "\x82\xA0\x82"), 8 + 22) << "a lead byte at the end";
  EXPECT_EQ(g.box.TextOut(nullptr, 700, 48, "\x82\xA0"), 0) << "outside";
  EXPECT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont());
}

// The top row lies at 48 + 22 - 4 = 66 until a BeginDraw has recorded the resting font's descent;
// from then on that descent is subtracted.
TEST(Pen, GlyphTextOutIsLiftedByTheRestingDescent) {
  FakeSource fake;
  GameBox g;
  g.box.GlyphOutline = 1;
  fake.Set(0x82A0, Solid(4, 4, 64, 22));  // its top-left 22 - 4 below the pen
  g.box.Screen->ResetDirty();
  g.box.TextOut(nullptr, 8, 48, "\x82\xA0");
  EXPECT_EQ(g.box.Screen->DirtyMinY, 48 + 18) << "no descent before the first BeginDraw";
  tagTXTLAYOUT* l = g.Main();
  g.box.BeginText(l, 0, "");
  ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
  g.box.EndDraw(l);
  const int descent = platform::GetTextMetrics(platform::RestingFont()).Descent;
  ASSERT_GT(descent, 0);
  g.box.Screen->ResetDirty();
  g.box.TextOut(nullptr, 8, 48, "\x82\xA0");
  EXPECT_EQ(g.box.Screen->DirtyMinX, 8);
  EXPECT_EQ(g.box.Screen->DirtyMinY, 48 + 18 - descent);
}

TEST(Pen, GlyphsLargerThanTheGlyphBuffer) {
  FakeSource fake;
  GameBox g;
  g.box.GlyphOutline = 1;
  // More than the 4096 bytes a glyph may take in the buffer.
  fake.Set(0x8ABF, Solid(100, 100, 64, 23));  // 10000 bytes of grey
  // Whole strings: not drawn, but the pen goes on.
  Fill(g.box.Screen, 0, 0, 0);
  const auto before = Pixels(g.box.Screen);
  EXPECT_EQ(g.box.TextOut(nullptr, 8, 200, "\x8A\xBF\x82\xA0"), 8 + 44);
  const auto after = Pixels(g.box.Screen);
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
  EXPECT_GT(changed, 0) << "the second character is drawn";
  TDIBUnit pic;
  pic.Create(300, 40, 32);
  tagTXTLAYOUT* sel = g.box.GetTxtLayout(2);
  g.box.LayoutTextOut(&pic, sel, "\x8A\xBF");
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x) ASSERT_EQ(pic.PixelAt(x, y)[3], 0);
  // The pen of a layout without the cache renders into the buffer, cut to fit it.
  tagTXTLAYOUT* l = g.Main();
  // Without the cache DrawChar has to render into the box's own buffer, which is where GlyphBits
  // points afterwards.
  l->FontCash = nullptr;
  g.box.BeginText(l, 0, "");
  ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
  g.box.DrawChar(l, 0x8ABF);
  g.box.EndDraw(l);
  EXPECT_EQ(g.box.GlyphBits, g.box.GlyphBuffer.data());
  // 64 bytes more than the limit passed to RenderGlyph, all preset to 0xEE, so a write past the
  // limit is visible.
  uint8_t out[4096 + 64];
  std::memset(out, 0xEE, sizeof out);
  GlyphMetrics gm;
  platform::TextDC dc;
  g.box.FontCash->RenderGlyph(0x8ABF, &dc, out, gm, 4096);
  EXPECT_LE(((gm.BlackBoxX + 3) & ~3u) * gm.BlackBoxY, 4096u);
  // 64 rows of 64 bytes fill the 4096 bytes exactly.
  EXPECT_EQ(gm.BlackBoxX, 64u);
  EXPECT_EQ(out[4096], 0xEE);
}

// ---------------------------------------------------------------- pictures

namespace {

// A screen of w x h in a mid grey with the main layout moved to the top-left.
struct Scene {
  GameBox g;
  tagTXTLAYOUT* l;
  Scene(int w, int h, bool outline) : g(w, h) {
    g.box.GlyphOutline = outline ? 1 : 0;
    Fill(g.box.Screen, 96, 80, 64);
    l = g.Main();
    // Without its picture the layout starts at its own X and Y, (2, 2). The bounds are worked out
    // again afterwards, because they depend on both.
    l->WindowImages.Clear();
    l->X = 2;
    l->Y = 2;
    g.box.CalcTxtLayoutRect(l);
  }
  // Feeds a string through the pen as a message window would: byte pairs go to DrawChar, a newline
  // to NewLine, and other single bytes are skipped.
  void Type(int line, const char* text, int color = 15) {
    g.box.BeginText(l, line, text);
    // Set after BeginText, which would otherwise put the colour back to 15.
    l->ColorIndex = static_cast<int16_t>(color);
    ASSERT_TRUE(g.box.BeginDraw(nullptr, l, 0, 0));
    for (const char* p = text; *p;) {
      const uint8_t c = static_cast<uint8_t>(*p);
      // The check of p[1] keeps a lead byte at the very end from pulling in the NUL and stepping
      // past it.
      if (platform::IsLeadByte(c) && p[1]) {
        g.box.DrawChar(l, static_cast<uint16_t>(c << 8 | static_cast<uint8_t>(p[1])));
        p += 2;
      } else if (*p == '\n') {
        g.box.NewLine(l);
        ++p;
      } else {
        ++p;
      }
    }
    g.box.EndDraw(l);
  }
};

}  // namespace

// Four characters at 22 pixels each from x = 2 end at about 90, so the 96-pixel screen holds them
// without a cut.
TEST(TextPictures, OutlinedGlyphs) {
  Scene s(96, 28, true);
  s.Type(0, "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8");  // 漢字かな
  ExpectPicture(s.g.box.Screen, "outline");
}

TEST(TextPictures, ShadowInGdiStyle) {
  Scene s(96, 28, false);
  s.g.box.TextShadow = 1;
  s.Type(0, "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8");
  ExpectPicture(s.g.box.Screen, "shadow");
}

// Alignment is applied in BeginText, so each line is typed on its own after Align has been
// changed.
TEST(TextPictures, AlignmentRightAndCentre) {
  Scene s(120, 54, true);
  s.l->Columns = 5;
  s.l->Align = 1;
  s.Type(0, "\x82\xA0\x82\xA2");  // あい, right
  s.l->Align = 2;
  s.Type(1, "\x82\xA0\x82\xA2");  // centred
  ExpectPicture(s.g.box.Screen, "align");
}

// Type sets the colour once, so the second line also shows that a line break keeps it.
TEST(TextPictures, ColoursAndLineBreak) {
  Scene s(96, 54, true);
  s.Type(0, "\x83\x8A\x83\x93\x83\x4E\n\x90\xC2", 5);  // リンク, a line break, 青 in colour 5
  ExpectPicture(s.g.box.Screen, "colour");
}

// The second character would start at 36 + 22 = 58, beyond the 50-pixel screen, so the pen does
// not draw it.
TEST(TextPictures, ClippedAtTheWindowEdge) {
  Scene s(50, 28, true);
  s.l->X = 36;
  s.Type(0, "\x8A\xBF\x8A\xBF");  // the first cut at the right edge, the second not drawn
  ExpectPicture(s.g.box.Screen, "clip");
}

// Uses LayoutTextOut, because the pen skips single-byte characters. The picture starts opaque, and
// the reference covers colours only.
TEST(TextPictures, DoubleAndSingleByteSideBySide) {
  GameBox g;
  g.box.GlyphOutline = 1;
  TDIBUnit pic;
  pic.Create(80, 34, 32);
  Fill(&pic, 40, 40, 40, 255);
  tagTXTLAYOUT* l = g.box.GetTxtLayout(2);
  l->X = 2;
  l->Y = 8;
  g.box.ColorIndex = 15;
  g.box.LayoutTextOut(&pic, l, "A\x82\xA0" "b\x8A\xBF");  // A あ b 漢
  ExpectPicture(&pic, "single_double");
}

// ---------------------------------------------------------------- damaged text

TEST(DamagedText, AnyBytesAnywhereStayInsideTheirSurfaces) {
  // Scenario text is whatever the file holds: every kind of byte, strings cut anywhere, drawn
  // at and across every edge, in both styles, into 24- and 32-bit surfaces.
  GameBox g(120, 60);
  TDIBUnit pic;
  pic.Create(50, 20, 32);
  // A fixed seed makes all 400 rounds repeatable, so a failure can be reproduced from its round
  // number.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so they are dropped before the values are
    // reduced with %.
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int n = static_cast<int>(next() % 12);
    for (int i = 0; i < n; ++i) {
      // A quarter of the bytes fall in 0x81..0x9F, a quarter in 0xE0..0xFC, and the rest are
      // anything but 0, which would end the string early.
      const uint32_t k = next() % 4;
      if (k == 0) text += static_cast<char>(0x81 + next() % 31);  // a lead byte
      else if (k == 1) text += static_cast<char>(0xE0 + next() % 29);
      else text += static_cast<char>(1 + next() % 255);
    }
    // Outline changes every round and shadow every second one, so four rounds cover all four
    // combinations.
    g.box.GlyphOutline = static_cast<uint8_t>(round % 2);
    g.box.TextShadow = static_cast<uint8_t>(round / 2 % 2);
    // x runs from -20 to 139 on a screen 120 wide and y from -20 to 79 on one 60 high, so text
    // starts before, inside and beyond each edge.
    const int x = static_cast<int>(next() % 160) - 20, y = static_cast<int>(next() % 100) - 20;
    g.box.TextOut(nullptr, x, y, text.c_str());
    g.box.TextOut(&pic, x, y, text.c_str());
    tagTXTLAYOUT* sel = g.box.GetTxtLayout(2);
    sel->X = x / 2;
    sel->Y = y / 4;
    sel->Align = round % 3;
    g.box.LayoutTextOut(&pic, sel, text.c_str());
    tagTXTLAYOUT* l = g.Main();
    // Every third round goes without the cache and takes the path through the glyph buffer.
    l->FontCash = round % 3 ? g.box.FontCash.get() : nullptr;
    g.box.BeginText(l, round % 5 - 1, text.c_str());
    // Set after BeginText, which places the pen itself. BeginDraw may then refuse the position,
    // and in that case EndDraw must not be called.
    l->PenX = x;
    l->PenY = y;
    if (g.box.BeginDraw(round % 4 ? nullptr : &pic, l, 0, 0)) {
      // Any two bytes are passed as one code, whether or not they form a character; a last odd
      // byte is left over.
      for (size_t i = 0; i + 1 < text.size(); i += 2)
        g.box.DrawChar(l, static_cast<uint16_t>(static_cast<uint8_t>(text[i]) << 8 | static_cast<uint8_t>(text[i + 1])));
      g.box.EndDraw(l);
    }
    // Checked after every round, so a path that returns early without restoring the font is caught
    // in the round that took it.
    ASSERT_EQ(g.box.TextContext().CurrentFont(), platform::RestingFont()) << round;
  }
}
