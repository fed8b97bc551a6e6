/*
 * Turns script lines, one at a time, into byte records that start with their own length.
 * CompileLine strips the comment, stores a TAB line as text and hands other lines to Command,
 * which passes '.' lines on to Control. Both collect their bytes in a RecordBuilder and copy them
 * out once the length is known to fit. A result of 0 means no record, and -1 means an error whose
 * text is in CompileError. CommandSeen and MessageNumber carry over between calls, so lines must
 * be compiled in script order, with the name lookups set beforehand.
 */
#include "sceneplayer/SceaneplayerCompile.h"

#include <cstring>

using platform::IsLeadByte;

namespace {

// Compile error texts (CP932).
constexpr const char* kErrPartKind =  // パーツコマンドに種類の記述がない
    "\x83\x70\x81\x5b\x83\x63\x83\x52\x83\x7d\x83\x93\x83\x68\x82\xc9\x8e\xed\x97\xde\x82\xcc"
    "\x8b\x4c\x8f\x71\x82\xaa\x82\xc8\x82\xa2";
constexpr const char* kErrPlacement =  // ボタン配置情報の記述エラー
    "\x83\x7b\x83\x5e\x83\x93\x94\x7a\x92\x75\x8f\xee\x95\xf1\x82\xcc\x8b\x4c\x8f\x71\x83\x47"
    "\x83\x89\x81\x5b";
constexpr const char* kErrPlacementNumber =  // ボタン配置情報に数値以外のデータが使用されている
    "\x83\x7b\x83\x5e\x83\x93\x94\x7a\x92\x75\x8f\xee\x95\xf1\x82\xc9\x90\x94\x92\x6c\x88\xc8"
    "\x8a\x4f\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xaa\x8e\x67\x97\x70\x82\xb3\x82\xea\x82\xc4"
    "\x82\xa2\x82\xe9";
constexpr const char* kErrFlagNoOp =  // フラグの操作が記述されていない
    "\x83\x74\x83\x89\x83\x4f\x82\xcc\x91\x80\x8d\xec\x82\xaa\x8b\x4c\x8f\x71\x82\xb3\x82\xea"
    "\x82\xc4\x82\xa2\x82\xc8\x82\xa2";
constexpr const char* kErrFlagOp =  // 無効なフラグの操作
    "\x96\xb3\x8c\xf8\x82\xc8\x83\x74\x83\x89\x83\x4f\x82\xcc\x91\x80\x8d\xec";
constexpr const char* kErrFlagName =  // 指定のフラグは定義されていない
    "\x8e\x77\x92\xe8\x82\xcc\x83\x74\x83\x89\x83\x4f\x82\xcd\x92\xe8\x8b\x60\x82\xb3\x82\xea"
    "\x82\xc4\x82\xa2\x82\xc8\x82\xa2";
constexpr const char* kErrRegNoOp =  // レジスタの操作が記述されていない
    "\x83\x8c\x83\x57\x83\x58\x83\x5e\x82\xcc\x91\x80\x8d\xec\x82\xaa\x8b\x4c\x8f\x71\x82\xb3"
    "\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2";
constexpr const char* kErrRegOp =  // 無効なレジスタの操作
    "\x96\xb3\x8c\xf8\x82\xc8\x83\x8c\x83\x57\x83\x58\x83\x5e\x82\xcc\x91\x80\x8d\xec";
constexpr const char* kErrNumber =  // 数値の指定に誤りがある
    "\x90\x94\x92\x6c\x82\xcc\x8e\x77\x92\xe8\x82\xc9\x8c\xeb\x82\xe8\x82\xaa\x82\xa0\x82\xe9";
constexpr const char* kErrRegName =  // 指定のレジスタは定義されていない
    "\x8e\x77\x92\xe8\x82\xcc\x83\x8c\x83\x57\x83\x58\x83\x5e\x82\xcd\x92\xe8\x8b\x60\x82\xb3"
    "\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2";
constexpr const char* kErrStatement =  // 無効な制御文
    "\x96\xb3\x8c\xf8\x82\xc8\x90\xa7\x8c\xe4\x95\xb6";
constexpr const char* kErrFlagTest =  // 無効なフラグの判定操作
    "\x96\xb3\x8c\xf8\x82\xc8\x83\x74\x83\x89\x83\x4f\x82\xcc\x94\xbb\x92\xe8\x91\x80\x8d\xec";
constexpr const char* kErrRegTest =  // 無効なレジスタの判定操作
    "\x96\xb3\x8c\xf8\x82\xc8\x83\x8c\x83\x57\x83\x58\x83\x5e\x82\xcc\x94\xbb\x92\xe8\x91\x80"
    "\x8d\xec";
constexpr const char* kErrCondition =  // 条件判定の条件部に誤りがある
    "\x8f\xf0\x8c\x8f\x94\xbb\x92\xe8\x82\xcc\x8f\xf0\x8c\x8f\x95\x94\x82\xc9\x8c\xeb\x82\xe8"
    "\x82\xaa\x82\xa0\x82\xe9";
constexpr const char* kErrTarget =  // 分岐先が指定されていない
    "\x95\xaa\x8a\xf2\x90\xe6\x82\xaa\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xc8"
    "\x82\xa2";
constexpr const char* kErrMusic =  // 登録されていない曲名が指定されました
    "\x93\x6f\x98\x5e\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x8b\xc8\x96\xbc\x82\xaa"
    "\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd";
constexpr const char* kErrVolume =  // 音量の値は０～１００まで
    "\x89\xb9\x97\xca\x82\xcc\x92\x6c\x82\xcd\x82\x4f\x81\x60\x82\x50\x82\x4f\x82\x4f\x82\xdc"
    "\x82\xc5";
constexpr const char* kErrBParams =  // B コマンドのパラメータが足りない
    "\x42\x20\x83\x52\x83\x7d\x83\x93\x83\x68\x82\xcc\x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e"
    "\x82\xaa\x91\xab\x82\xe8\x82\xc8\x82\xa2";
// A record longer than its length byte can count.
constexpr const char* kErrTooLong =  // 行が長すぎる
    "\x8d\x73\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xe9";

constexpr const char kFullWidthSpace[] = "\x81\x40";  // 　
constexpr const char kFullWidthSemicolon[] = "\x81\x47";  // ；

// Builds one record; counts past the end so an over-long record is caught, never written.
struct RecordBuilder {
  uint8_t b[kMaxRecord + 1] = {};
  size_t n = 1;  // b[0] takes the length
  void U8(uint8_t v) {
    if (n < sizeof b) b[n] = v;
    ++n;
  }
  // Low byte first. Only the low 16 bits are kept: -1 gives FF FF, and 70000 would be stored as
  // 4464.
  void I16(int32_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8));
  }
  void I32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
  }
  void Str(std::string_view s) {
    for (char c : s) U8(static_cast<uint8_t>(c));
    // The NUL is how a reader finds where this string ends and the next field starts.
    U8(0);
  }
};

// Position of the first occurrence of needle, stepping by character.
size_t FindChar(std::string_view s, std::string_view needle) {
  // The second byte of a CP932 character can equal an ASCII character such as ']', so a plain byte
  // search could stop inside a character. The result is still a byte offset.
  for (size_t i = 0; i < s.size(); i = platform::CharNext(s, i))
    if (s.substr(i, needle.size()) == needle) return i;
  return std::string_view::npos;
}

}  // namespace

void BuildFoldTable(uint8_t* t) {
  std::memset(t, 0, kFoldTableSize);
  // The codes have their top bit set, so dropping it loses nothing and halves the table: 0x8260 is
  // stored at index 0x0260. Entries not set stay 0, which means no ASCII counterpart.
  auto set = [t](unsigned code, char c) { t[code & 0x7FFF] = static_cast<uint8_t>(c); };
  // Letters and digits lie in unbroken runs in CP932, so an offset is enough: 0x8260 + 2 = 0x8262
  // becomes 'C'.
  for (int i = 0; i < 26; ++i) {
    set(0x8260 + i, static_cast<char>('A' + i));
    set(0x8281 + i, static_cast<char>('a' + i));
  }
  for (int i = 0; i < 10; ++i) set(0x824F + i, static_cast<char>('0' + i));
  // Two codes, 0x8148 and 0x81A5, both fold to '?', so either can begin a choice line.
  static constexpr struct { unsigned code; char c; } kSymbols[] = {
      {0x8140, ' '}, {0x8149, '!'}, {0x8168, '"'}, {0x8194, '#'}, {0x8190, '$'},
      {0x8193, '%'}, {0x8195, '&'}, {0x8166, '\''}, {0x8169, '('}, {0x816A, ')'},
      {0x8196, '*'}, {0x817B, '+'}, {0x8143, ','}, {0x817C, '-'}, {0x8144, '.'},
      {0x815E, '/'}, {0x8147, ';'}, {0x8146, ':'}, {0x8197, '@'}, {0x8148, '?'},
      {0x8151, '_'}, {0x8183, '<'}, {0x8181, '='}, {0x8184, '>'}, {0x81A5, '?'},
  };
  for (const auto& s : kSymbols) set(s.code, s.c);
}

const uint8_t* DefaultFoldTable() {
  // Built on the first call and shared by all compilers afterwards; C++ runs this initialization
  // once, even with several threads.
  static const struct Table {
    uint8_t t[kFoldTableSize];
    Table() { BuildFoldTable(t); }
  } table;
  return table.t;
}

std::string HeadChar(std::string_view s) {
  if (s.empty()) return {};
  return std::string(s.substr(0, platform::CharNext(s, 0)));
}

std::string AfterHead(std::string_view s) {
  if (s.empty()) return {};
  return std::string(s.substr(platform::CharNext(s, 0)));
}

// A full-width character gives its ASCII counterpart, or 0 if the table has none. A single byte
// gives itself, and so does a lead byte with nothing after it.
uint8_t HeadCode(const uint8_t* fold, std::string_view s) {
  if (s.empty()) return 0;
  uint8_t c = static_cast<uint8_t>(s[0]);
  if (IsLeadByte(c) && s.size() >= 2) {
    unsigned code = (c << 8) | static_cast<uint8_t>(s[1]);
    return fold[code & 0x7FFF];
  }
  return c;
}

std::string StripComment(std::string_view line) {
  if (line.empty()) return {};
  // In a text line ';' is ordinary text, so the line is kept whole.
  if (line[0] == '\t') return std::string(line);
  // A byte search is enough here, because ';' is below the range of CP932 second bytes. The
  // full-width semicolon is left for SplitCommand.
  size_t end = line.find(';');
  if (end == std::string_view::npos) end = line.size();
  while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  return std::string(line.substr(0, end));
}

std::string SplitCommand(const uint8_t* fold, std::string_view line, uint8_t& letter) {
  if (line.empty()) {
    letter = 0;
    return {};
  }
  // Also used for letters within a command: "Gbg01,fade" gives 'G' and "bg01,fade", and the
  // "M#theme" of a 'W' line gives 'M' and "#theme".
  letter = HeadCode(fold, line);
  std::string_view rest = line.substr(platform::CharNext(line, 0));
  size_t cut = FindChar(rest, kFullWidthSemicolon);
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  return std::string(rest);
}

// "[door]+1" gives the name "door" and returns "+1". Without an opening or closing bracket both
// results are empty, which callers report as a missing operation or name.
std::string SplitBracket(std::string_view text, std::string& name) {
  std::string t = platform::TrimRight(text);
  name.clear();
  if (t.empty() || t[0] != '[') return {};
  size_t close = FindChar(std::string_view(t).substr(1), "]");
  if (close == std::string_view::npos) return {};
  name = t.substr(1, close);
  // close counts from after the '[', so 2 more steps over both brackets: for "[door]+1" it is 4
  // and the rest begins at 6.
  return t.substr(close + 2);
}

// Takes the word out of text, so repeated calls walk along the line: "if F[x]+" gives "if" and
// leaves "F[x]+". The last word leaves text empty, and an empty text gives an empty word.
std::string PopWord(std::string& text) {
  size_t i = 0;
  while (i < text.size() && static_cast<uint8_t>(text[i]) <= 32) ++i;
  std::string_view s = std::string_view(text).substr(i);
  size_t at = s.find(' ');
  // A TAB ends the word only if no space is left in the text.
  if (at == std::string_view::npos) at = s.find('\t');
  if (at == std::string_view::npos) {
    std::string word(s);
    text.clear();
    return word;
  }
  std::string word = platform::Trim(s.substr(0, at));
  text = platform::TrimLeft(s.substr(at + 1));
  return word;
}

int CountDoubleBytes(std::string_view s) {
  int n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lead byte at the very end has no partner and is not counted.
    if (IsLeadByte(static_cast<uint8_t>(s[i])) && i + 1 < s.size()) {
      ++n;
      ++i;
    }
  }
  return n;
}

TLineCompiler::TLineCompiler() : FoldTable(DefaultFoldTable()) {
  // A keyword's place in this list is the number written to the record and compared with the st
  // constants, so the list and the constants must keep the same order. The effect numbers depend
  // on list order too.
  for (auto& k : platform::SplitCommaText(kKeywordList)) Keywords.Add(k);
  for (auto& e : platform::SplitCommaText(kEffectList)) Effects.Add(e);
}

// Returns the error result so that callers can write return Fail(...).
int TLineCompiler::Fail(const char* message) {
  CompileError = message;
  return -1;
}

// Returns the number of bytes written. A text line can put a 6-byte mark before its record, so
// buffer needs room for kMaxRecord + 6 bytes.
int TLineCompiler::CompileLine(std::string_view line, uint8_t* buffer) {
  CompileError.clear();
  buffer[0] = 0;
  std::string s = StripComment(line);
  if (s.empty()) return 0;

  if (s[0] == '\t') {
    // A lone TAB is an empty text line; the full-width space gives its record a character to show.
    if (s == "\t") s += kFullWidthSpace;
    // The 2 are the length byte and the NUL. This comes before the mark, so a line that is refused
    // uses up no message number.
    if (s.size() + 2 > kMaxRecord) return Fail(kErrTooLong);
    size_t at = 0;
    // Only the first text line after a command gets a mark; text lines directly following it
    // belong to the same message.
    if (CommandSeen && ReadMarksWanted) {
      uint32_t n = static_cast<uint32_t>(MessageNumber);
      // A record of its own: length 6, type 0x0A and the message number low byte first, so 300
      // ends in 2C 01 00 00.
      const uint8_t mark[6] = {6, 0x0A, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
      std::memcpy(buffer, mark, 6);
      at = 6;
      ++MessageNumber;
      CommandSeen = false;
    }
    buffer[at] = static_cast<uint8_t>(s.size() + 2);
    std::memcpy(buffer + at + 1, s.data(), s.size());
    buffer[at + 1 + s.size()] = 0;
    // Counts the mark too: a TAB and two letters make a record of 5 bytes, or 11 in all with a
    // mark.
    return static_cast<int>(at + s.size() + 2);
  }

  uint8_t letter = 0;
  std::string rest = SplitCommand(FoldTable, s, letter);
  // Letter 0 is a two-byte character without ASCII counterpart. Such lines and pure comments do
  // not count as commands, so they do not start a new message.
  if (letter == 0 || letter == ';') return 0;
  // Set before the command is built, so even one that yields no record or fails starts a new
  // message.
  CommandSeen = true;
  uint8_t rec[kMaxRecord + 1];
  int n = Command(letter, rest, rec);
  if (n <= 0) {
    buffer[0] = 0;
    return n;
  }
  std::memcpy(buffer, rec, static_cast<size_t>(n));
  return n;
}

// Builds the record of one command line into rec; the result as CompileLine's.
int TLineCompiler::Command(uint8_t letter, const std::string& rest, uint8_t* rec) {
  RecordBuilder r;
  r.U8(letter);
  switch (letter) {
    case 'G': {
      // One byte or less counts as no picture name.
      if (rest.size() <= 1) {
        r.U8('0');
        break;
      }
      auto items = platform::SplitCommaText(rest);
      auto item = [&](size_t i) { return i < items.size() ? items[i] : std::string(); };
      int effect = items.size() > 1 ? Effects.IndexOf(items[1]) : 0;
      // An unknown effect name is no error; it falls back to effect 0, the same as no effect
      // given.
      if (effect < 0) effect = 0;
      r.I16(effect);
      r.I16(platform::StrToIntDef(item(2), 0));
      r.I16(platform::StrToIntDef(item(3), 0));
      // The name comes after the three numbers, so these stay at fixed places and the name begins
      // at byte 8.
      r.Str(item(0));
      break;
    }
    case '%':
      r.Str(rest.size() <= 1 ? std::string() : rest);
      break;
    case 'L':
      r.Str(platform::Trim(rest));
      break;
    case 'P': {
      if (rest.empty()) {
        r.U8(0);
        break;
      }
      uint8_t kind = 0;
      std::string text = SplitCommand(FoldTable, rest, kind);
      uint8_t option = 0;
      // The last colon parts off the option, of which one byte is kept: "Abird:2" gives the kind
      // 'A', the option '2' and the name "bird".
      size_t colon = text.rfind(':');
      if (colon != std::string::npos) {
        if (colon + 1 < text.size()) option = static_cast<uint8_t>(text[colon + 1]);
        text.resize(colon);
      }
      text = platform::Trim(text);
      if (kind != 'O' && kind != 'A' && kind != 'M' && kind != 'F') return Fail(kErrPartKind);
      r.U8(kind);
      r.U8(option);
      r.Str(text);
      break;
    }
    case '$': {
      if (rest.empty()) {
        // This makes a record of 3 bytes, which AddButton takes as the order to remove all
        // buttons.
        r.U8(0);
        break;
      }
      if (rest[0] == '[') {
        std::string inside;
        SplitBracket(rest, inside);
        auto items = platform::SplitCommaText(inside);
        // All four numbers are required, since AddButton reads origin and step at fixed places.
        if (items.size() != 4) return Fail(kErrPlacement);
        int32_t v[4];
        for (int i = 0; i < 4; ++i)
          if (!platform::StrToInt(items[static_cast<size_t>(i)], v[i])) return Fail(kErrPlacementNumber);
        r.U8('[');
        for (int i = 0; i < 4; ++i) r.I16(v[i]);
        break;
      }
      auto items = platform::SplitCommaText(rest);
      if (items.size() < 3) return 0;
      int32_t x = 0, y = 0;
      // The position counts only when both numbers are there: with three, four or more than five
      // fields the button is placed at 0, 0.
      if (items.size() == 5) {
        x = platform::StrToIntDef(items[3], 0);
        y = platform::StrToIntDef(items[4], 0);
      }
      r.I16(x);
      r.I16(y);
      // Label, target and kind, in the order in which AddButton reads them.
      for (int i = 0; i < 3; ++i) r.Str(platform::Trim(items[static_cast<size_t>(i)]));
      break;
    }
    case '?': {
      if (rest.empty()) return 0;
      auto items = platform::SplitCommaText(rest);
      if (items.size() < 2) return 0;
      r.Str(platform::Trim(items[0]));
      r.Str(platform::Trim(items[1]));
      break;
    }
    case 'C':
      r.I16(platform::StrToIntDef(rest, 0));
      break;
    case '@':
    case ':':
    case '/':
    case '>':
      r.Str(platform::Trim(rest));
      break;
    case 'F': {
      std::string name;
      std::string after = SplitBracket(rest, name);
      // Without a lookup the line is dropped without an error, before its operation is checked.
      if (!OnFlagIndex) return 0;
      if (after.empty()) return Fail(kErrFlagNoOp);
      // The sign is taken as a plain byte, so it must be half-width here, whereas 'R' folds its
      // operator.
      uint8_t op = static_cast<uint8_t>(after[0]);
      if (op != '+' && op != '-') return Fail(kErrFlagOp);
      int index = OnFlagIndex(name);
      if (index < 0) return Fail(kErrFlagName);
      r.U8(op);
      r.I16(index);
      break;
    }
    case 'R': {
      std::string name;
      std::string after = SplitBracket(rest, name);
      if (!OnRegisterIndex) return 0;
      if (after.empty()) return Fail(kErrRegNoOp);
      uint8_t op = 0;
      // "[hp]=5" leaves "=5", which splits into the operator '=' and the number "5". The number
      // must be readable as a whole; there is no default.
      std::string number = SplitCommand(FoldTable, after, op);
      if (op != '+' && op != '-' && op != '=') return Fail(kErrRegOp);
      int32_t value;
      if (!platform::StrToInt(number, value)) return Fail(kErrNumber);
      int index = OnRegisterIndex(name);
      if (index < 0) return Fail(kErrRegName);
      r.U8(op);
      r.I16(index);
      r.I16(value);
      break;
    }
    case '.':
      // Control completes its own record in rec, so the common ending below is skipped.
      return Control(rest, rec);
    case '!': {
      std::string t = rest;
      // Both marks are optional and stay 0 when absent, but '!' must come before '@'. The line
      // "!!@start" sets both and has the target "start".
      uint8_t call = 0, scene = 0;
      if (HeadCode(FoldTable, t) == '!') {
        call = '!';
        t = AfterHead(t);
      }
      t = platform::Trim(t);
      if (t.empty()) return Fail(kErrTarget);
      if (HeadCode(FoldTable, t) == '@') {
        scene = '@';
        t = AfterHead(t);
      }
      r.U8(call);
      r.U8(scene);
      r.Str(t);
      break;
    }
    case 'W': {
      if (rest.empty()) return 0;
      uint8_t sub = 0;
      std::string arg = SplitCommand(FoldTable, rest, sub);
      if (sub == 'M') {
        r.U8('M');
        std::string trimmed = platform::Trim(arg);
        // No argument gives 0 and '#' looks up a name. Other forms, '>' among them, keep -1, which
        // is why a lookup that returns -1 has to fail instead of being stored.
        int32_t track = -1;
        if (arg.empty()) {
          track = 0;
        } else if (arg[0] == '>') {
          track = -1;
        } else if (!trimmed.empty() && trimmed[0] == '#') {
          std::string name = trimmed.substr(1, 255);
          // Without a lookup the text after '#' is read as a number, and 0 if it is none.
          track = OnMusicIndex ? OnMusicIndex(name) : platform::StrToIntDef(name, 0);
          if (track == -1) return Fail(kErrMusic);
        }
        r.I16(track);
      } else if (sub == 'V') {
        r.U8('V');
        if (arg.empty()) {
          // Same layout as the full form below: volume 0 and two empty strings.
          r.I16(0);
          r.U8(0);
          r.U8(0);
          break;
        }
        auto items = platform::SplitCommaText(arg);
        std::string name = items.empty() ? std::string() : platform::Trim(items[0]);
        // A name without a volume plays at 100, while a volume that cannot be read becomes 0.
        int32_t volume = items.size() > 1 ? platform::StrToIntDef(platform::Trim(items[1]), 0) : 100;
        if (volume < 0 || volume > 100) return Fail(kErrVolume);
        r.I16(volume);
        r.Str(name);
        r.U8(0);
      } else {
        return 0;
      }
      break;
    }
    case 'B': {
      auto items = platform::SplitCommaText(rest);
      if (items.size() < 4) return Fail(kErrBParams);
      std::string name;
      SplitBracket(platform::Trim(items[3]), name);
      if (!OnRegisterIndex) return 0;
      int index = OnRegisterIndex(name);
      if (index < 0) return Fail(kErrRegName);
      // The register index goes first although it is the fourth field of the line, because
      // AddRegisterButton reads it at byte 2 and the three strings from byte 4 on.
      r.I16(index);
      for (int i = 0; i < 3; ++i) r.Str(platform::Trim(items[static_cast<size_t>(i)]));
      break;
    }
    case '#': {
      if (rest.find('_') == std::string::npos) return 0;
      // The key's four letters, then the numbers from the sixth character on.
      std::string_view all(rest);
      // "ABCD_1_2_3" leaves "1_2_3" here and gives the four letters and the values 1, 2 and 3, a
      // record of 12 bytes.
      std::string_view nums = all.size() > 5 ? all.substr(5) : std::string_view();
      int32_t v[3];
      for (int i = 0; i < 3; ++i) {
        std::string_view part = nums;
        if (i < 2) {
          size_t us = nums.find('_');
          if (us == std::string_view::npos) return 0;
          part = nums.substr(0, us);
          nums = nums.substr(us + 1);
        }
        v[i] = platform::StrToIntDef(part, -1);
        // Missing, unreadable and negative numbers all end up here: the line gives no record and
        // no error.
        if (v[i] < 0) return 0;
      }
      // Reaching this point means rest had more than five characters, so the four reads stay
      // within it.
      for (size_t i = 0; i < 4; ++i) r.U8(static_cast<uint8_t>(all[i]));
      for (int i = 0; i < 3; ++i) r.I16(v[i]);
      break;
    }
    default:
      return 0;
  }
  if (r.n > kMaxRecord) return Fail(kErrTooLong);
  r.b[0] = static_cast<uint8_t>(r.n);
  std::memcpy(rec, r.b, r.n);
  return static_cast<int>(r.n);
}

// rest is a copy, because PopWord eats it word by word.
int TLineCompiler::Control(std::string rest, uint8_t* rec) {
  RecordBuilder r;
  r.U8('.');
  std::string keyword = PopWord(rest);
  int number = Keywords.IndexOf(keyword);
  if (keyword.empty() || number < 0) return Fail(kErrStatement);
  r.U8(static_cast<uint8_t>(number));
  switch (number) {
    case stIf:
    case stIfn: {
      if (rest.empty() || (rest[0] != 'F' && rest[0] != 'R')) return Fail(kErrCondition);
      char kind = rest[0];
      std::string name;
      // The text starts at the bracket once the kind letter is skipped: "R[hp]<5" gives the name
      // "hp" and "<5".
      std::string after = SplitBracket(std::string_view(rest).substr(1), name);
      if (kind == 'F') {
        if (after.empty()) return Fail(kErrFlagNoOp);
        // Only the sign directly after the bracket counts; further text is ignored.
        uint8_t op = static_cast<uint8_t>(after[0]);
        if (op != '+' && op != '-') return Fail(kErrFlagTest);
        // Without a name table no flag is defined: a condition without its index could not run.
        int index = OnFlagIndex ? OnFlagIndex(name) : -1;
        if (index < 0) return Fail(kErrFlagName);
        r.U8('F');
        r.U8(op);
        r.I16(index);
      } else {
        if (after.empty()) return Fail(kErrRegNoOp);
        uint8_t op = 0;
        std::string number_text = SplitCommand(FoldTable, after, op);
        if (op != '=' && op != '<' && op != '>') return Fail(kErrRegTest);
        int32_t value;
        // The number must fill the rest of the line, since it is converted as a whole.
        if (!platform::StrToInt(platform::TrimLeft(number_text), value)) return Fail(kErrNumber);
        int index = OnRegisterIndex ? OnRegisterIndex(name) : -1;
        if (index < 0) return Fail(kErrRegName);
        r.U8('R');
        r.U8(op);
        r.I16(index);
        r.I16(value);
      }
      break;
    }
    case stChapter:
    case stParagraph:
    case stMode:
      r.I16(platform::StrToIntDef(PopWord(rest), 0));
      break;
    case stTimeWait:
      // 32 bits, unlike the numbers above, so waits beyond 32767 fit.
      r.I32(platform::StrToIntDef(PopWord(rest), 0));
      break;
    case stLoad: case stDelete: case stSelOpen: case stSelClose: case stSubOpen: case stSubClose:
    case stDownBt: case stUpBt: case stIfSceane: case stIfnSceane: case stDelBt: case stMovie:
      // A missing word is no error and gives an empty string.
      r.Str(PopWord(rest));
      break;
    case stCGMode:
    case stMemory:
      // Only the exact word "off" gives 0; a missing or different word gives 1.
      r.U8(PopWord(rest) == "off" ? 0 : 1);
      break;
    // The remaining keywords take no argument: their record is 3 bytes, the length, '.' and the
    // keyword number.
    default:
      break;
  }
  // Checked before the copy, as rec has room for only kMaxRecord + 1 bytes.
  if (r.n > kMaxRecord) return Fail(kErrTooLong);
  r.b[0] = static_cast<uint8_t>(r.n);
  std::memcpy(rec, r.b, r.n);
  return static_cast<int>(r.n);
}
