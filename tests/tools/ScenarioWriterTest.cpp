// The scenario writer: file layout, directives, name tables and errors that name the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ScenarioWriter.h"

namespace {

std::string Hex(const std::vector<uint8_t>& v) {
  std::string s;
  // Room for a space, two digits and the closing zero; the first byte is printed without the
  // space.
  char b[4];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", v[i]);
    s += b;
  }
  return s;
}

uint32_t GetU32(const std::vector<uint8_t>& b, size_t at) {
  // Low byte first. The top byte is made unsigned before its shift, since a value of 80 or more
  // moved up 24 bits would not fit a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

TEST(ScenarioWriter, LaysOutHeaderDirectoryAndBlocks) {
  TScenarioWriter w;
  ASSERT_TRUE(w.Compile("~chapter ab\n\tX\n~chapter c\n>Go\n"));
  auto b = w.Build();
  // header: count 2, directory 8 + 7 = 15 bytes, largest block 4 + 5 + 1 = 10
  EXPECT_EQ(GetU32(b, 8), 2u);
  // A directory entry is a four-byte offset, a length byte counting itself, the name and a zero,
  // so "ab" takes 8 bytes and "c" takes 7.
  EXPECT_EQ(GetU32(b, 12), 15u);
  EXPECT_EQ(GetU32(b, 16), 10u);
  EXPECT_EQ(GetU32(b, 20), 64u);
  EXPECT_EQ(GetU32(b, 24), 64u);
  EXPECT_EQ(GetU32(b, 28), 64u);
  // The first block starts at 64 + 15 = 79 (4F) and the second 9 bytes later at 88 (58). Each
  // block opens with its own size, counting those four bytes, and closes with a zero byte as end
  // record.
  EXPECT_EQ(Hex(std::vector<uint8_t>(b.begin() + 64, b.end())),
            "4F 00 00 00 04 61 62 00 58 00 00 00 03 63 00 "
            "09 00 00 00 04 09 58 00 00 "
            "0A 00 00 00 05 3E 47 6F 00 00");
}

TEST(ScenarioWriter, ErrorsNameTheLine) {
  // Lines count from 1 and directives count as lines. Each case stops at its one bad line, and the
  // whole message is compared.
  struct { const char* src; const char* error; } cases[] = {
      {"~chapter a\nC 1\nF[x]+\n", "line 3: 指定のフラグは定義されていない"},
      {"C 1\n", "line 1: a record before the first ~chapter"},
      {"~chapter a\n~raw 0G\n", "line 2: a byte that is not two hex digits: 0G"},
      {"~chapter a\n~bogus\n", "line 2: an unknown directive ~bogus"},
      {"~chapter a\n~flag x 2000\n", "line 2: an index outside 0..1023"},
  };
  for (auto& k : cases) {
    TScenarioWriter w;
    EXPECT_FALSE(w.Compile(k.src)) << k.src;
    EXPECT_EQ(w.Error, k.error);
  }
  TScenarioWriter w;
  // The record would need 1 + 1 + 254 + 1 = 257 bytes, more than its length byte can express. The
  // ';' line adds no record but is still counted in the line number.
  EXPECT_FALSE(w.Compile("~chapter a\n;x\n\t" + std::string(254, 'a') + "\n"));
  EXPECT_EQ(w.Error, "line 3: 行が長すぎる");
  TScenarioWriter names;
  // Name tables may stand before the first ~chapter, where a record may not. A name and a plain
  // number both end up as a two-byte index, low byte first: seen becomes 0C 00 and 7 becomes 07
  // 00.
  ASSERT_TRUE(names.Compile("~flag seen 12\n~register count 3\n~music theme 9\n~chapter a\n"
                            "F[seen]+\nF[7]-\nR[count]+1\nWM#theme\n.if F[seen]+\n"));
  EXPECT_EQ(Hex(names.Chapters[0].Records),
            "05 46 2B 0C 00 05 46 2D 07 00 07 52 2B 03 00 01 00 05 57 4D 09 00 07 2E 01 46 2B 0C 00");
}

TEST(ScenarioWriter, RawRecordsAndBlocksWithoutEnd) {
  TScenarioWriter w;
  // ~raw bytes go in as they are, with no length byte added, even where they form no valid record.
  // The second chapter has CR LF line ends, and the CR must reach neither its name nor its text.
  ASSERT_TRUE(w.Compile("~chapter a\n~raw 01 ff 03 45\n~noend\n~chapter b\r\n\tx\r\n"));
  ASSERT_EQ(w.Chapters.size(), 2u);
  EXPECT_EQ(Hex(w.Chapters[0].Records), "01 FF 03 45");
  EXPECT_FALSE(w.Chapters[0].EndRecord);
  EXPECT_EQ(w.Chapters[1].Name, "b");
  EXPECT_EQ(Hex(w.Chapters[1].Records), "04 09 78 00");
  auto b = w.Build();
  // The inner read takes the first directory entry, the offset of block a; the outer one reads the
  // size stored there.
  EXPECT_EQ(GetU32(b, GetU32(b, 64)), 4u + 4u);  // block a: no end record
}

TEST(ScenarioWriter, ReadMarksRunAcrossTheFile) {
  TScenarioWriter w;
  ASSERT_TRUE(w.Compile("~readmarks on\n~chapter a\n\tone\n\ttwo\n>x\n\tthree\n~chapter b\n\tfour\n"));
  // One mark stands before a run of text lines, so "one" and "two" share number 0. The '>' record
  // breaks the run and "three" gets 1; chapter b goes on with 2 instead of starting again.
  EXPECT_EQ(Hex(w.Chapters[0].Records),
            "06 0A 00 00 00 00 06 09 6F 6E 65 00 06 09 74 77 6F 00 04 3E 78 00 "
            "06 0A 01 00 00 00 08 09 74 68 72 65 65 00");
  EXPECT_EQ(Hex(w.Chapters[1].Records), "06 0A 02 00 00 00 07 09 66 6F 75 72 00");
}

// The example of the source format in tools/README.md compiles as it stands.
TEST(ScenarioWriter, TheReadmeExampleCompiles) {
  std::ifstream in(std::string(MORVANEL_SOURCE_DIR) + "/tools/README.md", std::ios::binary);
  std::string readme((std::istreambuf_iterator<char>(in)), {});
  const std::string mark = "<!-- scenario-example -->\n```\n";
  size_t start = readme.find(mark);
  ASSERT_NE(start, std::string::npos);
  start += mark.size();
  // The mark includes the opening fence, so this search starts behind it and finds the closing
  // one.
  size_t end = readme.find("```", start);
  ASSERT_NE(end, std::string::npos);
  TScenarioWriter w;
  ASSERT_TRUE(w.Compile(readme.substr(start, end - start))) << w.Error;
  ASSERT_EQ(w.Chapters.size(), 3u);
  EXPECT_EQ(w.Chapters[0].Name, "start");
  EXPECT_FALSE(w.Build().empty());
}
