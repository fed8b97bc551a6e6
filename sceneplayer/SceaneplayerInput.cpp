// The user's mouse and keys, routed in a fixed order: movie, backlog, transitions, script
// menus, command bar, then buttons, link words and the message flow.
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/Tmenuman.h"

void TSceanePlayer::MouseDown(int button, TShiftState shift, int x, int y) {
  if (!Running) return;
  if (State == psMovie && button == mbRight) {
    if (auto e = OnMovie) e("0");
    State = psRun;
    return;
  }
  if (HistoryOpen) {
    if (button == mbRight) CloseHistory();
    return;
  }
  if (State == psFade || State == psScroll || Suspended) return;
  // The script menus see every click; what they answer does not stop the routing.
  if (SelectMenu) SelectMenu->MouseDown(this, button, shift, x, y);
  if (SubMenu) SubMenu->MouseDown(this, button, shift, x, y);
  // A bar without items (its pack missing or unreadable) would take every left click.
  if (CommandBarShown && CommandBar && CommandBar->GetItemCount() > 0 &&
      CommandBar->MouseDown(this, button, shift, x, y)) {
    Dirty = true;
    return;
  }
  if (button == mbLeft) {
    if (WindowsHidden) {
      ToggleWindows();
      return;
    }
    if (HitButton) {
      if (auto e = OnButtonClick)
        if (e(HitButton) != 0) return;
      ButtonClick();
      return;
    }
    if (HoverLinkWord) {
      if (auto e = OnLinkWordClick) {
        // The mark ends whether or not its cursor exists: the next text goes on the next
        // line, or on a new page.
        if (State == psClickMark) {
          if (ClickCursor) {
            if (Box) Box->EraseSOANM(ClickCursor);
            ClickCursor->Step = -1;
          }
          if (CurrentLayout) ++CurrentLayout->LineCount;
        } else if (State == psPageMark) {
          if (PageCursor) {
            if (Box) Box->EraseSOANM(PageCursor);
            PageCursor->Step = -1;
          }
          if (CurrentLayout) CurrentLayout->LineCount = 0;
        }
        const std::string word = HoverLinkWord->Word;
        e(word);
      }
      return;
    }
    if (SelectRectCount > 0) {
      SelectRect();
      return;
    }
    if (SkipRead && TextRead && SceneState.WindowCount >= 1) {
      SkipRead = false;
      if (auto e = OnSkipModeChange) e(false);
    }
    SetSkipActive(false);
    Advance();
    return;
  }
  if (CGMode || SelectMenu) return;
  if (button == mbRight) {
    if (SkipActive)
      SetSkipActive(false);
    else if (State != psIdle)
      ToggleWindows();
  }
}

void TSceanePlayer::MouseMove(TShiftState shift, int x, int y) {
  if (!Running) return;
  MouseX = x;
  MouseY = y;
  if (CommandBarShown && CommandBar && CommandBar->MouseMoveEvent(this, shift, x, y)) Dirty = true;
  if (SelectMenu && SelectMenu->MouseMoveEvent(this, shift, x, y)) {
    Dirty = true;
    if (SubMenu) SubMenu->Draw();
  }
  if (SubMenu && SubMenu->MouseMoveEvent(this, shift, x, y)) Dirty = true;
  HitTest(x, y);
}

void TSceanePlayer::RefreshHover() { HitTest(MouseX, MouseY); }

void TSceanePlayer::KeyDown(uint16_t& key, TShiftState) {
  if (!Running || HistoryOpen) return;
  if (key == VK_CONTROL) {
    if (WindowsHidden) return;
    // The key's repeat calls this again while Ctrl is held: each passes one mark.
    SkipStart();
    if (State == psClickMark || State == psPageMark) Advance();
  } else if (key == VK_RETURN || key == VK_SPACE) {
    if (WindowsHidden) return;
    Advance();
  }
}

void TSceanePlayer::KeyUp(uint16_t& key, TShiftState) {
  if (!Running) return;
  if (key == VK_CONTROL && !SkipLocked) SkipStop();
}
