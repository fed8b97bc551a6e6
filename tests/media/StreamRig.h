// A pumped device whose clock lets the music or AVI sound thread catch up after each
// sleep, and helpers for the stream tests.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MediaTestKit.h"
#include "tools/WsmWriter.h"

namespace streamtest {

inline uint32_t BufferId(tagDSBUF* r) {
  std::lock_guard<std::mutex> lock(r->Lock);
  return r->Buffer ? r->Buffer->Id() : 0;
}
inline bool HasBuffer(tagDSBUF* r) { return BufferId(r) != 0; }

inline std::vector<uint8_t> Le16(const std::vector<int16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Interleaved stereo samples that never repeat within a track, so a shift shows.
inline std::vector<int16_t> Pattern(uint32_t frames, int seed) {
  std::vector<int16_t> v(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    v[2 * i] = static_cast<int16_t>((i * 7 + static_cast<uint32_t>(seed)) % 30011 - 15000);
    v[2 * i + 1] = static_cast<int16_t>(-static_cast<int>((i * 3 + static_cast<uint32_t>(seed)) % 20011));
  }
  return v;
}

inline std::vector<int16_t> Sine(uint32_t frames, int channels) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      v[i * channels + c] = static_cast<int16_t>(9000 * std::sin(i * (0.031 + 0.01 * c)));
  return v;
}

// A clock whose sleeps play the device and then let the stream thread catch up, so every
// refill and end has happened when a sleep returns.
struct StreamRig : MediaRig {
  struct SettlingClock : PumpClock {
    std::function<void()> settle;
    void Sleep(uint32_t ms) override {
      PumpClock::Sleep(ms);
      if (settle) settle();
    }
  } sclock;
  std::shared_ptr<platform::Thread> thread;  // the stream being watched
  uint32_t id = 0;
  uint32_t half = 0;
  bool avi = false;

  StreamRig() {
    sclock.dev = dev;
    platform::SetClockSource(&sclock);
    sclock.settle = [this] { Settle(); };
  }
  ~StreamRig() { platform::SetClockSource(&clock); }

  // The first player made is watched: each sleep waits for its music thread too, so that
  // a StopWSM's polls see the thread's Finish however busy the machine is.
  TMediaPlay* media = nullptr;
  std::unique_ptr<TMediaPlay> Media(bool on = true) {
    auto m = MediaRig::Media(on);
    if (!media && on) media = m.get();
    return m;
  }

  void Watch(tagDSBUF* r, bool aviSound = false) {
    avi = aviSound;
    thread = r->Thread;
    id = BufferId(r);
    half = r->HalfSize;
  }
  std::atomic<int>& Handled() {
    if (avi) return static_cast<TAVIPlayThread*>(thread.get())->Handled;
    return static_cast<TWaveStreamThread*>(thread.get())->Handled;
  }
  void Settle() {
    if (media && !avi && media->WSMBuf && media->WSMBuf->Thread && media->WSMBuf->Thread != thread &&
        HasBuffer(media->WSMBuf))
      Watch(media->WSMBuf);
    if (!thread) return;
    const std::string b = "notify #" + std::to_string(id) + " ";
    int expected = Count(b + "0") + Count(b + std::to_string(half)) + (Count(b + "stop") ? 1 : 0);
    EXPECT_TRUE(WaitFor([&] { return thread->Finished() || Handled() >= expected; })) << "stream did not settle";
  }
  // Plays ms of output in 10 ms blocks, letting the stream refill after each.
  void Play(int ms) {
    for (int t = 0; t < ms; t += 10) {
      dev->Render(441);
      Settle();
    }
  }
  std::string SaveWsm(const tools::WsmFile& f, const std::string& name = "m.wsm") {
    return Save(name, f.Build());
  }
};

}  // namespace streamtest

using namespace streamtest;
