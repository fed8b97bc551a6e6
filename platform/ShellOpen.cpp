#include "platform/ShellOpen.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/Files.h"
#include "platform/Headless.h"

extern char** environ;

namespace platform {

namespace {

std::mutex g_mutex;
std::vector<std::string> g_log;
bool g_result = true;

// An opener that has not failed by then has found a program; some openers stay until the
// viewer closes, and the caller must not wait for that.
constexpr auto kFailureWindow = std::chrono::milliseconds(1000);

bool SpawnOpener(const std::string& path) {
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return false;
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_SETSID
  flags |= POSIX_SPAWN_SETSID;  // the viewer outlives us and leaves our terminal alone
#endif
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, flags);

  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  int err = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return false;

  auto until = std::chrono::steady_clock::now() + kFailureWindow;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (r < 0) return true;  // reaped elsewhere; it did start
    // Still running: it is showing the file. It is reaped when we exit.
    if (std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

bool ShellOpen(std::string_view name) {
  std::string host = ResolvePath(name);
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  char full[PATH_MAX];
  if (::realpath(host.c_str(), full)) host = full;
  if (host[0] != '/') host = "./" + host;  // never taken for an option

  if (Headless()) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.push_back(host);
    std::fprintf(stderr, "[shell open] %s\n", host.c_str());
    std::fflush(stderr);
    return g_result;
  }
  return SpawnOpener(host);
}

void SetShellOpenResult(bool opened) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_result = opened;
}

std::vector<std::string> TakeShellOpenLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<std::string> out;
  out.swap(g_log);
  g_result = true;
  return out;
}

}  // namespace platform
