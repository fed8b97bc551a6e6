/*
 * Range changes and user actions both end in SetPosition, which alone stores the position and
 * raises OnChange.
 */
#include "controls/Scrollbar.h"

#include <algorithm>

void TScrollBar::SetMin(int v) {
  min_ = v;
  // Raised before Clamp, because std::clamp needs min_ <= max_: SetMin(150) on 0..100 gives the
  // range 150..150 and position 150.
  if (max_ < min_) max_ = min_;
  Clamp();
}

void TScrollBar::SetMax(int v) {
  max_ = std::max(v, min_);
  Clamp();
}

void TScrollBar::SetPageSize(int v) { pageSize_ = std::max(v, 0); }

void TScrollBar::SetPosition(int v) {
  v = std::clamp(v, min_, max_);
  if (v == position_) return;
  position_ = v;
  if (OnChange) OnChange(this);
}

void TScrollBar::Clamp() { SetPosition(position_); }

void TScrollBar::Scroll(TScrollCode code, int trackPosition) {
  int pos = position_;
  switch (code) {
    case scLineUp: pos -= SmallChange; break;
    case scLineDown: pos += SmallChange; break;
    case scPageUp: pos -= LargeChange; break;
    case scPageDown: pos += LargeChange; break;
    case scPosition:
    case scTrack: pos = trackPosition; break;
    case scTop: pos = min_; break;
    case scBottom: pos = max_; break;
    case scEndScroll: break;
  }
  pos = std::clamp(pos, min_, max_);
  // The handler may move pos out of range; SetPosition clamps it again.
  if (OnScroll) OnScroll(this, code, pos);
  SetPosition(pos);
}
