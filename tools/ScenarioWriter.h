// Writes MORVANEL.SCB from scenario source kept as UTF-8 text. Every line is compiled by the
// player's own line compiler; lines that begin with '~' are directives of this tool:
//
//   ~chapter NAME          opens a chapter block (an "@NAME" line would compile to a return)
//   ~flag NAME INDEX       name tables behind F, .if F and register/music lookups; lines may
//   ~register NAME INDEX   also give plain decimal indexes
//   ~music NAME TRACK
//   ~readmarks on|off      write a read mark before each text line that follows a command
//   ~raw HH HH ...         bytes put into the block as they stand (records the compiler does
//                          not write, or damaged ones for tests)
//   ~noend                 the current block gets no end record
//
// Anything else is a line of the scenario: TAB-led text or a command.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sceneplayer/SceaneplayerCompile.h"

class TScenarioWriter {
 public:
  struct Chapter {
    std::string Name;  // CP932
    std::vector<uint8_t> Records;
    bool EndRecord = true;
  };

  TScenarioWriter();

  // Compiles UTF-8 source and adds its chapters; false with Error naming the line on the
  // first failure.
  bool Compile(std::string_view utf8Source);
  // The same for source already in CP932.
  bool CompileCp932(std::string_view source);

  // The whole file: 64-byte header, sections A and B, directory, blocks.
  std::vector<uint8_t> Build() const;
  bool Save(std::string_view path) const;

  std::vector<Chapter> Chapters;
  std::map<std::string, int> FlagNames, RegisterNames, MusicNames;  // CP932 names
  std::vector<uint8_t> SectionA, SectionB;
  std::string Error;  // UTF-8
  TLineCompiler Compiler;

 private:
  bool CompileOne(std::string_view line, int number);
  bool Directive(std::string_view line, int number);
  bool Fail(int number, const std::string& message);
  int Lookup(const std::map<std::string, int>& table, const std::string& name, int limit) const;
  int FlagIndex(const std::string& name) { return Lookup(FlagNames, name, 1024); }
  int RegisterIndex(const std::string& name) { return Lookup(RegisterNames, name, 1024); }
  int MusicIndex(const std::string& name) { return Lookup(MusicNames, name, 32768); }
};
