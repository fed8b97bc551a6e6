// The compiled scenario file, chapter blocks, jumps, calls and returns, and the source lines
// of text-script mode.
#include <cstring>

#include "platform/Files.h"
#include "platform/Reader.h"
#include "sceneplayer/Sceaneplayer.h"

namespace {

// Loads a compiled scenario, finds chapters by name in its directory and moves the player's read
// position between and within them. LoadScenario keeps the tables in memory but not the chapters;
// ReadChapterBlock reopens the file for each one, so a load must succeed before a chapter can
// start. In compiled mode the position is Cursor, a byte offset into BlockBuffer; in text mode it
// is a line index into SourceLines. Jump, JumpRecord and Return serve both modes, with CallStack
// holding the places to come back to.
constexpr size_t kBlockStart = 4;  // the first record, after the block's size field
constexpr size_t kMaxChapterName = 125;

uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift, since a top byte of 128 or more shifted as
  // an int would reach the sign bit. The hex bytes 10 02 00 00 give 0x210.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct FileCloser {
  int h;
  // Closes the handle on each way out of the owning function, early returns included. A copy of
  // this object would close it a second time.
  ~FileCloser() {
    if (h >= 0) platform::FileClose(h);
  }
};

// Walks the directory, never past its end or past an entry that breaks the format.
int WalkDirectory(const std::vector<uint8_t>& dir, int count, std::string_view name, uint32_t* offset) {
  // An entry is a 4-byte block offset, a length byte n that counts itself, and n - 1 name bytes.
  // At the limit of 127 that leaves 126 bytes, so 125 characters and a NUL.
  if (name.size() > kMaxChapterName) return -1;
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    // The size test comes first because size() - 5 would wrap for a directory shorter than 5
    // bytes.
    if (dir.size() < 5 || pos > dir.size() - 5) break;
    uint8_t n = dir[pos + 4];
    if (n < 2 || n > 127 || pos + 4 + n > dir.size()) break;
    const char* p = reinterpret_cast<const char*>(&dir[pos + 5]);
    if (std::string_view(p, strnlen(p, n - 1u)) == name) {
      if (offset) *offset = GetU32(&dir[pos]);
      return i;
    }
    // The name "op" with its NUL has n = 4, so the next entry begins 8 bytes on.
    pos += 4u + n;
  }
  return -1;
}

}  // namespace

bool TSceanePlayer::LoadScenario(std::string_view path) {
  int h = platform::FileOpen(path);
  if (h < 0) return false;
  FileCloser closer{h};
  int64_t fileSize = platform::FileSizeOf(h);
  platform::Reader r = platform::Reader::FromFile(h);
  uint8_t header[kHeaderSize];
  if (!r.Bytes(header, kHeaderSize)) return false;
  int32_t count = static_cast<int32_t>(GetU32(header + 8));
  uint32_t dirSize = GetU32(header + 12);
  uint32_t bufSize = GetU32(header + 16);
  uint32_t startA = GetU32(header + 20), endA = GetU32(header + 24), endB = GetU32(header + 28);
  // Reversed section bounds or parts beyond the file's end: not a scenario file we can use.
  if (endA < startA || endB < endA) return false;
  // Summed in 64 bits, as the 32-bit sizes could wrap to a small number and pass the test. With
  // startA 100, endA 300 and endB 350 the sections take 200 and 50 bytes.
  uint64_t need = kHeaderSize + uint64_t{endA - startA} + (endB - endA) + dirSize;
  if (fileSize < 0 || need > static_cast<uint64_t>(fileSize)) return false;
  // The sections and the directory are read back to back after the header, in this order. They go
  // into locals so that a failed read leaves the scenario loaded earlier untouched.
  std::vector<uint8_t> a = r.Bytes(endA - startA);
  std::vector<uint8_t> b = r.Bytes(endB - endA);
  std::vector<uint8_t> dir = r.Bytes(dirSize);
  if (r.Failed()) return false;

  std::memcpy(Header, header, kHeaderSize);
  ChapterCount = count < 0 ? 0 : count;
  SectionA = std::move(a);
  SectionB = std::move(b);
  Directory = std::move(dir);
  // No block is larger than the file that holds it.
  size_t buffer = bufSize > static_cast<uint64_t>(fileSize) ? static_cast<size_t>(fileSize) : bufSize;
  // This size is also the upper limit that ReadChapterBlock puts on a block.
  BlockBuffer.assign(buffer, 0);
  Spare.assign(buffer, 0);
  // Zero means no block is held, so a label search in Jump ends at once.
  BlockSize = 0;
  Cursor = kBlockStart;
  ScenarioPath = std::string(path);
  return true;
}

int TSceanePlayer::FindChapter(std::string_view name) const {
  return WalkDirectory(Directory, ChapterCount, name, nullptr);
}

// Reads the named block; a missing chapter or a block that breaks the format leaves the block
// held before in place.
bool TSceanePlayer::ReadChapter(std::string_view name, bool markSeen) {
  size_t size = 0;
  int index = -1;
  // Reading into Spare keeps BlockBuffer whole until the read has succeeded; the swap then hands
  // the old buffer over for the next read. Cursor is not touched, so callers set it themselves.
  if (!ReadChapterBlock(name, Spare, size, &index)) return false;
  BlockBuffer.swap(Spare);
  BlockSize = size;
  if (markSeen) MarkChapterSeen(name, index);
  return true;
}

bool TSceanePlayer::ReadChapterBlock(std::string_view name, std::vector<uint8_t>& out, size_t& size, int* index) const {
  if (ScenarioPath.empty()) return false;
  uint32_t offset = 0;
  int found = WalkDirectory(Directory, ChapterCount, name, &offset);
  if (found < 0) return false;
  int h = platform::FileOpen(ScenarioPath);
  if (h < 0) return false;
  FileCloser closer{h};
  if (platform::FileSeek(h, offset, platform::soBeginning) != offset) return false;
  platform::Reader r = platform::Reader::FromFile(h);
  uint32_t blockSize = r.U32();
  // The stored size counts its own 4 bytes, so 4 is an empty block and a size of 100 leaves 96
  // bytes to read.
  if (r.Failed() || blockSize < kBlockStart || blockSize > BlockBuffer.size()) return false;
  out.resize(BlockBuffer.size());
  // The size field goes back in front of the records, so that offsets such as Cursor count from
  // the start of the block.
  out[0] = static_cast<uint8_t>(blockSize);
  out[1] = static_cast<uint8_t>(blockSize >> 8);
  out[2] = static_cast<uint8_t>(blockSize >> 16);
  out[3] = static_cast<uint8_t>(blockSize >> 24);
  if (!r.Bytes(out.data() + kBlockStart, blockSize - kBlockStart)) return false;
  size = blockSize;
  if (index) *index = found;
  return true;
}

void TSceanePlayer::MarkChapterSeen(std::string_view, int index) {
  // The name plays no part: marks are kept by directory position, and a chapter at
  // kChapterSeenSize or later is not recorded.
  if (index >= 0 && index < kChapterSeenSize) ChapterSeen[index] = 1;
}

bool TSceanePlayer::IsChapterSeen(std::string_view name) const {
  int index = FindChapter(name);
  return index >= 0 && index < kChapterSeenSize && ChapterSeen[index] != 0;
}

void TSceanePlayer::NewGame(const std::string& name) {
  // Holds the player suspended during the reset. StartChapter lifts this at its end, or leaves it
  // set when no scenario is loaded.
  Suspended = true;
  CompiledMode = true;
  AutoMode = false;
  WindowToggleAllowed = true;
  WindowsDrawn = HistoryOpen = CGMode = MemoryMode = TextRead = false;
  // Windows hidden by the user before a return to the menu would keep Step waiting for good.
  WindowsHidden = false;
  Backlog.Clear();
  CurrentMusic = 0;
  ReleaseImages();
  std::memset(VoiceCue, 0, sizeof VoiceCue);
  Mode = 0;
  if (auto e = OnWindowsEnable) e(false);
  OnButtonEnter.Clear();
  OnButtonClick.Clear();
  SaveEnabled = true;
  ClearLinkWords();
  CurrentLayout = nullptr;
  ClearCG();
  ClearCallStack();
  SceneState = {};
  SourceLine = 0;
  InitCursorParts();
  ActivateWindow(nullptr);
  StartChapter(name);
}

void TSceanePlayer::StartChapter(const std::string& name) {
  // Without a scenario there is no chapter to start.
  if (ScenarioPath.empty()) return;
  ReadMarksWanted = false;
  CommandSeen = false;
  TextRead = SkipActive = SkipLocked = HistoryOpen = false;
  ChapterName = name;
  if (Box) {
    static const std::string kChapterLayout = "\x8f\xcd\x96\xbc";  // 章名
    if (tagTXTLAYOUT* title = Box->FindTxtLayout(kChapterLayout)) Box->BeginText(title, 0, name.c_str());
  }
  if (auto e = OnChapter) e(name);
  WaitCounter = 0;
  SelectRectCount = 0;
  ReadChapter(name, true);
  Cursor = kBlockStart;
  ButtonX = ButtonY = ButtonDX = ButtonDY = 0;
  DrawOff = OffScreen = false;
  // Selects the first text layout, or the current one again when the box has none.
  if (Box) Box->SelectTxtLayout(Box->GetTxtLayoutCount() > 0 ? Box->GetTxtLayout(0) : Box->CurrentLayout);
  SceneState = {};
  FreeButtons();
  State = psRun;
  Suspended = false;
  Running = true;
}

int TSceanePlayer::SourceLineCount() const { return SourceLines ? SourceLines->Count() : 0; }

int TSceanePlayer::SkipComments(int line) const {
  if (line < 0) line = 0;
  // Blank lines and lines headed by ';' are passed over; -1 means nothing else is left.
  for (int i = line; i < SourceLineCount(); ++i) {
    const std::string& s = (*SourceLines)[i];
    if (!s.empty() && HeadCode(s) != ';') return i;
  }
  return -1;
}

int TSceanePlayer::NextSourceLine(int line) const {
  int i = SkipComments(line);
  // Turns that -1 into the line count, an index just past the end, where loops bounded by the
  // count stop.
  return i < 0 ? SourceLineCount() : i;
}

int TSceanePlayer::FindSceneLine(std::string_view name) const {
  for (int i = 0; i < SourceLineCount(); ++i) {
    const std::string& s = (*SourceLines)[i];
    if (HeadCode(s) == '@' && AfterHead(s) == name) return i;
  }
  return -1;
}

void TSceanePlayer::Jump(const std::string& targetIn) {
  // Accepts a label, "@chapter" or "@chapter:label". For "@ch2:start" the chapter is ch2 and the
  // label start; the chapter is loaded first because the label is then looked up in it.
  std::string target = targetIn;
  if (HeadCode(target) == '@') {
    std::string rest = AfterHead(target);
    std::string label, chapter;
    size_t colon = rest.find(':');  // never a trail byte
    if (colon != std::string::npos) {
      label = rest.substr(colon + 1);
      chapter = rest.substr(0, colon);
    } else {
      chapter = rest;
    }
    ChapterName = chapter;
    if (CompiledMode) {
      ReadChapter(chapter, true);
      Cursor = kBlockStart;
      SourceLine = 0;
      Suspended = false;
    } else {
      auto load = OnLoadSource;
      if (!load) {
        Stop();
        return;
      }
      SourceLines = load(chapter);
      SourceLine = FindSceneLine(chapter);
      if (SourceLine == -1) {
        Stop();
        return;
      }
      // Play goes on at the first real line below the '@' heading. SceneStartLine keeps that line
      // as the place where label searches begin.
      SourceLine = NextSourceLine(SourceLine + 1);
      NextLine = SceneStartLine = SourceLine;
      if (auto e = OnLineChange) e(this);
    }
    if (label.empty()) return;
    target = label;
  }
  if (auto e = OnJumpLabel)
    if (e(target) == -1) return;
  if (CompiledMode) {
    size_t pos = kBlockStart;
    while (pos < BlockSize) {
      uint8_t len = BlockBuffer[pos];
      // A zero length would keep the loop on the same record for good, and an overlong one would
      // lead past the block.
      if (len == 0 || pos + len > BlockSize) break;
      if (len >= 2 && BlockBuffer[pos + 1] == ':') {
        const char* p = reinterpret_cast<const char*>(&BlockBuffer[pos + 2]);
        // The length covers the whole record: a label "loop" with its NUL makes 7 bytes, 5 of them
        // text.
        if (std::string_view(p, strnlen(p, len - 2u)) == target) {
          // Lands after the label record, whereas text mode below lands on the label line itself.
          // The first match wins, and an unknown label leaves the position as it was.
          Cursor = pos + len;
          return;
        }
      }
      pos += len;
    }
  } else {
    for (int i = SceneStartLine < 0 ? 0 : SceneStartLine; i < SourceLineCount(); ++i) {
      const std::string& s = (*SourceLines)[i];
      if (HeadCode(s) == ':' && AfterHead(s) == target) {
        NextLine = i;
        return;
      }
    }
  }
}

void TSceanePlayer::JumpRecord(const uint8_t* rec) {
  // rec is a record buffer of kRecordBufferSize bytes, zeroed past the record.
  if (rec[2] == '!') {
    tagCALLDATA call;
    call.Scene = ChapterName;
    call.SceneStart = SceneStartLine;
    if (CompiledMode)
      call.Resume = Cursor;
    else
      call.Line = NextLine;
    // The return point is saved before Jump overwrites the chapter name and the position.
    CallStack.push_back(std::move(call));
  }
  const char* p = reinterpret_cast<const char*>(rec + 4);
  std::string target(p, strnlen(p, kRecordBufferSize - 4));
  // Jump tells a chapter target by its leading '@'; without it the text would be searched for as a
  // label.
  if (rec[3] == '@') target.insert(0, "@");
  Jump(target);
}

void TSceanePlayer::Return() {
  if (CallStack.empty()) {
    State = psEnded;
    return;
  }
  tagCALLDATA call = std::move(CallStack.back());
  CallStack.pop_back();
  ChapterName = call.Scene;
  if (CompiledMode) {
    // The caller's block is read from the file again even if the call stayed within one chapter,
    // and this read does not mark it seen.
    ReadChapter(ChapterName, false);
    Cursor = call.Resume;
    SourceLine = 0;
    Suspended = false;
  } else if (auto load = OnLoadSource) {
    SourceLines = load(ChapterName);
    // The saved line may be blank or a comment, so the position moves on to the next real one.
    SourceLine = NextSourceLine(call.Line);
    NextLine = SourceLine;
    // Label searches must start from the caller's scene again, not from the called one.
    SceneStartLine = call.SceneStart;
    if (auto e = OnLineChange) e(this);
  }
}

void TSceanePlayer::ClearCallStack() { CallStack.clear(); }
