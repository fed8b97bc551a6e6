// The system message box: a modal box with a caption, a text and OK or OK and Cancel.
// Caption and text are CP932; they are shown as UTF-8.
//
// Headless form (platform::Headless()): nothing is shown; every box is logged
// (in memory for the test, and as one UTF-8 line on stderr), and a box with Cancel takes
// its answer from the queue the test fills, OK when the queue is empty.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class MessageButtons { Ok, OkCancel };
enum class MessageAnswer { Ok, Cancel };

// Waits until the box is closed. A box that cannot be shown writes its text to stderr and
// answers Cancel, so nothing is done that the user did not confirm.
MessageAnswer ShowMessageBox(std::string_view caption, std::string_view text,
                             MessageButtons buttons = MessageButtons::Ok);

struct MessageBoxRecord {
  std::string Caption;  // CP932, as given
  std::string Text;
  MessageButtons Buttons;
  MessageAnswer Answer;
};

void QueueMessageBoxAnswer(MessageAnswer answer);
// Headless: runs while each box is up, before it is answered (a test's stand-in for the time a
// user takes); empty to remove.
void SetHeadlessMessageBoxHook(std::function<void()> hook);
// The boxes shown since the last call, oldest first; clears the log and the answer queue.
std::vector<MessageBoxRecord> TakeMessageBoxLog();

}  // namespace platform
