// A fresh temporary folder for one test, removed afterwards.
#pragma once
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/morvanel-test-XXXXXX";
    char* p = ::mkdtemp(tmpl);
    // Without a folder of its own the test must stop: falling back to a shared folder
    // would have the destructor empty it.
    if (!p) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = p;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// Restores the current directory when the test ends.
struct CurrentDirGuard {
  std::string saved;
  CurrentDirGuard() {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf)) saved = buf;
  }
  ~CurrentDirGuard() {
    if (!saved.empty() && ::chdir(saved.c_str()) != 0) {
    }
  }
};
