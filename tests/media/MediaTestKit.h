// A pumped sound device with a clock whose sleeps play the device, for the media player's
// tests: a Sleep(ms) advances the clock and mixes ms of output on the sleeping thread.
#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/TempDir.h"
#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Sound.h"
#include "tools/WaveWriter.h"

struct PumpClock : platform::ClockSource {
  platform::SoundDevice* dev = nullptr;
  std::atomic<uint32_t> now{0};
  std::atomic<uint64_t> slept{0};
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override {
    now += ms;
    slept += ms;
    dev->Note("sleep " + std::to_string(ms));
    dev->Render(static_cast<int>(ms * 441 / 10));
  }
};

// Waits (in real time, bounded) until a condition holds; the workers run on their own.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

struct MediaRig {
  TempDir dir;
  platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
  PumpClock clock;
  platform::ScopedClock scoped{&clock};
  std::vector<std::string> messages;

  MediaRig() {
    clock.dev = dev;
    platform::SoundDevice::InstallTestDevice(dev);
  }
  ~MediaRig() {
    platform::SoundDevice::InstallTestDevice(nullptr);
    dev->Release();
  }
  // A media player switched on, its messages recorded.
  std::unique_ptr<TMediaPlay> Media(bool on = true) {
    auto m = std::make_unique<TMediaPlay>();
    m->ShowMessage = [this](const std::string& t) { messages.push_back(t); };
    if (on) m->SetDirectSound(true);
    return m;
  }
  std::string Save(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string p = dir.path + "/" + name;
    tools::SaveBytes(p, bytes);
    return p;
  }
  std::vector<std::string> Log() const { return dev->Log(); }
  // A log line holds text when text appears in it followed by a space or the line's end
  // (so "stop #1" does not match "stop #12").
  static bool Holds(const std::string& line, const std::string& text) {
    for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) {
      size_t end = at + text.size();
      if (end == line.size() || line[end] == ' ' || text.back() == '#') return true;
    }
    return false;
  }
  // Index of the first log line from `from` on that holds text, or -1.
  int Find(const std::string& text, int from = 0) const {
    if (from < 0) return -1;
    auto log = dev->Log();
    for (int i = from; i < static_cast<int>(log.size()); ++i)
      if (Holds(log[i], text)) return i;
    return -1;
  }
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& l : dev->Log())
      if (Holds(l, text)) ++n;
    return n;
  }
};

// Frames of a PCM16 stereo 44.1 kHz image (bytes / 4).
inline std::vector<uint8_t> StereoRamp(uint32_t frames, int16_t start = 1) {
  return tools::PcmWave(44100, 16, 2, tools::Ramp16(frames, 2, start));
}
