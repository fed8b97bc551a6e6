/*
 * Checks how TMMTimer clamps its period, when it may start, and how it ticks and stops. Some tests
 * replace the static GetDevCaps to fix the period range; the others run real ticks and poll for
 * them with a bounded wait. Handlers run on the timer's thread and write to the test's locals, so
 * the timer must be off before those go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "media/MediaplayAvi.h"

namespace {

bool Caps100To10000(int& lo, int& hi) {
  lo = 100;
  hi = 10000;
  return true;
}
bool NoCaps(int&, int&) { return false; }

// GetDevCaps is shared by all timers, so the old function is saved before the body replaces it and
// put back even when a test leaves early.
struct CapsGuard {
  decltype(TMMTimer::GetDevCaps) saved = TMMTimer::GetDevCaps;
  explicit CapsGuard(decltype(TMMTimer::GetDevCaps) caps) { TMMTimer::GetDevCaps = caps; }
  ~CapsGuard() { TMMTimer::GetDevCaps = saved; }
};

}  // namespace

TEST(MMTimer, IntervalIsClampedToTheDevicePeriods) {
  // Set before the timer is made, so that it finds these periods from the start.
  CapsGuard caps(Caps100To10000);
  TMMTimer t;
  struct { int asked, stored; } cases[] = {{0, 100}, {60000, 10000}, {66, 100}, {250, 250}, {-5, 100}};
  for (auto& c : cases) {
    t.SetInterval(c.asked);
    EXPECT_EQ(t.Interval, c.stored) << c.asked;
  }
}

TEST(MMTimer, DefaultsWhenTheCapabilitiesCannotBeRead) {
  CapsGuard caps(NoCaps);
  TMMTimer t;
  EXPECT_EQ(t.MinPeriod, 100);
  EXPECT_EQ(t.MaxPeriod, 10000);
  EXPECT_EQ(t.Interval, 1000);
  EXPECT_FALSE(t.Enabled);
  EXPECT_EQ(t.TimerID.load(), 0u);
}

TEST(MMTimer, EnablingWithoutAHandlerLeavesItOff) {
  TMMTimer t;
  t.SetEnabled(true);
  EXPECT_FALSE(t.Enabled);
  EXPECT_EQ(t.TimerID.load(), 0u);
  EXPECT_FALSE(t.Start());
}

TEST(MMTimer, TicksOnItsOwnThreadUntilSwitchedOff) {
  TMMTimer t;
  std::atomic<int> ticks{0};
  std::atomic<bool> otherThread{false};
  const auto main = std::this_thread::get_id();
  t.SetInterval(5);
  t.SetOnTimer([&](TMMTimer* sender) {
    EXPECT_EQ(sender, &t);
    if (std::this_thread::get_id() != main) otherThread = true;
    ++ticks;
  });
  t.SetEnabled(true);
  ASSERT_TRUE(t.Enabled);
  EXPECT_NE(t.TimerID.load(), 0u);
  for (int i = 0; i < 400 && ticks < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  t.SetEnabled(false);
  EXPECT_GE(ticks.load(), 3);
  EXPECT_TRUE(otherThread);
  EXPECT_EQ(t.TimerID.load(), 0u);
  // Read after SetEnabled(false) has returned; 20 ms is four periods, enough for a stray tick to
  // show.
  int after = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ticks.load(), after);
}

TEST(MMTimer, ARefusedPeriodFailsTheStartAndSetOnTimerClearsEnabled) {
  TMMTimer t;
  t.SetOnTimer([](TMMTimer*) {});
  t.SetEnabled(true);
  ASSERT_TRUE(t.Enabled);
  t.MinPeriod = 2000;  // the device now refuses the running period
  // Setting a handler restarts a running timer, and this restart is refused.
  t.SetOnTimer([](TMMTimer*) {});
  EXPECT_FALSE(t.Enabled);
  EXPECT_EQ(t.TimerID.load(), 0u);
}

TEST(MMTimer, AHandlerMaySwitchItsOwnTimerOff) {
  TMMTimer t;
  std::atomic<int> ticks{0};
  t.SetInterval(2);
  t.SetOnTimer([&](TMMTimer* sender) {
    ++ticks;
    sender->SetEnabled(false);
  });
  t.SetEnabled(true);
  for (int i = 0; i < 400 && t.Enabled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(t.Enabled);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ticks.load(), 1);
  t.SetEnabled(true);  // starts again after such an end, and its handler switches it off again
  for (int i = 0; i < 400 && ticks.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(ticks.load(), 2);
  // The handler counts before it switches off, so ticks can reach 2 while Enabled is still true.
  for (int i = 0; i < 400 && t.Enabled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(t.Enabled);
}
