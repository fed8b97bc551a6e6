// The sample game's scenario: it compiles, it uses every record type, statement and form of
// the scenario language, its text fits its windows, and its jumps and routes lead somewhere.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/Text.h"
#include "sceneplayer/SceaneplayerCompile.h"
#include "tools/SampleData.h"

namespace {

// The literals here are UTF-8, while chapter names, labels and texts in the compiled records are
// CP932, so a literal is converted before it is compared.
std::string Sj(const std::string& utf8) { return platform::ToCp932(utf8); }

// One compiled record with the chapter it came from. Byte 0 is the length, counting itself, byte 1
// the type, and the payload starts at 2: 04 3E 78 00 is a '>' record of four bytes holding "x" and
// its closing zero.
struct Rec {
  std::string chapter;
  std::vector<uint8_t> b;  // the record, length byte first
  uint8_t Type() const { return b[1]; }
  // The string at a payload offset, cut at the record's end.
  std::string Str(size_t at) const {
    std::string s;
    for (size_t i = at; i < b.size() && b[i]; ++i) s.push_back(static_cast<char>(b[i]));
    return s;
  }
  // Low byte first, and signed: FF FF reads as -1, which the music records below depend on. Unlike
  // Str it checks no bounds, so at + 1 must lie inside the record.
  int16_t I16(size_t at) const { return static_cast<int16_t>(b[at] | b[at + 1] << 8); }
};

std::vector<Rec> Records(const TScenarioWriter& w) {
  std::vector<Rec> out;
  for (const auto& c : w.Chapters) {
    const auto& r = c.Records;
    // Steps from record to record by the length byte. A zero length ends the walk; without that
    // test the position would stand still for good. Each length must stay within Records, because
    // the slice is cut without a check.
    for (size_t at = 0; at < r.size() && r[at] != 0; at += r[at])
      out.push_back({c.Name, std::vector<uint8_t>(r.begin() + static_cast<long>(at), r.begin() + static_cast<long>(at + r[at]))});
  }
  return out;
}

// Double-byte characters a text record draws (marks and link brackets draw nothing).
int DrawnChars(const std::string& text) {
  // Counts the steps of two bytes. A double-byte character followed by "/p" is four bytes but one
  // drawn character, as the mark's two single bytes move the position without being counted.
  int n = 0;
  for (size_t i = 0; i < text.size(); i = platform::CharNext(text, i))
    if (platform::CharNext(text, i) == i + 2) ++n;
  return n;
}

}  // namespace

// Sorts each record into three sets, types, statements and named forms, and compares them with the
// expected lists after the loop, so one run reports everything that is missing. One record may add
// several forms.
TEST(SampleScenario, UsesEveryRecordTypeStatementAndForm) {
  TScenarioWriter w;
  ASSERT_TRUE(tools::CompileSampleScenario(w)) << w.Error;
  auto recs = Records(w);
  std::set<uint8_t> types;
  std::set<int> statements;
  std::set<std::string> forms;
  for (const auto& r : recs) {
    types.insert(r.Type());
    // A length of 3 leaves a single payload byte after length and type. Several record types use
    // that as their empty or clearing form, so it is tested before the later bytes are read.
    const size_t L = r.b[0];
    switch (r.Type()) {
      case '.': {
        int st = r.b[2];
        statements.insert(st);
        // The condition's kind and operator follow the statement number as characters: in 07 2E 01
        // 46 2B 0C 00 they are 46 and 2B, which gives "F+".
        if (st == stIf || st == stIfn) forms.insert(std::string(st == stIf ? "if " : "ifn ") + char(r.b[3]) + char(r.b[4]));
        if (st == stCGMode || st == stMemory) forms.insert(std::to_string(st) + (r.b[3] ? " on" : " off"));
        break;
      }
      case 'G':
        forms.insert(L == 3 ? "G clear" : "G effect " + std::to_string(r.I16(2)));
        break;
      case 'P':
        if (L == 3) {
          forms.insert("P empty");
          break;
        }
        // The kind is at 2, the option at 3 (zero for none) and a string at 4, whose leading '-'
        // means removal. The option is noted apart from the rest, so one record can count for its
        // kind, its option and its removal.
        forms.insert(std::string("P") + char(r.b[2]));
        if (r.b[3]) forms.insert(std::string("P option ") + char(r.b[3]));
        if (r.Str(4).empty()) forms.insert(std::string("P") + char(r.b[2]) + " empty");
        else if (r.Str(4)[0] == '-') forms.insert(std::string("P") + char(r.b[2]) + " remove");
        break;
      case '$':
        if (L == 3) forms.insert("$ clear");
        else if (r.b[2] == '[') forms.insert("$ placement");
        else if (r.Str(6)[0] == '-') forms.insert("$ delete");
        else {
          // The third of three zero-ended strings from offset 6, found by stepping over the first
          // two. With "ab" and "c" the second starts at 6 + 2 + 1 = 9 and the third at 9 + 1 + 1 =
          // 11.
          std::string kind = r.Str(6 + r.Str(6).size() + 1 + r.Str(6 + r.Str(6).size() + 1).size() + 1);
          // An empty third string is harmless here: index 0 then gives a zero character, which
          // falls through to "$ layout".
          forms.insert(kind[0] == 'M' || kind[0] == 'A' || kind[0] == 'O' ? std::string("$ ") + kind[0] : "$ layout");
        }
        break;
      case '?':
        forms.insert(L == 3 ? "? clear" : "? choice");
        break;
      case 'W':
        // For 'M' the number at 3 decides: 0 stops, -1 fades and other values play. The other kind
        // is told apart by whether its string at 5 is empty.
        if (r.b[2] == 'M') forms.insert(r.I16(3) == 0 ? "WM stop" : r.I16(3) == -1 ? "WM fade" : "WM play");
        else forms.insert(r.Str(5).empty() ? "WV stop" : "WV play");
        break;
      case 'L': {
        std::string n = r.Str(2);
        // Converted to UTF-8 when noted, because the expected window names below are UTF-8
        // literals.
        forms.insert(n.empty() ? "L current" : n[0] == '-' ? "L close" : "L " + platform::ToUtf8(n));
        break;
      }
      case '%':
        forms.insert(L == 3 ? "% clear" : "% name");
        break;
      case '!':
        // The form is put together from three choices, for example "!jump" + " chapter" +
        // ":label". A colon counts only in a chapter target.
        forms.insert(std::string("!") + (r.b[2] == '!' ? "call" : "jump") + (r.b[3] == '@' ? " chapter" : " label") +
                     (r.b[3] == '@' && r.Str(4).find(':') != std::string::npos ? ":label" : ""));
        break;
      case 'F':
        forms.insert(std::string("F ") + char(r.b[2]));
        break;
      case 'R':
        forms.insert(std::string("R ") + char(r.b[2]));
        break;
      case '#':
        forms.insert(r.b[2] == '_' ? "# silent" : "# voice");
        break;
      case '\t': {
        std::string t = r.Str(2);
        for (const char* mark : {"/c", "/p", "/r", "[L"})
          if (t.find(mark) != std::string::npos) forms.insert(std::string("text ") + mark);
        break;
      }
      default:
        break;
    }
  }
  const std::string kTypes = std::string("\t\n") + ":/!@L%GEP$?BCFRW#>.S";
  for (char t : kTypes) {
    // The type is printed as a number because tab and line feed are among them.
    EXPECT_TRUE(types.count(static_cast<uint8_t>(t))) << "record type " << static_cast<int>(t);
  }
  // Runs up to and including stLast, so a statement added to the language fails here until the
  // sample uses it.
  for (int st = 0; st <= stLast; ++st) {
    EXPECT_TRUE(statements.count(st)) << "statement " << st;
  }
  // These texts must match letter for letter what the switch builds. The entries with 25 and 29
  // carry the numbers of stCGMode and stMemory, so renumbering those two means changing them here
  // as well.
  for (const char* f : {"if F+", "ifn F+", "if R=", "if R<", "if R>", "25 on", "25 off", "29 on", "29 off",
                        "G clear", "G effect 0", "G effect 1", "G effect 2", "G effect 3", "PO", "PA", "PM", "PF",
                        "P option H", "PM remove", "PM empty", "PF empty", "$ clear", "$ placement", "$ delete", "$ M",
                        "$ A", "$ O", "$ layout", "? clear", "? choice", "WM stop", "WM fade", "WM play", "WV stop",
                        "WV play", "L current", "L close", "L メイン", "L サブ", "% clear", "% name", "!call chapter",
                        "!call label", "!jump chapter", "!jump label", "!jump chapter:label", "F +", "F -", "R +",
                        "R -", "R =", "# silent", "# voice", "text /c", "text /p", "text /r", "text [L"}) {
    EXPECT_TRUE(forms.count(f)) << f;
  }
}

TEST(SampleScenario, TextFitsItsWindowsAndJumpsLeadToLabels) {
  TScenarioWriter w;
  ASSERT_TRUE(tools::CompileSampleScenario(w)) << w.Error;
  auto recs = Records(w);
  std::map<std::string, std::set<std::string>> labels;  // chapter -> labels
  std::set<std::string> chapters;
  for (const auto& c : w.Chapters) chapters.insert(c.Name);
  // Labels are gathered in a pass of their own, since a jump may lead to a label that comes later.
  for (const auto& r : recs)
    if (r.Type() == ':') labels[r.chapter].insert(r.Str(2));
  EXPECT_TRUE(chapters.count(Sj("スタート")));
  EXPECT_TRUE(chapters.count(Sj("スタート２")));
  int texts = 0;
  for (const auto& r : recs) {
    if (r.Type() == '\t') {
      ++texts;
      // 23 characters a line in the main and sub windows.
      EXPECT_LE(DrawnChars(r.Str(2)), 23) << platform::ToUtf8(r.Str(2));
    }
    if (r.Type() == '?') {
      EXPECT_LE(DrawnChars(r.Str(2)), 22) << platform::ToUtf8(r.Str(2));
    }
    if (r.Type() == '!') {
      std::string target = r.Str(4);
      if (r.b[3] == '@') {
        // Without a colon find gives npos and substr keeps the whole target, so "name" and
        // "name:label" both yield the chapter.
        std::string chapter = target.substr(0, target.find(':'));
        EXPECT_TRUE(chapters.count(chapter)) << platform::ToUtf8(target);
        if (target.find(':') != std::string::npos) {
          // For a chapter without labels the map adds an empty set, so the check fails with the
          // target printed and the test goes on.
          EXPECT_TRUE(labels[chapter].count(target.substr(target.find(':') + 1))) << platform::ToUtf8(target);
        }
      } else {
        EXPECT_TRUE(labels[r.chapter].count(target)) << platform::ToUtf8(target);
      }
    }
    // Choices and buttons jump to labels of their chapter (an empty target does nothing).
    std::string target;
    // The target follows the choice's text and its zero: a text of two bytes at 2 puts the target
    // at 5. The clearing form has none and is left out.
    if (r.Type() == '?' && r.b[0] > 3) target = r.Str(2 + r.Str(2).size() + 1);
    // The clearing, placement and deletion forms carry no target. In the others it is the second
    // string, after the one at 6.
    if (r.Type() == '$' && r.b[0] > 3 && r.b[2] != '[' && r.Str(6)[0] != '-') target = r.Str(6 + r.Str(6).size() + 1);
    if (!target.empty()) {
      EXPECT_TRUE(labels[r.chapter].count(target)) << platform::ToUtf8(target);
      // A button whose target begins with 'G' does nothing when clicked.
      if (r.Type() == '$') {
        EXPECT_NE(target[0], 'G') << platform::ToUtf8(target);
      }
    }
  }
  // A few minutes of reading.
  EXPECT_GE(texts, 80);
  // Every route's targets are labels of the scenario (or chapters).
  std::set<std::string> all;
  // Labels of all chapters go into one set, so a route's target counts in whichever chapter its
  // label stands.
  for (const auto& [c, ls] : labels) all.insert(ls.begin(), ls.end());
  for (const auto& route : tools::SampleRoutes()) {
    EXPECT_TRUE(chapters.count(route.Chapter)) << route.Name;
    for (const auto& t : route.Targets) EXPECT_TRUE(all.count(t)) << route.Name << " " << platform::ToUtf8(t);
  }
}
