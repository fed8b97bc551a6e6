// The AVI path's drawing surface and the periodic multimedia timer.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class Thread;
class Event;
}

// What the AVI path draws into: the window handed to PlayAVI stands for one of these. A
// device context of it is taken and given back (the count shows leaks); each drawn frame
// is stretched to 800 x 600 and its number logged.
struct TAviSurface {
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 600;
  std::vector<uint32_t> Pixels = std::vector<uint32_t>(kWidth * kHeight);
  std::vector<int> Drawn;       // frame numbers, in drawing order
  int OpenDCs = 0;              // device contexts taken and not yet released
  std::function<void()> OnPresent;  // after each drawn frame
  std::mutex Lock;
};

class TMMTimer {
 public:
  using TimerEvent = std::function<void(TMMTimer* Sender)>;

  // Enabled and TimerID may change on the timer's own thread (a handler that switches its
  // timer off), so they are atomic.
  std::atomic<bool> Enabled{false};
  int Interval = 1000;
  int MinPeriod = 100;
  int MaxPeriod = 10000;
  TimerEvent OnTimer;
  std::atomic<uint32_t> TimerID{0};

  // The timer device's shortest and longest period; false when they cannot be read. Tests
  // replace it.
  static bool (*GetDevCaps)(int& minPeriod, int& maxPeriod);

  TMMTimer();
  ~TMMTimer();
  TMMTimer(const TMMTimer&) = delete;
  TMMTimer& operator=(const TMMTimer&) = delete;

  bool Start();
  // Also from the timer's own handler: the thread then ends after the handler returns.
  void Stop();
  void SetEnabled(bool on);
  void SetInterval(int ms);
  void SetOnTimer(TimerEvent event);
  void DoTimer();
  // The periodic callback, on the timer's own thread; user is the TMMTimer.
  static void TimerCallback(uint32_t id, uint32_t msg, void* user, uintptr_t dw1, uintptr_t dw2);

 private:
  void JoinEnded();
  std::mutex m_;
  std::unique_ptr<platform::Event> stop_;
  std::unique_ptr<platform::Thread> thread_;
  // Threads stopped from their own handler, joined by the next Start, Stop or the destructor.
  std::vector<std::unique_ptr<platform::Thread>> ended_;
  std::vector<std::unique_ptr<platform::Event>> endedStops_;
};
