// The record interpreter on hand-assembled records (~raw) and on compiled ones.
#include <gtest/gtest.h>

#include <cstring>

#include "Fixture.h"

// Each raw record starts with its length, counting that byte itself, then the type character. 04
// 3A 6C 00 is therefore a four-byte ':' record holding "l" and its closing zero. Records that go
// on must not end the step, or the states checked below would come a step late.
TEST(Execute, GoOnRecordsShareOneStep) {
  PlayerFixture f;
  // label, comment, text: all three in one step, which ends at the text
  ASSERT_TRUE(f.Load("~chapter m\n~raw 04 3A 6C 00\n~raw 04 2F 63 00\n~raw 04 09 41 00\n"
                     // if (clear flag '-': holds), drawoff, cgmode, mode, unknown type, statement 48
                     "~raw 07 2E 01 46 2D 00 00\n~raw 03 2E 0C\n~raw 04 2E 19 01\n~raw 05 2E 1C 07 00\n"
                     "~raw 03 7A 00\n~raw 03 2E 30\n~raw 05 3E 61 62 00\n"
                     ">c\n"));
  f.P.NewGame("m");
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psTyping);
  EXPECT_EQ(Hex(f.P.MessageRecord, 5), "04 09 41 00 00");
  // The typing state is left by hand, so the next step starts with the record after the text. No
  // .endif follows the raw if, so a condition that failed here would skip to the end of the script
  // instead of reaching the mode records.
  f.P.State = psRun;
  f.R.Log.clear();
  f.P.Step(true);
  EXPECT_EQ(f.R.Take(), "Mode 7 | Host ab");
  EXPECT_TRUE(f.P.DrawOff);
  EXPECT_TRUE(f.P.CGMode);
  f.P.Step(true);
  EXPECT_EQ(f.R.Take(), "Host c");
}

// 09 2E 01 52 3C 04 00 05 00 reads as length 9, '.', statement 1 (if; 2 is ifn), 'R', '<', index
// 4, value 5, with words stored low byte first. An unknown condition, an index outside the tables
// or a record cut short skips nothing, and an unknown register operator lets the branch run for if
// and ifn alike.
TEST(Execute, Conditions) {
  struct {
    const char* what;
    int flag, reg;
    const char* record;  // the if/ifn record, raw
    bool holds;
  } cases[] = {
      {"if F+ clear", 0, 0, "07 2E 01 46 2B 03 00", false},
      {"if F+ set", 1, 0, "07 2E 01 46 2B 03 00", true},
      {"if F- clear", 0, 0, "07 2E 01 46 2D 03 00", true},
      {"if F- set", 1, 0, "07 2E 01 46 2D 03 00", false},
      {"ifn F+ clear", 0, 0, "07 2E 02 46 2B 03 00", true},
      {"ifn F+ set", 1, 0, "07 2E 02 46 2B 03 00", false},
      {"ifn F- clear", 0, 0, "07 2E 02 46 2D 03 00", false},
      {"if F other op, clear", 0, 0, "07 2E 01 46 3F 03 00", true},
      {"if R< equal", 0, 5, "09 2E 01 52 3C 04 00 05 00", false},
      {"ifn R< equal", 0, 5, "09 2E 02 52 3C 04 00 05 00", true},
      {"if R< less", 0, 4, "09 2E 01 52 3C 04 00 05 00", true},
      {"if R= equal", 0, 5, "09 2E 01 52 3D 04 00 05 00", true},
      {"if R> greater", 0, 6, "09 2E 01 52 3E 04 00 05 00", true},
      {"if R> signed", 0, -1, "09 2E 01 52 3E 04 00 00 00", false},
      {"if R other op", 0, 0, "09 2E 01 52 2A 04 00 05 00", true},
      {"ifn R other op", 0, 0, "09 2E 02 52 2A 04 00 05 00", true},
      {"unknown condition", 0, 0, "07 2E 01 58 2B 03 00", true},
      {"flag index 1024", 0, 0, "07 2E 01 46 2B 00 04", true},
      {"flag index -1", 0, 0, "07 2E 01 46 2B FF FF", true},
      {"register index 1024", 0, 0, "09 2E 01 52 3D 00 04 01 00", true},
      {"short record", 0, 0, "03 2E 01", true},
  };
  // A branch that holds requests "then" and falls through .endif to "after"; one that does not
  // hold requests "after" alone.
  for (auto& k : cases) {
    PlayerFixture f;
    ASSERT_TRUE(f.Load(std::string("~chapter m\n~raw ") + k.record + "\n>then\n.endif\n>after\n.exit\n"));
    // The index is fixed by the records: the valid F cases test flag 3 and the valid R cases
    // register 4. Both are set before NewGame, which has to leave them alone for the case to mean
    // anything.
    f.P.Flags[3] = static_cast<uint8_t>(k.flag);
    // With -1 in the register, "R > 0" must fail. Compared unsigned it would be 65535 and hold.
    f.P.Registers[4] = static_cast<int16_t>(k.reg);
    f.P.NewGame("m");
    f.RunSteps(10);
    EXPECT_EQ(Hosts(f.R), k.holds ? "then,after" : "after") << k.what;
  }
}

// Conditions ask the host for the variable first. The player's own flag 3 and register 4 are not
// set here, so f3 and r4 can only come from the host's 1 and 9. Index 5 is answered with null, and
// its branch is skipped.
TEST(Execute, FlagAndRegisterReferencesOfAHost) {
  PlayerFixture f;
  uint8_t hostFlag = 1;
  int16_t hostRegister = 9;
  struct Refs {
    uint8_t* flag;
    int16_t* reg;
    std::vector<int> asked;
    uint8_t* Flag(int i) { asked.push_back(i); return i == 3 ? flag : nullptr; }
    // Register requests are logged with 100 added, so that 104 below means register 4 and cannot
    // be mistaken for a flag.
    int16_t* Reg(int i) { asked.push_back(100 + i); return i == 4 ? reg : nullptr; }
  } refs{&hostFlag, &hostRegister, {}};
  f.P.OnFlagRef = Bind<&Refs::Flag>(&refs);
  f.P.OnRegisterRef = Bind<&Refs::Reg>(&refs);
  ASSERT_TRUE(f.Load("~chapter m\n.if F[3]+\n>f3\n.endif\n.if R[4]=9\n>r4\n.endif\n.if F[5]+\n>f5\n.endif\n"
                     "F[6]+\n.exit\n"));
  f.P.NewGame("m");
  f.RunSteps(10);
  EXPECT_EQ(Hosts(f.R), "f3,r4");
  // F records of compiled mode do not ask.
  EXPECT_EQ(refs.asked, (std::vector<int>{3, 104, 5}));
  // The F record wrote straight to the player's own table, although OnFlagRef is bound.
  EXPECT_EQ(f.P.Flags[6], 1);
}

// Skipping does not count nesting: the first .endif met ends it, even one that belongs to an inner
// .if. In the second case F[0] is clear, so ">a" is passed over, the inner .endif ends the skip,
// ">b" runs, and the outer .endif is then met with nothing to close. An .else reached by running
// the branch above it skips to .endif.
TEST(Execute, Skips) {
  struct { const char* what; const char* body; const char* hosts; } cases[] = {
      {"if endif back to back", ".if F[0]+\n.endif\n>x\n", "x"},
      {"inner endif ends the outer skip", ".if F[0]+\n.if F[1]+\n>a\n.endif\n>b\n.endif\n>c\n", "b,c"},
      {"else of a taken branch", ".if F[0]-\n>a\n.else\n>b\n.endif\n>c\n", "a,c"},
      {"else of a skipped branch", ".if F[0]+\n>a\n.else\n>b\n.endif\n>c\n", "b,c"},
      {"ifsceane of a seen chapter", ".ifsceane m\n>a\n.endif\n>b\n", "a,b"},
      {"ifsceane of an unseen chapter", ".ifsceane other\n>a\n.else\n>b\n.endif\n", "b"},
      {"ifnsceane of a seen chapter", ".ifnsceane m\n>a\n.endif\n>b\n", "b"},
      {"ifsceane of a missing chapter", ".ifsceane nowhere\n>a\n.endif\n>b\n", "b"},
  };
  for (auto& k : cases) {
    PlayerFixture f;
    // Chapter m counts as seen because NewGame has started it; "other" exists but is never
    // entered, which keeps the unseen case apart from the missing one.
    ASSERT_TRUE(f.Load(std::string("~chapter m\n") + k.body + ".exit\n~chapter other\n.exit\n"));
    f.P.NewGame("m");
    f.RunSteps(20);
    EXPECT_EQ(Hosts(f.R), k.hosts) << k.what;
  }
}

// F[0] is clear and no .endif follows, so the search for one runs into the end of the script. That
// stops the game within the same step, without requesting "a", and a further step raises nothing.
TEST(Execute, SkipThatMeetsTheEndStops) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n.if F[0]+\n>a\n"));
  f.P.NewGame("m");
  f.R.Log.clear();
  f.P.Step(true);
  EXPECT_EQ(f.R.Take(), "Music 0 | Sound 0 0 | StopVoice | ScriptEnd | Mode 0 | ScriptEnd");
  EXPECT_FALSE(f.P.Running);
  EXPECT_EQ(f.P.State, psEnded);
  f.P.Step(true);
  EXPECT_EQ(f.R.Take(), "");
}

// Registers are 16-bit and wrap: 32767 + 1 gives -32768, and -32768 - 1 gives 32767. The operator
// 2A is neither '+', '-' nor '=': on a register it leaves the value but still raises the change
// event, while on a flag it sets 1.
TEST(Execute, FlagsAndRegisters) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\nR[0]+1\nR[1]-1\nR[2]=-7\n~raw 07 52 2A 03 00 01 00\n"
                     "~raw 05 46 2A 02 00\nF[5]-\n~raw 05 46 2B FF FF\n~raw 05 46 2B 00 04\n"
                     "~raw 07 52 3D 00 04 01 00\n~raw 07 52 3D 00 80 01 00\n.exit\n"));
  f.P.Registers[0] = 32767;
  f.P.Registers[1] = -32768;
  f.P.Registers[3] = 11;
  f.P.Flags[5] = 1;
  f.P.NewGame("m");
  f.RunSteps(20);
  EXPECT_EQ(f.P.Registers[0], -32768);
  EXPECT_EQ(f.P.Registers[1], 32767);
  EXPECT_EQ(f.P.Registers[2], -7);
  EXPECT_EQ(f.P.Registers[3], 11);
  EXPECT_EQ(f.P.Flags[2], 1);
  EXPECT_EQ(f.P.Flags[5], 0);
  // Records with indexes outside the tables are ignored and raise nothing.
  std::string changes;
  // Only the change events are gathered, in script order, since the log also holds what starting
  // and ending the game raise.
  for (auto& l : f.R.Log)
    if (l.rfind("Flag ", 0) == 0 || l.rfind("Register ", 0) == 0) changes += l + ",";
  EXPECT_EQ(changes, "Register 0,Register 1,Register 2,Register 3,Flag 2,Flag 5,");
}

// A 0A record carries a 32-bit message number, low byte first: FF FF 01 00 is 131071. The marks
// are one bit per message, so that number lands in byte 131071 / 8 = 16383 at bit 7, which is
// 0x80.
TEST(Execute, ReadMarks) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n~raw 06 0A FF FF 01 00\n~raw 06 0A FF FF 01 00\n~raw 06 0A 00 00 02 00\n"
                     "~raw 06 0A 05 00 00 00\n#ABCD_1_2_3\n~raw 06 0A 05 00 00 00\n.sleep\n"));
  f.P.NewGame("m");
  f.P.Step(true);
  EXPECT_EQ(f.P.MessageNumber, 131071);
  EXPECT_FALSE(f.P.TextRead);
  EXPECT_EQ(f.P.ReadMarks[16383], 0x80);
  f.P.Step(true);
  EXPECT_TRUE(f.P.TextRead);  // the same number twice: the second is read
  f.P.Step(true);
  // The number is taken over even when it has no bit in the table; only the read state is left
  // alone.
  EXPECT_EQ(f.P.MessageNumber, 131072);
  EXPECT_TRUE(f.P.TextRead);  // out of the table: left as it was
  f.P.SkipRead = true;
  f.P.TextRead = false;
  f.P.Step(true);  // message 5, first time: not read
  EXPECT_FALSE(f.P.TextRead);
  f.P.Step(true);  // the voice cue
  // The cue is kept as a whole record: length 12, '#', the four letters, then 1, 2 and 3 as words.
  EXPECT_EQ(Hex(f.P.VoiceCue, 12), "0C 23 41 42 43 44 01 00 02 00 03 00");
  f.P.Step(true);  // message 5 again: read, so the step runs fast and drops the cue
  EXPECT_TRUE(f.P.TextRead);
  EXPECT_TRUE(f.P.SkipThisStep);
  EXPECT_EQ(f.P.VoiceCue[0], 0);
}

// The long comment goes on into the cue within one step, so a buffer shared by both records could
// leave its 0x78 bytes behind the twelve of the cue. Everything past the record must be zero.
TEST(Execute, VoiceCueTakesNothingOfEarlierRecords) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n/ " + std::string(200, 'x') + "\n#ABCD_1_2_3\n.sleep\n"));
  f.P.NewGame("m");
  f.P.Step(true);
  EXPECT_EQ(Hex(f.P.VoiceCue, 12), "0C 23 41 42 43 44 01 00 02 00 03 00");
  for (size_t i = 12; i < sizeof f.P.VoiceCue; ++i) EXPECT_EQ(f.P.VoiceCue[i], 0) << i;
}

// WM without a number asks for track 0 and WM> for -1, and both leave CurrentMusic at 0. The raw W
// record with the unknown kind 'X' uses up a step of its own and raises nothing, hence seven steps
// for six events.
TEST(Execute, MusicAndSounds) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\nWM#5\nWM\nWM#7\nWM>\nWV bang,40\nWV\n~raw 05 57 58 01 00\n"
                     "WM#3\nWV quiet,10\n.exit\n"));
  f.P.NewGame("m");
  f.R.Log.clear();
  f.P.Step(true);
  EXPECT_EQ(f.P.CurrentMusic, 5);
  f.P.Step(true);
  EXPECT_EQ(f.P.CurrentMusic, 0);
  f.P.Step(true);
  f.P.Step(true);
  EXPECT_EQ(f.P.CurrentMusic, 0);  // a fade-out leaves no track
  f.P.Step(true);
  f.P.Step(true);
  f.P.Step(true);
  EXPECT_EQ(f.R.Take(), "Music 5 | Music 0 | Music 7 | Music -1 | Sound bang 40 | Sound 0 0");
  // While fast-forwarding, effects are not requested but music is.
  f.P.SetSkipActive(true);
  f.R.Log.clear();
  f.P.Step(true);
  f.P.Step(true);
  EXPECT_EQ(f.R.Take(), "Music 3");
  EXPECT_EQ(f.P.CurrentMusic, 3);
  // Without OnMusic the track is still kept.
  f.P.OnMusic.Clear();
  f.P.PlayMusic(9);
  EXPECT_EQ(f.P.CurrentMusic, 9);
}

// A name with a separator, a drive colon or ".." is dropped without an event, and the player stays
// in psRun. Separators have to be looked for by character, not by byte, or double-byte names would
// be refused.
TEST(Execute, MovieNamesStayPlainFileNames) {
  struct { std::string name; bool asked; } cases[] = {
      {"op.mpg", true}, {"..\\op.mpg", false}, {"../op.mpg", false}, {"a/op.mpg", false},
      {"sub\\op.mpg", false}, {"/tmp/op.mpg", false}, {"C:op.mpg", false}, {"x..y", false},
      {Sj("ソ.mpg"), true},  // 0x5C as a trail byte is no separator
  };
  for (auto& k : cases) {
    PlayerFixture f;
    std::string raw;
    std::string rec = std::string("\x21") + k.name + '\0';  // statement 33 and the name
    rec.insert(0, 1, '.');
    // The length goes in last and counts itself: for "op.mpg" nine bytes are there already, so 0A
    // is put in front.
    rec.insert(0, 1, static_cast<char>(rec.size() + 1));
    // The unsigned type matters: a lead byte such as 0x83 would be sign-extended as a plain char
    // and print as more than two digits.
    for (unsigned char c : rec) {
      char b[4];
      std::snprintf(b, sizeof b, "%02X ", c);
      raw += b;
    }
    ASSERT_TRUE(f.Load("~chapter m\n~raw " + raw + "\n>after\n.exit\n"));
    f.P.NewGame("m");
    f.R.Log.clear();
    f.P.Step(true);
    EXPECT_EQ(f.R.Take(), k.asked ? "Movie " + k.name : "") << k.name;
    EXPECT_EQ(f.P.State, k.asked ? psMovie : psRun) << k.name;
    f.P.Step(true);  // the movie is over at once without a movie player
    EXPECT_EQ(f.P.State, psRun);
  }
  PlayerFixture f;
  f.R.MovieAnswer = -1;
  ASSERT_TRUE(f.Load("~chapter m\n.movie op.mpg\n.exit\n"));
  f.P.NewGame("m");
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psRun);  // the shell could not play it
}

TEST(Execute, ControlStatements) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n.menuoff\n.menuon\n.saveoff\n.saveon\n.drawoff\n.drawon\n"
                     ".selclose\n.memory on\n.offscr\n.upbt\n~raw 02 3E\n.sleep\n"));
  f.P.NewGame("m");
  f.R.Log.clear();
  f.P.Step(true);
  EXPECT_FALSE(f.P.WindowToggleAllowed);
  f.P.Step(true);
  EXPECT_TRUE(f.P.WindowToggleAllowed);
  f.P.Step(true);
  EXPECT_FALSE(f.P.SaveEnabled);
  f.P.Step(true);
  EXPECT_TRUE(f.P.SaveEnabled);
  f.P.Dirty = false;
  f.P.Step(true);  // drawoff goes on; drawon ends and marks the screen
  EXPECT_FALSE(f.P.DrawOff);
  f.P.Step(true);  // selclose
  EXPECT_EQ(f.R.Take(), "WindowsEnable 0 | WindowsEnable 1 | SaveEnable | SaveEnable | Mode 0");
  f.P.Step(true);  // memory, offscr, upbt go on; '>' of length 2 asks nothing
  EXPECT_TRUE(f.P.MemoryMode);
  EXPECT_TRUE(f.P.OffScreen);
  f.P.Step(true);
  EXPECT_EQ(f.P.State, psIdle);
  EXPECT_FALSE(f.P.OffScreen);
  EXPECT_EQ(f.R.Take(), "Wait");
}

// The first call finds replay mode off, so .memexit does nothing, "stayed" is requested and '@'
// returns. After .memory on, the second call returns at .memexit, and "stayed" appears only once.
TEST(Execute, MemExitReturnsOnlyInReplayMode) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n!!@r\n>back\n.memory on\n!!@r\n>back2\n.exit\n"
                     "~chapter r\n.memexit\n>stayed\n@\n"));
  f.P.NewGame("m");
  f.RunSteps(30);
  EXPECT_EQ(Hosts(f.R), "stayed,back,back2");
}

TEST(Execute, Peeks) {
  PlayerFixture f;
  ASSERT_TRUE(f.Load("~chapter m\n>a\n/c\n\tText\n.exit\n"));
  f.P.NewGame("m");
  EXPECT_EQ(f.P.PeekType(), '>');
  f.P.SceneState.CurrentWindow = 1;
  f.P.SceneState.Windows[1].LayoutIndex = 3;
  EXPECT_EQ(f.P.PeekWindow(), 3);
  // A current window outside the window table gives -1 instead of reading past it.
  f.P.SceneState.CurrentWindow = 9;
  EXPECT_EQ(f.P.PeekWindow(), -1);
  f.RunSteps(10);
  EXPECT_EQ(f.P.PeekType(), 0);
  EXPECT_EQ(f.P.PeekWindow(), -1);

  // Text-script look-ahead compiles without moving and keeps no compiler state.
  TSceanePlayer p;
  platform::StringList lines;
  lines.Add("@m");
  lines.Add("; x");
  lines.Add("\tText");
  SourceLines source{&lines};
  p.OnLoadSource = TLoadSourceEvent::Functor(&source);
  p.Jump("@m");
  p.ReadMarksWanted = true;
  p.CommandSeen = true;
  // With read marks wanted, a text line first yields its 0A mark, so that is the type seen rather
  // than 09. NextLine counts from 0: 2 is the text line itself, still to be taken.
  EXPECT_EQ(p.PeekType(), 0x0A);
  EXPECT_EQ(p.PeekWindow(), 0);
  EXPECT_EQ(p.NextLine, 2);
  EXPECT_EQ(p.MessageNumber, 0);
  EXPECT_TRUE(p.CommandSeen);
}

// One text line gives two records in two steps. The mark must not consume the line, or the text
// would be lost, so NextLine stays at 2 until the second step. Message 40 is marked in byte 40 / 8
// = 5 at bit 0.
TEST(Execute, TextScriptReadMarkKeepsItsText) {
  TSceanePlayer p;
  Recorder r;
  r.BindScript(p);
  platform::StringList lines;
  lines.Add("@m");
  lines.Add(":x");
  lines.Add("\tHello");
  lines.Add(".sleep");
  SourceLines source{&lines};
  p.OnLoadSource = TLoadSourceEvent::Functor(&source);
  p.Jump("@m");
  p.ReadMarksWanted = true;
  p.MessageNumber = 40;
  p.Resume();
  p.Step(true);  // the label, then the read mark of the text line
  EXPECT_EQ(p.MessageNumber, 40);
  EXPECT_EQ(p.ReadMarks[5], 1);
  EXPECT_EQ(p.NextLine, 2);
  p.Step(true);  // the text itself
  EXPECT_EQ(p.State, psTyping);
  EXPECT_EQ(Hex(p.MessageRecord, 8), "08 09 48 65 6C 6C 6F 00");
  EXPECT_EQ(p.NextLine, 3);
  p.Step(true);
  p.Step(true);
  EXPECT_EQ(p.State, psIdle);
}
