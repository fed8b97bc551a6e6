// The sound side of the media targets: one pumped sound device for the whole run, installed
// as the device every media player gets, and a clock whose sleeps play it, so the players'
// waits for their sounds end at once instead of in real time.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "FuzzKit.h"
#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Sound.h"

namespace fuzz {

class PumpedSound : public platform::ClockSource {
 public:
  PumpedSound() : dev_(platform::SoundDevice::CreateManual()) {
    dev_->SetLogging(false);
    platform::SoundDevice::InstallTestDevice(dev_);
    platform::SetClockSource(this);
  }
  uint32_t Now() override { return now_; }
  // Plays the time asked (at most a second of it) and gives the workers a moment.
  void Sleep(uint32_t ms) override {
    now_ += ms;
    Play(ms < 1000 ? ms : 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  void Advance(uint32_t ms) { now_ += ms; }
  void Play(uint32_t ms) {
    dev_->Render(static_cast<int>(ms * 441 / 10));
    dev_->ClearOutput();
  }
  platform::SoundDevice* Device() const { return dev_; }

  // A media player switched on, whose read errors are not shown.
  std::unique_ptr<TMediaPlay> Media() {
    auto m = std::make_unique<TMediaPlay>();
    m->ShowMessage = [](const std::string&) {};
    m->SetDirectSound(true);
    return m;
  }

 private:
  platform::SoundDevice* dev_;
  std::atomic<uint32_t> now_{1000};
};

inline PumpedSound& Sound() {
  static PumpedSound* sound = new PumpedSound;
  return *sound;
}

// Every device object a player made is given back when it goes.
inline void ExpectNoBuffers() {
  FUZZ_EXPECT(Sound().Device()->BufferCount() == 0);
}

}  // namespace fuzz
