// Presenting the game's 24-bit screen through the SDL window (drawn in software): the whole
// 640x480 frame and a 64x64 dirty rectangle, each beside a plain copy of the same bytes. Needs
// a display; run it under Xvfb:
//   xvfb-run -a -s "-screen 0 1024x768x24" build/rel/bench/bench_window
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Headless.h"
#include "platform/Window.h"
#include "tools/BitmapWriter.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Screen {
  tools::BitmapImage picture = tools::MakePhotoImage(kW, kH, 24, 7);
  platform::SurfaceView view{picture.rows.data(), picture.Pitch(), kW, kH, 3, nullptr};
};

platform::Window* OpenWindow(benchmark::State& state) {
  static std::unique_ptr<platform::Window> w;
  if (!w) {
    platform::SetHeadless(false);
    w = std::make_unique<platform::Window>(kW, kH);
    if (!w->Open("bench")) w.reset();
  }
  if (!w) state.SkipWithError("no display: run under xvfb-run");
  return w.get();
}

void Present(benchmark::State& state, int size) {
  platform::Window* w = OpenWindow(state);
  if (!w) return;
  Screen s;
  const int width = size ? size : kW, height = size ? size : kH;
  int i = 0;
  for (auto _ : state) {
    // A different place each time, so nothing is skipped as unchanged.
    const int x = size ? (i * 37) % (kW - size) : 0, y = size ? (i * 53) % (kH - size) : 0;
    w->Target().Blit(x, y, width, height, s.view, x, y);
    ++i;
  }
  state.SetBytesProcessed(state.iterations() * width * height * 3);
}

void PlainCopy(benchmark::State& state, int size) {
  Screen s;
  std::vector<uint8_t> dst(s.picture.rows.size());
  const int width = size ? size : kW, height = size ? size : kH;
  const size_t pitch = static_cast<size_t>(s.picture.Pitch());
  int i = 0;
  for (auto _ : state) {
    const int x = size ? (i * 37) % (kW - size) : 0, y = size ? (i * 53) % (kH - size) : 0;
    for (int r = 0; r < height; ++r)
      std::memcpy(&dst[(y + r) * pitch + x * 3], &s.picture.rows[(y + r) * pitch + x * 3], width * 3);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    ++i;
  }
  state.SetBytesProcessed(state.iterations() * width * height * 3);
}

void BM_PresentFullFrame(benchmark::State& state) { Present(state, 0); }
void BM_PlainCopyFullFrame(benchmark::State& state) { PlainCopy(state, 0); }
void BM_PresentDirty64x64(benchmark::State& state) { Present(state, 64); }
void BM_PlainCopyDirty64x64(benchmark::State& state) { PlainCopy(state, 64); }

BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyFullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentDirty64x64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyDirty64x64)->Unit(benchmark::kMillisecond);

}  // namespace
