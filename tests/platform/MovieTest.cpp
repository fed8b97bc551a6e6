/*
 * Writes small movies to a temporary folder and plays them through the whole chain: display and
 * stream, video, sample, surface, then the copy to the primary surface. A test clock replaces real
 * time and a recording output replaces the sound device, so the time of each frame can be checked
 * exactly. The tests cover timing, sound, seeking, broken files, network names and forced
 * failures. The present log, the fail step and the audio factory are shared by the whole process,
 * so the fixture sets them before each test, and afterwards it checks that no movie object is
 * left.
 */
#include "platform/Movie.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "platform/Clock.h"
#include "platform/Reader.h"
#include "platform/Sound.h"
#include "tools/MovieWriter.h"

using namespace platform;

namespace {

// Takes the movie's sound as a device would; the test decides how much has been played.
struct RecordedAudio {
  // Guards all the fields below. The output's methods lock it, and a test must do the same when it
  // touches them while a stream may still be writing.
  std::mutex m;
  int rate = 0, channels = 0, starts = 0, stops = 0;
  std::vector<int16_t> samples;
  int64_t played = 0;
};

// Only borrows the record, so the results can still be read after the stream has destroyed its
// output. The record has to outlive it.
class RecordingOut : public MovieAudioOut {
 public:
  explicit RecordingOut(RecordedAudio* rec) : rec_(rec) {}
  bool Start(int rate, int channels) override {
    std::lock_guard<std::mutex> lk(rec_->m);
    rec_->rate = rate;
    rec_->channels = channels;
    ++rec_->starts;
    return true;
  }
  void Write(const int16_t* s, size_t frames) override {
    std::lock_guard<std::mutex> lk(rec_->m);
    // Samples are interleaved, so one frame holds one value per channel. The count relies on
    // channels, which Start sets, so Start has to come before the first Write.
    rec_->samples.insert(rec_->samples.end(), s, s + frames * static_cast<size_t>(rec_->channels));
  }
  int64_t PlayedFrames() override {
    std::lock_guard<std::mutex> lk(rec_->m);
    return rec_->played;
  }
  // Reports an empty queue every time, so the stream never sees this output as full.
  size_t QueuedFrames() override { return 0; }
  void Stop() override {
    std::lock_guard<std::mutex> lk(rec_->m);
    ++rec_->stops;
  }

 private:
  RecordedAudio* rec_;
};

// Holds every object of one playback. Members are destroyed in reverse order, so the surface goes
// first and the display last.
struct Opened {
  std::shared_ptr<MovieDisplay> display;
  std::shared_ptr<MovieSurface> primary;
  std::shared_ptr<MovieStream> stream;
  std::shared_ptr<MovieVideo> video, decoding;
  std::shared_ptr<MovieSample> sample;
  std::shared_ptr<MovieSurface> surface;
  MovieRect rect;
};

// Runs the set-up in the order the objects depend on each other and stops at the first step that
// fails. What was made before stays in o and is released with it. The display itself is used
// unchecked, so a caller that forces failures must first make sure that a display can be created.
bool OpenAll(Opened& o, const std::string& path) {
  o.display = MovieDisplay::Create();
  o.primary = o.display->CreatePrimary();
  o.stream = MovieStream::Create();
  if (!o.stream || !o.stream->Initialize() || !o.stream->AddVideo(o.display.get()) || !o.stream->AddAudio())
    return false;
  if (!o.stream->OpenFile(path)) return false;
  o.video = o.stream->GetVideoStream();
  if (!o.video) return false;
  o.decoding = o.video->DecodingStream();
  if (!o.decoding) return false;
  o.sample = o.decoding->CreateSample();
  if (!o.sample) return false;
  o.surface = o.sample->GetSurface(o.rect);
  return o.surface != nullptr;
}

// Returns the largest difference among the three low bytes and ignores the top one: 0x102030
// against 0x10283A gives 10.
int ChannelDiff(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)));
  return d;
}

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearMoviePresentLog();
    SetMovieFailStep(MovieStep::None);
    SetMovieAudioFactory([this] { return std::make_unique<RecordingOut>(&audio); });
  }
  // The locals of a test body are gone by the time this runs, so a count above 0 means that a
  // movie object was leaked or is still held somewhere.
  void TearDown() override {
    SetMovieAudioFactory(nullptr);
    SetMovieFailStep(MovieStep::None);
    EXPECT_EQ(MovieObjectCount(), 0);
  }
  std::string Path(const char* name) { return dir.path + "/" + name; }
  TempDir dir;
  TestClock clock{5000};
  // Installs the clock declared above for as long as the fixture lives. It must stay declared
  // after the clock, so that it is destroyed before it.
  ScopedClock useClock{&clock};
  RecordedAudio audio;
};

TEST_F(MovieTest, DecodesEveryFrameAtItsTimeStretchedToTheTarget) {
  tools::MovieRecipe recipe;  // 10 frames of 64x48 at 10 per second
  recipe.SoundRate = 0;
  ASSERT_TRUE(tools::WriteMovie(Path("a.avi"), recipe));
  {
    Opened o;
    ASSERT_TRUE(OpenAll(o, Path("a.avi")));
    EXPECT_EQ(o.rect, (MovieRect{0, 0, 64, 48}));
    EXPECT_FALSE(o.stream->HasAudio());
    ASSERT_TRUE(o.stream->Seek(0));
    ASSERT_TRUE(o.stream->SetState(true));
    uint32_t start = clock.Now();
    std::vector<uint32_t> times;
    MovieSample::UpdateResult r;
    // Update waits on the test clock until the next frame is due, so the clock moves by itself
    // here and the loop needs no sleep.
    while ((r = o.sample->Update()) == MovieSample::UpdateResult::Ok) {
      times.push_back(clock.Now() - start);
      ASSERT_EQ(o.primary->Blt(MovieRect{0, 0, 640, 480}, *o.surface, o.rect), MovieSurface::BltResult::Ok);
      // Ends the test if Update never reports the end.
      ASSERT_LT(times.size(), 100u);
    }
    EXPECT_EQ(r, MovieSample::UpdateResult::End);
    ASSERT_EQ(times.size(), 10u);
    // At 10 frames per second frame i is due at i * 100 ms, the last one at 900.
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], i * 100) << i;
    EXPECT_EQ(clock.Now() - start, 1000u);  // the end comes when the last frame's time is out
    EXPECT_EQ(o.stream->FrameCount(), 10);
    EXPECT_EQ(o.stream->DroppedFrames(), 0);
    auto log = MoviePresentLog();
    ASSERT_EQ(log.size(), 10u);
    for (size_t i = 0; i < log.size(); ++i) {
      EXPECT_EQ(log[i].Width, 640);
      EXPECT_EQ(log[i].Height, 480);
      // The pictures have been through a codec, so the colour of the centre is compared with a
      // tolerance. It also shows that the frames came in the right order.
      EXPECT_LE(ChannelDiff(log[i].Centre, tools::MovieFrameColour(static_cast<int>(i))), 24) << i;
    }
    EXPECT_EQ(o.primary->Pixels().size(), 640u * 480 * 4);
  }
}

TEST_F(MovieTest, MjpegDecodesToo) {
  tools::MovieRecipe recipe;
  recipe.Video = MovieClip::Codec::Mjpeg;
  recipe.Frames = 3;
  recipe.SoundRate = 0;
  ASSERT_TRUE(tools::WriteMovie(Path("m.avi"), recipe));
  Opened o;
  ASSERT_TRUE(OpenAll(o, Path("m.avi")));
  ASSERT_TRUE(o.stream->SetState(true));
  int n = 0;
  while (o.sample->Update() == MovieSample::UpdateResult::Ok) {
    ASSERT_EQ(o.primary->Blt(MovieRect{0, 0, 640, 480}, *o.surface, o.rect), MovieSurface::BltResult::Ok);
    ++n;
  }
  EXPECT_EQ(n, 3);
  auto log = MoviePresentLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_LE(ChannelDiff(log[2].Centre, tools::MovieFrameColour(2)), 24);
}

TEST_F(MovieTest, SoundReachesTheOutputAndLeadsTheClock) {
  tools::MovieRecipe recipe;
  recipe.SoundRate = 22050;
  recipe.SoundMs = 300;
  ASSERT_TRUE(tools::WriteMovie(Path("s.avi"), recipe));
  Opened o;
  ASSERT_TRUE(OpenAll(o, Path("s.avi")));
  EXPECT_TRUE(o.stream->HasAudio());
  ASSERT_TRUE(o.stream->SetState(true));
  // Starting the stream must open the output just once, with the rate of the file.
  EXPECT_EQ(audio.starts, 1);
  EXPECT_EQ(audio.rate, 22050);
  EXPECT_EQ(audio.channels, 2);
  ASSERT_EQ(o.sample->Update(), MovieSample::UpdateResult::Ok);  // frame 0 at once
  uint32_t t0 = clock.Now();
  // The device has played 0.25 s: frames 1 and 2 are both due, so 1 is dropped as late.
  {
    std::lock_guard<std::mutex> lk(audio.m);
    // 5512 of 22050 frames is just under 250 ms, which lies between frame 2, due at 200 ms, and
    // frame 3, due at 300.
    audio.played = 22050 / 4;
  }
  ASSERT_EQ(o.sample->Update(), MovieSample::UpdateResult::Ok);
  EXPECT_EQ(clock.Now(), t0);  // no wait: the sound clock is past frame 2
  EXPECT_EQ(o.stream->DroppedFrames(), 1);
  while (o.sample->Update() == MovieSample::UpdateResult::Ok) {
  }
  // Every frame is either shown or counted as dropped, and none may be both.
  EXPECT_EQ(o.stream->FrameCount() + o.stream->DroppedFrames(), 10);
  {
    std::lock_guard<std::mutex> lk(audio.m);
    // 0.3 s in stereo is 22050 * 0.3 * 2 = 13230 values. The tolerance is 1024 frames of two
    // channels, as an audio codec may add or cut some at the ends.
    EXPECT_NEAR(static_cast<double>(audio.samples.size()), 22050 * 0.3 * 2, 2 * 1024);
    int peak = 0;
    for (int16_t v : audio.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    // Rules out a track that has the right length but is silent.
    EXPECT_GT(peak, 7000);
  }
  ASSERT_TRUE(o.stream->SetState(false));
  EXPECT_EQ(audio.stops, 1);
}

TEST_F(MovieTest, SoundLongAfterThePictureDoesNotHoldTheEnd) {
  tools::MovieRecipe recipe;
  // Two frames at 5 per second last 400 ms, against 20 s of sound.
  recipe.Frames = 2;
  recipe.FpsNum = 5;
  recipe.SoundRate = 8000;
  recipe.SoundMs = 20000;
  ASSERT_TRUE(tools::WriteMovie(Path("long.avi"), recipe));
  // The sound module's device, which plays nothing until the test says so.
  SetMovieAudioFactory(nullptr);
  SoundDevice* dev = SoundDevice::CreateManual();
  SoundDevice::InstallTestDevice(dev);
  {
    Opened o;
    ASSERT_TRUE(OpenAll(o, Path("long.avi")));
    EXPECT_TRUE(o.stream->HasAudio());
    ASSERT_TRUE(o.stream->SetState(true));
    // Measured in real time, because the test clock would not show a thread that is truly blocked
    // on a device that plays nothing.
    auto t0 = std::chrono::steady_clock::now();
    MovieSample::UpdateResult r;
    int n = 0;
    while ((r = o.sample->Update()) == MovieSample::UpdateResult::Ok) ++n;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(r, MovieSample::UpdateResult::End);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  }
  // The stream was closed with the block above, so nothing uses the device any more; it is
  // uninstalled before it is released.
  SoundDevice::InstallTestDevice(nullptr);
  dev->Release();
}

TEST_F(MovieTest, LateFramesAreDroppedSoThePictureKeepsTime) {
  tools::MovieRecipe recipe;
  recipe.Frames = 30;
  recipe.FpsNum = 30;
  recipe.SoundRate = 0;
  ASSERT_TRUE(tools::WriteMovie(Path("f.avi"), recipe));
  Opened o;
  ASSERT_TRUE(OpenAll(o, Path("f.avi")));
  ASSERT_TRUE(o.stream->SetState(true));
  int shown = 0;
  // A caller that comes back only every 100 ms sees every third frame.
  while (o.sample->Update() == MovieSample::UpdateResult::Ok) {
    ++shown;
    // Stands for a slow caller. At 30 frames per second 100 ms is three frames, so about 10 of the
    // 30 are shown and the others must be counted as dropped.
    clock.Advance(100);
  }
  EXPECT_EQ(shown + o.stream->DroppedFrames(), 30);
  EXPECT_GE(shown, 10);
  EXPECT_LE(shown, 11);
}

TEST_F(MovieTest, SeekBackStartsAgainFromTheFirstFrame) {
  tools::MovieRecipe recipe;
  recipe.Frames = 4;
  recipe.SoundRate = 0;
  ASSERT_TRUE(tools::WriteMovie(Path("r.avi"), recipe));
  Opened o;
  ASSERT_TRUE(OpenAll(o, Path("r.avi")));
  ASSERT_TRUE(o.stream->SetState(true));
  // These two frames are not copied to the primary, so the log later holds only the four of the
  // second run.
  ASSERT_EQ(o.sample->Update(), MovieSample::UpdateResult::Ok);
  ASSERT_EQ(o.sample->Update(), MovieSample::UpdateResult::Ok);
  // The stream is stopped for the seek and started again after it. All four frames must then come
  // again, with nothing left over from the first run.
  ASSERT_TRUE(o.stream->SetState(false));
  ASSERT_TRUE(o.stream->Seek(0));
  ASSERT_TRUE(o.stream->SetState(true));
  int n = 0;
  while (o.sample->Update() == MovieSample::UpdateResult::Ok) {
    ASSERT_EQ(o.primary->Blt(MovieRect{0, 0, 640, 480}, *o.surface, o.rect), MovieSurface::BltResult::Ok);
    ++n;
  }
  EXPECT_EQ(n, 4);
  auto log = MoviePresentLog();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_LE(ChannelDiff(log[0].Centre, tools::MovieFrameColour(0)), 24);
}

TEST_F(MovieTest, AJapaneseNameOpensWhateverTheCaseOfItsLetters) {
  tools::MovieRecipe recipe;
  recipe.Frames = 2;
  // Several second bytes here are also ASCII letters, such as 0x76, a small v. Changing case byte
  // by byte would make it 0x56 and so another character; only real letters, as in the extension,
  // may be matched without regard to case.
  const std::string name = "\x83\x49\x81\x5b\x83\x76\x83\x6a\x83\x93\x83\x4f";  // オープニング
  ASSERT_TRUE(tools::WriteMovie(dir.path + "/" + name + ".avi", recipe));
  Opened o;
  // Opened with a backslash and an upper-case extension, though it was written with a slash and a
  // lower-case one.
  ASSERT_TRUE(OpenAll(o, dir.path + "\\" + name + ".AVI"));
  ASSERT_TRUE(o.stream->SetState(true));
  EXPECT_EQ(o.sample->Update(), MovieSample::UpdateResult::Ok);
}

TEST_F(MovieTest, FilesThatAreNotMoviesFailToOpen) {
  ASSERT_TRUE(platform::Writer().SaveToFile(Path("empty.avi")));
  platform::Writer text;
  text.Bytes("This is not a movie at all, only a few words of text.\n");
  ASSERT_TRUE(text.SaveToFile(Path("text.avi")));
  ASSERT_TRUE(text.SaveToFile(Path("text.mpg")));
  std::vector<uint8_t> good = tools::MovieBytes(tools::MovieRecipe{});
  ASSERT_FALSE(good.empty());
  platform::Writer cut;
  // Forty bytes keep the container's signature but not the headers, so recognising the type must
  // not be enough to open a file.
  cut.Bytes(good.data(), 40);
  ASSERT_TRUE(cut.SaveToFile(Path("cut.avi")));
  std::string longName = dir.path + "/" + std::string(5000, 'x') + ".avi";
  struct Case {
    std::string path;
    const char* what;
  } cases[] = {
      {Path("missing.avi"), "missing"},
      {Path("empty.avi"), "zero length"},
      {Path("text.avi"), "text"},
      {Path("text.mpg"), "text as mpg"},
      {Path("cut.avi"), "header cut short"},
      {longName, "over-long path"},
      {"", "empty name"},
      {dir.path, "a folder"},
  };
  for (const auto& c : cases) {
    auto stream = MovieStream::Create();
    ASSERT_TRUE(stream->Initialize());
    ASSERT_TRUE(stream->AddVideo(nullptr));
    bool opened = stream->OpenFile(c.path);
    bool playable = opened && stream->GetVideoStream() && stream->GetVideoStream()->DecodingStream();
    // Checked apart from the result of opening, so a failure tells whether a bad file merely
    // opened or could also be played.
    EXPECT_FALSE(playable) << c.what;
    EXPECT_FALSE(opened) << c.what;
  }
}

// Plays whatever opens to its end; returns the frames shown, or -1 when it did not open.
int PlayOut(const std::string& path, MovieSample::UpdateResult* last = nullptr) {
  Opened o;
  if (!OpenAll(o, path)) return -1;
  if (!o.stream->SetState(true)) return -1;
  int n = 0;
  MovieSample::UpdateResult r;
  // The limit of 1000 frames keeps a damaged file that never reports its end from hanging the
  // test.
  while ((r = o.sample->Update()) == MovieSample::UpdateResult::Ok && n < 1000) {
    o.primary->Blt(MovieRect{0, 0, 640, 480}, *o.surface, o.rect);
    ++n;
  }
  if (last) *last = r;
  return n;
}

TEST_F(MovieTest, ACutOrDamagedMoviePlaysWhatItCanAndEnds) {
  tools::MovieRecipe recipe;
  recipe.Frames = 20;
  recipe.SoundRate = 11025;
  std::vector<uint8_t> good = tools::MovieBytes(recipe);
  ASSERT_FALSE(good.empty());
  platform::Writer cut;
  // Keeps the first 60 percent, so the headers still promise 20 frames while the data for the
  // later ones is gone. Some frames must play, but not all.
  cut.Bytes(good.data(), good.size() * 6 / 10);
  ASSERT_TRUE(cut.SaveToFile(Path("cut.avi")));
  MovieSample::UpdateResult last;
  int n = PlayOut(Path("cut.avi"), &last);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 20);
  EXPECT_NE(last, MovieSample::UpdateResult::Ok);

  // Damage scattered over the data (the first 600 bytes of headers kept) never hangs or
  // crashes; whatever decodes plays.
  uint32_t seed = 12345;
  for (int round = 0; round < 6; ++round) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 40; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The low 8 bits of such a generator repeat quickly, so they are shifted away. The result
      // lies between 600 and the last byte.
      size_t at = 600 + (seed >> 8) % (bad.size() - 600);
      // The shift binds before the or, so the mask is odd and never zero: the byte is changed each
      // time it is hit.
      bad[at] ^= static_cast<uint8_t>(seed >> 3 | 1);
    }
    platform::Writer w;
    w.Bytes(bad.data(), bad.size());
    ASSERT_TRUE(w.SaveToFile(Path("bad.avi")));
    int shown = PlayOut(Path("bad.avi"));
    // A file that does not open gives -1 and passes too. The point is that playing ends and never
    // shows more frames than were written.
    EXPECT_LE(shown, 20) << round;
  }

  // Damaged headers and index, and files cut anywhere in their headers, open or fail but
  // never read out of bounds or hang.
  for (int round = 0; round < 8; ++round) {
    std::vector<uint8_t> bad = good;
    for (int k = 0; k < 1 + round * 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Odd rounds hit the first 600 bytes, where the headers are, and even rounds the last 400,
      // where the index is. The number of hits grows from 1 in round 0 to 22 in round 7.
      size_t at = round % 2 ? (seed >> 8) % 600 : bad.size() - 1 - (seed >> 8) % 400;
      bad[at] = static_cast<uint8_t>(seed >> 24);
    }
    platform::Writer w;
    w.Bytes(bad.data(), bad.size());
    ASSERT_TRUE(w.SaveToFile(Path("bad.avi")));
    EXPECT_LE(PlayOut(Path("bad.avi")), 20) << round;
  }
  for (size_t length : {12u, 100u, 230u, 400u, 700u, 2000u}) {
    platform::Writer w;
    w.Bytes(good.data(), std::min(length, good.size()));
    ASSERT_TRUE(w.SaveToFile(Path("short.avi")));
    EXPECT_LE(PlayOut(Path("short.avi")), 20) << length;
  }
}

TEST_F(MovieTest, NoNetworkIsReachedFromANameOrAPlaylist) {
  // Non-blocking, so accept returns at once when nobody connects and the listener thread gets to
  // look at done.
  int srv = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(srv, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(srv, 4), 0);
  socklen_t len = sizeof a;
  // The port was left at 0 for the system to choose, so the one it picked is read back here and
  // put into the address.
  ASSERT_EQ(::getsockname(srv, reinterpret_cast<sockaddr*>(&a), &len), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x.avi";
  // Every connection is counted and closed at once, so a name that did reach the network
  // fails the test at once instead of waiting on an answer that never comes.
  std::atomic<int> reached{0};
  std::atomic<bool> done{false};
  std::thread listener([&] {
    while (!done) {
      int c = ::accept(srv, nullptr, nullptr);
      if (c >= 0) {
        ++reached;
        ::close(c);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });

  // Both playlists are good local files that name the server, so opening them may succeed; what
  // must not happen is that the address inside is followed.
  platform::Writer hls;
  hls.Bytes("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + url + "\n#EXT-X-ENDLIST\n");
  ASSERT_TRUE(hls.SaveToFile(Path("list.m3u8")));
  platform::Writer concat;
  concat.Bytes("ffconcat version 1.0\nfile '" + url + "'\n");
  ASSERT_TRUE(concat.SaveToFile(Path("list.ffconcat")));

  for (std::string name : {url, Path("list.m3u8"), Path("list.ffconcat")}) {
    auto stream = MovieStream::Create();
    ASSERT_TRUE(stream->Initialize());
    ASSERT_TRUE(stream->AddVideo(nullptr));
    if (stream->OpenFile(name)) {
      auto v = stream->GetVideoStream();
      EXPECT_FALSE(v && v->DecodingStream()) << name;
    }
    // Gives the listener time to count a connection made just before. The exchange then reads the
    // count and sets it to 0, so each name is judged alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reached.exchange(0), 0) << name << " reached the network";
  }
  // The thread has to see the flag and be joined before the socket is closed, as it calls accept
  // on it until then.
  done = true;
  listener.join();
  ::close(srv);
}

TEST_F(MovieTest, EachSetUpStepCanBeMadeToFail) {
  tools::MovieRecipe recipe;
  recipe.Frames = 2;
  ASSERT_TRUE(tools::WriteMovie(Path("a.avi"), recipe));
  // Runs through all the steps by number, so a new step is covered only if it stands before
  // SampleSurface, and None must lie outside this range.
  for (int s = 0; s <= static_cast<int>(MovieStep::SampleSurface); ++s) {
    SetMovieFailStep(static_cast<MovieStep>(s));
    {
      Opened o;
      bool ok = false;
      if (auto d = MovieDisplay::Create()) {
        ok = d->SetCooperativeLevel(nullptr) && d->CreateClipper() && d->CreatePrimary() && d->CreateSurface(640, 480);
      }
      // OpenAll is skipped once a display step has failed, which also keeps it from using a
      // display that was never created.
      ok = ok && OpenAll(o, Path("a.avi"));
      EXPECT_FALSE(ok) << "step " << s;
    }
    // Counted after the block, when everything made before the failing step must have been
    // released.
    EXPECT_EQ(MovieObjectCount(), 0) << "step " << s;
  }
  SetMovieFailStep(MovieStep::None);
  // With no step set to fail the same file opens, so the failures above came from the forced steps
  // and not from the movie.
  Opened o;
  EXPECT_TRUE(OpenAll(o, Path("a.avi")));
}

TEST_F(MovieTest, OffscreenIsFilledAndALostPrimaryDropsTheFrame) {
  auto d = MovieDisplay::Create();
  auto off = d->CreateSurface(4, 2);
  ASSERT_TRUE(off);
  ASSERT_TRUE(off->Fill(0x102030));
  // The colour is given as red, green, blue from the high byte down, but the pixel stores blue
  // first: 0x30 at byte 0 and 0x10 at byte 2.
  EXPECT_EQ(off->Pixels()[0], 0x30);
  EXPECT_EQ(off->Pixels()[2], 0x10);
  ASSERT_TRUE(off->Fill(0));
  for (uint8_t b : off->Pixels()) EXPECT_EQ(b, 0);
  auto primary = d->CreatePrimary();
  // While the primary is lost, a copy reports Lost and leaves no entry in the log; after Restore
  // the same copy works again.
  primary->Lose();
  EXPECT_EQ(primary->Blt(MovieRect{0, 0, 640, 480}, *off, MovieRect{0, 0, 4, 2}), MovieSurface::BltResult::Lost);
  EXPECT_TRUE(MoviePresentLog().empty());
  EXPECT_TRUE(primary->Restore());
  EXPECT_EQ(primary->Blt(MovieRect{0, 0, 640, 480}, *off, MovieRect{0, 0, 4, 2}), MovieSurface::BltResult::Ok);
  EXPECT_EQ(MoviePresentLog().size(), 1u);
  // A rectangle outside the source is refused, not read.
  EXPECT_EQ(primary->Blt(MovieRect{0, 0, 640, 480}, *off, MovieRect{0, 0, 5, 2}), MovieSurface::BltResult::Failed);
}

}  // namespace
