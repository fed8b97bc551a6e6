// The backlog: its lines and their cap, and the view with its scroll bar.
#include <gtest/gtest.h>

#include "ScreenFixture.h"

namespace {

// The backlog view's rows that show ink over the dimmed picture, as a string of 12 marks.
std::string Rows(ScreenFixture& f) {
  TDIBUnit* half = f.Box.NewUnit(f.Box.Width, f.Box.Height, "half");
  f.Box.PutHalf(half, f.P.Bg, 0, 0);
  std::string rows;
  for (int k = 0; k < 12; ++k) {
    const int top = 48 + 31 * k - 6;
    rows += Area(f.Box.Screen, 8, top, 300, 31) == Area(half, 8, top, 300, 31) ? '.' : '#';
  }
  f.Box.DeleteUnit(half);
  return rows;
}

std::string Line(int i) { return "\t" + Sj("行") + std::to_string(i); }

struct Bar {
  platform::ui::TScrollBar bar{nullptr};
  explicit Bar(TSceanePlayer& p) {
    bar.SetKind(platform::ui::sbVertical);
    bar.SetBounds(625, 0, 15, 477);
    bar.SetVisible(false);
    p.HistoryScrollBar = &bar;
  }
};

}  // namespace

TEST(Backlog, KeepsTheLast1024LinesAndThePageBreaksBeyond) {
  struct Case {
    const char* what;
    int texts;
    bool breakThenText;  // a page break after the texts, then one more text
    int count;
    const char* first;
  } cases[] = {
      {"full", 1024, false, 1024, "0"},
      {"one over", 1025, false, 1024, "1"},
      {"many over", 3000, false, 1024, "1976"},
      {"a page break is added without the test", 1024, true, 1025, "1"},
  };
  for (const Case& c : cases) {
    TSceanePlayer p;
    for (int i = 0; i < c.texts; ++i) p.AddBacklogLine(std::to_string(i));
    if (c.breakThenText) {
      p.AddBacklogBreak();
      p.AddBacklogLine("last");
    }
    EXPECT_EQ(p.Backlog.Count(), c.count) << c.what;
    EXPECT_EQ(p.Backlog[0], c.first) << c.what;
  }
}

TEST(Backlog, TheTypewriterAddsLinesAndPageBreaks) {
  ScreenFixture f;
  std::string src = "~chapter m\n";
  for (int i = 0; i < 1030; ++i) src += "\tline " + std::to_string(i) + (i % 500 == 499 ? "/p" : "") + "\n";
  src += ".sleep\n";
  ASSERT_TRUE(f.Load(src));
  f.P.NewGame("m");
  f.P.SetSkipActive(true);
  f.Play(20000);
  ASSERT_EQ(f.P.State, psIdle);
  // Two page marks left an empty line each; only text additions drop the oldest line.
  EXPECT_EQ(f.P.Backlog.Count(), 1024);
  EXPECT_EQ(f.P.Backlog.Items.back(), "\tline 1029");
  int empty = 0;
  for (auto& l : f.P.Backlog.Items) empty += l.empty();
  EXPECT_EQ(empty, 2);
  EXPECT_EQ(f.P.Backlog[0], "\tline 8");
  // A new game empties it.
  f.P.NewGame("m");
  EXPECT_EQ(f.P.Backlog.Count(), 0);
}

TEST(Backlog, TheViewStartsAtTheLastTwelveLines) {
  struct Case {
    int n;
    int start;
    const char* rows;
  } cases[] = {
      {5, 0, "#####......."},   {12, 0, "############"}, {13, 1, "############"},
      {15, 3, "############"}, {16, 4, "############"}, {100, 88, "############"},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    Bar b(f.P);
    for (int i = 0; i < c.n; ++i) f.P.AddBacklogLine(Line(i));
    f.P.OpenHistory();
    EXPECT_TRUE(f.P.HistoryOpen) << c.n;
    EXPECT_EQ(b.bar.Position(), c.start) << c.n;
    EXPECT_EQ(b.bar.Max(), c.n - 1) << c.n;
    EXPECT_EQ(b.bar.PageSize(), 15) << c.n;
    EXPECT_TRUE(b.bar.Visible()) << c.n;
    EXPECT_EQ(Rows(f), c.rows) << c.n;
  }
}

TEST(Backlog, ScrollingStopsAPageOfFifteenBeforeTheEnd) {
  struct Case {
    int n;
    int asked;
    int position;
  } cases[] = {
      {100, 0, 0},  {100, 50, 50}, {100, 85, 85}, {100, 86, 85}, {100, 99, 85},
      {12, 5, 0},   {13, 1, 0},    {15, 1, 0},    {16, 1, 1},    {16, 2, 1},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    Bar b(f.P);
    for (int i = 0; i < c.n; ++i) f.P.AddBacklogLine(Line(i));
    f.P.OpenHistory();
    b.bar.DoScroll(platform::ui::scTrack, c.asked);
    EXPECT_EQ(b.bar.Position(), c.position) << c.n << " asked " << c.asked;
  }
  // At the end of 100 lines the view shows lines 85 to 96.
  ScreenFixture f;
  Bar b(f.P);
  for (int i = 0; i < 100; ++i) f.P.AddBacklogLine(i == 90 ? std::string() : Line(i));
  f.P.OpenHistory();
  b.bar.DoScroll(platform::ui::scBottom);
  EXPECT_EQ(b.bar.Position(), 85);
  EXPECT_EQ(Rows(f), "#####.######");
}

TEST(Backlog, OpeningAndClosingTheView) {
  ScreenFixture f;
  Bar b(f.P);
  std::vector<bool> bar;
  struct OnBar {
    std::vector<bool>* v;
    void operator()(bool on) { v->push_back(on); }
  } onBar{&bar};
  int closed = 0;
  struct OnClose {
    int* n;
    void operator()(TSceanePlayer*) { ++*n; }
  } onClose{&closed};
  ASSERT_TRUE(f.Load("~chapter m\n\tあいうえお\n\tかきくけこ\n.sleep\n"));
  f.P.OnCommandBarVisible = TBoolEvent::Functor(&onBar);
  f.P.OnHistoryClose = TNotifyEvent::Functor(&onClose);
  // Nothing to show yet: REW does nothing.
  f.P.Rewind();
  EXPECT_FALSE(f.P.HistoryOpen);
  f.P.SetMessageSpeed(3);
  f.P.NewGame("m");
  f.P.Resume();
  for (int i = 0; i < 9; ++i) f.P.Step(true);
  ASSERT_EQ(f.P.State, psTyping);
  bar.clear();
  f.P.Rewind();
  // The line being typed was finished first, and kept under the view.
  EXPECT_TRUE(f.P.HistoryOpen);
  EXPECT_TRUE(f.P.Suspended);
  EXPECT_EQ(f.P.State, psRun);
  EXPECT_EQ((f.Main->PenX - f.Main->LineStartX) / f.Main->CharPitch(), 5);
  const std::vector<uint8_t> kept = Area(f.P.Msg, 0, 0, 640, 480);
  EXPECT_FALSE(f.P.CommandBarShown);
  EXPECT_EQ(Rows(f), "#...........");
  // Suspended: steps only present.
  const int cursor = static_cast<int>(f.P.Cursor);
  f.P.Step(true);
  EXPECT_EQ(static_cast<int>(f.P.Cursor), cursor);
  // REW again closes it and puts the screen back exactly.
  f.P.Rewind();
  EXPECT_FALSE(f.P.HistoryOpen);
  EXPECT_FALSE(f.P.Suspended);
  EXPECT_FALSE(b.bar.Visible());
  EXPECT_TRUE(f.P.CommandBarShown);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(bar, (std::vector<bool>{false, true}));
  EXPECT_EQ(Area(f.Box.Screen, 0, 0, 640, 480), kept);
  // The handlers stay attached: a scroll with the view closed draws into the screen no more
  // than the bar's own change asks for.
  EXPECT_TRUE(static_cast<bool>(b.bar.OnChange));
}

TEST(Backlog, SpeakerLinesAndTextLinesHaveTheirColours) {
  for (bool outline : {true, false}) {
    ScreenFixture f(outline);
    Bar b(f.P);
    f.P.AddBacklogLine(Sj("【太郎】"));
    f.P.AddBacklogLine(Sj("\tあいう"));
    f.P.OpenHistory();
    auto has = [&](int row, const uint8_t* colour) {
      for (int y = 48 + 31 * row - 6; y < 48 + 31 * row + 25; ++y)
        for (int x = 8; x < 200; ++x)
          if (std::memcmp(f.Box.Screen->PixelAt(x, y), colour, 3) == 0) return true;
      return false;
    };
    const uint8_t* speaker = outline ? f.Box.Ramps[6] + 64 * 4 : f.Box.Palette[6];
    const uint8_t* text = outline ? f.Box.Ramps[15] + 64 * 4 : f.Box.Palette[15];
    EXPECT_TRUE(has(0, speaker)) << outline;
    EXPECT_FALSE(has(0, text)) << outline;
    EXPECT_TRUE(has(1, text)) << outline;
    EXPECT_FALSE(has(1, speaker)) << outline;
    EXPECT_EQ(f.Box.ColorIndex, 15);
  }
}
