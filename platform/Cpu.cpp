#include "platform/Cpu.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> g_forced{-1};

int Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") ? 1 : 0;
#else
  return 0;  // no vector path here: the table blend runs, as on a processor without MMX
#endif
}
}  // namespace

int CheckMMX() {
  int f = g_forced.load();
  return f >= 0 ? f : Detect();
}

void ForceMMX(int answer) { g_forced.store(answer < 0 ? -1 : (answer ? 1 : 0)); }

}  // namespace platform
