// TScrollBar: a scroll bar's range, page size, position and visibility, with the change and
// scroll events its owner answers. The form that holds it decides where it is drawn; user
// actions arrive through Scroll, so the control runs headless as it runs on screen.
#pragma once
#include <functional>

enum TScrollCode { scLineUp, scLineDown, scPageUp, scPageDown, scPosition, scTrack, scTop, scBottom, scEndScroll };

class TScrollBar {
 public:
  using TChangeEvent = std::function<void(TScrollBar* sender)>;
  // May rewrite the position before it is applied.
  using TScrollEvent = std::function<void(TScrollBar* sender, TScrollCode code, int& position)>;

  int Left = 0, Top = 0, Width = 121, Height = 17;
  bool Vertical = false;
  int SmallChange = 1;
  int LargeChange = 1;
  TChangeEvent OnChange;
  TScrollEvent OnScroll;

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  int PageSize() const { return pageSize_; }
  bool Visible() const { return visible_; }

  // A maximum below the minimum becomes the minimum. A position outside the new range moves
  // into it and raises OnChange.
  void SetMin(int v);
  void SetMax(int v);
  // Any size of 0 or more, also one larger than the range (a short list).
  void SetPageSize(int v);
  // Clamped to the range; OnChange only when the position really changes.
  void SetPosition(int v);
  void SetVisible(bool v) { visible_ = v; }

  // A user action: the position the code asks for, within the range (trackPosition for
  // scPosition and scTrack), passed through OnScroll, then applied.
  void Scroll(TScrollCode code, int trackPosition = 0);

 private:
  void Clamp();
  int min_ = 0, max_ = 100, position_ = 0, pageSize_ = 0;
  bool visible_ = true;
};
