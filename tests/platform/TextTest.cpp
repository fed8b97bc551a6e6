/*
 * Checks the text helpers, mostly with small tables of inputs and expected results: stepping by
 * character, conversion, trimming, splitting, numbers, comparison and file names. Game text is
 * held as CP932 bytes, in which the second byte of a character may equal an ASCII code such as the
 * backslash 0x5C. Several cases therefore place such a character where stepping by single bytes
 * would cut it in two. The tests share no state and can run in any order.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(Text, LeadByteRanges) {
  // The rows sit on both sides of each edge of the two lead ranges, 81 to 9F and E0 to FC. The
  // codes between them, A1 to DF, are single-byte katakana.
  struct { int c; bool lead; } cases[] = {
      {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false}, {0xDF, false},
      {0xE0, true},  {0xFC, true}, {0xFD, false}, {0x41, false}, {0x00, false},
  };
  for (auto& c : cases) EXPECT_EQ(IsLeadByte(static_cast<uint8_t>(c.c)), c.lead) << std::hex << c.c;
}

TEST(Text, CharNextStepsOverDoubleByteAndLoneLead) {
  // The literal is split because a hex escape takes all hex digits that follow, and b is one. A
  // lone lead counts as one byte, and at the end the index stays at 5, so a loop over the text
  // neither sticks nor runs past.
  std::string s = "a\x83\x5C" "b\x81";  // a, ソ (trail byte is '\'), b, a lone lead at the end
  EXPECT_EQ(CharNext(s, 0), 1u);
  EXPECT_EQ(CharNext(s, 1), 3u);
  EXPECT_EQ(CharNext(s, 3), 4u);
  EXPECT_EQ(CharNext(s, 4), 5u);
  EXPECT_EQ(CharNext(s, 5), 5u);
}

TEST(Text, Cp932RoundTrip) {
  const std::string sjis = "\x83\x58\x83\x5e\x81\x5b\x83\x67";  // スタート
  std::string u;
  ASSERT_TRUE(Cp932ToUtf8(sjis, u));
  EXPECT_EQ(u, "スタート");
  std::string back;
  ASSERT_TRUE(Utf8ToCp932(u, back));
  EXPECT_EQ(back, sjis);
  EXPECT_FALSE(Cp932ToUtf8("\x83", u));  // truncated double-byte character
  EXPECT_EQ(ToUtf8("abc"), "abc");
  EXPECT_EQ(Cp932CodeToUnicode(0x82A0), 0x3042u);  // あ
  EXPECT_EQ(Cp932CodeToUnicode(0x8140), 0x3000u);  // ideographic space
  EXPECT_EQ(Cp932CodeToUnicode('A'), 0x41u);
}

TEST(Text, TrimRemovesCodesUpTo32) {
  // Control codes go as well as blanks. The full-width space also shows that bytes must be
  // compared as unsigned: 0x81 is negative in a signed char and would pass for a code below 32.
  struct { const char* in; const char* both; const char* left; const char* right; } cases[] = {
      {"  ab  ", "ab", "ab  ", "  ab"},
      {"\t\x01x\x1f", "x", "x\x1f", "\t\x01x"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"\x81\x40", "\x81\x40", "\x81\x40", "\x81\x40"},  // full-width space is not trimmed
  };
  for (auto& c : cases) {
    EXPECT_EQ(Trim(c.in), c.both);
    EXPECT_EQ(TrimLeft(c.in), c.left);
    EXPECT_EQ(TrimRight(c.in), c.right);
  }
}

TEST(Text, CommaTextItems) {
  // Blanks separate items just as commas do. Two commas in a row and a comma at the end give an
  // empty item, but an empty text gives no items.
  struct { const char* in; std::vector<std::string> items; } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a , b", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"\"x, y\",z", {"x, y", "z"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"  lead", {"lead"}},
      {"a,", {"a", ""}},
      {"", {}},
      {"\x83\x5C,b", {"\x83\x5C", "b"}},
  };
  for (auto& c : cases) EXPECT_EQ(SplitCommaText(c.in), c.items) << c.in;
}

TEST(Text, StrToIntForms) {
  // Decimal values must fit a signed 32-bit integer, while hex may use all 32 bits, so $FFFFFFFF
  // is -1 but 2147483648 is refused. Leading blanks are accepted; a leading tab or a blank at the
  // end is not.
  struct { const char* in; bool ok; int32_t v; } cases[] = {
      {"0", true, 0},          {"123", true, 123},       {"-45", true, -45},
      {"+7", true, 7},         {"$1F", true, 31},        {"0x1f", true, 31},
      {"x10", true, 16},       {"X10", true, 16},        {" 30", true, 30},
      {"  -3", true, -3},      {"30 ", false, 0},        {"\t30", false, 0},
      {"", false, 0},          {"-", false, 0},          {"$", false, 0},
      {"12a", false, 0},       {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},                  {"2147483648", false, 0},
      {"$FFFFFFFF", true, -1}, {"$100000000", false, 0}, {"1.5", false, 0},
  };
  for (auto& c : cases) {
    // 999 is a marker: a refused text must leave the variable untouched.
    int32_t v = 999;
    EXPECT_EQ(StrToInt(c.in, v), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(v, c.v) << c.in;
    else EXPECT_EQ(v, 999) << c.in;
    EXPECT_EQ(StrToIntDef(c.in, -77), c.ok ? c.v : -77) << c.in;
  }
}

TEST(Text, AnsiCompareTextFoldsLetters) {
  // The distance between cases is not constant in Cyrillic: 8470 folds to 8440, 30 hex apart, but
  // 8491 to 8460, 31 apart, because 7F cannot be a second byte and the small letters skip it.
  struct { std::string a, b; bool same; } cases[] = {
      {"abc", "ABC", true},
      {"Bg01", "BG01", true},
      {"\x82\x81", "\x82\x60", true},       // ａ / Ａ
      {"\x83\xBF", "\x83\x9F", true},       // α / Α
      {"\x84\x70", "\x84\x40", true},       // а / А
      {"\x84\x91", "\x84\x60", true},       // я / Я
      {"\x82\xA0", "\x83\x41", false},      // あ / ア: kana are not folded
      {"abc", "abd", false},
      {"ab", "abc", false},
      {"", "", true},
  };
  for (auto& c : cases) EXPECT_EQ(AnsiSameText(c.a, c.b), c.same) << c.a << " / " << c.b;
  EXPECT_LT(AnsiCompareText("ab", "abc"), 0);
  EXPECT_GT(AnsiCompareText("b", "A"), 0);
}

TEST(Text, StringListIndexOfIgnoresCase) {
  StringList l;
  l.Add("Face");
  l.Add("\x82\x60\x82\x61");  // ＡＢ
  EXPECT_EQ(l.IndexOf("FACE"), 0);
  // The full-width small letters find the capitals stored above, so IndexOf folds double-byte
  // letters as well.
  EXPECT_EQ(l.IndexOf("\x82\x81\x82\x82"), 1);
  EXPECT_EQ(l.IndexOf("none"), -1);
}

TEST(Text, FileNameHelpersStepByCharacter) {
  // ソ ends in 0x5C, which must not be taken for a folder separator.
  EXPECT_EQ(ChangeFileExt("a\\\x83\x5C.bmp", ""), "a\\\x83\x5C");
  // The dot belongs to the folder and not to the name, so the extension is added instead of
  // replacing the text after it.
  EXPECT_EQ(ChangeFileExt("dir.x\\name", ".txt"), "dir.x\\name.txt");
  EXPECT_EQ(ChangeFileExt("a.b.c", ""), "a.b");
  EXPECT_EQ(ExtractFileName("\x83\x5C.wav"), "\x83\x5C.wav");
  EXPECT_EQ(ExtractFileName("C:\\x\\y.wav"), "y.wav");
  EXPECT_EQ(ExtractFilePath("C:\\x\\y.wav"), "C:\\x\\");
  // Unlike AnsiSameText, this leaves the full-width letter 82 81 as it is and raises ASCII letters
  // alone.
  EXPECT_EQ(UpperAscii("ab\x82\x81z"), "AB\x82\x81Z");
  EXPECT_TRUE(SameTextAscii("se01.wav", "SE01.WAV"));
}
