/*
 * Checks the sound device and its buffers by rendering frames on demand and comparing the mixed
 * samples, the play cursor and the notification log. The usual path is a Dev, a buffer from Make,
 * samples from Fill, then Play, Render and Output, so time moves by the number of frames asked for
 * and not by the wall clock. Output is interleaved 16-bit stereo: frame n is at indexes 2n and 2n
 * + 1. Buffers are released by hand before the Dev leaves scope and gives up the device. The last
 * two tests also use devices that play in real time, and there they wait on an Event with a time
 * limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Headless.h"
#include "platform/Sound.h"

using namespace platform;

namespace {

// Ties the device reference to the test's scope. Declared first in a test, it is destroyed last,
// after the events and buffer pointers declared below it. The arrow reaches the SoundDevice, while
// d.d hands the raw pointer to the helpers.
struct Dev {
  SoundDevice* d = SoundDevice::CreateManual();
  ~Dev() { d->Release(); }
  SoundDevice* operator->() { return d; }
};

// The format is a local and the descriptor holds its address, so that pointer is good for the
// CreateBuffer call alone. A refusal is reported with EXPECT because gtest's ASSERT cannot be used
// in a function that returns a value; the caller then gets whatever CreateBuffer left in b.
SoundBuffer* Make(SoundDevice* d, uint32_t rate, uint16_t bits, uint16_t ch, uint32_t bytes, uint32_t flags = 0x101E8) {
  WaveFormat f = PcmFormat(rate, bits, ch);
  BufferDesc desc;
  desc.Flags = flags;
  desc.Bytes = bytes;
  desc.Format = &f;
  SoundBuffer* b = nullptr;
  EXPECT_EQ(d->CreateBuffer(desc, &b), kSoundOk);
  return b;
}

// Writes from offset 0, so a source no longer than the buffer does not wrap and the first region
// takes all of it; the second region gets no data. A failed ASSERT leaves this helper but not the
// test that called it.
void Fill(SoundBuffer* b, const std::vector<uint8_t>& bytes) {
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_EQ(b->Lock(0, static_cast<uint32_t>(bytes.size()), &p1, &n1, &p2, &n2), kSoundOk);
  std::memcpy(p1, bytes.data(), n1);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kSoundOk);
}

// Gives each frame its own value so that a sample tells where it came from: with start 1, frame
// 300 holds 301 on the left and 1301 on the right.
std::vector<uint8_t> Ramp16(uint32_t frames, uint16_t ch, int start = 1) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < ch; ++c) {
      int16_t s = static_cast<int16_t>(start + i + c * 1000);
      // Low byte first, as PCM wants it: 1001 is 0x03E9 and is stored as E9 03.
      v.push_back(static_cast<uint8_t>(s));
      v.push_back(static_cast<uint8_t>(s >> 8));
    }
  return v;
}

// Compares line ends, so whatever the log puts before the tail does not matter. The size test
// comes first because the unsigned subtraction would wrap for a line shorter than the tail.
int CountOf(const std::vector<std::string>& log, const std::string& tail) {
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
    return l.size() >= tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  }));
}

}  // namespace

TEST(Sound, SecondaryBuffersAcceptOnlyPcmTheDeviceCanPlay) {
  // The accepted rows include both ends of the rate range, 100 and 100000, and a buffer of a
  // single 4-byte frame. Each refused row breaks a rule: the tag, 24 bits, three channels, a rate
  // one step outside the range, 3 bytes for 2-byte frames, or an align of 2 where two 16-bit
  // channels need 4.
  struct Case {
    uint16_t tag, ch, bits, align;
    uint32_t rate, bytes;
    bool ok;
  } cases[] = {
      {1, 2, 16, 4, 44100, 4, true},     {1, 1, 8, 1, 11025, 100, true},  {1, 1, 16, 2, 100, 8, true},
      {1, 2, 8, 2, 100000, 8, true},     {2, 1, 4, 256, 22050, 512, false}, {1, 1, 24, 3, 44100, 30, false},
      {1, 3, 16, 6, 44100, 60, false},   {1, 1, 16, 2, 99, 8, false},     {1, 1, 16, 2, 100001, 8, false},
      {1, 1, 16, 2, 44100, 3, false},    {1, 2, 16, 2, 44100, 8, false},
  };
  Dev d;
  for (const Case& c : cases) {
    // Bytes per second is derived from the row, 44100 * 4 = 176400 for the first one, so a row
    // with a wrong align stays consistent in that field and is refused for the align.
    WaveFormat f{c.tag, c.ch, c.rate, c.rate * c.align, c.align, c.bits, 0};
    BufferDesc desc;
    desc.Flags = 0x101E8;
    desc.Bytes = c.bytes;
    desc.Format = &f;
    SoundBuffer* b = nullptr;
    int r = d->CreateBuffer(desc, &b);
    EXPECT_EQ(r == kSoundOk, c.ok) << c.tag << " " << c.ch << " " << c.bits << " " << c.rate << " " << c.bytes;
    // Only a buffer that was really made is looked at and released. The volume variable starts at
    // 1 so that a GetVolume that writes nothing is noticed.
    if (b) {
      int32_t v = 1;
      b->GetVolume(&v);
      EXPECT_EQ(v, 0);
      EXPECT_FALSE(b->IsPlaying());
      b->Release();
    }
  }
}

TEST(Sound, SameRatePcm16StereoAtFullVolumeComesOutBitExact) {
  Dev d;
  auto bytes = Ramp16(1000, 2);
  SoundBuffer* b = Make(d.d, 44100, 16, 2, static_cast<uint32_t>(bytes.size()));
  Fill(b, bytes);
  Event stop;
  // The stop offset is no byte position: it is signalled when playing ends, here because a
  // one-shot buffer runs out.
  NotifyPosition pos{kNotifyOffsetStop, &stop};
  ASSERT_EQ(b->SetNotificationPositions(1, &pos), kSoundOk);
  ASSERT_EQ(b->Play(0), kSoundOk);
  // Renders 500 frames more than the buffer holds, so the same output shows the samples, the end
  // and the silence after it.
  d->Render(1500);
  auto out = d->Output();
  // 1500 frames times two channels. It is an ASSERT because the loops below index into the output.
  ASSERT_EQ(out.size(), 3000u);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(out[2 * i], 1 + i);
    ASSERT_EQ(out[2 * i + 1], 1001 + i);
  }
  for (size_t i = 2000; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
  EXPECT_FALSE(b->IsPlaying());
  EXPECT_TRUE(stop.IsSet());
  EXPECT_EQ(CountOf(d->Log(), "notify #" + std::to_string(b->Id()) + " stop"), 1);
  b->Release();
}

// Volume is in hundredths of a decibel: -600 gives 10^(-0.3) = 0.501187, so 10000 comes out near
// 5012. The lowest volume is listed as gain 0; the formula would give 0.00001, or 0.1 of a sample
// step here, which the tolerance of 1 also admits.
TEST(Sound, GainIsTenToTheVolumeOverTwoThousand) {
  struct Case {
    int32_t volume;
    double gain;
  } cases[] = {{0, 1.0}, {-2000, 0.1}, {-600, 0.501187}, {-4000, 0.01}, {-10000, 0.0}};
  for (const Case& c : cases) {
    // A new device for each case starts with empty output, so index 20 is the left sample of frame
    // 10 of this case.
    Dev d;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 100; ++i) bytes.insert(bytes.end(), {0x10, 0x27, 0x10, 0x27});  // 10000
    SoundBuffer* b = Make(d.d, 44100, 16, 2, 400);
    Fill(b, bytes);
    ASSERT_EQ(b->SetVolume(c.volume), kSoundOk);
    b->Play(0);
    d->Render(50);
    EXPECT_NEAR(d->Output()[20], 10000 * c.gain, 1.0) << c.volume;
    b->Release();
  }
  Dev d;
  SoundBuffer* b = Make(d.d, 44100, 16, 2, 400);
  // One step beyond each end of the range -10000 to 0 is refused rather than clamped.
  EXPECT_EQ(b->SetVolume(1), kSoundInvalidParam);
  EXPECT_EQ(b->SetVolume(-10001), kSoundInvalidParam);
  b->Release();
}

TEST(Sound, MonoEightBitAtHalfRateIsResampledToBothChannels) {
  Dev d;
  d->Resampler = Resampling::StraightLine;  // the band-limited filter has tests of its own
  // Eight-bit samples are unsigned with silence at 128, so 138 stands for 10 and becomes 10 * 256
  // = 2560 at 16 bits.
  std::vector<uint8_t> bytes = {128 + 10, 128 + 20, 128 + 30, 128 + 40, 128 + 50};
  SoundBuffer* b = Make(d.d, 22050, 8, 1, 5);
  Fill(b, bytes);
  b->Play(0);
  // Five samples at half the output rate fill ten frames. Half way between 2560 and 5120 is 3840;
  // the last sample has no successor and is held, so 12800 appears twice, and the two frames left
  // over are silent.
  d->Render(12);
  auto out = d->Output();
  // Each source sample, then the point half way to the next one.
  int expect[] = {2560, 3840, 5120, 6400, 7680, 8960, 10240, 11520, 12800, 12800, 0, 0};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(out[2 * i], expect[i]) << i;
    EXPECT_EQ(out[2 * i + 1], expect[i]) << i;
  }
  b->Release();
}

// Two equal buffers add up to 49152 and -49152, beyond 16 bits on both sides. Plain truncation
// would turn 49152 into -16384, a loud click, so the mixer has to clamp.
TEST(Sound, SumsSaturate) {
  Dev d;
  std::vector<uint8_t> loud;
  for (int i = 0; i < 10; ++i) loud.insert(loud.end(), {0x00, 0x60, 0x00, 0xA0});  // 24576, -24576
  SoundBuffer* a = Make(d.d, 44100, 16, 2, 40);
  SoundBuffer* b = Make(d.d, 44100, 16, 2, 40);
  Fill(a, loud);
  Fill(b, loud);
  a->Play(0);
  b->Play(0);
  d->Render(5);
  auto out = d->Output();
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  a->Release();
  b->Release();
}

TEST(Sound, LoopingFiresPositionsAtStartHalfAndEveryWrap) {
  Dev d;
  // The render lengths below do not all match this block size, so a position has to fire at its
  // own frame and not at the edge of a block.
  d->BlockFrames = 100;
  // 1000 frames of mono 16-bit at the output rate: 2000 bytes, halves at 0 and 1000.
  SoundBuffer* b = Make(d.d, 44100, 16, 1, 2000);
  Event first, second, stop;
  NotifyPosition pos[3] = {{0, &first}, {1000, &second}, {kNotifyOffsetStop, &stop}};
  ASSERT_EQ(b->SetNotificationPositions(3, pos), kSoundOk);
  ASSERT_EQ(b->Play(kPlayLooping), kSoundOk);
  EXPECT_EQ(b->SetNotificationPositions(3, pos), kSoundInvalidCall);  // not while playing
  d->Render(100);
  // Wait(0) also takes the signal away, since these events reset themselves. That is why a later
  // Wait on the same event proves a new notification, while IsSet just looks.
  EXPECT_TRUE(first.Wait(0));
  EXPECT_FALSE(second.IsSet());
  d->Render(399);
  EXPECT_FALSE(second.IsSet());
  d->Render(1);  // the cursor reaches frame 500 = byte 1000
  EXPECT_TRUE(second.Wait(0));
  d->Render(500);  // wraps to 0
  EXPECT_TRUE(first.Wait(0));
  // The total is now 100 + 399 + 1 + 500 + 2500 = 3500 frames. Byte 0 was passed at frames 0,
  // 1000, 2000 and 3000, byte 1000 at frames 500, 1500, 2500 and 3500, hence four of each in the
  // log.
  d->Render(2500);  // two and a half more turns
  std::string id = "#" + std::to_string(b->Id());
  EXPECT_EQ(CountOf(d->Log(), "notify " + id + " 0"), 4);
  EXPECT_EQ(CountOf(d->Log(), "notify " + id + " 1000"), 4);
  EXPECT_TRUE(b->IsPlaying());
  // Wrapping is not stopping: the stop event stays quiet until Stop is called.
  EXPECT_FALSE(stop.IsSet());
  b->Stop();
  EXPECT_TRUE(stop.Wait(0));
  b->Stop();  // already stopped: no second notification
  EXPECT_FALSE(stop.IsSet());
  EXPECT_EQ(CountOf(d->Log(), "notify " + id + " stop"), 1);
  b->Release();
}

TEST(Sound, StopKeepsThePositionAndPlayGoesOnFromIt) {
  Dev d;
  auto bytes = Ramp16(1000, 2);
  SoundBuffer* b = Make(d.d, 44100, 16, 2, 4000);
  Fill(b, bytes);
  b->Play(0);
  d->Render(300);
  b->Stop();
  uint32_t play = 0, write = 0;
  b->GetCurrentPosition(&play, &write);
  // The cursor counts bytes: 300 frames of 4 bytes.
  EXPECT_EQ(play, 1200u);
  // Drops the first 300 frames so that index 0 is the first sample after the restart, frame 300
  // with the value 301.
  d->ClearOutput();
  b->Play(0);
  d->Render(1);
  EXPECT_EQ(d->Output()[0], 301);
  b->Release();
}

TEST(Sound, LockWrapsIntoTwoRegionsAndBufferLostNeedsRestore) {
  Dev d;
  SoundBuffer* b = Make(d.d, 44100, 16, 1, 100);
  void *p1, *p2;
  uint32_t n1, n2;
  // 80 + 40 runs past the 100 bytes, so the first region covers 80 to 99 and the second goes on
  // from 0 to 19.
  ASSERT_EQ(b->Lock(80, 40, &p1, &n1, &p2, &n2), kSoundOk);
  EXPECT_EQ(n1, 20u);
  EXPECT_EQ(n2, 20u);
  std::memset(p1, 1, n1);
  std::memset(p2, 2, n2);
  // The refused Lock gets variables of its own; p1, n1, p2 and n2 must survive it for the Unlock.
  void *q1, *q2;
  uint32_t m1, m2;
  EXPECT_EQ(b->Lock(0, 4, &q1, &m1, &q2, &m2), kSoundInvalidParam);  // already locked
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kSoundOk);
  ASSERT_EQ(b->Lock(0, 100, &p1, &n1, &p2, &n2), kSoundOk);
  auto* bytes = static_cast<uint8_t*>(p1);
  // Bytes 0 to 19 came from the second region and 80 to 99 from the first; those between were not
  // written and are still zero.
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[19], 2);
  EXPECT_EQ(bytes[20], 0);
  EXPECT_EQ(bytes[80], 1);
  EXPECT_EQ(p2, nullptr);
  b->Unlock(p1, n1, p2, n2);
  // An offset equal to the size is already outside; 99 would be the last one inside.
  EXPECT_EQ(b->Lock(100, 4, &p1, &n1, &p2, &n2), kSoundInvalidParam);
  // One injected loss is enough for both locks below to fail: the buffer stays lost until Restore.
  d->Faults.BufferLostLocks = 1;
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2), kSoundBufferLost);
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2), kSoundBufferLost);
  b->Restore();
  EXPECT_EQ(b->Lock(0, 4, &p1, &n1, &p2, &n2), kSoundOk);
  b->Unlock(p1, n1, p2, n2);
  b->Release();
}

TEST(Sound, ReleaseOfAPlayingBufferStopsItWithoutNotifying) {
  Dev d;
  SoundBuffer* b = Make(d.d, 44100, 16, 2, 4000);
  Event stop;
  NotifyPosition pos{kNotifyOffsetStop, &stop};
  b->SetNotificationPositions(1, &pos);
  // The notify interface is the same object with one more reference, which is why the first
  // Release below returns 1 and the buffer still counts.
  SoundBuffer* n = b->QueryNotify();
  ASSERT_EQ(n, b);
  b->Play(kPlayLooping);
  d->Render(10);
  EXPECT_EQ(b->Release(), 1);  // the notify interface still holds it
  EXPECT_EQ(d->BufferCount(), 1);
  EXPECT_EQ(n->Release(), 0);
  EXPECT_EQ(d->BufferCount(), 0);
  EXPECT_FALSE(stop.IsSet());
  // One more render shows that the device has let go of the freed buffer.
  d->Render(10);
}

TEST(Sound, AnInactiveWindowMutesBuffersWithoutGlobalFocusButTheyAdvance) {
  Dev d;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 100; ++i) bytes.insert(bytes.end(), {0x64, 0x00});  // 100
  SoundBuffer* local = Make(d.d, 44100, 16, 1, 200);
  SoundBuffer* global = Make(d.d, 44100, 16, 1, 200, 0x101E8 | kBufGlobalFocus);
  Fill(local, bytes);
  Fill(global, bytes);
  SoundDevice::NotifyWindowActive(false);
  local->Play(0);
  global->Play(0);
  d->Render(50);
  // Both buffers hold 100, so 100 and not 200 means that just the one with global focus is heard.
  EXPECT_EQ(d->Output()[0], 100);
  uint32_t play = 0;
  local->GetCurrentPosition(&play, nullptr);
  // 50 frames of 2 bytes: the muted buffer has moved as far as if it were audible.
  EXPECT_EQ(play, 100u);
  SoundDevice::NotifyWindowActive(true);
  d->Render(100);
  EXPECT_FALSE(local->IsPlaying());  // it ended on time
  // The output goes on growing, and index 100 is the first frame after the 50 muted ones. Both
  // buffers are heard again, so 100 + 100.
  EXPECT_EQ(d->Output()[100], 200);
  local->Release();
  global->Release();
}

TEST(Sound, PrimaryBufferRecordsItsFormatAndRefusalsCanBeInjected) {
  Dev d;
  BufferDesc desc;
  desc.Flags = kBufPrimary;
  SoundBuffer* p = nullptr;
  ASSERT_EQ(d->CreateBuffer(desc, &p), kSoundOk);
  EXPECT_EQ(p->SetFormat(PcmFormat(44100, 16, 2)), kSoundOk);
  EXPECT_EQ(d->PrimaryFormat().SamplesPerSec, 44100u);
  d->Faults.FailPrimaryFormat = true;
  EXPECT_NE(p->SetFormat(PcmFormat(22050, 16, 2)), kSoundOk);
  // A refused format must leave the recorded one as it was.
  EXPECT_EQ(d->PrimaryFormat().SamplesPerSec, 44100u);
  p->Release();
  d->Faults.FailPrimary = true;
  EXPECT_NE(d->CreateBuffer(desc, &p), kSoundOk);
  // p still held the address of the released buffer, so a failing CreateBuffer has to clear it.
  EXPECT_EQ(p, nullptr);
  d->Faults.FailCooperativeLevel = true;
  EXPECT_NE(d->SetCooperativeLevel(nullptr, kCoopPriority), kSoundOk);
}

TEST(Sound, HeadlessCreateGivesTheInstalledDeviceOrTheNullOne) {
  Dev d;
  SoundDevice::InstallTestDevice(d.d);
  SoundDevice* got = SoundDevice::Create();
  EXPECT_EQ(got, d.d);
  // Create hands out a reference of its own, apart from the one that Dev releases.
  got->Release();
  d->Faults.FailCreate = true;
  int r = 0;
  EXPECT_EQ(SoundDevice::Create(&r), nullptr);
  EXPECT_NE(r, kSoundOk);
  // The installed device is taken out before Dev releases it. The refusal set on it no longer
  // counts then, and Create makes a null device.
  SoundDevice::InstallTestDevice(nullptr);
  SoundDevice* null = SoundDevice::Create();
  ASSERT_NE(null, nullptr);
  EXPECT_EQ(null->Backend(), SoundBackend::Null);
  // The null device plays in real time: a short one-shot ends by itself.
  SoundBuffer* b = Make(null, 44100, 16, 2, 400);
  Event stop;
  NotifyPosition pos{kNotifyOffsetStop, &stop};
  b->SetNotificationPositions(1, &pos);
  b->Play(0);
  EXPECT_TRUE(stop.Wait(2000));
  b->Release();
  null->Release();
}

TEST(Sound, TheSdlFormMixesOnItsOwnThread) {
  // SDL's dummy driver consumes the queue in real time without a sound card.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  int r = 0;
  SoundDevice* dev = nullptr;
  {
    // Headless mode is off just while the device is made; the driver variable has to be set before
    // that and is removed after it.
    ScopedHeadless real(false);
    dev = SoundDevice::Create(&r);
  }
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_NE(dev, nullptr) << r;
  EXPECT_EQ(dev->Backend(), SoundBackend::Sdl);
  // It follows the window's focus from SDL's own events.
  SoundDevice::PushFocusEvent(false);
  EXPECT_FALSE(dev->WindowActive());
  SoundDevice::PushFocusEvent(true);
  EXPECT_TRUE(dev->WindowActive());
  SoundBuffer* b = Make(dev, 22050, 16, 1, 2205);
  Event stop;
  NotifyPosition pos{kNotifyOffsetStop, &stop};
  b->SetNotificationPositions(1, &pos);
  b->Play(0);
  EXPECT_TRUE(stop.Wait(3000));
  EXPECT_FALSE(b->IsPlaying());
  b->Release();
  dev->Release();
}
