// The scenario file, chapter lookup, jumps, calls and returns, and text-script mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "Fixture.h"

namespace {

// Writes v in place, low byte first, and never grows the vector, so at + 3 must already lie inside
// it. For v = 1000 (0x3E8) the bytes become E8 03 00 00.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Reads the byte order PutU32 writes, with no range check. Only the top byte needs the cast: a
// uint8_t promotes to int, and shifting 0x80 or more left by 24 would reach the sign bit.
uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

TEST(Scenario, DirectoryLookup) {
  // Directory positions follow source order: 0 is the empty name, 1 and 2 are both "one", 3 is
  // "Two". The lookup returns the first exact match, so the block at position 2 can't be reached
  // by name.
  PlayerFixture f;
  // An empty name (n = 2), two equal names, and a name that differs only in case.
  ASSERT_TRUE(f.Load("~chapter\n>empty\n~chapter one\n>first\n~chapter one\n>second\n~chapter Two\n>two\n"));
  EXPECT_EQ(f.P.FindChapter(""), 0);
  EXPECT_EQ(f.P.FindChapter("one"), 1);
  EXPECT_EQ(f.P.FindChapter("Two"), 3);
  EXPECT_EQ(f.P.FindChapter("two"), -1);
  f.P.NewGame("one");
  f.RunSteps(3);
  EXPECT_EQ(Hosts(f.R), "first");
  // A name the directory lacks runs the block held before again from its start.
  f.R.Log.clear();
  // Clearing the table makes a new mark visible. The failed lookup below replays the block of
  // chapter 1, and a player that marked the block it runs, not the name it was given, would set
  // ChapterSeen[1] again.
  std::memset(f.P.ChapterSeen, 0, sizeof f.P.ChapterSeen);
  f.P.NewGame("two");
  EXPECT_EQ(f.P.ChapterName, "two");
  f.RunSteps(3);
  EXPECT_EQ(Hosts(f.R), "first");
  EXPECT_EQ(f.P.ChapterSeen[1], 0);
  EXPECT_FALSE(f.P.IsChapterSeen("one"));
  EXPECT_FALSE(f.P.IsChapterSeen("nothing"));
}

TEST(Scenario, JumpTargets) {
  // A target with @, half-width or full-width, names a chapter, and one without it names a label
  // in the current chapter. An empty or unknown label after a chapter starts that chapter from the
  // top, while an unknown local label leaves the script to carry on with the next record. Labels
  // match by whole name: "lab2" must pass over ":lab", or "ch-lab" would show up in the result.
  struct { const char* target; const char* hosts; } cases[] = {
      {"@ch", "ch-start,ch-lab"},        {"@ch:", "ch-start,ch-lab"},
      {"@ch:lab", "ch-lab"},             {"lab", "main-lab"},
      {"＠ch:lab", "ch-lab"},            {"@ch:missing", "ch-start,ch-lab"},
      {"missing", "after-jump,main-lab"}, {"@ch:lab2", "ch-lab2"},
  };
  for (auto& k : cases) {
    PlayerFixture f;
    // Both chapters define :lab, so the expected text tells which block was searched. In ch,
    // running from the top falls through :lab, which gives "ch-start,ch-lab".
    ASSERT_TRUE(f.Load("~chapter main\n!" + std::string(k.target) +
                       "\n>after-jump\n:lab\n>main-lab\n.exit\n"
                       "~chapter ch\n>ch-start\n:lab\n>ch-lab\n.exit\n:lab2\n>ch-lab2\n.exit\n"));
    f.P.NewGame("main");
    f.RunSteps(20);
    EXPECT_EQ(Hosts(f.R), k.hosts) << k.target;
  }
}

TEST(Scenario, JumpLabelCanCancel) {
  PlayerFixture f;
  struct Cancel {
    std::vector<std::string> asked;
    // A result of -1 cancels the jump and 0 lets it go ahead. The names asked about are kept in
    // this local object, which the test reads after the run, so it has to outlive the player's use
    // of it.
    int operator()(const std::string& l) { asked.push_back(l); return l == "no" ? -1 : 0; }
  } cancel;
  f.P.OnJumpLabel = TStringIntEvent::Functor(&cancel);
  ASSERT_TRUE(f.Load("~chapter main\n!no\n>a\n!yes\n>b\n:no\n>c\n:yes\n>d\n.exit\n"));
  f.P.NewGame("main");
  f.RunSteps(20);
  // "!no" is refused, so the script falls through to a. "!yes" is allowed and skips both b and the
  // :no label with c, landing on d.
  EXPECT_EQ(Hosts(f.R), "a,d");
  EXPECT_EQ(cancel.asked, (std::vector<std::string>{"no", "yes"}));
}

TEST(Scenario, CallReturnAcrossChapters) {
  PlayerFixture f;
  // Only "!!" pushes a return point. The plain jump from sub to third leaves the stack alone, so
  // the "@" in third goes straight back to main, after the call, and not to sub.
  ASSERT_TRUE(f.Load("~chapter main\n>m1\n!!@sub\n>back\n@\n>never\n"
                     "~chapter sub\n>in-sub\n!@third\n"
                     "~chapter third\n>in-third\n@\n"));
  f.P.NewGame("main");
  f.RunSteps(3);
  EXPECT_EQ(f.P.CallStack.size(), 1u);
  EXPECT_EQ(f.P.CallStack[0].Scene, "main");
  f.P.ChapterSeen[0] = 0;  // the return must not mark the caller again
  int steps = f.RunSteps(50);
  EXPECT_EQ(Hosts(f.R), "m1,in-sub,in-third,back");
  EXPECT_EQ(f.P.ChapterName, "main");
  EXPECT_EQ(f.P.ChapterSeen[0], 0);
  EXPECT_EQ(f.P.ChapterSeen[1], 1);
  EXPECT_EQ(f.P.ChapterSeen[2], 1);
  EXPECT_TRUE(f.P.CallStack.empty());
  // The second return finds the stack empty: state 99, and the next step ends the script.
  EXPECT_EQ(f.P.State, psEnded);
  EXPECT_FALSE(f.P.Running);
  EXPECT_EQ(f.R.Log.back(), "ScriptEnd");
  // Fewer than 50 steps shows that the run stopped because the script ended and not because the
  // step limit was reached.
  EXPECT_LT(steps, 50);
  EXPECT_TRUE(f.P.Step(true));
}

TEST(Scenario, ReturnWithEmptyStackEndsOnce) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter main\n@\n"));
  f.P.NewGame("main");
  EXPECT_TRUE(f.P.Step(true));   // the return record: state 99, still running
  EXPECT_EQ(f.P.State, psEnded);
  EXPECT_TRUE(f.P.Running);
  // Step returns false just for the step that ends the script. The calls after it return true
  // again and raise no events, so a loop has to catch that one false or test Running.
  EXPECT_FALSE(f.P.Step(true));  // the state-99 row
  EXPECT_EQ(f.R.Take(), "WindowsEnable 0 | Chapter main | ScriptEnd");
  EXPECT_TRUE(f.P.Step(true));
  EXPECT_TRUE(f.P.Step(true));
  EXPECT_EQ(f.R.Take(), "");
}

TEST(Scenario, ChapterSeenIndexesBeyondTheTable) {
  std::string src;
  // Chapters c0 to c600 make the last index 600. That index lies outside the seen table while 511
  // lies inside it, so c600 is found and started but can't be marked.
  for (int i = 0; i < 601; ++i) src += "~chapter c" + std::to_string(i) + "\n.exit\n";
  PlayerFixture f;
  ASSERT_TRUE(f.Load(src));
  f.P.NewGame("c600");
  EXPECT_EQ(f.P.FindChapter("c600"), 600);
  EXPECT_FALSE(f.P.IsChapterSeen("c600"));
  f.P.NewGame("c511");
  EXPECT_TRUE(f.P.IsChapterSeen("c511"));
  EXPECT_FALSE(f.P.IsChapterSeen("c510"));
}

TEST(Scenario, NewGameKeepsFlagsAndRegistersAndClearsTheCallStack) {
  PlayerFixture f;
  // Five steps set a flag and a register, push one call and stop in the sleep. The first game thus
  // ends idle with a non-empty stack, both of which the second NewGame has to undo.
  ASSERT_TRUE(f.Load("~chapter main\nF[3]+\nR[4]=77\n!!@sub\n~chapter sub\n.sleep\n"));
  f.P.NewGame("main");
  f.RunSteps(5);
  EXPECT_EQ(f.P.CallStack.size(), 1u);
  EXPECT_EQ(f.P.State, psIdle);
  // What the first game left that a new one resets.
  f.P.SkipActive = f.P.SkipLocked = f.P.TextRead = f.P.HistoryOpen = f.P.AutoMode = true;
  f.P.DrawOff = f.P.OffScreen = f.P.CGMode = f.P.MemoryMode = true;
  // These two reset to true, unlike the switches above, so they are set to false here to make the
  // reset show.
  f.P.SaveEnabled = f.P.WindowToggleAllowed = false;
  f.P.VoiceCue[0] = 12;
  f.P.Mode = 4;
  f.P.CurrentMusic = 6;
  f.P.WaitCounter = 9;
  // A value deep inside the nested window state shows whether the reset reaches the whole
  // structure and not just its first fields.
  f.P.SceneState.Windows[7].Page[2047] = 1;
  f.P.NewGame("sub");
  EXPECT_FALSE(f.P.SkipActive || f.P.SkipLocked || f.P.TextRead || f.P.HistoryOpen || f.P.AutoMode);
  EXPECT_FALSE(f.P.DrawOff || f.P.OffScreen || f.P.CGMode || f.P.MemoryMode);
  EXPECT_TRUE(f.P.SaveEnabled && f.P.WindowToggleAllowed);
  EXPECT_EQ(f.P.VoiceCue[0], 0);
  EXPECT_EQ(f.P.Mode, 0);
  EXPECT_EQ(f.P.CurrentMusic, 0);
  EXPECT_EQ(f.P.WaitCounter, 0);
  EXPECT_EQ(f.P.SceneState.Windows[7].Page[2047], 0);
  EXPECT_TRUE(f.P.CallStack.empty());
  // Flags and registers outlive a new game: the values set by the first script, 1 and 77, are
  // still there although sub never writes them.
  EXPECT_EQ(f.P.Flags[3], 1);
  EXPECT_EQ(f.P.Registers[4], 77);
  EXPECT_EQ(f.P.State, psRun);
  EXPECT_TRUE(f.P.Running);
  EXPECT_FALSE(f.P.Suspended);
  EXPECT_TRUE(f.P.CompiledMode);
  EXPECT_EQ(f.P.SourceLine, 0);
}

TEST(Scenario, NoScenarioLoaded) {
  TSceanePlayer p;
  Recorder r;
  r.BindScript(p);
  // A failed load must leave the player usable: no path is kept, starting a chapter doesn't set it
  // running, and jumps and steps do nothing harmful. Step returns true here because no script
  // comes to an end.
  EXPECT_FALSE(p.LoadScenario("/nonexistent/MORVANEL.SCB"));
  EXPECT_TRUE(p.ScenarioPath.empty());
  p.StartChapter("main");
  EXPECT_FALSE(p.Running);
  p.NewGame("main");
  EXPECT_FALSE(p.Running);
  p.Jump("@main");
  p.Jump("label");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(p.Step(true));
}

// Damaged files: each is rejected or stops at the block's end, never read past (run under ASan).
TEST(Scenario, DamagedFiles) {
  // main runs once more when "other" cannot be read, and then ends.
  const std::string src =
      "~chapter main\n.if F[1]+\n.exit\n.endif\nF[1]+\n>m\n!@other\n~chapter other\n>o\n.exit\n";
  TScenarioWriter w;
  ASSERT_TRUE(w.Compile(src));
  const auto good = w.Build();
  const size_t dir = 64;
  // A directory entry is a 4-byte block offset, a length byte, and the name with its NUL. The
  // length byte counts itself, so "main" gives 1 + 4 + 1 = 6 and the entry takes 4 + 6 = 10 bytes.
  // An empty name gives 2, the smallest valid length.
  const size_t entry2 = dir + 10;  // after "main"
  // Block offsets count from the start of the file, so they index the byte vector directly. A
  // block opens with its 4-byte size, which puts the length byte of its first record at offset 4.
  const size_t block1 = GetU32(good, dir);
  const size_t block2 = GetU32(good, entry2);
  const uint32_t buffer = GetU32(good, 16);
  // Damage to the header's layout makes the load fail. Damage to the second chapter's entry or
  // block still loads and shows up only at "!@other": main starts over, F[1] is now set, and the
  // .if leads to .exit, which leaves a single "m". An unhurt "other" gives "m,o".
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool loads;
    const char* hosts;  // after NewGame("main") and a run; null: not checked
  } cases[] = {
      {"intact", [](auto&) {}, true, "m,o"},
      {"entry length 1", [&](auto& b) { b[entry2 + 4] = 1; }, true, "m"},
      {"entry length 200", [&](auto& b) { b[entry2 + 4] = 200; }, true, "m"},
      {"entry past the directory", [&](auto& b) { b[entry2 + 4] = 127; }, true, "m"},
      {"more chapters than entries", [](auto& b) { PutU32(b, 8, 1000); }, true, "m,o"},
      {"block larger than the buffer", [&](auto& b) { PutU32(b, block2, buffer + 1); }, true, "m"},
      {"block size below 4", [&](auto& b) { PutU32(b, block2, 3); }, true, "m"},
      {"block offset past the end", [&](auto& b) { PutU32(b, entry2, 1u << 30); }, true, "m"},
      {"truncated block", [&](auto& b) { b.resize(b.size() - 2); }, true, "m"},
      {"record past the block's end", [&](auto& b) { b[block2 + 4] = 200; }, true, "m"},
      {"first block without records", [&](auto& b) { b[block1 + 4] = 0; }, true, ""},
      {"record of length 1", [&](auto& b) { b[block1 + 4] = 1; }, true, nullptr},
      {"sections reversed", [](auto& b) { PutU32(b, 24, 10); }, false, ""},
      {"directory past the end", [](auto& b) { PutU32(b, 12, 1u << 20); }, false, ""},
      {"header cut short", [](auto& b) { b.resize(40); }, false, ""},
      {"huge buffer size", [](auto& b) { PutU32(b, 16, 0xFFFFFFF0u); }, true, "m,o"},
      {"no directory", [](auto& b) { PutU32(b, 12, 0); }, true, ""},
  };
  for (auto& k : cases) {
    // Each case damages its own copy, so no case sees the damage of another and the offsets taken
    // from the intact file stay valid.
    auto bytes = good;
    k.damage(bytes);
    PlayerFixture f;
    f.R.BindScript(f.P);
    bool loaded = f.P.LoadScenario(WriteBytes(f.Dir, bytes));
    EXPECT_EQ(loaded, k.loads) << k.what;
    if (!loaded) continue;
    f.P.NewGame("main");
    f.RunSteps(40);
    EXPECT_FALSE(f.P.Running) << k.what;  // the script always ends
    if (k.hosts) {
      EXPECT_EQ(Hosts(f.R), k.hosts) << k.what;
    }
  }
}

TEST(Scenario, BlockWithoutEndRecordStopsAtItsEnd) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter main\n>a\n:x\n~noend\n"));
  f.P.NewGame("main");
  f.P.Step(true);
  // The 4-byte size comes first, then the record for ">a": length, type, 'a' and NUL, 4 bytes
  // together. The cursor therefore stands at 8 after one step.
  EXPECT_EQ(f.P.Cursor, 4u + 4u);
  f.P.Step(true);  // the label, then the block's end as its end record
  EXPECT_EQ(f.P.State, psEnded);
  EXPECT_FALSE(f.P.Running);
  EXPECT_EQ(f.R.Log.back(), "ScriptEnd");
  // Label search and look-ahead stop there too.
  f.P.Cursor = 4;
  // A label search that finds nothing must leave the cursor where it was, here at the first
  // record.
  f.P.Jump("nothing");
  EXPECT_EQ(f.P.Cursor, 4u);
  EXPECT_EQ(f.P.PeekWindow(), -1);
}

TEST(Scenario, LookAheadAtTheBufferEndReadsNoFurther) {
  // The block fills the buffer exactly and ends in a window record whose name has no NUL.
  PlayerFixture f;
  // The bytes are length 4, type 'L' and the name "AB" with no terminator. With the 4-byte size in
  // front the block is 8 bytes long.
  ASSERT_TRUE(f.Load("~chapter m\n~raw 04 4C 41 42\n~noend\n"));
  f.P.NewGame("m");
  // The rest of the test depends on this: spare bytes behind the block could hide a read past its
  // end.
  ASSERT_EQ(f.P.BlockBuffer.size(), f.P.BlockSize);
  EXPECT_EQ(f.P.PeekType(), 'L');
  // The type can be read, but the name has no end inside the block, so look-ahead reports no
  // window. The jump below must not take this record for a label either.
  EXPECT_EQ(f.P.PeekWindow(), -1);
  f.P.Jump("AB");
  EXPECT_EQ(f.P.Cursor, 4u);
}

// Blocks of damaged records of every type, run with look-ahead, advances and fast-forward
// (under ASan): the player stays inside its buffers and always comes to an end or a wait.
TEST(Scenario, DamagedRecordSweep) {
  // A fixed seed, used through plain remainders and not through library distributions, gives the
  // same records on every platform, so a failing round can be repeated.
  std::mt19937 rng(1234);
  const char types[] = "\x09\x0a:/!@LGEP$?BCFRW#>.S%xz";
  for (int round = 0; round < 150; ++round) {
    std::string src = "~chapter m\n";
    int records = static_cast<int>(rng() % 40);
    for (int i = 0; i < records; ++i) {
      // Most records are 0 to 11 bytes long. About one in ten is drawn from 0 to 255, the full
      // range a length byte can state.
      int len = static_cast<int>(rng() % 12);
      if (rng() % 10 == 0) len = static_cast<int>(rng() % 256);
      src += "~raw";
      for (int j = 0; j < len; ++j) {
        unsigned v = rng() % 256;
        // About half of the length bytes match the bytes that follow. The others are random, so a
        // record can claim to be too short or to run on into its neighbours or past the block.
        if (j == 0 && rng() % 2) v = static_cast<unsigned>(len);
        // The type always comes from the list, so that the bytes reach real handlers. The - 1
        // leaves out the string's closing NUL.
        if (j == 1) v = static_cast<uint8_t>(types[rng() % (sizeof types - 1)]);
        if (j == 2 && rng() % 2) v = rng() % 40;  // statement numbers, some past the last
        // A space, two hex digits and the NUL fill the four bytes exactly. v never exceeds 255, so
        // nothing is cut off.
        char b[4];
        std::snprintf(b, sizeof b, " %02X", v);
        src += b;
      }
      src += "\n";
    }
    if (rng() % 2) src += "~noend\n";
    src += "~chapter n\n>n\n";
    PlayerFixture f;
    ASSERT_TRUE(f.Load(src));
    f.P.NewGame("m");
    for (int step = 0; step < 60; ++step) {
      f.P.PeekType();
      f.P.PeekWindow();
      if (step % 7 == 3) f.P.Advance();
      if (step % 11 == 5) f.P.SetSkipActive(true);
      f.P.Step(step % 2 == 0);
      // An idle or waiting script is pushed on, so the remaining steps reach later records.
      // Nothing is checked in this loop: a round passes if it neither crashes nor trips the
      // sanitizer.
      if (f.P.State == psIdle) f.P.State = psRun;
      if (f.P.State == psClickWait) f.P.Advance();
    }
  }
}

// The same scenario run from source lines and from the compiled file raises the same events.
TEST(Scenario, TextScriptAndCompiledAgree) {
  const std::string body[] = {
      "; a scenario in both forms",
      ">start",
      ".mode 3",
      "F[seen]+",
      ".if F[seen]+",
      "WM#theme",
      ".else",
      ">never",
      ".endif",
      ".ifn R[count]=0",
      ">never",
      ".endif",
      "R[count]+2",
      "!!@sub",
      ">back",
      "WV bang,40",
      ".saveoff",
      "C 2",
      ".exit",
  };
  const std::string sub[] = {">in-sub", "!skip", ">never", ":skip", "R[count]-1", "@"};

  // These lines bind names to numbers at compile time. The text run gets the same numbers, 12, 3
  // and 9, from the Names callback, and without that match the two logs and register values could
  // not agree.
  std::string compiled = "~flag seen 12\n~register count 3\n~music theme 9\n~chapter main\n";
  for (auto& l : body) compiled += l + "\n";
  compiled += "~chapter sub\n";
  for (auto& l : sub) compiled += l + "\n";
  PlayerFixture a;
  ASSERT_TRUE(a.Load(compiled));
  a.P.NewGame("main");
  a.RunSteps(100);

  TSceanePlayer p;
  Recorder r;
  r.BindScript(p);
  platform::StringList lines;
  // In text form a chapter opens with an "@name" line where the compiled source has "~chapter
  // name". A bare "@" is still the return record.
  lines.Add("@main");
  for (auto& l : body) lines.Add(l);
  lines.Add("@sub");
  for (auto& l : sub) lines.Add(l);
  SourceLines source{&lines};
  struct Names {
    int operator()(const std::string& n) {
      // One functor serves flags, registers and music, which works because the three names differ.
      // An unknown name gives -1.
      return n == "seen" ? 12 : n == "count" ? 3 : n == "theme" ? 9 : -1;
    }
  } names;
  p.OnLoadSource = TLoadSourceEvent::Functor(&source);
  p.OnFlagIndex = p.OnRegisterIndex = p.OnMusicIndex = TNameIndexEvent::Functor(&names);
  EXPECT_FALSE(p.CompiledMode);
  // The jump loads and positions the source, and Resume then sets the script going. NewGame does
  // both for the compiled run.
  p.Jump("@main");
  p.Resume();
  for (int i = 0; i < 100 && p.Step(true); ++i) {
  }
  // The compiled run starts with NewGame's events.
  std::vector<std::string> expect(a.R.Log.begin() + 2, a.R.Log.end());
  EXPECT_EQ(r.Log, expect);
  EXPECT_EQ(Hosts(r), "start,in-sub,back");
  EXPECT_EQ(p.Flags[12], 1);
  EXPECT_EQ(p.Registers[3], a.P.Registers[3]);
  // The count starts at 0, gains 2 in main and loses 1 in sub.
  EXPECT_EQ(p.Registers[3], 1);
}

TEST(Scenario, TextScriptCompileErrorStops) {
  TSceanePlayer p;
  Recorder r;
  r.BindScript(p);
  platform::StringList lines;
  lines.Add("@main");
  lines.Add(">one");
  lines.Add(".nonsense");
  lines.Add(">two");
  SourceLines source{&lines};
  p.OnLoadSource = TLoadSourceEvent::Functor(&source);
  p.Jump("@main");
  p.Advance();
  for (int i = 0; i < 10 && p.Step(true); ++i) {
  }
  EXPECT_EQ(Hosts(r), "one");
  // The error is the last entry, so stopping on it raises no ScriptEnd, unlike the failed jumps
  // below.
  EXPECT_EQ(r.Log.back(), "CompileError 無効な制御文");
  EXPECT_EQ(p.NextLine, 2);
  EXPECT_FALSE(p.Running);
  // A jump to a chapter without its opening line, or without a source, stops the script.
  r.Log.clear();
  p.Jump("@elsewhere");
  EXPECT_EQ(r.Take(), "Music 0 | Sound 0 0 | StopVoice | ScriptEnd | Mode 0");
  p.OnLoadSource.Clear();
  p.Jump("@main");
  // Take empties the log, so this compares the second jump alone. It raises the full stop sequence
  // again although the script had already stopped.
  EXPECT_EQ(r.Take(), "Music 0 | Sound 0 0 | StopVoice | ScriptEnd | Mode 0");
}
