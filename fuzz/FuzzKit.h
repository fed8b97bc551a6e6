// Shared pieces of the fuzz targets: the headless set-up, a folder of the process's own for
// the files the readers open, the screen the readers draw on, and the open descriptors.
#pragma once
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Dibbox.h"

// A property every input must keep: when it fails the input is a finding, with the line that
// says which property.
#define FUZZ_EXPECT(cond)                                                                \
  do {                                                                                   \
    if (!(cond)) {                                                                       \
      std::fprintf(stderr, "fuzz: %s:%d: expected %s\n", __FILE__, __LINE__, #cond);     \
      __builtin_trap();                                                                  \
    }                                                                                    \
  } while (0)

namespace fuzz {

// The readers open real files: they go to /dev/shm where there is one, in a folder named
// after the process. A process that crashes leaves its folder; the next start removes the
// folders whose process is gone.
class Folder {
 public:
  Folder() {
    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    const std::string prefix = "morvanel-fuzz-";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
      std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) != 0) continue;
      long pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0) std::filesystem::remove_all(e.path(), ec);
    }
    path_ = base + "/" + prefix + std::to_string(::getpid());
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// The path of a file of the folder.
inline std::string PathOf(std::string_view name) { return TheFolder().Path() + "/" + std::string(name); }

// Writes the bytes as a file of the folder; its path.
inline std::string Write(std::string_view name, const uint8_t* data, size_t size) {
  std::string path = PathOf(name);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

// The bytes of a file (none when it cannot be read).
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// One 640x480 engine for the whole run: making the screen and its tables for every input would
// cost more than the reading.
inline TDIBBox* Screen() {
  static TDIBBox* box = [] {
    auto* b = new TDIBBox;
    b->CreateScreen(640, 480);
    return b;
  }();
  return box;
}

// Descriptors the process holds open now: a reader that leaves a handle open shows here.
inline int OpenDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// The headless forms of the platform layer, and the folder made before the first input.
inline void Setup() {
  ::setenv("MORVANEL_HEADLESS", "1", 1);
  TheFolder();
}

}  // namespace fuzz
