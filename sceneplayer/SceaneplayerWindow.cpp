// Message windows: selecting, opening, clearing, closing, hiding and redrawing them from their
// records in the saved state block, and the speakers' mouth animations.
#include <algorithm>
#include <cstring>

#include "sceneplayer/Sceaneplayer.h"

namespace {

const std::string kMainWindow = "\x83\x81\x83\x43\x83\x93";  // メイン
const std::string kSubWindow = "\x83\x54\x83\x75";           // サブ
const std::string kNovelWindow = "\x83\x6d\x83\x78\x83\x8b";  // ノベル
const std::string kPlateSuffix = "\x96\xbc\x91\x4f";         // 名前
const std::string kMouth = "mouse";

}  // namespace

bool TSceanePlayer::IsMainWindow(const tagTXTLAYOUT* layout) const { return layout && layout->Name == kMainWindow; }

tagWINDOWDATA* TSceanePlayer::CurrentWindowData() {
  const int w = SceneState.CurrentWindow;
  const int count = std::min(SceneState.WindowCount, kWindowRecords);
  return w >= 0 && w < count ? &SceneState.Windows[w] : nullptr;
}

tagTXTLAYOUT* TSceanePlayer::WindowLayout(const tagWINDOWDATA& window) const {
  if (!Box || window.LayoutIndex < 0 || window.LayoutIndex > INT16_MAX) return nullptr;
  return Box->GetTxtLayout(window.LayoutIndex);
}

void TSceanePlayer::SelectWindow(const std::string& name) {
  if (!Box) return;
  tagTXTLAYOUT* layout;
  if (name.empty()) {
    layout = CurrentLayout ? CurrentLayout : Box->GetTxtLayout(0);
  } else if (name[0] == '-') {
    CloseWindow(Box->FindTxtLayout(name.substr(1)));
    return;
  } else {
    layout = Box->FindTxtLayout(name);
  }
  if (IsMainWindow(layout)) CloseSubWindow();
  ActivateWindow(layout);
}

void TSceanePlayer::ActivateWindow(tagTXTLAYOUT* layout) {
  if (!Box) return;
  if (!layout) layout = Box->GetTxtLayout(0);
  if (!layout) return;
  layout->LineCount = 0;
  layout->Speaker.clear();
  layout->Visible = 1;
  if (layout->WindowImages.Items.empty()) {
    NovelWindow = true;
  } else {
    if (NovelWindow) ShowHalfBg();
    NovelWindow = false;
    Box->Background = Bg;
  }
  Box->CurrentLayout = layout;
  Box->CurrentIndex = layout == &Box->DefaultLayout ? -1 : layout->Index;
  CurrentLayout = layout;
  DeleteSurface(layout->WinUnit);
  Box->CalcTxtLayoutRect(layout);

  int count = std::clamp(SceneState.WindowCount, 0, kWindowRecords);
  int i = 0;
  while (i < count && SceneState.Windows[i].LayoutIndex != layout->Index) ++i;
  if (i == count) {
    // Every record taken (the game has four layouts): the last one is given over.
    if (count < kWindowRecords)
      ++count;
    else
      i = count - 1;
  }
  SceneState.WindowCount = count;
  SceneState.CurrentWindow = i;
  tagWINDOWDATA& w = SceneState.Windows[i];
  std::memset(&w, 0, sizeof w);
  w.LayoutIndex = layout->Index;
}

void TSceanePlayer::MakeSaveUnder(tagTXTLAYOUT* layout) {
  const RECT& b = layout->Bounds;
  const int w = b.right - b.left + 8, h = b.bottom - b.top;
  if (layout->WinUnit && (layout->WinUnit->Width != w || layout->WinUnit->Height != h)) DeleteSurface(layout->WinUnit);
  if (w <= 0 || h <= 0) return;
  if (!layout->WinUnit) layout->WinUnit = Box->NewUnit(w, h, "Win");
  Box->GetRect(layout->WinUnit, nullptr, b);
}

void TSceanePlayer::OpenWindow() {
  tagTXTLAYOUT* layout = CurrentLayout;
  if (!Box || !layout || CommandBarShown) return;
  Box->ColorIndex = 15;
  if (layout->WindowImages.Items.empty()) {
    ShowHalfBg();
    KeepScreenInMsg();
  } else {
    for (tagWINDOWIMAGE* image : layout->WindowImages.Items) Box->Compose(nullptr, Bg, image->Image, image->X, image->Y);
    WindowsDrawn = true;
    if (auto e = OnWindowOpen) e(this);
    if (auto e = OnStateChange) e(this);
    // The save-under holds the empty frame, so each new page starts from it.
    MakeSaveUnder(layout);
    CommandBarShown = true;
    if (IsMainWindow(layout)) DrawCommandBar();
    if (auto e = OnCommandBarVisible) e(CommandBarShown);
    if (!NovelWindow) DrawNamePlate();
  }
  CommandBarShown = true;
  if (auto e = OnCommandBarVisible) e(true);
  if (IsMainWindow(layout)) DrawCommandBar();
  Dirty = true;
}

void TSceanePlayer::ShowWindowFrame() {
  tagTXTLAYOUT* layout = CurrentLayout;
  if (!Box || !layout || !CommandBarShown || layout->WindowImages.Items.empty()) return;
  if (layout->WinUnit) {
    Box->Put(nullptr, layout->WinUnit, layout->Bounds.left, layout->Bounds.top);
  } else {
    const tagWINDOWIMAGE* first = layout->WindowImages.Items.front();
    Box->Compose(nullptr, Bg, first->Image, first->X, first->Y);
    if (IsMainWindow(layout)) DrawCommandBar();
  }
  Dirty = true;
}

void TSceanePlayer::EraseWindowImages(tagTXTLAYOUT* layout) {
  for (tagWINDOWIMAGE* image : layout->WindowImages.Items) Box->RestoreRect(nullptr, Bg, image->Image, image->X, image->Y);
  layout->Visible = 0;
  Dirty = true;
}

// Drops the record of a layout; the current window then stays on a window that still has its
// record (the one before, or the first), and with none left on the first layout, so the next
// text never lands in a closed window or an uncounted record.
bool TSceanePlayer::RemoveWindowRecord(int16_t layoutIndex, tagTXTLAYOUT* closed) {
  bool moved = false;
  const bool found = DropWindowRecord(SceneState, layoutIndex, &moved);
  const int count = std::clamp(SceneState.WindowCount, 0, kWindowRecords);
  if (!moved && CurrentLayout != closed) return found;
  // The index may come from a save and name no record at all.
  const int at = SceneState.CurrentWindow;
  tagTXTLAYOUT* next = at >= 0 && at < count ? WindowLayout(SceneState.Windows[at]) : nullptr;
  if (!next) next = Box->GetTxtLayout(0);
  if (next) {
    CurrentLayout = next;
    Box->CurrentLayout = next;
    Box->CurrentIndex = next->Index;
    if (count > 0) NovelWindow = next->WindowImages.Items.empty();
  }
  return found;
}

void TSceanePlayer::CloseWindow(tagTXTLAYOUT* layout) {
  if (!Box || !layout) return;
  EraseWindowImages(layout);
  if (tagTXTLAYOUT* plate = Box->FindTxtLayout(layout->Name + kPlateSuffix)) EraseWindowImages(plate);
  RemoveWindowRecord(layout->Index, layout);
}

void TSceanePlayer::CloseSubWindow() {
  if (!Box) return;
  tagTXTLAYOUT* sub = Box->FindTxtLayout(kSubWindow);
  if (!sub || !RemoveWindowRecord(sub->Index, sub)) return;
  EraseWindowImages(sub);
  if (tagTXTLAYOUT* plate = Box->FindTxtLayout(kSubWindow + kPlateSuffix)) EraseWindowImages(plate);
}

void TSceanePlayer::ToggleWindows() {
  if (!Box || !WindowToggleAllowed || !WindowsDrawn) return;
  if (!WindowsHidden) {
    WindowsHidden = true;
    if (NovelWindow) {
      StopCursor(ClickCursor);
      StopCursor(PageCursor);
    }
    Box->CopyUnit(Msg, nullptr);
    Box->Put(nullptr, Bg, 0, 0);
    CommandBarShown = false;
    if (auto e = OnWindowsEnable) e(false);
  } else {
    WindowsHidden = false;
    Box->Put(nullptr, Msg, 0, 0);
    CommandBarShown = !NovelWindow;
    if (auto e = OnWindowsEnable) e(true);
    RefreshHover();
  }
  if (auto e = OnCommandBarVisible) e(CommandBarShown);
  Present();
}

// The entries of a novel page typed again from the top, stored anew as they are typed; a click
// mark in the entry before moves the line down.
void TSceanePlayer::RetypeNovelPage(tagWINDOWDATA& w, tagTXTLAYOUT* layout) {
  layout->LineCount = layout->CharCount = layout->TextLength = 0;
  // The entries are stored again in place while they are read, so read from a copy.
  char page[kPageSize];
  std::memcpy(page, w.Page, kPageSize);
  const int32_t entries = w.Entries;
  size_t pos = 0;
  for (int32_t k = 0; k < entries && pos < kPageSize; ++k) {
    const uint8_t len = static_cast<uint8_t>(page[pos]);
    if (len < 2 || pos + len > kPageSize) break;
    if (State == psClickMark) ++layout->LineCount;
    AddMessageLine(w, reinterpret_cast<const uint8_t*>(page + pos));
    pos += len;
  }
}

// The page of a window with pictures drawn line by line from its top, as it stands.
void TSceanePlayer::DrawWindowPage(tagTXTLAYOUT* layout, const tagWINDOWDATA& w) {
  layout->LineCount = layout->CharCount = layout->TextLength = 0;
  layout->Speaker = StateString(w.Speaker);
  size_t pos = 0;
  for (int32_t k = 0; k < w.Entries && pos < kPageSize; ++k) {
    const uint8_t len = static_cast<uint8_t>(w.Page[pos]);
    if (len < 2 || pos + len > kPageSize) break;
    std::memcpy(MessageRecord, w.Page + pos, len);
    std::memset(MessageRecord + len, 0, sizeof MessageRecord - len);
    Box->BeginText(layout, layout->LineCount, reinterpret_cast<const char*>(MessageRecord + 2));
    DrawMessageLine(layout, MessageRecord);
    pos += len;
  }
}

void TSceanePlayer::RedrawWindows() {
  if (!Box) return;
  // The windows are drawn again, so they are not hidden: a new game or a load while they were
  // hidden would otherwise leave Step waiting for a right click that cannot come.
  WindowsHidden = false;
  const int state = State;
  const int count = std::clamp(SceneState.WindowCount, 0, kWindowRecords);
  for (int i = 0; i < count; ++i) {
    tagWINDOWDATA& w = SceneState.Windows[i];
    tagTXTLAYOUT* layout = WindowLayout(w);
    if (!layout) continue;  // a record from a damaged or foreign save
    const int line = layout->LineCount;
    if (layout->Name == kNovelWindow) {
      ShowHalfBg();
      KeepScreenInMsg();
      layout->LineCount = layout->CharCount = layout->TextLength = 0;
      // Only a click mark in the entry before moves the line down: the state the player was in
      // (a wait at a click mark, before a load) would move the first entry and store the page
      // a second time after itself.
      State = psRun;
      RetypeNovelPage(w, layout);
      continue;
    }
    Box->ColorIndex = 15;
    if (CurrentLayout && CurrentLayout->WindowImages.Items.empty()) ShowHalfBg();
    KeepScreenInMsg();
    for (tagWINDOWIMAGE* image : layout->WindowImages.Items) Box->Compose(nullptr, Bg, image->Image, image->X, image->Y);
    if (!layout->WindowImages.Items.empty()) {
      WindowsDrawn = true;
      if (auto e = OnWindowOpen) e(this);
      if (auto e = OnStateChange) e(this);
      if (IsMainWindow(layout)) DrawCommandBar();
    }
    MakeSaveUnder(layout);
    CommandBarShown = true;
    // The window that takes the next text keeps its empty frame.
    if (PeekWindow() == layout->Index) continue;
    DrawWindowPage(layout, w);
    if (auto e = OnCommandBarVisible) e(CommandBarShown);
    layout->LineCount = line;
  }
  State = state;
  Dirty = true;
}

void TSceanePlayer::SyncMouseAnims() {
  if (!Box) return;
  const std::string speaker = CurrentLayout ? CurrentLayout->Speaker : std::string();
  for (SOANM* anim : Animations) {
    if (anim->SeqName.compare(kMouth) <= 0) continue;
    if (anim->OwnerName == speaker)
      Box->ReleaseSOANM(anim);
    else
      Box->ResetSOANM(anim);
  }
}

void TSceanePlayer::ResetMouseAnims() {
  if (!Box) return;
  for (SOANM* anim : Animations)
    if (anim->SeqName.compare(kMouth) >= 0) Box->ResetSOANM(anim);
}
