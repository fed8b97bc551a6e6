// The typewriter: pace, markup, page store, speaker line, voice cue, flushing, and frames of
// typed text in both styles.
#include <gtest/gtest.h>

#include "ScreenFixture.h"
#include "platform/Clock.h"

namespace {

// Characters drawn on the current line so far (the main window's pitch is 22).
int Drawn(const tagTXTLAYOUT* l) { return (l->PenX - l->LineStartX) / l->CharPitch(); }

struct VoiceLog {
  std::vector<std::string> cues;
  int operator()(const uint8_t* cue) {
    cues.push_back(Hex(cue, cue[0]));
    return 0;
  }
};

int Waits(const Recorder& r) { return static_cast<int>(std::count(r.Log.begin(), r.Log.end(), "Wait")); }

}  // namespace

TEST(Typewriter, PaceFollowsTheStepsNotTheClock) {
  struct Case {
    const char* what;
    int speed;
    bool skip;
    int clickAt;  // step after which the user clicks, 0 for none
    uint32_t msPerStep;
    const char* typed;  // characters shown @ step, then the step the line ends at
  } cases[] = {
      {"one per step", -1, false, 0, 33, "1@1 2@2 3@3 4@4 5@5 6@6 7@7 8@8 9@9 10@10 end@11"},
      {"one per step, slow frames", -1, false, 0, 1000, "1@1 2@2 3@3 4@4 5@5 6@6 7@7 8@8 9@9 10@10 end@11"},
      {"a whole line", 0, false, 0, 33, "10@1 end@1"},
      {"every third step", 2, false, 0, 33, "1@3 2@6 3@9 4@12 5@15 6@18 7@21 8@24 9@27 10@30 end@33"},
      {"skipping at one per step", -1, true, 0, 33, "10@1 end@1"},
      {"skipping waits out the pace once", 2, true, 0, 33, "10@3 end@3"},
      {"a click types the rest", 2, false, 6, 33, "1@3 2@6 10@7 end@7"},
  };
  for (const Case& c : cases) {
    platform::TestClock clock(5000);
    platform::ScopedClock scoped(&clock);
    ScreenFixture f;
    ASSERT_TRUE(f.Load("~chapter m\n\tあいうえおかきくけこ\n.sleep\n"));
    f.P.SetMessageSpeed(c.speed);
    f.P.NewGame("m");
    f.P.Resume();
    if (c.skip) f.P.SetSkipActive(true);
    f.P.Step(true);
    ASSERT_EQ(f.P.State, psTyping) << c.what;
    std::string typed;
    int shown = 0;
    for (int step = 1; step < 60; ++step) {
      clock.Advance(c.msPerStep);
      f.P.Step(true);
      const int now = f.Main->LineCount > 0 ? Drawn(f.Main) : 0;
      if (now != shown) typed += std::to_string(now) + "@" + std::to_string(step) + " ";
      shown = now;
      if (f.P.State != psTyping) {
        typed += "end@" + std::to_string(step);
        break;
      }
      if (step == c.clickAt) f.P.Advance();
    }
    EXPECT_EQ(typed, c.typed) << c.what;
  }
}

TEST(Typewriter, MarkupOfALine) {
  const std::string hundred = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "あ";
    return s;
  }();
  struct Case {
    const char* what;
    std::string line;  // a scenario line (UTF-8), or ~raw bytes
    int state;
    const char* backlog;  // lines joined with '|'
    const char* links;
    int charCount;
    int drawn;
    int waits;
  } cases[] = {
      {"plain text", "\tあいう", psRun, "\tあいう", "", 6, 3, 0},
      {"single bytes draw nothing", "\tabc", psRun, "\tabc", "", 3, 0, 0},
      {"a click mark hides the rest", "\tあ/cい", psClickMark, "\tあ/cい", "", 4, 1, 1},
      {"a page mark adds an empty backlog line", "\tあ/pい", psPageMark, "\tあ/pい|", "", 4, 1, 1},
      {"a speaker reset waits like a page mark", "\tあ/rい", psPageMark, "\tあ/rい", "", 4, 1, 0},
      {"other marks are passed over", "\tあ/xい", psRun, "\tあ/xい", "", 6, 2, 0},
      {"a link word", "\tあ[Lいう]え", psRun, "\tあ[Lいう]え", "いう 57,390,101,415", 11, 4, 0},
      {"a bracket without L", "\t[Xあ]い", psRun, "\t[Xあ]い", "", 7, 2, 0},
      {"a second [L starts the word again", "\t[Lあ[Lい]", psRun, "\t[Lあ[Lい]", "い 57,390,79,415", 9, 2, 0},
      {"an open link word is not registered", "\t[Lあい", psRun, "\t[Lあい", "", 6, 2, 0},
      // The pen stops at the screen's right edge, 28 characters in.
      {"a long link word is cut at 127 bytes", "\t[L" + hundred + "]", psRun, "", "63 chars", 203, 28, 0},
      {"a lead byte before the end stands alone", "~raw 06 09 82 A0 82 00", psRun, "\tあ\x82", "", 3, 1, 0},
      {"a slash before the end stands alone", "~raw 06 09 82 A0 2F 00", psRun, "\tあ/", "", 3, 1, 0},
      {"a bracket before the end stands alone", "~raw 06 09 82 A0 5B 00", psRun, "\tあ[", "", 3, 1, 0},
      {"a record without its NUL ends at its length", "~raw 05 09 82 A0 82\n>after", psRun, "\tあ\x82", "", 3, 1, 0},
      {"a line before a change of window waits", "\tあ\nLサブ", psClickWait, "\tあ", "", 2, 1, 1},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    ASSERT_TRUE(f.Load("~chapter m\n" + c.line + "\n.sleep\n")) << c.what;
    f.P.NewGame("m");
    f.P.Resume();
    f.P.Step(true);
    f.R.Log.clear();
    f.P.Step(true);
    EXPECT_EQ(f.P.State, c.state) << c.what;
    std::string backlog;
    for (const std::string& l : f.P.Backlog.Items) backlog += (backlog.empty() ? "" : "|") + Utf8(l);
    if (std::string(c.what).find("long") == std::string::npos) {
      // A raw lead byte has no UTF-8 form of its own: compare the CP932 bytes then.
      if (c.line.rfind("~raw", 0) == 0)
        EXPECT_EQ(f.P.Backlog[0], Sj(std::string(c.backlog, 4)) + std::string(c.backlog + 4)) << c.what;
      else
        EXPECT_EQ(backlog, c.backlog) << c.what;
    }
    std::string links;
    for (const LINKWORDS* w : f.P.LinkWords) {
      if (std::string(c.links).find("chars") != std::string::npos)
        links = std::to_string(w->Word.size() / 2) + " chars";
      else
        links = Utf8(w->Word) + " " + std::to_string(w->Left) + "," + std::to_string(w->Top) + "," +
                std::to_string(w->Right) + "," + std::to_string(w->Bottom);
    }
    EXPECT_EQ(links, c.links) << c.what;
    EXPECT_EQ(f.Main->CharCount, c.charCount) << c.what;
    EXPECT_EQ(Drawn(f.Main), c.drawn) << c.what;
    EXPECT_EQ(Waits(f.R), c.waits) << c.what;
  }
}

TEST(Typewriter, ALinkWordIsDrawnInItsColourAndTheTextAfterItWhite) {
  ScreenFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n\tあ[Lい]う\n.sleep\n"));
  f.P.NewGame("m");
  f.P.Resume();
  f.P.Step(true);
  f.P.Step(true);
  // The pen's colour goes to the engine with each character; after "]" it is white again.
  EXPECT_EQ(f.Main->ColorIndex, 15);
  ASSERT_EQ(f.P.LinkWords.size(), 1u);
  const LINKWORDS* w = f.P.LinkWords[0];
  // Some pixel of the word carries the link colour's ramp, none of the others does.
  const uint8_t* link = f.Box.Ramps[5] + 63 * 4;
  auto has = [&](int x0, int x1) {
    for (int y = w->Top; y < w->Bottom; ++y)
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = f.Box.Screen->PixelAt(x, y);
        if (p[0] == link[0] && p[1] == link[1] && p[2] == link[2]) return true;
      }
    return false;
  };
  EXPECT_TRUE(has(w->Left, w->Right));
  EXPECT_FALSE(has(w->Right + 1, w->Right + 22));
  EXPECT_FALSE(has(w->Left - 22, w->Left - 1));
  // A new page clears the link words.
  f.P.ClearLinkWords();
  EXPECT_TRUE(f.P.LinkWords.empty());
}

TEST(Typewriter, AFourRowPageWaitsAfterItsThirdLineAndStoresItsEntries) {
  ScreenFixture f;
  VoiceLog voice;
  f.P.OnVoice = TVoiceEvent::Functor(&voice);
  ASSERT_TRUE(f.Load("~chapter m\nLメイン\n#ABCD_1_2_3\n\tあ\n\tい\n\tう\n.sleep\n"));
  f.P.SetMessageSpeed(0);
  f.P.NewGame("m");
  f.P.Resume();
  f.P.Step(true);  // the window
  f.P.Step(true);  // the voice cue
  f.Main->Speaker = Sj("【太郎】");  // as a speaker record sets it
  std::vector<int> states;
  for (int i = 0; i < 6; ++i) {
    f.P.Step(true);
    if (f.P.State != psTyping) states.push_back(f.P.State);
  }
  EXPECT_EQ(states, (std::vector<int>{psRun, psRun, psClickWait}));
  // The cue went out once, at the page's first line.
  EXPECT_EQ(voice.cues, (std::vector<std::string>{"0C 23 41 42 43 44 01 00 02 00 03 00"}));
  const tagWINDOWDATA& w = f.P.SceneState.Windows[0];
  EXPECT_EQ(StateString(w.Speaker), Sj("【太郎】"));
  EXPECT_EQ(f.Main->Speaker, "");  // the full window's wait clears it
  EXPECT_EQ(w.Entries, 4);
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(w.Page), 30),
            "0B 09 81 79 91 BE 98 59 81 7A 00 05 09 82 A0 00 05 09 82 A2 00 05 09 82 A4 00 00 00 00 00");
  EXPECT_EQ(w.WritePos, 26u);
  EXPECT_EQ(PageWritePos(w), w.WritePos);
  EXPECT_EQ(f.Main->LineCount, 4);
  // The speaker took the first row: its ink lies above the first text row.
  bool ink = false;
  for (int x = 35; x < 120 && !ink; ++x)
    for (int y = 366; y < 389 && !ink; ++y) ink = std::memcmp(f.Box.Screen->PixelAt(x, y), f.Main->WinUnit->PixelAt(x - 35, y - 366), 3) != 0;
  EXPECT_TRUE(ink);
}

TEST(Typewriter, NoVoiceWhileSkipping) {
  ScreenFixture f;
  VoiceLog voice;
  f.P.OnVoice = TVoiceEvent::Functor(&voice);
  ASSERT_TRUE(f.Load("~chapter m\n#ABCD_1_2_3\n\tあ\n.sleep\n"));
  f.P.NewGame("m");
  f.P.SetSkipActive(true);
  f.Play();
  EXPECT_TRUE(voice.cues.empty());
}

TEST(Typewriter, TheSpeakerAndThePageStayInsideTheirFields) {
  ScreenFixture f(true, 640, 480,
                  {{kMainName, 20, 13, 23, 4, -1, 1, 610, 120, 15, 353},
                   {"novel", 40, 40, 24, 40, -1, 0, 0, 0, 0, 0}});
  std::string src = "~chapter m\nLnovel\n";
  for (int i = 0; i < 12; ++i) src += "\t" + std::string(200, static_cast<char>('a' + i)) + "\n";
  src += ".sleep\n";
  ASSERT_TRUE(f.Load(src));
  f.P.NewGame("m");
  f.P.Resume();
  f.P.Step(true);  // Lnovel
  // A long speaker (a name of 120 characters) as the page begins.
  std::string name = Sj("【");
  for (int i = 0; i < 120; ++i) name += Sj("あ");
  name += Sj("】");
  f.Box.GetTxtLayout(1)->Speaker = name;
  f.P.SceneState.Windows[1].LayoutIndex = 77;  // the next record, not in use
  std::memcpy(f.P.SceneState.Windows[1].Face, "sentinel", 9);
  f.Play();
  tagWINDOWDATA& w = f.P.SceneState.Windows[0];
  // The speaker field holds 63 bytes at most, whole characters; the header entry matches.
  EXPECT_EQ(StateString(w.Speaker).size(), 62u);
  EXPECT_EQ(static_cast<uint8_t>(w.Page[0]), 62 + 3);
  EXPECT_EQ(w.Page[1], '\t');
  // A novel page without page marks keeps the lines that fit its 2048 bytes.
  EXPECT_LE(w.WritePos, kPageSize);
  EXPECT_EQ(w.WritePos, PageWritePos(w));
  EXPECT_EQ(w.Entries, 1 + 9);  // 65 + 9 * 203 = 1892; a tenth line would not fit
  EXPECT_EQ(f.P.SceneState.Windows[1].LayoutIndex, 77);
  EXPECT_STREQ(f.P.SceneState.Windows[1].Face, "sentinel");
  EXPECT_EQ(f.P.State, psIdle);
}

TEST(Typewriter, FlushTypesTheRestOfTheLineAlsoAtAPageStart) {
  ScreenFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n\tあいうえお\n\tかきくけこ\n.sleep\n"));
  f.P.SetMessageSpeed(5);
  f.P.NewGame("m");
  f.P.Resume();
  f.P.FlushMessage();  // not typing: nothing
  EXPECT_EQ(f.P.State, psRun);
  f.P.Step(true);
  ASSERT_EQ(f.P.State, psTyping);
  f.P.FlushMessage();  // the page begins in this call
  EXPECT_EQ(f.P.State, psRun);
  EXPECT_EQ(Drawn(f.Main), 5);
  EXPECT_EQ(f.P.TypeDelay, 5);  // the page's pace stays
  f.P.Step(true);  // the next line, typed at that pace
  for (int i = 0; i < 12; ++i) f.P.Step(true);
  ASSERT_EQ(f.P.State, psTyping);
  EXPECT_EQ(Drawn(f.Main), 2);
  f.P.FlushMessage();
  EXPECT_EQ(f.P.State, psRun);
  EXPECT_EQ(Drawn(f.Main), 5);
  EXPECT_EQ(f.P.TypeDelay, 5);
}

TEST(Typewriter, AStoredLineWithBytesPastItsLengthDrawsOnlyItsOwn) {
  ScreenFixture f;
  f.P.ActivateWindow(f.Main);
  f.Box.BeginText(f.Main, 1, "");
  // A lead byte right before the NUL, and a character after the record's end.
  uint8_t record[kRecordBufferSize] = {0x06, 0x09, 0x82, 0xA0, 0x82, 0x00, 0x82, 0xA2, 0x82, 0xA4};
  f.P.DrawMessageLine(f.Main, record);
  EXPECT_EQ(f.Main->CharCount, 3);
  EXPECT_EQ(Drawn(f.Main), 1);
  EXPECT_EQ(f.P.State, psRun);
  EXPECT_EQ(f.Main->LineCount, 1);
}

TEST(Typewriter, FramesInBothStyles) {
  // A small screen with one window: a speaker, a link word and a second line.
  const std::vector<LayoutSpec> small = {{kMainName, 8, 6, 11, 3, -1, 1, 262, 84, 6, 8}};
  for (bool outline : {true, false}) {
    ScreenFixture f(outline, 276, 100, small);
    ASSERT_TRUE(f.Load("~chapter m\nLメイン\n\t影の[L霧月館]へ\n\tようこそ。\n.sleep\n"));
    f.P.SetMessageSpeed(-1);
    f.P.NewGame("m");
    f.PaintPhoto();
    f.P.Resume();
    f.P.Step(true);
    f.Main->Speaker = Sj("【館主】");
    f.Play();
    EXPECT_EQ(f.P.State, psIdle);
    ExpectReference(f.Box.Screen, 0, 0, 276, 100, outline ? "typed_outline" : "typed_plain");
  }
}

TEST(Typewriter, MarkupOfAStoredLineDrawnAgain) {
  // What drawing a stored line does differently from typing it.
  struct Case {
    const char* what;
    const char* text;
    int line;  // the line it is drawn on
    int state;
    int charCount;
    int drawn;
    int waits;
    int lineAfter;
    const char* links;
  } cases[] = {
      {"a page mark waits, with no backlog line", "あ/pい", 1, psPageMark, 4, 1, 1, 1, ""},
      {"a click mark waits", "あ/cい", 1, psClickMark, 4, 1, 1, 1, ""},
      {"a speaker reset is passed over", "あ/rい", 1, psRun, 6, 2, 0, 2, ""},
      {"a line mark ends the line", "あ/lい", 1, psRun, 4, 1, 0, 2, ""},
      {"the byte after [ is read again on its own", "[あい", 1, psRun, 5, 2, 0, 2, ""},
      {"a link word", "[Lあ]い", 1, psRun, 7, 2, 0, 2, "あ"},
      {"the last row waits and keeps the speaker", "あ", 3, psClickWait, 2, 1, 1, 4, ""},
  };
  for (const Case& c : cases) {
    ScreenFixture f;
    ASSERT_TRUE(f.Load("~chapter m\n.sleep\n"));
    f.P.NewGame("m");
    f.P.ActivateWindow(f.Main);
    f.Main->Speaker = Sj("【太郎】");
    const std::string text = Sj(c.text);
    uint8_t record[kRecordBufferSize] = {};
    record[0] = static_cast<uint8_t>(text.size() + 3);
    record[1] = 0x09;
    std::memcpy(record + 2, text.data(), text.size());
    f.P.State = psTyping;
    f.R.Log.clear();
    f.Box.BeginText(f.Main, c.line, reinterpret_cast<const char*>(record + 2));
    f.Main->LineCount = c.line;
    f.P.DrawMessageLine(f.Main, record);
    EXPECT_EQ(f.P.State, c.state) << c.what;
    EXPECT_EQ(f.Main->CharCount, c.charCount) << c.what;
    EXPECT_EQ(Drawn(f.Main), c.drawn) << c.what;
    EXPECT_EQ(Waits(f.R), c.waits) << c.what;
    EXPECT_EQ(f.Main->LineCount, c.lineAfter) << c.what;
    EXPECT_EQ(f.Main->Speaker, Sj("【太郎】")) << c.what;
    EXPECT_EQ(f.P.Backlog.Count(), 0) << c.what;
    std::string links;
    for (const LINKWORDS* w : f.P.LinkWords) links += Utf8(w->Word);
    EXPECT_EQ(links, c.links) << c.what;
  }
}
