// MORVANEL_update: the program entry.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "updater/Updater.h"

namespace {

const char kHelp[] =
    "usage: MORVANEL_update\n"
    "\n"
    "Replaces the installed game program (Morvanel) and compiled scenario (MORVANEL.SCB) with\n"
    "the new ones that lie in the folder of MORVANEL_update, after asking the user.\n"
    "\n"
    "Put MORVANEL_update, the new Morvanel and/or MORVANEL.SCB and the notes update.txt in\n"
    "one folder and start MORVANEL_update, from any current folder. It refuses while the\n"
    "game runs; it takes the install folder from the line InstPath=<folder> under\n"
    "[Software\\Varn\\Morvanel] in ~/.config/morvanel/registry.ini ($XDG_CONFIG_HOME/morvanel\n"
    "when that is set) and refuses when that folder holds no Morvanel; it asks for\n"
    "confirmation, opens update.txt with the desktop's viewer, and copies each new file over\n"
    "the installed one.\n"
    "\n"
    "Its messages are message boxes. Where none can be shown they go to stderr and the\n"
    "confirmation counts as Cancel, so nothing is copied. With MORVANEL_HEADLESS=1 no box is\n"
    "shown: the messages go to stderr, the confirmation counts as OK and update.txt is not\n"
    "opened, for an unattended update.\n"
    "\n"
    "Exit status: 0 after an update, 1 when it refuses, is cancelled or a copy fails; 0 and\n"
    "nothing done when the game's lock folder cannot be used to learn whether it runs.\n"
    "Arguments other than --help and -h are ignored.\n"
    "\n"
    "Example:\n"
    "  MORVANEL_HEADLESS=1 ~/Downloads/morvanel-update/MORVANEL_update\n";

std::string OwnExecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // The updater takes no arguments and a start with others is an ordinary start; only a
  // request for help is answered instead, before the lock, the registry or any folder is
  // touched.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  // A write past the user's file-size limit then fails like a full disk instead of ending
  // the program with a temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  return UpdaterMain(OwnExecutable());
}
