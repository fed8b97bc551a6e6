// Pictures: the 'G' and 'E' records, the fade, scroll and strip-wipe steps, composing off
// screen, clearing the layers and the CG-seen table.
#include <cstring>

#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Reader.h"
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/Tmenuman.h"

namespace {

constexpr char kCaption[] = "\x96\xb6\x8c\x8e\x8a\xd9";  // 霧月館
constexpr char kMsgNoCG[] = "\x91\xb6\x8d\xdd\x82\xb5\x82\xc8\x82\xa2\x82\x62\x82\x66\x3a";  // 存在しないＣＧ:
constexpr char kMsgCGRange[] = "\x82\x62\x82\x66\x94\xd4\x8d\x86\x82\xaa\x94\xcd\x88\xcd\x8a\x4f";  // ＣＧ番号が範囲外

constexpr int kCGSeenCount = 1024;
constexpr int kLayerSlots = 8;
constexpr int kWipeStrip = 16;
constexpr int kWipeStrips = 15;

enum : int16_t { kFade = 0, kQuick = 1, kScroll = 2, kBack = 3 };  // 'G' effects

}  // namespace

// ---- the 'G' record ----

void TSceanePlayer::ShowCG(const uint8_t* rec) {
  if (!Box || !Bg || !Work) return;
  if (rec[0] == 3) {
    // Clear form: every picture, and with them the menus, link words and buttons, go.
    DeleteScriptMenus();
    FreeLayers();
    ClearLinkWords();
    ClearSceneButtons();
    if (OffScreen) {
      Work->Clear();
      return;
    }
    Bg->Clear();
    Box->Put(Box->Screen, Bg, 0, 0);
    CommandBarShown = WindowsDrawn = false;
    if (auto e = OnCommandBarVisible) e(false);
    SceneState.CGCount = SceneState.PartsCount = SceneState.Reserved = 0;
    SceneState.ButtonCount = SceneState.WindowCount = 0;
    DeactivateCommandBar();
    CurrentLayout = Box->GetTxtLayout(0);
    if (auto e = OnStateChange) e(this);
    Dirty = true;
    return;
  }

  platform::Reader r(rec, kRecordBufferSize);
  r.Seek(2);
  int16_t effect = r.I16();
  int x = r.I16();
  int y = r.I16();
  const std::string name = r.FixedString(r.Remaining());

  if (SceneState.CGCount == 1 && StateString(SceneState.CG[0].Name) == name) {
    if (effect != kScroll) return;  // the picture is already shown
    if (EffectLevel == 2) {
      effect = kQuick;  // no scrolling: shown again at once
    } else {
      const int divisor = EffectLevel == 0 ? 8 : 16;
      ScrollToX = x;
      ScrollToY = y;
      ScrollX = CGX;
      ScrollY = CGY;
      ScrollDX = (x - CGX) / divisor;
      ScrollDY = (y - CGY) / divisor;
      State = psScroll;
      ClearLinkWords();
      ClearSceneButtons();
      FreeAnimations();
      SceneState.PartsCount = SceneState.Reserved = SceneState.ButtonCount = 0;
      return;
    }
  }

  // Open the picture: through the archive's index, or as a file of the "BMP" folder.
  int handle = -1;
  if (auto open = OnOpenCG) {
    int number = -1;
    handle = open(name, number);
    if (handle < 0) {
      platform::ShowMessageBox(kCaption, std::string(kMsgNoCG) + name);
      return;
    }
    MarkCGSeen(name, number);
  } else {
    // The name comes from the scenario: it may name a file of that folder only.
    if (!PlainFileName(name)) return;
    handle = platform::FileOpen("BMP\\" + name + ".bmp");
    if (handle < 0) return;
  }
  TDIBUnit* pic = Box->LoadUnit(handle, "PIC");
  platform::FileClose(handle);
  if (pic->Width == 0) {
    // A damaged record counts as a missing picture: nothing changes.
    Box->DeleteUnit(pic);
    if (OnOpenCG) platform::ShowMessageBox(kCaption, std::string(kMsgNoCG) + name);
    return;
  }
  pic->Name = name;
  x += pic->OffsetX;
  y += pic->OffsetY;

  // A full-screen picture at the origin starts the scene afresh.
  if (pic->Width >= ScreenWidth && pic->Height >= ScreenHeight && pic->GetBitCount() == 24 && x <= 0 && y <= 0) {
    DeleteScriptMenus();
    FreeLayers();
    ClearLinkWords();
    ClearSceneButtons();
    FreeAnimations();
    SceneState.PartsCount = SceneState.Reserved = SceneState.ButtonCount = 0;
  }
  if (!OffScreen) {
    Box->CopyUnit(Work, Bg);
    SceneState.WindowCount = 0;
    DeactivateCommandBar();
    CurrentLayout = Box->GetTxtLayout(0);
  }
  Box->Put(Work, pic, x, y);
  AddLayer(pic, name, x, y);
  if (OffScreen) return;  // shown by .drawscr

  if (EffectLevel == 2 || DrawOff || effect == kQuick) {
    Box->CopyUnit(Bg, Work);
    Box->Put(Box->Screen, Bg, 0, 0);
    if (auto e = OnWindowsEnable) e(false);
    if (NovelWindow) RedrawWindows();
    Dirty = true;
    CommandBarShown = WindowsDrawn = false;
    if (auto e = OnCommandBarVisible) e(false);
    State = CGMode ? psClickWait : psRun;
    return;
  }
  StartFade();
}

void TSceanePlayer::AddLayer(TDIBUnit* picture, const std::string& name, int x, int y) {
  const int n = SceneState.CGCount;
  if (n >= 0 && n < kCGRecords) {
    tagCGDATA& cg = SceneState.CG[n];
    SetStateString(cg.Name, name);
    cg.X = static_cast<int16_t>(x);
    cg.Y = static_cast<int16_t>(y);
    SceneState.CGCount = n + 1;
  }
  if (n >= 0 && n < kLayerSlots) {
    if (Layers[n] && Box) Box->DeleteUnit(Layers[n]);
    Layers[n] = picture;
  } else if (Box) {
    Box->DeleteUnit(picture);
  }
  CGX = x;
  CGY = y;
}

void TSceanePlayer::StartFade() {
  FadeAlpha = 0;
  FadeLimit = 255;
  FadeIncrement = EffectLevel == 1 ? 64 : 32;
  FadeMode = 1;
  CommandBarShown = WindowsDrawn = false;
  if (auto e = OnCommandBarVisible) e(false);
  if (auto e = OnWindowsEnable) e(false);
  EffectReturnState = psRun;
  State = psFade;
}

// ---- effect steps ----

void TSceanePlayer::FadeStep() {
  if (!Box || !Bg || !Work) return;
  if (FadeMode & 1) FadeAlpha += FadeIncrement;
  bool over = false;
  if (FadeAlpha >= FadeLimit) {
    FadeAlpha = FadeLimit;
    FadeMode = 3;
    over = true;
  }
  // Odd modes blend a checkerboard, even modes every pixel, both from Work over Bg.
  if (!over) Box->CrossFade(Box->Screen, Work, Bg, 0, 0, FadeAlpha, FadeMode);
  FadeMode ^= 1;
  Dirty = true;
  if (!over) return;
  Box->CopyUnit(Bg, Work);
  Box->Put(Box->Screen, Bg, 0, 0);
  CommandBarShown = false;
  if (auto e = OnCommandBarVisible) e(false);
  if (OffScreen) {
    CloseSubWindow();
    RedrawWindows();
    OffScreen = false;
  }
  State = CGMode ? psClickWait : EffectReturnState;
}

// The scroll lands on its target on the step that reaches it, and its end work runs in that
// same step.
void TSceanePlayer::ScrollStep() {
  if (!Box || !Bg) return;
  auto move = [](int& pos, int& step, int to) {
    pos += step;
    if ((step < 0 && pos <= to) || (step >= 0 && pos >= to)) {
      pos = to;
      step = 0;
    }
  };
  if (ScrollDX != 0 || ScrollDY != 0) {
    move(ScrollX, ScrollDX, ScrollToX);
    move(ScrollY, ScrollDY, ScrollToY);
    if (Layers[0]) Box->Put(Box->Screen, Layers[0], ScrollX, ScrollY);
    // The record follows the picture, so a game saved after the scroll shows it where it went.
    if (SceneState.CGCount >= 1) {
      SceneState.CG[0].X = static_cast<int16_t>(ScrollX);
      SceneState.CG[0].Y = static_cast<int16_t>(ScrollY);
    }
  }
  Dirty = true;
  if (ScrollDX != 0 || ScrollDY != 0) return;
  Box->CopyUnit(Bg, Box->Screen);
  if (NovelWindow) RedrawWindows();
  CommandBarShown = false;
  if (auto e = OnCommandBarVisible) e(false);
  State = EffectReturnState;
  CGX = ScrollX;
  CGY = ScrollY;
}

void TSceanePlayer::WipeState() {
  if (WipeImage && WipeKind == 'H')
    WipeStep();
  else
    State = psRun;
}

// Fifteen strips a step, narrower to the right: a soft edge moving 16 pixels a step.
void TSceanePlayer::WipeStep() {
  if (!Box || !WipeImage) return;
  TDIBUnit* image = WipeImage.get();
  if (WipeFront >= image->Width) {
    WipeImage.reset();
    EndEffect();
    return;
  }
  for (int i = 0; i < kWipeStrips; ++i) {
    const int x = WipeFront + kWipeStrip * i;
    if (x >= image->Width) break;
    Box->CopyRect(Box->Screen, image->OffsetX + x, image->OffsetY, image, RECT{x, 0, kWipeStrip - i, image->Height});
  }
  WipeFront += kWipeStrip;
  Dirty = true;
}

void TSceanePlayer::EndEffect() { State = EffectReturnState; }

// ---- composing off screen and the 'E' record ----

void TSceanePlayer::ShowOffscreen() {
  if (!Box || !Bg || !Work) return;
  if (EffectLevel != 2 && !DrawOff) {
    StartFade();  // its end closes the sub window, redraws the windows and ends OffScreen
    return;
  }
  Box->CopyUnit(Bg, Work);
  Box->Put(Box->Screen, Bg, 0, 0);
  if (auto e = OnWindowsEnable) e(false);
  CloseSubWindow();
  RedrawWindows();
  Dirty = true;
  CommandBarShown = WindowsDrawn = false;
  if (auto e = OnCommandBarVisible) e(false);
  OffScreen = false;
  State = psRun;
}

void TSceanePlayer::ApplyWork(const uint8_t*) {
  if (!Box || !Bg || !Work) return;
  if (EffectLevel != 2 && !DrawOff) return;
  Box->Put(Bg, Work, 0, 0);
  Box->Put(Box->Screen, Bg, 0, 0);
  CommandBarShown = WindowsDrawn = false;
  if (auto e = OnCommandBarVisible) e(false);
  Dirty = true;
}

void TSceanePlayer::ClearCG() {
  if (Bg && Box) {
    Bg->Clear();
    Box->Put(Box->Screen, Bg, 0, 0);
    Dirty = true;
  }
  CommandBarShown = false;
  if (auto e = OnCommandBarVisible) e(false);
  SceneState.CGCount = SceneState.PartsCount = SceneState.Reserved = 0;
  SceneState.ButtonCount = SceneState.WindowCount = 0;
  DeactivateCommandBar();
  FreeLayers();
}

// ---- the CG-seen table ----

void TSceanePlayer::MarkCGSeen(const std::string&, int number) {
  if (number < 0) return;
  if (number >= kCGSeenCount) {
    platform::ShowMessageBox(kCaption, kMsgCGRange);
    return;
  }
  CGSeen[number] = 1;
}

bool TSceanePlayer::IsCGSeen(const std::string& name) {
  auto open = OnOpenCG;
  if (!open) return false;
  int number = -1;
  int handle = open(name, number);
  if (handle >= 0) platform::FileClose(handle);
  return number >= 0 && number < kCGSeenCount && CGSeen[number] != 0;
}

// ---- where the buttons and the script menus meet the pictures ----

void TSceanePlayer::DeleteScriptMenus() {
  DeleteSelectMenu();
  DeleteSubMenu();
}
void TSceanePlayer::ClearSceneButtons() { ClearButtons(); }
void TSceanePlayer::DeactivateCommandBar() {
  if (CommandBar) CommandBar->SetActive(false);
}
