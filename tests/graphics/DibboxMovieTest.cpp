#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "common/TempDir.h"
#include "graphics/Dibbox.h"
#include "platform/Clock.h"
#include "platform/Movie.h"
#include "platform/Reader.h"
#include "platform/Sound.h"
#include "platform/Window.h"
#include "tools/MovieWriter.h"
#include "tools/WaveWriter.h"

using platform::MovieStep;

namespace {

// Set-up failure texts (CP932).
const std::string kErrDirectDraw = "\x44\x69\x72\x65\x63\x74\x44\x72\x61\x77\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94\x73";  // DirectDrawの初期化に失敗
const std::string kErrCooperative = "\x8b\xad\x92\xb2\x83\x8c\x83\x78\x83\x8b\x82\xcc\x90\xdd\x92\xe8\x82\xc9\x8e\xb8\x94\x73";  // 強調レベルの設定に失敗
const std::string kErrClipper = "\x83\x4e\x83\x8a\x83\x62\x83\x70\x81\x5b\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73";  // クリッパーの作成に失敗
const std::string kErrPrimary = "\x83\x76\x83\x89\x83\x43\x83\x7d\x83\x8a\x83\x54\x81\x5b\x83\x74\x83\x46\x83\x58\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xc8\x82\xa2";  // プライマリサーフェスが作成できない
const std::string kErrOffscreen = "\x95\x60\x89\xe6\x97\x70\x83\x54\x81\x5b\x83\x74\x83\x46\x83\x58\x82\xaa\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xc8\x82\xa2";  // 描画用サーフェスが作成できない
const std::string kErrStream = "\x49\x41\x4d\x4d\x75\x6c\x74\x69\x4d\x65\x64\x69\x61\x83\x43\x83\x93\x83\x5e\x83\x74\x83\x46\x81\x5b\x83\x58\x82\xcc\x8e\xe6\x93\xbe\x82\xc9\x8e\xb8\x94\x73";  // IAMMultiMediaインタフェースの取得に失敗
const std::string kErrStreamInit = "\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x82\xcc\x83\x5a\x83\x62\x83\x67\x83\x41\x83\x62\x83\x76\x82\xc9\x8e\xb8\x94\x73";  // ストリームのセットアップに失敗
const std::string kErrAddVideo = "\x83\x76\x83\x89\x83\x43\x83\x7d\x83\x8a\x83\x72\x83\x66\x83\x49\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x82\xaa\x92\xc7\x89\xc1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // プライマリビデオストリームが追加できません
const std::string kErrAddAudio = "\x83\x66\x83\x74\x83\x48\x83\x8b\x83\x67\x83\x54\x83\x45\x83\x93\x83\x68\x83\x8c\x83\x93\x83\x5f\x83\x89\x82\xaa\x92\xc7\x89\xc1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // デフォルトサウンドレンダラが追加できません
const std::string kErrOpenFile = "\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1";  // ストリームファイルが開けません
const std::string kErrVideoStream = "\x83\x76\x83\x89\x83\x43\x83\x7d\x83\x8a\x83\x72\x83\x66\x83\x49\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x43\x83\x93\x83\x5e\x81\x5b\x83\x74\x83\x46\x83\x43\x83\x58\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // プライマリビデオストリームインターフェイスが取得できません
const std::string kErrDDStream = "\x44\x69\x72\x65\x63\x74\x44\x72\x61\x77\x83\x81\x83\x66\x83\x42\x83\x41\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x43\x83\x93\x83\x5e\x81\x5b\x83\x74\x83\x46\x83\x43\x83\x58\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // DirectDrawメディアストリームインターフェイスが取得できません
const std::string kErrSample = "\x83\x58\x83\x67\x83\x8a\x81\x5b\x83\x80\x83\x54\x83\x93\x83\x76\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // ストリームサンプルの作成ができません
const std::string kErrSampleSurface = "\x83\x54\x83\x93\x83\x76\x83\x8b\x82\xa9\x82\xe7\x44\x69\x72\x65\x63\x74\x44\x72\x61\x77\x53\x75\x72\x66\x61\x63\x65\x82\xaa\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";  // サンプルからDirectDrawSurfaceが取得できません

// Takes the movie's sound as a device would.
struct Heard {
  std::mutex m;
  int starts = 0, stops = 0;
  size_t samples = 0;
  int peak = 0;
};

class HeardOut : public platform::MovieAudioOut {
 public:
  explicit HeardOut(Heard* h) : h_(h) {}
  bool Start(int, int) override {
    std::lock_guard<std::mutex> lk(h_->m);
    ++h_->starts;
    return true;
  }
  void Write(const int16_t* s, size_t frames) override {
    std::lock_guard<std::mutex> lk(h_->m);
    h_->samples += frames;
    for (size_t i = 0; i < frames * 2; ++i) h_->peak = std::max(h_->peak, std::abs(static_cast<int>(s[i])));
  }
  int64_t PlayedFrames() override { return 0; }
  size_t QueuedFrames() override { return 0; }
  void Stop() override {
    std::lock_guard<std::mutex> lk(h_->m);
    ++h_->stops;
  }

 private:
  Heard* h_;
};

class DibboxMovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearMoviePresentLog();
    platform::SetMovieFailStep(MovieStep::None);
    platform::SetMovieAudioFactory([this] { return std::make_unique<HeardOut>(&heard); });
    tools::MovieRecipe recipe;  // 10 frames of 64x48 at 10 per second, with a tone
    ASSERT_TRUE(tools::WriteMovie(Movie(), recipe));
    recipe.SoundRate = 0;
    recipe.Frames = 5;
    ASSERT_TRUE(tools::WriteMovie(Silent(), recipe));
    box.CreateScreen(640, 480);
  }
  void TearDown() override {
    platform::SetMovieFailStep(MovieStep::None);
    platform::SetMovieAudioFactory(nullptr);
  }
  std::string Movie() const { return dir.path + "/op.avi"; }
  std::string Silent() const { return dir.path + "/ed.avi"; }
  // The shell's order for a movie request.
  int Request(const std::string& path) {
    box.InitDirectDraw(&window, 640, 480);
    int r = box.OpenMovie(path);
    box.PlayMovie();
    return r;
  }
  // Runs the frame step until the movie ends; the number of steps taken.
  int PlayOut() {
    int n = 0;
    while (box.MoviePlaying && n < 1000) {
      box.ShowMovieFrame();
      ++n;
    }
    return n;
  }
  bool StreamClear() const {
    return !box.AMStream && !box.MMStream && !box.VideoStream && !box.DDStream && !box.Sample && !box.SampleSurface &&
           !box.MovieOpen && !box.MoviePlaying;
  }
  bool DisplayClear() const { return !box.DirectDraw && !box.Primary && !box.Offscreen && !box.Clipper; }
  bool DisplaySet() const { return box.DirectDraw && box.Primary && box.Offscreen && box.Clipper; }

  TempDir dir;
  platform::TestClock clock{1000};
  platform::ScopedClock useClock{&clock};
  platform::PresentTarget window{640, 480};
  Heard heard;
  TDIBBox box;
};

TEST_F(DibboxMovieTest, AMoviePlaysAtItsPaceIntoTheWindowAndReleasesEverythingAtItsEnd) {
  ASSERT_EQ(Request(Movie()), 1);
  EXPECT_TRUE(box.MoviePlaying);
  EXPECT_TRUE(box.MovieOpen);
  EXPECT_EQ(box.MMStream, box.AMStream);
  EXPECT_EQ(box.SampleRect.right, 64);
  EXPECT_EQ(box.SampleRect.bottom, 48);
  uint32_t start = clock.Now();
  std::vector<uint32_t> at;
  while (box.MoviePlaying && at.size() < 100) {
    box.ShowMovieFrame();
    at.push_back(clock.Now() - start);
  }
  // Ten frames, each shown when due (the frame step is the loop's pacing point), then the
  // step that finds the end.
  ASSERT_EQ(at.size(), 11u);
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(at[i], i * 100) << i;
  EXPECT_EQ(at[10], 1000u);
  EXPECT_TRUE(StreamClear());
  EXPECT_TRUE(DisplayClear());
  EXPECT_EQ(platform::MovieObjectCount(), 0);

  // Every frame went to the window's client origin, stretched to 640x480.
  ASSERT_EQ(window.Presented().size(), 10u);
  for (const auto& r : window.Presented()) EXPECT_EQ(r, (platform::PresentRect{0, 0, 640, 480}));
  uint32_t last = window.Pixel(320, 240);
  uint32_t want = tools::MovieFrameColour(9);
  for (int s = 0; s < 24; s += 8)
    EXPECT_NEAR(static_cast<int>((last >> s) & 0xFF), static_cast<int>((want >> s) & 0xFF), 24);
  EXPECT_EQ(box.WindowRect.right, 640);
  EXPECT_EQ(box.WindowRect.bottom, 480);
  // Nothing of it passed through the screen surface.
  EXPECT_TRUE(box.Screen->DirtyEmpty());

  // The sound reached the output and stopped with the movie.
  std::lock_guard<std::mutex> lk(heard.m);
  EXPECT_EQ(heard.starts, 1);
  EXPECT_EQ(heard.stops, 1);
  EXPECT_NEAR(static_cast<double>(heard.samples), 22050.0, 1100.0);
  EXPECT_GT(heard.peak, 7000);
}

TEST_F(DibboxMovieTest, TheSoundReachesTheMixerAndLeadsThePicture) {
  platform::SetMovieAudioFactory(nullptr);  // the sound module's own device
  platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
  platform::SoundDevice::InstallTestDevice(dev);
  ASSERT_EQ(Request(Movie()), 1);
  int frames = 0;
  uint32_t start = clock.Now();
  while (box.MoviePlaying && frames < 100) {
    box.ShowMovieFrame();
    if (box.MoviePlaying) ++frames;
    dev->Render(platform::kMixRate / 10);  // the device plays on for 0.1 s
  }
  EXPECT_EQ(frames, 10);
  // The device set the pace: no frame had to wait on the wall clock.
  EXPECT_LE(clock.Now() - start, 100u);
  EXPECT_EQ(dev->BufferCount(), 0);  // the movie's buffer went with it
  std::vector<int16_t> out = dev->Output();
  ASSERT_GE(out.size(), static_cast<size_t>(platform::kMixRate));
  int peak = 0;
  size_t loud = 0;
  for (int16_t v : out) {
    peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (std::abs(static_cast<int>(v)) > 2000) ++loud;
  }
  EXPECT_GT(peak, 7000);  // at full volume
  EXPECT_GT(loud, out.size() / 3);
  platform::SoundDevice::InstallTestDevice(nullptr);
  dev->Release();
}

TEST_F(DibboxMovieTest, ASecondMoviePlaysAfterTheFirst) {
  ASSERT_EQ(Request(Movie()), 1);
  PlayOut();
  window.ClearLog();
  ASSERT_EQ(Request(Silent()), 1);
  EXPECT_TRUE(box.MoviePlaying);
  EXPECT_EQ(PlayOut(), 6);
  EXPECT_EQ(window.Presented().size(), 5u);
  EXPECT_TRUE(StreamClear());
  EXPECT_EQ(platform::MovieObjectCount(), 0);
}

struct StepCase {
  MovieStep step;
  const std::string* text;
};

TEST_F(DibboxMovieTest, EachFailingSetUpStepLeavesItsTextAndAnEngineReadyForTheNext) {
  const StepCase cases[] = {
      {MovieStep::Display, &kErrDirectDraw},      {MovieStep::Cooperate, &kErrCooperative},
      {MovieStep::Clipper, &kErrClipper},         {MovieStep::Primary, &kErrPrimary},
      {MovieStep::Offscreen, &kErrOffscreen},     {MovieStep::Stream, &kErrStream},
      {MovieStep::StreamInit, &kErrStreamInit},   {MovieStep::AddVideo, &kErrAddVideo},
      {MovieStep::AddAudio, &kErrAddAudio},       {MovieStep::OpenFile, &kErrOpenFile},
      {MovieStep::VideoStream, &kErrVideoStream}, {MovieStep::VideoDecoder, &kErrDDStream},
      {MovieStep::Sample, &kErrSample},           {MovieStep::SampleSurface, &kErrSampleSurface},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    box.LastError.clear();
    platform::SetMovieFailStep(c.step);
    bool display = c.step <= MovieStep::Offscreen;
    if (display) {
      EXPECT_FALSE(box.InitDirectDraw(&window, 640, 480));
      EXPECT_TRUE(DisplayClear());
      EXPECT_EQ(platform::MovieObjectCount(), 0);
      EXPECT_EQ(box.OpenMovie(Movie()), 1);
      box.PlayMovie();
      box.ShowMovieFrame();  // the movie plays, with nothing to draw on
      EXPECT_TRUE(box.MoviePlaying);
      EXPECT_TRUE(window.Presented().empty());
      box.StopMovie();
    } else {
      ASSERT_TRUE(box.InitDirectDraw(&window, 640, 480));
      EXPECT_EQ(box.OpenMovie(Movie()), 0);
      box.PlayMovie();
      box.ShowMovieFrame();
      EXPECT_TRUE(StreamClear());
      // The display objects stay set up until the stop request.
      EXPECT_TRUE(DisplaySet());
      EXPECT_EQ(platform::MovieObjectCount(), 4);
      EXPECT_TRUE(window.Presented().empty());
    }
    EXPECT_EQ(box.LastError, *c.text);
    box.StopMovie();
    box.ReleaseDirectDraw();
    EXPECT_EQ(platform::MovieObjectCount(), 0);

    // The next request starts again from the beginning and plays.
    platform::SetMovieFailStep(MovieStep::None);
    ASSERT_EQ(Request(Silent()), 1);
    EXPECT_TRUE(DisplaySet());
    EXPECT_EQ(PlayOut(), 6);
    EXPECT_EQ(platform::MovieObjectCount(), 0);
    window.ClearLog();
  }
}

TEST_F(DibboxMovieTest, AMovieThatCannotStartIsClosedSoTheNextOnePlays) {
  ASSERT_TRUE(box.InitDirectDraw(&window, 640, 480));
  ASSERT_EQ(box.OpenMovie(Movie()), 1);
  platform::SetMovieFailStep(MovieStep::Start);
  box.PlayMovie();
  EXPECT_TRUE(StreamClear());
  platform::SetMovieFailStep(MovieStep::None);
  ASSERT_EQ(Request(Silent()), 1);
  EXPECT_EQ(PlayOut(), 6);
}

TEST_F(DibboxMovieTest, FilesThatAreNotMoviesAreSkippedWithTheOpenText) {
  ASSERT_TRUE(platform::Writer().SaveToFile(dir.path + "/empty.avi"));
  platform::Writer text;
  text.Bytes("not a movie\n");
  ASSERT_TRUE(text.SaveToFile(dir.path + "/text.avi"));
  const std::string names[] = {dir.path + "/missing.avi", dir.path + "/empty.avi", dir.path + "/text.avi",
                               dir.path + "/" + std::string(300, 'l') + ".avi",
                               dir.path + "/" + std::string(5000, 'l') + ".avi"};
  for (const auto& name : names) {
    SCOPED_TRACE(name.size() > 80 ? name.substr(0, 80) : name);
    box.LastError.clear();
    EXPECT_EQ(Request(name), 0);
    EXPECT_EQ(box.LastError, kErrOpenFile);
    EXPECT_FALSE(box.MoviePlaying);
    EXPECT_TRUE(StreamClear());  // the stream made for the file is not kept
    EXPECT_TRUE(DisplaySet());
    box.ShowMovieFrame();
    EXPECT_EQ(box.OpenMovie(Silent()), 1);
    box.PlayMovie();
    EXPECT_EQ(PlayOut(), 6);
  }
}

// A sound file named as a movie opens but has no picture: it is refused at the video stream,
// and the engine is ready for the next movie.
TEST_F(DibboxMovieTest, ASoundFileIsRefusedForWantOfAPicture) {
  platform::Writer wave;
  std::vector<uint8_t> bytes = tools::PcmWave(22050, 16, 2, tools::Ramp16(22050, 2));
  wave.Bytes(bytes.data(), bytes.size());
  ASSERT_TRUE(wave.SaveToFile(dir.path + "/voice.avi"));
  EXPECT_EQ(Request(dir.path + "/voice.avi"), 0);
  EXPECT_EQ(box.LastError, kErrVideoStream);
  EXPECT_TRUE(StreamClear());
  EXPECT_TRUE(DisplaySet());
  EXPECT_EQ(platform::MovieObjectCount(), 4);
  {
    std::lock_guard<std::mutex> lk(heard.m);
    EXPECT_EQ(heard.starts, 0);
  }
  ASSERT_EQ(Request(Silent()), 1);
  EXPECT_EQ(PlayOut(), 6);
}

TEST_F(DibboxMovieTest, RequestsWithNothingToDoChangeNothing) {
  // Stop and close with nothing there.
  box.StopMovie();
  box.CloseMovie();
  EXPECT_TRUE(StreamClear());
  EXPECT_EQ(platform::MovieObjectCount(), 0);

  // Set-up twice makes the objects once.
  ASSERT_TRUE(box.InitDirectDraw(&window, 640, 480));
  auto dd = box.DirectDraw;
  int objects = platform::MovieObjectCount();
  ASSERT_TRUE(box.InitDirectDraw(&window, 640, 480));
  EXPECT_EQ(box.DirectDraw, dd);
  EXPECT_EQ(platform::MovieObjectCount(), objects);
  EXPECT_EQ(box.SourceRect.right, 640);
  EXPECT_EQ(box.SourceRect.bottom, 480);

  // A request while a movie plays is ignored and the movie goes on.
  ASSERT_EQ(box.OpenMovie(Movie()), 1);
  box.PlayMovie();
  box.ShowMovieFrame();
  auto stream = box.AMStream;
  EXPECT_EQ(Request(Silent()), 0);
  EXPECT_EQ(box.AMStream, stream);
  EXPECT_TRUE(box.MoviePlaying);
  EXPECT_EQ(PlayOut(), 10);  // nine more frames and the end
  EXPECT_EQ(window.Presented().size(), 10u);

  // A movie opened but never played stays open through a stop request; closing closes it.
  ASSERT_TRUE(box.InitDirectDraw(&window, 640, 480));
  ASSERT_EQ(box.OpenMovie(Silent()), 1);
  box.StopMovie();
  EXPECT_TRUE(box.MovieOpen);
  EXPECT_EQ(box.OpenMovie(Movie()), 0);
  box.CloseMovie();
  EXPECT_TRUE(StreamClear());
}

TEST_F(DibboxMovieTest, TheStopRequestEndsTheMovieAndItsSound) {
  ASSERT_EQ(Request(Movie()), 1);
  box.ShowMovieFrame();
  box.ShowMovieFrame();
  box.StopMovie();
  box.ReleaseDirectDraw();
  EXPECT_TRUE(StreamClear());
  EXPECT_TRUE(DisplayClear());
  EXPECT_EQ(platform::MovieObjectCount(), 0);
  box.ShowMovieFrame();
  EXPECT_EQ(window.Presented().size(), 2u);
  std::lock_guard<std::mutex> lk(heard.m);
  EXPECT_EQ(heard.stops, 1);
}

TEST_F(DibboxMovieTest, EachFrameGoesToTheClientOriginOfItsTime) {
  ASSERT_EQ(Request(Silent()), 1);
  box.ShowMovieFrame();
  EXPECT_EQ(box.WindowRect.left, 0);
  window.ClientOriginX = 100;
  window.ClientOriginY = 50;
  box.ShowMovieFrame();
  EXPECT_EQ(box.WindowRect.left, 100);
  EXPECT_EQ(box.WindowRect.top, 50);
  EXPECT_EQ(box.WindowRect.right, 740);
  EXPECT_EQ(box.WindowRect.bottom, 530);
  // In the window it is still the whole client area.
  ASSERT_EQ(window.Presented().size(), 2u);
  EXPECT_EQ(window.Presented()[1], (platform::PresentRect{0, 0, 640, 480}));
}

TEST_F(DibboxMovieTest, ALostWindowSurfaceDropsThatFrameOnly) {
  ASSERT_EQ(Request(Silent()), 1);
  box.ShowMovieFrame();
  box.Primary->Lose();
  box.ShowMovieFrame();
  EXPECT_FALSE(box.Primary->IsLost());
  box.ShowMovieFrame();
  EXPECT_EQ(window.Presented().size(), 2u);
  EXPECT_EQ(PlayOut(), 3);
}

// The window keeps its picture: after a movie, presenting the screen's dirty box repaints only
// that box, and the rest of the last movie frame stays until the whole screen is drawn again.
TEST_F(DibboxMovieTest, TheLastFrameStaysOutsideWhatTheScreenRepaints) {
  ASSERT_EQ(Request(Silent()), 1);
  PlayOut();
  uint32_t last = window.Pixel(600, 400);
  EXPECT_NE(last, 0u);
  box.HLine(nullptr, 0, 10, 100, 0x000000);
  box.Flush(&window);
  EXPECT_EQ(window.Pixel(50, 10), 0u);
  EXPECT_EQ(window.Pixel(600, 400), last);
  box.Draw(&window, nullptr);
  EXPECT_EQ(window.Pixel(600, 400), 0u);
}

// The present path of a non-windowed engine, which the game never takes.
TEST_F(DibboxMovieTest, PresentCopiesTheOffscreenFrameOrTheDirtyBox) {
  box.FramePending = 1;
  box.PresentPending();  // no target: nothing
  EXPECT_EQ(box.FramePending, 1);
  platform::PresentTarget target(640, 480);
  box.PresentDC = &target;
  box.PresentPending();  // no display objects and a clean screen: nothing
  EXPECT_EQ(box.FramePending, 1);
  EXPECT_TRUE(target.Presented().empty());
  box.HLine(nullptr, 5, 6, 10, 0xFFFFFF);
  box.PresentPending();
  EXPECT_EQ(box.FramePending, 0);
  ASSERT_EQ(target.Presented().size(), 1u);
  EXPECT_TRUE(box.Screen->DirtyEmpty());

  ASSERT_TRUE(box.InitDirectDraw(&target, 640, 480));
  box.Present();
  ASSERT_EQ(target.Presented().size(), 2u);
  EXPECT_EQ(target.Presented()[1], (platform::PresentRect{0, 0, 640, 480}));
  EXPECT_EQ(target.Pixel(10, 6), 0u);  // the black off-screen frame
}

TEST_F(DibboxMovieTest, DestroyingTheEngineMidMovieReleasesEverything) {
  {
    TDIBBox other;
    other.InitDirectDraw(&window, 640, 480);
    ASSERT_EQ(other.OpenMovie(Movie()), 1);
    other.PlayMovie();
    other.ShowMovieFrame();
  }
  EXPECT_EQ(platform::MovieObjectCount(), 0);
}

}  // namespace
