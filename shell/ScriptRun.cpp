/*
 * Drives the game from a text script and records what happened. Load turns the lines into a list
 * of commands; Begin starts the run and, when headless, installs a clock that moves only on Sleep
 * and a sound device rendered by hand. Frame, which counts a game frame at each call, carries out
 * commands until one of them has to wait, and WaitOver decides when that wait ends. Finish copies
 * the save files, writes the logs and takes clock and device out again. Load comes first, as Begin
 * already looks through the commands.
 */
#include "shell/ScriptRun.h"

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Headless.h"
#include "platform/MessageBox.h"
#include "platform/Sound.h"
#include "platform/Text.h"
#include "platform/Ui.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"

// The headless run's clock: it moves only when someone sleeps, and the sound device plays
// what that time holds, on the sleeping thread.
struct TScriptRun::Clock : platform::ClockSource {
  platform::SoundDevice* device = nullptr;
  std::thread::id main;
  std::atomic<uint32_t> now{0};
  std::atomic<uint32_t> tenths{0};  // output frames owed, in tenths
  std::atomic<uint64_t> foreignOps{0};  // sound operations of the other threads
  uint64_t settled = 0;
  double settleMs = 0;  // real time spent waiting for them
  uint32_t Now() override { return now.load(); }
  void Sleep(uint32_t ms) override {
    now += ms;
    if (!device) return;
    // 44.1 frames a millisecond.
    const uint32_t owed = tenths.fetch_add(ms * 441) + ms * 441;
    // Starting from zero, Sleep(16) owes 16 x 441 = 7056 tenths: 705 frames are rendered and 6
    // tenths stay for the next call, so short sleeps lose nothing to rounding.
    const int frames = static_cast<int>(owed / 10);
    tenths.fetch_sub(static_cast<uint32_t>(frames) * 10);
    if (frames > 0) device->Render(frames);
    device->ClearOutput();  // nobody listens
    if (std::this_thread::get_id() == main) Settle();
  }
  // The threads that notifications woke (a voice's end, a refill of the music) finish their
  // work before the game goes on, in real time: what the game sees of them then does not
  // depend on how busy the machine is.
  void Settle() {
    const uint64_t fired = device->NotificationsFired();
    if (fired == settled) return;
    settled = fired;
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t seen = foreignOps.load();
    int quiet = 0;
    // Runs at least 20 rounds and at most 200. After the 20th it stops once 10 rounds in a row
    // brought no new operation; a new one sets quiet back to 0. The upper limit keeps a thread
    // that does not fall quiet from holding the game for good.
    for (int i = 0; i < 200 && (i < 20 || quiet < 10); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      const uint64_t n = foreignOps.load();
      quiet = n == seen ? quiet + 1 : 0;
      seen = n;
    }
    settleMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
};

namespace {

// Makes each folder on the way down: for a/b/c it tries a, a/b and a/b/c. Starting at 1 skips the
// slash of an absolute path. Results are ignored, so folders that already exist do not stop it.
void MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

// Gives the virtual key for a name in upper or lower case, and 0 when the name is unknown. One
// letter or digit is its own key code, as Windows numbers these keys by their upper-case ASCII: a
// gives 0x41.
uint16_t KeyByName(std::string name) {
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Named {
    const char* name;
    uint16_t key;
  } const keys[] = {{"RETURN", platform::VK_RETURN}, {"ENTER", platform::VK_RETURN}, {"SPACE", platform::VK_SPACE},
                    {"ESCAPE", platform::VK_ESCAPE}, {"CONTROL", platform::VK_CONTROL}, {"CTRL", platform::VK_CONTROL},
                    {"SHIFT", platform::VK_SHIFT},   {"TAB", platform::VK_TAB},         {"UP", platform::VK_UP},
                    {"DOWN", platform::VK_DOWN},     {"LEFT", platform::VK_LEFT},       {"RIGHT", platform::VK_RIGHT}};
  for (const Named& k : keys)
    if (name == k.name) return k.key;
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return static_cast<uint16_t>(name[0]);
  return 0;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWithSav(const std::string& name) { return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".sav"; }

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  return static_cast<bool>(out);
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::trunc);
  for (const auto& l : lines) out << l << '\n';
}

// One line of a message log: its newlines kept visible.
std::string OneLine(const std::string& cp932) {
  std::string out;
  for (char c : platform::ToUtf8(cp932)) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}  // namespace

TScriptRun::TScriptRun() = default;

TScriptRun::~TScriptRun() {
  // A run that was begun but not finished still gets its logs written.
  if (begun_) Finish();
}

bool TScriptRun::LoadFile(const std::string& path, const std::string& recordFolder, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the script " + path;
    return false;
  }
  std::stringstream s;
  s << in.rdbuf();
  return Load(s.str(), recordFolder, error);
}

// Replaces the script loaded before. The first bad line ends the parsing, with its number in error
// and false as the result; the commands read before it stay in the list, so a caller has to go by
// the result.
bool TScriptRun::Load(const std::string& text, const std::string& recordFolder, std::string& error) {
  commands_.clear();
  next_ = 0;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // A # cuts the line wherever it stands, so a log text cannot contain one.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    verb = Lower(verb);
    Command c{};
    c.line = number;
    auto bad = [&](const std::string& why) {
      error = "script line " + std::to_string(number) + ": " + why;
      return false;
    };
    auto point = [&]() { return static_cast<bool>(words >> c.x >> c.y); };
    if (verb == "wait" || verb == "frames") {
      long n = -1;
      if (!(words >> n) || n < 0) return bad(verb + " needs a count");
      c.kind = verb == "wait" ? Command::Kind::Wait : Command::Kind::Frames;
      c.amount = static_cast<uint32_t>(n);
    } else if (verb == "move") {
      if (!point()) return bad("move needs X Y");
      c.kind = Command::Kind::Move;
    } else if (verb == "click" || verb == "rclick") {
      if (!point()) return bad(verb + " needs X Y");
      c.button = verb == "click" ? platform::mbLeft : platform::mbRight;
      // A hand moves there and rests a moment before it presses, as the game sees a pointer
      // over an item before the press.
      c.kind = Command::Kind::Move;
      // The line "click 100 50" becomes four commands: move, a rest of 3 frames, down and, through
      // the push at the end of the loop, up.
      commands_.push_back(c);
      Command rest = c;
      rest.kind = Command::Kind::Frames;
      rest.amount = 3;
      commands_.push_back(rest);
      c.kind = Command::Kind::Down;
      commands_.push_back(c);
      c.kind = Command::Kind::Up;
    } else if (verb == "down" || verb == "up") {
      if (!point()) return bad(verb + " needs X Y");
      std::string which;
      if (words >> which) {
        which = Lower(which);
        if (which != "left" && which != "right" && which != "middle") return bad("a button is left, right or middle");
        c.button = which == "right" ? platform::mbRight : which == "middle" ? platform::mbMiddle : platform::mbLeft;
      }
      c.kind = verb == "down" ? Command::Kind::Down : Command::Kind::Up;
    } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
      std::string name;
      if (!(words >> name) || !(c.key = KeyByName(name))) return bad("unknown key");
      c.kind = verb == "keyup" ? Command::Kind::KeyUp : Command::Kind::KeyDown;
      if (verb == "key") {
        commands_.push_back(c);
        c.kind = Command::Kind::KeyUp;
      }
    } else if (verb == "answer") {
      std::string a;
      words >> a;
      a = Lower(a);
      if (a != "ok" && a != "cancel") return bad("answer is ok or cancel");
      c.kind = Command::Kind::Answer;
      c.ok = a == "ok";
    } else if (verb == "shot") {
      if (!(words >> c.text) || c.text.find('/') != std::string::npos) return bad("shot needs a plain name");
      c.kind = Command::Kind::Shot;
    } else if (verb == "close") {
      c.kind = Command::Kind::Close;
    } else if (verb == "until") {
      if (!(words >> c.text) || (c.text != "click" && c.text != "choice" && c.text != "end"))
        return bad("until click, until choice or until end");
      c.kind = Command::Kind::Until;
    } else if (verb == "nosound") {
      c.kind = Command::Kind::NoSound;
    } else if (verb == "through") {
      c.kind = Command::Kind::Through;
    } else if (verb == "log") {
      // The blank after the verb stays in the text and later parts it from the word log in the run
      // log.
      std::getline(words, c.text);
      c.kind = Command::Kind::Log;
    } else {
      return bad("unknown command " + verb);
    }
    commands_.push_back(c);
  }
  // The game makes its install folder the current directory: the record folder is fixed now.
  std::error_code ec;
  folder_ = std::filesystem::absolute(recordFolder.empty() ? std::string(".") : recordFolder, ec).lexically_normal();
  // Paths are built later as folder_, a slash and a name, so a closing slash goes: with the
  // current directory /run, a record folder of "." gives /run/ and ends as /run. The root keeps
  // its one slash.
  if (!folder_.empty() && folder_.back() == '/' && folder_.size() > 1) folder_.pop_back();
  MakeFolders(folder_);
  return true;
}

void TScriptRun::Begin() {
  if (begun_) return;
  begun_ = true;
  wallStart_ = std::chrono::steady_clock::now();
  headless_ = platform::Headless();
  // Outside a headless run neither clock nor sound device is replaced; the script still runs, and
  // its opening answers are then given in Frame.
  if (!headless_) return;
  clock_ = std::make_unique<Clock>();
  clock_->main = std::this_thread::get_id();
  device_ = platform::SoundDevice::CreateManual();
  // Counts the sound operations that did not come from this thread; Settle watches the number. The
  // hook holds a bare pointer to the clock, so Finish must take it off before the clock goes.
  device_->SetHook([c = clock_.get()](const char*, uint32_t) {
    if (std::this_thread::get_id() != c->main) ++c->foreignOps;
  });
  // A nosound works for the whole run wherever it stands in the script, as the fault is set before
  // the device is installed. Frame later passes over the command.
  for (const Command& c : commands_)
    if (c.kind == Command::Kind::NoSound) device_->Faults.FailCreate = true;
  // The answers for the start-up's prompts.
  while (next_ < commands_.size() && commands_[next_].kind == Command::Kind::Answer) {
    const Command& c = commands_[next_++];
    platform::QueueMessageBoxAnswer(c.ok ? platform::MessageAnswer::Ok : platform::MessageAnswer::Cancel);
  }
  clock_->device = device_;
  platform::SoundDevice::InstallTestDevice(device_);
  platform::SetClockSource(clock_.get());
}

void TScriptRun::Note(const std::string& text) {
  runLog_.push_back(std::to_string(platform::TimeGetTime()) + " ms, frame " + std::to_string(frame_) + ": " + text);
}

void TScriptRun::Inject(const platform::InputEvent& e) {
  if (ui::TApplication* app = ui::Application()) app->GetWindow().Inject(e);
}

void TScriptRun::Frame(TMainForm& form) {
  const auto wall = std::chrono::steady_clock::now();
  if (++frame_ == 1) wallFirstFrame_ = wall;
  // The real time since the last frame began went to that frame: its work, and in the
  // headless run nothing else, as its rest takes none.
  const double settled = clock_ ? clock_->settleMs : 0;
  // If 12 ms passed since the last frame and 2 of them went to Settle, 10 are counted. lastTyping_
  // belongs to the frame that has just ended, so the first call, which has none before it, is left
  // out.
  if (frame_ > 1 && lastTyping_) {
    ++typingFrames_;
    typingMs_ += std::chrono::duration<double, std::milli>(wall - lastFrame_).count() - (settled - lastSettled_);
  }
  lastFrame_ = wall;
  lastSettled_ = settled;
  lastTyping_ = form.Player && form.Player->State == psTyping;
  saveFolder_ = form.SaveFolder;
  const uint32_t now = platform::TimeGetTime();
  ui::TApplication* app = ui::Application();
  if (app && app->GetWindow().CursorShape() != cursor_) {
    cursor_ = app->GetWindow().CursorShape();
    Note("cursor " + std::to_string(cursor_));
  }
  using K = Command::Kind;
  using E = platform::InputEvent::Kind;
  // Several commands may run in one frame. The second condition keeps a wait alive when it is the
  // last command, so the script does not count as done while it lasts.
  while (next_ < commands_.size() || wait_ != Wait::None) {
    if (wait_ != Wait::None) {
      if (!WaitOver(form, now)) return;
      wait_ = Wait::None;
      continue;
    }
    const Command& c = commands_[next_++];
    platform::InputEvent e;
    e.x = c.x;
    e.y = c.y;
    e.button = c.button;
    e.key = c.key;
    switch (c.kind) {
      case K::Wait:
        wait_ = Wait::Time;
        dueTime_ = now + c.amount;
        continue;
      case K::Frames:
        wait_ = Wait::Frame;
        // At frame 10 a count of 3 ends in frame 13; a count of 0 ends at once.
        dueFrame_ = frame_ + static_cast<int>(c.amount);
        continue;
      case K::Until:
        settle_ = 0;
        wait_ = c.text == "click" ? Wait::Click : c.text == "choice" ? Wait::Choice : Wait::End;
        // Waits for the game are bounded, by 120 seconds here and 600 for through. When the time
        // is over WaitOver notes it and the script goes on.
        waitLimit_ = now + 120000;
        // Given at frame 10, this lets the state be examined from frame 12 on; as it must hold for
        // two checks, the wait for a click or a choice is met at frame 13 at the earliest.
        waitFrom_ = frame_ + 1;
        Note("until " + c.text);
        continue;
      case K::Through:
        settle_ = 0;
        wait_ = Wait::Through;
        waitLimit_ = now + 600000;
        waitFrom_ = dueFrame_ = frame_ + 1;
        Note("through");
        continue;
      case K::Move:
        e.kind = E::MouseMove;
        Inject(e);
        Note("move " + std::to_string(c.x) + " " + std::to_string(c.y));
        break;
      case K::Down:
      case K::Up:
        e.kind = c.kind == K::Down ? E::MouseDown : E::MouseUp;
        Inject(e);
        Note(std::string(c.kind == K::Down ? "down " : "up ") + std::to_string(c.x) + " " + std::to_string(c.y) +
             (c.button == platform::mbRight ? " right" : ""));
        break;
      case K::KeyDown:
      case K::KeyUp:
        e.kind = c.kind == K::KeyDown ? E::KeyDown : E::KeyUp;
        Inject(e);
        Note(std::string(c.kind == K::KeyDown ? "keydown " : "keyup ") + std::to_string(c.key));
        break;
      case K::Answer:
        platform::QueueMessageBoxAnswer(c.ok ? platform::MessageAnswer::Ok : platform::MessageAnswer::Cancel);
        Note(std::string("answer ") + (c.ok ? "ok" : "cancel"));
        break;
      case K::Shot: {
        bool ok = app && app->GetWindow().WriteShownPNG(platform::HostPathToName(folder_ + "/" + c.text + ".png"));
        Note("shot " + c.text + (ok ? "" : " (not written)"));
        break;
      }
      case K::Close:
        e.kind = E::CloseRequest;
        Inject(e);
        Note("close");
        break;
      case K::Log:
        Note("log" + c.text);
        break;
      case K::NoSound:
        break;
    }
  }
  // Reached only when no command and no wait is left. The first time starts the grace period; once
  // that is over the application is told to terminate, one time only.
  if (!lastDone_) {
    lastDone_ = true;
    endBy_ = now + GraceMs;
  } else if (static_cast<int32_t>(now - endBy_) >= 0 && !timedOut_) {
    timedOut_ = true;
    Note("the game did not end; the run ends it");
    if (app) app->Terminate();
  }
}

// Time and frame waits are answered at once. The waits for the game share the checks below, in
// this order: time limit, game ready, player gone or stopped, and then the player's state.
bool TScriptRun::WaitOver(TMainForm& form, uint32_t now) {
  switch (wait_) {
    case Wait::None:
      return true;
    case Wait::Time:
      // The signed difference stays right when the 32-bit clock wraps: now 5 against a due time of
      // 0xFFFFFFF0 gives 21, so the wait is over.
      return static_cast<int32_t>(now - dueTime_) >= 0;
    case Wait::Frame:
      return frame_ >= dueFrame_;
    default:
      break;
  }
  TSceanePlayer* p = form.Player;
  // Running out ends the wait and is not an error, so the commands after it still run.
  if (static_cast<int32_t>(now - waitLimit_) >= 0) {
    Note("the wait ran out" + (p ? " in state " + std::to_string(p->State) : std::string()));
    return true;
  }
  // Input given just before the wait lands first; before the game starts nothing counts.
  if (frame_ <= waitFrom_ || form.TickState != 6) return false;
  // This is how "until end" is met, and it also frees the other waits when the scenario stops
  // first.
  if (!p || !p->Running) return true;
  const bool click = p->State == psClickWait || p->State == psClickMark || p->State == psPageMark;
  const bool choice = p->State == psIdle;
  // A wait counts once the game has been in it for a whole frame, as a user sees it first.
  auto settled = [&](bool in) {
    // Counts checks in a row, and one check outside the state starts it again at 0. It must
    // therefore run no more than once a frame, as in the switch below.
    settle_ = in ? settle_ + 1 : 0;
    return settle_ >= 2;
  };
  auto over = [&](bool done, const char* what) {
    if (done) Note(std::string("the game waits for a ") + what + " in " + platform::ToUtf8(p->ChapterName));
    return done;
  };
  switch (wait_) {
    case Wait::Click:
      return over(settled(click), "click");
    case Wait::Choice:
      return over(settled(choice), "choice");
    case Wait::End:
      // Over only through the checks above: the player gone or stopped, or the time limit.
      return false;
    case Wait::Through:
      if (settled(choice)) {
        Note("the game waits for a choice in " + platform::ToUtf8(p->ChapterName));
        return true;
      }
      // One press a click wait; the press lands before the next frame.
      if (click && frame_ >= dueFrame_) {
        platform::InputEvent e;
        e.kind = platform::InputEvent::Kind::KeyDown;
        e.key = platform::VK_RETURN;
        Inject(e);
        e.kind = platform::InputEvent::Kind::KeyUp;
        Inject(e);
        // A press in frame 20 rules out the next before frame 22, which leaves the game a frame to
        // take it.
        dueFrame_ = frame_ + 2;
      }
      return false;
    default:
      return true;
  }
}

void TScriptRun::Finish() {
  if (!begun_) return;
  begun_ = false;
  // Read before the clock is destroyed below, for the timing log at the end.
  const double settleMs = clock_ ? clock_->settleMs : 0;
  Note("end");
  // The files the game keeps in its folder (the current directory, or the user's data folder
  // when that cannot be written): settings and saves.
  const std::string files = folder_ + "/files";
  MakeFolders(files);
  const std::string here = platform::ResolvePath(saveFolder_.empty() ? std::string(".") : saveFolder_);
  // A folder that cannot be opened only means that no saves are copied; the logs are still
  // written.
  if (DIR* d = ::opendir(here.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (EndsWithSav(n)) CopyFile(here + "/" + n, files + "/" + n);
    }
    ::closedir(d);
  }
  if (headless_) {
    std::vector<std::string> messages;
    for (const auto& b : platform::TakeMessageBoxLog())
      messages.push_back(std::string("box ") + (b.Buttons == platform::MessageButtons::OkCancel ? "okcancel " : "ok ") +
                         (b.Answer == platform::MessageAnswer::Ok ? "answered ok: " : "answered cancel: ") +
                         OneLine(b.Text));
    for (const auto& m : ui::TakeShowMessageLog()) messages.push_back("message: " + OneLine(m));
    WriteLines(folder_ + "/messages.log", messages);
    if (device_) {
      device_->SetHook(nullptr);
      WriteLines(folder_ + "/sound.log", device_->Log());
    }
    // Clock and device are taken out of use before they are released, so that nothing installed
    // points at a freed one.
    platform::SetClockSource(nullptr);
    platform::SoundDevice::InstallTestDevice(nullptr);
    if (device_) device_->Release();
    device_ = nullptr;
    clock_.reset();
  }
  WriteLines(folder_ + "/run.log", runLog_);
  // Real time, apart from the logs that stay the same from run to run.
  auto ms = [&](std::chrono::steady_clock::time_point t) {
    return std::to_string(std::chrono::duration<double, std::milli>(t - wallStart_).count());
  };
  WriteLines(folder_ + "/timing.log", {"first frame " + (frame_ ? ms(wallFirstFrame_) : std::string("-")) + " ms",
                                        "end " + ms(std::chrono::steady_clock::now()) + " ms",
                                        "frames " + std::to_string(frame_),
                                        "typing frames " + std::to_string(typingFrames_) + " taking " +
                                            std::to_string(typingMs_) + " ms",
                                        "waiting for the sound's threads " +
                                            std::to_string(settleMs) + " ms"});
}
