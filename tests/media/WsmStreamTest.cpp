// The music stream on the pumped device: guards, the loop, refills, fades, stops and
// every damaged-file and failed-start path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "StreamRig.h"
#include "platform/Codecs.h"
#include "tools/WsmWriter.h"

namespace {

// Three tracks: 1 and 3 share a PCM wave, 2 has its own, plus a disabled one.
tools::WsmFile ThreeTracks() {
  tools::WsmFile f;
  f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), Le16(Pattern(44100, 1)));
  f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), Le16(Pattern(30000, 2)), 10);
  f.tracks = {{"one", 0}, {"two", 1}, {"three", 0}, {"off", 1, false}};
  f.trackCount = 3;  // the fourth record is there for the disabled-track file below
  return f;
}

// Checks output frames [from, to) against data repeated from its first frame, with the
// first 2048 frames (8192 bytes) silent.
void ExpectLoop(const std::vector<int16_t>& out, const std::vector<int16_t>& data, size_t from, size_t to) {
  const size_t frames = data.size() / 2;
  size_t bad = 0;
  for (size_t i = from; i < to && i * 2 + 1 < out.size(); ++i) {
    int16_t l = i < 2048 ? 0 : data[2 * (i % frames)];
    int16_t r = i < 2048 ? 0 : data[2 * (i % frames) + 1];
    if (out[2 * i] != l || out[2 * i + 1] != r) {
      if (bad++ < 5) ADD_FAILURE() << "frame " << i << ": " << out[2 * i] << "," << out[2 * i + 1] << " want " << l << "," << r;
    }
  }
  EXPECT_EQ(bad, 0u);
}

}  // namespace

TEST(WsmPlay, GuardOrderOfPlayWSM) {
  StreamRig rig;
  auto m = rig.Media();
  EXPECT_EQ(m->SetWSMFile(rig.SaveWsm(ThreeTracks())), 3);
  EXPECT_TRUE(m->PlayWSM(3));
  EXPECT_EQ(m->GetWSMTrack(), 3);
  EXPECT_EQ(m->ResumeTrack, 3);
  const uint32_t id = BufferId(m->WSMBuf);
  EXPECT_NE(id, 0u);
  struct Row {
    int track;
    bool result;
    int trackAfter;
    bool sameBuffer;
  } rows[] = {
      {4, false, 3, true},   // above the count
      {-1, false, 3, true},  // below 0
      {3, true, 3, true},    // the playing track: nothing changes
      {0, true, 0, false},   // 0 stops
  };
  for (const Row& r : rows) {
    EXPECT_EQ(m->PlayWSM(r.track), r.result) << r.track;
    EXPECT_EQ(m->GetWSMTrack(), r.trackAfter) << r.track;
    EXPECT_EQ(BufferId(m->WSMBuf) == id, r.sameBuffer) << r.track;
  }
  EXPECT_EQ(m->ResumeTrack, 0);
  EXPECT_EQ(rig.dev->BufferCount(), 1);  // only the primary buffer is left
  EXPECT_EQ(m->GetWSMTrackName(1), "one");
  EXPECT_EQ(m->GetWSMTrackName(0), "");
  EXPECT_EQ(m->GetWSMTrackName(4), "");

  auto silent = rig.Media(false);
  EXPECT_FALSE(silent->PlayWSM(1));
  EXPECT_EQ(silent->SetWSMFile(rig.dir.path + "/m.wsm"), 0);
}

TEST(WsmPlay, SameTrackDuringAFadeEndsTheFadeAndKeepsItsLevel) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  ASSERT_TRUE(m->PlayWSM(1));
  m->FadeWSM(2);
  for (int i = 0; i < 10; ++i) m->Interval();
  const size_t lines = rig.Log().size();
  EXPECT_TRUE(m->PlayWSM(1));
  EXPECT_EQ(m->FadeLevel, 0);
  EXPECT_EQ(rig.Log().size(), lines);  // no new buffer and no volume change
  EXPECT_EQ(rig.Count("volume #" + std::to_string(BufferId(m->WSMBuf)) + " " +
                      std::to_string(m->VolumeTable[80 * 90 / 100])),
            1);
}

TEST(WsmPlay, MusicOffRemembersTheTrackAndSwitchingOnPlaysIt) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  m->SetWSMEnabled(false);
  EXPECT_FALSE(m->PlayWSM(2));
  EXPECT_EQ(m->ResumeTrack, 2);
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  m->StopWSM();  // nothing plays: the remembered track stays
  EXPECT_EQ(m->ResumeTrack, 2);
  m->SetWSMEnabled(true);
  EXPECT_EQ(m->GetWSMTrack(), 2);
  EXPECT_TRUE(HasBuffer(m->WSMBuf));
  m->SetWSMEnabled(false);
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  EXPECT_EQ(m->ResumeTrack, 2);  // kept through the stop
}

TEST(WsmPlay, ADisabledTrackDoesNotPlayAndARepeatReturnsTrue) {
  StreamRig rig;
  auto m = rig.Media();
  tools::WsmFile f = ThreeTracks();
  f.trackCount.reset();
  ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f)), 4);
  EXPECT_FALSE(m->PlayWSM(4));
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  EXPECT_TRUE(m->PlayWSM(4));
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
}

TEST(WsmPlay, AFailedStartIsTriedAgainAndLeavesNothingBehind) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  struct Case {
    const char* what;
    std::function<void(platform::SoundFaults&)> fault;
  } cases[] = {
      {"buffer refused", [](platform::SoundFaults& f) { f.FailCreateBuffer = true; }},
      {"lock refused", [](platform::SoundFaults& f) { f.FailLock = true; }},
      {"no notify interface", [](platform::SoundFaults& f) { f.FailNotifyInterface = true; }},
      {"positions refused", [](platform::SoundFaults& f) { f.FailNotifyPositions = true; }},
  };
  for (auto& c : cases) {
    c.fault(rig.dev->Faults);
    EXPECT_FALSE(m->PlayWSM(2)) << c.what;
    EXPECT_EQ(m->GetWSMTrack(), 0) << c.what;
    EXPECT_EQ(rig.dev->BufferCount(), 1) << c.what;
    EXPECT_EQ(m->WSMBuf->hFile, -1) << c.what;
    EXPECT_EQ(m->WSMBuf->Notify, nullptr) << c.what;
    rig.dev->Faults = platform::SoundFaults{};
    EXPECT_TRUE(m->PlayWSM(2)) << c.what;  // the same request now plays
    EXPECT_TRUE(HasBuffer(m->WSMBuf)) << c.what;
    m->StopWSM();
  }
}

TEST(WsmPlay, AFailedCompressedStartReleasesItsCodec) {
  StreamRig rig;
  auto m = rig.Media();
  tools::WsmFile f;
  f.waves.emplace_back(tools::WsmImaAdpcmFormat(2, 22050, 1024), tools::EncodeImaAdpcm(Sine(22050, 2).data(), 22050, 2, 1024));
  f.tracks = {{"ima", 0}};
  m->SetWSMFile(rig.SaveWsm(f));
  rig.dev->Faults.FailNotifyPositions = true;
  EXPECT_FALSE(m->PlayWSM(1));
  EXPECT_EQ(m->WSMBuf->hAcm, nullptr);
  EXPECT_EQ(m->WSMBuf->AcmSrc, nullptr);
  EXPECT_EQ(m->WSMBuf->AcmDst, nullptr);
  EXPECT_EQ(rig.dev->BufferCount(), 1);
}

TEST(WsmPlay, AtVolumeZeroANewRequestStopsTheOldTrackAndRaisingTheVolumePlaysTheNewOne) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  ASSERT_TRUE(m->PlayWSM(1));
  m->SetWSMVolume(0);
  EXPECT_FALSE(m->PlayWSM(2));
  EXPECT_FALSE(HasBuffer(m->WSMBuf));  // the old track no longer streams unheard
  EXPECT_EQ(m->ResumeTrack, 2);
  m->SetWSMVolume(60);
  EXPECT_EQ(m->GetWSMTrack(), 2);
  EXPECT_TRUE(HasBuffer(m->WSMBuf));

  // A stop asked for while silent is a stop: raising the volume then plays nothing.
  m->SetWSMVolume(0);
  EXPECT_FALSE(m->PlayWSM(3));
  m->StopWSM();
  m->SetWSMVolume(70);
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  EXPECT_EQ(m->GetWSMTrack(), 0);
}

TEST(WsmPlay, DamagedWaveEntriesAreRefusedWithoutHanging) {
  StreamRig rig;
  auto m = rig.Media();
  tools::WsmFile f = ThreeTracks();
  f.waves[1].dataLength = 0;           // track 2: nothing to loop over
  f.waves[0].formatOffset = 0x7FFFFF00;  // tracks 1 and 3: a format block past the file's end
  // Tracks 4 and 5: no data in samples of one byte (8-bit mono), and in compressed blocks.
  f.waves.emplace_back(tools::WsmPcmFormat(1, 22050, 8), std::vector<uint8_t>(5000, 0x90));
  f.waves.back().dataLength = 0;
  f.waves.emplace_back(tools::WsmImaAdpcmFormat(1, 22050, 512), std::vector<uint8_t>(2048, 0));
  f.waves.back().dataLength = 0;
  f.tracks = {{"one", 0}, {"two", 1}, {"three", 0}, {"bytes", 2}, {"blocks", 3}};
  f.trackCount.reset();
  ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f)), 5);
  for (int track : {1, 2, 3, 4, 5}) {
    EXPECT_FALSE(m->PlayWSM(track)) << track;
    EXPECT_EQ(m->GetWSMTrack(), 0) << track;
    EXPECT_EQ(rig.dev->BufferCount(), 1) << track;
  }
}

// A compressed track must give at least one whole block; shorter data would convert a sample
// frame or so per pass, and filling a half that way held the main thread for seconds.
TEST(WsmPlay, ACompressedTrackShorterThanOneBlockIsRefusedAndOneBlockPlays) {
  struct Case {
    const char* what;
    int channels, rate, block;
    size_t bytes;
    bool plays;
  } cases[] = {
      {"15 bytes of 512-byte blocks (a file of 140 bytes)", 1, 22050, 512, 15, false},
      {"one byte short of a 2048-byte stereo block", 2, 44100, 2048, 2047, false},
      {"one whole block", 1, 22050, 512, 512, true},
  };
  for (auto& c : cases) {
    StreamRig rig;
    auto m = rig.Media();
    const int frames = 4 * tools::ImaAdpcmSamplesPerBlock(c.channels, c.block);
    std::vector<uint8_t> data = tools::EncodeImaAdpcm(Sine(frames, c.channels).data(), frames, c.channels, c.block);
    data.resize(c.bytes);
    tools::WsmFile f;
    f.waves.emplace_back(tools::WsmImaAdpcmFormat(c.channels, c.rate, c.block), data);
    f.tracks = {{"a", 0}};
    if (c.bytes == 15) {
      EXPECT_EQ(f.Build().size(), 140u);
    }
    ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f)), 1) << c.what;
    EXPECT_EQ(m->PlayWSM(1), c.plays) << c.what;
    if (c.plays) {
      rig.Watch(m->WSMBuf);
      rig.Play(2500);
      EXPECT_EQ(m->WSMBuf->Playing, 1) << c.what;
      m->StopWSM();
    }
    EXPECT_FALSE(HasBuffer(m->WSMBuf)) << c.what;
    EXPECT_EQ(m->WSMBuf->hFile, -1) << c.what;
    EXPECT_EQ(m->WSMBuf->hAcm, nullptr) << c.what;
    EXPECT_EQ(m->GetWSMTrack(), 0) << c.what;
    EXPECT_EQ(rig.dev->BufferCount(), 1) << c.what;
  }
}

TEST(WsmPlay, DamagedFormatBlocksPlayOrAreRefusedWithoutHarm) {
  // The format block, patched: (offset in the block, 16 or 32 bits, value).
  struct Patch {
    int at, bits;
    uint32_t value;
  };
  struct Case {
    const char* what;
    bool compressed;
    std::vector<Patch> patches;
  } cases[] = {
      {"an MP3 tag on two bytes a second", false, {{0, 16, 0x55}, {8, 32, 2}, {14, 16, 3}}},
      {"an MP3 tag on IMA data", true, {{0, 16, 0x55}}},
      {"IMA with a block of 7 bytes", true, {{12, 16, 7}}},
      {"IMA with extra bytes past the block", true, {{16, 16, 0xFFFF}}},
      {"an MS ADPCM tag on IMA data", true, {{0, 16, 2}}},
      {"an unknown tag", true, {{0, 16, 0x1234}}},
      {"PCM without channels", false, {{2, 16, 0}}},
      {"PCM of 24 bits", false, {{14, 16, 24}}},
      {"PCM without a rate", false, {{8, 32, 0}}},
      {"PCM of 65535 channels", false, {{2, 16, 0xFFFF}}},
  };
  for (auto& c : cases) {
    StreamRig rig;
    auto m = rig.Media();
    tools::WsmFile f;
    if (c.compressed)
      f.waves.emplace_back(tools::WsmImaAdpcmFormat(2, 22050, 1024),
                           tools::EncodeImaAdpcm(Sine(22050, 2).data(), 22050, 2, 1024));
    else
      f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), Le16(Pattern(30000, 1)));
    for (const Patch& p : c.patches)
      for (int b = 0; b < p.bits / 8; ++b) f.waves[0].format[p.at + b] = static_cast<uint8_t>(p.value >> (8 * b));
    f.tracks = {{"damaged", 0}};
    ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f)), 1) << c.what;
    if (m->PlayWSM(1)) {
      rig.Watch(m->WSMBuf);
      rig.Play(2500);
    }
    m->StopWSM();
    EXPECT_FALSE(HasBuffer(m->WSMBuf)) << c.what;
    EXPECT_EQ(m->WSMBuf->hFile, -1) << c.what;
    EXPECT_EQ(m->WSMBuf->hAcm, nullptr) << c.what;
    EXPECT_EQ(rig.dev->BufferCount(), 1) << c.what;
  }
}

TEST(WsmPlay, ADamagedFileIsRefusedAndTheOldOneStaysInUse) {
  StreamRig rig;
  auto m = rig.Media();
  ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(ThreeTracks())), 3);
  ASSERT_TRUE(m->PlayWSM(1));
  struct Case {
    const char* what;
    std::function<void(tools::WsmFile&)> damage;
  } cases[] = {
      {"bad magic", [](tools::WsmFile& f) { f.magic = "RIFF"; }},
      {"count of 65", [](tools::WsmFile& f) { f.trackCount = 65; }},
      {"table block past the end of the file", [](tools::WsmFile& f) { f.tableSize = 1u << 20; }},
      {"file shorter than its header", [](tools::WsmFile& f) { f.truncateTo = 40; }},
      {"track list outside the block", [](tools::WsmFile& f) { f.trackListOffset = 0xFFFFFFF0; }},
  };
  for (auto& c : cases) {
    tools::WsmFile f = ThreeTracks();
    c.damage(f);
    EXPECT_EQ(m->SetWSMFile(rig.SaveWsm(f, "bad.wsm")), 0) << c.what;
    EXPECT_EQ(m->WSMTrackCount, 3) << c.what;
    EXPECT_EQ(m->GetWSMTrack(), 1) << c.what;  // still playing
    EXPECT_EQ(m->GetWSMTrackName(2), "two") << c.what;
  }
  // A record that points outside the block only loses its own track.
  tools::WsmFile f = ThreeTracks();
  f.tracks[1].recordOffset = 9999;
  ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f, "partly.wsm")), 3);
  EXPECT_EQ(m->GetWSMTrackName(2), "");
  EXPECT_FALSE(m->PlayWSM(2));
  EXPECT_TRUE(m->PlayWSM(3));
}

TEST(WsmStream, PcmLoopsFromItsFirstByteWithoutAGap) {
  struct Case {
    const char* what;
    uint32_t frames;
  } cases[] = {
      {"longer than 4 s", 5 * 44100 + 123},
      {"shorter than one half", 22050 + 7},
  };
  for (auto& c : cases) {
    StreamRig rig;
    auto m = rig.Media();
    m->SetWSMVolume(100);  // attenuation 0: the output is the data itself
    std::vector<int16_t> data = Pattern(c.frames, 5);
    tools::WsmFile f;
    f.leadGap = 333;
    f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), Le16(data), 17);
    f.tracks = {{"t", 0}};
    m->SetWSMFile(rig.SaveWsm(f));
    ASSERT_TRUE(m->PlayWSM(1)) << c.what;
    rig.Watch(m->WSMBuf);
    EXPECT_EQ(m->WSMBuf->HalfSize, 352800u);
    rig.Play(11000);
    std::vector<int16_t> out = rig.dev->Output();
    ASSERT_GE(out.size(), 2u * 44100 * 11) << c.what;
    ExpectLoop(out, data, 0, 44100 * 11);
    m->StopWSM();
  }
}

// Data far shorter than a half, down to one sample frame at a stated rate that makes the half
// 16 MiB: the track starts at once and loops exactly as the data repeated, instead of holding
// the caller for seconds with a read and a conversion for every copy.
TEST(WsmStream, TinyTracksStartAtOnceAndLoopExactly) {
  auto format = [](uint16_t tag, uint32_t perSecond, uint16_t block, uint16_t bits) {
    std::vector<uint8_t> f = tools::WsmPcmFormat(2, 44100, 16);
    std::memcpy(&f[0], &tag, 2);
    std::memcpy(&f[8], &perSecond, 4);
    std::memcpy(&f[12], &block, 2);
    std::memcpy(&f[14], &bits, 2);
    return f;
  };
  const uint32_t frames = 3 * tools::ImaAdpcmSamplesPerBlock(2, 2048);
  struct Case {
    const char* what;
    std::vector<uint8_t> format, data;
  } cases[] = {
      {"PCM, one frame, 8,000,000 bytes a second", format(1, 8000000, 4, 16), {0x34, 0x12, 0xCC, 0xED}},
      {"A-law, one frame, 4,000,000 bytes a second", format(6, 4000000, 2, 8), {0x15, 0xAA}},
      {"IMA ADPCM, three whole blocks", tools::WsmImaAdpcmFormat(2, 44100, 2048),
       tools::EncodeImaAdpcm(Sine(frames, 2).data(), frames, 2, 2048)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRig rig;
    auto m = rig.Media();
    m->SetWSMVolume(100);
    std::vector<int16_t> ref(c.data.size() / 2);
    std::memcpy(ref.data(), c.data.data(), ref.size() * 2);
    if (c.format[0] != 1) {
      auto codec = platform::WaveConverter::Open(c.format.data(), c.format.size(), platform::PcmFormat(44100, 16, 2));
      ASSERT_NE(codec, nullptr);
      ref.assign(codec->OutputSize(static_cast<uint32_t>(c.data.size())) / 2, 0);
      uint32_t used = 0, made = 0;
      codec->Convert(c.data.data(), static_cast<uint32_t>(c.data.size()), ref.data(),
                     static_cast<uint32_t>(ref.size() * 2), &used, &made);
      ref.resize(made / 2);
      ASSERT_FALSE(ref.empty());
    }
    tools::WsmFile f;
    f.waves.emplace_back(c.format, c.data);
    f.tracks = {{"t", 0}};
    m->SetWSMFile(rig.SaveWsm(f));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(m->PlayWSM(1));
    // Seconds before the mend even in a Release build; the margin covers the sanitizer builds
    // on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    rig.Watch(m->WSMBuf);
    rig.Play(300);
    std::vector<int16_t> out = rig.dev->Output();
    ASSERT_GE(out.size(), 2u * 441 * 30);
    ExpectLoop(out, ref, 0, 441 * 30);
    m->StopWSM();
  }
}

// A compressed track of bytes that decode to nothing, cut into tiny blocks, at a stated rate
// that makes its chunk 16 MiB: every pass over a whole chunk cost seconds, and the first fill
// gives up only after several of them, on the caller's thread. Each pass now converts a piece
// of the chunk, and starting, refilling and stopping take no time to speak of.
TEST(WsmStream, TracksThatDecodeToNothingStartAndStopAtOnce) {
  auto format = [](uint16_t tag, uint32_t perSecond, uint16_t block) {
    std::vector<uint8_t> f = tools::WsmPcmFormat(2, 11025, 8);
    std::memcpy(&f[0], &tag, 2);
    std::memcpy(&f[8], &perSecond, 4);
    std::memcpy(&f[12], &block, 2);
    return f;
  };
  std::vector<uint8_t> noise(65536);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  struct Case {
    const char* what;
    std::vector<uint8_t> format, data;
  } cases[] = {
      // The shape a fuzzer found: format tag 0xFF (AAC) in 2-byte blocks, 1200 bytes of data.
      {"AAC in 2-byte blocks, 22,050 bytes a second", format(0xFF, 22050, 2), {noise.begin(), noise.begin() + 1200}},
      {"AAC in 2-byte blocks, 8,000,000 bytes a second", format(0xFF, 8000000, 2), noise},
      {"MPEG layer 3 in 1-byte blocks, 8,000,000 bytes a second", format(0x55, 8000000, 1), noise},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRig rig;
    auto m = rig.Media();
    tools::WsmFile f;
    f.waves.emplace_back(c.format, c.data);
    f.tracks = {{"t", 0}};
    ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f)), 1);
    const auto start = std::chrono::steady_clock::now();
    if (m->PlayWSM(1)) {
      rig.Watch(m->WSMBuf);
      rig.Play(2100);  // past the first half: one refill on the stream's thread
      m->StopWSM();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(HasBuffer(m->WSMBuf));
    EXPECT_EQ(rig.dev->BufferCount(), 1);
  }
}

// IMA ADPCM blocks whose step indexes are out of range decode to nothing, and a part block at
// the end gives one sample frame: each pass over the data gave 4 bytes, and the first fill of a
// half sized by a large stated rate took a pass for every 4 bytes of it.
TEST(WsmStream, DataThatConvertsToATrickleStartsAndStopsAtOnce) {
  std::vector<uint8_t> data(6 * 256 + 10);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
  for (size_t b = 0; b < 6; ++b) data[b * 256 + 2] = data[b * 256 + 6] = 200;  // step index
  data[6 * 256 + 2] = data[6 * 256 + 6] = 10;
  std::vector<uint8_t> format = tools::WsmImaAdpcmFormat(2, 11025, 256);
  const uint32_t perSecond = 180000;
  std::memcpy(&format[8], &perSecond, 4);
  StreamRig rig;
  auto m = rig.Media();
  tools::WsmFile f;
  f.waves.emplace_back(format, data);
  f.tracks = {{"t", 0}};
  ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f)), 1);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(m->PlayWSM(1));
  rig.Watch(m->WSMBuf);
  rig.Play(200);
  m->StopWSM();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  EXPECT_EQ(rig.dev->BufferCount(), 1);
}

// A stated byte rate 16 times the codec's own made a half of 8 MB (half a minute of sound),
// all of it converted at the start and at each refill, from a file that ends before its data
// does. The chunk is cut to give at most eight seconds; the track plays from its first sample.
TEST(WsmStream, AStatedByteRateFarAboveTheCodecsHoldsAHalfToEightSeconds) {
  const int frames = 5 * tools::ImaAdpcmSamplesPerBlock(2, 256);
  const std::vector<int16_t> pcm = Sine(frames, 2);
  std::vector<uint8_t> format = tools::WsmImaAdpcmFormat(2, 65329, 256);
  const uint32_t perSecond = 1059910;
  std::memcpy(&format[8], &perSecond, 4);
  tools::WsmWave wave(format, tools::EncodeImaAdpcm(pcm.data(), frames, 2, 256));
  wave.dataLength = 1600;  // the file ends 320 bytes before the data the entry states
  StreamRig rig;
  auto m = rig.Media();
  tools::WsmFile f;
  f.waves.push_back(wave);
  f.tracks = {{"t", 0}};
  ASSERT_EQ(m->SetWSMFile(rig.SaveWsm(f)), 1);
  ASSERT_TRUE(m->PlayWSM(1));
  tagDSBUF* r = m->WSMBuf;
  EXPECT_LE(r->HalfSize, 8u * 65329 * 4 + 2048);
  EXPECT_GE(r->HalfSize, 2u * 65329 * 4);
  EXPECT_EQ(r->ChunkSize % 256, 0u);
  rig.Watch(r);
  rig.Play(300);
  const std::vector<int16_t> out = rig.dev->Output();
  size_t sound = 0;
  for (size_t i = 2 * 2048; i < out.size(); ++i) sound += out[i] != 0;
  EXPECT_GT(sound, out.size() / 4);
  m->StopWSM();
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
}

TEST(WsmStream, AdpcmLoopsAndCarriesConvertedBytesOverTheHalves) {
  const uint32_t frames = 3 * 44100;
  const std::vector<int16_t> pcm = Sine(frames, 2);
  struct Case {
    const char* what;
    std::vector<uint8_t> format, data;
  } cases[] = {
      {"ima adpcm (our encoder)", tools::WsmImaAdpcmFormat(2, 44100, 2048),
       tools::EncodeImaAdpcm(pcm.data(), frames, 2, 2048)},
      {"ms adpcm", {}, {}},
  };
  platform::EncodedWave ms;
  ASSERT_TRUE(platform::EncodeWave(2, 44100, 2, pcm, &ms, 2048));
  cases[1].format = ms.Format;
  cases[1].data = ms.Data;
  for (auto& c : cases) {
    StreamRig rig;
    auto m = rig.Media();
    m->SetWSMVolume(100);
    const uint32_t blockAlign = static_cast<uint32_t>(c.format[12] | c.format[13] << 8);

    // The reference: the whole data decoded in one go.
    auto codec = platform::WaveConverter::Open(c.format.data(), c.format.size(), platform::PcmFormat(44100, 16, 2));
    ASSERT_NE(codec, nullptr) << c.what;
    std::vector<int16_t> ref(codec->OutputSize(static_cast<uint32_t>(c.data.size())) / 2);
    uint32_t used = 0, made = 0;
    codec->Convert(c.data.data(), static_cast<uint32_t>(c.data.size()), ref.data(), static_cast<uint32_t>(ref.size() * 2),
                   &used, &made);
    ref.resize(made / 2);
    ASSERT_GT(ref.size(), frames) << c.what;

    tools::WsmFile f;
    f.waves.emplace_back(c.format, c.data, 3);
    f.tracks = {{"adpcm", 0}};
    m->SetWSMFile(rig.SaveWsm(f));
    ASSERT_TRUE(m->PlayWSM(1)) << c.what;
    tagDSBUF* r = m->WSMBuf;
    EXPECT_EQ(r->ChunkSize % blockAlign, 0u) << c.what;
    EXPECT_EQ((r->ChunkSize / blockAlign) % 2, 0u) << c.what;
    EXPECT_EQ(r->HalfSize % 2048, 0u) << c.what;
    EXPECT_GT(r->AcmLeft, 0u) << c.what;  // converted bytes wait for the next half
    rig.Watch(r);
    rig.Play(8000);
    std::vector<int16_t> out = rig.dev->Output();
    ExpectLoop(out, ref, 0, 44100 * 8);
    m->StopWSM();
  }
}

TEST(WsmStream, ConvertedBytesCarryOverAndAPieceIsReadAheadWhenTheyJustFit) {
  // A track of 7 s: three chunks of 2 s and a short last one, so the copies below also wrap.
  const uint32_t frames = 7 * 22050;
  const std::vector<int16_t> pcm = Sine(frames, 2);
  const std::vector<uint8_t> format = tools::WsmImaAdpcmFormat(2, 22050, 1024);
  const std::vector<uint8_t> data = tools::EncodeImaAdpcm(pcm.data(), frames, 2, 1024);
  auto codec = platform::WaveConverter::Open(format.data(), format.size(), platform::PcmFormat(22050, 16, 2));
  ASSERT_NE(codec, nullptr);
  std::vector<uint8_t> ref(codec->OutputSize(static_cast<uint32_t>(data.size())));
  uint32_t used = 0, made = 0;
  codec->Convert(data.data(), static_cast<uint32_t>(data.size()), ref.data(), static_cast<uint32_t>(ref.size()), &used,
                 &made);
  ref.resize(made);

  struct Case {
    const char* what;
    int64_t moreThanLeft;  // bytes asked for, against the converted bytes left
    bool readsAhead;
  } cases[] = {
      {"fewer than are left", -1, false},
      {"exactly those left", 0, true},
      {"one more than are left", 1, true},
  };
  for (auto& c : cases) {
    StreamRig rig;
    auto m = rig.Media();
    tools::WsmFile f;
    f.waves.emplace_back(format, data, 5);
    f.tracks = {{"ima", 0}};
    m->SetWSMFile(rig.SaveWsm(f));
    ASSERT_TRUE(m->PlayWSM(1)) << c.what;
    // Nothing has played yet: the thread waits for its first event, and the record is ours.
    tagDSBUF* r = m->WSMBuf;
    const uint32_t left = r->AcmLeft, readPos = r->ReadPos, piece = WsmPiece(r->ChunkSize, 1024);
    ASSERT_GT(left, 1u) << c.what;
    ASSERT_LT(uint64_t{readPos} + piece, r->DataLength) << c.what;
    const uint32_t count = static_cast<uint32_t>(int64_t{left} + c.moreThanLeft);
    std::vector<uint8_t> out(count);
    m->CopyACMBuf(r, out.data(), static_cast<long>(count));
    EXPECT_EQ(r->ReadPos, c.readsAhead ? readPos + piece : readPos) << c.what;
    EXPECT_EQ(r->AcmLeft, c.readsAhead ? left + codec->OutputSize(piece) - count : left - count) << c.what;
    // The bytes go on from where the first half ended.
    ASSERT_LE(size_t{r->HalfSize} + count, ref.size()) << c.what;
    EXPECT_TRUE(std::equal(out.begin(), out.end(), ref.begin() + r->HalfSize)) << c.what;

    // Copies on through the end of the data start again at its first byte.
    std::vector<uint8_t> rest(ref.size() - r->HalfSize - count + 4096);
    m->CopyACMBuf(r, rest.data(), static_cast<long>(rest.size()));
    const size_t tail = ref.size() - r->HalfSize - count;
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + tail, ref.begin() + r->HalfSize + count)) << c.what;
    EXPECT_TRUE(std::equal(rest.begin() + tail, rest.end(), ref.begin())) << c.what;
    m->StopWSM();
  }
}

TEST(WsmStream, EightBitMusicStartsInSilence) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMVolume(100);
  tools::WsmFile f;
  f.waves.emplace_back(tools::WsmPcmFormat(1, 22050, 8), std::vector<uint8_t>(22050 * 3, 0x20));
  f.tracks = {{"8bit", 0}};
  m->SetWSMFile(rig.SaveWsm(f));
  ASSERT_TRUE(m->PlayWSM(1));
  rig.Watch(m->WSMBuf);
  rig.Play(500);
  std::vector<int16_t> out = rig.dev->Output();
  // 8192 bytes at 22050 Hz are about 16384 output frames of silence, then the data.
  for (size_t i = 0; i < 2 * 16000; ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_NE(out[2 * 17000], 0);
}

TEST(WsmStream, FadeTakesFiftyIntervalsThroughTheVolumeTable) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  ASSERT_TRUE(m->PlayWSM(1));
  const std::string vol = "volume #" + std::to_string(BufferId(m->WSMBuf)) + " ";
  m->FadeWSM(2);
  m->SetWSMVolume(50);  // dropped during a fade
  EXPECT_EQ(m->WSMVolume, 90);
  for (int i = 1; i <= 49; ++i) {
    int from = static_cast<int>(rig.Log().size());
    m->Interval();
    EXPECT_GE(rig.Find(vol + std::to_string(m->VolumeTable[(100 - 2 * i) * 90 / 100]), from), 0) << i;
    ASSERT_TRUE(HasBuffer(m->WSMBuf)) << i;
  }
  m->Interval();
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  EXPECT_EQ(m->GetWSMTrack(), 0);
  EXPECT_EQ(m->FadeLevel, 0);

  ASSERT_TRUE(m->PlayWSM(2));
  m->FadeWSM(0);
  EXPECT_EQ(m->FadeLevel, 0);
  m->FadeWSM(150);
  EXPECT_FALSE(HasBuffer(m->WSMBuf));

  // A fade with nothing playing still holds the volume for its fifty passes.
  m->FadeWSM(2);
  for (int i = 0; i < 49; ++i) m->Interval();
  m->SetWSMVolume(40);
  EXPECT_EQ(m->WSMVolume, 90);
  m->Interval();
  m->SetWSMVolume(40);
  EXPECT_EQ(m->WSMVolume, 40);
}

TEST(WsmStream, StopWaitsOnlyForTheThreadsFinish) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  ASSERT_TRUE(m->PlayWSM(1));
  rig.Watch(m->WSMBuf);
  rig.Play(100);
  const uint64_t before = rig.sclock.slept;
  const int from = static_cast<int>(rig.Log().size());
  m->StopWSM();
  const uint64_t slept = rig.sclock.slept - before;
  EXPECT_GE(slept, 40u);
  EXPECT_LE(slept, 140u);  // the mute's 40 ms and at most one poll
  const std::string b = "#" + std::to_string(rig.id);
  int mute = rig.Find("volume " + b + " -10000", from);
  int stop = rig.Find("stop " + b, from);
  int release = rig.Find("release " + b, from);
  EXPECT_GE(mute, 0);
  EXPECT_GT(stop, mute);
  EXPECT_GT(release, stop);
  EXPECT_EQ(m->WSMBuf->Playing, 0);
  EXPECT_EQ(m->WSMBuf->hFile, -1);
  EXPECT_TRUE(rig.thread->Finished());
}

TEST(WsmStream, AReadErrorEndsTheStreamAndReleasesEverything) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  ASSERT_TRUE(m->PlayWSM(1));
  rig.Watch(m->WSMBuf);
  rig.Play(100);
  // The file handle now reads a folder: every read fails.
  int folder = ::open(rig.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  ASSERT_GE(::dup2(folder, m->WSMBuf->hFile), 0);
  ::close(folder);
  rig.Play(2100);  // past the next refill
  EXPECT_TRUE(WaitFor([&] { return rig.thread->Finished(); }));
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  EXPECT_EQ(m->WSMBuf->Playing, 0);
  EXPECT_EQ(m->WSMBuf->hFile, -1);
  EXPECT_EQ(rig.dev->BufferCount(), 1);
  EXPECT_EQ(m->GetWSMTrack(), 1);
  EXPECT_TRUE(m->PlayWSM(1));  // the ended track is started again, not taken as playing
  EXPECT_TRUE(HasBuffer(m->WSMBuf));
}

TEST(WsmStream, AFileCutShortPlaysOnWithoutCrashingOrHanging) {
  for (bool compressed : {false, true}) {
    StreamRig rig;
    auto m = rig.Media();
    tools::WsmFile f;
    if (compressed)
      f.waves.emplace_back(tools::WsmImaAdpcmFormat(1, 22050, 512), tools::EncodeImaAdpcm(Sine(22050 * 4, 1).data(), 22050 * 4, 1, 512));
    else
      f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), Le16(Pattern(44100 * 5, 3)));
    f.tracks = {{"cut", 0}};
    f.truncateTo = f.Build().size() - f.waves[0].data.size() / 2;
    m->SetWSMFile(rig.SaveWsm(f));
    ASSERT_TRUE(m->PlayWSM(1)) << compressed;
    rig.Watch(m->WSMBuf);
    rig.Play(9000);
    EXPECT_EQ(m->WSMBuf->Playing, 1) << compressed;
    m->StopWSM();
    EXPECT_FALSE(HasBuffer(m->WSMBuf)) << compressed;
  }
}

// A short track whose file ends inside its first block: every pass reads the same few bytes
// again, less than a block, so the stream ends as it does on a read error.
TEST(WsmStream, ATrackCutInsideItsFirstBlockEndsAsAReadErrorDoes) {
  StreamRig rig;
  auto m = rig.Media();
  const int frames = 3 * tools::ImaAdpcmSamplesPerBlock(1, 512);
  tools::WsmFile f;
  f.waves.emplace_back(tools::WsmImaAdpcmFormat(1, 22050, 512), tools::EncodeImaAdpcm(Sine(frames, 1).data(), frames, 1, 512));
  f.tracks = {{"cut", 0}};
  f.truncateTo = f.Build().size() - 3 * 512 + 100;
  m->SetWSMFile(rig.SaveWsm(f));
  ASSERT_TRUE(m->PlayWSM(1));
  rig.Watch(m->WSMBuf);
  rig.Play(500);
  EXPECT_TRUE(WaitFor([&] { return rig.thread->Finished(); }));
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  EXPECT_EQ(m->WSMBuf->Playing, 0);
  EXPECT_EQ(m->WSMBuf->hFile, -1);
  EXPECT_EQ(rig.dev->BufferCount(), 1);
  m->StopWSM();
}

TEST(WsmStream, AThreadThatOutlivesTheStopKeepsItsRecord) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  ASSERT_TRUE(m->PlayWSM(1));
  tagDSBUF* old = m->WSMBuf;
  const uint32_t id = BufferId(old);
  std::atomic<bool> release{false};
  std::atomic<bool> blocked{false};
  const auto main = std::this_thread::get_id();
  rig.dev->SetHook([&](const char* op, uint32_t bid) {
    if (bid == id && std::strcmp(op, "lock") == 0 && std::this_thread::get_id() != main) {
      blocked = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  rig.sclock.settle = nullptr;
  rig.dev->Render(441);  // the first refill blocks inside its lock
  ASSERT_TRUE(WaitFor([&] { return blocked.load(); }));
  m->StopWSM();  // gives up after its polls
  EXPECT_NE(m->WSMBuf, old);
  ASSERT_EQ(m->WSMOrphans.size(), 1u);
  EXPECT_EQ(old->Playing, 1);
  EXPECT_TRUE(m->PlayWSM(2));  // the music goes on in a record of its own
  EXPECT_EQ(m->GetWSMTrack(), 2);
  release = true;
  EXPECT_TRUE(WaitFor([&] { return old->Playing == 0; }));
  m->StopWSM();
  m->PlayWSM(1);  // frees the orphan whose thread has ended
  EXPECT_TRUE(m->WSMOrphans.empty());
  rig.dev->SetHook(nullptr);
  m.reset();
  EXPECT_EQ(rig.dev->BufferCount(), 0);
}

TEST(WsmStream, VolumeCallsWaitOutAStreamThatEndsByItself) {
  StreamRig rig;
  auto m = rig.Media();
  m->SetWSMFile(rig.SaveWsm(ThreeTracks()));
  ASSERT_TRUE(m->PlayWSM(1));
  rig.Watch(m->WSMBuf);
  rig.Play(100);
  const uint32_t id = rig.id;
  std::atomic<bool> inRelease{false};
  std::atomic<bool> go{false};
  const auto main = std::this_thread::get_id();
  rig.dev->SetHook([&](const char* op, uint32_t bid) {
    if (bid == id && std::strcmp(op, "release") == 0 && std::this_thread::get_id() != main && !inRelease) {
      inRelease = true;
      while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  rig.sclock.settle = nullptr;
  int folder = ::open(rig.dir.path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(::dup2(folder, m->WSMBuf->hFile), 0);
  ::close(folder);
  // Play on until the thread, ending after its failed read, is inside the release.
  for (int i = 0; i < 300 && !inRelease; ++i) {
    rig.dev->Render(441);
    WaitFor([&] { return inRelease.load(); }, 2);
  }
  ASSERT_TRUE(inRelease);
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    go = true;
  });
  m->SetWSMVolume(40);  // waits for the release, then finds no buffer
  m->FadeWSM(2);
  m->Interval();
  m->StopWSM();
  opener.join();
  EXPECT_TRUE(WaitFor([&] { return rig.thread->Finished(); }));
  EXPECT_EQ(m->WSMVolume, 40);
  EXPECT_FALSE(HasBuffer(m->WSMBuf));
  rig.dev->SetHook(nullptr);
  EXPECT_EQ(rig.dev->BufferCount(), 1);
}
