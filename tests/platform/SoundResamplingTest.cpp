// Buffers at other rates than the output's, heard through the pumped device: a tone comes out
// as that tone alone, looping and refills behind the cursor are seamless, a level stays level.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sound.h"
#include "tools/WaveWriter.h"

using namespace platform;

namespace {

constexpr size_t kWindow = 8192;  // output frames measured, about 0.19 s

struct Dev {
  SoundDevice* d = SoundDevice::CreateManual();
  ~Dev() { d->Release(); }
  SoundDevice* operator->() { return d; }
};

SoundBuffer* Make(SoundDevice* d, uint32_t rate, uint16_t bits, uint16_t ch, uint32_t bytes) {
  WaveFormat f = PcmFormat(rate, bits, ch);
  BufferDesc desc;
  desc.Flags = 0x101E8;
  desc.Bytes = bytes;
  desc.Format = &f;
  SoundBuffer* b = nullptr;
  EXPECT_EQ(d->CreateBuffer(desc, &b), kSoundOk);
  return b;
}

void Write(SoundBuffer* b, uint32_t offset, const std::vector<int16_t>& samples) {
  void *p1, *p2;
  uint32_t n1, n2;
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2), kSoundOk);
  std::memcpy(p1, samples.data(), n1);
  if (n2) std::memcpy(p2, reinterpret_cast<const uint8_t*>(samples.data()) + n1, n2);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kSoundOk);
}

// Interleaved frames [from, from + frames) of a sine per channel, its phase counted from frame 0.
std::vector<int16_t> Tones(uint32_t rate, const std::vector<double>& hz, uint32_t from, uint32_t frames,
                           double amplitude = 20000.0) {
  std::vector<int16_t> v;
  for (uint32_t i = from; i < from + frames; ++i)
    for (double f : hz) v.push_back(static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * f * i / rate))));
  return v;
}

// How far below the tone (in dB) the energy of everything outside 100 Hz either side of it
// lies, over kWindow frames of one output channel from frame `from`: the total energy of the
// Blackman-Harris windowed signal (Parseval) less that of the DFT bins within the band.
double BelowToneDb(const std::vector<int16_t>& out, int channel, size_t from, double tone) {
  EXPECT_GE(out.size(), 2 * (from + kWindow));
  if (out.size() < 2 * (from + kWindow)) return 0.0;
  const size_t n = kWindow;
  std::vector<double> x(n);
  double total = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double a = 2.0 * M_PI * i / (n - 1);
    double w = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    x[i] = w * out[2 * (from + i) + channel];
    total += x[i] * x[i];
  }
  total *= n;
  const double bin = static_cast<double>(kMixRate) / n;
  double band = 0.0;
  for (size_t k = static_cast<size_t>(std::ceil((tone - 100) / bin)); k * bin <= tone + 100; ++k) {
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += x[i] * std::polar(1.0, -2.0 * M_PI * static_cast<double>((k * i) % n) / n);
    band += 2.0 * std::norm(sum);  // its mirror below 0 Hz too
  }
  return 10.0 * std::log10(band / std::max(total - band, 1e-300));
}

}  // namespace

TEST(SoundResampling, ATonePlaysWithoutImagesOrAliases) {
  struct Case {
    uint32_t rate;
    std::vector<double> hz;  // per channel
    Resampling how;
    double atLeastDb, atMostDb;
  } cases[] = {
      {8000, {3000}, Resampling::BandLimited, 60, 200},
      {22050, {9000}, Resampling::BandLimited, 60, 200},
      {11025, {1000, 4000}, Resampling::BandLimited, 60, 200},  // each channel its own
      {32000, {12000}, Resampling::BandLimited, 60, 200},
      {48000, {20000, 5000}, Resampling::BandLimited, 60, 200},  // above the output rate
      {96000, {15000}, Resampling::BandLimited, 60, 200},
      // Rates whose frames fall on no small set of fractions of an output frame.
      {11127, {4000, 2500}, Resampling::BandLimited, 60, 200},
      {50001, {19000}, Resampling::BandLimited, 60, 200},
      // Far below and far above the output rate.
      {2000, {700}, Resampling::BandLimited, 60, 200},
      {100000, {15000}, Resampling::BandLimited, 60, 200},
      // The measure hears straight lines' images.
      {8000, {3000}, Resampling::StraightLine, 0, 45},
      {22050, {9000}, Resampling::StraightLine, 0, 45},
  };
  for (const Case& c : cases) {
    Dev d;
    d->Resampler = c.how;
    const uint16_t ch = static_cast<uint16_t>(c.hz.size());
    auto samples = Tones(c.rate, c.hz, 0, c.rate / 2);
    SoundBuffer* b = Make(d.d, c.rate, 16, ch, static_cast<uint32_t>(samples.size() * 2));
    Write(b, 0, samples);
    ASSERT_EQ(b->Play(0), kSoundOk);
    d->Render(4096 + kWindow);
    auto out = d->Output();
    for (int side = 0; side < 2; ++side) {
      double db = BelowToneDb(out, side, 4096, c.hz[side % ch]);
      EXPECT_GE(db, c.atLeastDb) << c.rate << " Hz, channel " << side;
      EXPECT_LE(db, c.atMostDb) << c.rate << " Hz, channel " << side;
      RecordProperty("db_" + std::to_string(c.rate) + "_" + std::to_string(side) +
                         (c.how == Resampling::StraightLine ? "_straight" : ""),
                     std::to_string(db));
    }
    b->Release();
  }
}

TEST(SoundResampling, ALoopingBufferIsSeamlessOverItsLoopPoint) {
  struct Case {
    uint32_t rate;
    std::vector<double> hz;
    uint32_t frames;  // a whole number of periods of each tone
    size_t from;      // the frames measured cross the loop point
  } cases[] = {
      {8000, {3000}, 80, 2048},            // every block wraps several times
      {22050, {9000, 4500}, 49, 1024},     // an odd length, stereo
      {8000, {3000}, 8000, 44100 - 4096},  // one wrap, amid the window
      {48000, {12000}, 4000, 3000},        // above the output rate
  };
  for (const Case& c : cases) {
    Dev d;
    d->BlockFrames = 300;
    const uint16_t ch = static_cast<uint16_t>(c.hz.size());
    SoundBuffer* b = Make(d.d, c.rate, 16, ch, c.frames * 2 * ch);
    Write(b, 0, Tones(c.rate, c.hz, 0, c.frames));
    ASSERT_EQ(b->Play(kPlayLooping), kSoundOk);
    d->Render(static_cast<int>(c.from + kWindow));
    auto out = d->Output();
    for (int side = 0; side < 2; ++side)
      EXPECT_GE(BelowToneDb(out, side, c.from, c.hz[side % ch]), 60) << c.rate << " Hz, " << c.frames << " frames";
    EXPECT_TRUE(b->IsPlaying());
    b->Release();
  }
}

// A stream refills the half it has just played as soon as it is told; the frames behind the
// cursor that the filter still reads are heard as they were, not as rewritten.
TEST(SoundResampling, RefillsBehindTheCursorAreNotHeard) {
  Dev d;
  d->BlockFrames = 16;  // the notification comes right after the cursor crosses a half
  // Halves that are not a whole number of periods, so what follows differs from what was there.
  const uint32_t rate = 8000, half = 1001;
  SoundBuffer* b = Make(d.d, rate, 16, 1, half * 4);
  Event halves[2];
  NotifyPosition pos[2] = {{0, &halves[0]}, {half * 2, &halves[1]}};
  ASSERT_EQ(b->SetNotificationPositions(2, pos), kSoundOk);
  Write(b, 0, Tones(rate, {3000}, 0, 2 * half));
  uint32_t written = 2 * half;
  ASSERT_EQ(b->Play(kPlayLooping), kSoundOk);
  d->Render(16);
  ASSERT_TRUE(halves[0].Wait(0));  // the start
  for (int block = 1; block < 44100 / 16; ++block) {
    d->Render(16);
    for (int h = 0; h < 2; ++h)
      if (halves[h].Wait(0)) {
        // The cursor entered half h: the other one is rewritten with what follows, as
        // loud garbage would be heard if the filter read it back.
        Write(b, (1 - h) * half * 2, Tones(rate, {3000}, written, half));
        written += half;
      }
  }
  EXPECT_GE(written, 5 * half);
  auto out = d->Output();
  EXPECT_GE(BelowToneDb(out, 0, 4096, 3000), 60);
  EXPECT_GE(BelowToneDb(out, 1, out.size() / 2 - kWindow, 3000), 60);
  b->Release();
}

// The filter passes a level unchanged, mono to both sides, and a one-shot ends on time.
TEST(SoundResampling, ALevelComesOutLevelAndAOneShotEndsOnTime) {
  struct Case {
    uint32_t rate;
    uint16_t bits;
    int outFrames;  // output frames the one-shot of 1000 frames lasts
  } cases[] = {{22050, 8, 2000}, {11025, 16, 4000}, {48000, 16, 919}, {11127, 16, 3964}};
  for (const Case& c : cases) {
    Dev d;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 1000; ++i) {
      if (c.bits == 8)
        bytes.push_back(128 + 40);  // 10240
      else
        bytes.insert(bytes.end(), {0x00, 0x28});  // 10240
    }
    SoundBuffer* b = Make(d.d, c.rate, c.bits, 1, static_cast<uint32_t>(bytes.size()));
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_EQ(b->Lock(0, static_cast<uint32_t>(bytes.size()), &p1, &n1, &p2, &n2), kSoundOk);
    std::memcpy(p1, bytes.data(), n1);
    b->Unlock(p1, n1, p2, n2);
    Event stop;
    NotifyPosition at{kNotifyOffsetStop, &stop};
    b->SetNotificationPositions(1, &at);
    b->Play(0);
    d->Render(5000);
    auto out = d->Output();
    for (int i = 300; i < c.outFrames - 300; ++i) {
      ASSERT_EQ(out[2 * i], 10240) << c.rate << " frame " << i;
      ASSERT_EQ(out[2 * i + 1], 10240) << c.rate << " frame " << i;
    }
    EXPECT_NE(out[2 * (c.outFrames - 1)], 0) << c.rate;
    for (size_t i = 2 * c.outFrames; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << c.rate << " sample " << i;
    EXPECT_TRUE(stop.IsSet());
    b->Release();
  }
}

// A tone above what the output can carry is filtered out, not folded back into the band.
TEST(SoundResampling, ToneAboveTheOutputBandIsNotHeard) {
  for (auto [rate, hz] : {std::pair{48000u, 23000.0}, std::pair{96000u, 30000.0}}) {
    Dev d;
    auto samples = Tones(rate, {hz}, 0, rate / 4);
    SoundBuffer* b = Make(d.d, rate, 16, 1, static_cast<uint32_t>(samples.size() * 2));
    Write(b, 0, samples);
    ASSERT_EQ(b->Play(0), kSoundOk);
    d->Render(8192);
    auto out = d->Output();
    double energy = 0.0;
    for (size_t i = 2 * 1024; i < out.size(); ++i) energy += static_cast<double>(out[i]) * out[i];
    const double rms = std::sqrt(energy / (out.size() - 2 * 1024));
    EXPECT_LE(20.0 * std::log10(std::max(rms, 1e-9) / (20000.0 / std::sqrt(2.0))), -60.0) << rate;
    b->Release();
  }
}

// Cursor, notifications and ends count the source's own frames, exactly as straight lines do,
// through jumps, stops, restarts and a loop turned into a one-shot.
TEST(SoundResampling, CursorAndNotificationsAreThoseOfStraightLines) {
  for (uint32_t rate : {100u, 8000u, 11127u, 22050u, 96000u}) {
    std::vector<std::string> logs[2];
    std::vector<uint32_t> cursors[2];
    for (int m = 0; m < 2; ++m) {
      Dev d;
      d->Resampler = m ? Resampling::StraightLine : Resampling::BandLimited;
      d->BlockFrames = 37;
      SoundBuffer* b = Make(d.d, rate, 16, 2, 4000);
      std::vector<int16_t> noise(2000);
      for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>(i * 7919);
      Write(b, 0, noise);
      Event e[4];
      NotifyPosition at[4] = {{0, &e[0]}, {1000, &e[1]}, {3996, &e[2]}, {kNotifyOffsetStop, &e[3]}};
      ASSERT_EQ(b->SetNotificationPositions(4, at), kSoundOk);
      ASSERT_EQ(b->Play(kPlayLooping), kSoundOk);
      for (int k = 0; k < 400; ++k) {
        d->Render(13 + k % 50);
        uint32_t play = 0;
        b->GetCurrentPosition(&play, nullptr);
        cursors[m].push_back(play);
        if (k == 100) b->SetCurrentPosition(2000);
        if (k == 150) b->Stop();
        if (k == 160) b->Play(kPlayLooping);
        if (k == 250) b->Play(0);
      }
      logs[m] = d->Log();
      b->Release();
    }
    EXPECT_EQ(logs[0], logs[1]) << rate;
    EXPECT_EQ(cursors[0], cursors[1]) << rate;
  }
}

// However the output is cut into blocks (one frame, the usual, several passes of the filter
// at once), the same samples come out.
TEST(SoundResampling, OutputDoesNotDependOnTheMixersBlocks) {
  struct Case {
    uint32_t rate;
    uint16_t bits, ch;
  } cases[] = {{11025, 8, 2}, {8000, 16, 1}, {96000, 16, 2}, {11127, 16, 2}};
  for (const Case& c : cases) {
    std::vector<int16_t> outs[3];
    const int blocks[3] = {1, 441, 5000};
    for (int m = 0; m < 3; ++m) {
      Dev d;
      d->BlockFrames = blocks[m];
      const uint32_t bytes = 3001 * c.ch * c.bits / 8;
      SoundBuffer* b = Make(d.d, c.rate, c.bits, c.ch, bytes);
      void *p1, *p2;
      uint32_t n1, n2;
      ASSERT_EQ(b->Lock(0, bytes, &p1, &n1, &p2, &n2), kSoundOk);
      for (uint32_t i = 0; i < n1; ++i) static_cast<uint8_t*>(p1)[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
      ASSERT_EQ(b->Unlock(p1, n1, p2, n2), kSoundOk);
      ASSERT_EQ(b->Play(kPlayLooping), kSoundOk);
      d->Render(12000);
      outs[m] = d->Output();
      b->Release();
    }
    EXPECT_EQ(outs[0], outs[1]) << c.rate;
    EXPECT_EQ(outs[2], outs[1]) << c.rate;
  }
}

// More rates than the filter tables kept: tables of rates no buffer uses any more are dropped
// and made again, while buffers that still play keep theirs.
TEST(SoundResampling, MoreRatesThanTablesKept) {
  Dev d;
  std::vector<SoundBuffer*> playing;
  auto start = [&](uint32_t rate) {
    auto samples = Tones(rate, {1000}, 0, rate);  // a second: a whole number of periods
    SoundBuffer* b = Make(d.d, rate, 16, 1, static_cast<uint32_t>(samples.size() * 2));
    Write(b, 0, samples);
    b->Play(kPlayLooping);
    return b;
  };
  SoundBuffer* kept = start(8000);
  for (uint32_t i = 1; i <= 40; ++i) {
    playing.push_back(start(8000 + 1009 * i));
    if (i % 3 == 0) {
      playing.front()->Release();
      playing.erase(playing.begin());
    }
  }
  for (SoundBuffer* b : playing) b->Release();
  SoundBuffer* again = start(8000 + 1009);
  for (SoundBuffer* b : {kept, again}) {
    // Each heard alone.
    (b == kept ? again : kept)->SetVolume(kVolumeMin);
    b->SetVolume(0);
    d->ClearOutput();
    d->Render(4096 + kWindow);
    auto out = d->Output();
    EXPECT_GE(BelowToneDb(out, 0, 4096, 1000), 60);
  }
  kept->Release();
  again->Release();
}

// Buffers at new rates made and released on several threads while the mixer thread plays.
TEST(SoundResampling, TablesAreSharedSafelyBetweenThreads) {
  SoundDevice* dev = SoundDevice::CreateNull();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([dev, t] {
      for (int i = 0; i < 20; ++i) {
        SoundBuffer* b = Make(dev, 7000 + 331 * (t * 20 + i) + (i % 2) * 44100, 16, 1 + i % 2, 4000);
        Write(b, 0, Tones(22050, {1000}, 0, 1000));
        b->Play(kPlayLooping);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        b->SetCurrentPosition(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        b->Release();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(dev->BufferCount(), 0);
  dev->Release();
}
