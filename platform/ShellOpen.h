// Opening a file with the user's associated program, as a double-click in the file manager
// would: xdg-open is started directly (no shell) with the file's absolute path as its one
// argument. The opener is not waited for beyond a short moment, in which it may report that
// nothing on the system opens the file.
//
// Headless form (platform::Headless()): nothing is started; each request for
// an existing file is logged (in memory and as a line on stderr) and answered with the
// result the test set, true by default.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The name is CP932, relative names resolve in the current folder. False when the file is
// missing, xdg-open cannot be started, or it ends at once with a failure.
bool ShellOpen(std::string_view name);

void SetShellOpenResult(bool opened);
// Host paths (UTF-8) of the files handed to the opener since the last call; clears the log
// and sets the result back to true.
std::vector<std::string> TakeShellOpenLog();

}  // namespace platform
