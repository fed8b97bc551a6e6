// The sound mixer at the game's worst case: 8 effects and a voice of mixed rates and
// formats (resampled through the band-limited filter, and through straight lines for
// comparison), plus a looping stream buffer, for 10 s of 44.1 kHz stereo output;
// beside it a plain saturating sum of the same number of ready-made samples. Also the
// one-shot paths on the main thread: decoding 2 MiB of IMA ADPCM, and PlayWave of 2 MiB PCM.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/BenchFolder.h"
#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Codecs.h"
#include "platform/Sound.h"
#include "tools/WaveWriter.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kFrames = platform::kMixRate * kSeconds;
constexpr int kBlock = 441;

struct Source {
  uint32_t rate;
  uint16_t bits, channels;
  int32_t volume;
};
// Effects, voice, stream.
const Source kSources[] = {
    {11025, 8, 1, -600}, {22050, 16, 1, -1200}, {44100, 16, 2, 0},     {48000, 16, 2, -300},
    {32000, 16, 1, -900}, {22050, 8, 2, -1500}, {16000, 16, 1, -2000}, {8000, 8, 1, -400},
    {22050, 16, 1, -100}, {44100, 16, 2, -500},
};

platform::SoundBuffer* MakeLooping(platform::SoundDevice* dev, const Source& s) {
  platform::WaveFormat f = platform::PcmFormat(s.rate, s.bits, s.channels);
  platform::BufferDesc d;
  d.Flags = 0x101E8;
  d.Bytes = f.AvgBytesPerSec * 2;  // two seconds, as a stream buffer holds
  d.Format = &f;
  platform::SoundBuffer* b = nullptr;
  dev->CreateBuffer(d, &b);
  void *p1, *p2;
  uint32_t n1, n2;
  b->Lock(0, d.Bytes, &p1, &n1, &p2, &n2);
  auto* bytes = static_cast<uint8_t*>(p1);
  for (uint32_t i = 0; i < n1; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
  b->Unlock(p1, n1, p2, n2);
  b->SetVolume(s.volume);
  b->Play(platform::kPlayLooping);
  return b;
}

void Mix10sOf10Sources(benchmark::State& state, platform::Resampling how) {
  platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
  dev->SetLogging(false);
  dev->Resampler = how;
  std::vector<platform::SoundBuffer*> bufs;
  for (const Source& s : kSources) bufs.push_back(MakeLooping(dev, s));
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    for (int done = 0; done < kFrames; done += kBlock) dev->Mix(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  // Time per iteration over the 10 s it mixes, in percent of one core.
  state.counters["core_%"] = benchmark::Counter(
      kSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  for (auto* b : bufs) b->Release();
  dev->Release();
}
void BM_Mix10sOf10Sources(benchmark::State& state) { Mix10sOf10Sources(state, platform::Resampling::BandLimited); }
BENCHMARK(BM_Mix10sOf10Sources)->Unit(benchmark::kMillisecond);
// The same through straight-line interpolation, for comparison.
void BM_Mix10sOf10SourcesStraightLine(benchmark::State& state) {
  Mix10sOf10Sources(state, platform::Resampling::StraightLine);
}
BENCHMARK(BM_Mix10sOf10SourcesStraightLine)->Unit(benchmark::kMillisecond);

void BM_PlainSum10sOf10Sources(benchmark::State& state) {
  const int n = static_cast<int>(std::size(kSources));
  std::vector<std::vector<int16_t>> ready(n, std::vector<int16_t>(kFrames * 2 / 5));
  for (int k = 0; k < n; ++k)
    for (size_t i = 0; i < ready[k].size(); ++i) ready[k][i] = static_cast<int16_t>(i * 37 + k * 101);
  std::vector<int16_t> out(kBlock * 2);
  std::vector<int32_t> acc(kBlock * 2);
  for (auto _ : state) {
    size_t at = 0;
    for (int done = 0; done < kFrames; done += kBlock) {
      std::fill(acc.begin(), acc.end(), 0);
      for (int k = 0; k < n; ++k) {
        const int16_t* src = ready[k].data() + at;
        for (int i = 0; i < kBlock * 2; ++i) acc[i] += src[i];
      }
      for (int i = 0; i < kBlock * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
      at = (at + kBlock * 2) % (ready[0].size() - kBlock * 2);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["core_%"] = benchmark::Counter(
      kSeconds / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainSum10sOf10Sources)->Unit(benchmark::kMillisecond);

void BM_DecodeImaAdpcm2MiB(benchmark::State& state) {
  // About 2 MiB of IMA ADPCM: 4.2 M samples of mono 22.05 kHz.
  auto pcm = tools::Sine16(4 * 1024 * 1024 + 200000, 1, 22050);
  platform::EncodedWave e;
  platform::EncodeWave(0x11, 22050, 1, pcm, &e, 1024);
  e.Data.resize(std::min<size_t>(e.Data.size(), 2 * 1024 * 1024));
  platform::WaveFormat target = platform::Pcm16TargetFor(e.Header());
  for (auto _ : state) {
    auto c = platform::WaveConverter::Open(e.Format.data(), e.Format.size(), target);
    uint32_t n = static_cast<uint32_t>(e.Data.size());
    std::vector<uint8_t> dst(c->OutputSize(n) + 128);
    uint32_t used, written;
    c->Convert(e.Data.data(), n, dst.data(), static_cast<uint32_t>(dst.size() - 128), &used, &written);
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_DecodeImaAdpcm2MiB)->Unit(benchmark::kMillisecond);

void BM_PlayWave2MiBPcm(benchmark::State& state) {
  const std::string path = bench::TempFile("big.wav");
  tools::SaveBytes(path, tools::PcmWave(44100, 16, 2, std::vector<uint8_t>(2 * 1024 * 1024, 3)));
  platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
  dev->SetLogging(false);
  platform::SoundDevice::InstallTestDevice(dev);
  platform::TestClock clock;
  platform::ScopedClock scoped(&clock);
  {
    TMediaPlay media;
    media.SetDirectSound(true);
    for (auto _ : state) {
      int ch = media.PlayWave(path, 0, -1);
      benchmark::DoNotOptimize(ch);
      state.PauseTiming();
      media.StopWaveAll();
      media.JoinWorker(media.WavChannels[0], 5000);
      state.ResumeTiming();
    }
  }
  platform::SoundDevice::InstallTestDevice(nullptr);
  dev->Release();
  std::remove(path.c_str());
}
BENCHMARK(BM_PlayWave2MiBPcm)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The main thread's stalls: replacing a playing voice sleeps 40 + 10 ms, stopping eight
// effects 8 x 1 ms; the figures show what the implementation adds to them (real clock, the
// null device mixing in real time).
struct RealRig {
  std::string path = bench::TempFile("voice.wav");
  platform::SoundDevice* dev = platform::SoundDevice::CreateNull();
  RealRig() {
    tools::SaveBytes(path, tools::PcmWave(22050, 16, 1, tools::Ramp16(22050 * 5, 1)));
    platform::SoundDevice::InstallTestDevice(dev);
  }
  ~RealRig() {
    platform::SoundDevice::InstallTestDevice(nullptr);
    dev->Release();
    std::remove(path.c_str());
  }
};

void BM_PlayVoiceReplacingAVoice(benchmark::State& state) {
  RealRig rig;
  TMediaPlay media;
  media.SetDirectSound(true);
  media.PlayVoice(rig.path, 0);
  for (auto _ : state) benchmark::DoNotOptimize(media.PlayVoice(rig.path, 0));
}
BENCHMARK(BM_PlayVoiceReplacingAVoice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_StopWaveAllOfEight(benchmark::State& state) {
  RealRig rig;
  TMediaPlay media;
  media.SetDirectSound(true);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 8; ++i) {
      media.JoinWorker(media.WavChannels[i], 5000);
      media.PlayWave(rig.path, 0, -1);
    }
    state.ResumeTiming();
    media.StopWaveAll();
  }
}
BENCHMARK(BM_StopWaveAllOfEight)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
