// Movie playback for the graphics engine, in the shape its code expects of a multimedia stream
// and a display: a stream that reads a local movie file and decodes it on its own thread, its
// video stream, a sample that receives one frame at a time at the movie's own pace, and the
// display side that draws those frames straight into the window, never through the screen
// surface. The movie's sound goes to the sound device at full volume.
//
// Objects are handed out as shared references (a field that holds one keeps it alive); the last
// reference to a stream's part stops its thread. Every object counts itself, so tests can see
// that a release path gives back everything it obtained.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class PresentTarget;

struct MovieRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const MovieRect&) const = default;
};

// The set-up steps in the order the engine takes them, and the start. A test makes one fail.
enum class MovieStep : int {
  Display,        // the display object
  Cooperate,      // binding it to the window
  Clipper,        // the clip to the window's client area
  Primary,        // the window's drawing target
  Offscreen,      // the black off-screen frame
  Stream,         // the stream object
  StreamInit,     // setting it up for reading
  AddVideo,       // its video output
  AddAudio,       // its sound output
  OpenFile,       // opening and probing the file
  VideoStream,    // finding the video stream
  VideoDecoder,   // opening its decoder
  Sample,         // the sample frames are decoded into
  SampleSurface,  // the sample's frame and rectangle
  Start,          // starting to play (seeking to the start, running)
  None
};
void SetMovieFailStep(MovieStep step);
// Objects of this module alive now.
int MovieObjectCount();

class MovieDisplay;

// A drawing surface: the window target (primary), an off-screen frame, or a sample's frame.
class MovieSurface {
 public:
  enum class Kind { Primary, Offscreen, Sample };
  enum class BltResult { Ok, Lost, Failed };
  ~MovieSurface();
  MovieSurface(const MovieSurface&) = delete;
  MovieSurface& operator=(const MovieSurface&) = delete;
  Kind GetKind() const { return kind_; }

  // Stretches srcRect of src onto dst of this surface (screen coordinates for the primary,
  // surface coordinates otherwise). The primary draws into the window it is bound to.
  BltResult Blt(const MovieRect& dst, const MovieSurface& src, const MovieRect& srcRect);
  // Fills the whole surface with one 0xRRGGBB colour.
  bool Fill(uint32_t rgb);
  // A lost surface (the window's renderer was reset) refuses drawing until restored.
  void Lose() { lost_ = true; }
  bool Restore();
  bool IsLost() const { return lost_; }
  int Width() const;
  int Height() const;
  // B, G, R, X bytes (off-screen frames and the primary's last stretched frame); rows bottom-up
  // as the engine stores pictures.
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  friend class MovieDisplay;
  friend class MovieSample;
  struct Scaler;
  explicit MovieSurface(Kind kind);
  Kind kind_;
  bool lost_ = false;
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> pixels_;
  std::shared_ptr<MovieDisplay> display_;  // primary: the display it belongs to
  std::shared_ptr<void> frame_;            // sample: the decoded frame now in the sample
  std::unique_ptr<Scaler> scaler_;
};

class MovieClipper {
 public:
  ~MovieClipper();
  // Limits drawing to the window's client area.
  bool SetWindow(PresentTarget* wnd);
  PresentTarget* GetWindow() const { return wnd_; }

 private:
  friend class MovieDisplay;
  MovieClipper();
  PresentTarget* wnd_ = nullptr;
};

// The display object: binds to the window and makes the surfaces.
class MovieDisplay : public std::enable_shared_from_this<MovieDisplay> {
 public:
  static std::shared_ptr<MovieDisplay> Create();
  ~MovieDisplay();
  bool SetCooperativeLevel(PresentTarget* wnd);
  std::shared_ptr<MovieClipper> CreateClipper();
  std::shared_ptr<MovieSurface> CreatePrimary();
  std::shared_ptr<MovieSurface> CreateSurface(int width, int height);
  // The primary's clip; its result was never looked at, so it cannot fail.
  void AttachClipper(MovieSurface& primary, const std::shared_ptr<MovieClipper>& clipper);
  PresentTarget* GetWindow() const { return wnd_; }

 private:
  friend class MovieSurface;
  MovieDisplay();
  PresentTarget* wnd_ = nullptr;
  std::shared_ptr<MovieClipper> clipper_;
};

// Where a movie's sound goes: 16-bit interleaved samples at the movie's own rate.
class MovieAudioOut {
 public:
  virtual ~MovieAudioOut() = default;
  virtual bool Start(int rate, int channels) = 0;
  // Queues samples (frames of `channels` values); never blocks.
  virtual void Write(const int16_t* samples, size_t frames) = 0;
  // Frames the device has taken since Start; the movie's clock follows it. -1: the output
  // keeps no time (a device that only drops the sound), and the wall clock leads.
  virtual int64_t PlayedFrames() = 0;
  // Frames queued and not yet taken.
  virtual size_t QueuedFrames() = 0;
  // Moves queued sound on to the device; called while the decoder has nothing to do.
  virtual void Pump() {}
  virtual void Stop() = 0;
};
// Makes the sound output of each movie; null (the default) sends the sound to the sound
// device. A factory that returns null leaves movies silent.
void SetMovieAudioFactory(std::function<std::unique_ptr<MovieAudioOut>()> factory);

struct MovieCore;
class MovieSample;

// The video stream of an open file; the same object decodes it.
class MovieVideo : public std::enable_shared_from_this<MovieVideo> {
 public:
  ~MovieVideo();
  // Opens the decoder and gives the stream in its decoding form (null on failure).
  std::shared_ptr<MovieVideo> DecodingStream();
  std::shared_ptr<MovieSample> CreateSample();

 private:
  friend class MovieStream;
  explicit MovieVideo(std::shared_ptr<MovieCore> core);
  std::shared_ptr<MovieCore> core_;
  bool decoding_ = false;
};

class MovieSample {
 public:
  enum class UpdateResult { Ok, End, Error };
  ~MovieSample();
  // The surface the frames arrive in, and the frame's rectangle within it.
  std::shared_ptr<MovieSurface> GetSurface(MovieRect& rect);
  // Waits until the next frame is due and puts it into the surface. A frame is due when the
  // movie's clock reaches its time. Late frames: when the frame after it is also due by then,
  // a frame is dropped unshown, so the picture keeps up with the sound; a frame is never shown
  // early. End comes once the last frame's time has run out.
  UpdateResult Update();

 private:
  friend class MovieVideo;
  explicit MovieSample(std::shared_ptr<MovieCore> core);
  std::shared_ptr<MovieCore> core_;
  std::shared_ptr<MovieSurface> surface_;
};

// The stream: file, demuxer, decoding thread, sound output and the movie's clock.
class MovieStream {
 public:
  static std::shared_ptr<MovieStream> Create();
  ~MovieStream();
  bool Initialize();
  bool AddVideo(MovieDisplay* display);
  bool AddAudio();
  // Opens a file by its CP932 name. Only the local file is read: no protocol or URL is taken
  // from the name, and nothing the file refers to is fetched from a network.
  bool OpenFile(std::string_view name);
  std::shared_ptr<MovieVideo> GetVideoStream();
  // Back to time ms (the engine asks only for 0).
  bool Seek(int64_t ms);
  // Runs (decoding, sound, clock) or stops.
  bool SetState(bool run);

  // What a test may ask.
  int FrameCount() const;      // frames shown so far
  int DroppedFrames() const;   // frames dropped as late
  bool HasAudio() const;       // the file has a sound stream that reaches the output

 private:
  MovieStream();
  std::shared_ptr<MovieCore> core_;
};

// What the headless display recorded of the frames it drew into the window.
struct MoviePresented {
  int X = 0, Y = 0, Width = 0, Height = 0;  // client coordinates
  uint32_t Hash = 0;                        // of the B, G, R bytes
  uint32_t Centre = 0;                      // 0xRRGGBB of the pixel at the centre
};
std::vector<MoviePresented> MoviePresentLog();
void ClearMoviePresentLog();

// Writes small movie files with the same libraries, for fixtures and the sample data.
struct MovieClip {
  enum class Codec { Mpeg4, Mjpeg };
  int Width = 64, Height = 48;
  int FpsNum = 10, FpsDen = 1;
  Codec Video = Codec::Mpeg4;
  std::vector<std::vector<uint8_t>> Frames;  // R, G, B bytes, top row first, Width*3 a row
  int AudioRate = 0;                         // 0: no sound stream
  int AudioChannels = 2;
  std::vector<int16_t> Audio;                // interleaved
};
// Encodes the clip into an AVI image; false when the libraries refuse it.
bool EncodeMovie(const MovieClip& clip, std::vector<uint8_t>& out);

}  // namespace platform
