// The form's answers to the player's and the media player's events, each as a table, on a
// pumped sound device, the headless window and small data files of the writers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ShellKit.h"
#include "graphics/Dibbox.h"
#include "media/MediaTestKit.h"
#include "media/Mediaplay.h"
#include "platform/Window.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"
#include "shell/Tarcfiles.h"
#include "tools/ArchiveWriter.h"
#include "tools/MovieWriter.h"
#include "tools/WaveWriter.h"
#include "tools/WsmWriter.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The cue a voice-cue record leaves in the player: length, type, the 10-byte key.
std::vector<uint8_t> Cue(int8_t length, const tools::VoiceKey& key) {
  // Length at 0, type at 1 and key from 2 on fill only the front; the rest of the 63 bytes stay
  // zero.
  std::vector<uint8_t> c(63, 0);
  // The signed length goes in as its bit pattern, so -128 becomes the byte 0x80 of the negative
  // case.
  c[0] = static_cast<uint8_t>(length);
  c[1] = '#';
  std::copy(key.begin(), key.end(), c.begin() + 2);
  return c;
}

// A form on a pumped sound device with a voice pack of two voices (the second damaged).
struct VoiceRig {
  World world;
  MediaRig media;
  std::unique_ptr<TMediaPlay> m = media.Media();
  // Declared after the player and the device, so it is destroyed before them; the world's files
  // outlive all three.
  TMainForm form;
  tools::VoiceKey good = tools::MakeVoiceKey("AKIR", 1, 2, 3);
  tools::VoiceKey bad = tools::MakeVoiceKey("AKIR", 1, 2, 4);
  explicit VoiceRig(uint32_t frames = 44100) {
    // The damaged voice is packed under a key of its own: it is found in the index, and the
    // failure comes only when it is to be played.
    std::vector<tools::VoiceItem> voices = {{good, StereoRamp(frames), {}}, {bad, Bytes("not a wave"), {}}};
    world.Put("inst", "MORVANEL.vpk", tools::WriteVpk(voices));
    form.VoicePackPath = platform::HostPathToName(world.Path("inst", "MORVANEL.vpk"));
    // Reads the pack named by VoicePackPath, so the file must be written and the path set first.
    form.LoadVoiceIndex();
    form.Media = m.get();
    form.BindVoiceEnd();
  }
  ~VoiceRig() {
    // The voice's worker may still be running after the stop. The wait lets it finish (or finds no
    // buffer or no thread) before the form it reports to loses its player and is destroyed.
    m->StopVoice();
    WaitFor([&] { return !m->VoiceBuf || !m->VoiceBuf->Thread || m->VoiceBuf->Thread->Finished(); });
    form.Media = nullptr;
  }
};

}  // namespace

// The result 0 covers both a voice that started and a cue with nothing to play (short or negative
// length, voices off, '_' key, no index). The result 1 means a voice was wanted but could not be
// found or played. The result alone does not tell whether anything sounds, hence the separate
// plays column.
TEST(ShellVoice, PlayLineVoiceTable) {
  struct Case {
    const char* what;
    int8_t length;
    bool underscore, missingKey, damaged, voicesOff, noIndex;
    int result;
    bool plays;
  } cases[] = {
      {"a cue of the voice", 12, false, false, false, false, false, 0, true},
      {"length 0", 0, false, false, false, false, false, 0, false},
      {"length 7", 7, false, false, false, false, false, 0, false},
      {"length 0x80 (negative)", -128, false, false, false, false, false, 0, false},
      {"voices switched off", 12, false, false, false, true, false, 0, false},
      {"a line without voice", 12, true, false, false, false, false, 0, false},
      {"no voice index", 12, false, false, false, false, true, 0, false},
      {"a key not in the index", 12, false, true, false, false, false, 1, false},
      {"a voice that does not play", 12, false, false, true, false, false, 1, false},
  };
  for (const auto& c : cases) {
    // A new rig for each case, since a case may switch voices off, free the index or leave a voice
    // playing.
    VoiceRig rig;
    tools::VoiceKey key = c.damaged ? rig.bad : rig.good;
    // The mark of a line without voice is the key's first byte; the rest of the key still matches
    // the good voice.
    if (c.underscore) key[0] = '_';
    if (c.missingKey) key = tools::MakeVoiceKey("NONE", 0, 0, 0);
    if (c.voicesOff) rig.m->VoiceEnabled = false;
    if (c.noIndex) rig.form.FreeIndexes();
    auto cue = Cue(c.length, key);
    EXPECT_EQ(rig.form.PlayLineVoice(cue.data()), c.result) << c.what;
    // The player's own state, the form's flag and the form's answer must all agree, also after a
    // failed start.
    EXPECT_EQ(rig.m->CheckVoice(), c.plays) << c.what;
    EXPECT_EQ(rig.form.VoicePlaying.load(), c.plays ? 1 : 0) << c.what;
    EXPECT_EQ(rig.form.IsVoicePlaying(nullptr), c.plays) << c.what;
  }
}

TEST(ShellVoice, TheFlagFollowsTheVoiceToItsEnd) {
  VoiceRig rig(441);
  auto cue = Cue(12, rig.good);
  ASSERT_EQ(rig.form.PlayLineVoice(cue.data()), 0);
  EXPECT_TRUE(rig.form.IsVoicePlaying(nullptr));
  // Voices switched off on the settings page: no longer playing, though it still sounds.
  rig.m->VoiceEnabled = false;
  // The answer depends on VoiceEnabled as well as on the flag, so switching voices off changes it
  // without stopping the buffer.
  EXPECT_FALSE(rig.form.IsVoicePlaying(nullptr));
  rig.m->VoiceEnabled = true;
  // Sound advances only when the test renders; 882 frames are twice the voice's 441 and so run
  // past its end.
  rig.media.dev->Render(882);
  // The flag is cleared from the voice's worker thread, so it is polled for rather than read once.
  ASSERT_TRUE(WaitFor([&] { return rig.form.VoicePlaying.load() == 0; }));
  EXPECT_FALSE(rig.form.IsVoicePlaying(nullptr));
  // The stop request clears it at once.
  ASSERT_EQ(rig.form.PlayLineVoice(cue.data()), 0);
  rig.form.StopVoice(nullptr);
  EXPECT_FALSE(rig.form.IsVoicePlaying(nullptr));
}

TEST(ShellVoice, AVoiceThatEndsWhileItStartsLeavesTheFlagClear) {
  VoiceRig rig(10);
  // The device mixes the whole voice inside PlayVoice, before the form could set its flag.
  rig.media.dev->SetHook([&](const char* op, uint32_t) {
    // Rendering 441 frames on the volume call uses up the 10-frame voice while PlayLineVoice has
    // not yet returned.
    if (std::string(op) == "volume") rig.media.dev->Render(441);
  });
  auto cue = Cue(12, rig.good);
  // A voice that is already over still counts as started, so the result is 0.
  EXPECT_EQ(rig.form.PlayLineVoice(cue.data()), 0);
  rig.media.dev->SetHook(nullptr);
  // Its worker ends it before or after the flag is set; either way the flag ends clear by
  // the frame loop's next pass, and stays clear.
  ASSERT_TRUE(WaitFor([&] { return rig.m->VoiceBuf->Thread->Finished(); }));
  rig.m->Interval();
  EXPECT_EQ(rig.form.VoicePlaying.load(), 0);
  rig.m->Interval();
  EXPECT_EQ(rig.form.VoicePlaying.load(), 0);
}

// Short voices played back to back while another thread mixes: the flag never stays set
// after the last voice is over.
TEST(ShellVoice, ShortVoicesRepeatedEndWithTheFlagClear) {
  World world;
  platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
  // Installed before the player is made, so that the player opens this device.
  platform::SoundDevice::InstallTestDevice(dev);
  platform::TestClock clock;
  {
    platform::ScopedClock scoped(&clock);
    auto m = std::make_unique<TMediaPlay>();
    m->SetDirectSound(true);
    auto key = tools::MakeVoiceKey("MINA", 0, 0, 1);
    // 64 frames last two of the mixer's passes of 32, so voices often end close to the next start.
    world.Put("inst", "MORVANEL.vpk", tools::WriteVpk({{key, StereoRamp(64), {}}}));
    TMainForm form;
    form.VoicePackPath = platform::HostPathToName(world.Path("inst", "MORVANEL.vpk"));
    form.LoadVoiceIndex();
    form.Media = m.get();
    form.BindVoiceEnd();
    std::atomic<bool> run{true};
    std::thread mixer([&] {
      while (run) {
        dev->Render(32);
        std::this_thread::yield();
      }
    });
    auto cue = Cue(12, key);
    for (int i = 0; i < 40; ++i) {
      form.PlayLineVoice(cue.data());
      (void)form.IsVoicePlaying(nullptr);
      // Pauses of 0, 200, 400 and 600 microseconds in turn make the next start fall at different
      // points of the voice before it.
      std::this_thread::sleep_for(std::chrono::microseconds(200 * (i % 4)));
    }
    // The mixer must still run here: without its rendering the last voice would never reach its
    // end. Only then is it stopped and joined.
    ASSERT_TRUE(WaitFor([&] { return !m->CheckVoice(); }));
    run = false;
    mixer.join();
    ASSERT_TRUE(WaitFor([&] { return !m->VoiceBuf->Thread || m->VoiceBuf->Thread->Finished(); }));
    m->Interval();
    EXPECT_EQ(form.VoicePlaying.load(), 0);
    form.Media = nullptr;
  }
  // The inner block has already destroyed the form and the player, and the mixer is joined, so
  // nothing uses the device when it is released.
  platform::SoundDevice::InstallTestDevice(nullptr);
  dev->Release();
}

// The steps share one form, so each starts from the state the last one left. Mode 7 changes
// nothing, mode 0 clears GrabMode but not HeelMode, and so the heel flag set in the fourth step is
// still 1 in the last two.
TEST(ShellEvents, CursorModes) {
  struct Step {
    const char* what;
    int mode;
    int cursor;
    uint8_t grab, heel;
  } steps[] = {
      {"grab", 2, 2, 1, 0},    {"unknown", 7, 2, 1, 0}, {"arrow", 0, -2, 0, 0},
      {"heel", 1, 5, 0, 1},    {"grab", 2, 2, 1, 1},    {"arrow: heel stays", 0, -2, 0, 1},
  };
  World world;
  TMainForm form;
  // Set once: the first step shows that a known mode clears it, the later ones that it stays 0.
  form.ClickFeedback = 1;
  for (const auto& s : steps) {
    form.SetCursorMode(s.mode);
    EXPECT_EQ(form.Cursor, s.cursor) << s.what;
    EXPECT_EQ(form.GrabMode, s.grab) << s.what;
    EXPECT_EQ(form.HeelMode, s.heel) << s.what;
    if (s.mode >= 0 && s.mode <= 2) {
      EXPECT_EQ(form.ClickFeedback, 0) << s.what;
    }
  }
}

// Names match without regard to case and with or without the extension: "Door.wav" finds "door". A
// name with a further path part, "se01.wav\x", finds nothing.
TEST(ShellEvents, EffectsByNameFromTheContainer) {
  World world;
  MediaRig media;
  auto m = media.Media();
  auto wrc = tools::WriteWrc({{"SE01", StereoRamp(441), {}}, {"door", StereoRamp(441, 7), {}}});
  world.Put("inst", "MORVANEL.Wrc", wrc);
  TMainForm form;
  form.LoadWaveIndex(platform::HostPathToName(world.Path("inst", "MORVANEL.Wrc")));
  struct Case {
    const char* name;
    int plays;  // buffers started
  } cases[] = {{"SE01.WAV", 1}, {"se01", 1}, {"Door.wav", 1}, {"missing.wav", 0}, {"se01.wav\\x", 0}};
  // Without a media player nothing happens at all.
  form.PlaySE("se01", 100);
  form.Media = m.get();
  for (const auto& c : cases) {
    // The device's log keeps growing, so each case counts only the starts it added.
    int before = media.Count("play #");
    form.PlaySE(c.name, 80);
    EXPECT_EQ(media.Count("play #") - before, c.plays) << c.name;
  }
  int stops = media.Count("stop #");
  // The name "0" is a request to stop, not an effect; the effects started by the table are there
  // to be stopped.
  form.PlaySE("0", 0);
  EXPECT_GT(media.Count("stop #"), stops);
  m->StopWaveAll();
  form.Media = nullptr;
}

TEST(ShellEvents, MusicRequests) {
  World world;
  MediaRig media;
  auto m = media.Media();
  tools::WsmFile f;
  f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), tools::Ramp16(44100, 2));
  // Both tracks use the single wave at index 0, yet they count as two, which is what SetWSMFile
  // returns.
  f.tracks = {{"one", 0}, {"two", 0}};
  ASSERT_TRUE(f.Save(platform::HostPathToName(world.Path("inst", "MORVANEL.WSM"))));
  ASSERT_EQ(m->SetWSMFile(platform::HostPathToName(world.Path("inst", "MORVANEL.WSM"))), 2);
  TMainForm form;
  form.PlayBGM(1);  // no media player: nothing
  form.Media = m.get();
  // The volume setting reaches the player with the next music request.
  form.SystemData.BGMVolume = 70;
  form.PlayBGM(2);
  EXPECT_EQ(m->WSMVolume, 70);
  EXPECT_EQ(m->GetWSMTrack(), 2);
  // -1 begins a fade from level 100 in steps of 2, while 0 ends the music at once, resets the
  // level and drops the sound buffer.
  form.PlayBGM(-1);
  EXPECT_EQ(m->FadeLevel, 100);
  EXPECT_EQ(m->FadeStep, 2);
  form.PlayBGM(0);
  EXPECT_EQ(m->FadeLevel, 0);
  {
    // The buffer pointer is shared with the player's streaming side, so it is read under its lock.
    std::lock_guard<std::mutex> lock(m->WSMBuf->Lock);
    EXPECT_EQ(m->WSMBuf->Buffer, nullptr);
  }
  form.Media = nullptr;
}

TEST(ShellEvents, ArchiveMembersForThePlayer) {
  World world;
  world.Put("inst", "MORVANEL.arc", tools::WriteArc({{"A.mbf", Bytes("MBF0"), {}, {}}, {"zero", {}, {}, {}}}));
  world.SetInstPath(world.inst);
  TMainForm form;
  form.ReadInstallFolder();
  // A marker value: a failed open must leave the caller's path untouched.
  std::string path = "?";
  EXPECT_EQ(form.OpenArcEntry("A.mbf", &path), -1);  // no archive reader yet
  EXPECT_EQ(path, "?");
  form.OpenArchive();
  ASSERT_TRUE(form.ArcFiles->Loaded);
  int h = form.OpenArcEntry("a.MBF", &path);
  ASSERT_GE(h, 0);
  // The path given back is the archive's, not the member's; the handle already stands at the
  // member's first byte, and the caller closes it.
  EXPECT_EQ(path, form.InstallFolder + "MORVANEL.arc");
  platform::FileClose(h);
  h = form.OpenArcEntry("A.mbf", nullptr);
  ASSERT_GE(h, 0);
  char magic[4];
  EXPECT_EQ(platform::FileRead(h, magic, 4), 4);
  EXPECT_EQ(std::string(magic, 4), "MBF0");
  platform::FileClose(h);
  // A member of size 0, asked for again and again, leaves no descriptor behind.
  int before = OpenDescriptors();
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(form.OpenArcEntry("zero", &path), -1);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(form.OpenArcEntry("none", nullptr), -1);
}

TEST(ShellEvents, PresentsUnlessTheAviPathPlays) {
  World world;
  MediaRig media;
  auto m = media.Media();
  TMainForm form;
  platform::PresentTarget window(640, 480);
  form.UpdateScreen(nullptr);  // nothing exists yet
  form.DIBBox = new TDIBBox;
  form.DIBBox->CreateScreen(640, 480);
  form.WindowDC = &window;
  form.Media = m.get();
  // Added once only: the update held back during the AVI must keep this rectangle, because the
  // later update presents it.
  form.DIBBox->Screen->AddDirtyRect(10, 10, 20, 20);
  m->AVIPlaying = true;
  form.UpdateScreen(nullptr);
  EXPECT_TRUE(window.Presented().empty());
  m->AVIPlaying = false;
  form.UpdateScreen(nullptr);
  EXPECT_EQ(window.Presented().size(), 1u);
  form.Media = nullptr;
}

TEST(ShellEvents, MoviesOnlyFromTheGamesFolders) {
  World world;
  tools::MovieRecipe recipe;
  recipe.SoundRate = 0;
  recipe.Frames = 3;
  // "." is the world's root, outside the game's folders; its copy makes the refused cases point at
  // a movie that really exists.
  for (std::string where : {"inst", "E", "."}) {
    std::string p = world.Path(where, "OP.AVI");
    ASSERT_TRUE(tools::WriteMovie(platform::HostPathToName(p), recipe));
  }
  ::mkdir((world.inst + "/sub").c_str(), 0755);
  ASSERT_TRUE(tools::WriteMovie(platform::HostPathToName(world.inst + "/sub/IN.AVI"), recipe));
  ::symlink((world.dir.path + "/OP.AVI").c_str(), (world.inst + "/LINK.AVI").c_str());
  world.SetInstPath(world.inst);
  platform::TestClock clock(1000);
  platform::ScopedClock scoped(&clock);
  MediaRig media;
  auto m = media.Media();
  TMainForm form;
  form.ReadInstallFolder();
  platform::PresentTarget window(640, 480);
  form.DIBBox = new TDIBBox;
  form.DIBBox->CreateScreen(640, 480);
  form.WindowDC = &window;
  form.Media = m.get();
  // Accepted are names below the install folder, in any case and with backslashes, and the E:
  // drive. Refused are a step to the parent, a host path, a link that leads outside, a "file:"
  // prefix even to a movie inside the folder, and an empty name.
  struct Case {
    std::string name;
    int result;
  } cases[] = {
      {"op.avi", 0},
      {"sub\\IN.AVI", 0},
      {"E:\\OP.AVI", 0},
      {"none.avi", -1},
      {"..\\OP.AVI", -1},
      {world.dir.path + "/OP.AVI", -1},
      {"LINK.AVI", -1},
      {"file:" + world.inst + "/OP.AVI", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    // Shown again before each case, so that a hidden bar proves this movie started and a visible
    // one that the refusal changed nothing.
    form.MenuBarFrame1->Show();
    EXPECT_EQ(form.PlayMovie(c.name), c.result) << c.name;
    EXPECT_EQ(form.MenuBarFrame1->Visible(), c.result != 0) << c.name;
    EXPECT_EQ(form.DIBBox->MoviePlaying != 0, c.result == 0) << c.name;
    // Moves the primary format away from 44100, so the check below shows that the stop request "0"
    // restores it, also when no movie had started.
    m->SetFormat(22050);
    EXPECT_EQ(form.PlayMovie("0"), 0);
    EXPECT_FALSE(form.DIBBox->MoviePlaying);
    EXPECT_FALSE(form.DIBBox->DirectDraw);
    EXPECT_EQ(m->PrimaryFormat.SamplesPerSec, 44100u);
  }
  form.ReleaseMovie();
  form.Media = nullptr;
}
