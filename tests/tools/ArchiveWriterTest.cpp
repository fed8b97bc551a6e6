// The container writers leave every byte the game does not read at zero, and place the data
// where their directories say.
#include <gtest/gtest.h>

#include "tools/ArchiveWriter.h"

namespace {

// Reads four bytes, lowest first. The top byte is widened before its shift: as a plain int, a
// value of 0x80 or more shifted by 24 would not fit.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The range is half open, so Zero(b, 4, 8) looks at bytes 4 to 7.
bool Zero(const std::vector<uint8_t>& b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (b[i]) return false;
  return true;
}

}  // namespace

TEST(ArchiveWriter, UnreadBytesAreZeroAndOffsetsPointAtTheData) {
  std::vector<uint8_t> a = {'A', 'A'}, b = {'B'};
  // Entries of 32 bytes follow a 16-byte header, so they start at 16 and 48. The second name has
  // 22 letters for a 20-byte field and must lose U and V.
  auto arc = tools::WriteArc({{"a", a, {}, {}}, {"ABCDEFGHIJKLMNOPQRSTUV", b, {}, {}}});
  EXPECT_EQ(std::string(arc.begin(), arc.begin() + 4), "ARC0");
  EXPECT_TRUE(Zero(arc, 4, 8));
  EXPECT_EQ(arc[8] | arc[9] << 8, 2);
  EXPECT_TRUE(Zero(arc, 10, 16));
  for (size_t e : {16u, 48u}) EXPECT_TRUE(Zero(arc, e + 8, e + 12));
  EXPECT_EQ(arc[U32(arc, 16)], 'A');
  EXPECT_EQ(U32(arc, 20), 2u);
  EXPECT_EQ(arc[U32(arc, 48)], 'B');
  EXPECT_EQ(std::string(arc.begin() + 48 + 12, arc.begin() + 48 + 32), "ABCDEFGHIJKLMNOPQRST");  // cut, no NUL

  auto bmx = tools::WriteBmx({{"CG01", a, {}}});
  EXPECT_TRUE(Zero(bmx, 0, 4));
  EXPECT_EQ(U32(bmx, 4), 1u);
  EXPECT_TRUE(Zero(bmx, 8, 16));
  EXPECT_EQ(bmx[U32(bmx, 16 + 28)], 'A');

  auto wrc = tools::WriteWrc({{"se01", b, {}}, {"se02", a, {}}});
  EXPECT_TRUE(Zero(wrc, 0, 8));
  EXPECT_EQ(U32(wrc, 8), 2u);
  EXPECT_TRUE(Zero(wrc, 12, 16));
  // The second entry's offset field: 16 for the header, 32 for the first entry, 28 within the
  // entry.
  EXPECT_EQ(wrc[U32(wrc, 16 + 32 + 28)], 'A');

  auto key = tools::MakeVoiceKey("AKIR", 1, -2, 300);
  // Numbers are stored as 16 bits, low byte first: -2 becomes FE FF and 300, which is 0x012C,
  // becomes 2C 01.
  EXPECT_EQ(std::vector<uint8_t>(key.begin(), key.end()),
            (std::vector<uint8_t>{'A', 'K', 'I', 'R', 1, 0, 0xFE, 0xFF, 0x2C, 0x01}));
  auto vpk = tools::WriteVpk({{key, a, {}}});
  EXPECT_TRUE(Zero(vpk, 0, 8));
  EXPECT_EQ(U32(vpk, 8), 1u);
  EXPECT_EQ(U32(vpk, 12), 20u);
  EXPECT_TRUE(Zero(vpk, 16, 32));
  // Within an entry, the ten key bytes are padded to 12, where the data offset stands.
  EXPECT_TRUE(Zero(vpk, 32 + 10, 32 + 12));
  EXPECT_TRUE(Zero(vpk, 32 + 16, 32 + 20));
  EXPECT_EQ(vpk[U32(vpk, 32 + 12)], 'A');
}
