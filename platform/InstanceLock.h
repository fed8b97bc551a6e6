// The single-instance lock: a lock file held with flock in the user's runtime folder.
#pragma once
#include <string>
#include <string_view>

namespace platform {

enum class LockResult { Created, AlreadyHeld, Failed };

// The folder of lock files: $XDG_RUNTIME_DIR (or /tmp/morvanel-<uid>) unless set here.
void SetLockFolder(std::string_view hostFolder);

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { Release(); }
  // Creates the named lock, or learns that another holder has it (then nothing is held).
  LockResult Create(std::string_view name);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

}  // namespace platform
