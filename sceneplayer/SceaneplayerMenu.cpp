// The player's three image-button menus: the command bar built from Command.mbf, and the
// selection and sub menus that the script opens; their clicks, host words and filters.
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/SceaneplayerCompile.h"
#include "sceneplayer/Tmenuman.h"

namespace {

// クイックセーブデータ
const std::string kQuickSaveComment =
    "\x83\x4e\x83\x43\x83\x62\x83\x4e\x83\x5a\x81\x5b\x83\x75\x83\x66\x81\x5b\x83\x5e";

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

void TSceanePlayer::CreateCommandBar(int handle, const std::string& path) {
  delete CommandBar;
  CommandBar = new TMenuMan(Box);
  CommandBar->Load("Command", handle, path);
  CommandBar->OnFocus = TMenuCodeEvent::Bind<&TSceanePlayer::CommandBarFocus>(this);
  CommandBar->OnUnfocus = TMenuCodeEvent::Bind<&TSceanePlayer::CommandBarUnFocus>(this);
  CommandBar->OnClick = TMenuCodeEvent::Bind<&TSceanePlayer::CommandBarClick>(this);
}

void TSceanePlayer::CommandBarClick(int index) {
  const std::string key = CommandBar ? CommandBar->GetItemName(index) : "";
  if (key == "QSAVE") {
    SaveGame(QuickSaveFile, kQuickSaveComment);
    Suspended = false;
  } else if (key == "QLOAD") {
    LoadGame(QuickSaveFile);
  } else if (key == "SKIP") {
    const bool on = !SkipLocked;
    SetSkipActive(on);
    SkipLocked = on;
    // SetSkipActive shows the item only while a script runs; the click always does.
    if (CommandBar) {
      CommandBar->SetItemChecked(index, on);
      CommandBar->Draw();
    }
  } else if (key == "VREP") {
    if (VoiceCue[0] != 0)
      if (auto e = OnVoice) e(VoiceCue);
  } else if (key == "REW") {
    Rewind();
  }
}

void TSceanePlayer::DrawCommandBar() {
  if (!CommandBar) return;
  CommandBar->SetActive(true);
  CommandBar->Draw();
}

void TSceanePlayer::ShowSkipChecked(bool on) {
  if (!CommandBar) return;
  const int i = CommandBar->IndexOfItem("SKIP");
  if (i < 0 || (CommandBar->Items.Items[static_cast<size_t>(i)]->Checked != 0) == on) return;
  CommandBar->SetItemChecked(i, on);
  // Drawn only where the bar is on the screen.
  if (CommandBarShown) {
    CommandBar->Draw();
    Dirty = true;
  }
}

void TSceanePlayer::CommandBarFocus(int) {
  if (auto e = OnHostCommand) e("ComFocus");
}

void TSceanePlayer::CommandBarUnFocus(int) {
  if (auto e = OnHostCommand) e("ComUnFocus");
}

void TSceanePlayer::MenuFocus(int) {
  if (auto e = OnHostCommand) e("MenuFocus");
}

void TSceanePlayer::MenuUnFocus(int) {
  if (auto e = OnHostCommand) e("MenuUnFocus");
}

void TSceanePlayer::MenuClose(TMenuMan*) {
  if (auto e = OnHostCommand) e("MenuClose");
}

// A click on a script menu: the item's key (or "all") is where the script goes on.
void TSceanePlayer::ScriptMenuSelect(TMenuMan* menu) {
  if (!menu) return;
  const std::string label = menu->Label;
  // The menu as drawn becomes the background.
  if (Box && Bg) Box->CopyUnit(Bg, nullptr);
  Jump(label);
  State = psClickWait;
  Advance();
}

void TSceanePlayer::MenuSelect(int) { ScriptMenuSelect(SelectMenu); }
void TSceanePlayer::SubMenuSelect(int) { ScriptMenuSelect(SubMenu); }

void TSceanePlayer::FilterGalleryMenu() {
  if (!SelectMenu || !CompiledMode) return;
  for (int i = 0; i < SelectMenu->GetItemCount(); ++i) {
    const std::string k = SelectMenu->GetItemName(i);
    if (!IsCGSeen(k) && !IsCGSeen(k + "a") && !IsCGSeen(k + "b") && !IsCGSeen(k + "c"))
      SelectMenu->SetItemEnabled(i, false);
  }
}

void TSceanePlayer::FilterReplayMenu() {
  if (!SelectMenu || !CompiledMode) return;
  for (int i = 0; i < SelectMenu->GetItemCount(); ++i)
    if (!IsChapterSeen(SelectMenu->GetItemName(i))) SelectMenu->SetItemEnabled(i, false);
}

void TSceanePlayer::DeleteSelectMenu() {
  // Its destroy event raises "MenuClose"; the pointer is cleared first, so a handler that
  // looks at the player sees no menu.
  TMenuMan* m = SelectMenu;
  SelectMenu = nullptr;
  delete m;
}

void TSceanePlayer::DeleteSubMenu() {
  TMenuMan* m = SubMenu;
  SubMenu = nullptr;
  delete m;
}

// A script menu loaded from the archive member; null when the member does not open.
TMenuMan* TSceanePlayer::OpenScriptMenu(const std::string& name) {
  auto open = OnOpenFile;
  if (!open) return nullptr;
  std::string path;
  const int handle = open(name, &path);
  if (handle == -1) return nullptr;
  auto* menu = new TMenuMan(Box);
  // The pack keeps the file that holds it, not the menu's name.
  menu->Load(name, handle, path);
  return menu;
}

// A menu's base image becomes the picture of the scene; then the scene is shown.
void TSceanePlayer::ShowMenuBackground(TMenuMan* menu) {
  if (!Box || !Bg) return;
  if (TDIBUnit* background = menu->GetBackground()) {
    SceneState.CGCount = 0;
    Box->Put(Bg, background, 0, 0);
    Box->Put(nullptr, Bg, 0, 0);
    FreeLayers();
  } else if (menu == SelectMenu && Work) {
    Box->CopyUnit(Bg, Work);
  }
  Box->Put(nullptr, Bg, 0, 0);
}

void TSceanePlayer::SelOpen(const std::string& name) {
  DeleteSelectMenu();
  TMenuMan* menu = OpenScriptMenu(name);
  if (!menu) return;
  ClearButtons();
  SceneState.PartsCount = SceneState.Reserved = SceneState.ButtonCount = SceneState.WindowCount = 0;
  if (CommandBar) CommandBar->SetActive(false);
  if (Box) {
    Box->SelectTxtLayout(Box->GetTxtLayoutCount() > 0 ? Box->GetTxtLayout(0) : Box->CurrentLayout);
    CurrentLayout = Box->CurrentLayout;
  }
  CommandBarShown = WindowsDrawn = false;
  if (auto e = OnCommandBarVisible) e(false);
  if (auto e = OnStateChange) e(this);
  Dirty = true;
  SelectMenu = menu;
  SelectMenu->OnFocus = TMenuCodeEvent::Bind<&TSceanePlayer::MenuFocus>(this);
  SelectMenu->OnUnfocus = TMenuCodeEvent::Bind<&TSceanePlayer::MenuUnFocus>(this);
  SelectMenu->OnDestroy = TMenuNotifyEvent::Bind<&TSceanePlayer::MenuClose>(this);
  if (CGMode) FilterGalleryMenu();
  if (MemoryMode) FilterReplayMenu();
  ShowMenuBackground(SelectMenu);
  SelectMenu->OnClick = TMenuCodeEvent::Bind<&TSceanePlayer::MenuSelect>(this);
  SelectMenu->MouseMove(MouseX, MouseY);
  Present();
}

void TSceanePlayer::SubOpen(const std::string& name) {
  DeleteSubMenu();
  TMenuMan* menu = OpenScriptMenu(name);
  if (!menu) return;
  Dirty = true;
  SubMenu = menu;
  SubMenu->OnClick = TMenuCodeEvent::Bind<&TSceanePlayer::SubMenuSelect>(this);
  ShowMenuBackground(SubMenu);
  SubMenu->MouseMove(MouseX, MouseY);
  Present();
}

bool TSceanePlayer::MenuButtonStatement(uint8_t statement, const std::string& key) {
  if (!SelectMenu) return true;
  if (statement == stDownBt || statement == stDelBt) {
    const int i = SelectMenu->IndexOfItem(key);
    if (statement == stDownBt)
      SelectMenu->SetItemChecked(i, true);
    else
      SelectMenu->SetItemEnabled(i, false);
    return true;
  }
  if (key.empty()) return false;
  const bool all = key == "ALL", prefix = key[0] == '*';
  for (int i = 0; i < SelectMenu->GetItemCount(); ++i) {
    const std::string k = SelectMenu->GetItemName(i);
    if (all || (prefix ? StartsWith(k, key.substr(1)) : k == key)) SelectMenu->SetItemChecked(i, false);
  }
  return true;
}
