// The source line compiler: every line of the input compiled on its own, with and without
// names for flags, registers and tracks, then the lines played in text-script mode.
#include <cstring>
#include <string>

#include "FuzzKit.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/SceaneplayerCompile.h"

namespace {

struct Names {
  int operator()(const std::string& n) { return n.size() % 5 == 0 ? -1 : static_cast<int>(n.size()) * 37; }
};

struct Source {
  const platform::StringList* lines;
  const platform::StringList* operator()(const std::string&) { return lines; }
};

platform::TestClock g_clock(1000);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  platform::SetClockSource(&g_clock);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  platform::StringList lines;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || text[i] == '\n') {
      lines.Add(std::string(text + start, i - start));
      start = i + 1;
    }
  }

  Names names;
  for (int round = 0; round < 2; ++round) {
    TLineCompiler c;
    if (round) c.OnFlagIndex = c.OnRegisterIndex = c.OnMusicIndex = TNameIndexEvent::Functor(&names);
    c.ReadMarksWanted = round == 1;
    for (int i = 0; i < lines.Count(); ++i) {
      // Exactly the size the compiler is promised, so a byte past it is seen.
      auto* buf = new uint8_t[kCompileBufferSize];
      int n = c.CompileLine(lines[i], buf);
      FUZZ_EXPECT(n <= static_cast<int>(kCompileBufferSize));
      delete[] buf;
    }
  }

  // Text-script mode: the lines are the chapter "m".
  platform::StringList script;
  script.Add("@m");
  for (int i = 0; i < lines.Count() && i < 200; ++i) script.Add(lines[i]);
  Source source{&script};
  TSceanePlayer p;
  p.OnLoadSource = TLoadSourceEvent::Functor(&source);
  p.OnFlagIndex = p.OnRegisterIndex = p.OnMusicIndex = TNameIndexEvent::Functor(&names);
  p.Jump("@m");
  p.Resume();
  for (int step = 0; step < 200; ++step) {
    p.PeekType();
    p.PeekWindow();
    if (!p.Step(true)) break;
    g_clock.Advance(50);
    if (p.State == psIdle) p.State = psRun;
    if (p.State == psClickWait || p.State == psCountedWait) p.Advance();
  }
  return 0;
}
