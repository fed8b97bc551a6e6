/*
 * Turns scenario text into chapter blocks, line by line, and then lays those blocks out as one
 * file. Lines led by '~' change the writer's own state, such as the open chapter or the name
 * tables, and the rest go through the line compiler, which asks back for indexes through the
 * lookup callbacks. Records are added to the last chapter opened, so order in the source matters.
 * Build only reads the collected state and can be called again after more source is compiled.
 */
#include "tools/ScenarioWriter.h"

#include "platform/Reader.h"
#include "platform/Text.h"

namespace {

// The lines are views into the source, which must outlive them. Text after the last newline counts
// as a line even when empty: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> SplitLines(std::string_view s) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == s.size()) break;
    start = end + 1;
  }
  return lines;
}

// Runs of blanks and tabs separate words and yield no empty ones.
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

}  // namespace

// The callbacks are bound to this object's address, so the writer must stay in place while its
// compiler is in use.
TScenarioWriter::TScenarioWriter() {
  Compiler.OnFlagIndex = TNameIndexEvent::Bind<&TScenarioWriter::FlagIndex>(this);
  Compiler.OnRegisterIndex = TNameIndexEvent::Bind<&TScenarioWriter::RegisterIndex>(this);
  Compiler.OnMusicIndex = TNameIndexEvent::Bind<&TScenarioWriter::MusicIndex>(this);
}

// A name in the table wins over its reading as a number. Otherwise it must begin with a digit,
// which keeps out signs and the '$' of hex, and be below the limit: with 1024, "1023" is taken and
// "1024" gives -1.
int TScenarioWriter::Lookup(const std::map<std::string, int>& table, const std::string& name,
                            int limit) const {
  auto it = table.find(name);
  if (it != table.end()) return it->second;
  int32_t v;
  if (!name.empty() && name[0] >= '0' && name[0] <= '9' && platform::StrToInt(name, v) && v < limit)
    return v;
  return -1;
}

// Returns false so that a caller can record the error and leave in one statement.
bool TScenarioWriter::Fail(int number, const std::string& message) {
  Error = "line " + std::to_string(number) + ": " + message;
  return false;
}

bool TScenarioWriter::Compile(std::string_view utf8Source) {
  auto lines = SplitLines(utf8Source);
  for (size_t i = 0; i < lines.size(); ++i) {
    // Converting line by line lets a failure name its line. Lines compiled before it stay in
    // Chapters.
    std::string sjis;
    if (!platform::Utf8ToCp932(lines[i], sjis))
      return Fail(static_cast<int>(i + 1), "text that CP932 cannot hold");
    if (!CompileOne(sjis, static_cast<int>(i + 1))) return false;
  }
  return true;
}

bool TScenarioWriter::CompileCp932(std::string_view source) {
  auto lines = SplitLines(source);
  for (size_t i = 0; i < lines.size(); ++i)
    if (!CompileOne(lines[i], static_cast<int>(i + 1))) return false;
  return true;
}

bool TScenarioWriter::CompileOne(std::string_view line, int number) {
  if (!line.empty() && line[0] == '~') return Directive(line.substr(1), number);
  uint8_t buffer[kCompileBufferSize];
  // The result is negative for an error, 0 for a line that yields no record, or else the number of
  // bytes put in the buffer.
  int n = Compiler.CompileLine(line, buffer);
  if (n < 0) return Fail(number, platform::ToUtf8(Compiler.CompileError));
  if (n == 0) return true;
  // Checked only once there are bytes to store, so lines without a record may stand before the
  // first chapter.
  if (Chapters.empty()) return Fail(number, "a record before the first ~chapter");
  auto& rec = Chapters.back().Records;
  rec.insert(rec.end(), buffer, buffer + n);
  return true;
}

bool TScenarioWriter::Directive(std::string_view line, int number) {
  auto w = Words(line);
  if (w.empty()) return Fail(number, "an empty directive");
  const std::string& verb = w[0];
  if (verb == "chapter") {
    // The name is the rest of the line, blanks inside it kept.
    size_t at = line.find("chapter") + 7;
    // Cut from the line itself because the split words have lost their spacing: "~chapter A  B"
    // keeps both blanks.
    std::string name = platform::Trim(line.substr(at));
    // Build stores the length plus 2 in a single byte, at most 127 with this limit.
    if (name.size() > 125) return Fail(number, "a chapter name longer than 125 bytes");
    Chapters.push_back({name, {}, true});
    // The first text line of a chapter gets its read mark too.
    Compiler.CommandSeen = true;
    return true;
  }
  if (verb == "flag" || verb == "register" || verb == "music") {
    int32_t v;
    if (w.size() != 3 || !platform::StrToInt(w[2], v)) return Fail(number, "~" + verb + " NAME INDEX");
    if (verb != "music" && (v < 0 || v > 1023)) return Fail(number, "an index outside 0..1023");
    auto& table = verb == "flag" ? FlagNames : verb == "register" ? RegisterNames : MusicNames;
    // A repeated name replaces the earlier index, and only lines compiled afterwards see the
    // change.
    table[w[1]] = v;
    return true;
  }
  if (verb == "readmarks") {
    if (w.size() != 2 || (w[1] != "on" && w[1] != "off")) return Fail(number, "~readmarks on|off");
    Compiler.ReadMarksWanted = w[1] == "on";
    return true;
  }
  if (verb == "raw" || verb == "noend") {
    if (Chapters.empty()) return Fail(number, "a record before the first ~chapter");
    if (verb == "noend") {
      Chapters.back().EndRecord = false;
      return true;
    }
    for (size_t i = 1; i < w.size(); ++i) {
      int32_t v;
      // The '$' prefix makes the number hexadecimal: "1F" becomes 31. A single digit is accepted
      // too.
      if (w[i].size() > 2 || !platform::StrToInt("$" + w[i], v))
        return Fail(number, "a byte that is not two hex digits: " + w[i]);
      Chapters.back().Records.push_back(static_cast<uint8_t>(v));
    }
    return true;
  }
  return Fail(number, "an unknown directive ~" + verb);
}

// Works in two passes, because the directory comes before the blocks it points to: its entries are
// written first with empty offsets, and these are filled in once its size is known.
std::vector<uint8_t> TScenarioWriter::Build() const {
  platform::Writer dir;
  std::vector<size_t> offsetAt;
  for (const auto& c : Chapters) {
    offsetAt.push_back(dir.Pos());
    // Holds the place of the block's offset; its position is kept in offsetAt for the patch below.
    dir.U32(0);
    dir.U8(static_cast<uint8_t>(c.Name.size() + 2));
    dir.CString(c.Name);
  }
  uint32_t largest = 0;
  for (const auto& c : Chapters) {
    // A block's size counts its own 4-byte size field and the end record: 10 bytes of records make
    // 15. The same sum is used for the offsets and for the written size, so the three must change
    // together.
    uint32_t size = static_cast<uint32_t>(4 + c.Records.size() + (c.EndRecord ? 1 : 0));
    if (size > largest) largest = size;
  }
  const uint32_t startA = 64;
  const uint32_t endA = startA + static_cast<uint32_t>(SectionA.size());
  const uint32_t endB = endA + static_cast<uint32_t>(SectionB.size());
  // Offsets count from the start of the file. With empty sections and a 20-byte directory the
  // first block is at 84.
  uint32_t blockAt = endB + static_cast<uint32_t>(dir.Pos());
  for (size_t i = 0; i < Chapters.size(); ++i) {
    dir.PatchU32(offsetAt[i], blockAt);
    blockAt += static_cast<uint32_t>(4 + Chapters[i].Records.size() + (Chapters[i].EndRecord ? 1 : 0));
  }

  platform::Writer w;
  // The header is 8 zeros, six 32-bit values and 32 zeros, 64 bytes in all, and must stay equal to
  // startA.
  w.Zeros(8);
  w.U32(static_cast<uint32_t>(Chapters.size()));
  w.U32(static_cast<uint32_t>(dir.Pos()));
  w.U32(largest);
  w.U32(startA);
  w.U32(endA);
  w.U32(endB);
  w.Zeros(32);
  w.Bytes(SectionA.data(), SectionA.size());
  w.Bytes(SectionB.data(), SectionB.size());
  w.Bytes(dir.Data().data(), dir.Pos());
  for (const auto& c : Chapters) {
    w.U32(static_cast<uint32_t>(4 + c.Records.size() + (c.EndRecord ? 1 : 0)));
    w.Bytes(c.Records.data(), c.Records.size());
    if (c.EndRecord) w.U8(0);
  }
  return std::move(w.Data());
}

bool TScenarioWriter::Save(std::string_view path) const {
  platform::Writer w;
  auto bytes = Build();
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(path);
}
