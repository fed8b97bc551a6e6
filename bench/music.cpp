// The music stream's refills: 60 s of output of a PCM track, an IMA ADPCM track and an MPEG
// layer 3 track through the pumped device, in 10 ms blocks. Reported: the refill time per 60 s of output
// and its share of one core in real time, the time of one refill and of the first fill
// that PlayWSM does on the main thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/BenchFolder.h"
#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"
#include "platform/Sound.h"
#include "tools/WsmWriter.h"

namespace {

std::vector<int16_t> Music(uint32_t frames) {
  std::vector<int16_t> v(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    v[2 * i] = static_cast<int16_t>(8000 * std::sin(i * 0.0313) + 3000 * std::sin(i * 0.171));
    v[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(i * 0.0291) + 2000 * std::sin(i * 0.233));
  }
  return v;
}

enum class Coding { Pcm, ImaAdpcm, Mp3 };

std::string WriteTrack(Coding coding) {
  const uint32_t frames = 44100 * 25;  // a 25 s track: the 60 s wrap twice
  std::vector<int16_t> pcm = Music(frames);
  tools::WsmFile f;
  if (coding == Coding::ImaAdpcm) {
    f.waves.emplace_back(tools::WsmImaAdpcmFormat(2, 44100, 2048), tools::EncodeImaAdpcm(pcm.data(), frames, 2, 2048));
  } else if (coding == Coding::Mp3) {
    platform::EncodedWave mp3;
    if (!platform::EncodeWave(0x55, 44100, 2, pcm, &mp3, 0, 128000)) return std::string();
    f.waves.emplace_back(mp3.Format, mp3.Data);
  } else {
    std::vector<uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), std::move(bytes));
  }
  f.tracks = {{"bench", 0}};
  const char* names[] = {"bench_pcm.wsm", "bench_ima.wsm", "bench_mp3.wsm"};
  std::string path = bench::TempFile(names[static_cast<int>(coding)]);
  f.Save(path);
  return path;
}

void Stream(benchmark::State& state, Coding coding) {
  const std::string path = WriteTrack(coding);
  if (path.empty()) {
    state.SkipWithError("no encoder for the track");
    return;
  }
  platform::TestClock clock;
  platform::ScopedClock scoped(&clock);
  double refillNs = 0, firstFillNs = 0, refills = 0;
  for (auto _ : state) {
    platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
    dev->SetLogging(false);
    platform::SoundDevice::InstallTestDevice(dev);
    {
      TMediaPlay media;
      media.SetDirectSound(true);
      media.SetWSMFile(path);
      auto t0 = std::chrono::steady_clock::now();
      media.PlayWSM(1);
      firstFillNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
      tagDSBUF* r = media.WSMBuf;
      auto* thread = static_cast<TWaveStreamThread*>(r->Worker);
      const uint32_t half = r->HalfSize;
      int expected = 0;
      uint32_t pos = 0;
      for (int block = 0; block < 6000; ++block) {
        dev->Render(441);
        uint32_t now = 0;
        r->Buffer->GetCurrentPosition(&now, nullptr);
        // The notifications of this block: the start at 0, and each pass of 0 or of HalfSize.
        if (block == 0) ++expected;
        if (now < pos) ++expected;
        if (pos < half && now >= half) ++expected;
        pos = now;
        while (thread->Handled < expected) std::this_thread::yield();
      }
      refillNs += static_cast<double>(thread->RefillNanos.load());
      refills += expected;
      media.StopWSM();
    }
    platform::SoundDevice::InstallTestDevice(nullptr);
    dev->Release();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["refill_ms_per_60s"] = refillNs / runs / 1e6;
  state.counters["core_percent"] = refillNs / runs / 60e9 * 100.0;
  state.counters["ms_per_refill"] = refillNs / refills / 1e6;
  state.counters["first_fill_ms"] = firstFillNs / runs / 1e6;
  std::remove(path.c_str());
}

// A track change's StopWSM on the real clock: the mute's 40 ms and one 100 ms poll, and
// nothing more.
void BM_MusicStopWSM(benchmark::State& state) {
  const std::string path = WriteTrack(Coding::Pcm);
  double stopMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
    dev->SetLogging(false);
    platform::SoundDevice::InstallTestDevice(dev);
    auto media = std::make_unique<TMediaPlay>();
    media->SetDirectSound(true);
    media->SetWSMFile(path);
    media->PlayWSM(1);
    dev->Render(441);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    media->StopWSM();
    stopMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    media.reset();
    platform::SoundDevice::InstallTestDevice(nullptr);
    dev->Release();
    state.ResumeTiming();
  }
  state.counters["stop_ms"] = stopMs / static_cast<double>(state.iterations());
  std::remove(path.c_str());
}

void BM_MusicStreamPcm(benchmark::State& state) { Stream(state, Coding::Pcm); }
void BM_MusicStreamImaAdpcm(benchmark::State& state) { Stream(state, Coding::ImaAdpcm); }
void BM_MusicStreamMp3(benchmark::State& state) { Stream(state, Coding::Mp3); }

}  // namespace

BENCHMARK(BM_MusicStreamPcm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MusicStreamImaAdpcm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MusicStreamMp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MusicStopWSM)->Unit(benchmark::kMillisecond)->Iterations(3);
