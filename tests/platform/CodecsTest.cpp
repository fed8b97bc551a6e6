/*
 * Encodes sine tones, decodes them through WaveConverter and checks the size, the sound and the
 * error codes. The parameterised test takes each codec through whole, chunked and repeated
 * conversion, while the CodecsOpen tests cover refused formats, prepared headers, junk input and
 * size estimates. Most of them use the Convert helper, which gives the converter a limited
 * destination; output that does not fit stays pending in the converter and comes out in later
 * calls. An estimate is therefore long enough when nothing is pending after a conversion into a
 * buffer of that size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Codecs.h"
#include "tools/WaveWriter.h"

using namespace platform;

namespace {

// Expects the whole source to be taken even when cap is too small for the output, and returns only
// the bytes written. A null source of length 0 draws out pending output.
std::vector<uint8_t> Convert(WaveConverter& c, const uint8_t* p, uint32_t n, uint32_t cap) {
  std::vector<uint8_t> out(cap);
  uint32_t used = 0, written = 0;
  EXPECT_EQ(c.Convert(p, n, out.data(), cap, &used, &written), kCodecOk);
  EXPECT_EQ(used, n);
  out.resize(written);
  return out;
}

double Rms(const int16_t* a, const int16_t* b, size_t n) {
  double s = 0;
  // The difference is taken in double because the square of a 16-bit difference, up to 65535,
  // would overflow an int.
  for (size_t i = 0; i < n; ++i) s += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // With no samples the divisor becomes 1 and the result is 0, not a NaN.
  return std::sqrt(s / std::max<size_t>(1, n));
}

// A maxRms of 0, as for gsm and mp3, skips the waveform comparison, leaving the size and chunk
// checks.
struct CodecCase {
  const char* name;
  uint16_t tag;
  uint32_t rate;
  uint16_t channels;
  double maxRms;  // error against the source, where the codec keeps the waveform in place
};

}  // namespace

class Codecs : public testing::TestWithParam<CodecCase> {};

TEST_P(Codecs, DecodesToPcm16WithinItsEstimateAndTheSameInChunks) {
  const CodecCase& k = GetParam();
  const uint32_t frames = k.rate / 2;
  auto pcm = tools::Sine16(frames, k.channels, k.rate);
  EncodedWave e;
  ASSERT_TRUE(EncodeWave(k.tag, k.rate, k.channels, pcm, &e)) << k.name;
  WaveFormat target = Pcm16TargetFor(e.Header());
  EXPECT_EQ(target.BlockAlign, 2 * k.channels);
  int r = 1;
  auto c = WaveConverter::Open(e.Format.data(), e.Format.size(), target, &r);
  ASSERT_TRUE(c) << k.name;
  EXPECT_EQ(r, kCodecOk);
  const uint32_t n = static_cast<uint32_t>(e.Data.size());
  const uint32_t estimate = c->OutputSize(n);
  // The estimate is the destination size here, so the Pending check that follows tests the
  // estimate itself.
  auto whole = Convert(*c, e.Data.data(), n, estimate);
  EXPECT_EQ(c->Pending(), 0u) << "the estimate was short";
  EXPECT_GE(whole.size(), size_t(frames) * 2 * k.channels * 9 / 10) << k.name;
  EXPECT_EQ(whole.size() % (2 * k.channels), 0u);
  if (k.maxRms > 0) {
    // The decoded length may differ from the source, so only the samples both have are compared.
    // Halving turns bytes into 16-bit samples.
    size_t cmp = std::min(whole.size() / 2, pcm.size());
    EXPECT_LT(Rms(reinterpret_cast<const int16_t*>(whole.data()), pcm.data(), cmp), k.maxRms) << k.name;
  }

  // The same bytes, converted in chunks of whole blocks into a small destination: the
  // decoder's state and the bytes that did not fit carry over.
  auto c2 = WaveConverter::Open(e.Format.data(), e.Format.size(), target);
  ASSERT_TRUE(c2);
  const uint32_t block = std::max<uint32_t>(1, e.Header().BlockAlign);
  // The division rounds 3000 down to whole blocks: a block of 1024 gives 2048. A block above 3000
  // would give 0 and the loop would never advance, so one block is the least.
  const uint32_t chunk = std::max<uint32_t>(block, 3000 / block * block);
  std::vector<uint8_t> pieces;
  for (uint32_t at = 0; at < n; at += chunk) {
    auto part = Convert(*c2, e.Data.data() + at, std::min(chunk, n - at), 1000);
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  // The small destination leaves output behind after the last chunk; without this loop the end of
  // the sound would be missing from pieces.
  while (c2->Pending()) {
    auto part = Convert(*c2, nullptr, 0, 1000);
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  EXPECT_EQ(pieces.size(), whole.size()) << k.name;
  EXPECT_TRUE(pieces == whole) << k.name;

  // Back to the start of the data, as a loop does: the stream goes on converting.
  auto again = Convert(*c2, e.Data.data(), n, c2->OutputSize(n));
  // c2 still carries the state of the first pass, so only the size is checked, with a tenth of
  // slack, and not the bytes.
  EXPECT_GE(again.size(), whole.size() * 9 / 10) << k.name;
}

INSTANTIATE_TEST_SUITE_P(
    All, Codecs,
    testing::Values(CodecCase{"ms_adpcm_mono", 0x02, 22050, 1, 1500}, CodecCase{"ms_adpcm_stereo", 0x02, 44100, 2, 1500},
                    CodecCase{"ima_adpcm_mono", 0x11, 22050, 1, 1500}, CodecCase{"ima_adpcm_stereo", 0x11, 44100, 2, 1500},
                    CodecCase{"gsm", 0x31, 8000, 1, 0}, CodecCase{"mp3_mono", 0x55, 22050, 1, 0},
                    CodecCase{"mp3_stereo", 0x55, 44100, 2, 0}, CodecCase{"alaw", 0x06, 11025, 1, 400},
                    CodecCase{"mulaw", 0x07, 22050, 2, 400}),
    [](const testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.name); });

TEST(CodecsOpen, FailsWithoutADecoderOrForATargetOtherThanPcm16AtTheSourceRate) {
  WaveFormat unknown{0x7777, 1, 22050, 11025, 1, 4, 0};
  int r = 0;
  EXPECT_FALSE(WaveConverter::Open(&unknown, sizeof unknown, Pcm16TargetFor(unknown), &r));
  EXPECT_EQ(r, kCodecNotPossible);

  EncodedWave e;
  ASSERT_TRUE(EncodeWave(0x11, 22050, 1, tools::Sine16(2048, 1, 22050), &e));
  WaveFormat h = e.Header();
  // The same source opens with the proper target, so the refusals below come from the target
  // alone. Each of those differs from it in one field.
  EXPECT_TRUE(WaveConverter::Open(e.Format.data(), e.Format.size(), Pcm16TargetFor(h)));
  WaveFormat wrongRate = PcmFormat(44100, 16, 1);
  WaveFormat wrongChannels = PcmFormat(22050, 16, 2);
  WaveFormat eightBit = PcmFormat(22050, 8, 1);
  for (const WaveFormat& t : {wrongRate, wrongChannels, eightBit}) {
    EXPECT_FALSE(WaveConverter::Open(e.Format.data(), e.Format.size(), t, &r));
    EXPECT_EQ(r, kCodecNotPossible);
  }
  WaveFormat pcm = PcmFormat(22050, 16, 1);
  // PCM is refused as a source even when the target is the same format.
  EXPECT_FALSE(WaveConverter::Open(&pcm, sizeof pcm, pcm));
  EXPECT_FALSE(WaveConverter::Open(&pcm, 10, pcm));
}

TEST(CodecsOpen, BlockCodecEstimatesCountWholeBlocksPlusOneForAPartBlock) {
  EncodedWave e;
  ASSERT_TRUE(EncodeWave(0x11, 22050, 1, tools::Sine16(4096, 1, 22050), &e, 256));
  WaveFormat h = e.Header();
  ASSERT_EQ(h.BlockAlign, 256);
  auto c = WaveConverter::Open(e.Format.data(), e.Format.size(), Pcm16TargetFor(h));
  ASSERT_TRUE(c);
  // The 4-byte block header holds one sample and each of the other 252 bytes holds two, which
  // makes 505 samples or 1010 bytes.
  const uint32_t perBlock = (1 + (256 - 4) * 2) * 2;  // 505 samples of 2 bytes
  EXPECT_EQ(c->OutputSize(256), perBlock);
  EXPECT_EQ(c->OutputSize(512), 2 * perBlock);
  // 300 bytes are one whole block and 44 bytes of another, and the part counts as a full block:
  // 2020 bytes.
  EXPECT_EQ(c->OutputSize(300), 2 * perBlock);
  EXPECT_EQ(c->OutputSize(0), 0u);
  // A trailing part block decodes on its own and stays within the estimate.
  auto out = Convert(*c, e.Data.data(), 300, c->OutputSize(300));
  EXPECT_EQ(c->Pending(), 0u);
  EXPECT_GE(out.size(), perBlock);
}

TEST(CodecsOpen, HeadersRefuseLengthsBeyondThosePrepared) {
  EncodedWave e;
  ASSERT_TRUE(EncodeWave(0x07, 8000, 1, tools::Sine16(800, 1, 8000), &e));
  auto c = WaveConverter::Open(e.Format.data(), e.Format.size(), Pcm16TargetFor(e.Header()));
  ASSERT_TRUE(c);
  std::vector<uint8_t> dst(4000);
  ConvertHeader h;
  h.Src = e.Data.data();
  h.SrcLength = 400;
  h.Dst = dst.data();
  // Each mu-law byte becomes one 16-bit sample, so 400 bytes fill exactly 800.
  h.DstLength = 800;
  EXPECT_EQ(c->Convert(h), kCodecUnprepared);
  ASSERT_EQ(c->Prepare(h), kCodecOk);
  ASSERT_EQ(c->Convert(h), kCodecOk);
  EXPECT_EQ(h.SrcLengthUsed, 400u);
  EXPECT_EQ(h.DstLengthUsed, 800u);
  // The encoded data is longer than 401 bytes, so the refusal comes from the prepared length of
  // 400. A shorter length, as below, needs no new Prepare.
  h.SrcLength = 401;
  EXPECT_EQ(c->Convert(h), kCodecInvalidParam);
  h.SrcLength = 200;
  EXPECT_EQ(c->Convert(h), kCodecOk);
  EXPECT_EQ(c->Unprepare(h), kCodecOk);
  EXPECT_EQ(c->Unprepare(h), kCodecUnprepared);
}

TEST(CodecsOpen, GarbageInAnOpenStreamConvertsWithoutHarm) {
  EncodedWave e;
  ASSERT_TRUE(EncodeWave(0x55, 44100, 2, tools::Sine16(4410, 2, 44100), &e));
  auto c = WaveConverter::Open(e.Format.data(), e.Format.size(), Pcm16TargetFor(e.Header()));
  ASSERT_TRUE(c);
  std::vector<uint8_t> junk(5000);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 7919 >> 3);
  // The helper still expects success and all 5000 bytes used; what the junk decodes to is not
  // checked.
  auto out = Convert(*c, junk.data(), static_cast<uint32_t>(junk.size()), c->OutputSize(5000));
  EXPECT_EQ(c->Pending(), 0u);
  (void)out;
}

TEST(CodecsOpen, StreamCodecsReadNothingPastTheBytesGiven) {
  EncodedWave e;
  ASSERT_TRUE(EncodeWave(0x55, 44100, 2, tools::Sine16(8820, 2, 44100), &e));
  auto c = WaveConverter::Open(e.Format.data(), e.Format.size(), Pcm16TargetFor(e.Header()));
  ASSERT_TRUE(c);
  // Small pieces, each in a heap block of exactly its size: the parser keeps the bytes of
  // an unfinished frame and must not read its padding from the caller's memory.
  size_t made = 0;
  for (size_t at = 0; at < e.Data.size(); at += 7) {
    const size_t n = std::min<size_t>(7, e.Data.size() - at);
    // The piece is freed at the end of each round, so a frame spread over several pieces decodes
    // only if the converter keeps its own copy of the earlier bytes.
    std::unique_ptr<uint8_t[]> piece(new uint8_t[n]);
    std::memcpy(piece.get(), e.Data.data() + at, n);
    // Seven bytes can complete a frame far larger than their own estimate: 1152 stereo samples
    // take 4608 bytes. The added 8192 leaves room for that.
    made += Convert(*c, piece.get(), static_cast<uint32_t>(n), c->OutputSize(static_cast<uint32_t>(n)) + 8192).size();
  }
  EXPECT_GT(made, 0u);
}

// A damaged MPEG format that states more bytes a second than any layer carries: both estimates
// still hold everything one conversion writes; the one that sees the data stays close to it.
TEST(CodecsOpen, MpegEstimatesHoldTheWholeConversionWhateverTheStatedRate) {
  // The second rate is 192 below 2 to the power 32, where adding to it or multiplying it in 32
  // bits soon wraps.
  for (uint32_t rate : {60000u, 4294967104u}) {
    for (auto [sampleRate, channels] : {std::pair<uint32_t, uint16_t>{44100, 2}, {22050, 1}}) {
      SCOPED_TRACE(testing::Message() << rate << " " << sampleRate << "/" << channels);
      EncodedWave e;
      ASSERT_TRUE(EncodeWave(0x55, sampleRate, channels, tools::Sine16(sampleRate, channels, sampleRate), &e));
      // Offset 8 is the bytes-per-second field of the format. Only the header changes; the encoded
      // data keeps its real rate.
      std::memcpy(&e.Format[8], &rate, 4);
      const uint32_t n = static_cast<uint32_t>(e.Data.size());
      auto c = WaveConverter::Open(e.Format.data(), e.Format.size(), Pcm16TargetFor(e.Header()));
      ASSERT_TRUE(c);
      const uint32_t fromData = c->OutputSize(e.Data.data(), n);
      const uint32_t fromLength = c->OutputSize(n);
      auto out = Convert(*c, e.Data.data(), n, fromData);
      EXPECT_EQ(c->Pending(), 0u) << "the estimate was short";
      EXPECT_GE(out.size(), size_t{sampleRate} * channels * 2);
      // The slack is four frames of 1152 samples, which is 18432 bytes in stereo.
      EXPECT_LE(fromData, out.size() + 4 * 1152 * channels * 2);
      EXPECT_GE(fromLength, fromData);
    }
  }
}

// A stated rate that layers can carry but that is above the frames' own: the estimate that
// sees the data holds the whole conversion; a rate stated right keeps the rate's estimate.
TEST(CodecsOpen, MpegEstimateFromTheDataCountsFramesWhereTheStatedRateIsTooHigh) {
  struct Case {
    uint32_t sampleRate;
    uint16_t channels;
    int bitrate;
  } cases[] = {{44100, 2, 128000}, {22050, 1, 32000}};
  for (const Case& k : cases) {
    EncodedWave e;
    ASSERT_TRUE(EncodeWave(0x55, k.sampleRate, k.channels, tools::Sine16(k.sampleRate, k.channels, k.sampleRate), &e, 0,
                           k.bitrate));
    const uint32_t n = static_cast<uint32_t>(e.Data.size());
    // The data's own rate, then the most layer III carries at that sample rate.
    for (uint32_t rate : {static_cast<uint32_t>(k.bitrate / 8), k.sampleRate >= 32000 ? 40000u : 20000u}) {
      SCOPED_TRACE(testing::Message() << rate << " " << k.sampleRate << "/" << k.channels);
      std::memcpy(&e.Format[8], &rate, 4);
      auto c = WaveConverter::Open(e.Format.data(), e.Format.size(), Pcm16TargetFor(e.Header()));
      ASSERT_TRUE(c);
      const uint32_t fromData = c->OutputSize(e.Data.data(), n);
      const uint32_t fromLength = c->OutputSize(n);
      auto out = Convert(*c, e.Data.data(), n, fromData);
      EXPECT_EQ(c->Pending(), 0u) << "the estimate was short";
      EXPECT_LE(fromData, out.size() + 4 * 1152 * k.channels * 2);
      if (rate == static_cast<uint32_t>(k.bitrate / 8)) {
        EXPECT_EQ(fromData, fromLength);
      } else {
        // If the length-only estimate were long enough here, the case would not show why the data
        // has to be looked at.
        EXPECT_LT(fromLength, out.size()) << "the case shows nothing";
      }
    }
  }
}
