// The line compiler: the record bytes of every source form, its errors and its helpers.
#include <gtest/gtest.h>

#include <random>

#include "Fixture.h"
#include "sceneplayer/SceaneplayerCompile.h"

namespace {

// Stands in for the flag, register and music tables alike, so "a" is 5 whether the source says
// F[a] or R[a]. The 1023 for フラグ needs both bytes of a 16-bit index (FF 03), and -1 means the name
// is unknown, which the cases with zz, q and nope turn into errors.
struct Names {
  int operator()(const std::string& n) const {
    if (n == "a") return 5;
    if (n == Sj("フラグ")) return 1023;
    if (n == "r") return 7;
    if (n == "song") return 3;
    return -1;
  }
};

// The expected value is compared as text, so hex must be spelled as Hex gives it: upper case, two
// digits per byte, one space between.
struct Case {
  const char* src;     // UTF-8
  const char* expect;  // record bytes in hex, "" for no record, "!" and the error (UTF-8)
};

// A record starts with its own length, counting that byte, then the command letter after folding;
// numbers are stored low byte first and names end in a zero. "G bg01,scroll,10,-2" gives 0D (13
// bytes), 47 for G, 02 00 for scroll, 0A 00, FE FF, then "bg01" and its zero. Most numbers take 16
// bits, but .timewait takes 32: 100000 is A0 86 01 00.
const Case kCases[] = {
    // empty lines and comments
    {"", ""}, {"; note", ""}, {"；note", ""}, {"   ;", ""},
    // text
    {"\tHello", "08 09 48 65 6C 6C 6F 00"},
    {"\t", "05 09 81 40 00"},
    {"\tA;b", "06 09 41 3B 62 00"},  // text keeps its ';'
    // pictures
    {"G", "03 47 30"}, {"Gx", "03 47 30"},
    {"G x", "0A 47 00 00 00 00 00 00 78 00"},
    {"G bg01,scroll,10,-2", "0D 47 02 00 0A 00 FE FF 62 67 30 31 00"},
    {"G bg,FADE", "0B 47 00 00 00 00 00 00 62 67 00"},
    {"G bg,Quick", "0B 47 01 00 00 00 00 00 62 67 00"},
    {"G bg,back", "0B 47 03 00 00 00 00 00 62 67 00"},
    {"G bg,zoom,5", "0B 47 00 00 05 00 00 00 62 67 00"},
    {"Ｇ bg", "0B 47 00 00 00 00 00 00 62 67 00"},
    {"G bg ; comment", "0B 47 00 00 00 00 00 00 62 67 00"},
    {"G bg；x", "0B 47 00 00 00 00 00 00 62 67 00"},
    // speaker and window
    {"%", "03 25 00"}, {"%a", "03 25 00"},
    {"% Ann", "07 25 20 41 6E 6E 00"},
    {"L", "03 4C 00"}, {"L  main", "07 4C 6D 61 69 6E 00"},
    {"L-main", "08 4C 2D 6D 61 69 6E 00"},
    // parts
    {"P", "03 50 00"},
    {"POface:H", "09 50 4F 48 66 61 63 65 00"},
    {"PA anim", "09 50 41 00 61 6E 69 6D 00"},
    {"PMa:b:c", "08 50 4D 63 61 3A 62 00"},
    {"PFx:", "06 50 46 00 78 00"},
    {"ＰＯface", "09 50 4F 00 66 61 63 65 00"}, {"Ｐｏface", "!パーツコマンドに種類の記述がない"},
    {"P A", "!パーツコマンドに種類の記述がない"}, {"PX foo", "!パーツコマンドに種類の記述がない"},
    // buttons
    {"$", "03 24 00"},
    {"$[10,20,0,40]", "0B 24 5B 0A 00 14 00 00 00 28 00"},
    {"$[1,2,3]", "!ボタン配置情報の記述エラー"},
    {"$[1,2,3", "!ボタン配置情報の記述エラー"},
    {"$[1,2,a,4]", "!ボタン配置情報に数値以外のデータが使用されている"},
    {"$ [10,20,0,40]", "0F 24 00 00 00 00 5B 31 30 00 32 30 00 30 00"},
    {"$yes,@ch,main", "13 24 00 00 00 00 79 65 73 00 40 63 68 00 6D 61 69 6E 00"},
    {"$a,b,c,5,6", "0C 24 05 00 06 00 61 00 62 00 63 00"},
    {"$a,b,c,5", "0C 24 00 00 00 00 61 00 62 00 63 00"},
    {"$-a,x,x", "0D 24 00 00 00 00 2D 61 00 78 00 78 00"},
    {"$a,b", ""},
    // choices
    {"?Go,lab", "09 3F 47 6F 00 6C 61 62 00"},
    {"▼Go,lab", "09 3F 47 6F 00 6C 61 62 00"},
    {"?only", ""}, {"?", ""},
    // counted waits; 16-bit values are cut, as the record holds 16 bits
    {"C 30", "04 43 1E 00"}, {"C", "04 43 00 00"}, {"C-3", "04 43 FD FF"},
    {"Cx", "04 43 00 00"}, {"C 40000", "04 43 40 9C"}, {"C $10", "04 43 10 00"},
    {"C\t30", "04 43 00 00"}, {"C 3 ", "04 43 03 00"},
    // strings
    {"@ back", "07 40 62 61 63 6B 00"}, {":lab", "06 3A 6C 61 62 00"},
    {"/ note", "07 2F 6E 6F 74 65 00"}, {">SaveOn", "09 3E 53 61 76 65 4F 6E 00"},
    {"＠back", "07 40 62 61 63 6B 00"},
    // flags
    {"F[a]+", "05 46 2B 05 00"}, {"F[a]-", "05 46 2D 05 00"},
    {"F[フラグ]+", "05 46 2B FF 03"},
    {"F[a]", "!フラグの操作が記述されていない"}, {"F", "!フラグの操作が記述されていない"},
    {"F[a]*", "!無効なフラグの操作"}, {"F[a]＋", "!無効なフラグの操作"},
    {"F[a] +", "!無効なフラグの操作"}, {"F[zz]+", "!指定のフラグは定義されていない"},
    // registers
    {"R[r]+5", "07 52 2B 07 00 05 00"}, {"R[r]＋5", "07 52 2B 07 00 05 00"},
    {"R[r]=-1", "07 52 3D 07 00 FF FF"}, {"R[r]+ 5", "07 52 2B 07 00 05 00"},
    {"R[r]-$10", "07 52 2D 07 00 10 00"},
    {"R[r]", "!レジスタの操作が記述されていない"}, {"R[r]*5", "!無効なレジスタの操作"},
    {"R[r] +5", "!無効なレジスタの操作"}, {"R[r]+x", "!数値の指定に誤りがある"},
    {"R[r]+", "!数値の指定に誤りがある"}, {"R[q]+1", "!指定のレジスタは定義されていない"},
    // control statements
    {".exit", "03 2E 00"}, {". EXIT", "03 2E 00"}, {".　exit", "!無効な制御文"},
    {".if F[a]+", "07 2E 01 46 2B 05 00"}, {".IFN R[r]<3", "09 2E 02 52 3C 07 00 03 00"},
    {".if R[r]= 3", "09 2E 01 52 3D 07 00 03 00"}, {".if R[r]＞3", "09 2E 01 52 3E 07 00 03 00"},
    {".if X[a]+", "!条件判定の条件部に誤りがある"}, {".if", "!条件判定の条件部に誤りがある"},
    {".if f[a]+", "!条件判定の条件部に誤りがある"},
    {".if F[a]", "!フラグの操作が記述されていない"}, {".if F[a]=", "!無効なフラグの判定操作"},
    {".if F[zz]+", "!指定のフラグは定義されていない"},
    {".if R[r]", "!レジスタの操作が記述されていない"}, {".if R[r]+1", "!無効なレジスタの判定操作"},
    {".if R[r]<x", "!数値の指定に誤りがある"}, {".if R[q]<1", "!指定のレジスタは定義されていない"},
    {".bogus", "!無効な制御文"}, {".", "!無効な制御文"},
    {".chapter 12", "05 2E 06 0C 00"}, {".mode", "05 2E 1C 00 00"}, {".mode x", "05 2E 1C 00 00"},
    {".timewait 500", "07 2E 10 F4 01 00 00"}, {".timewait 100000", "07 2E 10 A0 86 01 00"},
    {".load names.mbf", "0D 2E 11 6E 61 6D 65 73 2E 6D 62 66 00"},
    {".load a b", "05 2E 11 61 00"}, {".upbt", "04 2E 1B 00"},
    {".cgmode off", "04 2E 19 00"}, {".cgmode OFF", "04 2E 19 01"}, {".cgmode", "04 2E 19 01"},
    {".memory on", "04 2E 1D 01"}, {".movie op.mpg", "0A 2E 21 6F 70 2E 6D 70 67 00"},
    {".forcebgm", "03 2E 24"}, {".sleep", "03 2E 05"},
    // jumps and calls
    {"!lab", "08 21 00 00 6C 61 62 00"}, {"!@ch", "07 21 00 40 63 68 00"},
    {"!!@ch:x", "09 21 21 40 63 68 3A 78 00"}, {"!＠ch", "07 21 00 40 63 68 00"},
    {"！！lab", "08 21 21 00 6C 61 62 00"},
    {"!", "!分岐先が指定されていない"}, {"!!", "!分岐先が指定されていない"},
    // music and sound effects
    {"WM", "05 57 4D 00 00"}, {"WM>", "05 57 4D FF FF"}, {"WM#song", "05 57 4D 03 00"},
    {"WM #song", "05 57 4D 03 00"}, {"WM#nope", "!登録されていない曲名が指定されました"},
    {"WM 5", "05 57 4D FF FF"}, {"ＷＭ", "05 57 4D 00 00"},
    {"W M", ""}, {"W", ""}, {"WX", ""},
    {"WV", "07 57 56 00 00 00 00"}, {"WVbang", "0B 57 56 64 00 62 61 6E 67 00 00"},
    {"WV bang,50", "0B 57 56 32 00 62 61 6E 67 00 00"},
    {"WV bang,0", "0B 57 56 00 00 62 61 6E 67 00 00"},
    {"WV bang,101", "!音量の値は０～１００まで"}, {"WV bang,-1", "!音量の値は０～１００まで"},
    // register buttons
    {"B a.b,lab,Text,[r]", "11 42 07 00 61 2E 62 00 6C 61 62 00 54 65 78 74 00"},
    {"B a,b,c", "!B コマンドのパラメータが足りない"},
    {"B a,b,c,[q]", "!指定のレジスタは定義されていない"},
    // voice cues
    {"#ABCD_1_2_3", "0C 23 41 42 43 44 01 00 02 00 03 00"},
    {"#ABCDx1_2_3", "0C 23 41 42 43 44 01 00 02 00 03 00"},
    {"#ABCD", ""}, {"#ABCD_1_2", ""}, {"#ABCD_1_-2_3", ""}, {"#AB_1_2_3", ""}, {"#_1_2_3", ""},
    {"#ABCD_1_x_3", ""},
    // letters without a form
    {"Hello", ""}, {"g bg", ""}, {" G bg", ""}, {"こんにちは", ""},
};

// Compiles one UTF-8 source line, converted by Sj first, and folds the three outcomes into one
// string: hex bytes, "" for no record, or "!" and the error. The raw return value goes to result
// for tests that need the byte count.
std::string Compile(TLineCompiler& c, const std::string& utf8, int* result = nullptr) {
  uint8_t buf[kCompileBufferSize];
  int n = c.CompileLine(Sj(utf8), buf);
  if (result) *result = n;
  // The error case must leave before the cast below, which would turn a negative count into a huge
  // size.
  if (n < 0) return "!" + platform::ToUtf8(c.CompileError);
  return Hex(buf, static_cast<size_t>(n));
}

}  // namespace

// One compiler runs through the whole table, so a case also shows that nothing of the case before
// it, such as an error text, leaks into its result.
TEST(CompileLine, GoldenRecords) {
  Names names;
  TLineCompiler c;
  c.OnFlagIndex = TNameIndexEvent::Functor(&names);
  c.OnRegisterIndex = TNameIndexEvent::Functor(&names);
  c.OnMusicIndex = TNameIndexEvent::Functor(&names);
  for (const auto& k : kCases) {
    int n = 0;
    std::string got = Compile(c, k.src, &n);
    EXPECT_EQ(got, k.expect) << "source: " << k.src;
    // Only a positive count has hex digits to parse; std::stoi would throw on the empty string or
    // on an error text.
    if (n > 0) {
      std::string hex = got.substr(0, 2);
      // The first byte equals the whole count only because each line here gives a single record; a
      // read mark before a text line would make two.
      EXPECT_EQ(std::stoi(hex, nullptr, 16), n) << "length byte of " << k.src;
    }
    // Zero counts as success too: a dropped line reports no error, and the text left by an earlier
    // failing case must be gone.
    if (n >= 0) {
      EXPECT_TRUE(c.CompileError.empty()) << k.src;
    }
  }
}

// No index events are set here, so names cannot be looked up at all, unlike in the golden table,
// where a lookup runs and may answer -1.
TEST(CompileLine, WithoutNameTables) {
  TLineCompiler c;
  // Plain F, R and B lines are dropped; a condition that cannot name its index is an error.
  EXPECT_EQ(Compile(c, "F[a]+"), "");
  EXPECT_EQ(Compile(c, "R[r]+1"), "");
  EXPECT_EQ(Compile(c, "B a,b,c,[r]"), "");
  EXPECT_EQ(Compile(c, ".if F[a]+"), "!指定のフラグは定義されていない");
  EXPECT_EQ(Compile(c, ".ifn R[r]=1"), "!指定のレジスタは定義されていない");
  // Music names fall back to numbers.
  EXPECT_EQ(Compile(c, "WM#12"), "05 57 4D 0C 00");
  // A name that is no number reads as 0, while a negative number is refused just as an unknown
  // name is.
  EXPECT_EQ(Compile(c, "WM#x"), "05 57 4D 00 00");
  EXPECT_EQ(Compile(c, "WM#-1"), "!登録されていない曲名が指定されました");
}

// The length byte holds at most 255. A text record spends three bytes besides its text (length,
// letter, closing zero), so 252 characters just fit and 253 do not.
TEST(CompileLine, RecordsLongerThanTheLengthByteAreErrors) {
  TLineCompiler c;
  int n = 0;
  EXPECT_EQ(Compile(c, "\t" + std::string(252, 'a'), &n).substr(0, 2), "FF");
  EXPECT_EQ(n, 255);
  EXPECT_EQ(Compile(c, "\t" + std::string(253, 'a')), "!行が長すぎる");
  // The blank after % is kept in the record, so 252 letters already make 256 bytes.
  EXPECT_EQ(Compile(c, "% " + std::string(252, 'a')), "!行が長すぎる");
  // Four position bytes and three closing zeros count as well: 2 + 4 + 126 + 126 + 2 = 260.
  EXPECT_EQ(Compile(c, "$" + std::string(125, 'a') + "," + std::string(125, 'b') + ",c"), "!行が長すぎる");
  EXPECT_EQ(Compile(c, ".load " + std::string(252, 'a')), "!行が長すぎる");
  // A control statement has one more byte for its code, so its argument may have 251 characters,
  // one fewer than a text line.
  EXPECT_EQ(Compile(c, ".load " + std::string(251, 'a'), &n).substr(0, 2), "FF");
}

// A read mark is a record of its own, six bytes with code 0A and the message number, put into the
// same buffer ahead of the text record. A command makes the next text line due for a mark; writing
// the mark uses up that state and raises the number by one.
TEST(CompileLine, ReadMarksBeforeTextAfterCommands) {
  TLineCompiler c;
  c.ReadMarksWanted = true;
  c.MessageNumber = 0x1234;
  EXPECT_EQ(Compile(c, "\tA"), "04 09 41 00");  // no command seen yet
  EXPECT_EQ(Compile(c, "C 1"), "04 43 01 00");
  // Two records come back from one call: 06 0A with 34 12 00 00 for 0x1234, then the 04 09 text
  // record.
  EXPECT_EQ(Compile(c, "\tB"), "06 0A 34 12 00 00 04 09 42 00");
  EXPECT_EQ(Compile(c, "\tC"), "04 09 43 00");  // one mark per run of text
  EXPECT_EQ(Compile(c, "; comment"), "");
  EXPECT_EQ(Compile(c, "\tD"), "04 09 44 00");  // a comment is no command
  // A label counts as a command, so the text after it gets a mark again.
  EXPECT_EQ(Compile(c, ":x"), "04 3A 78 00");
  EXPECT_EQ(Compile(c, "\tE"), "06 0A 35 12 00 00 04 09 45 00");
  EXPECT_EQ(c.MessageNumber, 0x1236);
  // A failed text line keeps the number and the pending mark.
  EXPECT_EQ(Compile(c, "C 1"), "04 43 01 00");
  EXPECT_EQ(Compile(c, "\t" + std::string(300, 'x')), "!行が長すぎる");
  EXPECT_EQ(c.MessageNumber, 0x1236);
  // The flag is still set after the failure, so the mark stays due for the next text line that
  // compiles, with the number unchanged.
  EXPECT_TRUE(c.CommandSeen);
}

// HeadCode gives the ASCII byte a leading full-width character stands for, or 0 when it has none.
// Both lists are walked two bytes at a time, as each character in them is double-byte.
TEST(CompileHelpers, FoldTableMatchesTheFullWidthCharacters) {
  const char* letters = "ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
                        "ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ０１２３４５６７８９";
  const char* ascii = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string sj = Sj(letters);
  ASSERT_EQ(sj.size(), 124u);
  for (size_t i = 0; i < 62; ++i)
    EXPECT_EQ(HeadCode(DefaultFoldTable(), sj.substr(2 * i)), static_cast<uint8_t>(ascii[i])) << i;
  const char* symbols = "　！”＃＄％＆’（）＊＋，－．／；：＠？＿＜＝＞▼";
  const char* twins = " !\"#$%&'()*+,-./;:@?_<=>?";
  // The last twin is a second question mark: ▼ folds to ? and so opens a choice line as well.
  sj = Sj(symbols);
  ASSERT_EQ(sj.size(), 50u);
  for (size_t i = 0; i < 25; ++i)
    EXPECT_EQ(HeadCode(DefaultFoldTable(), sj.substr(2 * i)), static_cast<uint8_t>(twins[i])) << i;
  int folded = 0;
  for (size_t i = 0; i < kFoldTableSize; ++i) folded += DefaultFoldTable()[i] != 0;
  // 62 letters and digits plus 25 symbols make 87, so nothing beyond the two lists folds.
  // Full-width square brackets are not among them.
  EXPECT_EQ(folded, 87);
  EXPECT_EQ(HeadCode(DefaultFoldTable(), Sj("あ")), 0);
  EXPECT_EQ(HeadCode(DefaultFoldTable(), ""), 0);
  // The second byte of ソ is 0x5C, the backslash, so the head has to be taken as a whole character
  // and not as a byte.
  EXPECT_EQ(HeadChar(Sj("ソx")), Sj("ソ"));
  EXPECT_EQ(AfterHead(Sj("ソx")), "x");
  EXPECT_EQ(AfterHead(""), "");
}

// PopWord cuts the first word off the string it is given, so the rest is read from text after the
// call. Blanks before the word and before the rest go, those at the end stay. A tab ends the word
// only when no space follows: "a\tb c" splits at the space.
TEST(CompileHelpers, PopWord) {
  struct { const char* in; const char* word; const char* rest; } cases[] = {
      {"load a.mbf", "load", "a.mbf"}, {"  if  F[a]+ ", "if", "F[a]+ "}, {"exit", "exit", ""},
      {"", "", ""}, {"if\tF[a]+", "if", "F[a]+"}, {"a\tb c", "a\tb", "c"}, {" \t x", "x", ""},
  };
  for (auto& k : cases) {
    std::string text = k.in;
    EXPECT_EQ(PopWord(text), k.word) << k.in;
    EXPECT_EQ(text, k.rest) << k.in;
  }
}

TEST(CompileHelpers, SplitBracketStripCommentSplitCommand) {
  struct { const char* in; const char* name; const char* rest; } brackets[] = {
      {"[a]+", "a", "+"}, {"[a] + ", "a", " +"}, {"[]x", "", "x"}, {"a]+", "", ""}, {"[a+", "", ""},
      {"[ゾ]+", "ゾ", "+"},  // 0x5D is a trail byte of ゾ
  };
  for (auto& k : brackets) {
    // The old value shows that a missing bracket clears the name instead of leaving it untouched.
    std::string name = "old";
    // A blank after the bracket stays in the rest, which is why "F[a] +" is an invalid operation
    // in the golden table.
    EXPECT_EQ(SplitBracket(Sj(k.in), name), k.rest) << k.in;
    EXPECT_EQ(name, Sj(k.name)) << k.in;
  }
  EXPECT_EQ(StripComment("G a ; b"), "G a");
  EXPECT_EQ(StripComment("G a\t \t"), "G a");
  // A leading tab marks a text line, which keeps its semicolon and even its trailing blank.
  EXPECT_EQ(StripComment("\tkeep ; this "), "\tkeep ; this ");
  EXPECT_EQ(StripComment(";x"), "");
  uint8_t letter = 9;
  EXPECT_EQ(SplitCommand(DefaultFoldTable(), "", letter), "");
  EXPECT_EQ(letter, 0);
  EXPECT_EQ(SplitCommand(DefaultFoldTable(), Sj("Ｇa；b"), letter), "a");
  EXPECT_EQ(letter, 'G');
  // "；" is found by character: 0x81 0x47 inside another character does not count.
  EXPECT_EQ(SplitCommand(DefaultFoldTable(), Sj("%") + "\x88\x81\x47" + Sj("；z"), letter),
            "\x88\x81\x47");
  EXPECT_EQ(CountDoubleBytes(Sj("aあbい")), 2);
  // A lead byte with no second byte after it is not counted as a character.
  EXPECT_EQ(CountDoubleBytes("a\x81"), 0);
}

// Lines put together from the pieces of every form, run in text-script mode with look-ahead
// (under ASan): every result is a whole number of framed records inside the buffer.
TEST(CompileLine, PieceSweep) {
  // The fixed seed makes each run build the same lines, so a failure can be repeated.
  std::mt19937 rng(99);
  // The lone bytes \x81, \xe0 and \xfc begin a double-byte character and swallow the first byte of
  // the next piece, so a bracket or comma after one may be no bracket or comma at all.
  const char* pieces[] = {"G", "%", "L", "P", "$", "?", "C", "@", ":", "/", ">", "F", "R", ".", "!",
                          "W", "B", "#", "\t", "[", "]", ",", " ", "\x81", "\x82\x60", "\x81\x47",
                          ";", "_", "1", "-", "+", "=", "if ", "ifn ", "else", "endif", "M", "V",
                          "\"", "x", "@m", "0x", "$", "\xe0", "\xfc"};
  struct AnyName {
    // Names whose length divides by three, the empty one included, are unknown; the others get
    // their length as index, so both outcomes turn up.
    int operator()(const std::string& n) { return n.size() % 3 == 0 ? -1 : static_cast<int>(n.size()); }
  } names;
  for (int round = 0; round < 150; ++round) {
    platform::StringList lines;
    lines.Add("@m");
    int count = static_cast<int>(rng() % 30);
    for (int i = 0; i < count; ++i) {
      std::string l;
      int k = static_cast<int>(rng() % 8);
      // About one line in twenty has 150 pieces, some 200 bytes on average, which brings records
      // near or over the 255-byte limit.
      if (rng() % 20 == 0) k = 150;
      for (int j = 0; j < k; ++j) l += pieces[rng() % (sizeof pieces / sizeof *pieces)];
      lines.Add(l);
    }
    SourceLines source{&lines};
    TSceanePlayer p;
    p.OnLoadSource = TLoadSourceEvent::Functor(&source);
    // Odd rounds look names up, even rounds run with no tables and so take the paths that drop
    // lines or fall back to numbers.
    if (round % 2) p.OnFlagIndex = p.OnRegisterIndex = p.OnMusicIndex = TNameIndexEvent::Functor(&names);
    p.ReadMarksWanted = round % 3 == 0;
    p.Jump("@m");
    p.Resume();
    // The step count is bounded because a random line may jump back to @m and loop without end.
    for (int step = 0; step < 60; ++step) {
      p.PeekType();
      p.PeekWindow();
      p.Step(true);
      // An idle or waiting player is pushed on, or the rest of its steps would never reach the
      // lines further down.
      if (p.State == psIdle) p.State = psRun;
      if (p.State == psClickWait) p.Advance();
    }
    uint8_t buf[kCompileBufferSize];
    for (int i = 0; i < lines.Count(); ++i) {
      int n = p.CompileLine(lines[i], buf);
      // An error returns a negative count, which passes here, skips the walk below and is expected
      // to leave at at 0.
      ASSERT_LE(n, static_cast<int>(kCompileBufferSize)) << lines[i];
      int at = 0;
      while (at < n) {
        // A record has at least its length byte and its letter; a length of 0 would also keep this
        // loop from ever ending.
        ASSERT_GE(buf[at], 2) << lines[i];
        at += buf[at];
      }
      // The lengths must land exactly on the end: a mark and a short text of 6 and 4 bytes step 0,
      // 6, 10 for a count of 10. A length that is too big overshoots and fails here.
      ASSERT_EQ(at, n < 0 ? 0 : n) << lines[i];
    }
  }
}
