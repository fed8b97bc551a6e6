// MORVANEL_update: the program entry.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "updater/Updater.h"

namespace {

std::string OwnExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main() {
  // A write past the user's file-size limit then fails like a full disk instead of ending
  // the program with a temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  return UpdaterMain(OwnExecutable());
}
