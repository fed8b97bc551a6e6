// The compiled scenario file: loaded, every chapter of its directory looked up, then played
// from its first chapters for a few hundred steps, with click waits and counted waits cut
// short and the clock moving on, as a player who keeps clicking would see it.
#include <cstring>
#include <string>
#include <vector>

#include "FuzzKit.h"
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

platform::TestClock g_clock(1000);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  platform::SetClockSource(&g_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("MORVANEL.SCB", data, size);
  TSceanePlayer p;
  Host host;
  p.OnHostCommand = Bind<&Host::HostCommand>(&host);
  p.OnMovie = Bind<&Host::Movie>(&host);
  p.OnMusic = Bind<&Host::Music>(&host);
  p.OnSound = Bind<&Host::Sound>(&host);
  p.OnVoice = Bind<&Host::Voice>(&host);
  p.OnVoicePlaying = Bind<&Host::Playing>(&host);
  p.OnFlagIndex = p.OnRegisterIndex = p.OnMusicIndex = Bind<&Host::Name>(&host);
  if (!p.LoadScenario(path)) return 0;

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
  int budget = 400;
  for (size_t c = 0; c < starts.size() && budget > 0; ++c) {
    p.NewGame(starts[c]);
    const int steps = c == 0 ? 250 : 40;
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
  return 0;
}
