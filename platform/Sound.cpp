#include "platform/Sound.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <thread>
#include <utility>

#include "platform/Headless.h"

namespace platform {

WaveFormat PcmFormat(uint32_t rate, uint16_t bits, uint16_t channels) {
  WaveFormat f;
  f.FormatTag = kWaveFormatPcm;
  f.Channels = channels;
  f.SamplesPerSec = rate;
  f.BitsPerSample = bits;
  f.BlockAlign = static_cast<uint16_t>(bits / 8 * channels);
  f.AvgBytesPerSec = rate * f.BlockAlign;
  f.CbSize = 0;
  return f;
}

float VolumeToGain(int32_t volume) {
  if (volume <= kVolumeMin) return 0.0f;
  if (volume >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

namespace {

// The band-limited resampler's kernel: a Kaiser-windowed sinc whose pass band ends at 0.4 and
// whose stop band starts at 0.5 of the lower of the source and output rates, so every image
// (and alias) of a tone lands in the stop band. Its taps are tabulated by the fraction of a
// source frame at which an output frame falls. A source whose rate divides evenly into few
// such fractions (every common rate: 8000 Hz has 441, 22050 Hz two) gets a row for each, and
// the cursor's fraction is rounded to the nearest; the fixed-point step drifts from them only
// by a delay far below a sample. Any other rate gets rows at kPhases fractions with the slope
// to the next, interpolated.
constexpr int kPhaseBits = 9;
constexpr int kPhases = 1 << kPhaseBits;
constexpr uint32_t kMaxExactPhases = 1024;
constexpr int kHalfTaps = 28;        // per side, for sources at or below the output rate
constexpr double kCutoff = 0.45;     // cycles per frame of the lower rate, at the band's middle
constexpr double kKaiserBeta = 8.6;  // about 87 dB of stop band

struct SincKernel {
  int half = 0;  // taps per side: tap 0 is the frame half - 1 before the cursor's frame
  int taps = 0;  // 2 * half, a multiple of 8
  uint32_t phases = 0;
  bool exact = false;
  std::vector<float> rows;   // exact: phases + 1 rows, fraction p / phases; else phases rows
  std::vector<float> slope;  // not exact: per row, the next row minus this one
};

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
    double q = x / (2.0 * k);
    term *= q * q;
    sum += term;
  }
  return sum;
}

uint32_t ExactPhases(uint32_t rate) {
  uint32_t a = rate, b = kMixRate;
  while (b) a = std::exchange(b, a % b);
  return kMixRate / a;
}

std::shared_ptr<SincKernel> BuildKernel(uint32_t rate) {
  // Above the output rate the band narrows to the output's, and the kernel widens with it.
  const double scale = rate > static_cast<uint32_t>(kMixRate) ? static_cast<double>(kMixRate) / rate : 1.0;
  auto k = std::make_shared<SincKernel>();
  k->half = (static_cast<int>(std::ceil(kHalfTaps / scale)) + 3) / 4 * 4;
  k->taps = 2 * k->half;
  k->phases = ExactPhases(rate);
  k->exact = k->phases <= kMaxExactPhases;
  if (!k->exact) k->phases = kPhases;
  const size_t taps = static_cast<size_t>(k->taps);
  const double fc = kCutoff * scale;
  const double i0beta = BesselI0(kKaiserBeta);
  std::vector<double> table((k->phases + 1) * taps);
  for (uint32_t p = 0; p <= k->phases; ++p) {
    double* row = &table[p * taps];
    double sum = 0.0;
    for (size_t j = 0; j < taps; ++j) {
      double t = static_cast<double>(j) - (k->half - 1) - static_cast<double>(p) / k->phases;
      double x = t / k->half;
      double w = x * x < 1.0 ? BesselI0(kKaiserBeta * std::sqrt(1.0 - x * x)) / i0beta : 0.0;
      double h = t == 0.0 ? 2.0 * fc : std::sin(2.0 * M_PI * fc * t) / (M_PI * t);
      row[j] = h * w;
      sum += row[j];
    }
    // Every fraction passes a constant level unchanged.
    for (size_t j = 0; j < taps; ++j) row[j] /= sum;
  }
  if (k->exact) {
    k->rows.assign(table.begin(), table.end());
  } else {
    k->rows.resize(k->phases * taps);
    k->slope.resize(k->rows.size());
    for (size_t i = 0; i < k->rows.size(); ++i) {
      k->rows[i] = static_cast<float>(table[i]);
      k->slope[i] = static_cast<float>(table[i + taps] - table[i]);
    }
  }
  return k;
}

// One kernel per rate (the interpolated one shared below the output rate). They stay for the
// next sound at that rate; past a few rates, those no buffer uses are dropped.
std::shared_ptr<const SincKernel> KernelFor(uint32_t rate) {
  static std::mutex m;
  static std::map<uint32_t, std::shared_ptr<const SincKernel>> cache;
  const bool shared = rate < static_cast<uint32_t>(kMixRate) && ExactPhases(rate) > kMaxExactPhases;
  const uint32_t key = shared ? 0 : rate;
  std::lock_guard<std::mutex> lock(m);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() >= 16)
    std::erase_if(cache, [](const auto& e) { return e.second.use_count() == 1; });
  std::shared_ptr<const SincKernel> k = BuildKernel(rate);
  cache[key] = k;
  return k;
}

// Four floats in a vector register (the compilers' generic vectors, on any target).
using F4 = float __attribute__((vector_size(16)));
inline F4 Load4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline float Sum4(F4 v) { return (v[0] + v[2]) + (v[1] + v[3]); }

// The taps c over the frames from x (and y for the right channel); taps is a multiple of 8.
template <int Ch>
inline void Dot(const float* c, const float* x, const float* y, int taps, float& l, float& r) {
  F4 l0{}, l1{}, r0{}, r1{};
  for (int j = 0; j < taps; j += 8) {
    F4 c0 = Load4(c + j), c1 = Load4(c + j + 4);
    l0 += c0 * Load4(x + j);
    l1 += c1 * Load4(x + j + 4);
    if constexpr (Ch == 2) {
      r0 += c0 * Load4(y + j);
      r1 += c1 * Load4(y + j + 4);
    }
  }
  l = Sum4(l0 + l1);
  r = Ch == 2 ? Sum4(r0 + r1) : l;
}

// The same with the taps f of the way from c to c + dc.
template <int Ch>
inline void DotBetween(const float* c, const float* dc, float f, const float* x, const float* y, int taps, float& l,
                       float& r) {
  F4 l0{}, l1{}, r0{}, r1{};
  for (int j = 0; j < taps; j += 8) {
    F4 c0 = Load4(c + j) + f * Load4(dc + j), c1 = Load4(c + j + 4) + f * Load4(dc + j + 4);
    l0 += c0 * Load4(x + j);
    l1 += c1 * Load4(x + j + 4);
    if constexpr (Ch == 2) {
      r0 += c0 * Load4(y + j);
      r1 += c1 * Load4(y + j + 4);
    }
  }
  l = Sum4(l0 + l1);
  r = Ch == 2 ? Sum4(r0 + r1) : l;
}

}  // namespace

struct SoundBufferState {
  int refs = 1;
  std::vector<uint8_t> data;
  WaveFormat format{};
  uint32_t frames = 0;
  int32_t volume = 0;
  float gain = 1.0f;
  bool playing = false;
  bool looping = false;
  bool justStarted = false;
  uint64_t pos = 0;   // source frames, 32.32 fixed point
  uint64_t step = 0;  // per output frame
  std::shared_ptr<const SincKernel> kernel;  // none at the output rate
  // The frames just before the cursor as the filter read them, per channel: the data behind
  // the cursor may be written again at once (a stream refills the half it has played).
  std::vector<float> history;
  bool historyValid = false;
  std::vector<float> scratch;  // the source frames one filter pass reads, per channel, as floats
  std::vector<NotifyPosition> notes;
  std::vector<uint8_t> staging;
  bool locked = false;
  uint32_t lockOffset = 0;
  uint32_t lockBytes = 0;
  bool lost = false;
};

namespace {

std::mutex g_devicesMutex;
std::vector<SoundDevice*> g_devices;
SoundDevice* g_testDevice = nullptr;

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

inline int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// One source frame as left and right.
template <int Bits, int Ch>
inline void Fetch(const uint8_t* d, uint32_t i, float& l, float& r) {
  if constexpr (Bits == 16) {
    const uint8_t* p = d + static_cast<size_t>(i) * 2 * Ch;
    l = Le16(p);
    r = Ch == 2 ? static_cast<float>(Le16(p + 2)) : l;
  } else {
    const uint8_t* p = d + static_cast<size_t>(i) * Ch;
    l = static_cast<float>((p[0] - 128) * 256);
    r = Ch == 2 ? static_cast<float>((p[1] - 128) * 256) : l;
  }
}

// Adds up to n output frames of one source into acc; returns the frames it produced
// (fewer when a one-shot reaches its end).
template <int Bits, int Ch>
int MixSource(SoundBufferState& s, float* acc, int n, float g) {
  const uint8_t* d = s.data.data();
  const uint32_t frames = s.frames;
  const uint64_t end = static_cast<uint64_t>(frames) << 32;
  uint64_t pos = s.pos;
  const uint64_t step = s.step;
  int k = 0;
  if (step == (uint64_t{1} << 32)) {
    // Same rate: no interpolation.
    while (k < n) {
      if (pos >= end) {
        if (!s.looping) break;
        pos -= end;
      }
      uint32_t i = static_cast<uint32_t>(pos >> 32);
      int run = static_cast<int>(std::min<uint64_t>(n - k, frames - i));
      for (int j = 0; j < run; ++j) {
        float l, r;
        Fetch<Bits, Ch>(d, i + j, l, r);
        acc[2 * (k + j)] += l * g;
        acc[2 * (k + j) + 1] += r * g;
      }
      k += run;
      pos += static_cast<uint64_t>(run) << 32;
    }
  } else {
    constexpr float kFrac = 1.0f / 4294967296.0f;
    while (k < n) {
      if (pos >= end) {
        if (!s.looping) break;
        pos %= end;
      }
      // Frames whose neighbour is inside the buffer go through the plain loop.
      uint64_t safeEnd = end - (uint64_t{1} << 32);
      int run = 0;
      if (pos < safeEnd) {
        run = static_cast<int>(std::min<uint64_t>(n - k, (safeEnd - pos + step - 1) / step));
        for (int j = 0; j < run; ++j) {
          uint32_t i = static_cast<uint32_t>(pos >> 32);
          float f = static_cast<float>(static_cast<uint32_t>(pos)) * kFrac;
          float l0, r0, l1, r1;
          Fetch<Bits, Ch>(d, i, l0, r0);
          Fetch<Bits, Ch>(d, i + 1, l1, r1);
          acc[2 * (k + j)] += (l0 + (l1 - l0) * f) * g;
          acc[2 * (k + j) + 1] += (r0 + (r1 - r0) * f) * g;
          pos += step;
        }
        k += run;
        continue;
      }
      // The last frame: its neighbour is the first frame when looping, itself otherwise.
      uint32_t i = static_cast<uint32_t>(pos >> 32);
      float f = static_cast<float>(static_cast<uint32_t>(pos)) * kFrac;
      float l0, r0, l1, r1;
      Fetch<Bits, Ch>(d, i, l0, r0);
      Fetch<Bits, Ch>(d, s.looping ? 0 : i, l1, r1);
      acc[2 * k] += (l0 + (l1 - l0) * f) * g;
      acc[2 * k + 1] += (r0 + (r1 - r0) * f) * g;
      pos += step;
      ++k;
    }
  }
  return k;
}

template <int Bits, int Ch>
void Widen(const uint8_t* d, uint32_t from, uint32_t n, float* l, float* r) {
  for (uint32_t i = 0; i < n; ++i) {
    float a, b;
    Fetch<Bits, Ch>(d, from + i, a, b);
    l[i] = a;
    if constexpr (Ch == 2) r[i] = b;
  }
}

// Output frames filtered in one pass: what a pass reads of the source then has a bound
// known when the buffer is made, and the mixer never allocates.
constexpr int kFilterChunk = 512;

// Source frames per channel that one pass of kFilterChunk output frames reads.
size_t FilterSpan(const SincKernel& k, uint64_t step) {
  return static_cast<size_t>((step * (kFilterChunk - 1)) >> 32) + 1 + static_cast<size_t>(k.taps);
}

// One pass of up to kFilterChunk output frames from the cursor pos (unwrapped when looping).
// Each output frame is the kernel at the cursor's fraction over the frames around it: those
// behind the cursor as they were heard, those from it on as the buffer holds them now
// (wrapping when looping, silent past the end otherwise).
template <int Bits, int Ch>
void FilterPass(SoundBufferState& s, uint64_t pos, int count, float* acc, float g) {
  const SincKernel& K = *s.kernel;
  const uint64_t step = s.step;
  const int taps = K.taps;
  const size_t back = static_cast<size_t>(K.half - 1);
  const uint64_t first = pos >> 32;  // unwrapped frame numbers from here on
  const uint64_t last = (pos + step * static_cast<uint64_t>(count - 1)) >> 32;
  const size_t len = static_cast<size_t>(last - first) + taps;
  float* L = s.scratch.data();
  float* R = Ch == 2 ? L + len : L;
  if (s.historyValid) {
    std::copy_n(s.history.data(), back, L);
    if constexpr (Ch == 2) std::copy_n(s.history.data() + back, back, R);
  } else {
    std::fill_n(L, back, 0.0f);
    if constexpr (Ch == 2) std::fill_n(R, back, 0.0f);
  }
  for (size_t at = back; at < len;) {
    uint64_t frame = first + (at - back);
    if (s.looping) frame %= s.frames;
    if (frame >= s.frames) {
      std::fill(L + at, L + len, 0.0f);
      if constexpr (Ch == 2) std::fill(R + at, R + len, 0.0f);
      break;
    }
    uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(len - at, s.frames - frame));
    Widen<Bits, Ch>(s.data.data(), static_cast<uint32_t>(frame), run, L + at, R + at);
    at += run;
  }
  constexpr uint32_t kFracMask = (uint32_t{1} << (32 - kPhaseBits)) - 1;
  constexpr float kFracScale = 1.0f / static_cast<float>(uint64_t{1} << (32 - kPhaseBits));
  const uint64_t phases = K.phases;
  uint64_t p = pos;
  for (int k = 0; k < count; ++k, p += step) {
    const size_t o = static_cast<size_t>((p >> 32) - first);
    const uint32_t frac = static_cast<uint32_t>(p);
    float l, r;
    if (K.exact) {
      const size_t row = static_cast<size_t>((frac * phases + (uint64_t{1} << 31)) >> 32);
      Dot<Ch>(K.rows.data() + row * taps, L + o, R + o, taps, l, r);
    } else {
      const size_t row = static_cast<size_t>(frac >> (32 - kPhaseBits)) * taps;
      const float f = static_cast<float>(frac & kFracMask) * kFracScale;
      DotBetween<Ch>(K.rows.data() + row, K.slope.data() + row, f, L + o, R + o, taps, l, r);
    }
    acc[2 * k] += l * g;
    acc[2 * k + 1] += r * g;
  }
  // The frames before the next pass's cursor, as heard.
  const size_t h = static_cast<size_t>((p >> 32) - first);
  std::copy_n(L + h, back, s.history.data());
  if constexpr (Ch == 2) std::copy_n(R + h, back, s.history.data() + back);
  s.historyValid = true;
}

// The band-limited form of MixSource, producing the same number of frames.
template <int Bits, int Ch>
int MixFiltered(SoundBufferState& s, float* acc, int n, float g) {
  const uint64_t end = static_cast<uint64_t>(s.frames) << 32;
  const uint64_t pos = s.pos, step = s.step;
  int count = n;
  if (!s.looping) count = pos >= end ? 0 : static_cast<int>(std::min<uint64_t>(n, (end - pos + step - 1) / step));
  for (int k = 0; k < count; k += kFilterChunk)
    FilterPass<Bits, Ch>(s, pos + step * static_cast<uint64_t>(k), std::min(kFilterChunk, count - k), acc + 2 * k, g);
  return count;
}

int MixAny(SoundBufferState& s, float* acc, int n, float g, Resampling how) {
  bool b16 = s.format.BitsPerSample == 16;
  bool st = s.format.Channels == 2;
  if (s.kernel && how == Resampling::BandLimited) {
    if (b16) return st ? MixFiltered<16, 2>(s, acc, n, g) : MixFiltered<16, 1>(s, acc, n, g);
    return st ? MixFiltered<8, 2>(s, acc, n, g) : MixFiltered<8, 1>(s, acc, n, g);
  }
  s.historyValid = false;
  if (b16) return st ? MixSource<16, 2>(s, acc, n, g) : MixSource<16, 1>(s, acc, n, g);
  return st ? MixSource<8, 2>(s, acc, n, g) : MixSource<8, 1>(s, acc, n, g);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Drivers

struct SoundDevice::Driver {
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  SDL_AudioDeviceID sdl = 0;
  bool watching = false;  // the focus watch below is installed
};

namespace {

// The game has one window: its focus changes come to the SDL form through an event watch,
// which sees every event as it is pumped or pushed, on whichever thread does that.
int FocusWatch(void* userdata, SDL_Event* e) {
  if (e->type == SDL_WINDOWEVENT) {
    if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
      static_cast<SoundDevice*>(userdata)->SetWindowActive(true);
    else if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
      static_cast<SoundDevice*>(userdata)->SetWindowActive(false);
  }
  return 1;
}

}  // namespace

SoundDevice::SoundDevice(SoundBackend backend) : backend_(backend), driver_(new Driver) {
  logging_ = backend == SoundBackend::Manual;
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  g_devices.push_back(this);
}

SoundDevice::~SoundDevice() {
  StopThread();
  {
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
  }
  for (SoundBuffer* b : buffers_) delete b;
}

void SoundDevice::StartThread() {
  Driver* d = driver_.get();
  if (backend_ == SoundBackend::Null) {
    d->thread = std::thread([this, d] {
      using clock = std::chrono::steady_clock;
      auto start = clock::now();
      uint64_t done = 0;
      std::vector<int16_t> scratch(static_cast<size_t>(BlockFrames) * 2);
      std::unique_lock<std::mutex> lock(d->m);
      while (!d->stop) {
        d->cv.wait_for(lock, std::chrono::milliseconds(10));
        if (d->stop) break;
        auto due = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count() * kMixRate /
            1000000);
        lock.unlock();
        while (done < due) {
          int n = static_cast<int>(std::min<uint64_t>(due - done, BlockFrames));
          scratch.resize(static_cast<size_t>(n) * 2);
          Mix(scratch.data(), n);
          done += n;
        }
        lock.lock();
      }
    });
  } else if (backend_ == SoundBackend::Sdl) {
    d->thread = std::thread([this, d] {
      const int block = 512;
      const Uint32 target = block * 4 * 4;  // about 46 ms queued ahead
      std::vector<int16_t> scratch(block * 2);
      std::unique_lock<std::mutex> lock(d->m);
      while (!d->stop) {
        lock.unlock();
        // A lost device takes nothing: a few blocks per turn at most, so time does not race.
        for (int n = 0; n < 8 && SDL_GetQueuedAudioSize(d->sdl) < target; ++n) {
          Mix(scratch.data(), block);
          if (SDL_QueueAudio(d->sdl, scratch.data(), block * 4) != 0) break;
        }
        lock.lock();
        d->cv.wait_for(lock, std::chrono::milliseconds(5));
      }
    });
  }
}

void SoundDevice::StopThread() {
  Driver* d = driver_.get();
  if (!d) return;
  {
    std::lock_guard<std::mutex> lock(d->m);
    d->stop = true;
  }
  d->cv.notify_all();
  if (d->thread.joinable()) d->thread.join();
  if (d->watching) {
    SDL_DelEventWatch(FocusWatch, this);
    d->watching = false;
  }
  if (d->sdl) {
    SDL_CloseAudioDevice(d->sdl);
    d->sdl = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

SoundDevice* SoundDevice::Create(int* result) {
  auto fail = [&](int r) -> SoundDevice* {
    if (result) *result = r;
    return nullptr;
  };
  {
    std::lock_guard<std::mutex> lock(g_devicesMutex);
    if (g_testDevice) {
      if (g_testDevice->Faults.FailCreate) return fail(kSoundNoDriver);
      g_testDevice->AddRef();
      if (result) *result = kSoundOk;
      return g_testDevice;
    }
  }
  if (Headless()) {
    if (result) *result = kSoundOk;
    return CreateNull();
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the program's own (EndRequest.h)
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(kSoundNoDriver);
  SDL_AudioSpec want{}, have{};
  want.freq = kMixRate;
  want.format = AUDIO_S16SYS;
  want.channels = kMixChannels;
  want.samples = 512;
  want.callback = nullptr;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return fail(kSoundNoDriver);
  }
  auto* dev = new SoundDevice(SoundBackend::Sdl);
  dev->driver_->sdl = id;
  SDL_AddEventWatch(FocusWatch, dev);
  dev->driver_->watching = true;
  SDL_PauseAudioDevice(id, 0);
  dev->StartThread();
  if (result) *result = kSoundOk;
  return dev;
}

SoundDevice* SoundDevice::CreateManual() { return new SoundDevice(SoundBackend::Manual); }

SoundDevice* SoundDevice::CreateNull() {
  auto* dev = new SoundDevice(SoundBackend::Null);
  dev->StartThread();
  return dev;
}

void SoundDevice::InstallTestDevice(SoundDevice* device) {
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  g_testDevice = device;
}

int SoundDevice::AddRef() { return ++refs_; }

int SoundDevice::Release() {
  int left = --refs_;
  if (left == 0) delete this;
  return left;
}

void SoundDevice::SetHook(HookFn hook) {
  std::lock_guard<std::mutex> lock(hookMutex_);
  hook_ = std::move(hook);
}

void SoundDevice::CallHook(const char* op, uint32_t id) {
  HookFn h;
  {
    std::lock_guard<std::mutex> lock(hookMutex_);
    h = hook_;
  }
  if (h) h(op, id);
}

void SoundDevice::LogLocked(const std::string& text) {
  if (logging_) log_.push_back(std::to_string(frames_) + " " + text);
}

int SoundDevice::SetCooperativeLevel(void* /*window*/, int level) {
  std::lock_guard<std::mutex> lock(m_);
  LogLocked("cooperative " + std::to_string(level));
  return Faults.FailCooperativeLevel ? kSoundFailed : kSoundOk;
}

namespace {

// Source frames per output frame, 32.32 fixed point.
uint64_t StepFor(uint32_t rate) { return (static_cast<uint64_t>(rate) << 32) / kMixRate; }

bool PlayableBuffer(const BufferDesc& desc) {
  const WaveFormat* f = desc.Format;
  return !(desc.Flags & kBufPrimary) && f && f->FormatTag == kWaveFormatPcm &&
         (f->BitsPerSample == 8 || f->BitsPerSample == 16) && (f->Channels == 1 || f->Channels == 2) &&
         f->SamplesPerSec >= 100 && f->SamplesPerSec <= 100000 && f->BlockAlign == f->Channels * f->BitsPerSample / 8 &&
         desc.Bytes >= 4 && desc.Bytes <= 0x10000000u;
}

}  // namespace

int SoundDevice::CreateBuffer(const BufferDesc& desc, SoundBuffer** out) {
  if (!out) return kSoundInvalidParam;
  *out = nullptr;
  // The resampler's kernel and the filter's memory are made before the mixer is held up.
  std::shared_ptr<const SincKernel> kernel;
  std::vector<float> history, scratch;
  if (PlayableBuffer(desc) && desc.Format->SamplesPerSec != static_cast<uint32_t>(kMixRate)) {
    const size_t ch = desc.Format->Channels;
    try {
      kernel = KernelFor(desc.Format->SamplesPerSec);
      history.assign(static_cast<size_t>(kernel->half - 1) * ch, 0.0f);
      scratch.assign(FilterSpan(*kernel, StepFor(desc.Format->SamplesPerSec)) * ch, 0.0f);
    } catch (const std::bad_alloc&) {
      return kSoundOutOfMemory;
    }
  }
  std::lock_guard<std::mutex> lock(m_);
  if (desc.Flags & kBufPrimary) {
    if (Faults.FailPrimary || desc.Bytes != 0 || desc.Format) {
      LogLocked("create primary refused");
      return kSoundFailed;
    }
    auto* b = new (std::nothrow) SoundBuffer(this, nextId_++, desc.Flags);
    if (!b) return kSoundOutOfMemory;
    buffers_.push_back(b);
    ++refs_;
    LogLocked("create primary #" + std::to_string(b->id_));
    *out = b;
    return kSoundOk;
  }
  const WaveFormat* f = desc.Format;
  if (!PlayableBuffer(desc)) {
    LogLocked("create refused");
    return kSoundBadFormat;
  }
  if (Faults.FailCreateBuffer) {
    LogLocked("create refused");
    return kSoundFailed;
  }
  auto* b = new (std::nothrow) SoundBuffer(this, nextId_++, desc.Flags);
  if (!b) return kSoundOutOfMemory;
  SoundBufferState& s = *b->s_;
  try {
    s.data.assign(desc.Bytes, 0);
  } catch (const std::bad_alloc&) {
    delete b;
    return kSoundOutOfMemory;
  }
  s.format = *f;
  s.format.CbSize = 0;
  s.frames = desc.Bytes / f->BlockAlign;
  s.step = StepFor(f->SamplesPerSec);
  s.kernel = std::move(kernel);
  s.history = std::move(history);
  s.scratch = std::move(scratch);
  buffers_.push_back(b);
  ++refs_;
  LogLocked("create #" + std::to_string(b->id_) + " " + std::to_string(f->SamplesPerSec) + "/" +
            std::to_string(f->BitsPerSample) + "/" + std::to_string(f->Channels) + " " +
            std::to_string(desc.Bytes) + " flags=" + Hex(desc.Flags));
  *out = b;
  return kSoundOk;
}

void SoundDevice::SetWindowActive(bool active) {
  std::lock_guard<std::mutex> lock(m_);
  if (windowActive_ != active) LogLocked(active ? "focus on" : "focus off");
  windowActive_ = active;
}

bool SoundDevice::WindowActive() const {
  std::lock_guard<std::mutex> lock(m_);
  return windowActive_;
}

void SoundDevice::NotifyWindowActive(bool active) {
  std::lock_guard<std::mutex> lock(g_devicesMutex);
  for (SoundDevice* d : g_devices) d->SetWindowActive(active);
}

void SoundDevice::PushFocusEvent(bool gained) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return;
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&e);
  SDL_FlushEvent(SDL_WINDOWEVENT);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

void SoundDevice::Render(int frames) {
  if (frames <= 0) return;
  std::vector<int16_t> block;
  while (frames > 0) {
    int n = std::min(frames, std::max(1, BlockFrames));
    block.assign(static_cast<size_t>(n) * 2, 0);
    Mix(block.data(), n);
    {
      std::lock_guard<std::mutex> lock(m_);
      output_.insert(output_.end(), block.begin(), block.end());
    }
    frames -= n;
  }
}

std::vector<int16_t> SoundDevice::Output() const {
  std::lock_guard<std::mutex> lock(m_);
  return output_;
}

void SoundDevice::ClearOutput() {
  std::lock_guard<std::mutex> lock(m_);
  output_.clear();
}

uint64_t SoundDevice::FramesRendered() const {
  std::lock_guard<std::mutex> lock(m_);
  return frames_;
}

std::vector<std::string> SoundDevice::Log() const {
  std::lock_guard<std::mutex> lock(m_);
  return log_;
}

void SoundDevice::ClearLog() {
  std::lock_guard<std::mutex> lock(m_);
  log_.clear();
}

void SoundDevice::Note(const std::string& text) {
  std::lock_guard<std::mutex> lock(m_);
  LogLocked(text);
}

void SoundDevice::SetLogging(bool on) {
  std::lock_guard<std::mutex> lock(m_);
  logging_ = on;
}

int SoundDevice::BufferCount() const {
  std::lock_guard<std::mutex> lock(m_);
  return static_cast<int>(buffers_.size());
}

WaveFormat SoundDevice::PrimaryFormat() const {
  std::lock_guard<std::mutex> lock(m_);
  return primaryFormat_;
}

void SoundDevice::Mix(int16_t* out, int frames) {
  std::lock_guard<std::mutex> lock(m_);
  MixLocked(out, frames);
}

void SoundDevice::MixLocked(int16_t* out, int frames) {
  acc_.assign(static_cast<size_t>(frames) * 2, 0.0f);
  float master = 1.0f;
  for (SoundBuffer* b : buffers_)
    if (b->IsPrimary()) master = b->s_->gain;
  for (SoundBuffer* b : buffers_) {
    SoundBufferState& s = *b->s_;
    if (b->IsPrimary() || !s.playing || s.frames == 0) continue;
    float g = s.gain * master;
    if (!windowActive_ && !(b->flags_ & kBufGlobalFocus)) g = 0.0f;
    const uint64_t p0 = s.pos;
    const uint64_t end = static_cast<uint64_t>(s.frames) << 32;
    int done;
    if (g == 0.0f) {
      // Silent: only the position moves.
      s.historyValid = false;
      uint64_t room = s.looping ? UINT64_MAX : (end > p0 ? (end - p0 + s.step - 1) / s.step : 0);
      done = static_cast<int>(std::min<uint64_t>(frames, room));
    } else {
      done = MixAny(s, acc_.data(), frames, g, Resampler);
    }
    const uint64_t p1 = p0 + s.step * static_cast<uint64_t>(done);  // unwrapped
    // A one-shot ends in the block that plays its last frame.
    bool ended = !s.looping && (done < frames || p1 >= end);
    // Position notifications: each offset the play cursor reached in this block.
    if (!s.notes.empty()) {
      int64_t lo = static_cast<int64_t>(p0 >> 32) + (s.justStarted ? 0 : 1);
      int64_t hi = static_cast<int64_t>(p1 >> 32);
      if (ended) hi = std::min<int64_t>(hi, s.frames - 1);
      int64_t count = hi - lo + 1;
      if (count > 0) {
        for (const NotifyPosition& n : s.notes) {
          if (n.Offset == kNotifyOffsetStop) continue;
          int64_t of = n.Offset / s.format.BlockAlign;
          int64_t dlt = ((of - lo) % s.frames + s.frames) % s.frames;
          if (count >= s.frames || dlt < count) {
            LogLocked("notify #" + std::to_string(b->id_) + " " + std::to_string(n.Offset));
            ++notified_;
            if (n.Signal) n.Signal->Set();
          }
        }
      }
    }
    s.justStarted = false;
    if (ended) {
      s.playing = false;
      s.pos = 0;
      LogLocked("end #" + std::to_string(b->id_));
      for (const NotifyPosition& n : s.notes)
        if (n.Offset == kNotifyOffsetStop) {
          LogLocked("notify #" + std::to_string(b->id_) + " stop");
          ++notified_;
          if (n.Signal) n.Signal->Set();
        }
    } else {
      s.pos = s.looping ? p1 % end : p1;
    }
  }
  for (int i = 0; i < frames * 2; ++i) {
    float v = acc_[i];
    v = v >= 0 ? v + 0.5f : v - 0.5f;
    if (v > 32767.0f) v = 32767.0f;
    if (v < -32768.0f) v = -32768.0f;
    out[i] = static_cast<int16_t>(v);
  }
  frames_ += static_cast<uint64_t>(frames);
}

// ---------------------------------------------------------------------------------------
// Buffers

SoundBuffer::SoundBuffer(SoundDevice* device, uint32_t id, uint32_t flags)
    : device_(device), id_(id), flags_(flags), s_(new SoundBufferState) {}

SoundBuffer::~SoundBuffer() = default;

int SoundBuffer::AddRef() {
  std::lock_guard<std::mutex> lock(device_->m_);
  return ++s_->refs;
}

int SoundBuffer::Release() {
  device_->CallHook("release", id_);
  SoundDevice* dev = device_;
  int left;
  {
    std::lock_guard<std::mutex> lock(dev->m_);
    left = --s_->refs;
    if (left > 0) return left;
    dev->LogLocked("release #" + std::to_string(id_));
    dev->buffers_.erase(std::remove(dev->buffers_.begin(), dev->buffers_.end(), this), dev->buffers_.end());
  }
  delete this;
  dev->Release();
  return 0;
}

SoundBuffer* SoundBuffer::QueryNotify() {
  std::lock_guard<std::mutex> lock(device_->m_);
  if (device_->Faults.FailNotifyInterface || IsPrimary()) return nullptr;
  ++s_->refs;
  return this;
}

int SoundBuffer::SetFormat(const WaveFormat& format) {
  std::lock_guard<std::mutex> lock(device_->m_);
  if (!IsPrimary()) return kSoundInvalidCall;
  device_->LogLocked("format primary " + std::to_string(format.SamplesPerSec) + "/" +
                     std::to_string(format.BitsPerSample) + "/" + std::to_string(format.Channels) +
                     (device_->Faults.FailPrimaryFormat ? " refused" : ""));
  if (device_->Faults.FailPrimaryFormat) return kSoundBadFormat;
  if (format.FormatTag != kWaveFormatPcm) return kSoundBadFormat;
  device_->primaryFormat_ = format;
  return kSoundOk;
}

int SoundBuffer::GetFormat(WaveFormat* format) const {
  if (!format) return kSoundInvalidParam;
  std::lock_guard<std::mutex> lock(device_->m_);
  *format = IsPrimary() ? device_->primaryFormat_ : s_->format;
  return kSoundOk;
}

int SoundBuffer::SetVolume(int32_t volume) {
  device_->CallHook("volume", id_);
  std::lock_guard<std::mutex> lock(device_->m_);
  if (volume < kVolumeMin || volume > kVolumeMax) return kSoundInvalidParam;
  device_->LogLocked("volume #" + std::to_string(id_) + " " + std::to_string(volume));
  s_->volume = volume;
  s_->gain = VolumeToGain(volume);
  return kSoundOk;
}

int SoundBuffer::GetVolume(int32_t* volume) const {
  if (!volume) return kSoundInvalidParam;
  std::lock_guard<std::mutex> lock(device_->m_);
  *volume = s_->volume;
  return kSoundOk;
}

int SoundBuffer::SetCurrentPosition(uint32_t offset) {
  std::lock_guard<std::mutex> lock(device_->m_);
  if (IsPrimary()) return kSoundInvalidCall;
  if (offset >= s_->data.size()) return kSoundInvalidParam;
  device_->LogLocked("position #" + std::to_string(id_) + " " + std::to_string(offset));
  s_->pos = static_cast<uint64_t>(offset / s_->format.BlockAlign) << 32;
  s_->historyValid = false;  // a jump: what was before the new cursor was never heard
  return kSoundOk;
}

int SoundBuffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
  std::lock_guard<std::mutex> lock(device_->m_);
  if (IsPrimary()) return kSoundInvalidCall;
  uint32_t p = static_cast<uint32_t>(s_->pos >> 32) * s_->format.BlockAlign;
  if (p >= s_->data.size()) p = 0;
  if (play) *play = p;
  if (write) {
    // A block ahead of the play cursor, as a device writes ahead of what is heard.
    uint32_t w = p + static_cast<uint32_t>(kMixRate / 100) * s_->format.BlockAlign;
    *write = static_cast<uint32_t>(w % s_->data.size());
  }
  return kSoundOk;
}

int SoundBuffer::Play(uint32_t flags) {
  device_->CallHook("play", id_);
  std::lock_guard<std::mutex> lock(device_->m_);
  if (IsPrimary()) return kSoundOk;
  if (s_->lost) return kSoundBufferLost;
  device_->LogLocked("play #" + std::to_string(id_) + ((flags & kPlayLooping) ? " loop" : ""));
  s_->looping = (flags & kPlayLooping) != 0;
  if (!s_->playing) {
    s_->playing = true;
    s_->justStarted = true;
    s_->historyValid = false;  // the sound starts from silence
  }
  return kSoundOk;
}

int SoundBuffer::Stop() {
  device_->CallHook("stop", id_);
  std::lock_guard<std::mutex> lock(device_->m_);
  if (IsPrimary()) return kSoundOk;
  device_->LogLocked("stop #" + std::to_string(id_));
  if (!s_->playing) return kSoundOk;
  s_->playing = false;
  for (const NotifyPosition& n : s_->notes)
    if (n.Offset == kNotifyOffsetStop) {
      device_->LogLocked("notify #" + std::to_string(id_) + " stop");
      ++device_->notified_;
      if (n.Signal) n.Signal->Set();
    }
  return kSoundOk;
}

bool SoundBuffer::IsPlaying() const {
  std::lock_guard<std::mutex> lock(device_->m_);
  return s_->playing;
}

uint32_t SoundBuffer::Bytes() const {
  std::lock_guard<std::mutex> lock(device_->m_);
  return static_cast<uint32_t>(s_->data.size());
}

int SoundBuffer::Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
  device_->CallHook("lock", id_);
  if (!p1 || !n1) return kSoundInvalidParam;
  *p1 = nullptr;
  *n1 = 0;
  if (p2) *p2 = nullptr;
  if (n2) *n2 = 0;
  std::lock_guard<std::mutex> lock(device_->m_);
  SoundBufferState& s = *s_;
  const uint32_t size = static_cast<uint32_t>(s.data.size());
  if (IsPrimary() || s.locked || bytes == 0 || offset >= size || bytes > size) return kSoundInvalidParam;
  if (device_->Faults.BufferLostLocks > 0) {
    --device_->Faults.BufferLostLocks;
    s.lost = true;
  }
  if (s.lost) {
    device_->LogLocked("lock #" + std::to_string(id_) + " lost");
    return kSoundBufferLost;
  }
  if (device_->Faults.FailLock) return kSoundFailed;
  uint32_t first = std::min(bytes, size - offset);
  uint32_t second = bytes - first;
  if (second && (!p2 || !n2)) return kSoundInvalidParam;
  try {
    s.staging.resize(bytes);
  } catch (const std::bad_alloc&) {
    return kSoundOutOfMemory;
  }
  std::memcpy(s.staging.data(), s.data.data() + offset, first);
  if (second) std::memcpy(s.staging.data() + first, s.data.data(), second);
  s.locked = true;
  s.lockOffset = offset;
  s.lockBytes = bytes;
  device_->LogLocked("lock #" + std::to_string(id_) + " " + std::to_string(offset) + " " + std::to_string(bytes));
  *p1 = s.staging.data();
  *n1 = first;
  if (second) {
    *p2 = s.staging.data() + first;
    *n2 = second;
  }
  return kSoundOk;
}

int SoundBuffer::Unlock(void* p1, uint32_t n1, void* /*p2*/, uint32_t n2) {
  device_->CallHook("unlock", id_);
  std::lock_guard<std::mutex> lock(device_->m_);
  SoundBufferState& s = *s_;
  if (!s.locked || p1 != s.staging.data()) return kSoundInvalidParam;
  const uint32_t size = static_cast<uint32_t>(s.data.size());
  uint32_t first = std::min(s.lockBytes, size - s.lockOffset);
  uint32_t second = s.lockBytes - first;
  // Only the bytes the caller says it wrote are committed.
  uint32_t w1 = std::min(n1, first);
  uint32_t w2 = std::min(n2, second);
  std::memcpy(s.data.data() + s.lockOffset, s.staging.data(), w1);
  if (w2) std::memcpy(s.data.data(), s.staging.data() + first, w2);
  s.locked = false;
  device_->LogLocked("unlock #" + std::to_string(id_));
  return kSoundOk;
}

int SoundBuffer::Restore() {
  std::lock_guard<std::mutex> lock(device_->m_);
  device_->LogLocked("restore #" + std::to_string(id_));
  s_->lost = false;
  return kSoundOk;
}

int SoundBuffer::SetNotificationPositions(int count, const NotifyPosition* positions) {
  device_->CallHook("positions", id_);
  std::lock_guard<std::mutex> lock(device_->m_);
  SoundBufferState& s = *s_;
  if (count < 0 || (count > 0 && !positions) || s.playing || IsPrimary()) return kSoundInvalidCall;
  if (device_->Faults.FailNotifyPositions) {
    device_->LogLocked("positions #" + std::to_string(id_) + " refused");
    return kSoundFailed;
  }
  for (int i = 0; i < count; ++i)
    if (positions[i].Offset != kNotifyOffsetStop && positions[i].Offset >= s.data.size()) return kSoundInvalidParam;
  s.notes.assign(positions, positions + count);
  device_->LogLocked("positions #" + std::to_string(id_) + " " + std::to_string(count));
  return kSoundOk;
}

}  // namespace platform
