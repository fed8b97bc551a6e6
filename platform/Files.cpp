/*
 * Gives file access by CP932 names on a host whose file names are UTF-8 and case sensitive. A name
 * first goes through ResolvePath, which maps a drive letter, converts the components and looks up
 * their spelling on the disk; the host path then goes to the POSIX call. Handles are bare file
 * descriptors, owned by the caller until FileClose. The two folder settings share one mutex, and
 * the count of opens is atomic.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Drives.h"
#include "platform/Headless.h"
#include "platform/Text.h"

namespace platform {

namespace {

bool IsDir(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as an entry.
  return ::lstat(p.c_str(), &st) == 0;
}

// dir/comp, built by appending (gcc 12 misreads "/" + string as an overlapping copy).
std::string Child(const std::string& dir, const std::string& comp) {
  if (dir.empty()) return comp;
  std::string r = dir;
  if (r.back() != '/') r.push_back('/');
  r.append(comp);
  return r;
}

// The entry of dir whose name matches comp without regard to ASCII case, or comp itself.
std::string MatchComponent(const std::string& dir, const std::string& comp) {
  std::string exact = Child(dir, comp);
  // The exact spelling wins: this saves the folder scan and decides between entries that differ in
  // case alone.
  if (Exists(exact)) return comp;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return comp;
  std::string found = comp;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() == comp.size() && SameTextAscii(name, comp)) {
      found = name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool ComponentExists(const std::string& dir, const std::string& comp) {
  return Exists(Child(dir, comp));
}

}  // namespace

// "E:\..." names the root of drive E: the folder the drive table gives it.
static bool DrivePrefix(std::string_view name, std::string& root) {
  if (name.size() < 2 || name[1] != ':') return false;
  char l = name[0];
  if (l >= 'a' && l <= 'z') l = static_cast<char>(l - 'a' + 'A');
  if (l < 'A' || l > 'Z') return false;
  // "E:" and "E:\DATA" have a drive prefix, "E:DATA" has none.
  if (name.size() > 2 && name[2] != '\\' && name[2] != '/') return false;
  root = DriveRoot(l);
  // Without a folder for the drive the prefix stays in the name, and "E:" becomes an ordinary
  // component.
  return !root.empty();
}

std::string ResolvePath(std::string_view name) {
  // The name is CP932; the host spells it in UTF-8. Convert per component so a trail byte
  // of 0x5C is never taken for a separator.
  std::vector<std::string> comps;
  std::string cur;
  bool absolute = false;
  std::string driveRoot;
  if (DrivePrefix(name, driveRoot)) name.remove_prefix(2);
  size_t i = 0;
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) absolute = true;
  while (i < name.size()) {
    size_t next = CharNext(name, i);
    char c = name[i];
    // A real separator is a step of one byte; 0x5C as a trail byte arrives inside a two-byte step.
    // Empty components are dropped, so "A\\B" equals "A\B".
    if (next == i + 1 && (c == '\\' || c == '/')) {
      if (!cur.empty()) comps.push_back(cur);
      cur.clear();
    } else {
      cur.append(name.substr(i, next - i));
    }
    i = next;
  }
  if (!cur.empty()) comps.push_back(cur);

  // The drive folder goes first: "E:\DATA" without its prefix also begins with a separator and
  // would otherwise start at "/".
  std::string path = !driveRoot.empty() ? driveRoot : absolute ? "/" : "";
  // Each component is looked up in the folder found so far, so they must go in order. After a
  // missing one the folder cannot be opened, and the rest keep their own spelling.
  for (auto& comp : comps) {
    std::string host = ToUtf8(comp);
    std::string matched = (host == "." || host == "..") ? host : MatchComponent(path, host);
    // A name that came from the host already (a UTF-8 folder outside CP932 that the registry
    // could not convert) also reads as CP932; when only its own bytes exist, take them.
    if (host != comp && !ComponentExists(path, matched) && ComponentExists(path, comp)) matched = comp;
    path = Child(path, matched);
  }
  if (path.empty()) path = ".";
  return path;
}

std::string HostPathToName(std::string_view hostPath) { return ToCp932(hostPath); }

std::string RealPath(std::string_view name) {
  std::string p = ResolvePath(name);
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::string();
  std::string out = r;
  std::free(r);
  return out;
}

bool PathInside(std::string_view name, std::string_view folder) {
  std::string p = RealPath(name);
  std::string f = RealPath(folder);
  if (p.empty() || f.empty()) return false;
  if (p == f) return true;
  // The added separator keeps "/data/game2" from passing as inside "/data/game".
  if (f.back() != '/') f.push_back('/');
  return p.compare(0, f.size(), f) == 0;
}

std::string ExecutableName() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink writes no terminating zero, so the length has to come from n.
  return n > 0 ? HostPathToName(std::string(buf.data(), static_cast<size_t>(n))) : std::string();
}

namespace {
std::atomic<int64_t> openCalls{0};
}  // namespace

int64_t FileOpenCount() { return openCalls.load(std::memory_order_relaxed); }

int FileOpen(std::string_view name, int mode) {
  openCalls.fetch_add(1, std::memory_order_relaxed);
  int flags = mode == fmOpenWrite ? O_WRONLY : mode == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  std::string p = ResolvePath(name);
  // open would accept a folder for reading, so folders are turned away first.
  if (IsDir(p)) return -1;
  int fd = ::open(p.c_str(), flags | O_CLOEXEC);
  return fd < 0 ? -1 : fd;
}

int FileCreate(std::string_view name) {
  std::string p = ResolvePath(name);
  int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? -1 : fd;
}

int FileOpenAt(std::string_view name, int64_t offset) {
  int h = FileOpen(name, fmOpenRead);
  if (h < 0) return -1;
  // An offset equal to the size is accepted, and the first read then returns 0. A failed
  // FileSizeOf gives -1, which is below every valid offset and so ends here too.
  if (offset < 0 || FileSizeOf(h) < offset || FileSeek(h, offset, soBeginning) != offset) {
    FileClose(h);
    return -1;
  }
  return h;
}

int FileRead(int handle, void* buffer, int count) {
  if (handle < 0 || count < 0) return -1;
  char* p = static_cast<char*>(buffer);
  int done = 0;
  // One read may bring less than was asked, so it repeats until count, the end of the file or an
  // error. An error after some bytes returns those bytes; -1 means none were read.
  while (done < count) {
    ssize_t r = ::read(handle, p + done, static_cast<size_t>(count - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (r == 0) break;
    done += static_cast<int>(r);
  }
  return done;
}

int FileWrite(int handle, const void* buffer, int count) {
  if (handle < 0 || count < 0) return -1;
  const char* p = static_cast<const char*>(buffer);
  int done = 0;
  while (done < count) {
    ssize_t r = ::write(handle, p + done, static_cast<size_t>(count - done));
    if (r < 0) {
      if (errno == EINTR) continue;
      // Unlike FileRead, an error after a partial write still gives -1, though the earlier bytes
      // have gone out and moved the position.
      return -1;
    }
    done += static_cast<int>(r);
  }
  return done;
}

int64_t FileSeek(int handle, int64_t offset, int origin) {
  if (handle < 0) return -1;
  int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t FileSizeOf(int handle) {
  struct stat st;
  if (handle < 0 || ::fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileFlush(int handle) { return handle >= 0 && ::fsync(handle) == 0; }

void FileClose(int handle) {
  if (handle >= 0) ::close(handle);
}

bool ReplaceFile(std::string_view name, const void* data, size_t size) {
  const std::string target = ResolvePath(name);
  // The temporary file must be in the target's folder, since rename works only within one file
  // system.
  const std::string temp = target + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, or the loop could go on without progress.
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The data must be on the disk before the rename; otherwise a power cut could leave the name on
  // an incomplete file.
  ok = ok && FileFlush(fd);
  // A close that fails (a network disk) may have lost the data too.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  const size_t slash = target.rfind('/');
  // "a.dat" gives ".", "/a.dat" gives "/" and "/x/a.dat" gives "/x".
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Trouble with the folder does not change the result, because the new file already has its name.
  if (dir >= 0) {
    FileFlush(dir);
    ::close(dir);
  }
  return true;
}

bool FileExists(std::string_view name) {
  struct stat st;
  std::string p = ResolvePath(name);
  // stat follows links, so a link to a missing file does not exist here, while DeleteFile can
  // still remove it.
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view name) { return IsDir(ResolvePath(name)); }

bool DeleteFile(std::string_view name) { return ::unlink(ResolvePath(name).c_str()) == 0; }

bool RenameFile(std::string_view from, std::string_view to) {
  return ::rename(ResolvePath(from).c_str(), ResolvePath(to).c_str()) == 0;
}

bool SetCurrentDir(std::string_view dir) {
  std::string p = ResolvePath(dir);
  return ::chdir(p.c_str()) == 0;
}

std::string GetCurrentDir() {
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too small, so it doubles and tries again; another error gives "".
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
  return HostPathToName(buf.data());
}

namespace {
std::mutex g_dataMutex;
std::string g_dataFolder;
std::string g_readOnlyFolder;

void MakeFolders(const std::string& path) {
  // "/a/b" makes "/a" and then "/a/b"; i reaches the full length to include the last folder.
  // Results of mkdir are ignored because it also fails for folders that exist, so the caller
  // checks the final one.
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0700);
}
}  // namespace

bool FolderWritable(std::string_view name) {
  const std::string p = ResolvePath(name.empty() ? std::string_view(".") : name);
  if (Headless()) {
    std::string readOnly;
    {
      // Copied under the lock, so that the file system calls below run without holding it.
      std::lock_guard<std::mutex> lock(g_dataMutex);
      readOnly = g_readOnlyFolder;
    }
    if (!readOnly.empty()) {
      char* a = ::realpath(p.c_str(), nullptr);
      char* b = ::realpath(readOnly.c_str(), nullptr);
      // Both sides are resolved, so a link or another spelling of the read-only folder is
      // recognised too.
      const bool same = a && b && std::string(a) == b;
      std::free(a);
      std::free(b);
      if (same) return false;
    }
  }
  // Making a file needs search permission on the folder as well as write permission.
  return IsDir(p) && ::access(p.c_str(), W_OK | X_OK) == 0;
}

void SetHeadlessReadOnlyFolder(std::string_view hostFolder) {
  std::lock_guard<std::mutex> lock(g_dataMutex);
  g_readOnlyFolder = std::string(hostFolder);
}

int64_t FileAge(std::string_view name) {
  struct stat st;
  const std::string p = ResolvePath(name);
  if (::stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

std::string UserDataFolder() {
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(g_dataMutex);
    folder = g_dataFolder;
  }
  if (folder.empty()) {
    // A relative XDG_DATA_HOME is passed over and HOME is tried next.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/')
      folder = std::string(x) + "/morvanel";
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
      folder = std::string(h) + "/.local/share/morvanel";
    else
      return "";
  }
  MakeFolders(folder);
  if (!IsDir(folder)) return "";
  std::string name = HostPathToName(folder);
  if (name.empty()) return "";
  if (name.back() != '/') name.push_back('/');
  return name;
}

void SetUserDataFolder(std::string_view hostFolder) {
  std::lock_guard<std::mutex> lock(g_dataMutex);
  g_dataFolder = std::string(hostFolder);
}

}  // namespace platform
