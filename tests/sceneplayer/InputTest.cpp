// The routing of the user's mouse and keys: one table of the player's state, what lies under
// the mouse and the input, to the action taken.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ButtonScene.h"

namespace {

// Drives the player with single mouse and key inputs and checks what each one does. A row names a
// player state, extra conditions as flag bits, the place of the mouse and one input; a fresh
// fixture turns the row into a live player, sends the input, and describes the outcome in words
// made from values compared before and after. Setup has to come before the input, because it
// records the mouse position that the click reuses. The later tests use the same setup for hover
// and link words, and a plain scenario for a held Ctrl key.
enum Flag : unsigned {
  // This flag and fNoToggle are negative, so a row with flags 0 means a running player whose
  // windows may be toggled.
  fNotRunning = 1u << 0,
  fHistory = 1u << 1,
  fSuspended = 1u << 2,
  fHidden = 1u << 3,
  fDrawn = 1u << 4,
  fNoToggle = 1u << 5,
  fSkip = 1u << 6,
  fSkipLocked = 1u << 7,
  fSkipRead = 1u << 8,     // skip-read on, the text read, a window record
  fReadNoWindow = 1u << 9,  // the same without a window record
  fCGMode = 1u << 10,
  fSelectMenu = 1u << 11,
  fSubMenu = 1u << 12,
  fBar = 1u << 13,       // the command bar shown, with its items
  fEmptyBar = 1u << 14,  // shown, without items
  fButton = 1u << 15,
  fLink = 1u << 16,
  fLinkEvent = 1u << 17,    // OnLinkWordClick set
  fButtonEvent = 1u << 18,  // OnButtonClick set, answering 1
  fRect = 1u << 19,         // a selection rectangle over the whole screen
};

enum Where { kNowhere, kOnButton, kOnLink, kOnBar, kOnMenuItem };
enum Input { kDown, kKeyDown, kKeyUp };

struct Row {
  const char* name;
  int state;
  unsigned flags;
  Input input;
  int code;  // mouse button or virtual key
  Where where;
  // Words joined by single spaces, in the order in which Act tests for them; an empty string means
  // that none of the watched changes took place.
  const char* action;
};

const uint16_t kOtherKey = 0x41;

// Reading a row: "left stops skipping" starts in psClickWait with SkipActive set. After the click
// SkipActive is false, which gives "skip-off", and State is psRun, which gives "advance", so the
// action is "skip-off advance".
const Row kRows[] = {
    // Mouse, in the order of the routing.
    {"nothing runs", psClickWait, fNotRunning, kDown, mbLeft, kNowhere, ""},
    {"right stops the movie", psMovie, 0, kDown, mbRight, kNowhere, "movie"},
    {"even with the backlog open", psMovie, fHistory, kDown, mbRight, kNowhere, "movie"},
    {"left during a movie", psMovie, 0, kDown, mbLeft, kNowhere, ""},
    {"right closes the backlog", psClickWait, fHistory | fSuspended, kDown, mbRight, kNowhere, "close-backlog"},
    {"left leaves the backlog", psClickWait, fHistory | fSuspended, kDown, mbLeft, kNowhere, ""},
    {"middle leaves the backlog", psClickWait, fHistory | fSuspended, kDown, mbMiddle, kNowhere, ""},
    {"left during a fade", psFade, 0, kDown, mbLeft, kOnButton, ""},
    {"left during a scroll", psScroll, fButton, kDown, mbLeft, kOnButton, ""},
    {"right during a fade", psFade, fDrawn, kDown, mbRight, kNowhere, ""},
    {"left while suspended", psClickWait, fSuspended, kDown, mbLeft, kNowhere, ""},
    {"the bar takes a click on its item", psClickWait, fBar, kDown, mbLeft, kOnBar, "open-backlog"},
    {"the bar beside its items", psClickWait, fBar, kDown, mbLeft, kNowhere, "advance"},
    {"a bar without items takes nothing", psClickWait, fEmptyBar, kDown, mbLeft, kNowhere, "advance"},
    {"hidden windows are shown, no advance", psClickWait, fHidden | fDrawn, kDown, mbLeft, kNowhere, "show"},
    {"a button is clicked", psIdle, fButton, kDown, mbLeft, kOnButton, "button jump"},
    {"a host takes the button click", psIdle, fButton | fButtonEvent, kDown, mbLeft, kOnButton, ""},
    {"a link word with its event ends the mark", psClickMark, fLink | fLinkEvent, kDown, mbLeft, kOnLink, "link"},
    {"a link word without the event", psClickWait, fLink, kDown, mbLeft, kOnLink, ""},
    {"nor does it finish the typing", psTyping, fLink, kDown, mbLeft, kOnLink, ""},
    {"a selection rectangle", psIdle, fRect, kDown, mbLeft, kNowhere, "rect"},
    {"left advances a wait", psClickWait, 0, kDown, mbLeft, kNowhere, "advance"},
    {"left finishes the typing", psTyping, 0, kDown, mbLeft, kNowhere, "advance"},
    {"left passes a click mark", psClickMark, 0, kDown, mbLeft, kNowhere, "advance"},
    {"left passes a page mark", psPageMark, 0, kDown, mbLeft, kNowhere, "advance"},
    {"left while idle", psIdle, 0, kDown, mbLeft, kNowhere, ""},
    {"left stops skipping", psClickWait, fSkip, kDown, mbLeft, kNowhere, "skip-off advance"},
    {"left on read text ends skip-read", psClickWait, fSkipRead, kDown, mbLeft, kNowhere, "read-off advance"},
    {"only with a window record", psClickWait, fReadNoWindow, kDown, mbLeft, kNowhere, "advance"},
    {"a menu item jumps, then step 7 runs", psIdle, fSelectMenu | fSkip, kDown, mbLeft, kOnMenuItem,
     "jump skip-off"},
    {"beside the menu's items", psIdle, fSelectMenu | fSkip, kDown, mbLeft, kNowhere, "skip-off"},
    {"a sub menu item jumps too", psIdle, fSubMenu, kDown, mbLeft, kOnMenuItem, "jump"},
    {"right hides the windows", psClickWait, fDrawn, kDown, mbRight, kNowhere, "hide"},
    {"right shows them again", psClickWait, fDrawn | fHidden, kDown, mbRight, kNowhere, "show"},
    {"right before any window was drawn", psClickWait, 0, kDown, mbRight, kNowhere, ""},
    {"right when the script forbids it", psClickWait, fDrawn | fNoToggle, kDown, mbRight, kNowhere, ""},
    {"right in gallery mode", psClickWait, fDrawn | fCGMode | fSkip, kDown, mbRight, kNowhere, ""},
    {"right with the select menu", psClickWait, fDrawn | fSelectMenu | fSkip, kDown, mbRight, kNowhere, ""},
    {"the sub menu does not block it", psClickWait, fDrawn | fSubMenu, kDown, mbRight, kNowhere, "hide"},
    {"right stops skipping", psClickWait, fDrawn | fSkip, kDown, mbRight, kNowhere, "skip-off"},
    {"right while idle after sleep", psIdle, fDrawn, kDown, mbRight, kNowhere, ""},
    {"middle", psClickWait, fDrawn | fSkip | fButton, kDown, mbMiddle, kOnButton, ""},
    // Keys.
    {"Ctrl skips", psClickWait, 0, kKeyDown, VK_CONTROL, kNowhere, "skip-on"},
    {"Ctrl passes a click mark", psClickMark, 0, kKeyDown, VK_CONTROL, kNowhere, "skip-on advance"},
    {"Ctrl passes a page mark", psPageMark, 0, kKeyDown, VK_CONTROL, kNowhere, "skip-on advance"},
    {"Ctrl with hidden windows", psClickWait, fHidden | fDrawn, kKeyDown, VK_CONTROL, kNowhere, ""},
    {"Ctrl with the backlog open", psClickWait, fHistory | fSuspended, kKeyDown, VK_CONTROL, kNowhere, ""},
    {"Ctrl while nothing runs", psClickWait, fNotRunning, kKeyDown, VK_CONTROL, kNowhere, ""},
    {"Enter advances", psClickWait, 0, kKeyDown, VK_RETURN, kNowhere, "advance"},
    {"Space advances", psClickMark, 0, kKeyDown, VK_SPACE, kNowhere, "advance"},
    {"Enter with hidden windows", psClickWait, fHidden | fDrawn, kKeyDown, VK_RETURN, kNowhere, ""},
    {"Space with the backlog open", psClickWait, fHistory | fSuspended, kKeyDown, VK_SPACE, kNowhere, ""},
    {"another key", psClickWait, 0, kKeyDown, kOtherKey, kNowhere, ""},
    {"releasing Ctrl stops skipping", psClickWait, fSkip, kKeyUp, VK_CONTROL, kNowhere, "skip-off"},
    {"unless the bar's SKIP locked it", psClickWait, fSkipLocked, kKeyUp, VK_CONTROL, kNowhere, ""},
    {"another key's release", psClickWait, fSkip, kKeyUp, kOtherKey, kNowhere, ""},
};

// Inside the one picture that Menu() writes, 80 by 30 at (100, 100), which covers x 100 to 179 and
// y 100 to 129.
constexpr int kMenuItemX = 140, kMenuItemY = 110;

struct InputFixture : ButtonScene {
  // Writes into the same log as the recorder, so link clicks keep their order among the other
  // events. It holds a pointer into this fixture and is itself bound by address, so the fixture
  // must stay where it is while the player can raise the event.
  struct LinkClick {
    std::vector<std::string>* log;
    void operator()(const std::string& w) { log->push_back("Link " + w); }
  } linkClick{&R.Log};
  struct ButtonHost {
    int operator()(tagSBUTTON*) { return 1; }
  } buttonHost;

  // The item's key is the picture name without its "N_" prefix, "lab", the same as the label in
  // Set's scenario, so a click has somewhere to jump to. Both kinds of menu are written to the
  // same path with the same content and differ only in the handler bound to OnClick.
  TMenuMan* Menu(bool sub) {
    const std::string pack = Dir.path + "/menu.mbf";
    EXPECT_TRUE(tools::SaveMbf(pack, {tools::SolidEntry("N_lab", 80, 30, 100, 100, 0x00C000)}));
    auto* m = new TMenuMan(&Box);
    m->Load("menu", platform::FileOpen(pack), pack);
    m->OnClick = sub ? TMenuCodeEvent::Bind<&TSceanePlayer::SubMenuSelect>(&P)
                     : TMenuCodeEvent::Bind<&TSceanePlayer::MenuSelect>(&P);
    return m;
  }

  // Works in three stages: run a real scenario until it sleeps, add the objects the flags ask for
  // and hover over the chosen place, then overwrite the player's fields. A failed ASSERT returns
  // from this method only, so callers have to check HasFatalFailure themselves.
  void Set(const Row& r) {
    // The script sleeps before its label, so a jump to "lab" lands away from the resting position
    // and shows as a changed Cursor.
    ASSERT_TRUE(Load("~chapter m\n.sleep\n>next\n.exit\n:lab\n>lab\n.exit\n"));
    Start("m");
    RunSteps(5);
    ASSERT_EQ(P.State, psIdle);
    P.OnLinkWordClick = TStringEvent::Functor(&linkClick);
    P.Backlog.Add("\tline");
    const unsigned f = r.flags;
    if (f & fButton) {
      // The listed bytes add up to the 8 in front: one for the 8 itself, one for '?', two for "b"
      // with its zero and four for "lab" with its zero. The rest of the buffer is zero-filled.
      uint8_t rec[kRecordBufferSize] = {8, '?', 'b', 0, 'l', 'a', 'b', 0};
      P.AddChoice(rec);
      ASSERT_EQ(P.Buttons.size(), 1u);
    }
    if (f & fLink) {
      auto* w = new LINKWORDS;
      w->Word = "word";
      // The kOnLink position (120, 310) falls inside this box.
      w->Left = 100, w->Top = 300, w->Right = 160, w->Bottom = 325;
      P.LinkWords.push_back(w);
    }
    if (f & (fBar | fEmptyBar)) {
      if (f & fBar) {
        ASSERT_TRUE(SavePack("Command.mbf", tools::CommandBarEntries()));
        P.CreateCommandBar(platform::FileOpen(Dir.path + "/Command.mbf"));
      } else {
        // With -1 in place of an opened pack, the bar exists and is shown but has no items to hit.
        P.CreateCommandBar(-1);
      }
      P.CommandBarShown = true;
    }
    if (f & fSelectMenu) P.SelectMenu = Menu(false);
    if (f & fSubMenu) P.SubMenu = Menu(true);
    // The default position lies outside the button, link and menu positions below, and serves as
    // "beside" for the bar and the menus.
    int x = 600, y = 30;
    switch (r.where) {
      case kOnButton: x = 100, y = 200; break;
      case kOnLink: x = 120, y = 310; break;
      case kOnBar: x = tools::CommandBarLayout::X(4), y = tools::CommandBarLayout::Y(); break;
      case kOnMenuItem: x = kMenuItemX, y = kMenuItemY; break;
      default: break;
    }
    // Has to run while the player is still running, since a stopped player ignores moves. Menus
    // also act on the item focused by the last move, not on the coordinates of the click, so
    // without this step the menu rows would do nothing.
    P.MouseMove(0, x, y);
    // The event stays bound during the move and is dropped only now, so rows with fLink alone
    // differ from the others just at the click.
    if (!(f & fLinkEvent)) P.OnLinkWordClick.Clear();
    if (f & fButtonEvent) P.OnButtonClick = TButtonEvent::Functor(&buttonHost);
    if (f & fRect) {
      P.SelectRectCount = 1;
      P.SelectRects[0] = RECT{0, 0, 640, 480};
    }
    P.WindowsDrawn = (f & fDrawn) != 0;
    P.WindowsHidden = (f & fHidden) != 0;
    P.WindowToggleAllowed = !(f & fNoToggle);
    P.HistoryOpen = (f & fHistory) != 0;
    P.Suspended = (f & fSuspended) != 0;
    // A locked skip is also an active one, so fSkipLocked sets both fields; fSkip leaves the lock
    // off.
    P.SkipActive = (f & (fSkip | fSkipLocked)) != 0;
    P.SkipLocked = (f & fSkipLocked) != 0;
    // Both flags turn on skip-read over read text; only WindowCount, 1 or 0, tells them apart, and
    // with it whether a left click gives "read-off".
    P.SkipRead = P.TextRead = (f & (fSkipRead | fReadNoWindow)) != 0;
    P.SceneState.WindowCount = (f & fSkipRead) ? 1 : 0;
    P.CGMode = (f & fCGMode) != 0;
    P.Running = !(f & fNotRunning);
    P.State = r.state;
    // Act takes this field as the sign that typing was finished, so a value left over from the
    // setup run would report an "advance" that the input did not cause.
    P.SkipThisStep = false;
    X = x;
    Y = y;
  }

  // Copies the fields of interest, clears the events left by setup, sends the input and turns each
  // difference into a word. The order of the checks fixes the order of the words in the table.
  std::string Act(const Row& r) {
    const int state = P.State;
    const bool history = P.HistoryOpen, hidden = P.WindowsHidden, skip = P.SkipActive, read = P.SkipRead;
    const size_t buttons = P.Buttons.size(), cursor = P.Cursor;
    R.Log.clear();
    uint16_t key = static_cast<uint16_t>(r.code);
    if (r.input == kDown)
      P.MouseDown(r.code, 0, X, Y);
    else if (r.input == kKeyDown)
      P.KeyDown(key, 0);
    else
      P.KeyUp(key, 0);
    // The handlers are given a local variable, and this holds them to leaving the key code
    // unchanged.
    EXPECT_EQ(key, static_cast<uint16_t>(r.code));
    auto logged = [&](const std::string& prefix) {
      for (const std::string& l : R.Log)
        if (l.rfind(prefix, 0) == 0) return true;
      return false;
    };
    std::vector<std::string> a;
    if (logged("Movie 0")) a.push_back("movie");
    if (history && !P.HistoryOpen) a.push_back("close-backlog");
    if (!history && P.HistoryOpen) a.push_back("open-backlog");
    if (!hidden && P.WindowsHidden) a.push_back("hide");
    if (hidden && !P.WindowsHidden) a.push_back("show");
    if (logged("Link ")) a.push_back("link");
    if (buttons && P.Buttons.empty()) a.push_back("button");
    if (P.SelectedRect) a.push_back("rect");
    // Only a moved Cursor counts, so a jump to the position already held would go unnoticed.
    if (P.Cursor != cursor) a.push_back("jump");
    if (read && !P.SkipRead) a.push_back("read-off");
    if (!skip && P.SkipActive) a.push_back("skip-on");
    if (skip && !P.SkipActive) a.push_back("skip-off");
    const bool waited = state == psClickWait || state == psClickMark || state == psPageMark;
    // Leaving one of the three waits shows as psRun, while typing is finished through
    // SkipThisStep. A row that starts in psIdle can therefore never report "advance", even when
    // its click jumps.
    if ((waited && P.State == psRun) || (state == psTyping && P.SkipThisStep)) a.push_back("advance");
    // No row expects these words, so a movie state that ends without the "Movie 0" event fails its
    // row.
    if (state == psMovie && !logged("Movie 0") && P.State != psMovie) a.push_back("state changed");
    std::string s;
    for (auto& t : a) s += (s.empty() ? "" : " ") + t;
    return s;
  }
  int X = 0, Y = 0;
};

}  // namespace

TEST(Input, RoutingTable) {
  for (const Row& r : kRows) {
    // A new fixture for each row keeps menus, buttons and flags of one row out of the next.
    InputFixture f;
    f.Set(r);
    if (HasFatalFailure()) return;
    EXPECT_EQ(f.Act(r), r.action) << r.name;
  }
}

TEST(Input, MovesReachEveryMenuAndTheButtons) {
  InputFixture f;
  // Set reads only the state, the flags and the place; the input, code and action are fillers
  // here.
  Row r{"", psIdle, fButton | fBar | fSelectMenu | fSubMenu, kDown, mbLeft, kNowhere, ""};
  f.Set(r);
  f.R.Log.clear();
  f.P.MouseMove(0, tools::CommandBarLayout::X(0), tools::CommandBarLayout::Y());
  EXPECT_EQ(f.P.CommandBar->Focus, 0);
  f.P.MouseMove(0, kMenuItemX, kMenuItemY);
  EXPECT_EQ(f.P.CommandBar->Focus, -1);
  EXPECT_EQ(f.P.SelectMenu->Focus, 0);
  // Both menus have their item at the same place, so this shows that a move taken by one still
  // reaches the other.
  EXPECT_EQ(f.P.SubMenu->Focus, 0);
  f.P.MouseMove(0, 100, 200);
  EXPECT_NE(f.P.HitButton, nullptr);
  EXPECT_EQ(f.P.MouseX, 100);
  EXPECT_EQ(f.P.MouseY, 200);
  // Not running: nothing is followed.
  f.P.Running = false;
  // Away from the button: had the move been followed, MouseX would now be 600.
  f.P.MouseMove(0, 600, 30);
  EXPECT_EQ(f.P.MouseX, 100);
  EXPECT_NE(f.P.HitButton, nullptr);
}

TEST(Input, HoldingCtrlPassesEveryClickMark) {
  ButtonScene f;
  ASSERT_TRUE(f.Load("~chapter m\n\tあ/c\n\tい/c\n\tう/c\n>end\n.exit\n"));
  f.Start("m");
  uint16_t ctrl = VK_CONTROL;
  int steps = 0;
  // Each repeat of the held key passes one mark; the frames between run as skipping does.
  for (; steps < 100 && f.P.Running; ++steps) {
    f.P.KeyDown(ctrl, 0);
    f.P.Step(true);
  }
  EXPECT_EQ(Hosts(f.R), "end");
  // Reaching "end" alone would also allow slow progress; three marks must be passed in fewer than
  // 20 frames.
  EXPECT_LT(steps, 20);
}

TEST(Input, ALinkWordClickEndsTheMarkEvenWithoutItsCursor) {
  // The game's cursor set is never found, so neither cursor exists; the mark still ends.
  struct Case {
    int state;
    int lineAfter;
  } cases[] = {{psClickMark, 3}, {psPageMark, 0}, {psClickWait, 2}, {psTyping, 2}};
  for (const Case& c : cases) {
    InputFixture f;
    Row r{"", c.state, fLink | fLinkEvent, kDown, mbLeft, kOnLink, ""};
    f.Set(r);
    if (HasFatalFailure()) return;
    ASSERT_EQ(f.P.ClickCursor, nullptr);
    ASSERT_NE(f.P.CurrentLayout, nullptr);
    // Starting from 2 keeps the outcomes apart: a click mark adds a line and gives 3, a page mark
    // resets to 0, and the other two states leave 2.
    f.P.CurrentLayout->LineCount = 2;
    f.R.Log.clear();
    f.P.MouseDown(mbLeft, 0, 120, 310);
    EXPECT_EQ(f.P.CurrentLayout->LineCount, c.lineAfter) << c.state;
    EXPECT_EQ(f.P.State, c.state) << c.state;
    ASSERT_FALSE(f.R.Log.empty());
    // The link event has to be the last one logged, so anything raised by ending the mark comes
    // before it.
    EXPECT_EQ(f.R.Log.back(), "Link word") << c.state;
  }
}
