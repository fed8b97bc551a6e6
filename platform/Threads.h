// Threads and events as the game's workers use them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFF;
constexpr int kWaitTimeout = -1;

// An event, auto-reset (one waiter released per Set) or manual-reset.
class Event {
 public:
  explicit Event(bool manualReset = false, bool initialState = false)
      : manual_(manualReset), signalled_(initialState) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  void Set();
  void Reset();
  bool IsSet() const;
  // True when signalled within the time; an auto-reset event is then reset.
  bool Wait(uint32_t timeoutMs = kInfinite);

 private:
  friend int WaitForEvents(Event* const* events, int count, bool waitAll, uint32_t timeoutMs);
  bool manual_;
  bool signalled_;
};

// Waits for any (the lowest signalled index is returned) or all (0 is returned) of the
// events; kWaitTimeout when the time ran out.
int WaitForEvents(Event* const* events, int count, bool waitAll, uint32_t timeoutMs = kInfinite);

enum class ThreadPriority { Normal, Highest };

// A worker thread with a body, an "asked to end" flag and a wait for its end.
class Thread {
 public:
  explicit Thread(std::function<void(Thread&)> body, ThreadPriority priority = ThreadPriority::Normal);
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Waits for the body to end.
  ~Thread();
  void Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  bool Finished() const { return finished_; }
  // Waits for the body to end; true when it has (false only on time-out).
  bool WaitFor(uint32_t timeoutMs = kInfinite);
  ThreadPriority Priority() const { return priority_; }

 private:
  std::function<void(Thread&)> body_;
  ThreadPriority priority_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::mutex m_;
  std::condition_variable cv_;
};

}  // namespace platform
