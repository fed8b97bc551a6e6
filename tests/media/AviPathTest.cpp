// The AVI path: idle in the game, and, when started, frames at a fixed 66 ms, sound to its
// last sample, and every start that fails releasing what it took.
#include <gtest/gtest.h>

#include "StreamRig.h"
#include "tools/AviWriter.h"

namespace {

// A 100-frame movie with 3 s of 44.1 kHz stereo sound.
std::string SaveMovie(StreamRig& rig, std::vector<int16_t>* sound = nullptr, const std::string& name = "m.avi") {
  tools::AviMovie movie;
  // The sound lasts 3 s, while 100 frames at 66 ms take 6.6 s, so picture and sound end at
  // different times.
  std::vector<int16_t> pcm = Pattern(3 * 44100, 9);
  movie.audioFormat = tools::WsmPcmFormat(2, 44100, 16);
  movie.audio = Le16(pcm);
  // Hands back the samples as they were before packing into bytes, so a test can compare them one
  // by one with the device's output.
  if (sound) *sound = pcm;
  std::string path = rig.dir.path + "/" + name;
  EXPECT_TRUE(movie.Save(path));
  return path;
}

}  // namespace

TEST(AviPath, IdleItDoesNothing) {
  StreamRig rig;
  auto m = rig.Media();
  TAviSurface window;
  // Counted after the set-up, so only lines added by the idle calls below can make the final
  // comparison fail.
  const size_t lines = rig.Log().size();
  for (int i = 0; i < 3; ++i) m->Interval();
  m->AviScreenChange(&window);
  m->StopAVI();
  EXPECT_FALSE(m->AVIPlaying);
  EXPECT_EQ(window.OpenDCs, 0);
  EXPECT_TRUE(window.Drawn.empty());
  EXPECT_EQ(rig.Log().size(), lines);
  EXPECT_EQ(rig.sclock.slept.load(), 0u);
}

TEST(AviPath, DrawsTheDueFrameAtASteady66Milliseconds) {
  StreamRig rig;
  auto m = rig.Media();
  TAviSurface window;
  ASSERT_EQ(m->PlayAVI(&window, nullptr, SaveMovie(rig)), 0);
  EXPECT_TRUE(m->AVIPlaying);
  EXPECT_EQ(window.OpenDCs, 1);
  // PlayAVI draws frame 0 itself, before any AviInterval call.
  ASSERT_EQ(window.Drawn, std::vector<int>{0});
  EXPECT_EQ(m->PlayAVI(&window, nullptr, rig.dir.path + "/m.avi"), -1);  // one at a time

  struct Step {
    uint32_t at;  // ms after the start
    int drawn;    // the frame drawn, -1 for none
  } steps[] = {{1000, 15}, {1010, -1}, {1510, 22}, {1515, -1}};
  // The due frame is the elapsed time divided by 66, rounded down: 1000 / 66 = 15.2 gives 15, and
  // 1510 / 66 = 22.9 gives 22, not 23. At 1010 and 1515 ms the due frame is still the one on
  // screen, so nothing is drawn. Going from 15 to 22 also shows that late frames are skipped, not
  // caught up.
  for (const Step& s : steps) {
    size_t before = window.Drawn.size();
    rig.sclock.now = m->AVIStartTime + s.at;
    m->AviInterval();
    if (s.drawn < 0) {
      EXPECT_EQ(window.Drawn.size(), before) << s.at;
    } else {
      ASSERT_EQ(window.Drawn.size(), before + 1) << s.at;
      EXPECT_EQ(window.Drawn.back(), s.drawn) << s.at;
    }
  }
  // The mask drops the top byte of the pixel, so only the 24 colour bits are compared.
  EXPECT_EQ(window.Pixels[300 * 800 + 400] & 0xFFFFFF, tools::AviFrameColour(22));
  m->StopAVI();
  EXPECT_FALSE(m->AVIPlaying);
  EXPECT_EQ(window.OpenDCs, 0);
}

TEST(AviPath, VideoEndsTwelveFramesEarlyAndTheSoundPlaysToItsLastSample) {
  StreamRig rig;
  auto m = rig.Media();
  // Atomic because the end may be reported from another thread while the test waits.
  std::atomic<int> ends{0};
  m->OnAviEnd = [&](void* sender) {
    EXPECT_EQ(sender, m.get());
    ++ends;
  };
  TAviSurface window;
  std::vector<int16_t> sound;
  ASSERT_EQ(m->PlayAVI(&window, nullptr, SaveMovie(rig, &sound)), 0);
  rig.Watch(m->AVIBuf, true);
  // Each step lands exactly on a frame boundary. Frames 1 to 87 are drawn; from step 88, which is
  // 100 - 12, the video is over and the remaining calls must draw nothing.
  for (uint32_t f = 1; f <= 90; ++f) {
    rig.sclock.now = m->AVIStartTime + f * 66;
    m->AviInterval();
  }
  EXPECT_EQ(window.Drawn.back(), 87);
  EXPECT_EQ(window.OpenDCs, 0);  // the video part is over
  EXPECT_TRUE(m->AVIPlaying);    // the sound is not
  TAviSurface other;
  m->AviScreenChange(&other);  // takes no device context once the video has ended
  EXPECT_EQ(other.OpenDCs, 0);

  rig.Play(5000);
  // With the video already over, the end of the sound is what clears AVIPlaying. It is waited for,
  // not read once, since it need not happen before Play returns.
  EXPECT_TRUE(WaitFor([&] { return !m->AVIPlaying; }));
  EXPECT_EQ(ends.load(), 1);
  std::vector<int16_t> out = rig.dev->Output();
  const size_t frames = sound.size() / 2;
  // Room for the 3 s of sound plus 1 s of silence, two values per frame; the 5 s played above
  // cover both.
  ASSERT_GE(out.size(), 2 * (frames + 44100));
  size_t bad = 0;
  // Mismatches are summed so that wrong sound gives one failure with a count, not one for each
  // sample.
  for (size_t i = 0; i < 2 * frames; ++i) bad += out[i] != sound[i];
  EXPECT_EQ(bad, 0u) << "the sound's samples are all heard";
  // After the last sample the output must be pure silence, with no stale buffer contents repeated.
  for (size_t i = 2 * frames; i < 2 * (frames + 44100); ++i) ASSERT_EQ(out[i], 0) << i;
  EXPECT_EQ(rig.dev->BufferCount(), 1);
  EXPECT_EQ(m->AVIFile, nullptr);
}

TEST(AviPath, MovesItsDrawingToTheNewWindowWhileTheVideoRuns) {
  StreamRig rig;
  auto m = rig.Media();
  TAviSurface a, b;
  ASSERT_EQ(m->PlayAVI(&a, nullptr, SaveMovie(rig)), 0);
  m->AviScreenChange(&b);
  EXPECT_EQ(a.OpenDCs, 0);
  EXPECT_EQ(b.OpenDCs, 1);
  // 200 / 66 = 3.03, so frame 3 is due. It is the sole entry in the new window's list, so the
  // switch itself draws nothing there.
  rig.sclock.now = m->AVIStartTime + 200;
  m->AviInterval();
  EXPECT_EQ(b.Drawn, std::vector<int>{3});
  m->StopAVI();
  EXPECT_EQ(b.OpenDCs, 0);
}

TEST(AviPath, RefusedStartsReleaseWhatTheyTook) {
  StreamRig rig;
  auto m = rig.Media();
  TAviSurface window;
  tools::AviMovie silent;
  silent.frames = 20;
  ASSERT_TRUE(silent.Save(rig.dir.path + "/silent.avi"));
  tools::AviMovie unknown;
  unknown.frames = 20;
  unknown.audioFormat = tools::WsmPcmFormat(1, 22050, 16);
  // The format tag is stored low byte first, so these two bytes make 0x1234.
  unknown.audioFormat[0] = 0x34;  // a format no codec decodes
  unknown.audioFormat[1] = 0x12;
  unknown.audioFormat[12] = 0;  // block align 256
  unknown.audioFormat[13] = 1;
  // Forty whole blocks of 256 bytes, so the data agrees with the block align and only the tag is
  // unusual.
  unknown.audio.assign(256 * 40, 0x11);
  ASSERT_TRUE(unknown.Save(rig.dir.path + "/unknown.avi"));
  SaveMovie(rig);

  struct Case {
    const char* what;
    std::string file;
    // Left null where the file itself causes the failure; the loop tests it before calling.
    std::function<void(platform::SoundFaults&)> fault;
    int result;
  } cases[] = {
      {"missing file", rig.dir.path + "/none.avi", nullptr, platform::kAviErrFileOpen},
      {"no sound", rig.dir.path + "/silent.avi", nullptr, platform::kAviErrNoAudio},
      {"no codec for the sound", rig.dir.path + "/unknown.avi", nullptr, kAviErrNoCodec},
      {"buffer refused", rig.dir.path + "/m.avi", [](platform::SoundFaults& f) { f.FailCreateBuffer = true; }, kAviErrSound},
      {"no notify interface", rig.dir.path + "/m.avi", [](platform::SoundFaults& f) { f.FailNotifyInterface = true; },
       kAviErrNotify},
      {"lock refused", rig.dir.path + "/m.avi", [](platform::SoundFaults& f) { f.FailLock = true; }, kAviErrSound},
      {"positions refused", rig.dir.path + "/m.avi", [](platform::SoundFaults& f) { f.FailNotifyPositions = true; },
       kAviErrSound},
  };
  // All cases share one media object and one window, so anything a refused start left behind would
  // also show in the cases after it.
  for (auto& c : cases) {
    if (c.fault) c.fault(rig.dev->Faults);
    int rc = m->PlayAVI(&window, nullptr, c.file);
    EXPECT_EQ(rc, c.result) << c.what;
    EXPECT_FALSE(m->AVIPlaying) << c.what;
    EXPECT_EQ(window.OpenDCs, 0) << c.what;
    EXPECT_EQ(rig.dev->BufferCount(), 1) << c.what;
    EXPECT_EQ(m->AVIBuf->hAcm, nullptr) << c.what;
    // Clears the fault so that the next case fails for its own reason alone.
    rig.dev->Faults = platform::SoundFaults{};
  }
  // After seven refusals an ordinary start must still succeed on the same object.
  EXPECT_EQ(m->PlayAVI(&window, nullptr, rig.dir.path + "/m.avi"), 0);
  m->StopAVI();
}

TEST(AviPath, ImaAdpcmSoundPlaysThroughItsCodec) {
  StreamRig rig;
  auto m = rig.Media();
  TAviSurface window;
  tools::AviMovie movie;
  movie.frames = 30;
  const uint32_t frames = 22050;
  std::vector<int16_t> pcm = Sine(frames, 1);
  movie.audioFormat = tools::WsmImaAdpcmFormat(1, 22050, 512);
  movie.audio = tools::EncodeImaAdpcm(pcm.data(), frames, 1, 512);
  ASSERT_TRUE(movie.Save(rig.dir.path + "/ima.avi"));
  ASSERT_EQ(m->PlayAVI(&window, nullptr, rig.dir.path + "/ima.avi"), 0);
  tagDSBUF* r = m->AVIBuf;
  EXPECT_NE(r->hAcm, nullptr);
  // A half holds a whole number of decoded blocks: the count of 512-byte blocks times the size
  // each has once decoded.
  EXPECT_EQ(r->HalfSize, r->SamplesPerHalf * r->hAcm->OutputSize(512));
  rig.Watch(r, true);
  rig.Play(4500);
  EXPECT_TRUE(WaitFor([&] { return !m->AVIPlaying; }));
  std::vector<int16_t> out = rig.dev->Output();
  int loud = 0;
  // ADPCM is lossy, so the output can't be compared sample by sample as with PCM; counting loud
  // values in the first 88200 is enough to tell the sine from silence.
  for (size_t i = 0; i < 2 * 44100 && i < out.size(); ++i) loud += std::abs(out[i]) > 2000;
  EXPECT_GT(loud, 10000);  // the sine is heard
  EXPECT_EQ(rig.dev->BufferCount(), 1);
}

TEST(AviPath, CheckDrawsTheFirstFrame) {
  StreamRig rig;
  auto m = rig.Media();
  TAviSurface window;
  EXPECT_TRUE(m->CheckAVI(&window, SaveMovie(rig)));
  EXPECT_EQ(window.Drawn, std::vector<int>{0});
  EXPECT_EQ(window.Pixels[0] & 0xFFFFFF, tools::AviFrameColour(0));
  // CheckAVI gives its device context back before it returns, so no StopAVI is needed.
  EXPECT_EQ(window.OpenDCs, 0);
  EXPECT_FALSE(m->CheckAVI(&window, rig.dir.path + "/none.avi"));
  auto silent = rig.Media(false);
  // The same missing file gave false above, so the result here comes from the absent device.
  EXPECT_TRUE(silent->CheckAVI(&window, rig.dir.path + "/none.avi"));  // no device: true untested
}

TEST(AviPath, TimerModeDrawsOnTheTimersThread) {
  StreamRig rig;
  auto m = rig.Media();
  TAviSurface window;
  // Set before PlayAVI, which then starts the timer; the test never calls AviInterval itself.
  m->AVITimerMode = true;
  ASSERT_EQ(m->PlayAVI(&window, nullptr, SaveMovie(rig)), 0);
  ASSERT_NE(m->AVITimer, nullptr);
  EXPECT_EQ(m->AVITimer->Interval, 66);
  EXPECT_TRUE(m->AVITimer->Enabled);
  EXPECT_TRUE(WaitFor([&] {
    // The timer's thread adds to Drawn, so it is read under the window's lock.
    std::lock_guard<std::mutex> lock(window.Lock);
    return window.Drawn.size() >= 2;
  }));
  m->StopAVI();
  EXPECT_FALSE(m->AVITimer->Enabled);
  std::lock_guard<std::mutex> lock(window.Lock);
  // Stops the test here if the list is short, since the next lines index into it.
  ASSERT_GE(window.Drawn.size(), 2u);
  EXPECT_EQ(window.Drawn[0], 0);  // the first tick finds frame -1 and draws nothing
  EXPECT_EQ(window.Drawn[1], 1);
  EXPECT_EQ(window.OpenDCs, 0);
}
