/*
 * Checks how RiffFile finds WAVE images and the chunks inside them, in files built by the tools
 * writers. DescendRiff scans forward for an image, DescendChunk searches within the chunk it
 * returned, and Ascend moves on past a chunk. All of them share the file position, so the order of
 * calls decides what can still be found.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/TempDir.h"
#include "platform/Riff.h"
#include "tools/WaveWriter.h"

using namespace platform;

namespace {
constexpr uint32_t kWave = FourCC('W', 'A', 'V', 'E');
// The trailing blank belongs to the tag, as RIFF identifiers are four characters long.
constexpr uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr uint32_t kData = FourCC('d', 'a', 't', 'a');
}  // namespace

TEST(Riff, DescendsPastOtherChunksAndPadBytes) {
  TempDir dir;
  tools::WaveLayout s;
  s.Format = tools::PcmFormatChunk(22050, 16, 1);
  s.Data = {1, 2, 3, 4};
  // Both sizes are odd (5 and 3), so a pad byte follows each; a search that ignored it would look
  // for the next header one byte early.
  s.Before = {{FourCC('L', 'I', 'S', 'T'), {'I', 'N', 'F', 'O', 0}}, {FourCC('j', 'u', 'n', 'k'), {9, 9, 9}}};
  auto image = tools::WriteWave(s);
  auto box = tools::WriteContainer({tools::PcmWave(8000, 8, 1, {1}), image}, 7, 3);
  std::string path = dir.path + "/box.wrc";
  ASSERT_TRUE(tools::SaveBytes(path, box.Bytes));

  RiffFile f;
  ASSERT_TRUE(f.Open(path));
  f.Seek(box.Offsets[1]);
  RiffChunk riff, fmt, data;
  ASSERT_TRUE(f.DescendRiff(kWave, &riff));
  // The data begins after the four-byte tag and the four-byte size, hence 8.
  EXPECT_EQ(riff.DataOffset, box.Offsets[1] + 8);
  ASSERT_TRUE(f.DescendChunk(riff, kFmt, &fmt));
  EXPECT_EQ(fmt.Size, 18u);
  // Leaves the format chunk so that the next search starts at the header behind it.
  ASSERT_TRUE(f.Ascend(fmt));
  ASSERT_TRUE(f.DescendChunk(riff, kData, &data));
  uint8_t b[8] = {};
  EXPECT_EQ(f.Read(b, 8), 4 + 0);  // the image is last in the file: the read stops at its end
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
}

TEST(Riff, ScanFindsTheNextImageFromAnOffsetBeforeItAndNoChunkBehindThePosition) {
  TempDir dir;
  tools::WaveLayout s;
  s.Format = tools::PcmFormatChunk(22050, 16, 1);
  s.Data = {1, 2, 3, 4};
  s.DataFirst = true;
  auto box = tools::WriteContainer({tools::PcmWave(8000, 8, 1, {5, 6, 7}), tools::WriteWave(s)});
  std::string path = dir.path + "/box.wrc";
  ASSERT_TRUE(tools::SaveBytes(path, box.Bytes));
  RiffFile f;
  ASSERT_TRUE(f.Open(path));
  RiffChunk riff, fmt, data;
  // From the start, the first image; its successor is reached by the scan as well.
  f.Seek(0);
  ASSERT_TRUE(f.DescendRiff(kWave, &riff));
  // Moves past the whole first image; the next scan then meets the second one.
  ASSERT_TRUE(f.Ascend(riff));
  ASSERT_TRUE(f.DescendRiff(kWave, &riff));
  EXPECT_EQ(riff.DataOffset, box.Offsets[1] + 8);
  ASSERT_TRUE(f.DescendChunk(riff, kFmt, &fmt));
  ASSERT_TRUE(f.Ascend(fmt));
  EXPECT_FALSE(f.DescendChunk(riff, kData, &data));  // "data" came before "fmt "
  // Past the last image nothing is found.
  f.Seek(static_cast<int64_t>(box.Bytes.size()) - 4);
  // Four bytes are too few for a chunk header, which takes eight.
  EXPECT_FALSE(f.DescendRiff(kWave, &riff));
  f.Seek(static_cast<int64_t>(box.Bytes.size()) + 100);
  EXPECT_FALSE(f.DescendRiff(kWave, &riff));
}

TEST(Riff, ChunkSizesBeyondTheFileFailCleanly) {
  TempDir dir;
  tools::WaveLayout s;
  s.Format = tools::PcmFormatChunk(22050, 16, 1);
  s.Before = {{FourCC('b', 'i', 'g', ' '), {1, 2}}};
  auto image = tools::WriteWave(s);
  // Bytes 0 to 11 hold the RIFF header and form type, 12 to 15 the inner tag, 16 to 19 its size.
  // Lowest byte first, these four make 0x7FFFFFFF.
  image[16] = 0xFF;  // the first inner chunk claims far more than there is
  image[17] = 0xFF;
  image[18] = 0xFF;
  image[19] = 0x7F;
  std::string path = dir.path + "/w.wav";
  ASSERT_TRUE(tools::SaveBytes(path, image));
  RiffFile f;
  ASSERT_TRUE(f.Open(path));
  RiffChunk riff, fmt;
  ASSERT_TRUE(f.DescendRiff(kWave, &riff));
  EXPECT_FALSE(f.DescendChunk(riff, kFmt, &fmt));
  EXPECT_FALSE(f.Open(dir.path + "/missing.wav"));
  // A failed Open leaves nothing of the earlier file to search, and Read then answers -1, which is
  // distinct from 0 bytes read.
  EXPECT_FALSE(f.DescendRiff(kWave, &riff));
  EXPECT_EQ(f.Read(nullptr, 4), -1);
}
