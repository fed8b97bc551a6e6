// The one temporary folder of a benchmark program, made on first use and removed however the
// program ends: by the program on a normal exit, and by a small watcher process when it is
// interrupted, killed or crashes (benchmarks are run by hand and often stopped with Ctrl-C).
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

namespace detail {

// A child that waits on a pipe whose writing end only this program holds; the read returns
// when the program is gone, for any reason, and the child then removes the folder. It runs
// in a session of its own so that the terminal's Ctrl-C does not end it before the program.
inline void WatchFolder(const std::string& path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // only the normal exit cleans up then
  const char* argv[] = {"rm", "-rf", "--", path.c_str(), nullptr};
  char* const envp[] = {nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls: the program may already run threads.
    ::close(fds[1]);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    char c;
    while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::execve("/bin/rm", const_cast<char* const*>(argv), envp);
    ::_exit(127);
  }
  ::close(fds[0]);
  if (pid < 0) ::close(fds[1]);
  // On success the writing end stays open, unseen by programs this one starts, until exit.
}

struct Folder {
  std::string path;
  Folder() {
    char tmpl[] = "/tmp/morvanel-bench-XXXXXX";
    // No fallback to a shared folder: the clean-up would empty it.
    if (!::mkdtemp(tmpl)) {
      std::perror("morvanel bench: mkdtemp");
      std::exit(1);
    }
    path = tmpl;
    WatchFolder(path);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace detail

inline const std::string& TempFolder() {
  static detail::Folder folder;
  return folder.path;
}

// A file name inside the folder.
inline std::string TempFile(const std::string& name) { return TempFolder() + "/" + name; }

}  // namespace bench
