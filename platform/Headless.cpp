/*
 * Keeps the process-wide headless switch in one atomic, filled from the environment at the first
 * question unless a setter came earlier.
 */
#include "platform/Headless.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// -1 until the environment has been read; then 0 or 1.
std::atomic<int> g_headless{-1};
}  // namespace

bool Headless() {
  int v = g_headless.load(std::memory_order_acquire);
  if (v < 0) {
    const char* h = std::getenv("MORVANEL_HEADLESS");
    int fresh = (h && *h && std::strcmp(h, "0") != 0) ? 1 : 0;
    // Succeeds only while the value is still -1, so a concurrent SetHeadless wins.
    g_headless.compare_exchange_strong(v, fresh, std::memory_order_acq_rel);
    v = g_headless.load(std::memory_order_acquire);
  }
  return v == 1;
}

void SetHeadless(bool on) { g_headless.store(on ? 1 : 0, std::memory_order_release); }

}  // namespace platform
