// The scroll bar's range, page size and position, and its change and scroll events, on a bar
// of its own (no application, no window), as the backlog drives it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UiControls.h"

using namespace platform::ui;

namespace {

// Runs a scroll bar through its setters and DoScroll and compares the events it raises, in order,
// with one expected string. Attach hooks the two nested functors to a bar; each writes into the
// log through a pointer back to its Watch, so a Watch has to stay where it was built: a copy's
// functors would still write to the original. Take joins the lines with commas and empties the
// log.
struct Watch {
  std::vector<std::string> log;
  int rewriteTo = -1;  // the scroll handler's answer, -1 to leave the position
  struct Change {
    Watch* w;
    void operator()(TObject* s) {
      w->log.push_back("change " + std::to_string(static_cast<TScrollBar*>(s)->Position()));
    }
  } change{this};
  struct Scroll {
    Watch* w;
    void operator()(TObject*, TScrollCode code, int& pos) {
      w->log.push_back("scroll " + std::to_string(code) + " " + std::to_string(pos));
      // The position comes by reference, so this answer replaces the one the bar proposed. The
      // line above is logged first and therefore shows the proposal, not the answer.
      if (w->rewriteTo >= 0) pos = w->rewriteTo;
    }
  } scroll{this};
  void Attach(TScrollBar& b) {
    b.OnChange = TNotifyEvent::Functor(&change);
    b.OnScroll = TScrollEvent::Functor(&scroll);
  }
  std::string Take() {
    std::string s;
    for (auto& l : log) s += (s.empty() ? "" : ", ") + l;
    log.clear();
    return s;
  }
};

}  // namespace

TEST(ScrollBar, Defaults) {
  TScrollBar b(nullptr);
  EXPECT_EQ(b.Min(), 0);
  EXPECT_EQ(b.Max(), 100);
  EXPECT_EQ(b.Position(), 0);
  EXPECT_EQ(b.PageSize(), 0);
  EXPECT_EQ(b.SmallChange, 1);
  EXPECT_EQ(b.LargeChange, 1);
  EXPECT_TRUE(b.Visible());
}

TEST(ScrollBar, SettingTheRangeAndThePosition) {
  struct Case {
    const char* what;
    void (*act)(TScrollBar&);
    int position, max;
    const char* events;
  } cases[] = {
      {"a position inside the range", [](TScrollBar& b) { b.SetPosition(40); }, 40, 100, "change 40"},
      {"the same position again", [](TScrollBar& b) { b.SetPosition(0); }, 0, 100, ""},
      {"past the maximum", [](TScrollBar& b) { b.SetPosition(250); }, 100, 100, "change 100"},
      {"below the minimum", [](TScrollBar& b) { b.SetPosition(-5); }, 0, 100, ""},
      {"a maximum below the position moves it",
       [](TScrollBar& b) {
         // Two changes are due: to 60, then to 20 when the lower maximum pulls the position down
         // with it.
         b.SetPosition(60);
         b.SetMax(20);
       },
       20, 20, "change 60, change 20"},
      {"a maximum above the position leaves it",
       [](TScrollBar& b) {
         b.SetPosition(10);
         b.SetMax(20);
       },
       10, 20, "change 10"},
      {"a maximum below the minimum becomes the minimum",
       [](TScrollBar& b) {
         // Raising the minimum to 5 lifts the position from 0, which is the one change logged. The
         // maximum of 2 is then taken as 5, where the position already stands.
         b.SetMin(5);
         b.SetMax(2);
       },
       5, 5, "change 5"},
      {"a page larger than the range is taken", [](TScrollBar& b) {
         b.SetMax(4);
         b.SetPageSize(15);
       },
       0, 4, ""},
  };
  for (const Case& c : cases) {
    TScrollBar b(nullptr);
    Watch w;
    // Attached before the act, so every setter call in a case shows in the log.
    w.Attach(b);
    c.act(b);
    EXPECT_EQ(b.Position(), c.position) << c.what;
    EXPECT_EQ(b.Max(), c.max) << c.what;
    EXPECT_EQ(w.Take(), c.events) << c.what;
  }
  TScrollBar b(nullptr);
  b.SetPageSize(-3);
  EXPECT_EQ(b.PageSize(), 0);
  b.SetVisible(false);
  EXPECT_FALSE(b.Visible());
}

// The bar runs from 0 to 50 and starts at 10 with a small step of 1 and a large one of 5. The
// track value counts only for the thumb codes: a drop at 90 is cut to 50 before the scroll event
// sees it, and a handler's answer of 70 is cut to 50 after it.
TEST(ScrollBar, UserScrollsPassTheScrollEventFirst) {
  struct Case {
    const char* what;
    TScrollCode code;
    int track;
    int rewrite;
    int position;
    const char* events;
  } cases[] = {
      {"a line down", scLineDown, 0, -1, 11, "scroll 1 11, change 11"},
      {"a line up", scLineUp, 0, -1, 9, "scroll 0 9, change 9"},
      {"a page down", scPageDown, 0, -1, 15, "scroll 3 15, change 15"},
      {"a page up", scPageUp, 0, -1, 5, "scroll 2 5, change 5"},
      {"dragging the thumb", scTrack, 33, -1, 33, "scroll 5 33, change 33"},
      {"dropping the thumb past the end", scPosition, 90, -1, 50, "scroll 4 50, change 50"},
      {"to the top", scTop, 0, -1, 0, "scroll 6 0, change 0"},
      {"to the bottom", scBottom, 0, -1, 50, "scroll 7 50, change 50"},
      {"the end of a scroll", scEndScroll, 0, -1, 10, "scroll 8 10"},
      {"the handler holds the position", scLineDown, 0, 10, 10, "scroll 1 11"},
      {"the handler's answer is kept in range", scTrack, 20, 70, 50, "scroll 5 20, change 50"},
  };
  for (const Case& c : cases) {
    TScrollBar b(nullptr);
    b.SetMax(50);
    b.LargeChange = 5;
    b.SetPosition(10);
    Watch w;
    // Attached only after the setup, or "change 10" would head each log.
    w.Attach(b);
    w.rewriteTo = c.rewrite;
    b.DoScroll(c.code, c.track);
    EXPECT_EQ(b.Position(), c.position) << c.what;
    EXPECT_EQ(w.Take(), c.events) << c.what;
  }
  // Unset events are skipped.
  TScrollBar b(nullptr);
  b.DoScroll(scLineDown);
  EXPECT_EQ(b.Position(), 1);
}
