// The typewriter: a full page of the main message window (three lines of 23 kana and kanji
// under an empty speaker row), each line typed in one skipping step, in the outlined and the
// plain style, against drawing the same glyphs with the pen alone; and the text module's warm
// page of 92 characters in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/Dibbox.h"
#include "sceneplayer/Sceaneplayer.h"
#include "tools/ScenarioWriter.h"

namespace {

const char* const kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
const char* const kMain = "\x83\x81\x83\x43\x83\x93";                              // メイン

// Hiragana and kanji taking turns, as the text module's page bench has them.
std::string Line(int first) {
  std::string s;
  for (int i = first; i < first + 23; ++i) {
    const uint16_t c = static_cast<uint16_t>(i % 2 ? 0x889F + i : 0x82A0 + i / 2);
    s += static_cast<char>(c >> 8);
    s += static_cast<char>(c & 0xFF);
  }
  return s;
}

struct Page {
  std::string dir;
  TDIBBox box;
  tagTXTLAYOUT* main = nullptr;
  TSceanePlayer* player = nullptr;
  std::string lines[3] = {Line(0), Line(23), Line(46)};

  explicit Page(bool outline) {
    char tmpl[] = "/tmp/morvanel-bench-XXXXXX";
    dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    box.CreateScreen(640, 480);
    box.Font->Name = kGothic;
    box.Font->Height = -23;
    main = box.NewTxtLayout();
    main->Name = kMain;
    main->Font->Name = kGothic;
    main->Font->Height = -23;
    main->X = 20;
    main->Y = 13;
    main->Columns = 23;
    main->Rows = 4;
    main->CharSpacing = -1;
    main->LineSpacing = 1;
    auto* picture = new tagWINDOWIMAGE;
    picture->X = 15;
    picture->Y = 353;
    picture->Image = new TDIBUnit;
    picture->Image->Create(610, 120, 32);
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 610; ++x) {
        uint8_t* p = picture->Image->PixelAt(x, y);
        p[0] = 120, p[1] = 40, p[2] = 30, p[3] = 150;
      }
    main->WindowImages.Items.push_back(picture);
    box.CalcTxtLayoutRect(main);
    box.CreateFontCash(1024);
    box.GlyphOutline = outline ? 1 : 0;

    // The page again and again: three lines, the full window's wait, and back.
    std::string src = "~chapter m\n:page\n";
    for (const std::string& l : lines) src += "\t" + l + "\n";
    src += "!page\n";
    TScenarioWriter w;
    if (!w.CompileCp932(src) || !w.Save(dir + "/PAGE.SCB")) std::abort();
    player = new TSceanePlayer;
    player->SetDIBBox(&box);
    if (!player->LoadScenario(dir + "/PAGE.SCB")) std::abort();
    player->NewGame("m");
    player->SetSkipActive(true);
    TypePage();  // the window opens; the glyphs go into the cache
  }
  ~Page() {
    delete player;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Steps until the page's three lines are typed and the wait for the next page is passed.
  void TypePage() {
    int lines = 0;
    while (lines < 3) {
      const bool typing = player->State == psTyping;
      player->Step(false);
      if (typing && player->State != psTyping) ++lines;
    }
  }

  // The same glyphs through the pen alone.
  void DrawGlyphs() {
    for (int row = 0; row < 3; ++row) {
      const std::string& l = lines[row];
      box.BeginText(main, row + 1, l.c_str());
      box.BeginDraw(nullptr, main, 0, 0);
      for (size_t i = 0; i + 1 < l.size(); i += 2)
        box.DrawChar(main, static_cast<uint16_t>(static_cast<uint8_t>(l[i]) << 8 | static_cast<uint8_t>(l[i + 1])));
      box.EndDraw(main);
    }
  }
};

void TypedPage(benchmark::State& state, bool outline) {
  Page p(outline);
  for (auto _ : state) p.TypePage();
  state.SetItemsProcessed(state.iterations() * 69);
}
void GlyphPage(benchmark::State& state, bool outline) {
  Page p(outline);
  for (auto _ : state) p.DrawGlyphs();
  state.SetItemsProcessed(state.iterations() * 69);
}

// Both in one loop: the typed page's cost as a multiple of its glyphs'.
void TypedOverGlyphs(benchmark::State& state, bool outline) {
  Page p(outline);
  p.DrawGlyphs();
  using clock = std::chrono::steady_clock;
  double typed = 0, drawn = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    for (int k = 0; k < 20; ++k) p.TypePage();
    auto t1 = clock::now();
    for (int k = 0; k < 20; ++k) p.DrawGlyphs();
    auto t2 = clock::now();
    typed += std::chrono::duration<double>(t1 - t0).count();
    drawn += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio"] = drawn > 0 ? typed / drawn : 0;
}

// The text module's warm page: 92 characters on the four rows, through the pen.
void WarmPage(benchmark::State& state) {
  Page p(true);
  std::vector<uint16_t> codes;
  for (int i = 0; i < 92; ++i) codes.push_back(static_cast<uint16_t>(i % 2 ? 0x889F + i : 0x82A0 + i / 2));
  auto page = [&] {
    p.box.BeginText(p.main, 0, "");
    p.box.BeginDraw(nullptr, p.main, 0, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
      if (i && i % 23 == 0) p.box.NewLine(p.main);
      p.box.DrawChar(p.main, codes[i]);
    }
    p.box.EndDraw(p.main);
  };
  page();
  for (auto _ : state) page();
  state.SetItemsProcessed(state.iterations() * 92);
}

BENCHMARK(WarmPage)->Name("BM_PageWarm")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TypedPage, outlined, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GlyphPage, outlined, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TypedOverGlyphs, outlined, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TypedPage, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(GlyphPage, plain, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(TypedOverGlyphs, plain, false)->Unit(benchmark::kMillisecond);

}  // namespace
