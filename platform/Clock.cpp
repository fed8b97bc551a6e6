/*
 * Gives the process its millisecond time and its sleep, sending both to an installed clock when
 * there is one and to the steady clock and the thread's own sleep otherwise.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {
std::atomic<ClockSource*> g_clock{nullptr};

uint32_t RealNow() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  // Starts at an arbitrary point like the system's, and wraps at 2^32 ms.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count() + 1000);
}
}  // namespace

uint32_t TimeGetTime() {
  ClockSource* c = g_clock.load();
  return c ? c->Now() : RealNow();
}

void Sleep(uint32_t ms) {
  ClockSource* c = g_clock.load();
  if (c) {
    c->Sleep(ms);
    return;
  }
  if (ms == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The pointer is borrowed: the clock must outlive its installation.
void SetClockSource(ClockSource* clock) { g_clock.store(clock); }

}  // namespace platform
