/*
 * Drives voice and wave playback of TMediaPlay on a test device that mixes only when a test
 * renders, and checks the order of calls the device logged. A sound ends on a worker thread of its
 * record, so tests wait for that thread to settle before they count ends. Shell stands in for the
 * game: it counts each end and writes it into the same log, which places it among stops, sleeps
 * and releases. Hooks on device calls hold or advance a sound at one exact step. The last test
 * uses the null device instead, where time runs by itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MediaTestKit.h"

namespace {

bool Settled(tagDSBUF* r) { return !r->Thread || r->Thread->Finished(); }
// Asks whether the record has no buffer; it releases nothing. The lock is needed because a worker
// can clear Buffer at the same moment.
bool Free(tagDSBUF* r) {
  std::lock_guard<std::mutex> lock(r->Lock);
  return r->Buffer == nullptr;
}
// Gives 0 for a record without a buffer. Take the id while the sound is alive, since it cannot be
// read back after the release.
uint32_t BufferId(tagDSBUF* r) {
  std::lock_guard<std::mutex> lock(r->Lock);
  return r->Buffer ? r->Buffer->Id() : 0;
}
std::string Id(uint32_t id) { return "#" + std::to_string(id); }

// The shell's side: a flag set when PlayVoice returns true and cleared by OnVoiceEnd.
struct Shell {
  std::atomic<uint8_t> VoicePlaying{0};
  std::atomic<int> ends{0};
  // The callback keeps plain pointers to this Shell and the device, so both must outlive the last
  // end that m can report.
  void Attach(TMediaPlay& m, platform::SoundDevice* dev) {
    m.OnVoiceEnd = [this, dev](void*) {
      ++ends;
      VoicePlaying = 0;
      dev->Note("voice end");
    };
  }
};

}  // namespace

TEST(MediaplayVoice, ReplacingAVoiceMutesStopsAndEndsItBeforeTheNewOneStarts) {
  MediaRig rig;
  auto box = tools::WriteContainer({StereoRamp(44100), StereoRamp(22050, 5)});
  auto path = rig.Save("MORVANEL.vpk", box.Bytes);
  auto m = rig.Media();
  Shell shell;
  shell.Attach(*m, rig.dev);
  m->SetVoiceVolume(50);
  ASSERT_TRUE(m->PlayVoice(path, box.Offsets[0]));
  std::string first = Id(BufferId(m->VoiceBuf));
  EXPECT_TRUE(m->CheckVoice());
  rig.dev->Render(4410);
  // Dropping the first start from the log makes index 0 the first call of the replacement, which
  // must be the mute.
  rig.dev->ClearLog();
  ASSERT_TRUE(m->PlayVoice(path, box.Offsets[1]));
  std::string second = Id(BufferId(m->VoiceBuf));
  ASSERT_NE(first, second);
  int mute = rig.Find("volume " + first + " -10000");
  int sleep40 = rig.Find("sleep 40", mute);
  int stop = rig.Find("stop " + first, sleep40);
  int sleep10 = rig.Find("sleep 10", stop);
  int end = rig.Find("voice end", stop);
  // Each search starts at the index of the step before it, so a step out of order is not found.
  // The second sleep and the end may come in either order after the stop; the new buffer must
  // follow both.
  int create = rig.Find("create " + second, std::max(end, sleep10));
  int play = rig.Find("play " + second, create);
  int volume = rig.Find("volume " + second + " -1386", play);
  EXPECT_EQ(mute, 0);
  for (int at : {sleep40, stop, sleep10, end, create, play, volume}) EXPECT_GT(at, 0);
  EXPECT_EQ(shell.ends, 1);
  EXPECT_EQ(rig.Count("release " + first), 1);
  // The count above proves that the release is in the log; this line only places it before the new
  // buffer.
  EXPECT_LT(rig.Find("release " + first), create);
  m->StopVoice();
  ASSERT_TRUE(WaitFor([&] { return Settled(m->VoiceBuf); }));
  EXPECT_EQ(shell.ends, 2);
}

TEST(MediaplayVoice, AVoiceThatEndedByItselfIsReplacedWithoutSleeping) {
  MediaRig rig;
  auto path = rig.Save("v.vpk", StereoRamp(441));
  auto m = rig.Media();
  Shell shell;
  shell.Attach(*m, rig.dev);
  ASSERT_TRUE(m->PlayVoice(path, 0));
  // Twice the length of the voice, so it runs out without a stop.
  rig.dev->Render(882);
  ASSERT_TRUE(WaitFor([&] { return Settled(m->VoiceBuf); }));
  EXPECT_EQ(shell.ends, 1);
  EXPECT_FALSE(m->CheckVoice());
  ASSERT_TRUE(m->PlayVoice(path, 0));
  EXPECT_EQ(rig.clock.slept, 0u);
  rig.dev->Render(882);
  ASSERT_TRUE(WaitFor([&] { return Settled(m->VoiceBuf); }));
  EXPECT_EQ(shell.ends, 2);  // exactly once per voice
  m->StopVoice();
  EXPECT_EQ(rig.clock.slept, 0u);
  EXPECT_EQ(shell.ends, 2);
}

TEST(MediaplayVoice, StopVoiceSilencesStopsAndEndsOnce) {
  MediaRig rig;
  auto path = rig.Save("v.vpk", StereoRamp(44100));
  auto m = rig.Media();
  Shell shell;
  shell.Attach(*m, rig.dev);
  m->StopVoice();  // none plays: at once, no end
  EXPECT_EQ(rig.clock.slept, 0u);
  EXPECT_EQ(shell.ends, 0);
  ASSERT_TRUE(m->PlayVoice(path, 0));
  std::string id = Id(BufferId(m->VoiceBuf));
  m->StopVoice();
  // 40 after the mute and 10 after the stop.
  EXPECT_EQ(rig.clock.slept, 50u);
  int mute = rig.Find("volume " + id + " -10000");
  EXPECT_GE(mute, 0);
  EXPECT_LT(mute, rig.Find("stop " + id));
  EXPECT_LT(rig.Find("sleep 40", mute), rig.Find("stop " + id));
  ASSERT_TRUE(WaitFor([&] { return Settled(m->VoiceBuf); }));
  EXPECT_EQ(shell.ends, 1);
  EXPECT_TRUE(Free(m->VoiceBuf));
  m->StopVoice();
  EXPECT_EQ(shell.ends, 1);
}

TEST(MediaplayVoice, VoiceSwitchesRefuseToPlay) {
  MediaRig rig;
  auto path = rig.Save("v.vpk", StereoRamp(441));
  auto m = rig.Media();
  m->VoiceEnabled = false;
  EXPECT_FALSE(m->PlayVoice(path, 0));
  m->VoiceEnabled = true;
  m->SetVoiceVolume(0);
  EXPECT_FALSE(m->PlayVoice(path, 0));
  m->SetVoiceVolume(100);
  // The switch is on and the volume is 100 again, so only the offset can be the reason for this
  // refusal.
  EXPECT_FALSE(m->PlayVoice(path, 12345));
  EXPECT_EQ(rig.Count("play #"), 0);
}

// A voice shorter than what the device mixes before PlayVoice returns ends first; the game
// must still learn of that end after it has learnt of the start.
TEST(MediaplayVoice, AVoiceEndingBeforePlayVoiceReturnsIsReportedAfterTheStart) {
  MediaRig rig;
  auto path = rig.Save("v.vpk", StereoRamp(10));
  auto m = rig.Media();
  Shell shell;
  shell.Attach(*m, rig.dev);
  // Mix inside the voice's SetVolume, which comes after Play and before the return.
  rig.dev->SetHook([&](const char* op, uint32_t) {
    // Mixing 441 frames here uses up the 10-frame voice while PlayVoice is still running.
    if (std::string(op) == "volume") rig.dev->Render(441);
  });
  bool started = m->PlayVoice(path, 0);
  rig.dev->SetHook(nullptr);
  ASSERT_TRUE(started);
  // An end reported before the return would have its 0 overwritten by this 1, and the flag would
  // stay set with nothing playing.
  shell.VoicePlaying = 1;  // the shell sets its flag on the return
  ASSERT_TRUE(WaitFor([&] { return Settled(m->VoiceBuf); }));
  m->Interval();  // the frame loop's next pass
  EXPECT_EQ(shell.VoicePlaying, 0);
  EXPECT_EQ(shell.ends, 1);
  m->Interval();
  EXPECT_EQ(shell.ends, 1);
}

TEST(MediaplayVoice, ASoundWhoseStopPositionIsRefusedIsNotStarted) {
  for (bool noInterface : {false, true}) {
    MediaRig rig;
    auto path = rig.Save("v.wav", StereoRamp(441));
    auto m = rig.Media();
    Shell shell;
    shell.Attach(*m, rig.dev);
    if (noInterface) rig.dev->Faults.FailNotifyInterface = true;
    else rig.dev->Faults.FailNotifyPositions = true;
    EXPECT_EQ(m->PlayWave(path, 0, -1), -1);
    EXPECT_TRUE(Free(m->WavChannels[0]));
    EXPECT_FALSE(m->PlayVoice(path, 0));
    EXPECT_FALSE(m->PlayVoice(path, 0));  // and the next one does not hang
    EXPECT_EQ(rig.Count("play #"), 0);
    EXPECT_EQ(rig.dev->BufferCount(), 1);  // only the primary buffer is left
    rig.dev->Faults = platform::SoundFaults{};
    // Getting channel 0 again shows that the failed start did not keep it occupied.
    EXPECT_EQ(m->PlayWave(path, 0, -1), 0);
  }
}

TEST(MediaplayVoice, ALostBufferIsRestoredAndLockedAgain) {
  MediaRig rig;
  auto path = rig.Save("v.wav", StereoRamp(441));
  auto m = rig.Media();
  rig.dev->Faults.BufferLostLocks = 1;
  ASSERT_EQ(m->PlayWave(path, 0, -1), 0);
  EXPECT_LT(rig.Find("lost"), rig.Find("restore #"));
  rig.dev->Faults.FailLock = true;
  EXPECT_EQ(m->PlayWave(path, 0, -1), -1);
  // Channel 0 still holds the first sound, so the refused one was given channel 1.
  EXPECT_TRUE(Free(m->WavChannels[1]));
}

// The worker's release of a buffer and the main thread's stop of it never interleave: the
// release is held inside the end work while the main thread stops every channel.
TEST(MediaplayVoice, StoppingWhileTheWorkerReleasesIsSafe) {
  MediaRig rig;
  auto path = rig.Save("v.wav", StereoRamp(441));
  auto m = rig.Media();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m->PlayWave(path, 0, -1), i);
  std::mutex mx;
  std::condition_variable cv;
  bool inRelease = false, go = false;
  uint32_t held = BufferId(m->WavChannels[1]);
  rig.dev->SetHook([&](const char* op, uint32_t id) {
    // Only the buffer of channel 1 is held; the other two workers release theirs freely.
    if (std::string(op) != "release" || id != held) return;
    std::unique_lock<std::mutex> l(mx);
    inRelease = true;
    cv.notify_all();
    cv.wait(l, [&] { return go; });
  });
  rig.dev->Render(882);  // all three end; the worker of channel 1 waits inside Release
  {
    std::unique_lock<std::mutex> l(mx);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(3), [&] { return inRelease; }));
  }
  // These calls may block on the held record, so they run on their own thread while this one stays
  // free to set go.
  std::thread main([&] {
    m->StopWaveAll();
    m->StopVoice();
    m->SetVolume(m->WavChannels[1], 100, 50);
  });
  // Gives the calls time to reach the held record before the release goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> l(mx);
    go = true;
  }
  cv.notify_all();
  main.join();
  // The hook refers to locals of this test, which are destroyed before the rig is.
  rig.dev->SetHook(nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WaitFor([&] { return Free(m->WavChannels[i]); }));
}

TEST(MediaplayVoice, TheDestructorStopsEverythingAndWaitsForTheWorkers) {
  MediaRig rig;
  auto path = rig.Save("v.wav", StereoRamp(44100));
  // Declared outside the block because the destructor of m still calls the voice end.
  Shell shell;
  {
    auto m = rig.Media();
    shell.Attach(*m, rig.dev);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(m->PlayWave(path, 0, -1), i);
    ASSERT_TRUE(m->PlayVoice(path, 0));
  }
  EXPECT_EQ(shell.ends, 1);
  EXPECT_EQ(rig.dev->BufferCount(), 0);
  // Eight wave channels and one voice.
  EXPECT_EQ(rig.Count("stop #"), 9);
}

// Headless runs of the game play through the null device in real time.
TEST(MediaplayVoice, TheNullDeviceEndsAVoiceInRealTime) {
  TempDir dir;
  std::string path = dir.path + "/v.vpk";
  // 2205 samples at 22050 a second last a tenth of a second, well within the wait below.
  tools::SaveBytes(path, tools::PcmWave(22050, 16, 1, tools::Ramp16(2205, 1)));
  std::atomic<int> ends{0};
  TMediaPlay m;
  ASSERT_TRUE(m.SetDirectSound(true));
  ASSERT_EQ(m.DSound->Backend(), platform::SoundBackend::Null);
  m.OnVoiceEnd = [&](void*) { ++ends; };
  ASSERT_TRUE(m.PlayVoice(path, 0));
  EXPECT_TRUE(WaitFor([&] { return ends == 1; }));
  EXPECT_FALSE(m.CheckVoice());
}
