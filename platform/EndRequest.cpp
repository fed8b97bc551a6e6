/*
 * Turns SIGTERM, SIGINT and SIGHUP into a flag that EndRequested reports. CatchEndSignals saves
 * the earlier actions and ReleaseEndSignals restores them; in between, the handler weighs the flag
 * and the count of open boxes to choose between noting the signal and dying of it.
 */
#include "platform/EndRequest.h"

#include <atomic>
#include <csignal>

#include <signal.h>

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
volatile std::sig_atomic_t g_requested = 0;
std::atomic<int> g_boxes{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool g_installed = false;
struct sigaction g_before[3];

void OnEndSignal(int sig) {
  if (g_requested || g_boxes.load() > 0) {
    // The loop cannot answer: the signal's own action, which ends the process.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
    // The signal is blocked while its handler runs, so the raise takes effect on this return.
    return;
  }
  g_requested = 1;
}

}  // namespace

void CatchEndSignals() {
  if (g_installed) return;
  struct sigaction a {};
  a.sa_handler = OnEndSignal;
  sigemptyset(&a.sa_mask);
  for (int s : kSignals) sigaddset(&a.sa_mask, s);
  a.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &a, &g_before[i]);
  g_installed = true;
}

void ReleaseEndSignals() {
  if (g_installed)
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_before[i], nullptr);
  g_installed = false;
  g_requested = 0;
}

bool EndRequested() { return g_requested != 0; }

void RequestEnd() { g_requested = 1; }

void ClearEndRequest() { g_requested = 0; }

void NoteBlockingBox(bool begin) { g_boxes.fetch_add(begin ? 1 : -1); }

}  // namespace platform
