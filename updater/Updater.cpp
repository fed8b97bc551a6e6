#include "updater/Updater.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/ShellOpen.h"
#include "platform/Text.h"

std::string InstallPath;

namespace {

void ShowMessage(const char* text) { platform::ShowMessageBox(kUpdaterTitle, text, platform::MessageButtons::Ok); }

std::string FolderOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string BaseOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool CopyData(int in, int out) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(r))) return false;
  }
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  // The last character, not the last byte: 0x5C is also the trail byte of characters
  // such as 表, and a folder ending in one still needs its separator.
  size_t last = 0;
  for (size_t i = 0; i < folder.size(); i = platform::CharNext(folder, i)) last = i;
  bool endsInSeparator = last == folder.size() - 1 && (folder[last] == '\\' || folder[last] == '/');
  std::string path(folder);
  if (!endsInSeparator) path += '\\';
  path += name;
  return path;
}

bool CopyFileOver(std::string_view source, std::string_view target) {
  std::string src = platform::ResolvePath(source);
  std::string dst = platform::ResolvePath(target);

  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat s;
  if (::fstat(in, &s) != 0 || !S_ISREG(s.st_mode)) {
    ::close(in);
    return false;
  }
  struct stat t;
  bool targetExists = ::stat(dst.c_str(), &t) == 0;
  if (targetExists && (!S_ISREG(t.st_mode) || (t.st_dev == s.st_dev && t.st_ino == s.st_ino))) {
    // One file under two names (the updater's own folder named as the install folder, "."
    // or a link): writing the target would destroy the source being read.
    ::close(in);
    return false;
  }
  // The replaced file keeps the installed one's permissions (the program its executable
  // bit) and is writable by its owner, as clearing the read-only attribute leaves it.
  mode_t mode = ((targetExists ? t.st_mode : s.st_mode) & 0777) | S_IRUSR | S_IWUSR;

  std::string folder = FolderOf(dst);
  std::string temp = (folder.empty() ? "" : folder + "/") + "." + BaseOf(dst) + ".new-XXXXXX";
  int out = ::mkstemp(temp.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = CopyData(in, out) && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
  ::close(in);
  if (::close(out) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), dst.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncFolder(folder.empty() ? "." : folder);
  return true;
}

int ApplyUpdate() {
  // The viewer is started and not waited for; a missing notes file only costs the message.
  if (!platform::ShellOpen(kNotesName)) ShowMessage(kMsgNoAssociation);

  int mask = 0;
  if (platform::FileExists(kProgramName)) {
    if (!CopyFileOver(kProgramName, JoinPath(InstallPath, kProgramName))) {
      ShowMessage(kMsgCopyFailed);
      return 1;
    }
    mask = 1;
  }
  if (platform::FileExists(kScenarioName)) {
    if (!CopyFileOver(kScenarioName, JoinPath(InstallPath, kScenarioName))) {
      ShowMessage(kMsgCopyFailed);
      return 1;
    }
    mask += 2;
  }
  if (mask == 1) ShowMessage(kMsgProgramFixed);
  else if (mask == 2) ShowMessage(kMsgScenarioFixed);
  return 0;
}

int UpdaterMain(std::string_view exePath) {
  InstallPath.clear();
  {
    platform::InstanceLock lock;
    switch (lock.Create(kMutexName)) {
      case platform::LockResult::Failed:
        return 0;
      case platform::LockResult::AlreadyHeld:
        ShowMessage(kMsgGameRunning);
        return 1;
      case platform::LockResult::Created:
        break;  // released at once: the updater does not hold it
    }
  }

  // The host path is used as it is (it need not be CP932). When the change fails, the names
  // resolve in the inherited folder; copying onto the installed files is still refused.
  std::string folder = FolderOf(std::string(exePath));
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
  }

  {
    platform::RegIniFile reg(kRegistryKey);
    InstallPath = reg.ReadString(kRegistrySubKey, kInstPathValue, "");
  }
  if (InstallPath.empty() || !platform::FileExists(JoinPath(InstallPath, kProgramName))) {
    ShowMessage(kMsgNotInstalled);
    return 1;
  }

  if (platform::ShowMessageBox(kConfirmCaption, kMsgConfirm, platform::MessageButtons::OkCancel) ==
      platform::MessageAnswer::Cancel)
    return 1;

  if (ApplyUpdate() != 0) return 1;  // the copy failure was shown; a calling script sees it too
  ShowMessage(kMsgFinished);
  return 0;
}
