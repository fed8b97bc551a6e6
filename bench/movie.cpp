// Movie frames: decode, colour conversion, stretch to 640x480 and present on the headless
// target, per frame, against the frame time of the movie's own rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "bench/BenchFolder.h"
#include "graphics/Dibbox.h"
#include "platform/Clock.h"
#include "platform/Headless.h"
#include "platform/Movie.h"
#include "platform/Sound.h"
#include "platform/Window.h"
#include "tools/MovieWriter.h"

namespace {

constexpr int kFps = 30;
constexpr int kFrames = 90;

const std::string& MovieFile(int width, int height) {
  static std::string paths[2];
  std::string& p = paths[width == 320 ? 0 : 1];
  if (p.empty()) {
    tools::MovieRecipe recipe;
    recipe.Width = width;
    recipe.Height = height;
    recipe.Frames = kFrames;
    recipe.FpsNum = kFps;
    recipe.Moving = true;
    recipe.SoundRate = 0;
    p = bench::TempFile("bench" + std::to_string(width) + ".avi");
    if (!tools::WriteMovie(p, recipe)) p.clear();
  }
  return p;
}

void PlayWhole(benchmark::State& state, int width, int height) {
  platform::SetHeadless(true);
  const std::string& path = MovieFile(width, height);
  if (path.empty()) {
    state.SkipWithError("movie not written");
    return;
  }
  // The test clock lets every wait for a frame pass at once: what is timed is the work of the
  // engine's frame step (decode, convert, stretch, present), not the pacing.
  platform::TestClock clock;
  platform::ScopedClock use(&clock);
  platform::PresentTarget window(640, 480);
  TDIBBox box;
  int64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    box.InitDirectDraw(&window, 640, 480);
    box.OpenMovie(path);
    box.PlayMovie();
    auto t0 = std::chrono::steady_clock::now();
    while (box.MoviePlaying) box.ShowMovieFrame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    frames += static_cast<int64_t>(window.Presented().size());
    window.ClearLog();
    platform::ClearMoviePresentLog();
  }
  double msPerFrame = frames ? seconds * 1000.0 / static_cast<double>(frames) : 0;
  state.counters["ms_per_frame"] = msPerFrame;
  state.counters["share_of_frame_time"] = msPerFrame / (1000.0 / kFps);
}

void BM_Movie320x240To640x480(benchmark::State& state) { PlayWhole(state, 320, 240); }
void BM_Movie640x480To640x480(benchmark::State& state) { PlayWhole(state, 640, 480); }

BENCHMARK(BM_Movie320x240To640x480)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Movie640x480To640x480)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

namespace {

// Drift of the picture against the sound over a 60 s clip: the device plays 1/30 s per pass of
// the frame loop, and each shown frame is compared with the sound position at that moment.
void BM_MovieAvDrift60s(benchmark::State& state) {
  platform::SetHeadless(true);
  static std::string path;
  if (path.empty()) {
    tools::MovieRecipe recipe;
    recipe.Width = 160;
    recipe.Height = 120;
    recipe.Frames = 60 * kFps;
    recipe.FpsNum = kFps;
    recipe.SoundRate = 22050;
    path = bench::TempFile("drift.avi");
    if (!tools::WriteMovie(path, recipe)) path.clear();
  }
  if (path.empty()) {
    state.SkipWithError("movie not written");
    return;
  }
  platform::TestClock clock;
  platform::ScopedClock use(&clock);
  platform::PresentTarget window(640, 480);
  double worst = 0, sum = 0;
  int64_t samples = 0;
  for (auto _ : state) {
    platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
    dev->SetLogging(false);
    platform::SoundDevice::InstallTestDevice(dev);
    TDIBBox box;
    box.InitDirectDraw(&window, 640, 480);
    box.OpenMovie(path);
    box.PlayMovie();
    while (box.MoviePlaying) {
      box.ShowMovieFrame();
      if (!box.MoviePlaying) break;
      int shown = box.AMStream->FrameCount() + box.AMStream->DroppedFrames() - 1;
      double soundMs = static_cast<double>(dev->FramesRendered()) * 1000.0 / platform::kMixRate;
      double drift = soundMs - shown * 1000.0 / kFps;
      worst = std::max(worst, std::abs(drift));
      sum += std::abs(drift);
      ++samples;
      dev->Render(platform::kMixRate / kFps);
      dev->ClearOutput();
      window.ClearLog();
      platform::ClearMoviePresentLog();
    }
    platform::SoundDevice::InstallTestDevice(nullptr);
    dev->Release();
  }
  state.counters["worst_drift_ms"] = worst;
  state.counters["mean_drift_ms"] = samples ? sum / static_cast<double>(samples) : 0;
}

BENCHMARK(BM_MovieAvDrift60s)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
