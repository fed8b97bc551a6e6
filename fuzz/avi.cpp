// AVI files: read through the AVI file layer (facts, formats, a few frames decoded and
// stretched, audio by sample), then played on the media player's AVI path for a few frames
// with its sound, and stopped.
#include <vector>

#include "FuzzKit.h"
#include "MediaKit.h"
#include "platform/AviFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  fuzz::Sound();
  return 0;
}

namespace {

void Read(const std::string& path) {
  platform::AviFile f;
  if (f.Open(path) != 0) return;
  const int frames = f.VideoLength();
  platform::AviBitmapInfo format{};
  std::vector<uint8_t> stored(1 << 16);
  for (int frame : {0, 1, 2, frames - 1, frames, -1}) {
    f.ReadVideoFormat(frame, format);
    f.ReadVideoFrame(frame, stored.data(), static_cast<int>(stored.size()));
  }
  f.ReadVideoFrame(1);
  std::vector<uint32_t> pixels(80 * 60);
  f.Draw(pixels.data(), 80, 60, 80);  // stride in pixels
  f.AudioFormat();
  const int samples = f.AudioLength();
  std::vector<uint8_t> audio(1 << 16);
  int bytes = 0;
  for (int start : {0, samples / 2, samples - 1, samples}) f.ReadAudio(start, 64, audio.data(), static_cast<int>(audio.size()), &bytes);
  f.ReadAudio(0, 1 << 30, audio.data(), static_cast<int>(audio.size()), &bytes);
}

void Play(const std::string& path) {
  {
    auto m = fuzz::Sound().Media();
    TAviSurface window;
    if (m->PlayAVI(&window, nullptr, path) == 0) {
      for (int i = 0; i < 4; ++i) {
        fuzz::Sound().Advance(70);
        m->AviInterval();
        fuzz::Sound().Play(70);
      }
    }
    m->StopAVI();
    FUZZ_EXPECT(window.OpenDCs == 0);
  }
  fuzz::ExpectNoBuffers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("movie.avi", data, size);
  Read(path);
  Play(path);
  return 0;
}
