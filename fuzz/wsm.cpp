// WSM2 music files: the file and its table read, every track name asked for, the first two
// tracks played (the first for three refills of a half, the second for one), the first asked
// for again and faded, and the music stopped.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "FuzzKit.h"
#include "MediaKit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  fuzz::Sound();
  return 0;
}

namespace {

// Lets the stream's thread refill a half, times times: the play cursor is moved to just before
// the next notification and played past it (mixing the whole two-second half would cost far
// more than the refill).
void Refill(TMediaPlay& m, int times) {
  for (int i = 0; i < times; ++i) {
    tagDSBUF* r = m.WSMBuf;
    if (!r || !r->Thread) return;
    auto* t = static_cast<TWaveStreamThread*>(r->Thread.get());
    if (t->Finished()) return;
    const int before = t->Handled;
    const platform::WaveFormat f = r->Fmt();
    const uint32_t align = std::max<uint16_t>(f.BlockAlign, 1);
    uint32_t lead = 64 * align;
    {
      std::lock_guard<std::mutex> lock(r->Lock);
      if (!r->Buffer) return;
      uint32_t play = 0, write = 0;
      r->Buffer->GetCurrentPosition(&play, &write);
      if (lead < r->HalfSize) {
        const uint32_t next = play < r->HalfSize ? r->HalfSize : 2 * r->HalfSize;
        r->Buffer->SetCurrentPosition((next - lead) / align * align);
      } else {
        lead = r->HalfSize;
      }
    }
    const uint64_t frames = uint64_t{lead / align} * 44100 / std::max<uint32_t>(f.SamplesPerSec, 1) + 2;
    fuzz::Sound().Device()->Render(static_cast<int>(std::min<uint64_t>(frames, 5 * 44100)));
    fuzz::Sound().Device()->ClearOutput();
    for (int k = 0; k < 2000 && t->Handled == before && !t->Finished(); ++k)
      std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("music.wsm", data, size);
  {
    auto m = fuzz::Sound().Media();
    const int count = m->SetWSMFile(path);
    for (int t = 0; t <= 65; ++t) m->GetWSMTrackName(t);
    // A half holds at most eight seconds of sound, so a few refills stay cheap; the later ones
    // carry converted bytes over and read on towards the loop's wrap.
    for (int t = 1; t <= std::min(count, 2); ++t) {
      if (!m->PlayWSM(t)) continue;
      Refill(*m, t == 1 ? 3 : 1);
      if (t == 1) {
        m->PlayWSM(t);  // the playing track again
        m->FadeWSM(30);
        for (int k = 0; k < 5; ++k) m->Interval();
      }
    }
    m->StopWSM();
  }
  fuzz::ExpectNoBuffers();
  return 0;
}
