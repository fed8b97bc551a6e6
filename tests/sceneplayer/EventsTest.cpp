// Who raises the events this part of the player owns, with which sender, and which slots a new
// game unsets.
#include <gtest/gtest.h>

#include "Fixture.h"

namespace {

// Logs the notify events with their sender: "P" for the player, "0" for none.
struct Senders {
  TSceanePlayer* P = nullptr;
  std::vector<std::string> Log;
  std::string Who(TSceanePlayer* s) const { return s == P ? "P" : s ? "?" : "0"; }
  void Present(TSceanePlayer* s) { Log.push_back("Present " + Who(s)); }
  void BeforePresent(TSceanePlayer* s) { Log.push_back("BeforePresent " + Who(s)); }
  void Wait(TSceanePlayer* s) { Log.push_back("Wait " + Who(s)); }
  void LineChange(TSceanePlayer* s) { Log.push_back("Line " + Who(s) + std::to_string(P->NextLine)); }
  void StateChange(TSceanePlayer* s) { Log.push_back("StateChange " + Who(s)); }
  void ScriptEnd(TSceanePlayer* s) { Log.push_back("ScriptEnd " + Who(s)); }
  void StopVoice(TSceanePlayer* s) { Log.push_back("StopVoice " + Who(s)); }
  void SaveEnable(TSceanePlayer* s) { Log.push_back("SaveEnable " + Who(s)); }
  void Chapter(const std::string& n) { Log.push_back("Chapter " + n); }
  int Host(const std::string& t) { Log.push_back("Host " + t); return 0; }
  int Button(tagSBUTTON*) { return 1; }
  void Bind(TSceanePlayer& p) {
    P = &p;
    p.OnPresent = ::Bind<&Senders::Present>(this);
    p.OnBeforePresent = ::Bind<&Senders::BeforePresent>(this);
    p.OnWait = ::Bind<&Senders::Wait>(this);
    p.OnLineChange = ::Bind<&Senders::LineChange>(this);
    p.OnStateChange = ::Bind<&Senders::StateChange>(this);
    p.OnScriptEnd = ::Bind<&Senders::ScriptEnd>(this);
    p.OnStopVoice = ::Bind<&Senders::StopVoice>(this);
    p.OnSaveEnable = ::Bind<&Senders::SaveEnable>(this);
    p.OnChapter = ::Bind<&Senders::Chapter>(this);
    p.OnHostCommand = ::Bind<&Senders::Host>(this);
  }
  std::string Take() {
    std::string s;
    for (auto& l : Log) s += (s.empty() ? "" : " | ") + l;
    Log.clear();
    return s;
  }
};

}  // namespace

TEST(Events, CompiledRunSendersAndChapterStarts) {
  TempDir dir;
  TSceanePlayer p;
  Senders e;
  e.Bind(p);
  // A new game unsets the two button slots.
  p.OnButtonEnter = ::Bind<&Senders::Button>(&e);
  p.OnButtonClick = ::Bind<&Senders::Button>(&e);
  ASSERT_TRUE(p.LoadScenario(WriteScenario(dir, "~chapter main\n.saveoff\n!!@sub\n.sleep\n"
                                                 "~chapter sub\n.drawon\n!@third\n~chapter third\n@\n")));
  p.NewGame("main");
  EXPECT_FALSE(p.OnButtonEnter);
  EXPECT_FALSE(p.OnButtonClick);
  for (int i = 0; i < 8; ++i) p.Step(true);
  // OnChapter only at the chapter start: neither the call, the jump nor the return raise it.
  EXPECT_EQ(e.Take(), "Chapter main | SaveEnable 0 | BeforePresent P | Present P | Wait P | BeforePresent P | Present P");
  EXPECT_EQ(p.State, psIdle);
  p.SkipStart();
  p.Stop();
  EXPECT_EQ(e.Take(), "StopVoice P | StopVoice P | StateChange P | StateChange P | StopVoice P | ScriptEnd 0");
}

TEST(Events, TextScriptRaisesALineChangePerLineTaken) {
  TSceanePlayer p;
  Senders e;
  e.Bind(p);
  platform::StringList lines;
  for (const char* l : {"@m", ">a", "; c", "", ">b", ".exit"}) lines.Add(l);
  SourceLines source{&lines};
  p.OnLoadSource = TLoadSourceEvent::Functor(&source);
  p.Jump("@m");
  EXPECT_EQ(e.Take(), "Line P1");
  p.Resume();
  EXPECT_EQ(e.Take(), "Line P1");
  p.Step(true);
  EXPECT_EQ(e.Take(), "Line P2 | Host a");
  p.Step(true);  // the comment and the empty line are taken in the same step
  EXPECT_EQ(e.Take(), "Line P3 | Line P4 | Line P5 | Host b");
  EXPECT_FALSE(p.Step(true) && p.Running);
  EXPECT_EQ(e.Take(), "Line P6 | StopVoice P | ScriptEnd 0");
}
