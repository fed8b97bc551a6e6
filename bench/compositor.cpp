// Full-screen compositor work: cross-fades (table and vector paths), an alpha Put, a TX0
// decode, and as the baseline a plain pass that reads two 640x480x3 buffers and writes a third.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "bench/BenchFolder.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Cpu.h"
#include "platform/Files.h"
#include "tools/BitmapWriter.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Scene {
  TDIBBox box;
  TDIBUnit* a;
  TDIBUnit* b;
  TDIBUnit* sprite;
  Scene() {
    box.CreateScreen(kW, kH);
    a = box.NewUnit(kW, kH, "a");
    b = box.NewUnit(kW, kH, "b");
    tools::BitmapImage pa = tools::MakePhotoImage(kW, kH, 24, 1), pb = tools::MakePhotoImage(kW, kH, 24, 2);
    std::memcpy(a->Bits, pa.rows.data(), pa.rows.size());
    std::memcpy(b->Bits, pb.rows.data(), pb.rows.size());
    sprite = new TDIBUnit;
    sprite->Create(kW, kH, 32);
    tools::BitmapImage ps = tools::MakePhotoImage(kW, kH, 32, 3);
    std::memcpy(sprite->Bits, ps.rows.data(), ps.rows.size());
  }
  ~Scene() { delete sprite; }
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void SetBytes(benchmark::State& state, int64_t bytesPerIteration) {
  state.SetBytesProcessed(state.iterations() * bytesPerIteration);
}

// Baseline: out = (x + y) / 2 per byte, one pass over two inputs into a third buffer.
void BM_BaselineTwoInOneOut(benchmark::State& state) {
  const size_t n = static_cast<size_t>(kW) * kH * 3;
  std::vector<uint8_t> x(n, 3), y(n, 5), out(n);
  for (auto _ : state) {
    const uint8_t* px = x.data();
    const uint8_t* py = y.data();
    uint8_t* po = out.data();
    for (size_t i = 0; i < n; ++i) po[i] = static_cast<uint8_t>((px[i] + py[i]) >> 1);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetBytes(state, static_cast<int64_t>(n));
}
BENCHMARK(BM_BaselineTwoInOneOut);

void CrossFade(benchmark::State& state, bool mmx, int level, int mode) {
  Scene& s = TheScene();
  platform::ForceMMX(mmx ? 1 : 0);
  s.box.SetMMX(mmx);
  ForceBlendVectorLevel(level);
  if (level > 0 && BlendVectorLevel() != level) {
    state.SkipWithError("vector level not forced");
  }
  int alpha = 0;
  for (auto _ : state) {
    s.box.CrossFade(nullptr, s.a, s.b, 0, 0, alpha, mode);
    alpha = (alpha + 7) & 0xFF;
    benchmark::ClobberMemory();
  }
  ForceBlendVectorLevel(-1);
  platform::ForceMMX(-1);
  SetBytes(state, int64_t{kW} * kH * 3);
}

void BM_CrossFadeTable(benchmark::State& state) { CrossFade(state, false, -1, 0); }
void BM_CrossFadeVectorSSE2(benchmark::State& state) { CrossFade(state, true, 1, 0); }
void BM_CrossFadeVectorAVX2(benchmark::State& state) { CrossFade(state, true, 2, 0); }
void BM_CrossFadeVectorPlain(benchmark::State& state) { CrossFade(state, true, 0, 0); }
void BM_CrossFadeTableCheckerboard(benchmark::State& state) { CrossFade(state, false, -1, 1); }
void BM_CrossFadeVectorCheckerboard(benchmark::State& state) { CrossFade(state, true, -1, 1); }
BENCHMARK(BM_CrossFadeTable);
BENCHMARK(BM_CrossFadeVectorSSE2);
BENCHMARK(BM_CrossFadeVectorAVX2);
BENCHMARK(BM_CrossFadeVectorPlain);
BENCHMARK(BM_CrossFadeTableCheckerboard);
BENCHMARK(BM_CrossFadeVectorCheckerboard);

void BM_PutAlphaFullScreen(benchmark::State& state) {
  Scene& s = TheScene();
  s.sprite->HasAlpha = 1;
  for (auto _ : state) {
    s.box.Put(nullptr, s.sprite, 0, 0);
    benchmark::ClobberMemory();
  }
  SetBytes(state, int64_t{kW} * kH * 4);
}
BENCHMARK(BM_PutAlphaFullScreen);

void BM_ComposeFullScreen(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    s.box.Compose(nullptr, s.b, s.sprite, 0, 0);
    benchmark::ClobberMemory();
  }
  SetBytes(state, int64_t{kW} * kH * 4);
}
BENCHMARK(BM_ComposeFullScreen);

void BM_PutCopyFullScreen(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    s.box.Put(nullptr, s.a, 0, 0);
    benchmark::ClobberMemory();
  }
  SetBytes(state, int64_t{kW} * kH * 3);
}
BENCHMARK(BM_PutCopyFullScreen);

// TX0 decode of a full-screen 24-bit picture compressed by our encoder (output bytes per second).
void BM_DecodeTX0FullScreen(benchmark::State& state) {
  tools::BitmapImage im = tools::MakePhotoImage(kW, kH, 24, 4);
  std::vector<uint8_t> delta = tools::DeltaRows(im);
  std::vector<uint8_t> stream = tools::EncodeTX0(delta.data(), im.Pitch(), im.height, tools::Tx0Mode::Match);
  std::vector<uint8_t> out(delta.size());
  for (auto _ : state) {
    int n = TDIBUnit::DecodeTX0(stream.data(), stream.size(), out.data(), out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(delta.size());
  SetBytes(state, static_cast<int64_t>(delta.size()));
}
BENCHMARK(BM_DecodeTX0FullScreen);

// A whole load of a full-screen "BC" record from a file: one read, the decode and the delta pass.
void BM_LoadCompressedFullScreen(benchmark::State& state) {
  tools::BitmapImage im = tools::MakePhotoImage(kW, kH, 24, 5);
  const std::string path = bench::TempFile("bc.bmp");
  if (!tools::WriteFileBytes(path, tools::CompressedBitmapRecord(im))) {
    state.SkipWithError("cannot write the record");
    return;
  }
  const int h = platform::FileOpen(path);
  for (auto _ : state) {
    platform::FileSeek(h, 0, platform::soBeginning);
    TDIBUnit u;
    u.LoadFromHandle(h);
    benchmark::DoNotOptimize(u.Bits);
  }
  platform::FileClose(h);
  std::remove(path.c_str());
  SetBytes(state, static_cast<int64_t>(im.rows.size()));
}
BENCHMARK(BM_LoadCompressedFullScreen);

}  // namespace
