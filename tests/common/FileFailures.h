// Writes that fail on purpose: a cap on the size of files this process may write (a disk that
// fills up), and a way to run code where a folder's permissions hold even for root.
#pragma once
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

// While it lives, no file of this process grows past limit bytes: a write beyond fails with
// EFBIG (its signal is ignored), as on a disk that is full.
struct FileSizeLimit {
  rlimit saved{};
  void (*handler)(int) = SIG_DFL;
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved);
    handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit r = saved;
    r.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);
  }
};

// Runs fn as a user whom permissions stop: in this process, or for root (whom they do not
// stop) in a child that gives root up first. 1 when fn answered true, 0 when false, -1 when
// the child could not be made. The folders fn reaches must be open to others.
inline int RunUnprivileged(const std::function<bool()>& fn) {
  if (::geteuid() != 0) return fn() ? 1 : 0;
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(fn() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  return code == 1 ? 1 : code == 0 ? 0 : -1;
}
