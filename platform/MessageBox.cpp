/*
 * Shows a message box in one of two ways after converting caption and text to UTF-8. The real way
 * hands the box to SDL, between notes that tell the window and the rest of the program that a
 * modal box is up. The headless way runs the hook, picks an answer and logs the box. Hook, answer
 * queue and log share one mutex.
 */
#include "platform/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/EndRequest.h"
#include "platform/Headless.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::vector<MessageBoxRecord> g_log;
std::deque<MessageAnswer> g_answers;
std::function<void()> g_hook;

// One line per box: line breaks of the text are written as "\n".
void WriteLine(const char* tag, const std::string& caption, const std::string& text) {
  // Carriage returns are dropped, so a CR LF pair gives a single "\n" mark.
  std::string line;
  for (char c : text) {
    if (c == '\n') line += "\\n";
    else if (c != '\r') line.push_back(c);
  }
  std::fprintf(stderr, "%s %s: %s\n", tag, caption.c_str(), line.c_str());
  std::fflush(stderr);
}

// The box belongs to the game window when there is one, so it stays above it in full screen.
SDL_Window* Parent() {
  Window* w = Window::Main();
  return w ? static_cast<SDL_Window*>(w->NativeHandle()) : nullptr;
}

MessageAnswer ShowBox(const std::string& caption, const std::string& text, MessageButtons buttons) {
  if (buttons == MessageButtons::Ok) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), Parent()) == 0)
      return MessageAnswer::Ok;
  } else {
    const SDL_MessageBoxButtonData data[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = Parent();
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = 2;
    box.buttons = data;
    // Only button id 1 counts as OK, so a box closed without a button, which leaves another value
    // here, is a Cancel.
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) == 0)
      return pressed == 1 ? MessageAnswer::Ok : MessageAnswer::Cancel;
  }
  // Reached only when SDL reported a failure; even a plain OK box then answers Cancel.
  WriteLine("[message box not shown]", caption, text);
  return MessageAnswer::Cancel;
}

// The window does not take the box's focus changes for the application's.
MessageAnswer ShowReal(const std::string& caption, const std::string& text, MessageButtons buttons) {
  Window::NoteSystemModal(true);
  NoteBlockingBox(true);
  MessageAnswer a = ShowBox(caption, text, buttons);
  NoteBlockingBox(false);
  Window::NoteSystemModal(false);
  return a;
}

}  // namespace

MessageAnswer ShowMessageBox(std::string_view caption, std::string_view text, MessageButtons buttons) {
  std::string caption8 = ToUtf8(caption);
  std::string text8 = ToUtf8(text);
  if (!Headless()) return ShowReal(caption8, text8, buttons);

  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The hook is copied under the lock and called outside it, because a hook that queues an
    // answer takes the same non-recursive mutex and would deadlock.
    hook = g_hook;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> lock(g_mutex);
  MessageAnswer answer = MessageAnswer::Ok;
  // A box with only OK leaves the queue alone, so queued answers wait for the next box with
  // Cancel.
  if (buttons == MessageButtons::OkCancel && !g_answers.empty()) {
    answer = g_answers.front();
    g_answers.pop_front();
  }
  g_log.push_back({std::string(caption), std::string(text), buttons, answer});
  WriteLine("[message box]", caption8, text8);
  return answer;
}

void SetHeadlessMessageBoxHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(hook);
}

void QueueMessageBoxAnswer(MessageAnswer answer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_answers.push_back(answer);
}

std::vector<MessageBoxRecord> TakeMessageBoxLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::vector<MessageBoxRecord> out;
  out.swap(g_log);
  g_answers.clear();
  return out;
}

}  // namespace platform
