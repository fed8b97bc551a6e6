// WAVE images: a RIFF image played as an effect and as the voice (through the codecs for a
// compressed format) and stopped; anything else is taken as a format block followed by codec
// data and converted with the codecs directly, in chunks of a few sizes.
#include <cstring>
#include <vector>

#include "FuzzKit.h"
#include "MediaKit.h"
#include "platform/Codecs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  fuzz::Sound();
  return 0;
}

namespace {

void PlayImage(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("effect.wav", data, size);
  {
    auto m = fuzz::Sound().Media();
    m->PlayWave(path, 0, 80);
    fuzz::Sound().Play(50);
    m->PlayVoice(path, 0);
    fuzz::Sound().Play(50);
    // A second effect over the first one, from an offset into the file.
    m->PlayWave(path, 2, 100);
    m->Interval();
    fuzz::Sound().Play(100);
    m->StopWaveAll();
    m->StopVoice();
  }
  fuzz::ExpectNoBuffers();
}

void Convert(const uint8_t* data, size_t size) {
  if (size < 18) return;
  platform::WaveFormat f;
  std::memcpy(&f, data, sizeof f);
  size_t formatBytes = 18 + static_cast<size_t>(f.CbSize);
  if (formatBytes > size) formatBytes = size;
  int result = 0;
  auto c = platform::WaveConverter::Open(data, formatBytes, platform::Pcm16TargetFor(f), &result);
  if (!c) return;
  const uint8_t* src = data + formatBytes;
  uint32_t left = static_cast<uint32_t>(size - formatBytes);
  const uint32_t chunks[] = {left, 1, 7, 512, 4096};
  std::vector<uint8_t> out;  // grown, never made anew: a call per byte must not zero megabytes
  for (uint32_t chunk : chunks) {
    if (chunk == 0) continue;
    // Small chunks over the first bytes only: a call per byte of a large image costs too much.
    const uint32_t end = chunk < 64 && left > 2048 ? 2048 : left;
    for (uint32_t at = 0; at < end;) {
      uint32_t n = chunk < end - at ? chunk : end - at;
      uint32_t room = c->OutputSize(n);
      if (room > (8u << 20)) room = 8u << 20;
      if (out.size() < room) out.resize(room);
      uint32_t used = 0, made = 0;
      c->Convert(src + at, n, out.data(), room, &used, &made);
      FUZZ_EXPECT(made <= room);
      at += n;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0)
    PlayImage(data, size);
  else
    Convert(data, size);
  return 0;
}
