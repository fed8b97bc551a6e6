// A request from outside to end the program: the terminate, interrupt and hang-up signals (the
// desktop or the session ending, Ctrl+C in a terminal, a service manager). The first one is
// noted, and the application's loop ends the program in its own time as its user would, without
// asking anything (nobody may be there to answer); a second one ends the process at once, and
// so does the first while a system message box holds the loop, since nothing else ends the box.
#pragma once

namespace platform {

// Installs the handlers of SIGTERM, SIGINT and SIGHUP (again after a test cleared them).
void CatchEndSignals();
// Puts the handlers as they were before CatchEndSignals and forgets a request (tests).
void ReleaseEndSignals();
bool EndRequested();
// As if a signal had come, and forgotten again (tests).
void RequestEnd();
void ClearEndRequest();
// Held around every system message box: a request that comes while one is up ends the process.
void NoteBlockingBox(bool begin);

}  // namespace platform
