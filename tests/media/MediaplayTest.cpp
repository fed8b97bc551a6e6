/*
 * Drives TMediaPlay's set-up, setters and sound effects on a hand-pumped sound device, and checks
 * them through return values, the channel records, the device's log and its mixed output. A
 * typical test saves a wave image, starts it with PlayWave and searches the log for the calls made
 * on that buffer. Sound moves on when the test calls Render or the player sleeps. An ended sound's
 * record is emptied by a worker, so tests wait with WaitFor and Free before they rely on the
 * channel.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "MediaTestKit.h"
#include "platform/Codecs.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"

namespace {

// Takes the record's lock because a worker may empty the record at the same moment. The mutex is
// not recursive, so a caller must not already hold it.
bool Free(tagDSBUF* r) {
  std::lock_guard<std::mutex> lock(r->Lock);
  return r->Buffer == nullptr;
}
// Returns 0 for an empty record, so a test has to read the number while the sound still holds its
// buffer.
uint32_t BufferId(tagDSBUF* r) {
  std::lock_guard<std::mutex> lock(r->Lock);
  return r->Buffer ? r->Buffer->Id() : 0;
}
std::string Id(uint32_t id) { return "#" + std::to_string(id); }

}  // namespace

// The expected values equal 2000 * ln(percent / 100) cut toward zero: 50 gives -1386.29, stored as
// -1386, and 30 gives -2407.9, stored as -2407. Percent 0 has no logarithm and holds the floor of
// -10000.
TEST(MediaplaySetup, VolumeTableHoldsTheGamesAttenuations) {
  MediaRig rig;
  auto m = rig.Media();
  struct Row {
    int percent, value;
  } rows[] = {{0, -10000}, {1, -9210}, {10, -4605}, {30, -2407}, {50, -1386}, {99, -20}, {100, 0}};
  for (const Row& r : rows) EXPECT_EQ(m->VolumeTable[r.percent], r.value) << r.percent;
  for (int i = 2; i <= 100; ++i) EXPECT_GT(m->VolumeTable[i], m->VolumeTable[i - 1]) << i;
}

// The rows share one player that is not switched on, and each reads its field straight after its
// own setter. Values outside a range land on its nearest end, such as 100 on 524288 for
// LimitLength, while StreamingSecond also turns 7 into 6 although 7 lies between its ends 2 and
// 16.
TEST(MediaplaySetup, SettersClampTheirValues) {
  MediaRig rig;
  auto m = rig.Media(false);
  struct Row {
    std::function<void()> set;
    std::function<int()> get;
    int expect;
  } rows[] = {
      {[&] { m->SetWaveVolume(250); }, [&] { return m->WaveVolume; }, 100},
      {[&] { m->SetVoiceVolume(-5); }, [&] { return m->VoiceVolume; }, 0},
      {[&] { m->SetStreamingSecond(7); }, [&] { return m->StreamingSecond; }, 6},
      {[&] { m->SetStreamingSecond(1); }, [&] { return m->StreamingSecond; }, 2},
      {[&] { m->SetStreamingSecond(40); }, [&] { return m->StreamingSecond; }, 16},
      {[&] { m->SetLimitLength(1000000); }, [&] { return m->LimitLength; }, 1000000},
      {[&] { m->SetLimitLength(100); }, [&] { return m->LimitLength; }, 524288},
      {[&] { m->SetLimitLength(9000000); }, [&] { return m->LimitLength; }, 4194304},
      {[&] { m->SetMaxWavChannels(0); }, [&] { return m->MaxWavChannels; }, 1},
      {[&] { m->SetMaxWavChannels(6); }, [&] { return m->MaxWavChannels; }, 6},
  };
  int i = 0;
  for (const Row& r : rows) {
    r.set();
    EXPECT_EQ(r.get(), r.expect) << "row " << i++;
  }
}

// The channel count is taken when DirectSound is switched on: six channels then serve six effects,
// and the seventh start returns -1. A player that is already on ignores the setter and keeps 8.
TEST(MediaplaySetup, MaxWavChannelsCountsOnlyBeforeSetUp) {
  MediaRig rig;
  auto img = rig.Save("a.wav", StereoRamp(44100));
  auto before = rig.Media(false);
  before->SetMaxWavChannels(6);
  ASSERT_TRUE(before->SetDirectSound(true));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(before->PlayWave(img, 0, -1), i);
  EXPECT_EQ(before->PlayWave(img, 0, -1), -1);
  before.reset();
  auto after = rig.Media();
  after->SetMaxWavChannels(6);
  EXPECT_EQ(after->MaxWavChannels, 8);
}

TEST(MediaplaySetup, SetUpRecordsThePrimaryFormatAndASecondSwitchOnMakesNothing) {
  MediaRig rig;
  auto m = rig.Media(false);
  EXPECT_TRUE(m->ErrorText.empty());
  ASSERT_TRUE(m->SetDirectSound(true));
  EXPECT_TRUE(m->DirectSoundOn);
  EXPECT_NE(m->ErrorText.find("DirectSound"), std::string::npos);  // stored on every attempt
  EXPECT_NE(m->WSMBuf, nullptr);
  EXPECT_TRUE(m->WSMBuf->HasMagic());
  auto f = rig.dev->PrimaryFormat();
  EXPECT_EQ(f.SamplesPerSec, 44100u);
  EXPECT_EQ(f.BitsPerSample, 16);
  EXPECT_EQ(f.Channels, 2);
  EXPECT_EQ(f.BlockAlign, 4);
  EXPECT_EQ(f.AvgBytesPerSec, 176400u);
  int buffers = rig.dev->BufferCount();
  EXPECT_TRUE(m->SetDirectSound(true));
  EXPECT_EQ(rig.dev->BufferCount(), buffers);
  EXPECT_GE(rig.Find("cooperative 2"), 0);
  m->SetFormat(22050);
  EXPECT_EQ(rig.dev->PrimaryFormat().SamplesPerSec, 22050u);
  m->SetFormat(44100);
  // The inner Find gives the place where the search for 44100 begins, so a 44100 line from set-up
  // cannot satisfy the check. If the 22050 line were absent, its -1 would pass through the outer
  // Find and fail the check too.
  EXPECT_GE(rig.Find("format primary 44100/16/2", rig.Find("format primary 22050/16/2")), 0);
}

// After a failed set-up DSound and WSMBuf are null, so the calls that follow have to return
// without using them.
TEST(MediaplaySetup, EachSetUpFailureLeavesTheComponentSilent) {
  struct Row {
    const char* name;
    std::function<void(platform::SoundFaults&)> fault;
  } rows[] = {
      {"device", [](platform::SoundFaults& f) { f.FailCreate = true; }},
      {"cooperative level", [](platform::SoundFaults& f) { f.FailCooperativeLevel = true; }},
      {"primary buffer", [](platform::SoundFaults& f) { f.FailPrimary = true; }},
  };
  for (const Row& r : rows) {
    MediaRig rig;
    auto img = rig.Save("a.wav", StereoRamp(100));
    r.fault(rig.dev->Faults);
    auto m = rig.Media(false);
    EXPECT_FALSE(m->SetDirectSound(true)) << r.name;
    EXPECT_FALSE(m->DirectSoundOn) << r.name;
    EXPECT_EQ(m->DSound, nullptr) << r.name;
    EXPECT_EQ(m->WSMBuf, nullptr) << r.name;
    EXPECT_EQ(m->PlayWave(img, 0, -1), -1) << r.name;
    EXPECT_FALSE(m->PlayVoice(img, 0)) << r.name;
    EXPECT_FALSE(m->CheckVoice()) << r.name;
    // These calls give no result to check; they have to come back, and the clock shows that none
    // of them slept.
    m->SetFormat(44100);
    m->Interval();
    m->StopVoice();
    m->StopWaveAll();
    m->MuteMaster();
    EXPECT_EQ(rig.clock.slept, 0u) << r.name;
  }
  MediaRig rig;
  rig.dev->Faults.FailPrimaryFormat = true;
  auto m = rig.Media(false);
  EXPECT_TRUE(m->SetDirectSound(true));  // a refused primary format is passed over
}

// The table entry is master * percent / 100, held to 0..100: 60 and 50 give entry 30 (-2407), 100
// and 150 give entry 100 (0), and 100 and -3 give entry 0 (-10000).
TEST(MediaplaySetup, SetVolumeIndexesTheTable) {
  MediaRig rig;
  auto img = rig.Save("a.wav", StereoRamp(44100));
  auto m = rig.Media();
  ASSERT_EQ(m->PlayWave(img, 0, -1), 0);
  tagDSBUF* r = m->WavChannels[0];
  std::string id = Id(BufferId(r));
  struct Row {
    long master, percent;
    int value;
  } rows[] = {{60, 50, -2407}, {100, 150, 0}, {100, -3, -10000}, {100, 1, -9210}};
  for (const Row& row : rows) {
    rig.dev->ClearLog();
    m->SetVolume(r, row.master, row.percent);
    EXPECT_EQ(rig.Count("volume " + id + " " + std::to_string(row.value)), 1) << row.master << " " << row.percent;
  }
  rig.dev->ClearLog();
  // With a wrong mark in Magic both forms of SetVolume must leave the buffer alone. The value
  // looked for is entry 50, which half of a full volume would log.
  std::memcpy(r->Magic, "XXXX", 4);
  m->SetVolume(r, 100, 50);
  m->SetVolume(r, 50);
  EXPECT_EQ(rig.Count("volume " + id + " -1386"), 0);
  r->SetMagic();
  m->StopWaveAll();
}

// PlayWave takes the lowest free channel and returns its number, or -1 when all eight are busy.
TEST(MediaplayEffects, NineEffectsFillEightChannelsAndAnEndedChannelIsReused) {
  MediaRig rig;
  auto longImg = StereoRamp(44100);
  auto shortImg = StereoRamp(441);
  auto box = tools::WriteContainer({longImg, shortImg}, 16, 0);
  auto path = rig.Save("MORVANEL.WRC", box.Bytes);
  auto m = rig.Media();
  // Channel 3 gets the container's second image, 441 frames or 10 ms, while the others get a full
  // second.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m->PlayWave(path, box.Offsets[i == 3 ? 1 : 0], -1), i);
  EXPECT_EQ(m->PlayWave(path, box.Offsets[0], -1), -1);
  EXPECT_STREQ(m->WavChannels[0]->Name, "MORVANEL.WRC");
  rig.dev->Render(882);  // the short one on channel 3 ends
  ASSERT_TRUE(WaitFor([&] { return Free(m->WavChannels[3]); }));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Free(m->WavChannels[i]), i == 3) << i;
  EXPECT_EQ(m->PlayWave(path, box.Offsets[0], 50), 3);
  EXPECT_EQ(m->PlayWave(path, box.Offsets[0], 50), -1);

  uint64_t slept = rig.clock.slept;
  m->StopWaveAll();
  EXPECT_EQ(rig.clock.slept - slept, 8u);  // 1 ms after each stop
  // The workers empty the records after the stops, and channel 0 is sure to be taken next only
  // once it is free.
  for (tagDSBUF* r : m->WavChannels) ASSERT_TRUE(WaitFor([&] { return Free(r); }));
  EXPECT_EQ(m->PlayWave(path, box.Offsets[0], 50), 0);
}

// The device calls of a start, in order: an effect gets its volume before it plays, the
// voice right after.
TEST(MediaplayEffects, StartsCallTheDeviceInTheirOrder) {
  MediaRig rig;
  auto path = rig.Save("a.wav", StereoRamp(4410));
  auto m = rig.Media();
  for (bool voice : {false, true}) {
    rig.dev->ClearLog();
    if (voice) ASSERT_TRUE(m->PlayVoice(path, 0));
    else ASSERT_EQ(m->PlayWave(path, 0, 50), 0);
    std::string id = Id(BufferId(voice ? m->VoiceBuf : m->WavChannels[0]));
    std::string volume = "volume " + id + (voice ? " 0" : " -1386");
    // Each search begins at the line found before it, so the chain proves the order, and a missing
    // step gives -1, which the later searches hand on. The lock covers the whole sound: 4410
    // frames of 4 bytes are 17640 bytes.
    int create = rig.Find("create " + id);
    int lock = rig.Find("lock " + id + " 0 17640", create);
    int unlock = rig.Find("unlock " + id, lock);
    int position = rig.Find("position " + id + " 0", unlock);
    int positions = rig.Find("positions " + id + " 1", position);
    int play = rig.Find("play " + id, positions);
    EXPECT_EQ(create, 0) << voice;
    for (int at : {lock, unlock, position, positions, play}) EXPECT_GT(at, 0) << voice;
    EXPECT_EQ(rig.Count("play " + id), 1) << voice;
    if (voice) {
      // Looking for any volume value from the top of the log shows that the voice's volume was not
      // set before play.
      EXPECT_GT(rig.Find("volume " + id), play);  // its first volume call
      EXPECT_GT(rig.Find(volume, play), play);
    } else {
      int v = rig.Find(volume, unlock);
      EXPECT_GT(v, unlock);
      EXPECT_LT(v, position);
    }
  }
  m->StopWaveAll();
  m->StopVoice();
}

TEST(MediaplayEffects, ReleaseTearsARecordDown) {
  MediaRig rig;
  auto path = rig.Save("a.wav", StereoRamp(44100));
  auto m = rig.Media();
  ASSERT_EQ(m->PlayWave(path, 0, -1), 0);
  tagDSBUF* r = m->WavChannels[0];
  // The test puts an open file into the record itself, so that Release has a handle to deal with.
  r->hFile = platform::FileOpen(path);
  ASSERT_GE(r->hFile, 0);
  m->Release(r);
  EXPECT_TRUE(Free(r));
  EXPECT_FALSE(r->HasMagic());
  EXPECT_EQ(r->hFile, -1);
  EXPECT_EQ(r->Playing, 0);
  EXPECT_EQ(rig.dev->BufferCount(), 1);  // the primary buffer
  EXPECT_EQ(m->PlayWave(path, 0, -1), 0);  // the channel serves again
  m->StopWaveAll();
}

TEST(MediaplayEffects, VolumeSwitchesAndTheMixedPattern) {
  MediaRig rig;
  auto path = rig.Save("a.wav", StereoRamp(1000));
  auto m = rig.Media();
  ASSERT_EQ(m->PlayWave(path, 0, -1), 0);
  // A percent of -1 in PlayWave gives entry 100, the value 0; it is not clamped to silence as a
  // negative percent is in SetVolume.
  EXPECT_EQ(rig.Count("volume " + Id(BufferId(m->WavChannels[0])) + " 0"), 1);
  rig.dev->ClearOutput();
  rig.dev->Render(1000);
  auto out = rig.dev->Output();
  // The ramp holds 1..1000 on the left and 1001..2000 on the right, and at volume 0 the mixer must
  // pass those numbers through unchanged.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(out[2 * i], 1 + i) << i;
    ASSERT_EQ(out[2 * i + 1], 1001 + i) << i;
  }
  ASSERT_TRUE(WaitFor([&] { return Free(m->WavChannels[0]); }));

  // Half the effect volume is the table's entry 50, an amplitude of 10^(-1386/2000).
  ASSERT_EQ(m->PlayWave(path, 0, 50), 0);
  rig.dev->ClearOutput();
  rig.dev->Render(1000);
  out = rig.dev->Output();
  // For i = 0 the right sample is 1001 * 0.20277, about 203.
  for (int i = 0; i < 1000; i += 97) EXPECT_NEAR(out[2 * i + 1], (1001 + i) * 0.20277, 1.0) << i;
  ASSERT_TRUE(WaitFor([&] { return Free(m->WavChannels[0]); }));

  m->SetWaveVolume(60);
  ASSERT_EQ(m->PlayWave(path, 0, 50), 0);
  EXPECT_EQ(rig.Count("volume " + Id(BufferId(m->WavChannels[0])) + " -2407"), 1);
  m->StopWaveAll();
  ASSERT_TRUE(WaitFor([&] { return Free(m->WavChannels[0]); }));

  // Switched off, effects do not start, but StopWaveAll still stops what plays.
  ASSERT_EQ(m->PlayWave(path, 0, -1), 0);
  m->WaveEnabled = false;
  m->StopWaveAll();
  ASSERT_TRUE(WaitFor([&] { return Free(m->WavChannels[0]); }));
  m->WaveEnabled = true;

  for (auto off : {std::function<void()>([&] { m->WaveEnabled = false; }),
                   std::function<void()>([&] { m->SetWaveVolume(0); })}) {
    // Both settings are restored first, so that each pass has one reason to refuse the effect.
    m->WaveEnabled = true;
    m->SetWaveVolume(100);
    off();
    // A channel that is taken gets the file name written into its record, which would replace this
    // marker. The five bytes include the closing zero that EXPECT_STREQ needs.
    std::memcpy(m->WavChannels[0]->Name, "KEEP", 5);
    EXPECT_EQ(m->PlayWave(path, 0, -1), -1);
    EXPECT_STREQ(m->WavChannels[0]->Name, "KEEP");  // no channel was touched
  }
}

namespace {
// Each image is built when its row's turn comes. readError marks an image that must also bring up
// one message; the other failures are silent.
struct ParseRow {
  const char* name;
  std::function<std::vector<uint8_t>()> image;
  bool plays;
  bool readError = false;
};

// Starts from a valid 16-bit mono image of 500 samples and lets the caller change one part before
// it is written, so a row's outcome comes from that change.
std::vector<uint8_t> Layout(std::function<void(tools::WaveLayout&)> edit) {
  tools::WaveLayout s;
  s.Format = tools::PcmFormatChunk(22050, 16, 1);
  s.Data = tools::Ramp16(500, 1);
  edit(s);
  return tools::WriteWave(s);
}
}  // namespace

// The chunk walk has to skip unknown chunks with their pad bytes and to meet fmt before data. Of
// the failing rows, only the one whose data chunk claims 5000 bytes while holding 1000 reports an
// error.
TEST(MediaplayEffects, ImagesThatPlayAndImagesThatFail) {
  auto sine = tools::Sine16(2205, 1, 22050);
  ParseRow rows[] = {
      {"pcm16 stereo 44.1k", [] { return StereoRamp(500); }, true},
      {"pcm16 mono 22.05k", [] { return tools::PcmWave(22050, 16, 1, tools::Ramp16(500, 1)); }, true},
      {"pcm8 mono 11.025k", [] { return tools::PcmWave(11025, 8, 1, tools::Ramp8(500, 1)); }, true},
      {"ima adpcm", [&] { return tools::EncodedWave(0x11, 22050, 1, sine); }, true},
      {"ms adpcm", [&] { return tools::EncodedWave(0x02, 22050, 1, sine); }, true},
      {"gsm 6.10", [] { return tools::EncodedWave(0x31, 8000, 1, tools::Sine16(1600, 1, 8000)); }, true},
      {"mpeg layer 3", [] { return tools::EncodedWave(0x55, 22050, 2, tools::Sine16(4410, 2, 22050)); }, true},
      {"a-law", [&] { return tools::EncodedWave(0x06, 22050, 1, sine); }, true},
      {"mu-law", [&] { return tools::EncodedWave(0x07, 22050, 1, sine); }, true},
      {"list before fmt", [] { return Layout([](auto& s) { s.Before = {{platform::FourCC('L', 'I', 'S', 'T'), {'I', 'N', 'F', 'O'}}}; }); }, true},
      {"odd chunk with pad", [] { return Layout([](auto& s) { s.Before = {{platform::FourCC('o', 'd', 'd', ' '), {1, 2, 3}}}; }); }, true},
      {"16-byte fmt", [] { return Layout([](auto& s) { s.Format = tools::PcmFormatChunk(22050, 16, 1, true); }); }, true},
      {"fmt over 276 bytes", [] { return Layout([](auto& s) { s.Format.resize(300, 0xAB); }); }, true},
      {"data before fmt", [] { return Layout([](auto& s) { s.DataFirst = true; }); }, false},
      {"no data", [] { return Layout([](auto& s) { s.NoData = true; }); }, false},
      {"not WAVE", [] { return Layout([](auto& s) { s.FormType = platform::FourCC('A', 'V', 'I', ' '); }); }, false},
      {"unknown tag", [] { return Layout([](auto& s) { s.Format[0] = 0x77; s.Format[1] = 0x77; }); }, false},
      {"empty data", [] { return Layout([](auto& s) { s.Data.clear(); }); }, false},
      {"data claims more than the file", [] { return Layout([](auto& s) { s.ClaimedDataSize = 5000; }); }, false, true},
      {"not a wave at all", [] { return std::vector<uint8_t>(64, 0x11); }, false},
  };
  for (const ParseRow& row : rows) {
    MediaRig rig;
    auto bytes = row.image();
    ASSERT_FALSE(bytes.empty()) << row.name;
    auto path = rig.Save("a.wav", bytes);
    auto m = rig.Media();
    int ch = m->PlayWave(path, 0, -1);
    EXPECT_EQ(ch, row.plays ? 0 : -1) << row.name;
    EXPECT_EQ(rig.messages.size(), row.readError ? 1u : 0u) << row.name;
    // A failed start must leave no buffer, data memory or open reader by the time PlayWave
    // returns. The text "play #" matches a play line for any buffer number.
    if (!row.plays) {
      EXPECT_TRUE(Free(m->WavChannels[0])) << row.name;
      EXPECT_EQ(m->WavChannels[0]->hData, nullptr) << row.name;
      EXPECT_FALSE(m->WavChannels[0]->hMmio) << row.name;
      EXPECT_EQ(rig.Count("play #"), 0) << row.name;
    }
  }
}

TEST(MediaplayEffects, ReadErrorGoesToTheSystemMessageBoxWhenTheShellGaveNoDialog) {
  MediaRig rig;
  tools::WaveLayout s;
  s.Format = tools::PcmFormatChunk(22050, 16, 1);
  s.Data = tools::Ramp16(500, 1);
  s.ClaimedDataSize = 5000;
  auto path = rig.Save("a.wav", tools::WriteWave(s));
  auto m = rig.Media();
  m->ShowMessage = nullptr;
  platform::TakeMessageBoxLog();
  EXPECT_EQ(m->PlayWave(path, 0, -1), -1);
  auto boxes = platform::TakeMessageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "ReadError");
  EXPECT_EQ(boxes[0].Caption, "\x96\xb6\x8c\x8e\x8a\xd9");  // 霧月館, the game's title
  EXPECT_TRUE(Free(m->WavChannels[0]));
}

TEST(MediaplayEffects, AnOffsetBeyondTheImagesFindsNothingAndLongDataIsCut) {
  MediaRig rig;
  tools::WaveLayout s;
  s.Format = tools::PcmFormatChunk(44100, 16, 2);
  s.Data.assign(3 * 1024 * 1024, 0);
  auto box = tools::WriteContainer({StereoRamp(100), tools::WriteWave(s)}, 0, 0);
  auto path = rig.Save("box.wrc", box.Bytes);
  auto m = rig.Media();
  EXPECT_EQ(m->PlayWave(path, static_cast<unsigned long>(box.Bytes.size() - 10), -1), -1);
  EXPECT_EQ(m->PlayWave(path, 99999999ul, -1), -1);
  // An offset at the first image's inner chunks: the scan passes them and lands on the next.
  ASSERT_EQ(m->PlayWave(path, box.Offsets[0] + 12, -1), 0);
  EXPECT_GE(rig.Find("44100/16/2 2097152 flags=101e8"), 0);
  // From its own offset the first image plays: 100 frames of 4 bytes make 400. The long silent one
  // still holds channel 0, so this takes channel 1.
  ASSERT_EQ(m->PlayWave(path, box.Offsets[0], -1), 1);
  EXPECT_GE(rig.Find("44100/16/2 400 flags=101e8"), 0);
  m->StopWaveAll();
}

TEST(MediaplayEffects, ACompressedImageGetsABufferOfTheEstimateWithASilentTail) {
  MediaRig rig;
  std::vector<int16_t> loud(2000, 9000);
  platform::EncodedWave e;
  ASSERT_TRUE(platform::EncodeWave(0x11, 22050, 1, loud, &e, 256));
  tools::WaveLayout s;
  s.Format = e.Format;
  s.Data = e.Data;
  s.Data.resize(s.Data.size() + 100);  // a part block at the end: the estimate counts it whole
  auto path = rig.Save("a.wav", tools::WriteWave(s));
  auto conv = platform::WaveConverter::Open(e.Format.data(), e.Format.size(), platform::Pcm16TargetFor(e.Header()));
  uint32_t estimate = conv->OutputSize(static_cast<uint32_t>(s.Data.size()));
  auto m = rig.Media();
  // GlobalFocus adds 0x8000 to the buffer's flags, which turns the 101e8 of the other effects into
  // 181e8.
  m->GlobalFocus = true;
  ASSERT_EQ(m->PlayWave(path, 0, -1), 0);
  EXPECT_GE(rig.Find("22050/16/1 " + std::to_string(estimate) + " flags=181e8"), 0);
  // The data bytes of the part block decode to whatever they hold (zeros here, which
  // ADPCM may turn into a small constant); past them the buffer is zero.
  rig.dev->ClearOutput();
  rig.dev->Render(estimate);  // more than long enough at twice the source rate
  auto out = rig.dev->Output();
  size_t endOfSound = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] != 0) endOfSound = i;
  // The output is 44.1 kHz stereo, so one source sample covers 2 * 2 output values. Sound must
  // reach past source sample 1900 of the 2000 and end within the estimate, where estimate / 2 is
  // the number of 16-bit samples.
  EXPECT_GT(endOfSound, 2 * 2 * 1900u);
  EXPECT_LT(endOfSound, 2 * 2 * static_cast<size_t>(estimate / 2) + 4);
  EXPECT_EQ(out.back(), 0);
}

// An MPEG effect whose format states a byte rate that no layer can carry (a damaged header),
// or just more than its frames carry, still plays to its end: its buffer is sized from the
// frames in the data, not from that rate.
TEST(MediaplayEffects, AnMpegEffectThatOverstatesItsByteRatePlaysWhole) {
  platform::EncodedWave e;
  ASSERT_TRUE(platform::EncodeWave(0x55, 22050, 1, tools::Sine16(22050, 1, 22050), &e));
  // The reference: the whole data decoded with the format as it was written.
  auto conv = platform::WaveConverter::Open(e.Format.data(), e.Format.size(), platform::Pcm16TargetFor(e.Header()));
  ASSERT_TRUE(conv);
  std::vector<uint8_t> whole(1 << 20);
  uint32_t used = 0, made = 0;
  conv->Convert(e.Data.data(), static_cast<uint32_t>(e.Data.size()), whole.data(), static_cast<uint32_t>(whole.size()),
                &used, &made);
  ASSERT_GE(made, 22050u * 2);
  // 20000 bytes a second is the most layer III carries at 22,050 Hz, and more than these frames.
  for (uint32_t rate : {e.Header().AvgBytesPerSec, 20000u, 60000u, 4294967104u}) {
    SCOPED_TRACE(rate);
    MediaRig rig;
    tools::WaveLayout s;
    s.Format = e.Format;
    // Bytes 8 to 11 of the format hold its average byte rate.
    std::memcpy(&s.Format[8], &rate, 4);
    s.Data = e.Data;
    auto path = rig.Save("a.wav", tools::WriteWave(s));
    auto m = rig.Media();
    ASSERT_EQ(m->PlayWave(path, 0, -1), 0);
    const int line = rig.Find("22050/16/1");
    ASSERT_GE(line, 0);
    const std::string l = rig.Log()[static_cast<size_t>(line)];
    // The buffer size follows the format in the log line, and 11 is the length of the format text
    // with its space.
    const uint32_t size = static_cast<uint32_t>(std::stoul(l.substr(l.find("22050/16/1 ") + 11)));
    EXPECT_GE(size, made);
    EXPECT_LE(size, made + 4 * 576 * 2);  // a few frames of silent tail at most
    rig.dev->ClearOutput();
    rig.dev->Render(2 * size);
    auto out = rig.dev->Output();
    size_t endOfSound = 0;
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i] != 0) endOfSound = i;
    EXPECT_GT(endOfSound, 2 * 2 * 22050u * 9 / 10);  // 44.1 kHz stereo output of a 22.05 kHz sound
  }
}

// Damaged images, made by flipping bytes and cutting the file at random: each one plays or
// fails, and none reads or writes outside what it holds.
TEST(MediaplayEffects, DamagedImagesNeverHarm) {
  MediaRig rig;
  auto m = rig.Media();
  const std::vector<std::vector<uint8_t>> originals = {
      tools::PcmWave(22050, 16, 1, tools::Ramp16(300, 1)),
      tools::EncodedWave(0x11, 22050, 2, tools::Sine16(1200, 2, 22050), 256),
      tools::EncodedWave(0x02, 11025, 1, tools::Sine16(1200, 1, 11025), 256),
      tools::EncodedWave(0x55, 22050, 1, tools::Sine16(2400, 1, 22050)),
  };
  // A fixed seed repeats the same damage in each run, so a failing round can be found again. The
  // low 8 bits are dropped because they vary least in this kind of generator.
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  int played = 0;
  for (int round = 0; round < 240; ++round) {
    std::vector<uint8_t> img = originals[round % originals.size()];
    ASSERT_FALSE(img.empty());
    int flips = 1 + next() % 6;
    for (int f = 0; f < flips; ++f) {
      // Mostly the headers, where the damage matters.
      size_t at = next() % 3 ? next() % std::min<size_t>(img.size(), 80) : next() % img.size();
      img[at] = static_cast<uint8_t>(next());
    }
    if (next() % 4 == 0) img.resize(next() % img.size());
    auto path = rig.Save("d.wav", img);
    if (m->PlayWave(path, next() % 3 == 0 ? next() % 64 : 0, -1) >= 0) ++played;
    rig.dev->Render(64);
    // After every eighth round all channels are stopped and waited for. At most eight effects can
    // start in between, so the eight channels do not run out and each round really tries its
    // image.
    if (round % 8 == 7) {
      m->StopWaveAll();
      for (tagDSBUF* r : m->WavChannels) ASSERT_TRUE(WaitFor([&] { return Free(r); }));
    }
  }
  // Without this the test would also pass if every damaged image were refused.
  EXPECT_GT(played, 0);
}
