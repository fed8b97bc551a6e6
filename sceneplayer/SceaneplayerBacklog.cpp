// The backlog: the lines shown so far, and the view that pages through them over the dimmed
// picture with the scroll bar the shell lends the player.
#include <algorithm>

#include "sceneplayer/Sceaneplayer.h"

namespace {

constexpr int kHistoryRows = 12;
constexpr int kHistoryX = 8;
// DrawHistory puts row k at 48 + 31 * k, so the twelfth and last row stands at 48 + 31 * 11 = 389.
constexpr int kHistoryY = 48;
constexpr int kHistoryPitch = 31;
constexpr int kHistoryPageSize = 15;

int StartPosition(int n) { return n > kHistoryRows ? n - kHistoryRows : 0; }

}  // namespace

void TSceanePlayer::AddBacklogLine(std::string line) {
  Backlog.Add(std::move(line));
  if (Backlog.Count() > kBacklogLines) Backlog.Items.erase(Backlog.Items.begin());
}

// A break is an empty line: DrawHistory writes nothing for it but leaves its row free.
void TSceanePlayer::AddBacklogBreak() { Backlog.Add(std::string()); }

void TSceanePlayer::OpenHistory() {
  const int n = Backlog.Count();
  if (n == 0 || !Box) return;
  Suspended = true;
  FlushMessage();
  StopCursor(ClickCursor);
  StopCursor(PageCursor);
  // Msg keeps the picture as it is before the dimming, and CloseHistory puts it back, so this copy
  // must come before ShowHalfBg.
  Box->CopyUnit(Msg, nullptr);
  ShowHalfBg();
  CommandBarShown = false;
  if (auto e = OnCommandBarVisible) e(false);
  HistoryOpen = true;
  const int start = StartPosition(n);
  platform::ui::TScrollBar* bar = HistoryScrollBar;
  if (!bar) {
    DrawHistory();
    return;
  }
  bar->OnChange = Bind<&TSceanePlayer::HistoryChange>(this);
  bar->OnScroll = Bind<&TSceanePlayer::HistoryScroll>(this);
  bar->SetMax(n - 1);
  bar->SetPageSize(kHistoryPageSize);
  bar->SetVisible(true);
  // Setting the position the bar already has is no change to count on for a HistoryChange call, so
  // the view is drawn directly in that case.
  if (bar->Position() == start) DrawHistory();
  bar->SetPosition(start);
}

void TSceanePlayer::DrawHistory() {
  if (!Box) return;
  ShowHalfBg();
  const int n = Backlog.Count();
  const int p = HistoryScrollBar ? HistoryScrollBar->Position() : StartPosition(n);
  for (int k = std::max(p, 0); k < std::min(p + kHistoryRows, n); ++k) {
    const std::string& line = Backlog[k];
    if (line.empty()) continue;
    // Text lines keep their TAB, which indents them; speaker lines have none.
    Box->ColorIndex = line[0] == '\t' ? 15 : 6;
    Box->TextOut(nullptr, kHistoryX, kHistoryY + kHistoryPitch * (k - p), line.c_str());
  }
  Box->ColorIndex = 15;
  Present();
}

void TSceanePlayer::HistoryChange(platform::ui::TObject*) { DrawHistory(); }

void TSceanePlayer::HistoryScroll(platform::ui::TObject* s, platform::ui::TScrollCode, int& position) {
  auto* sender = dynamic_cast<platform::ui::TScrollBar*>(s);
  if (!sender) return;
  if (position + sender->PageSize() - 1 > sender->Max()) position = std::max(sender->Max() + 1 - sender->PageSize(), 0);
}

void TSceanePlayer::CloseHistory() {
  if (Box) Box->Put(nullptr, Msg, 0, 0);
  if (HistoryScrollBar) HistoryScrollBar->SetVisible(false);
  // Both flags drop before the handlers run, so a handler already finds the player out of the
  // history.
  HistoryOpen = false;
  Suspended = false;
  if (auto e = OnHistoryClose) e(this);
  if (!NovelWindow) {
    CommandBarShown = true;
    if (auto e = OnCommandBarVisible) e(true);
    if (auto e = OnStateChange) e(this);
  }
  Dirty = true;
  Present();
}

void TSceanePlayer::Rewind() {
  if (HistoryOpen) {
    CloseHistory();
    return;
  }
  // Suspended without an open history: Msg goes back on the screen first, because OpenHistory
  // copies the screen into Msg again.
  if (Suspended) {
    if (Box) Box->Put(nullptr, Msg, 0, 0);
    CommandBarShown = true;
    if (auto e = OnCommandBarVisible) e(true);
  }
  OpenHistory();
}
