// The millisecond clock (32 bits, wrapping) and Sleep, both replaceable by a test clock.
#pragma once
#include <cstdint>

namespace platform {

struct ClockSource {
  virtual ~ClockSource() = default;
  virtual uint32_t Now() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};

uint32_t TimeGetTime();
void Sleep(uint32_t ms);

// Installs a clock for the whole process (null restores the real one).
void SetClockSource(ClockSource* clock);

// A clock that moves only when told: Sleep advances it by the time asked.
class TestClock : public ClockSource {
 public:
  explicit TestClock(uint32_t start = 0) : now_(start) {}
  uint32_t Now() override { return now_; }
  void Sleep(uint32_t ms) override { now_ += ms; slept_ += ms; }
  void Advance(uint32_t ms) { now_ += ms; }
  void Set(uint32_t t) { now_ = t; }
  uint64_t Slept() const { return slept_; }

 private:
  uint32_t now_;
  uint64_t slept_ = 0;
};

// Installs a clock for its lifetime.
class ScopedClock {
 public:
  explicit ScopedClock(ClockSource* c) { SetClockSource(c); }
  ~ScopedClock() { SetClockSource(nullptr); }
};

}  // namespace platform
