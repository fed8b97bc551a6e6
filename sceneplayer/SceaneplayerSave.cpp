// The save image: the running game as one block of bytes (header, thumbnail, the saved state
// block, flags, registers, the script positions, the open menu) written to a slot, and read
// back: a file is checked whole before anything of the running game changes, then the scene
// is rebuilt from it step by step.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Reader.h"
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/Tmenuman.h"

namespace {

constexpr char kMagic[4] = {'M', 'O', 'R', '0'};
constexpr size_t kHeaderChapter = 64;
constexpr size_t kHeaderComment = 256;
constexpr size_t kCommentBytes = 254;  // the last two bytes of the field stay zero
constexpr size_t kSavedFlags = 256;
constexpr int kSavedRegisters = 128;
constexpr int kMusicRegister = 127;
constexpr size_t kPositionChapter = 128;
constexpr size_t kPositionSize = 132;
constexpr size_t kMenuName = 64;
constexpr size_t kMenuSize = 76;
constexpr size_t kTailSize = 4096;
constexpr size_t kFixedSize = 4 + kHeaderChapter + kHeaderComment + kSceneStateSize + kSavedFlags +
                              2 * kSavedRegisters + kPositionSize + kMenuSize + kTailSize;
// No save comes near this; a larger file is not read at all.
constexpr int64_t kLargestSave = 64 << 20;
constexpr size_t kBlockStart = 4;
constexpr int kLayerSlots = 8;

const std::string kNovelWindow = "\x83\x6d\x83\x78\x83\x8b";  // ノベル
const std::string kChapterLayout = "\x8f\xcd\x96\xbc";        // 章名
const std::string kSubWindow = "\x83\x54\x83\x75";            // サブ

int64_t ImageBytes(int thumbSize, int64_t calls) {
  return static_cast<int64_t>(kFixedSize) + thumbSize + static_cast<int64_t>(kPositionSize) * calls;
}

// A string field of the file: whole characters, at most limit bytes, zero-filled to its end.
void PutString(platform::Writer& w, std::string_view s, size_t field, size_t limit) {
  char buffer[kHeaderComment] = {};
  SetStateString(buffer, limit + 1, s);
  w.Bytes(buffer, field);
}

// The states a step knows; a file with any other would leave the game stuck.
bool KnownState(int32_t s) {
  switch (s) {
    case psClickWait: case psRun: case psTyping: case psFade: case psScroll: case psCountedWait:
    case psIdle: case psClickMark: case psPageMark: case psTimedWait: case psWipe: case psMovie:
    case psEnded:
      return true;
    default:
      return false;
  }
}

// What a game saved in a state goes on with after a load. A line being typed is stored whole
// in its page, which the load draws; the data of a fade, scroll or wipe is in no file, and the
// load shows the scene they were heading for: both go on with the next record.
int GoOnState(int s) {
  return s == psTyping || s == psFade || s == psScroll || s == psWipe ? psRun : s;
}

// Where a scroll under way leaves its picture on one axis: an axis that moves reaches its
// target; one that never moved jumps there, while the other axis moves, only when the target is
// not above it.
int ScrollEnd(int pos, int step, int to, bool moving) {
  if (!moving) return pos;
  if (step != 0) return to;
  return pos >= to ? to : pos;
}

// Every entry of the page lies inside it.
bool PageFits(const tagWINDOWDATA& w) {
  if (w.Entries < 0) return false;
  size_t pos = 0;
  for (int32_t i = 0; i < w.Entries; ++i) {
    if (pos >= kPageSize) return false;
    const uint8_t len = static_cast<uint8_t>(w.Page[pos]);
    if (len < 2 || pos + len > kPageSize) return false;
    pos += len;
  }
  return true;
}

// Where the records of a block begin, by offset from its start: every record up to its end
// record, and the block's end when no end record comes before it. A position anywhere else (in
// a record, past the end record) is no place the script can go on from.
std::vector<bool> RecordStarts(const std::vector<uint8_t>& block, size_t size) {
  std::vector<bool> starts(size + 1);
  size_t pos = kBlockStart;
  while (pos < size) {
    starts[pos] = true;
    const uint8_t len = block[pos];
    if (len == 0) return starts;
    pos += len;
  }
  if (pos == size) starts[size] = true;
  return starts;
}

struct SavedPosition {
  std::string Chapter;
  int32_t Offset = 0;
};

SavedPosition ReadPosition(platform::Reader& r) {
  SavedPosition p;
  p.Chapter = r.FixedString(kPositionChapter);
  p.Offset = r.I32();
  return p;
}

}  // namespace

// A save file as read and checked, ready to replace the running game.
struct TSceanePlayer::SaveFile {
  std::vector<uint8_t> Bytes;
  std::unique_ptr<tagSCENESTATE> State = std::make_unique<tagSCENESTATE>();
  uint8_t Flags[kSavedFlags] = {};
  int16_t Registers[kSavedRegisters] = {};
  SavedPosition Position;
  std::vector<SavedPosition> Calls;
  std::string MenuName;
  bool MenuActive = false;
  int32_t MenuX = 0, MenuY = 0;
  // The block of the position's chapter, read from the scenario file.
  std::vector<uint8_t> Block;
  size_t BlockSize = 0;
};

int TSceanePlayer::SaveImageSize(int calls) const { return static_cast<int>(ImageBytes(ThumbSize, calls)); }

// ---- building and writing ----

int TSceanePlayer::SavedState() const {
  if (State == psFade && CGMode) return psClickWait;
  if (State == psFade || State == psScroll || State == psWipe) return GoOnState(EffectReturnState);
  return GoOnState(State);
}

// A box filter over 4 x 4 pixels of the screen, rows bottom-up as a 24-bit picture holds them.
// Four rows are added byte by byte first (a loop the compiler vectorises), then each group of
// four pixels of the sums.
void TSceanePlayer::MakeThumbnail(uint8_t* out) const {
  const TDIBUnit* screen = Box ? Box->Screen : nullptr;
  if (!screen || screen->BytesPerPixel < 3 || ThumbWidth <= 0 || ThumbHeight <= 0) return;
  if (screen->Width < ThumbWidth * 4 || screen->Height < ThumbHeight * 4) return;
  const size_t bpp = static_cast<size_t>(screen->BytesPerPixel);
  const size_t span = static_cast<size_t>(ThumbWidth) * 4 * bpp;
  const size_t rowBytes = static_cast<size_t>(ThumbWidth) * 3;
  std::vector<uint16_t> rows(span);
  for (int ty = 0; ty < ThumbHeight; ++ty) {
    std::fill(rows.begin(), rows.end(), uint16_t{0});
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = screen->PixelAt(0, ty * 4 + k);
      uint16_t* sum = rows.data();
      for (size_t i = 0; i < span; ++i) sum[i] = static_cast<uint16_t>(sum[i] + p[i]);
    }
    uint8_t* row = out + static_cast<size_t>(ThumbHeight - 1 - ty) * rowBytes;
    const uint16_t* sum = rows.data();
    for (int tx = 0; tx < ThumbWidth; ++tx, sum += 4 * bpp, row += 3)
      for (size_t c = 0; c < 3; ++c)
        row[c] = static_cast<uint8_t>((sum[c] + sum[bpp + c] + sum[2 * bpp + c] + sum[3 * bpp + c] + 8) / 16);
  }
}

void TSceanePlayer::BuildSaveImage(const std::string& comment) {
  Suspended = true;
  const int calls = static_cast<int>(CallStack.size());
  // The block's button count already names exactly the records of the buttons shown (buttons
  // that could not be made take none, nor do register buttons), so it stays as it is.
  SceneState.CallDepth = calls + 1;
  SceneState.ButtonCount = std::clamp(SceneState.ButtonCount, 0, kButtonRecords);
  SceneState.State = SavedState();
  SceneState.Mode = Mode;
  SaveSize = SaveImageSize(calls);
  if (SaveMemory) SaveMemory = platform::GlobalFree(SaveMemory);
  SaveImage = nullptr;
  SaveMemory = platform::GlobalAlloc(platform::kGmemMoveable | platform::kGmemZeroInit, static_cast<size_t>(SaveSize));
  if (!SaveMemory) {
    SaveSize = 0;
    return;
  }
  SaveImage = platform::GlobalLock(SaveMemory);

  platform::Writer w;
  w.Data().reserve(static_cast<size_t>(SaveSize));
  w.Bytes(kMagic, sizeof kMagic);
  PutString(w, ChapterName, kHeaderChapter, kHeaderChapter - 1);
  PutString(w, comment, kHeaderComment, kCommentBytes);

  std::vector<uint8_t> bytes(static_cast<size_t>(ThumbSize));
  MakeThumbnail(bytes.data());
  w.Bytes(bytes.data(), bytes.size());

  // An effect under way is saved as it ends, which is what the load shows: a scroll where it
  // leaves its picture, a fade of pictures composed off screen with the sub window closed.
  auto saved = std::make_unique<tagSCENESTATE>(SceneState);
  if (State == psScroll && saved->CGCount >= 1) {
    const bool moving = ScrollDX != 0 || ScrollDY != 0;
    saved->CG[0].X = static_cast<int16_t>(ScrollEnd(ScrollX, ScrollDX, ScrollToX, moving));
    saved->CG[0].Y = static_cast<int16_t>(ScrollEnd(ScrollY, ScrollDY, ScrollToY, moving));
  }
  if (State == psFade && OffScreen && Box)
    if (const tagTXTLAYOUT* sub = Box->FindTxtLayout(kSubWindow)) DropWindowRecord(*saved, sub->Index);
  bytes.assign(kSceneStateSize, 0);
  WriteSceneState(*saved, bytes.data());
  w.Bytes(bytes.data(), bytes.size());

  w.Bytes(Flags, kSavedFlags);
  Registers[kMusicRegister] = static_cast<int16_t>(CurrentMusic);
  for (int i = 0; i < kSavedRegisters; ++i) w.I16(Registers[i]);

  PutString(w, ChapterName, kPositionChapter, kPositionChapter - 1);
  w.I32(static_cast<int32_t>(Cursor));
  for (const tagCALLDATA& call : CallStack) {
    PutString(w, call.Scene, kPositionChapter, kPositionChapter - 1);
    w.I32(static_cast<int32_t>(call.Resume));
  }
  if (SelectMenu) {
    PutString(w, SelectMenu->Name, kMenuName, kMenuName - 1);
    w.U8(SelectMenu->Active ? 1 : 0);
    w.Zeros(3);
    w.I32(SelectMenu->LastX);
    w.I32(SelectMenu->LastY);
  } else {
    w.Zeros(kMenuSize);
  }
  w.Zeros(kTailSize);
  std::memcpy(SaveImage, w.Data().data(), std::min(w.Data().size(), static_cast<size_t>(SaveSize)));
}

bool TSceanePlayer::SaveGame(const std::string& path, const std::string& comment) {
  FlushMessage();
  BuildSaveImage(comment);
  if (!SaveImage) return false;
  return platform::ReplaceFile(path, SaveImage, static_cast<size_t>(SaveSize));
}

// ---- reading and checking ----

bool TSceanePlayer::ReadSaveFile(const std::string& path, SaveFile& file) const {
  if (!Box || ScenarioPath.empty()) return false;
  const int h = platform::FileOpen(path);
  if (h < 0) return false;
  const int64_t size = platform::FileSizeOf(h);
  bool whole = size >= ImageBytes(ThumbSize, 0) && size <= kLargestSave;
  if (whole) {
    file.Bytes.resize(static_cast<size_t>(size));
    platform::Reader in = platform::Reader::FromFile(h, size);
    whole = in.Bytes(file.Bytes.data(), file.Bytes.size());
  }
  platform::FileClose(h);
  if (!whole) return false;

  platform::Reader r(file.Bytes.data(), file.Bytes.size());
  uint8_t magic[sizeof kMagic];
  r.Bytes(magic, sizeof magic);
  if (std::memcmp(magic, kMagic, sizeof kMagic) != 0) return false;
  r.Skip(kHeaderChapter + kHeaderComment + static_cast<size_t>(ThumbSize));
  const uint8_t* block = r.Take(kSceneStateSize);
  if (!block) return false;
  tagSCENESTATE& s = *file.State;
  ReadSceneState(block, s);
  r.Bytes(file.Flags, kSavedFlags);
  for (int16_t& v : file.Registers) v = r.I16();
  file.Position = ReadPosition(r);
  // The call depth says how many entries follow, and the file must hold exactly those.
  if (s.CallDepth < 1 || (s.CallDepth - 1) > (size - ImageBytes(ThumbSize, 0)) / static_cast<int64_t>(kPositionSize) ||
      size != ImageBytes(ThumbSize, s.CallDepth - 1))
    return false;
  for (int i = 1; i < s.CallDepth; ++i) file.Calls.push_back(ReadPosition(r));
  file.MenuName = r.FixedString(kMenuName);
  file.MenuActive = r.U8() != 0;
  r.Skip(3);
  file.MenuX = r.I32();
  file.MenuY = r.I32();
  r.Skip(kTailSize);
  if (r.Failed() || !r.AtEnd()) return false;

  // Every count within its records, every window on a layout of this engine with its page
  // inside its store, and a state the player knows.
  if (s.CGCount < 0 || s.CGCount > kCGRecords || s.WindowCount < 0 || s.WindowCount > kWindowRecords ||
      s.PartsCount < 0 || s.PartsCount > kPartsRecords || s.ButtonCount < 0 || s.ButtonCount > kButtonRecords)
    return false;
  if (!KnownState(s.State)) return false;
  if (s.WindowCount > 0 && (s.CurrentWindow < 0 || s.CurrentWindow >= s.WindowCount)) return false;
  for (int i = 0; i < s.WindowCount; ++i) {
    const tagWINDOWDATA& w = s.Windows[i];
    if (w.LayoutIndex < 0 || w.LayoutIndex >= Box->GetTxtLayoutCount() || !PageFits(w)) return false;
  }

  // The position and every return point lie on a record of a chapter this scenario has. Each
  // chapter is read and walked once, however many entries name it.
  if (!ReadChapterBlock(file.Position.Chapter, file.Block, file.BlockSize)) return false;
  std::map<std::string, std::vector<bool>> starts;
  starts.emplace(file.Position.Chapter, RecordStarts(file.Block, file.BlockSize));
  auto onRecord = [&](const SavedPosition& p) {
    auto it = starts.find(p.Chapter);
    if (it == starts.end()) {
      std::vector<uint8_t> other;
      size_t otherSize = 0;
      if (!ReadChapterBlock(p.Chapter, other, otherSize)) return false;
      it = starts.emplace(p.Chapter, RecordStarts(other, otherSize)).first;
    }
    return p.Offset >= 0 && static_cast<size_t>(p.Offset) < it->second.size() && it->second[static_cast<size_t>(p.Offset)];
  };
  if (!onRecord(file.Position)) return false;
  return std::all_of(file.Calls.begin(), file.Calls.end(), onRecord);
}

// ---- loading ----

bool TSceanePlayer::LoadGame(const std::string& path) {
  SaveFile file;
  if (!ReadSaveFile(path, file)) return false;

  ResetForLoad();
  if (SaveMemory) SaveMemory = platform::GlobalFree(SaveMemory);
  SaveImage = nullptr;
  SaveSize = 0;
  SaveMemory = platform::GlobalAlloc(platform::kGmemMoveable, file.Bytes.size());
  if (SaveMemory) {
    SaveImage = platform::GlobalLock(SaveMemory);
    std::memcpy(SaveImage, file.Bytes.data(), file.Bytes.size());
    SaveSize = static_cast<int>(file.Bytes.size());
  }

  ClearCG();
  SceneState = *file.State;
  Mode = SceneState.Mode;
  if (auto e = OnMode) e(Mode);
  std::memcpy(Flags, file.Flags, kSavedFlags);
  std::copy(std::begin(file.Registers), std::end(file.Registers), Registers);

  // The block is the one the checks read: the cursor and every look-ahead of the redraw
  // read it from here on.
  ChapterName = file.Position.Chapter;
  if (tagTXTLAYOUT* title = Box->FindTxtLayout(kChapterLayout)) Box->BeginText(title, 0, ChapterName.c_str());
  BlockBuffer.swap(file.Block);
  BlockSize = file.BlockSize;
  Cursor = static_cast<size_t>(file.Position.Offset);
  for (const SavedPosition& p : file.Calls) {
    tagCALLDATA call;
    call.Scene = p.Chapter;
    call.Resume = static_cast<size_t>(p.Offset);
    CallStack.push_back(std::move(call));
  }

  SkipActive = SkipLocked = false;
  ShowSkipChecked(false);
  AutoMode = false;
  WindowToggleAllowed = true;
  WaitCounter = 0;
  SelectRectCount = 0;
  InitCursorParts();

  RebuildLayers();
  RebuildMenu(file);
  RedrawSavedWindows();
  if (SceneState.WindowCount >= 1) {
    tagTXTLAYOUT* layout = WindowLayout(SceneState.Windows[SceneState.CurrentWindow]);
    CurrentLayout = Box->CurrentLayout = layout;
    Box->CurrentIndex = layout->Index;
    // A window without pictures types as a novel page, whatever its name.
    NovelWindow = layout->Name == kNovelWindow || layout->WindowImages.Items.empty();
  } else if (tagTXTLAYOUT* first = Box->GetTxtLayout(0)) {
    first->Visible = 1;
    CurrentLayout = Box->CurrentLayout = first;
    Box->CurrentIndex = first->Index;
  }
  RedrawParts();
  RebuildButtons();

  SkipActive = false;
  WaitCounter = 0;
  if (Registers[kMusicRegister] != 0) PlayMusic(Registers[kMusicRegister]);
  State = GoOnState(SceneState.State);
  // How long a timed wait had left is in no file: it is over at the next step.
  if (State == psTimedWait) Deadline = platform::TimeGetTime();
  DrawOff = OffScreen = false;
  Dirty = true;
  Suspended = false;
  Running = true;
  HistoryOpen = false;
  if (HistoryScrollBar) HistoryScrollBar->SetVisible(false);
  if (auto e = OnWindowsEnable) e(true);
  if (auto e = OnStateChange) e(this);
  Present();
  return true;
}

// The running game goes: sound, everything shown, the script's position, and the scene.
void TSceanePlayer::ResetForLoad() {
  StopMusic();
  StopSounds();
  FreeAnimations();
  FreeButtons();
  FreeLayers();
  ClearLinkWords();
  DeleteScriptMenus();

  std::memset(VoiceCue, 0, sizeof VoiceCue);
  Suspended = true;
  Running = false;
  CompiledMode = true;
  SourceLine = 0;
  ClearCallStack();
  Backlog.Clear();
  if (auto e = OnStopVoice) e(this);

  // Nothing of a transition under way reaches the loaded game.
  WipeImage.reset();
  WipeFront = 0;
  SkipThisStep = false;
  WindowsHidden = false;
  // The redraw of the pages reads the marks of their lines from here.
  State = psRun;
  // Faces are not drawn again by a load: none is left to be erased later.
  for (tagTXTLAYOUT* layout : Box->Layouts.Items)
    for (const auto& face : ShownFaces)
      if (face && layout->Face == face.get()) layout->Face = nullptr;
  ShownFaces.clear();

  ButtonX = ButtonY = ButtonDX = ButtonDY = 0;
  DrawOff = OffScreen = false;
  Box->SelectTxtLayout(Box->GetTxtLayoutCount() > 0 ? Box->GetTxtLayout(0) : Box->CurrentLayout);
  SceneState = {};
  FreeButtons();
  ActivateWindow(nullptr);
}

void TSceanePlayer::RebuildLayers() {
  if (!Bg) return;
  const int n = std::clamp(SceneState.CGCount, 0, kCGRecords);
  for (int i = 0; i < n; ++i) {
    const tagCGDATA& cg = SceneState.CG[i];
    const std::string name = StateString(cg.Name);
    int handle = -1;
    if (auto open = OnOpenCG) {
      int number = -1;
      handle = open(name, number);
    } else if (PlainFileName(name)) {
      handle = platform::FileOpen("BMP\\" + name + ".bmp");
    }
    // A picture that no longer opens is left out; its record stays.
    if (handle < 0) continue;
    TDIBUnit* pic = Box->LoadUnit(handle, "PIC");
    platform::FileClose(handle);
    if (pic->Width == 0) {
      Box->DeleteUnit(pic);
      continue;
    }
    pic->Name = name;
    Box->Put(Bg, pic, cg.X, cg.Y);
    if (i < kLayerSlots)
      Layers[i] = pic;
    else
      Box->DeleteUnit(pic);
    CGX = cg.X;
    CGY = cg.Y;
  }
  Box->Put(Box->Screen, Bg, 0, 0);
  // The picture being prepared is the scene shown: nothing of this session's is left there.
  if (Work) Box->CopyUnit(Work, Bg);
}

void TSceanePlayer::RebuildMenu(const SaveFile& file) {
  if (file.MenuName.empty()) return;
  TMenuMan* menu = OpenScriptMenu(file.MenuName);
  if (!menu) return;
  SelectMenu = menu;
  menu->MouseMove(file.MenuX, file.MenuY);
  menu->Draw();
  if (TDIBUnit* background = menu->GetBackground())
    Box->Put(Bg, background, 0, 0);
  else if (Bg)
    Box->CopyUnit(Bg, Box->Screen);
  if (file.MenuActive)
    menu->OnClick = TMenuCodeEvent::Bind<&TSceanePlayer::MenuSelect>(this);
  else
    menu->SetActive(false);
}

// Every window record drawn with its whole page; no event is raised and the command bar takes
// no clicks until a window opens again. Each layout's line count comes back afterwards, but for
// a novel page, which keeps the line it reached.
void TSceanePlayer::RedrawSavedWindows() {
  const int count = std::clamp(SceneState.WindowCount, 0, kWindowRecords);
  for (int i = 0; i < count; ++i) SceneState.Windows[i].WritePos = PageWritePos(SceneState.Windows[i]);
  std::vector<std::pair<tagTXTLAYOUT*, int>> lines;
  for (int i = 0; i < count; ++i)
    if (tagTXTLAYOUT* layout = WindowLayout(SceneState.Windows[i]))
      if (std::none_of(lines.begin(), lines.end(), [layout](const auto& l) { return l.first == layout; }))
        lines.emplace_back(layout, layout->LineCount);
  for (int i = 0; i < count; ++i) {
    tagWINDOWDATA& w = SceneState.Windows[i];
    tagTXTLAYOUT* layout = WindowLayout(w);
    if (!layout) continue;
    if (layout->Name == kNovelWindow) {
      ShowHalfBg();
      KeepScreenInMsg();
      RetypeNovelPage(w, layout);
      std::erase_if(lines, [layout](const auto& l) { return l.first == layout; });
      continue;
    }
    Box->ColorIndex = 15;
    if (CurrentLayout && CurrentLayout->WindowImages.Items.empty()) ShowHalfBg();
    KeepScreenInMsg();
    for (tagWINDOWIMAGE* image : layout->WindowImages.Items) Box->Compose(nullptr, Bg, image->Image, image->X, image->Y);
    if (!layout->WindowImages.Items.empty()) {
      WindowsDrawn = true;
      if (IsMainWindow(layout)) DrawCommandBar();
    }
    MakeSaveUnder(layout);
    DrawWindowPage(layout, w);
  }
  for (const auto& [layout, line] : lines) layout->LineCount = line;
  Dirty = true;
}

// Buttons from their records, in order. One that cannot be made again (its layout, set or
// pack is gone) is dropped with its record, so the records stay those of the buttons shown.
void TSceanePlayer::RebuildButtons() {
  const int n = std::clamp(SceneState.ButtonCount, 0, kButtonRecords);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    const tagBUTTONDATA d = SceneState.Buttons[i];
    auto* b = new tagSBUTTON;
    b->Name = StateString(d.Name);
    b->Label = StateString(d.Label);
    b->Target = StateString(d.Target);
    b->X = d.X;
    b->Y = d.Y;
    b->Kind = d.Kind;
    bool made = false;
    if (d.Kind == kButtonAnim || d.Kind == kButtonCel) {
      made = MakeBalButton(b);
    } else if (d.Kind == kButtonPair) {
      // An image pair is made again from its pack, as it was shown.
      made = MakePairButton(b);
    } else if (tagTXTLAYOUT* layout = Box->FindTxtLayout(b->Name)) {
      made = MakeTextButton(b, layout, false);
      if (made) {
        b->X = d.X;
        b->Y = d.Y;
        b->Left = d.Rect[0];
        b->Top = d.Rect[1];
        b->Right = d.Rect[2];
        b->Bottom = d.Rect[3];
        Box->Compose(nullptr, Bg, b->NormalImage, b->X, b->Y);
      }
    }
    if (!made) {
      ReleaseButton(b);
      continue;
    }
    b->Recorded = true;
    Buttons.push_back(b);
    SceneState.Buttons[kept++] = d;
  }
  SceneState.ButtonCount = kept;
  Dirty = true;
}
