// The compiled scenario file: loaded, every chapter of its directory looked up, then played
// from its first chapters for a few hundred steps, with click waits and counted waits cut
// short and the clock moving on, as a player who keeps clicking would see it. Played twice:
// by the player alone, and by a player on an engine with the game's message windows, where
// the text is typed.
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzKit.h"
#include "graphics/Dibbox.h"
#include "platform/Clock.h"
#include "sceneplayer/Sceaneplayer.h"

namespace {

// Answers the player's requests as a shell without data files would.
struct Host {
  int calls = 0;
  int HostCommand(const std::string&) { return ++calls % 3 == 0 ? 1 : 0; }
  int Movie(const std::string&) { return ++calls % 2; }
  void Music(int) {}
  void Sound(const std::string&, int) {}
  int Voice(const uint8_t*) { return 0; }
  bool Playing(TSceanePlayer*) { return false; }
  int Name(const std::string& n) { return n.empty() ? -1 : static_cast<int>(static_cast<uint8_t>(n[0])) * 4; }
};

// The chapter names of the directory, as far as its entries are well formed.
std::vector<std::string> ChapterNames(const TSceanePlayer& p) {
  std::vector<std::string> names;
  const std::vector<uint8_t>& dir = p.Directory;
  size_t pos = 0;
  for (int i = 0; i < p.ChapterCount && names.size() < 32; ++i) {
    if (dir.size() < 5 || pos > dir.size() - 5) break;
    const uint8_t n = dir[pos + 4];
    if (n < 2 || pos + 4 + n > dir.size()) break;
    const char* s = reinterpret_cast<const char*>(&dir[pos + 5]);
    names.emplace_back(s, strnlen(s, n - 1u));
    pos += 4u + n;
  }
  return names;
}

// The engine as the game sets it up: the message font, the main and sub windows (メイン, サブ)
// with their window pictures, the two choice layouts, and the glyph cache. One engine serves
// the whole run (making its tables and pictures costs more than a short scenario); its layouts
// are made anew for each input, since they keep what the last player typed.
const char* const kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

struct LayoutSpec {
  const char* name;
  int x, y, columns, rows, lineSpacing;
  int picW, picH, picX, picY;
};
const LayoutSpec kLayouts[] = {{"\x83\x81\x83\x43\x83\x93", 20, 13, 23, 4, 1, 610, 120, 15, 353},
                               {"\x83\x54\x83\x75", 35, 18, 23, 4, 0, 580, 110, 30, 2},
                               {"SELECT1", 22, 8, 22, 1, 0, 532, 40, 54, 184},
                               {"SELECT2", 22, 8, 22, 1, 0, 532, 40, 54, 248}};

// A window picture: an opaque frame around a half-transparent inside.
TDIBUnit* WindowPicture(int w, int h) {
  auto* u = new TDIBUnit;
  u->Create(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* px = u->PixelAt(x, y);
      const bool edge = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
      px[0] = 200, px[1] = 90, px[2] = 40, px[3] = edge ? 255 : 150;
    }
  u->AlphaValid = u->HasAlpha = 1;
  return u;
}

TDIBBox* Engine() {
  static TDIBBox* box = [] {
    TDIBBox* b = fuzz::Screen();
    b->Font->Name = kGothic;
    b->Font->Height = -23;
    b->CreateFontCash(1024);
    b->GlyphOutline = 1;
    return b;
  }();
  static std::vector<std::unique_ptr<TDIBUnit>> pictures = [] {
    std::vector<std::unique_ptr<TDIBUnit>> v;
    for (const LayoutSpec& s : kLayouts) v.emplace_back(WindowPicture(s.picW, s.picH));
    return v;
  }();
  // The windows' save-unders belong to the engine; the layouts only point at them.
  for (int i = 0; i < box->GetTxtLayoutCount(); ++i) {
    box->DeleteUnit(box->GetTxtLayout(i)->WinUnit);
    box->GetTxtLayout(i)->WinUnit = nullptr;
  }
  box->ClearTxtLayouts();
  box->CurrentLayout = &box->DefaultLayout;
  box->CurrentIndex = -1;
  for (size_t i = 0; i < std::size(kLayouts); ++i) {
    const LayoutSpec& s = kLayouts[i];
    tagTXTLAYOUT* l = box->NewTxtLayout();
    l->Name = s.name;
    l->Font->Name = kGothic;
    l->Font->Height = -23;
    l->X = s.x;
    l->Y = s.y;
    l->Columns = s.columns;
    l->Rows = s.rows;
    l->CharSpacing = -1;
    l->LineSpacing = s.lineSpacing;
    auto* img = new tagWINDOWIMAGE;
    img->X = s.picX;
    img->Y = s.picY;
    img->Image = pictures[i]->Clone();
    l->WindowImages.Items.push_back(img);
    box->CalcTxtLayoutRect(l);
  }
  return box;
}

platform::TestClock g_clock(1000);

void Play(const std::string& path, TDIBBox* box, int budget) {
  TSceanePlayer p;
  Host host;
  p.OnHostCommand = Bind<&Host::HostCommand>(&host);
  p.OnMovie = Bind<&Host::Movie>(&host);
  p.OnMusic = Bind<&Host::Music>(&host);
  p.OnSound = Bind<&Host::Sound>(&host);
  p.OnVoice = Bind<&Host::Voice>(&host);
  p.OnVoicePlaying = Bind<&Host::Playing>(&host);
  p.OnFlagIndex = p.OnRegisterIndex = p.OnMusicIndex = Bind<&Host::Name>(&host);
  if (box) p.SetDIBBox(box);
  if (!p.LoadScenario(path)) return;

  const std::vector<std::string> names = ChapterNames(p);
  for (const std::string& n : names) {
    p.FindChapter(n);
    p.IsChapterSeen(n);
  }
  p.FindChapter("");
  p.FindChapter(std::string(200, 'a'));

  // The first chapter played long, a few more briefly; a chapter the directory lacks too.
  std::vector<std::string> starts(names.begin(), names.begin() + (names.size() < 4 ? names.size() : 4));
  starts.push_back("missing");
  for (size_t c = 0; c < starts.size() && budget > 0; ++c) {
    p.NewGame(starts[c]);
    const int steps = c == 0 ? budget * 2 / 3 : 40;
    for (int i = 0; i < steps && budget > 0; ++i, --budget) {
      p.PeekType();
      p.PeekWindow();
      if (!p.Step(true)) break;
      g_clock.Advance(50);
      if (i % 3 == 2) p.Advance();
      if (p.State == psIdle) p.Resume();
    }
  }
  p.Stop();
  p.ClearCallStack();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  platform::SetClockSource(&g_clock);
  // Made before the first input: the font library's one-time set-up is not an input's leak.
  Engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("MORVANEL.SCB", data, size);
  Play(path, nullptr, 400);
  TDIBBox* box = Engine();
  Play(path, box, 150);
  // Every surface the player made is given back with it, but for the windows' save-unders.
  size_t kept = 0;
  for (int i = 0; i < box->GetTxtLayoutCount(); ++i) kept += box->GetTxtLayout(i)->WinUnit ? 1 : 0;
  FUZZ_EXPECT(box->Units.size() == kept);
  return 0;
}
