/*
 * Provides events that threads can wait on singly or in groups, and a thread wrapper whose end can
 * be awaited. The events share one mutex and one condition variable, so a Set wakes every event
 * waiter and each rechecks its own events. Thread reports the end of its body through a separate
 * lock and condition.
 */
#include "platform/Threads.h"

#include <chrono>
#include <pthread.h>

namespace platform {

namespace {
// One lock and one condition for all events keeps waits on several events simple.
std::mutex g_eventMutex;
std::condition_variable g_eventCv;

template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Pred pred) {
  if (timeoutMs == kInfinite) {
    g_eventCv.wait(lock, pred);
    return true;
  }
  return g_eventCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}
}  // namespace

void Event::Set() {
  {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    signalled_ = true;
  }
  // The event itself is not touched from here on, so a waiter that sees it set may destroy it.
  g_eventCv.notify_all();
}

void Event::Reset() {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  return signalled_;
}

bool Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitForEvents(&self, 1, false, timeoutMs) == 0;
}

int WaitForEvents(Event* const* events, int count, bool waitAll, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(g_eventMutex);
  int found = -1;
  auto ready = [&] {
    if (waitAll) {
      for (int i = 0; i < count; ++i)
        if (!events[i]->signalled_) return false;
      found = 0;
      return true;
    }
    for (int i = 0; i < count; ++i)
      if (events[i]->signalled_) {
        found = i;
        return true;
      }
    return false;
  };
  if (!WaitUntil(lock, timeoutMs, ready)) return kWaitTimeout;
  for (int i = 0; i < count; ++i) {
    if (!waitAll && i != found) continue;
    // Still under the lock that saw the signal, so an auto-reset event releases one waiter. With
    // waitAll nothing is cleared until all are set, and a timeout clears nothing.
    if (!events[i]->manual_) events[i]->signalled_ = false;
  }
  return found;
}

Thread::Thread(std::function<void(Thread&)> body, ThreadPriority priority)
    : body_(std::move(body)), priority_(priority) {}

Thread::~Thread() {
  // Waits for the body but does not ask it to stop; the owner must see to that first.
  if (thread_.joinable()) thread_.join();
}

void Thread::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    if (priority_ == ThreadPriority::Highest) {
      // Best effort: an unprivileged process may not raise its priority.
      sched_param sp{};
      sp.sched_priority = sched_get_priority_min(SCHED_RR);
      pthread_setschedparam(pthread_self(), SCHED_RR, &sp);
    }
    body_(*this);
    {
      // Setting the flag under m_ keeps WaitFor from missing the notification between its check
      // and its sleep.
      std::lock_guard<std::mutex> lock(m_);
      finished_ = true;
    }
    cv_.notify_all();
  });
}

bool Thread::WaitFor(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(m_);
  if (!thread_.joinable()) return true;
  auto done = [this] { return finished_.load(); };
  if (timeoutMs == kInfinite) cv_.wait(lock, done);
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)) return false;
  return true;
}

}  // namespace platform
