/*
 * Writes small movies to a temporary folder and reads them back through AviFile, comparing the
 * results with what went in. One test reads frames out of order and draws them, another reads
 * sound near the end of its stream, and the last opens a missing file, a file of another kind and
 * a movie without sound. A frame has to be read before Draw, which paints the frame read last.
 */
#include "platform/AviFile.h"

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "platform/Reader.h"
#include "tools/AviWriter.h"
#include "tools/WsmWriter.h"

using namespace platform;

namespace {

std::vector<uint8_t> Ramp(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  // The second term shifts the pattern so it does not repeat every 256 bytes: byte 0 is 0 but byte
  // 256 is 1793 mod 256, which is 1. A read from the wrong offset therefore shows.
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

}  // namespace

TEST(AviFile, ReadsFramesByNumberAndDrawsThemStretchedTheRightWayUp) {
  TempDir dir;
  tools::AviMovie m;
  // The halves differ so that a picture drawn upside down is caught.
  m.pixel = [](int f, int, int y) { return y < 12 ? tools::AviFrameColour(f) : 0x0000FFu; };
  m.audioFormat = tools::WsmPcmFormat(2, 22050, 16);
  m.audio = Ramp(22050 * 4 * 3);
  ASSERT_TRUE(m.Save(dir.path + "/a.avi"));

  AviFile avi;
  ASSERT_EQ(avi.Open(dir.path + "/a.avi"), 0);
  EXPECT_TRUE(avi.HasVideo());
  EXPECT_TRUE(avi.HasAudio());
  EXPECT_EQ(avi.Info().Width, 32u);
  EXPECT_EQ(avi.Info().Height, 24u);
  EXPECT_EQ(avi.Info().Streams, 2u);
  EXPECT_GE(avi.Info().SuggestedBufferSize, 32u * 24 * 3);
  EXPECT_EQ(avi.VideoLength(), 100);
  AviBitmapInfo bih;
  ASSERT_TRUE(avi.ReadVideoFormat(5, bih));
  EXPECT_EQ(bih.Size, 40u);
  EXPECT_EQ(bih.Width, 32);
  EXPECT_EQ(bih.BitCount, 24);
  EXPECT_FALSE(avi.ReadVideoFormat(100, bih));

  std::vector<uint32_t> surface(800 * 600);
  // The jump back from 37 to 3 shows that frames need not be read in order.
  for (int f : {37, 3, 99}) {
    ASSERT_GT(avi.ReadVideoFrame(f), 0) << f;
    ASSERT_TRUE(avi.Draw(surface.data(), 800, 600, 800));
    // Row 100 of 600 falls on source row 4, in the upper half, and row 500 on row 20, in the
    // lower.
    EXPECT_EQ(surface[100 * 800 + 400] & 0xFFFFFF, tools::AviFrameColour(f)) << f;
    EXPECT_EQ(surface[500 * 800 + 400] & 0xFFFFFF, 0x0000FFu) << f;
  }
  EXPECT_EQ(avi.ReadVideoFrame(100), kAviErrRead);
  EXPECT_EQ(avi.ReadVideoFrame(-1), kAviErrRead);
}

TEST(AviFile, ReadsAudioBySampleAsStored) {
  struct Case {
    const char* what;
    std::vector<uint8_t> format;
    int sampleSize;
  } cases[] = {
      {"pcm16 stereo", tools::WsmPcmFormat(2, 22050, 16), 4},
      {"ima adpcm", tools::WsmImaAdpcmFormat(1, 22050, 512), 512},
  };
  for (auto& c : cases) {
    TempDir dir;
    tools::AviMovie m;
    m.frames = 20;
    m.audioFormat = c.format;
    // For ADPCM one sample here is a whole 512-byte block, so both cases hold 300 samples.
    m.audio = Ramp(static_cast<size_t>(c.sampleSize) * 300);
    ASSERT_TRUE(m.Save(dir.path + "/a.avi"));
    AviFile avi;
    ASSERT_EQ(avi.Open(dir.path + "/a.avi"), 0) << c.what;
    EXPECT_EQ(avi.AudioSampleSize(), c.sampleSize) << c.what;
    EXPECT_EQ(avi.AudioLength(), 300) << c.what;
    EXPECT_EQ(avi.AudioFormat(), c.format) << c.what;
    std::vector<uint8_t> got(static_cast<size_t>(c.sampleSize) * 10);
    int bytes = 0;
    // Ten samples are asked for from 295 but only five remain, so the read is cut short and is no
    // error.
    EXPECT_EQ(avi.ReadAudio(295, 10, got.data(), static_cast<int>(got.size()), &bytes), 5) << c.what;
    EXPECT_EQ(bytes, c.sampleSize * 5);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + bytes, m.audio.begin() + 295 * c.sampleSize)) << c.what;
    EXPECT_EQ(avi.ReadAudio(301, 1, got.data(), static_cast<int>(got.size())), kAviErrRead) << c.what;
  }
}

TEST(AviFile, RefusesWhatIsNotAnAvi) {
  TempDir dir;
  Writer junk;
  junk.FixedString("RIFF\x10\0\0\0WAVEjunkjunk", 20);
  ASSERT_TRUE(junk.SaveToFile(dir.path + "/junk.avi"));
  AviFile avi;
  EXPECT_EQ(avi.Open(dir.path + "/missing.avi"), kAviErrFileOpen);
  EXPECT_EQ(avi.Open(dir.path + "/junk.avi"), kAviErrFileOpen);
  EXPECT_FALSE(avi.IsOpen());

  tools::AviMovie silent;
  silent.frames = 5;
  ASSERT_TRUE(silent.Save(dir.path + "/silent.avi"));
  // The same object opens a good file after two failed attempts.
  ASSERT_EQ(avi.Open(dir.path + "/silent.avi"), 0);
  EXPECT_FALSE(avi.HasAudio());
  EXPECT_EQ(avi.AudioLength(), 0);
}
