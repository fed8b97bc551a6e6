// The source line compiler: one line of CP932 scenario text to its compiled record(s).
// The player uses it in text-script mode; the scenario writer in tools/ builds MORVANEL.SCB
// with it, so the two can never disagree on a record's bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Text.h"
#include "sceneplayer/SceaneplayerEvent.h"

// The 37 control-statement keywords; a keyword's position is its statement number.
inline constexpr std::string_view kKeywordList =
    "exit,if,ifn,else,endif,sleep,chapter,paragraph,menuoff,menuon,saveoff,saveon,drawoff,drawon,"
    "label,timereset,timewait,load,delete,selopen,selclose,subopen,subclose,offscr,drawscr,cgmode,"
    "downbt,upbt,mode,memory,ifsceane,ifnsceane,delbt,movie,memexit,swap,forcebgm";
inline constexpr std::string_view kEffectList = "fade,quick,scroll,back";

enum : int {
  stExit = 0, stIf, stIfn, stElse, stEndif, stSleep, stChapter, stParagraph, stMenuOff, stMenuOn,
  stSaveOff, stSaveOn, stDrawOff, stDrawOn, stLabel, stTimeReset, stTimeWait, stLoad, stDelete,
  stSelOpen, stSelClose, stSubOpen, stSubClose, stOffScr, stDrawScr, stCGMode, stDownBt, stUpBt,
  stMode, stMemory, stIfSceane, stIfnSceane, stDelBt, stMovie, stMemExit, stSwap, stForceBgm,
  stLast = stForceBgm
};

// A record is at most 255 bytes; a line may give a read mark (6 bytes) before it.
inline constexpr size_t kMaxRecord = 255;
inline constexpr size_t kCompileBufferSize = 6 + kMaxRecord + 1;

// The fold table: 32768 bytes indexed by (lead * 256 + trail) & 0x7FFF.
inline constexpr size_t kFoldTableSize = 32768;
void BuildFoldTable(uint8_t* table);
const uint8_t* DefaultFoldTable();

// Shift-JIS head helpers.
std::string HeadChar(std::string_view s);
std::string AfterHead(std::string_view s);
uint8_t HeadCode(const uint8_t* foldTable, std::string_view s);

// Helpers of the compiler, exposed for their own tests.
std::string StripComment(std::string_view line);
std::string SplitCommand(const uint8_t* foldTable, std::string_view line, uint8_t& letter);
std::string SplitBracket(std::string_view text, std::string& name);
std::string PopWord(std::string& text);
int CountDoubleBytes(std::string_view s);

using TNameIndexEvent = TEvent<int(const std::string&)>;

class TLineCompiler {
 public:
  TLineCompiler();

  // Compiles one line into buffer (at least kCompileBufferSize bytes). 0: no record; -1: an
  // error whose text is in CompileError; else the number of bytes written.
  int CompileLine(std::string_view line, uint8_t* buffer);

  const uint8_t* FoldTable;
  platform::StringList Keywords;
  platform::StringList Effects;
  std::string CompileError;
  int32_t MessageNumber = 0;
  bool CommandSeen = false;
  bool ReadMarksWanted = false;
  TNameIndexEvent OnFlagIndex;
  TNameIndexEvent OnRegisterIndex;
  TNameIndexEvent OnMusicIndex;

 private:
  int Fail(const char* message);
  int Command(uint8_t letter, const std::string& rest, uint8_t* rec);
  int Control(std::string rest, uint8_t* rec);
};
