// Shared pieces of the scene player tests: CP932 text, hex dumps, scenario files written by the
// scenario writer, and a recorder of raised events.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "sceneplayer/Sceaneplayer.h"
#include "tools/ScenarioWriter.h"

inline std::string Sj(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToCp932(utf8, out)) << utf8;
  return out;
}

inline std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}
inline std::string Hex(const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); }

// Writes the bytes as MORVANEL.SCB in dir; returns its path.
inline std::string WriteBytes(const TempDir& dir, const std::vector<uint8_t>& data) {
  std::string path = dir.path + "/MORVANEL.SCB";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  return path;
}

// Writes the scenario (UTF-8 source) as MORVANEL.SCB in dir; returns its path.
inline std::string WriteScenario(const TempDir& dir, const std::string& source,
                                 std::vector<uint8_t>* bytes = nullptr) {
  TScenarioWriter w;
  EXPECT_TRUE(w.Compile(source)) << w.Error;
  auto data = w.Build();
  if (bytes) *bytes = data;
  return WriteBytes(dir, data);
}

// Answers OnOpenFile from files of a folder, as the shell answers from its archive.
struct MemberFiles {
  std::string dir;
  std::vector<std::string> asked;
  int operator()(const std::string& name, std::string* path) {
    asked.push_back(name);
    std::string p = dir + "/" + name;
    if (path) *path = p;
    return platform::FileOpen(p);
  }
};

// Answers OnLoadSource of text-script mode with one list for every chapter.
struct SourceLines {
  platform::StringList* lines;
  const platform::StringList* operator()(const std::string&) { return lines; }
};


// Logs every raised event as a short line; lines of CP932 text are kept as UTF-8.
struct Recorder {
  std::vector<std::string> Log;
  TSceanePlayer* P = nullptr;
  bool VoicePlaying = false;
  int MovieAnswer = 0;

  void Add(std::string s) { Log.push_back(std::move(s)); }
  void Present(TSceanePlayer*) { Add("Present"); }
  void BeforePresent(TSceanePlayer*) { Add("BeforePresent"); }
  void Wait(TSceanePlayer*) { Add("Wait"); }
  void StateChange(TSceanePlayer*) { Add("StateChange"); }
  void ScriptEnd(TSceanePlayer* s) { Add(s ? "ScriptEnd(sender)" : "ScriptEnd"); }
  int HostCommand(const std::string& t) { Add("Host " + platform::ToUtf8(t)); return 0; }
  int Movie(const std::string& t) { Add("Movie " + t); return MovieAnswer; }
  void Music(int n) { Add("Music " + std::to_string(n)); }
  void Sound(const std::string& n, int v) { Add("Sound " + n + " " + std::to_string(v)); }
  void StopVoice(TSceanePlayer*) { Add("StopVoice"); }
  void SaveEnable(TSceanePlayer*) { Add("SaveEnable"); }
  void FlagChanged(int i) { Add("Flag " + std::to_string(i)); }
  void RegisterChanged(int i) { Add("Register " + std::to_string(i)); }
  void Chapter(const std::string& n) { Add("Chapter " + platform::ToUtf8(n)); }
  void Mode(int m) { Add("Mode " + std::to_string(m)); }
  void WindowsEnable(bool b) { Add(std::string("WindowsEnable ") + (b ? "1" : "0")); }
  void CompileError(const std::string& m) { Add("CompileError " + platform::ToUtf8(m)); }
  bool Playing(TSceanePlayer*) { return VoicePlaying; }

  // The events a scenario run shows, without the per-step presents.
  void BindScript(TSceanePlayer& p) {
    P = &p;
    p.OnWait = Bind<&Recorder::Wait>(this);
    p.OnScriptEnd = Bind<&Recorder::ScriptEnd>(this);
    p.OnHostCommand = Bind<&Recorder::HostCommand>(this);
    p.OnMovie = Bind<&Recorder::Movie>(this);
    p.OnMusic = Bind<&Recorder::Music>(this);
    p.OnSound = Bind<&Recorder::Sound>(this);
    p.OnStopVoice = Bind<&Recorder::StopVoice>(this);
    p.OnSaveEnable = Bind<&Recorder::SaveEnable>(this);
    p.OnFlagChanged = Bind<&Recorder::FlagChanged>(this);
    p.OnRegisterChanged = Bind<&Recorder::RegisterChanged>(this);
    p.OnChapter = Bind<&Recorder::Chapter>(this);
    p.OnMode = Bind<&Recorder::Mode>(this);
    p.OnWindowsEnable = Bind<&Recorder::WindowsEnable>(this);
    p.OnCompileError = Bind<&Recorder::CompileError>(this);
  }
  void BindAll(TSceanePlayer& p) {
    BindScript(p);
    p.OnPresent = Bind<&Recorder::Present>(this);
    p.OnBeforePresent = Bind<&Recorder::BeforePresent>(this);
    p.OnStateChange = Bind<&Recorder::StateChange>(this);
  }
  std::string Joined() const {
    std::string s;
    for (auto& l : Log) s += (s.empty() ? "" : " | ") + l;
    return s;
  }
  std::string Take() {
    std::string s = Joined();
    Log.clear();
    return s;
  }
};

// The words of the '>' records run so far.
inline std::string Hosts(const Recorder& r) {
  std::string s;
  for (auto& l : r.Log)
    if (l.rfind("Host ", 0) == 0) s += (s.empty() ? "" : ",") + l.substr(5);
  return s;
}

// A player with a scenario loaded from the given source and a recorder bound.
struct PlayerFixture {
  TempDir Dir;
  TSceanePlayer P;
  Recorder R;
  std::vector<uint8_t> Bytes;
  bool Load(const std::string& source) {
    R.BindScript(P);
    return P.LoadScenario(WriteScenario(Dir, source, &Bytes));
  }
  // Runs steps until the script ends or n steps are done; the number of steps run.
  int RunSteps(int n) {
    int i = 0;
    while (i < n) {
      ++i;
      if (!P.Step(true)) break;
    }
    return i;
  }
};
