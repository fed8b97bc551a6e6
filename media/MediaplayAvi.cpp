// The AVI path of the media player, and its periodic multimedia timer.
#include "media/MediaplayAvi.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/Threads.h"

namespace {

bool ThreadTimerCaps(int& minPeriod, int& maxPeriod) {
  // The timer is a thread that sleeps until each tick: any period from 1 ms up serves.
  minPeriod = 1;
  maxPeriod = 1000000;
  return true;
}

std::atomic<uint32_t> g_nextTimerId{1};

}  // namespace

bool (*TMMTimer::GetDevCaps)(int& minPeriod, int& maxPeriod) = ThreadTimerCaps;

TMMTimer::TMMTimer() {
  int lo = 0, hi = 0;
  if (GetDevCaps && GetDevCaps(lo, hi)) {
    MinPeriod = lo;
    MaxPeriod = hi;
  }
}

TMMTimer::~TMMTimer() {
  Stop();
  JoinEnded();
}

namespace {
thread_local TMMTimer* t_inHandler = nullptr;
}

void TMMTimer::JoinEnded() {
  if (t_inHandler == this) return;
  std::vector<std::unique_ptr<platform::Thread>> threads;
  std::vector<std::unique_ptr<platform::Event>> stops;
  {
    std::lock_guard<std::mutex> lock(m_);
    threads.swap(ended_);
    stops.swap(endedStops_);
  }
  threads.clear();  // joins
}

void TMMTimer::Stop() {
  std::unique_ptr<platform::Thread> t;
  std::unique_ptr<platform::Event> e;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!thread_) return;
    stop_->Set();
    t = std::move(thread_);
    e = std::move(stop_);
    TimerID = 0;
    if (t_inHandler == this) {
      // A thread cannot wait for itself: it ends when the handler returns.
      ended_.push_back(std::move(t));
      endedStops_.push_back(std::move(e));
      return;
    }
  }
  t.reset();  // waits for the timer thread, outside the lock its handler may need
  JoinEnded();
}

bool TMMTimer::Start() {
  Stop();
  JoinEnded();
  if (!OnTimer) return false;
  // A period outside the device's range is refused, as the timer device refuses it.
  if (Interval < MinPeriod || Interval > MaxPeriod) return false;
  const uint32_t id = g_nextTimerId.fetch_add(1);
  if (id == 0) return false;
  std::lock_guard<std::mutex> lock(m_);
  stop_ = std::make_unique<platform::Event>(true);
  const int period = Interval;
  platform::Event* stop = stop_.get();
  thread_ = std::make_unique<platform::Thread>([this, id, period, stop](platform::Thread&) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + std::chrono::milliseconds(period);
    for (;;) {
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock::now()).count();
      if (stop->Wait(static_cast<uint32_t>(std::max<int64_t>(0, wait)))) return;
      t_inHandler = this;
      TimerCallback(id, 0, this, 0, 0);
      t_inHandler = nullptr;
      next += std::chrono::milliseconds(period);
    }
  });
  thread_->Start();
  TimerID = id;
  return true;
}

void TMMTimer::SetEnabled(bool on) {
  if (on) {
    if (!Enabled && Start()) Enabled = true;
  } else {
    Enabled = false;
    Stop();
  }
}

void TMMTimer::SetInterval(int ms) {
  ms = std::clamp(ms, MinPeriod, MaxPeriod);
  if (TimerID != 0) {
    Stop();
    Interval = ms;
    Start();
  } else {
    Interval = ms;
  }
}

void TMMTimer::SetOnTimer(TimerEvent event) {
  if (OnTimer) Stop();
  OnTimer = std::move(event);
  if (OnTimer && Enabled && !Start()) Enabled = false;
}

void TMMTimer::DoTimer() {
  if (OnTimer) OnTimer(this);
}

void TMMTimer::TimerCallback(uint32_t, uint32_t, void* user, uintptr_t, uintptr_t) {
  static_cast<TMMTimer*>(user)->DoTimer();
}
