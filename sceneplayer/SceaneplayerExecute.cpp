// The record interpreter: Execute, the record types, control statements, flags, registers,
// read marks, condition skips and the look-ahead.
#include <cstring>

#include "platform/Clock.h"
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/Tmenuman.h"

namespace {

// Record integers are little-endian and may start at an odd offset, so they are put together byte
// by byte, not read through a cast pointer. The bytes FE FF give 0xFFFE, which becomes -2.
int16_t GetI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more would
// overflow a signed int.
int32_t GetI32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A string of a record buffer (zeroed past the record, so a missing NUL stops at its end).
std::string RecordString(const uint8_t* rec, size_t at) {
  const char* p = reinterpret_cast<const char*>(rec + at);
  return std::string(p, strnlen(p, kRecordBufferSize - at));
}

// The length check comes first: the statement number sits in byte 2, which a two-byte record does
// not have.
bool IsStatement(const uint8_t* rec, bool elseToo) {
  return rec[0] >= 3 && rec[1] == '.' && (rec[2] == stEndif || (elseToo && rec[2] == stElse));
}

}  // namespace

// True when the name has no path part. The walk goes by whole characters because the second byte
// of a CP932 character can be 0x5C: the pair 83 5C would otherwise look like a backslash.
bool PlainFileName(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return false;
  for (size_t i = 0; i < name.size(); i = platform::CharNext(name, i)) {
    if (platform::CharNext(name, i) - i > 1) continue;
    char c = name[i];
    if (c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

// Runs records until one ends the step, the script stops or a wait begins. The loop keeps no
// position of its own: NextRecord moves the cursor or line, so a record that jumps only has to
// change those.
void TSceanePlayer::Execute() {
  if (SourceLine < 0) {
    if (auto e = OnWait) e(this);
    State = psClickWait;
    return;
  }
  // A record may stop the script or jump; go on only while the run still stands.
  while (NextRecord(RecordBuffer)) {
    if (!RunRecord(RecordBuffer)) return;
    // Needed even after a true result: a failed condition whose skip runs off the end still
    // returns true, but has stopped the script or set psEnded.
    if (!Running || State != psRun) return;
  }
}

// Takes the next record into out (kRecordBufferSize bytes, zeroed past the record); false when
// there is none and the end was handled.
bool TSceanePlayer::NextRecord(uint8_t* out) {
  if (CompiledMode) {
    // A block without its end record, or a record running past it, ends at the block's end.
    uint8_t len = Cursor < BlockSize ? BlockBuffer[Cursor] : 0;
    // The length byte counts itself, so zero can only mean the end. A record may end exactly at
    // the block's end: at cursor 10, length 6 fits a block of 16 but not one of 15.
    if (len == 0 || Cursor + len > BlockSize) {
      EndRecord();
      return false;
    }
    std::memcpy(out, &BlockBuffer[Cursor], len);
    std::memset(out + len, 0, kRecordBufferSize - len);
    // Moved on before the record runs, so a jump made by the record is not shifted afterwards.
    Cursor += len;
    return true;
  }
  uint8_t compiled[kCompileBufferSize];
  for (;;) {
    if (NextLine < 0 || NextLine >= SourceLineCount()) {
      // Unlike the end of a block, running out of source lines leaves Running as it is and raises
      // no OnScriptEnd.
      State = psEnded;
      return false;
    }
    SourceLine = NextLine;
    // The result counts all bytes of the line, while compiled[0] is the length of its first record
    // alone. A 6-byte mark before a 20-byte text gives 26 against 6, which is how the pair is
    // recognised below.
    int n = CompileLine((*SourceLines)[NextLine], compiled);
    if (n < 0) {
      if (auto e = OnLineChange) e(this);
      Stop();
      if (auto e = OnCompileError) e(CompileError);
      return false;
    }
    uint8_t len = compiled[0];
    // A text line that brought its read mark: the mark runs now and the line stays, so the
    // next record compiles it again, now without the mark, and its text is not lost.
    if (n > len && compiled[1] == 0x0A) {
      std::memcpy(out, compiled, len);
      std::memset(out + len, 0, kRecordBufferSize - len);
      return true;
    }
    // From here the line counts as consumed. One that gives no record is reported through
    // OnLineChange too, then the loop takes the next line in the same call.
    ++NextLine;
    if (auto e = OnLineChange) e(this);
    if (n == 0) continue;
    std::memcpy(out, compiled, len);
    std::memset(out + len, 0, kRecordBufferSize - len);
    return true;
  }
}

void TSceanePlayer::EndRecord() {
  Running = false;
  State = psEnded;
  SetSkipActive(false);
  // Raised last, so whatever the handler sets, such as a newly started script, is not overwritten
  // here.
  if (auto e = OnScriptEnd) e(nullptr);
}

// Runs one record; true when the next record follows in the same step.
bool TSceanePlayer::RunRecord(const uint8_t* rec) {
  // False ends the step even if State is still psRun; the next record then waits for another
  // Execute. Unknown types return true and are passed over.
  switch (rec[1]) {
    case 0x09:
      TextRecord(rec);
      return false;
    case 0x0A:
      ReadMarkRecord(rec);
      return false;
    case ':':
    case '/':
      return true;
    case '!':
      JumpRecord(rec);
      return false;
    case '@':
      Return();
      return false;
    case 'C':
      SetWait(rec);
      return false;
    case 'F':
      FlagCommand(rec);
      return false;
    case 'R':
      RegisterCommand(rec);
      return false;
    case 'W':
      MusicRecord(rec);
      return false;
    case '#':
      // The cue keeps its length byte, so VoiceCue[0] is nonzero once a cue is set, which the
      // "VREP" button tests. The buffer is zeroed past the record, so nothing of a longer, earlier
      // cue remains.
      std::memcpy(VoiceCue, rec, sizeof VoiceCue);
      return false;
    case '>':
      HostCommand(rec);
      return false;
    case '.':
      return ControlStatement(rec);
    case 'S':
      return false;
    case 'L':
      SelectWindow(RecordString(rec, 2));
      return false;
    case '%':
      // A speaker needs a window: the current layout becomes one first.
      if (SceneState.WindowCount == 0) ActivateWindow(CurrentLayout);
      SetSpeaker(rec);
      return false;
    case 'G':
      ShowCG(rec);
      return false;
    case 'E':
      ApplyWork(rec);
      return false;
    case 'P':
      PartsCommand(rec);
      return false;
    case '$':
      AddButton(rec);
      return false;
    case '?':
      AddChoice(rec);
      return false;
    case 'B':
      AddRegisterButton(rec);
      return false;
    default:
      return true;
  }
}

void TSceanePlayer::ReadMarkRecord(const uint8_t* rec) {
  // As unsigned, a negative number becomes huge and fails the range check below.
  uint32_t n = static_cast<uint32_t>(GetI32(rec + 2));
  MessageNumber = static_cast<int32_t>(n);
  if (n < kReadMarkCount) {
    uint8_t bit = static_cast<uint8_t>(1u << (n % 8));
    // The old bit is read before it is set, otherwise every text would count as read. Message 13
    // uses byte 1, bit 0x20. A number outside the table leaves TextRead unchanged.
    TextRead = (ReadMarks[n / 8] & bit) != 0;
    ReadMarks[n / 8] |= bit;
  }
  if (SkipRead && TextRead) {
    // Text already read is passed silently: this flag makes PlaySound return early, and the
    // cleared cue leaves no voice to play.
    SkipThisStep = true;
    std::memset(VoiceCue, 0, sizeof VoiceCue);
  }
}

void TSceanePlayer::SetWait(const uint8_t* rec) {
  int n = GetI16(rec + 2);
  WaitCounter = n;
  // A count of zero means waiting for a click instead of for the counter.
  State = n ? psCountedWait : psClickWait;
}

// Indexes outside the tables come only from a damaged file: such records are ignored.
void TSceanePlayer::FlagCommand(const uint8_t* rec) {
  int i = GetI16(rec + 3);
  if (i < 0 || i >= kFlagCount) return;
  if (!CompiledMode)
    if (auto e = OnFlagRef) e(i);
  // Only '-' clears; any other sign sets the flag.
  Flags[i] = rec[2] == '-' ? 0 : 1;
  if (auto e = OnFlagChanged) e(i);
}

void TSceanePlayer::RegisterCommand(const uint8_t* rec) {
  // The layout is operator in byte 2, index in bytes 3 and 4, value in bytes 5 and 6.
  int i = GetI16(rec + 3);
  if (i < 0 || i >= kRegisterCount) return;
  if (!CompiledMode)
    if (auto e = OnRegisterRef) e(i);
  int16_t v = GetI16(rec + 5);
  // Sums are made unsigned so that they wrap at 16 bits: 32767 + 1 becomes -32768.
  uint16_t r = static_cast<uint16_t>(Registers[i]);
  switch (rec[2]) {
    case '+': Registers[i] = static_cast<int16_t>(static_cast<uint16_t>(r + static_cast<uint16_t>(v))); break;
    case '-': Registers[i] = static_cast<int16_t>(static_cast<uint16_t>(r - static_cast<uint16_t>(v))); break;
    case '=': Registers[i] = v; break;
    default: break;
  }
  if (auto e = OnRegisterChanged) e(i);
}

void TSceanePlayer::HostCommand(const uint8_t* rec) {
  if (rec[0] < 3) return;
  // The answer may load a game or stop the script: nothing of the record is used after it.
  std::string text = RecordString(rec, 2);
  if (auto e = OnHostCommand) e(text);
}

void TSceanePlayer::StopMusic() {
  // The handler runs before CurrentMusic changes, so it can still see the old track.
  if (auto e = OnMusic) e(0);
  CurrentMusic = 0;
}

void TSceanePlayer::PlayMusic(int16_t track) {
  if (auto e = OnMusic) e(track);
  CurrentMusic = track;
}

void TSceanePlayer::FadeMusic() {
  // Track -1 asks for a fade. It is remembered as 0, the same as a stop, because nothing is left
  // playing afterwards.
  if (auto e = OnMusic) e(-1);
  CurrentMusic = 0;
}

void TSceanePlayer::StopSounds() {
  // The name "0" is the stop request. It is sent even in a skipped step, where PlaySound stays
  // silent.
  if (auto e = OnSound) e("0", 0);
}

void TSceanePlayer::PlaySound(const std::string& name, int volume) {
  if (SkipThisStep) return;
  if (auto e = OnSound) e(name, volume);
}

void TSceanePlayer::MusicRecord(const uint8_t* rec) {
  // 'M' carries a track number in bytes 3 and 4; 'V' carries a volume there and a sound name from
  // byte 5, where an empty name stops the sounds.
  if (rec[2] == 'M') {
    int16_t track = GetI16(rec + 3);
    if (track == 0)
      StopMusic();
    else if (track == -1)
      FadeMusic();
    else
      PlayMusic(track);
  } else if (rec[2] == 'V') {
    int volume = GetI16(rec + 3);
    std::string name = RecordString(rec, 5);
    if (name.empty())
      StopSounds();
    else
      PlaySound(name, volume);
  }
}

// Whether the condition of an if/ifn record holds; a test that cannot be made holds, so
// nothing is skipped.
bool TSceanePlayer::Condition(const uint8_t* rec) {
  bool inverted = rec[2] == stIfn;
  uint8_t op = rec[4];
  int i = GetI16(rec + 5);
  if (rec[3] == 'F') {
    if (i < 0 || i >= kFlagCount) return true;
    uint8_t* p = nullptr;
    if (auto e = OnFlagRef) p = e(i);
    // A pointer given by the host takes precedence over the player's own table; the same holds for
    // registers below.
    uint8_t v = p ? *p : Flags[i];
    bool set = op == '+';
    // For a flag, ifn swaps the wanted state: ifn with '+' holds when the flag is 0.
    if (inverted) set = !set;
    return set ? v != 0 : v == 0;
  }
  if (rec[3] == 'R') {
    if (i < 0 || i >= kRegisterCount) return true;
    int16_t* p = nullptr;
    if (auto e = OnRegisterRef) p = e(i);
    int16_t r = p ? *p : Registers[i];
    int16_t v = GetI16(rec + 7);
    bool holds;
    // An unknown operator returns before the inversion, so it holds for ifn as well. With register
    // and value both 5, '<' is false, so if skips and ifn does not.
    switch (op) {
      case '=': holds = r == v; break;
      case '<': holds = r < v; break;
      case '>': holds = r > v; break;
      default: return true;
    }
    return inverted ? !holds : holds;
  }
  return true;
}

bool TSceanePlayer::ControlStatement(const uint8_t* rec) {
  switch (rec[2]) {
    case stExit:
      Stop();
      return false;
    case stIf:
    case stIfn:
      // When the condition holds, nothing is skipped and the records after it simply run.
      if (!Condition(rec)) SkipToElse();
      return true;
    case stElse:
      // An else is only met by running into it, after the branch before it has run, so its own
      // branch is passed over.
      SkipToEndif();
      return true;
    case stSleep:
      // The script may rest here for long, so held-back drawing is released and the open menus are
      // drawn before the state goes idle.
      DrawOff = OffScreen = false;
      Dirty = true;
      if (SelectMenu) SelectMenu->Draw();
      if (SubMenu) SubMenu->Draw();
      State = psIdle;
      if (auto e = OnWait) e(this);
      return false;
    case stMenuOff:
      if (auto e = OnWindowsEnable) e(false);
      WindowToggleAllowed = false;
      return false;
    case stMenuOn:
      if (auto e = OnWindowsEnable) e(true);
      WindowToggleAllowed = true;
      return false;
    case stSaveOff:
      SaveEnabled = false;
      if (auto e = OnSaveEnable) e(nullptr);
      return false;
    case stSaveOn:
      SaveEnabled = true;
      if (auto e = OnSaveEnable) e(nullptr);
      return false;
    case stDrawOff:
      DrawOff = true;
      return true;
    case stDrawOn:
      DrawOff = false;
      Dirty = true;
      return false;
    case stTimeReset:
      TimeBase = platform::TimeGetTime();
      return false;
    case stTimeWait: {
      // Counted from the last timereset, not from now. With base 1000, wait 500 and clock 1200,
      // 300 remain; at 1600 the result is -100 and there is no wait. The unsigned difference stays
      // right when the clock wraps.
      Deadline = TimeBase + static_cast<uint32_t>(GetI32(rec + 3));
      int32_t left = static_cast<int32_t>(Deadline - platform::TimeGetTime());
      // A remainder above kMaxTimedWait is treated as no wait.
      if (left >= 0 && left <= static_cast<int32_t>(kMaxTimedWait)) State = psTimedWait;
      return false;
    }
    case stLoad:
      LoadPack(RecordString(rec, 3));
      return false;
    case stDelete:
      DeletePack(RecordString(rec, 3));
      return false;
    case stSelOpen:
      SelOpen(RecordString(rec, 3));
      return false;
    case stSubOpen:
      SubOpen(RecordString(rec, 3));
      return false;
    case stSubClose:
      DeleteSubMenu();
      return false;
    case stDrawScr:
      ShowOffscreen();
      return false;
    case stSelClose:
      // Switched off but not deleted: SelectMenu stays set, so the button statements still reach
      // it.
      if (SelectMenu) SelectMenu->SetActive(false);
      Mode = 0;
      if (auto e = OnMode) e(0);
      return false;
    case stOffScr:
      OffScreen = true;
      return true;
    case stCGMode:
      CGMode = rec[3] != 0;
      return true;
    case stDownBt:
    case stUpBt:
    case stDelBt:
      return MenuButtonStatement(rec[2], RecordString(rec, 3));
    case stMode:
      Mode = GetI16(rec + 3);
      if (auto e = OnMode) e(Mode);
      return true;
    case stMemory:
      MemoryMode = rec[3] != 0;
      return true;
    case stIfSceane:
      // Uses the same skip as if, so else and endif close it too.
      if (!IsChapterSeen(RecordString(rec, 3))) SkipToElse();
      return true;
    case stIfnSceane:
      if (IsChapterSeen(RecordString(rec, 3))) SkipToElse();
      return true;
    case stMovie: {
      std::string name = RecordString(rec, 3);
      // A name with a path part is ignored and the script goes on.
      if (!PlainFileName(name)) return false;
      // Only an answer of 0 makes the script wait for the movie.
      if (auto e = OnMovie)
        if (e(name) == 0) State = psMovie;
      return false;
    }
    case stMemExit:
      // Outside memory mode, or with no call to return from, this does nothing.
      if (MemoryMode && !CallStack.empty()) Return();
      return false;
    default:  // endif, chapter, paragraph, label, swap, forcebgm, unknown
      return true;
  }
}

void TSceanePlayer::LoadPack(const std::string& name) {
  std::string tag = platform::ChangeFileExt(name, "");
  // A pack already in the box is not opened again, which also keeps its tag from being listed
  // twice.
  if (!Box || Box->FindMBF(tag)) return;
  auto open = OnOpenFile;
  if (!open) return;
  std::string path;
  int handle = open(name, &path);
  if (handle == -1) return;
  // Only packs that loaded are listed, and ReleaseImages deletes by this list; packs brought in
  // another way are left to their owners.
  if (Box->LoadMBF(path, handle, tag)) LoadedPacks.Add(tag);
}

void TSceanePlayer::DeletePack(const std::string& name) {
  std::string tag = platform::ChangeFileExt(name, "");
  TMBF* pack = Box ? Box->FindMBF(tag) : nullptr;
  if (!pack) return;
  // A name plate cached from the pack would be left pointing at freed memory.
  if (pack == NamesPack) {
    NamesPack = nullptr;
    PlateImage = nullptr;
  }
  Box->DeleteMBF(pack);
  // The box can hold a pack that no load statement brought, so the tag may be absent here.
  int i = LoadedPacks.IndexOf(tag);
  if (i >= 0) LoadedPacks.Items.erase(LoadedPacks.Items.begin() + i);
}

void TSceanePlayer::ReleaseImages() {
  if (Box) {
    for (const std::string& tag : LoadedPacks.Items) {
      TMBF* pack = Box->FindMBF(tag);
      // A listed tag may no longer be in the box.
      if (!pack) continue;
      if (pack == NamesPack) {
        NamesPack = nullptr;
        PlateImage = nullptr;
      }
      Box->DeleteMBF(pack);
    }
  }
  LoadedPacks.Clear();
}

// Stops at an endif as well, so an if without an else works.
void TSceanePlayer::SkipToElse() { SkipTo(true); }
void TSceanePlayer::SkipToEndif() { SkipTo(false); }

// Skips do not nest: the first else (when asked) or endif ends them.
void TSceanePlayer::SkipTo(bool elseToo) {
  if (CompiledMode) {
    for (;;) {
      uint8_t len = Cursor < BlockSize ? BlockBuffer[Cursor] : 0;
      if (len == 0 || Cursor + len > BlockSize) {
        Stop();
        if (auto e = OnScriptEnd) e(nullptr);
        return;
      }
      // Bytes beyond a short record are taken as 0, so neither the next record nor memory past the
      // block is read as its statement.
      uint8_t head[3] = {len, len >= 2 ? BlockBuffer[Cursor + 1] : uint8_t{0},
                         len >= 3 ? BlockBuffer[Cursor + 2] : uint8_t{0}};
      // Moved past the record before the test, so the closing else is consumed. Were it left to
      // run, it would skip its own branch as well.
      Cursor += len;
      if (IsStatement(head, elseToo)) return;
    }
  }
  uint8_t compiled[kCompileBufferSize];
  for (;;) {
    if (NextLine < 0 || NextLine >= SourceLineCount()) {
      State = psEnded;
      return;
    }
    // Skipped lines are really compiled, and unlike in PeekType, MessageNumber and CommandSeen are
    // not restored afterwards.
    int n = CompileLine((*SourceLines)[NextLine], compiled);
    ++NextLine;
    if (n < 0) {
      Stop();
      if (auto e = OnLineChange) e(this);
      if (auto e = OnCompileError) e(CompileError);
      return;
    }
    if (auto e = OnLineChange) e(this);
    // A line can hold a read mark and a record, so both are checked: lengths 6 and 20 put the
    // tests at 0 and 6. A zero length ends the walk, which could not advance otherwise.
    for (int at = 0; at < n && compiled[at] != 0; at += compiled[at])
      if (IsStatement(compiled + at, elseToo)) return;
  }
}

// Gives the type of the next record without consuming it, or 0 when there is none.
uint8_t TSceanePlayer::PeekType() {
  if (CompiledMode) {
    uint8_t len = Cursor < BlockSize ? BlockBuffer[Cursor] : 0;
    if (len < 2 || Cursor + len > BlockSize) return 0;
    return BlockBuffer[Cursor + 1];
  }
  // Look-ahead compiles lines without keeping anything of it.
  int32_t number = MessageNumber;
  bool seen = CommandSeen;
  uint8_t compiled[kCompileBufferSize];
  uint8_t type = 0;
  for (int line = NextLine < 0 ? 0 : NextLine; line < SourceLineCount(); ++line) {
    int n = CompileLine((*SourceLines)[line], compiled);
    // An error is not reported here; NextRecord raises it when the script reaches the line.
    if (n < 0) break;
    if (n > 0) {
      // For a text line that brings its read mark, this is the mark's type, 0x0A, not the text's.
      type = compiled[1];
      break;
    }
  }
  MessageNumber = number;
  CommandSeen = seen;
  return type;
}

// Finds the layout index of the window used next, or -1. The first text or 'L' record decides. The
// scan goes straight ahead: it follows no jumps and tests no conditions.
int TSceanePlayer::PeekWindow() {
  int32_t number = MessageNumber;
  bool seen = CommandSeen;
  int result = -1;
  auto look = [&](const uint8_t* rec) -> bool {  // true when rec decides
    if (rec[1] == 0x09) {
      int w = SceneState.CurrentWindow;
      // Text goes to the current window, so its layout is the answer; the range check covers
      // having no current window.
      result = w >= 0 && w < 8 ? SceneState.Windows[w].LayoutIndex : -1;
      return true;
    }
    if (rec[1] == 'L') {
      // "-name" closes the window of that layout.
      std::string name = RecordString(rec, 2);
      if (!name.empty() && name[0] == '-') name.erase(0, 1);
      const tagTXTLAYOUT* layout = Box ? Box->FindTxtLayout(name) : nullptr;
      result = layout ? layout->Index : -1;
      return true;
    }
    return false;
  };
  if (CompiledMode) {
    // Each record is looked at from a zeroed copy: a name without its NUL at the block's end
    // would otherwise be read past the buffer.
    uint8_t rec[kRecordBufferSize];
    // A local position, so the real cursor stays where it is.
    size_t pos = Cursor;
    while (pos < BlockSize) {
      uint8_t len = BlockBuffer[pos];
      if (len < 2 || pos + len > BlockSize) break;
      std::memcpy(rec, &BlockBuffer[pos], len);
      std::memset(rec + len, 0, kRecordBufferSize - len);
      if (look(rec)) break;
      pos += len;
    }
  } else {
    uint8_t compiled[kCompileBufferSize];
    bool done = false;
    for (int line = NextLine < 0 ? 0 : NextLine; line < SourceLineCount() && !done; ++line) {
      int n = CompileLine((*SourceLines)[line], compiled);
      if (n < 0) break;
      // Walks all records of the line, so a text behind its read mark is found.
      for (int at = 0; at < n && compiled[at] >= 2 && !done; at += compiled[at]) done = look(compiled + at);
    }
  }
  // Compiling ahead may have changed both values; without this, the lines would compile
  // differently when they are really run.
  MessageNumber = number;
  CommandSeen = seen;
  return result;
}
