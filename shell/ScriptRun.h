// A scripted run of the game, for tests: timed input read from a file goes into the game
// window as if the user gave it, the window's picture is written as PNG at chosen moments, and
// at the end the sound log, the messages shown and copies of the files the game wrote go into
// one folder. `Morvanel --script FILE --record FOLDER` runs one.
//
// In the headless form (MORVANEL_HEADLESS) the run has a clock of its own that moves only as
// the frame loop sleeps, and a sound device that plays as the clock moves: a run takes as long
// as its work, not as its play. The threads that the sound wakes are let finish before the game
// goes on, but where the media player polls them (the music's stop) a run's times may still
// differ by a few frames from the last: a frame that must come out the same every time is taken
// at a wait of the game (until, through) rather than at a time. On a display the run keeps the
// real clock and the real sound device.
//
// The file: one command a line, '#' to the end of a line is a comment. Times are the game's
// clock.
//   wait MS              the next commands come MS milliseconds later
//   frames N             ... N frames of the loop later
//   move X Y             the pointer moves to X, Y (client coordinates)
//   click X Y            the pointer moves there, and three frames later the left button is
//                        pressed and released
//   rclick X Y           ... the right button
//   down X Y [right]     a button pressed (left unless right)
//   up X Y [right]       ... released
//   key NAME             a key pressed and released: RETURN, SPACE, ESCAPE, CONTROL, SHIFT,
//                        TAB, UP, DOWN, LEFT, RIGHT, a letter or a digit
//   keydown NAME         a key pressed (held until keyup; it repeats as a held key does)
//   keyup NAME           ... released
//   answer ok|cancel     the answer to the next system message box that asks (headless);
//                        answers before any other command are there for the start-up's prompts
//   nosound              the run's sound device cannot be opened, as on a machine without one
//                        (headless; anywhere in the script)
//   shot NAME            the window's picture as FOLDER/NAME.png
//   close                the window's close box
//   log TEXT             a line in FOLDER/run.log
//   until click          the next commands wait until the game waits for a click (its text is
//                        typed); until choice: until it waits for a choice, a button or a menu
//                        item; until end: until its scenario has run out (each at most 120 s;
//                        run.log notes the wait that came and its chapter, or that it ran out)
//   through              RETURN at every click the game waits for, until it waits for a
//                        choice or its scenario ends (at most 600 s)
// The record folder gets run.log (each command with its time and frame, and every change of
// the cursor), sound.log (the sound device's operations, headless), messages.log (every
// message box and message shown, headless) and files/ (the settings and save files as the run
// left them), and timing.log: real milliseconds from the run's start
// to its first frame and to its end, the frames it ran, the frames begun while text was being
// typed with the real time their work took, and the real time spent waiting for the threads
// that the sound woke (headless).
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Window.h"

class TMainForm;
namespace platform {
class SoundDevice;
}

class TScriptRun {
 public:
  TScriptRun();
  ~TScriptRun();
  TScriptRun(const TScriptRun&) = delete;
  TScriptRun& operator=(const TScriptRun&) = delete;

  // Reads the script; the record folder is made when missing. False with error set.
  bool LoadFile(const std::string& path, const std::string& recordFolder, std::string& error);
  bool Load(const std::string& text, const std::string& recordFolder, std::string& error);

  // Before the forms exist: the headless run's clock and sound device.
  void Begin();
  // At the start of every frame of the loop: the commands that are due.
  void Frame(TMainForm& form);
  // After the loop and the forms are gone: the logs and the files written. Puts the clock and
  // the sound device back.
  void Finish();

  // Every command ran.
  bool Done() const { return next_ >= commands_.size(); }
  // The game went on past the grace after the last command and was ended by the run.
  bool TimedOut() const { return timedOut_; }
  // Game time the run waits after its last command for the game to end.
  uint32_t GraceMs = 60000;
  int FramesSeen() const { return frame_; }

  struct Command {
    enum class Kind { Wait, Frames, Move, Down, Up, KeyDown, KeyUp, Answer, Shot, Close, Log, Until, Through, NoSound } kind;
    int x = 0, y = 0;
    uint32_t amount = 0;
    platform::MouseButton button = platform::mbLeft;
    uint16_t key = 0;
    bool ok = true;
    std::string text;
    int line = 0;
  };

 private:
  struct Clock;
  void Note(const std::string& text);
  void Inject(const platform::InputEvent& e);

  std::vector<Command> commands_;
  size_t next_ = 0;
  std::string folder_;
  std::string saveFolder_;  // where the game keeps its settings and saves ("" its folder)
  std::vector<std::string> runLog_;
  std::unique_ptr<Clock> clock_;
  platform::SoundDevice* device_ = nullptr;
  bool begun_ = false;
  bool headless_ = false;
  int frame_ = 0;
  // The current wait: until a time, a frame or a state of the game.
  enum class Wait { None, Time, Frame, Click, Choice, End, Through } wait_ = Wait::None;
  uint32_t dueTime_ = 0;
  int dueFrame_ = 0;
  uint32_t waitLimit_ = 0;
  int waitFrom_ = 0;
  int settle_ = 0;
  bool WaitOver(TMainForm& form, uint32_t now);
  bool lastDone_ = false;
  uint32_t endBy_ = 0;
  bool timedOut_ = false;
  int cursor_ = 0x7FFFFFFF;
  std::chrono::steady_clock::time_point wallStart_{}, wallFirstFrame_{}, lastFrame_{};
  bool lastTyping_ = false;
  int typingFrames_ = 0;
  double typingMs_ = 0;
  double lastSettled_ = 0;
};
