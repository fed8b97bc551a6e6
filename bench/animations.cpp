// Running animations: 32 animations of 64x64 32-bit parts over a 640x480 background, each
// erased and redrawn every tick; part drawing rates; pack loading and on-demand misses; a
// pack of damaged records against a sound one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchFolder.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "tools/BalWriter.h"
#include "tools/BitmapWriter.h"
#include "tools/MbfWriter.h"

namespace {

constexpr int kW = 640, kH = 480;

// A part with a soft alpha: opaque centre, fading edges, transparent corners.
std::vector<uint8_t> SoftPart(int size, uint32_t seed) {
  auto im = tools::MakePhotoImage(size, size, 32, seed);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int dx = 2 * x - size, dy = 2 * y - size;
      const int d = dx * dx + dy * dy;
      const int r = size * size;
      im.At(x, y)[3] = static_cast<uint8_t>(d >= r ? 0 : d < r / 2 ? 255 : 255 * (r - d) * 2 / r);
    }
  return tools::BitmapRecord(im);
}

std::vector<uint8_t> PalettePart(int size) {
  auto im = tools::MakeImage(size, size, 8);
  for (int i = 0; i < 256; ++i) im.palette.push_back(static_cast<uint32_t>(i * 0x010203));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) *im.At(x, y) = static_cast<uint8_t>((x * y) & 0xFF);
  return tools::BitmapRecord(im);
}

TBal* LoadSet(const tools::BalSet& s, const std::string& name) {
  const std::string path = bench::TempFile(name);
  tools::SaveBal(path, s);
  auto* b = new TBal;
  b->Load(platform::FileOpen(path));
  return b;
}

struct Stage {
  TDIBBox box;
  TDIBUnit* bg;
  Stage() {
    box.CreateScreen(kW, kH);
    bg = box.NewUnit(kW, kH, "bg");
    auto photo = tools::MakePhotoImage(kW, kH, 24, 7);
    std::memcpy(bg->Bits, photo.rows.data(), photo.rows.size());
    box.CopyUnit(box.Screen, bg);
    box.Background = bg;
  }
};

// One tick of 32 animations, each switching between two 64x64 32-bit parts every tick, so
// every tick erases one picture and blends the next.
void BM_Tick32Animations(benchmark::State& state) {
  Stage st;
  tools::BalSet s;
  s.Parts = {{0, 0, 0, true, SoftPart(64, 1)}, {0, 0, 0, true, SoftPart(64, 2)}};
  s.Sequences = {{"loop", {{1, 0, 1, {}}, {1, 1, 1, {}}, {3, 0, 0, {}}}}};
  TBal* bal = LoadSet(s, "tick.bal");
  std::vector<std::unique_ptr<SOANM>> anims;
  for (int i = 0; i < 32; ++i) {
    auto a = std::make_unique<SOANM>();
    a->SetBal(bal);
    a->X = (i % 8) * 76 + 8;
    a->Y = (i / 8) * 110 + 20;
    a->Wait = -1;
    anims.push_back(std::move(a));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (auto& a : anims) st.box.StepSOANM(a.get());
    st.box.Screen->ResetDirty();
  }
  // Milliseconds per tick of all 32, and that as a share of a 33 ms frame.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.counters["tick_ms"] = ms;
  state.counters["frame_pct"] = ms / 33.0 * 100.0;
  anims.clear();
  bal->Release();
}
BENCHMARK(BM_Tick32Animations)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Drawing rates for 256x256 parts onto the 24-bit screen.
void BM_PutPart256(benchmark::State& state) {
  Stage st;
  tools::BalSet s;
  s.Parts = {{0, 0, 0, true, SoftPart(256, 3)}, {0, 0, 0, true, PalettePart(256)}};
  TBal* bal = LoadSet(s, "part.bal");
  const int part = static_cast<int>(state.range(0));
  for (auto _ : state) st.box.PutBalPart(nullptr, bal, part, 100, 100);
  state.counters["Mpixel/s"] =
      benchmark::Counter(256.0 * 256.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(part == 0 ? "32-bit ARGB" : "8-bit palette");
  bal->Release();
}
BENCHMARK(BM_PutPart256)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A pack of 640x480 "BC" pictures: whole-read load of about 4 MB, and one on-demand miss.
std::string BigPack(bool lazy) {
  const std::string path = bench::TempFile(lazy ? "lazy.mbf" : "whole.mbf");
  if (platform::FileExists(path)) return path;
  std::vector<tools::MbfEntry> e;
  size_t total = 0;
  for (uint32_t i = 0; total < 4u << 20; ++i) {
    e.push_back({"cg" + std::to_string(i), tools::CompressedBitmapRecord(tools::MakePhotoImage(kW, kH, 24, i))});
    total += e.back().Record.size();
  }
  tools::MbfOptions o;
  if (lazy) o.TotalSize = TMBF::kLazyThreshold;
  tools::SaveMbf(path, e, o);
  return path;
}

void BM_PackWholeLoad(benchmark::State& state) {
  const std::string path = BigPack(false);
  for (auto _ : state) {
    TMBF pack;
    pack.Load(path, platform::FileOpen(path));
    benchmark::DoNotOptimize(pack.GetCount());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_PackWholeLoad)->Unit(benchmark::kMillisecond);

void BM_PackOnDemandMiss(benchmark::State& state) {
  const std::string path = BigPack(true);
  TMBF pack;
  pack.Load(path, platform::FileOpen(path));
  // Slots 0 to 2 keep the first three pictures; cycling through the others makes every
  // fetch a miss that replaces slot 3.
  for (int i = 0; i < 3; ++i) pack.GetUnit(i);
  const int64_t opens = platform::FileOpenCount();
  int i = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pack.GetUnit(i).get());
    i = i + 1 < pack.GetCount() ? i + 1 : 3;
  }
  state.counters["opens_per_fetch"] =
      static_cast<double>(platform::FileOpenCount() - opens) / static_cast<double>(state.iterations());
  state.counters["pictures"] = pack.GetCount();
}
BENCHMARK(BM_PackOnDemandMiss)->Unit(benchmark::kMillisecond);

// A pack of 100 records of 1x1 at 32 bits, sound or damaged: each damaged one is 64 bytes
// whose headers claim 16383x1024 and whose stream holds no codes. Loading the damaged pack
// should cost no more than twice the sound one.
std::string SmallPack(bool damaged) {
  const std::string path = bench::TempFile(damaged ? "damaged100.mbf" : "sound100.mbf");
  if (platform::FileExists(path)) return path;
  std::vector<uint8_t> rec = tools::CompressedBitmapRecord(tools::MakeImage(1, 1, 32));
  if (damaged) {
    rec.resize(64);  // the headers, "TX04", W, H and the two first bytes
    const uint32_t size = 64, width = 16383, height = 1024;
    const uint16_t w = 16383 * 4, h = 1024;
    std::memcpy(&rec[2], &size, 4);
    std::memcpy(&rec[18], &width, 4);
    std::memcpy(&rec[22], &height, 4);
    std::memcpy(&rec[58], &w, 2);
    std::memcpy(&rec[60], &h, 2);
  }
  std::vector<tools::MbfEntry> e;
  for (int i = 0; i < 100; ++i) e.push_back({"e" + std::to_string(i), rec});
  tools::SaveMbf(path, e);
  return path;
}

void BM_PackOf100Records(benchmark::State& state) {
  const std::string path = SmallPack(state.range(0) != 0);
  for (auto _ : state) {
    TMBF pack;
    pack.Load(path, platform::FileOpen(path));
    benchmark::DoNotOptimize(pack.GetCount());
  }
  state.SetLabel(state.range(0) ? "damaged, claiming 16383x1024" : "sound 1x1");
}
BENCHMARK(BM_PackOf100Records)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
