// Movies: the file opened and probed as the graphics engine opens it, its video decoder and
// sample set up, then played for a few frames and stopped; the clock moves only in the
// player's own waits.
#include "FuzzKit.h"
#include "platform/Clock.h"
#include "platform/Movie.h"

namespace {

platform::TestClock g_clock(1000);

// Takes the movie's sound and drops it, keeping no time, so the clock leads.
class DroppedSound : public platform::MovieAudioOut {
 public:
  bool Start(int, int) override { return true; }
  void Write(const int16_t*, size_t) override {}
  int64_t PlayedFrames() override { return -1; }
  size_t QueuedFrames() override { return 0; }
  void Stop() override {}
};

void Play(const std::string& path) {
  auto display = platform::MovieDisplay::Create();
  auto primary = display->CreatePrimary();
  auto stream = platform::MovieStream::Create();
  if (!stream || !stream->Initialize() || !stream->AddVideo(display.get()) || !stream->AddAudio()) return;
  if (!stream->OpenFile(path)) return;
  auto video = stream->GetVideoStream();
  if (!video) return;
  auto decoding = video->DecodingStream();
  if (!decoding) return;
  auto sample = decoding->CreateSample();
  if (!sample) return;
  platform::MovieRect rect;
  auto surface = sample->GetSurface(rect);
  if (!surface) return;
  auto offscreen = display->CreateSurface(64, 48);
  if (!stream->Seek(0) || !stream->SetState(true)) return;
  for (int i = 0; i < 5; ++i) {
    if (sample->Update() != platform::MovieSample::UpdateResult::Ok) break;
    if (offscreen) offscreen->Blt({0, 0, 64, 48}, *surface, rect);
  }
  stream->SetState(false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  platform::SetClockSource(&g_clock);
  platform::SetMovieAudioFactory([] { return std::make_unique<DroppedSound>(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Play(fuzz::Write("movie.avi", data, size));
  // Everything the stream and the display made is given back.
  FUZZ_EXPECT(platform::MovieObjectCount() == 0);
  return 0;
}
