// The player object and its frame step: states, waits, skipping, Stop.
#include "sceneplayer/Sceaneplayer.h"

#include <cstring>

#include "platform/Clock.h"

TSceanePlayer::TSceanePlayer() : FoldTable(DefaultFoldTable()) {
  for (auto& k : platform::SplitCommaText(kKeywordList)) Keywords.Add(k);
  for (auto& e : platform::SplitCommaText(kEffectList)) Effects.Add(e);
}

TSceanePlayer::~TSceanePlayer() {
  ClearCallStack();
  if (SaveMemory) SaveMemory = platform::GlobalFree(SaveMemory);
}

bool TSceanePlayer::Step(bool full) {
  // A modal loop opened inside a step keeps the frame loop going: never run one step
  // inside another.
  if (InStep) return true;
  struct Guard {
    bool& f;
    explicit Guard(bool& flag) : f(flag) { f = true; }
    ~Guard() { f = false; }
  } guard(InStep);

  if (WindowsHidden) return true;
  if (State == psMovie) {
    // The engine's movie flag joins here once movie playback is built; without it the
    // movie counts as over.
    State = psRun;
    return true;
  }
  if (!Running || Suspended) {
    if (Dirty && !DrawOff) Present();
    return true;
  }
  if (full) AnimateAll();
  SkipThisStep = SkipActive || (SkipRead && TextRead);
  if (WaitCounter < 0)
    ++WaitCounter;
  else if (WaitCounter > 0)
    --WaitCounter;

  bool ended = false;
  switch (State) {
    case psClickWait:
      if (SkipThisStep) Resume();
      if (auto playing = OnVoicePlaying) {
        if (!playing(nullptr) && AutoMode) {
          WaitCounter = 4;
          State = psCountedWait;
        }
      }
      break;
    case psRun:
      Execute();
      break;
    case psTyping:
      // The typewriter is not built yet: the message is passed over.
      State = psRun;
      break;
    case psCountedWait:
      if (WaitCounter == 0) Resume();
      break;
    case psClickMark:
      ClickWait();
      break;
    case psPageMark:
      PageWait();
      break;
    case psTimedWait:
      // Compared as a signed distance, so a deadline across the clock's wrap ends on time.
      if (static_cast<int32_t>(platform::TimeGetTime() - Deadline) >= 0) {
        State = psRun;
        std::memset(VoiceCue, 0, sizeof VoiceCue);
      }
      break;
    case psEnded:
      Running = false;
      if (auto e = OnScriptEnd) e(nullptr);
      ended = true;
      break;
    default:  // fades, scrolls and wipes wait for the pictures; unknown states do nothing
      break;
  }
  if (Dirty && !DrawOff) Present();
  return !ended;
}

void TSceanePlayer::Present() {
  if (auto e = OnBeforePresent) e(this);
  if (auto e = OnPresent) e(this);
  Dirty = false;
}

void TSceanePlayer::ResumeCommon(bool advance) {
  if (!CompiledMode) {
    NextLine = SourceLine = NextSourceLine(NextLine);
    if (auto e = OnLineChange) e(this);
  }
  State = psRun;
  std::memset(VoiceCue, 0, sizeof VoiceCue);
  TypeCounter = 0;
  // The next text begins a new page of the current layout once the layouts are built.
  Running = true;
  if (advance)
    if (auto e = OnStopVoice) e(this);
  TypeDelay = AutoMode ? AutoMessageSpeed : MessageSpeed;
  SkipThisStep = false;
}

void TSceanePlayer::Resume() { ResumeCommon(false); }

void TSceanePlayer::Advance() {
  if (SourceLine == -1) return;
  std::memset(VoiceCue, 0, sizeof VoiceCue);
  switch (State) {
    case psCountedWait:
      // Only positive waits are cut.
      if (WaitCounter > 2) WaitCounter = 2;
      return;
    case psClickMark:
      State = psClickWait;
      break;
    case psPageMark:
      State = psClickWait;
      break;
    default:
      break;
  }
  if (State == psClickWait) {
    ResumeCommon(true);
  } else if (State == psTyping) {
    SkipThisStep = true;
    TypeDelay = 0;
  }
}

void TSceanePlayer::Stop() {
  State = psEnded;
  if (auto e = OnMusic) e(0);
  CurrentMusic = 0;
  if (auto e = OnSound) e("0", 0);
  if (auto e = OnStopVoice) e(this);
  // The shell's answer to OnScriptEnd calls Stop again; everything after this point must
  // bear being done twice.
  if (auto e = OnScriptEnd) e(nullptr);
  Running = false;
  Mode = 0;
  if (auto e = OnMode) e(0);
}

void TSceanePlayer::SetSkipMode(bool on) {
  if (!on) {
    SkipRead = false;
    return;
  }
  SkipRead = true;
  SkipThisStep = true;
  TypeDelay = 0;
  if (State == psPageMark) Advance();
}

void TSceanePlayer::SetSkipActive(bool on) {
  if (on) {
    if (!Running) return;
    if (!SkipActive) {
      if (auto e = OnStopVoice) e(this);
      if (auto e = OnStateChange) e(this);
      if (auto e = OnSound) e("0", 0);
    }
    SkipActive = true;
    return;
  }
  // Switching off works whether or not a script runs: the end record clears Running first.
  SkipActive = false;
  SkipLocked = false;
  if (auto e = OnStateChange) e(this);
}

void TSceanePlayer::SkipStart() {
  if (auto e = OnStopVoice) e(this);
  SetSkipActive(true);
  if (auto e = OnStateChange) e(this);
}

void TSceanePlayer::SkipStop() {
  if (SkipLocked) return;
  SetSkipActive(false);
  if (auto e = OnStateChange) e(this);
}

static int ClampSpeed(int n) { return n < -1 ? 0 : (n > 100 ? 100 : n); }

void TSceanePlayer::SetMessageSpeed(int n) {
  MessageSpeed = ClampSpeed(n);
  TypeCounter = 0;
  SkipThisStep = false;
}

void TSceanePlayer::SetAutoMessageSpeed(int n) {
  AutoMessageSpeed = ClampSpeed(n);
  TypeCounter = 0;
  SkipThisStep = false;
}

void TSceanePlayer::SetEffectLevel(int n) { EffectLevel = n < 0 ? 0 : (n > 2 ? 2 : n); }

void TSceanePlayer::AnimateAll() {
  if (State == psFade || State == psScroll || State == psIdle || SkipActive) return;
  // Overlay and button animations are stepped here once they are built.
}

void TSceanePlayer::ClickWait() {
  if (!CurrentLayout) return;
}

void TSceanePlayer::PageWait() {
  if (!CurrentLayout) return;
}

int TSceanePlayer::CompileLine(std::string_view line, uint8_t* buffer) {
  Compiler.FoldTable = FoldTable;
  Compiler.MessageNumber = MessageNumber;
  Compiler.CommandSeen = CommandSeen;
  Compiler.ReadMarksWanted = ReadMarksWanted;
  Compiler.OnFlagIndex = OnFlagIndex;
  Compiler.OnRegisterIndex = OnRegisterIndex;
  Compiler.OnMusicIndex = OnMusicIndex;
  int n = Compiler.CompileLine(line, buffer);
  MessageNumber = Compiler.MessageNumber;
  CommandSeen = Compiler.CommandSeen;
  CompileError = Compiler.CompileError;
  return n;
}
