/*
 * Turns an image pack into a menu of buttons, draws it and reports mouse hits as item indexes.
 * Load sorts the pictures into Items and Parts, which point into Pack and do not own them.
 * MouseMove finds the item under the pointer and keeps it in Focus, Draw shows it through
 * StateImage, and MouseDown acts on Focus without looking at the position, so a click needs a move
 * before it.
 */
#include "sceneplayer/Tmenuman.h"

TMenuMan::TMenuMan(TDIBBox* box) : Box(box) {}

TMenuMan::~TMenuMan() {
  // Fires first, while the items and the pack still exist for the handler to read.
  if (auto e = OnDestroy) e(this);
  ClearItems();
  ClearParts();
}

void TMenuMan::Clear() {
  ClearItems();
  ClearParts();
}

void TMenuMan::ClearItems() {
  delete Pack;
  Pack = nullptr;
  Background = nullptr;
  Items.Clear();
}

void TMenuMan::ClearParts() { Parts.Clear(); }

void TMenuMan::Load(const std::string& name, int handle, const std::string& path) {
  Clear();
  Pack = new TMBF;
  // Never on demand: an eviction would free pictures the items still point at.
  Pack->WholeOnly = true;
  Pack->Load(path, handle);
  Background = Pack->Base;
  Name = name;
  for (int i = 0; i < Pack->GetCount(); ++i) {
    TDIBUnit* image = Pack->GetUnit(i).get();
    const std::string& picture = Pack->Entries[static_cast<size_t>(i)]->Name;
    if (picture.size() < 3) continue;
    const char kind = picture[0];
    // "N_START" gives kind 'N' and key "START"; the second character is skipped unchecked. Names
    // of one or two characters were passed over above, so a key is never empty.
    std::string key = picture.substr(2, kMenuKeyMax);
    if (kind == 'O') {
      auto* part = new tagPARTSITEM;
      part->Image = image;
      part->Key = std::move(key);
      part->Order = Parts.Count();
      Parts.Items.push_back(part);
      continue;
    }
    TDIBUnit* tagMENUITEM::*slot = nullptr;
    uint32_t bit = 0;
    switch (kind) {
      case 'S': slot = &tagMENUITEM::ImageS; bit = mfS; break;
      case 'D': slot = &tagMENUITEM::ImageD; bit = mfD; break;
      case 'N': slot = &tagMENUITEM::ImageN; bit = mfN; break;
      case 'F': slot = &tagMENUITEM::ImageF; bit = mfF; break;
      case 'P': slot = &tagMENUITEM::ImageP; bit = mfP; break;
      default: continue;
    }
    // An item is made at the first picture with its key, so pack order sets the indexes OnClick
    // reports: N_A, N_B, F_A give A = 0 and B = 1, and F_A joins item 0.
    int at = IndexOfItem(key);
    if (at < 0) {
      auto* item = new tagMENUITEM;
      item->Order = Items.Count();
      item->Key = std::move(key);
      Items.Items.push_back(item);
      at = item->Order;
    }
    tagMENUITEM* item = Items.Items[static_cast<size_t>(at)];
    item->*slot = image;
    item->Flags |= bit;
  }
  // F and S stand in for each other when one is missing; Flags still tells which kinds the pack
  // held.
  for (tagMENUITEM* item : Items.Items) {
    if (!item->ImageF)
      item->ImageF = item->ImageS;
    else if (!item->ImageS)
      item->ImageS = item->ImageF;
  }
  Focus = -1;
  Active = 1;
  Locked = 0;
}

// Disabled outranks focus, and focus outranks pressed and checked. The result may be null, which
// Draw skips.
TDIBUnit* TMenuMan::StateImage(const tagMENUITEM& item) {
  if (!item.Enabled) return item.ImageD;
  if (item.Focused) {
    TDIBUnit* image = item.Checked ? item.ImageS : item.ImageF;
    return image ? image : item.ImageN;
  }
  if (item.Pressed) return item.ImageS;
  return item.Checked ? item.ImageS : item.ImageN;
}

void TMenuMan::Draw() {
  if (!Active || Locked == 1 || !Box || !Box->Screen) return;
  auto put = [this](TDIBUnit* image) {
    if (image && image->Width > 0) Box->Put(nullptr, image, image->OffsetX, image->OffsetY);
  };
  put(Background);
  for (int i = 0; i < Items.Count(); ++i) {
    tagMENUITEM& item = *Items.Items[static_cast<size_t>(i)];
    if (!item.Visible) continue;
    // Focused is derived from Focus at each draw, so a change to Focus shows only after the next
    // Draw.
    item.Focused = i == Focus ? 1 : 0;
    put(StateImage(item));
    if (item.Focused) put(item.ImageP);
  }
}

bool TMenuMan::MouseMove(int x, int y) {
  if (!Active || Locked == 1 || !Pack || Pack->GetCount() == 0) return false;
  LastX = x;
  LastY = y;
  Label.clear();
  int hit = -1;
  for (int i = 0; i < Items.Count() && hit < 0; ++i) {
    const tagMENUITEM& item = *Items.Items[static_cast<size_t>(i)];
    if (!item.Enabled || !item.Visible) continue;
    // The normal picture sets the hit area even while the focused one shows, so the area stays put
    // under the pointer. Where items overlap, the lowest index wins.
    const TDIBUnit* image = item.ImageN ? item.ImageN : item.ImageF;
    if (!image) continue;
    // Left and top edges belong to the item, right and bottom do not.
    if (image->OffsetX <= x && x < image->OffsetX + image->Width && image->OffsetY <= y &&
        y < image->OffsetY + image->Height)
      hit = i;
  }
  if (hit == Focus) return false;
  Focus = hit;
  Draw();
  if (hit >= 0) {
    Label = Items.Items[static_cast<size_t>(hit)]->Key;
    if (auto e = OnFocus) e(Focus);
  } else if (auto e = OnUnfocus) {
    e(-1);
  }
  return true;
}

bool TMenuMan::MouseMoveEvent(void*, TShiftState, int x, int y) { return MouseMove(x, y); }

bool TMenuMan::MouseDown(void*, int button, TShiftState, int, int) {
  if (!Active || Locked == 1) return false;
  if (CancelOnRight && button == mbRight) {
    Label = "CANCEL";
    Focus = kMenuCancel;
    if (auto e = OnClick) {
      Focus = -1;
      e(kMenuCancel);
    }
    return true;
  }
  if (button != mbLeft) return false;
  if (Items.Count() == 0) {
    Label = "all";
    Focus = -1;
    if (auto e = OnClick) e(kMenuNoItems);
    return true;
  }
  if (Focus < 0) return false;
  auto e = OnClick;
  if (!e) return true;
  // A cancel without a handler leaves the focus at 99, which names no item.
  if (Focus >= Items.Count()) return true;
  tagMENUITEM& item = *Items.Items[static_cast<size_t>(Focus)];
  Label = item.Key;
  // Flipped before the handler runs, so it sees the new state.
  if (item.Toggle) item.Checked = !item.Checked;
  const int code = Focus;
  // With no focus left, the next move over the same item counts as a change and fires OnFocus
  // again.
  Focus = -1;
  // No member is touched after this call, so the handler may load another menu into this object.
  e(code);
  return true;
}

int TMenuMan::IndexOfItem(const std::string& key) const {
  for (int i = 0; i < Items.Count(); ++i)
    if (Items.Items[static_cast<size_t>(i)]->Key == key) return i;
  return -1;
}

std::string TMenuMan::GetItemName(int index) const {
  if (index < 0 || index >= Items.Count()) return "";
  return Items.Items[static_cast<size_t>(index)]->Key;
}

// Sets only the flag: the picture follows at the next Draw, the hit test at the next MouseMove.
void TMenuMan::SetItemEnabled(int index, bool on) {
  if (index < 0 || index >= Items.Count()) return;
  Items.Items[static_cast<size_t>(index)]->Enabled = on ? 1 : 0;
}

void TMenuMan::SetItemChecked(int index, bool on) {
  if (index < 0 || index >= Items.Count()) return;
  Items.Items[static_cast<size_t>(index)]->Checked = on ? 1 : 0;
}
