// Typing a full page of the main message window (4 rows of 23 characters, kana and kanji),
// with a cold and a warm glyph cache, against alpha-blending the same glyph pixels with the
// compositor's alpha row; and a 22-character choice label.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "graphics/Bal.h"
#include "graphics/Dibbox.h"

namespace {

// Compares drawing text through TDIBBox with blending the same glyphs as ready pixels. Each
// benchmark makes its own Bench, so no glyph cache carries over from one to the next. TypePage
// draws the page through the layout, while AlphaPage takes the same codes from the box's cache
// once, expands them to 32-bit pixels and afterwards only blends rows. AlphaPage repeats the
// layout's pen positions as plain numbers, so a change to the main layout must be made there too.
const char* const kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

// 92 codes: hiragana and kanji taking turns.
std::vector<uint16_t> PageCodes() {
  std::vector<uint16_t> v;
  // Even i gives 0x82A0 to 0x82CD, odd i 0x88A0 to 0x88FA. All 92 codes differ, so a page typed on
  // an empty cache gets no hit from a repeated character.
  for (int i = 0; i < 92; ++i) v.push_back(static_cast<uint16_t>(i % 2 ? 0x889F + i : 0x82A0 + i / 2));
  return v;
}

struct Bench {
  TDIBBox box;
  tagTXTLAYOUT* main = nullptr;
  tagTXTLAYOUT* select = nullptr;
  std::vector<uint16_t> codes = PageCodes();

  Bench() {
    box.CreateScreen(640, 480);
    box.Font->Name = kGothic;
    box.Font->Height = -23;
    main = box.NewTxtLayout();
    main->Name = "\x83\x81\x83\x43\x83\x93";  // メイン
    main->Font->Name = kGothic;
    main->Font->Height = -23;
    main->X = 35;
    main->Y = 366;
    main->Columns = 23;
    main->Rows = 4;
    main->CharSpacing = -1;
    main->LineSpacing = 1;
    select = box.NewTxtLayout();
    select->Name = "SELECT1";
    select->Font->Name = kGothic;
    select->Font->Height = -23;
    select->X = 22;
    select->Y = 8;
    select->Columns = 22;
    select->Rows = 1;
    select->CharSpacing = -1;
    // Room for the 92 glyphs of a page, yet fewer slots than the codes BM_DrawCharMiss cycles
    // through.
    box.CreateFontCash(1024);
    box.GlyphOutline = 1;
  }

  void TypePage() {
    box.BeginText(main, 0, "");
    box.BeginDraw(nullptr, main, 0, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
      // Breaks before characters 23, 46 and 69; testing i first avoids an empty row at the top.
      if (i && i % 23 == 0) box.NewLine(main);
      box.DrawChar(main, codes[i]);
    }
    box.EndDraw(main);
  }
};

// The glyphs of a page as 32-bit pixels (coverage as alpha), placed where the pen puts them.
struct AlphaPage {
  struct Glyph {
    int x, y, w, h;
    std::vector<uint8_t> pixels;
  };
  std::vector<Glyph> glyphs;
  explicit AlphaPage(Bench& b) {
    platform::TextDC& dc = b.box.TextContext();
    dc.SelectFont(platform::GetFontHandle(*b.main->Font));
    // The main layout's X and Y. The steps below follow from it as well: 23 less the spacing of 1
    // is 22 across, and 23 plus the line spacing of 1 is 24 down.
    int penX = 35, penY = 366;
    for (size_t i = 0; i < b.codes.size(); ++i) {
      if (i && i % 23 == 0) penX = 35, penY += 24;
      platform::GlyphMetrics gm;
      const uint8_t* bits = b.box.FontCash->GetGlyph(b.codes[i], &dc, gm);
      // OriginY counts upwards from the baseline, which is taken at penY + CellIncX. With penY
      // 366, an advance of 23 and OriginY 20, the top row is 369.
      Glyph g{penX + gm.OriginX, penY + gm.CellIncX - gm.OriginY, static_cast<int>(gm.BlackBoxX),
              static_cast<int>(gm.BlackBoxY), {}};
      // The cached rows are padded to a multiple of four bytes, so a glyph 21 wide has a stride of
      // 24. The copy in pixels is packed without padding.
      const int stride = (g.w + 3) & ~3;
      g.pixels.resize(static_cast<size_t>(g.w) * g.h * 4);
      for (int r = 0; r < g.h; ++r)
        for (int c = 0; c < g.w; ++c) {
          uint8_t* p = &g.pixels[(static_cast<size_t>(r) * g.w + c) * 4];
          p[0] = p[1] = p[2] = 255;
          // Coverage runs from 0 to 64 and is scaled to a full alpha byte: 32 becomes 127 and 64
          // becomes 255.
          p[3] = static_cast<uint8_t>(bits[r * stride + c] * 255 / 64);
        }
      glyphs.push_back(std::move(g));
      penX += 22;
    }
    // The text context belongs to the box, so the layout's font is not left selected in it.
    dc.SelectFont(platform::RestingFont());
  }
  // Nothing is clipped here. The page's cells span 35 to 541 across and 366 to 462 down, inside
  // the 640 by 480 screen.
  void Blend(TDIBBox& box) {
    for (const Glyph& g : glyphs)
      for (int r = 0; r < g.h; ++r)
        BltAlphaRow(box.Screen->PixelAt(g.x, g.y + r), &g.pixels[static_cast<size_t>(r) * g.w * 4], g.w, 0,
                    &box.Mul[0][0]);
  }
};

void BM_PageCold(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    // Clearing is inside the loop, so its cost counts towards the cold page.
    b.box.ClearFontCash();
    b.TypePage();
  }
  state.SetItemsProcessed(state.iterations() * 92);
}
BENCHMARK(BM_PageCold)->Unit(benchmark::kMicrosecond);

void BM_PageWarm(benchmark::State& state) {
  Bench b;
  // Fills the cache before timing starts.
  b.TypePage();
  for (auto _ : state) b.TypePage();
  state.SetItemsProcessed(state.iterations() * 92);
}
BENCHMARK(BM_PageWarm)->Unit(benchmark::kMicrosecond);

void BM_PageAlphaRows(benchmark::State& state) {
  Bench b;
  AlphaPage page(b);
  for (auto _ : state) page.Blend(b.box);
  state.SetItemsProcessed(state.iterations() * 92);
}
BENCHMARK(BM_PageAlphaRows)->Unit(benchmark::kMicrosecond);

// Both in one loop: the warm page's cost as a multiple of the alpha rows'.
void BM_WarmPageOverAlphaRows(benchmark::State& state) {
  Bench b;
  b.TypePage();
  AlphaPage page(b);
  using clock = std::chrono::steady_clock;
  double typed = 0, blended = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    // Twenty pages per clock reading make the cost of the reading itself small, and alternating
    // the two kinds exposes both to the same changes in machine speed.
    for (int k = 0; k < 20; ++k) b.TypePage();
    auto t1 = clock::now();
    for (int k = 0; k < 20; ++k) page.Blend(b.box);
    auto t2 = clock::now();
    typed += std::chrono::duration<double>(t1 - t0).count();
    blended += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = blended > 0 ? typed / blended : 0;
}
BENCHMARK(BM_WarmPageOverAlphaRows)->Unit(benchmark::kMillisecond);

void BM_DrawCharMiss(benchmark::State& state) {
  Bench b;
  // More distinct kanji than slots, in turn: every one is a miss.
  std::vector<uint16_t> codes;
  // The size is tested between lead bytes only, so the list overshoots: 94 codes for 0x88 and 188
  // for each lead up to 0x98 make 3102.
  for (int lead = 0x88; codes.size() < 3000; ++lead)
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F && !(lead == 0x88 && trail < 0x9F)) codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
  b.box.BeginText(b.main, 0, "");
  b.box.BeginDraw(nullptr, b.main, 0, 0);
  size_t i = 0;
  for (auto _ : state) {
    // Puts the pen back to the row's start, so that repeated draws do not run off the row.
    b.main->PenX = 35;
    b.box.DrawChar(b.main, codes[i]);
    i = (i + 1) % codes.size();
  }
  b.box.EndDraw(b.main);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawCharMiss);

void BM_DrawCharHit(benchmark::State& state) {
  Bench b;
  b.box.BeginText(b.main, 0, "");
  b.box.BeginDraw(nullptr, b.main, 0, 0);
  b.box.DrawChar(b.main, 0x8ABF);
  for (auto _ : state) {
    b.main->PenX = 35;
    b.box.DrawChar(b.main, 0x8ABF);
  }
  b.box.EndDraw(b.main);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawCharHit);

void BM_LayoutTextOut22(benchmark::State& state) {
  Bench b;
  TDIBUnit pic;
  pic.Create(532, 40, 32);
  std::string label;
  for (int i = 0; i < 22; ++i) {
    const uint16_t c = static_cast<uint16_t>(i % 2 ? 0x889F + i : 0x82A0 + i);
    // Lead byte first, as Shift-JIS has it. Neither byte is ever zero, so c_str() passes all 44
    // bytes, which fill the layout's 22 columns.
    label += static_cast<char>(c >> 8);
    label += static_cast<char>(c & 0xFF);
  }
  for (auto _ : state) b.box.LayoutTextOut(&pic, b.select, label.c_str());
  state.SetItemsProcessed(state.iterations() * 22);
}
BENCHMARK(BM_LayoutTextOut22)->Unit(benchmark::kMicrosecond);

}  // namespace
