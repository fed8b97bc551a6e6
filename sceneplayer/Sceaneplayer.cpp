// The player object and its frame step: states, waits, skipping, Stop.
#include "sceneplayer/Sceaneplayer.h"

#include <cstring>

#include "platform/Clock.h"
#include "sceneplayer/Tmenuman.h"

TSceanePlayer::TSceanePlayer() : FoldTable(DefaultFoldTable()) {
  for (auto& k : platform::SplitCommaText(kKeywordList)) Keywords.Add(k);
  for (auto& e : platform::SplitCommaText(kEffectList)) Effects.Add(e);
}

// Released in a fixed order; the engine must still exist (the shell deletes the player first).
TSceanePlayer::~TSceanePlayer() {
  if (Box) {
    auto release = [this](TDIBUnit*& u) {
      // The engine outlives the player: leave it no pointer to a freed surface.
      if (u && Box->Background == u) Box->Background = nullptr;
      Box->DeleteUnit(u);
      u = nullptr;
    };
    release(Bg);
    release(Msg);
    release(Work);
    for (TDIBUnit*& u : Layers) release(u);
    release(LinkSaveUnder);
    // The faces shown go with the player; the layouts stay with the engine.
    for (tagTXTLAYOUT* layout : Box->Layouts.Items)
      for (const auto& face : ShownFaces)
        if (face && layout->Face == face.get()) layout->Face = nullptr;
  }
  FreeButtons();
  for (SOANM* a : Animations) delete a;
  Animations.clear();
  for (LINKWORDS* w : LinkWords) delete w;
  LinkWords.clear();
  delete CurrentLinkWord;
  CurrentLinkWord = nullptr;
  // The shell's scroll bar outlives the player: it must not call back into it.
  if (HistoryScrollBar) {
    HistoryScrollBar->OnChange.Clear();
    HistoryScrollBar->OnScroll.Clear();
  }
  delete ClickCursor;
  delete PageCursor;
  ClickCursor = PageCursor = nullptr;
  ClearCallStack();
  if (SaveMemory) SaveMemory = platform::GlobalFree(SaveMemory);
  DeleteSelectMenu();
  DeleteSubMenu();
  delete CommandBar;
  CommandBar = nullptr;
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
    if (!Box || !Box->MoviePlaying) State = psRun;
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
        if (!playing(nullptr)) {
          ResetMouseAnims();
          if (AutoMode) {
            WaitCounter = 4;
            State = psCountedWait;
          }
        }
      }
      break;
    case psRun:
      Execute();
      break;
    case psTyping:
      TypeMessage(CurrentLayout);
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
    case psFade:
      FadeStep();
      break;
    case psScroll:
      ScrollStep();
      break;
    case psWipe:
      WipeState();
      break;
    default:  // unknown states do nothing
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
  if (!NovelWindow && CurrentLayout) CurrentLayout->LineCount = 0;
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
      StopCursor(ClickCursor);
      if (CurrentLayout) ++CurrentLayout->LineCount;
      State = psClickWait;
      break;
    case psPageMark:
      if (PageCursor) {
        StopCursor(PageCursor);
        Dirty = true;
      }
      if (CurrentLayout) {
        CurrentLayout->LineCount = CurrentLayout->CharCount = 0;
        CurrentLayout->Speaker.clear();
      }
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
  FreeAnimations();
  ClearButtons();
  if (auto e = OnMusic) e(0);
  CurrentMusic = 0;
  if (auto e = OnSound) e("0", 0);
  if (auto e = OnStopVoice) e(this);
  ClearLinkWords();
  ReleaseImages();
  // The shell's answer to OnScriptEnd calls Stop again; everything after this point must
  // bear being done twice.
  if (auto e = OnScriptEnd) e(nullptr);
  Running = false;
  DeleteSelectMenu();
  DeleteSubMenu();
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
    ShowSkipChecked(true);
    return;
  }
  // Switching off works whether or not a script runs: the end record clears Running first.
  SkipActive = false;
  SkipLocked = false;
  ShowSkipChecked(false);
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
  if (State == psFade || State == psScroll || State == psIdle || SkipActive || !Box) return;
  for (SOANM* anim : Animations) {
    Box->StepSOANM(anim);
    Dirty = true;
  }
  for (tagSBUTTON* b : Buttons) {
    if (b->Kind != kButtonAnim) continue;
    Box->StepSOANM(b->Anim);
    Dirty = true;
  }
}

void TSceanePlayer::StopCursor(SOANM* cursor) {
  if (!cursor) return;
  if (Box) Box->EraseSOANM(cursor);
  cursor->Step = -1;
}

void TSceanePlayer::ClickCursorPos(const tagTXTLAYOUT* layout, int& x, int& y) const {
  x = layout->PenX;
  y = layout->PenY;
  if (layout->CharCount >= 2 * layout->Columns) {
    // The font's height is negative for a pixel height: the cursor goes down one line.
    x = layout->LineStartX;
    y = layout->PenY + layout->LineSpacing - layout->Font->Height;
  }
}

// The click and page marks: the cursor animation, and auto mode's own end of the wait.
void TSceanePlayer::MarkWait(SOANM* cursor, int autoCount, bool page) {
  if (cursor && !SkipActive && Box) {
    if (cursor->Step == -1) {
      ClickCursorPos(CurrentLayout, cursor->X, cursor->Y);
      cursor->Step = 0;
      cursor->Wait = -1;
      if (Msg && Box->Screen) {
        Box->CopyUnit(Msg, Box->Screen);
        Box->Background = Msg;
      }
      WaitCounter = AutoMode ? autoCount : 0;
    }
    Box->StepSOANM(cursor);
    Dirty = true;
  }
  if (!AutoMode) return;
  auto playing = OnVoicePlaying;
  if (!playing || playing(nullptr)) return;
  if (WaitCounter != 0) {
    --WaitCounter;
    return;
  }
  WaitCounter = 4;
  State = psRun;
  StopCursor(cursor);
  ++CurrentLayout->LineCount;
  if (page) {
    std::memset(VoiceCue, 0, sizeof VoiceCue);
    CurrentLayout->LineCount = CurrentLayout->CharCount = 0;
    SceneState.WindowCount = 0;
    if (CommandBar) CommandBar->SetActive(false);
  }
}

void TSceanePlayer::ClickWait() {
  if (!CurrentLayout) return;
  MarkWait(ClickCursor, 15, false);
}

void TSceanePlayer::PageWait() {
  if (!CurrentLayout) return;
  CurrentLayout->LineCount = 0;
  MarkWait(PageCursor, 30, true);
  if (SkipThisStep) State = psRun;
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
