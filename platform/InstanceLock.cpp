#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex g_mutex;
std::string g_folder;

std::string Folder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_folder.empty()) return g_folder;
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) return x;
  // A folder in the shared /tmp is ours only if we own it: another user could have made it
  // first to plant the lock file as a link.
  std::string f = "/tmp/morvanel-" + std::to_string(::getuid());
  ::mkdir(f.c_str(), 0700);
  struct stat st;
  if (::lstat(f.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 022))
    return std::string();
  return f;
}

std::string FileName(std::string_view name) {
  std::string s;
  for (char c : name) s.push_back(c == '/' || c == '\\' ? '_' : c);
  return s + ".lock";
}
}  // namespace

void SetLockFolder(std::string_view hostFolder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_folder = std::string(hostFolder);
}

LockResult InstanceLock::Create(std::string_view name) {
  Release();
  std::string folder = Folder();
  if (folder.empty()) return LockResult::Failed;
  std::string path = folder + "/" + FileName(name);
  // Never through a link: the lock creates nothing anywhere else.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return LockResult::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? LockResult::AlreadyHeld : LockResult::Failed;
  }
  fd_ = fd;
  return LockResult::Created;
}

void InstanceLock::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform
