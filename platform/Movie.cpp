/*
 * Plays a movie file with FFmpeg: a worker thread demuxes and decodes into a queue of timed
 * pictures and a sound sink, and the caller's thread takes pictures out when their time comes.
 * Setup runs as a chain, from stream, file, video stream and decoder to sample and surface, and
 * the stream, video and sample objects share one core with the file, decoders, queue and clock.
 * The clock follows the sound position where there is one and wall time otherwise; late pictures
 * are dropped against it. Surfaces scale and convert pictures, and the primary one presents them.
 * A separate encoder writes small AVI clips into memory.
 */
#include "platform/Movie.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Headless.h"
#include "platform/Sound.h"
#include "platform/Window.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

// A single value, so choosing a new step replaces the earlier one. The chosen step goes on failing
// until the value is changed.
std::atomic<int> g_failStep{static_cast<int>(MovieStep::None)};
// Live movie objects, the shared core included: a new MovieStream and its core make 2. The core
// stays in the count until its last holder lets go, so a sample that is kept also keeps the core
// counted.
std::atomic<int> g_objects{0};

// The game keeps no log; the libraries' own messages would only go to the terminal.
void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool Fails(MovieStep step) { return g_failStep.load() == static_cast<int>(step); }

struct Counted {
  Counted() { ++g_objects; }
  ~Counted() { --g_objects; }
};

std::mutex g_logMutex;
std::vector<MoviePresented> g_log;

std::mutex g_audioMutex;
std::function<std::unique_ptr<MovieAudioOut>()> g_audioFactory;

// Rows from the top; pitch may be negative.
uint32_t HashBgrx(const uint8_t* p, int width, int height, int pitch) {
  // The fourth byte of a pixel is left out, so its content cannot change the hash. Rows are taken
  // from the top, so a bottom-up picture passed with its last stored row and a negative pitch
  // gives the same value as its top-down copy.
  uint32_t h = 2166136261u;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = p + static_cast<ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      uint32_t v = static_cast<uint32_t>(row[x * 4]) | static_cast<uint32_t>(row[x * 4 + 1]) << 8 |
                   static_cast<uint32_t>(row[x * 4 + 2]) << 16;
      h = (h ^ v) * 16777619u;
    }
  }
  return h;
}

// Connections to the window and the sound device.
void MovieWindowClientOrigin(PresentTarget* wnd, int& x, int& y) {
  x = wnd->ClientOriginX;
  y = wnd->ClientOriginY;
}

// Draws a bottom-up B, G, R, X picture at (x, y) of the window's client area, clipped to it.
bool MovieWindowPresent(PresentTarget* wnd, int x, int y, int w, int h, const uint8_t* bits, int pitch) {
  SurfaceView view;
  view.bits = bits;
  view.pitch = pitch;
  view.width = w;
  view.height = h;
  view.bytesPerPixel = 4;
  wnd->Blit(x, y, w, h, view, 0, 0);
  return true;
}

// The movie's sound on a device of the sound module: a looping buffer of one second, kept
// filled ahead of its play cursor from a queue the decoder fills, at full volume.
class SoundDeviceOut : public MovieAudioOut {
 public:
  ~SoundDeviceOut() override { Stop(); }

  bool Start(int rate, int channels) override {
    std::lock_guard<std::mutex> lk(m_);
    // A second Start without a Stop keeps the running buffer and its format.
    if (buf_) return true;
    dev_ = SoundDevice::Create();
    if (!dev_) return false;
    dev_->SetCooperativeLevel(nullptr, kCoopPriority);
    format_ = PcmFormat(static_cast<uint32_t>(rate), 16, static_cast<uint16_t>(channels));
    channels_ = channels;
    align_ = format_.BlockAlign;
    bytes_ = static_cast<uint32_t>(rate) * align_;
    // Writes stop this far short of a full ring, about 10 ms, so they do not come round to the
    // bytes about to be played. At 44100 Hz stereo, bytes_ is 176400 and guard_ is (441 + 1) * 4 =
    // 1768.
    guard_ = static_cast<uint32_t>(rate / 100 + 1) * align_;
    BufferDesc d;
    d.Flags = kBufGetCurrentPosition2 | kBufLocSoftware;
    d.Bytes = bytes_;
    d.Format = &format_;
    if (dev_->CreateBuffer(d, &buf_) != kSoundOk || !buf_) {
      buf_ = nullptr;
      dev_->Release();
      dev_ = nullptr;
      return false;
    }
    played_ = written_ = filled_ = gap_ = 0;
    cursor_ = 0;
    fifo_.clear();
    head_ = 0;
    buf_->Play(kPlayLooping);
    return true;
  }

  void Write(const int16_t* samples, size_t frames) override {
    std::lock_guard<std::mutex> lk(m_);
    if (!buf_) return;
    fifo_.insert(fifo_.end(), samples, samples + frames * static_cast<size_t>(channels_));
    PumpLocked();
  }

  int64_t PlayedFrames() override {
    std::lock_guard<std::mutex> lk(m_);
    if (!buf_) return 0;
    if (dev_->Backend() == SoundBackend::Null) {
      // The pump still runs on the null device, but the position is reported as -1, which ClockMs
      // takes as the sign to use wall time.
      PumpLocked();
      return -1;
    }
    PumpLocked();
    // Gap bytes are taken out, so time spent without sound does not count as sound played. With
    // 4-byte frames, played_ 200000 and gap_ 20000 give 45000 frames.
    return static_cast<int64_t>((std::min(played_, written_) - gap_) / align_);
  }

  void Pump() override {
    std::lock_guard<std::mutex> lk(m_);
    if (buf_) PumpLocked();
  }

  size_t QueuedFrames() override {
    std::lock_guard<std::mutex> lk(m_);
    if (!buf_) return 0;
    // Sound waits in two places, the queue and the unplayed part of the ring, and both are
    // counted. The silence laid after the sound is not.
    uint64_t inBuffer = written_ - std::min(played_, written_);
    return (fifo_.size() - head_) / static_cast<size_t>(channels_) + static_cast<size_t>(inBuffer / align_);
  }

  void Stop() override {
    std::lock_guard<std::mutex> lk(m_);
    if (buf_) {
      buf_->Stop();
      buf_->Release();
      buf_ = nullptr;
    }
    if (dev_) {
      dev_->Release();
      dev_ = nullptr;
    }
    fifo_.clear();
    head_ = 0;
  }

 private:
  // Copies bytes into the ring at the absolute stream position pos (zeros when src is null).
  void Put(uint64_t pos, const uint8_t* src, uint32_t n) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // The range may run over the ring's end, and Lock then returns two pieces. With bytes_ 176400,
    // pos 176000 and n 1000 the first piece has 400 bytes and the second, at the ring's start,
    // 600.
    uint32_t at = static_cast<uint32_t>(pos % bytes_);
    int r = buf_->Lock(at, n, &p1, &n1, &p2, &n2);
    // A lost buffer is restored and locked once more; if that fails too, these bytes are skipped.
    if (r == kSoundBufferLost && buf_->Restore() == kSoundOk) r = buf_->Lock(at, n, &p1, &n1, &p2, &n2);
    if (r != kSoundOk) return;
    if (src) {
      std::memcpy(p1, src, n1);
      if (p2) std::memcpy(p2, src + n1, n2);
    } else {
      std::memset(p1, 0, n1);
      if (p2) std::memset(p2, 0, n2);
    }
    buf_->Unlock(p1, n1, p2, n2);
  }

  void PumpLocked() {
    uint32_t play = 0;
    if (buf_->GetCurrentPosition(&play, nullptr) != kSoundOk) return;
    // The device gives only a ring offset, so the advance is known modulo bytes_. From cursor_
    // 170000 to play 5000 in a ring of 176400 it is 11400. A pump is therefore needed at least
    // once per second of playing, or a whole turn of the ring goes uncounted.
    played_ += (play + bytes_ - cursor_) % bytes_;
    cursor_ = play;
    // Ran dry: the sound goes on from where the cursor is, and the clock skips the gap.
    if (played_ > written_) {
      gap_ += played_ - written_;
      written_ = played_;
    }
    if (filled_ < written_) filled_ = written_;
    uint64_t limit = played_ + bytes_ - guard_;
    size_t avail = (fifo_.size() - head_) * sizeof(int16_t);
    uint64_t room = limit > written_ ? limit - written_ : 0;
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(avail, room));
    // Only whole frames go in, as half a stereo frame would swap the channels from there on: with
    // align_ 4, 1002 bytes become 1000.
    n -= n % align_;
    if (n > 0) {
      Put(written_, reinterpret_cast<const uint8_t*>(fifo_.data() + head_), n);
      head_ += n / sizeof(int16_t);
      written_ += n;
      if (filled_ < written_) filled_ = written_;
      // Sent samples are erased only when they are many and make up more than half of the queue,
      // so the cost of moving the rest stays small per sample.
      if (head_ > 65536 && head_ * 2 > fifo_.size()) {
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<ptrdiff_t>(head_));
        head_ = 0;
      }
    }
    // Quiet after the sound, so a buffer that runs dry does not play old sound again.
    uint64_t quietTo = std::min<uint64_t>(limit, written_ + bytes_ / 4);
    // Only the part beyond filled_ is cleared, so silence already laid is not written twice. Later
    // sound starts at written_ and overwrites it.
    if (filled_ < quietTo) {
      Put(filled_, nullptr, static_cast<uint32_t>(quietTo - filled_));
      filled_ = quietTo;
    }
  }

  // The worker writes and pumps while the caller's thread asks for the position, so the public
  // methods take this lock. PumpLocked and Put expect it to be held already.
  std::mutex m_;
  SoundDevice* dev_ = nullptr;
  SoundBuffer* buf_ = nullptr;
  WaveFormat format_{};
  int channels_ = 2;
  uint32_t align_ = 4;
  uint32_t bytes_ = 0;
  uint32_t guard_ = 0;
  // Byte counts since Start, not ring offsets: the play position, the end of the sound, the end of
  // sound plus silence, and the bytes that passed without sound. After a completed pump played_ <=
  // written_ <= filled_ holds, and Put reduces a position modulo bytes_.
  uint64_t played_ = 0, written_ = 0, filled_ = 0, gap_ = 0;
  uint32_t cursor_ = 0;
  std::vector<int16_t> fifo_;
  // Index of the first sample in fifo_ that has not gone into the ring.
  size_t head_ = 0;
};

std::unique_ptr<MovieAudioOut> MakeSoundDeviceAudioOut() { return std::make_unique<SoundDeviceOut>(); }

}  // namespace

void SetMovieFailStep(MovieStep step) { g_failStep.store(static_cast<int>(step)); }
int MovieObjectCount() { return g_objects.load(); }

void SetMovieAudioFactory(std::function<std::unique_ptr<MovieAudioOut>()> factory) {
  std::lock_guard<std::mutex> lk(g_audioMutex);
  g_audioFactory = std::move(factory);
}

std::vector<MoviePresented> MoviePresentLog() {
  std::lock_guard<std::mutex> lk(g_logMutex);
  return g_log;
}

void ClearMoviePresentLog() {
  std::lock_guard<std::mutex> lk(g_logMutex);
  g_log.clear();
}

// ---------------------------------------------------------------------------------------------
// The stream's shared state: file, demuxer, decoders, the decoding thread and the clock.

namespace {
constexpr size_t kQueuedFrames = 8;       // decoded frames kept ahead of the picture
constexpr size_t kQueuedFramesMax = 30;   // ... while the sound still wants data
constexpr size_t kQueuedSoundSeconds = 4;
constexpr auto kDecodeTimeout = std::chrono::seconds(10);
constexpr int64_t kMaxGapMs = 10000;      // the longest pause between two frames

struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct QueuedFrame {
  FramePtr Frame;
  int64_t PtsMs = 0;
  int64_t DurMs = 0;
};
}  // namespace

// While the worker runs, it uses the demuxer, the decoders and the resampler without a lock; m
// guards only the queue and the flags beside it. Code on the caller's thread that repositions or
// resets them must stop the worker first, as Seek does. Where both locks are needed, m is taken
// before the sound sink's own.
struct MovieCore {
  Counted counted;
  std::mutex m;
  std::condition_variable cv;

  bool initialized = false;
  bool videoAdded = false;
  bool audioAdded = false;

  int handle = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* fmt = nullptr;
  int vIndex = -1;
  int aIndex = -1;
  AVCodecContext* vdec = nullptr;
  AVCodecContext* adec = nullptr;
  SwrContext* swr = nullptr;
  int outRate = 0;
  int outChannels = 0;
  std::unique_ptr<MovieAudioOut> audio;
  // Stands in where a frame has no usable duration or time stamp; the 40 ms remain when the file
  // gives no frame rate.
  int64_t frameDurMs = 40;

  // Decoding thread and what it hands over (under m).
  std::thread worker;
  bool quit = false;
  bool started = false;  // the worker has read from the file since it was opened or sought
  std::deque<QueuedFrame> frames;
  bool decodeDone = false;
  bool decodeError = false;
  // -1 means no frame has been queued since the open or the last seek.
  int64_t lastPtsMs = -1;
  // Latest end of any queued frame. Update reports the end of the movie only when the clock gets
  // here, so the last picture has its full time.
  int64_t endMs = 0;

  // Main thread only.
  bool running = false;
  int shown = 0;
  int dropped = 0;
  uint32_t startWall = 0;
  int64_t lastPlayed = 0;
  uint32_t wallAtAudio = 0;

  ~MovieCore() {
    // The worker uses everything freed below, so it has to be joined first.
    StopWorker();
    if (audio && running) audio->Stop();
    audio.reset();
    swr_free(&swr);
    avcodec_free_context(&adec);
    avcodec_free_context(&vdec);
    CloseFile();
  }

  void CloseFile() {
    // The demuxer is closed before the I/O context it reads through. FFmpeg may have replaced the
    // buffer since Open allocated it, so io->buffer is freed, not the old pointer. Each part is
    // checked and reset, which lets this run after a half-finished Open and again in the
    // destructor.
    if (fmt) avformat_close_input(&fmt);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (handle >= 0) FileClose(handle);
    handle = -1;
  }

  static int ReadPacket(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<MovieCore*>(opaque);
    int n = FileRead(self->handle, buf, size);
    if (n < 0) return AVERROR(EIO);
    // FFmpeg wants its own end code here, not a count of 0.
    if (n == 0) return AVERROR_EOF;
    return n;
  }

  static int64_t SeekFile(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MovieCore*>(opaque);
    // This request asks for the size and must not move the position. The force flag can be
    // combined with whence and has to be masked off before the comparisons below.
    if (whence & AVSEEK_SIZE) return FileSizeOf(self->handle);
    whence &= ~AVSEEK_FORCE;
    int origin = whence == SEEK_CUR ? soCurrent : whence == SEEK_END ? soEnd : soBeginning;
    int64_t r = FileSeek(self->handle, offset, origin);
    return r < 0 ? AVERROR(EIO) : r;
  }

  bool Open(std::string_view name) {
    handle = FileOpen(name, fmOpenRead);
    if (handle < 0) return false;
    constexpr int kBuf = 32768;
    auto* buf = static_cast<uint8_t*>(av_malloc(kBuf));
    if (!buf) return false;
    io = avio_alloc_context(buf, kBuf, 0, this, &ReadPacket, nullptr, &SeekFile);
    // Once the context exists it owns the buffer; only here must the buffer be freed by hand.
    // Other failures leave what was made so far for CloseFile, which OpenFile calls.
    if (!io) {
      av_free(buf);
      return false;
    }
    fmt = avformat_alloc_context();
    if (!fmt) return false;
    fmt->pb = io;
    // The file arrives through our own reader; anything a container refers to may come only
    // from a local file, never from a network.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    std::string url = ResolvePath(name);
    int r = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
      fmt = nullptr;  // freed by the failed open
      return false;
    }
    if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams == 0) return false;
    return true;
  }

  bool FindVideo() {
    int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v < 0) return false;
    const AVCodecParameters* par = fmt->streams[v]->codecpar;
    if (par->width <= 0 || par->height <= 0) return false;
    vIndex = v;
    // Passing the video stream prefers sound that belongs to the same programme. Finding none is
    // no error.
    int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, v, nullptr, 0);
    aIndex = a >= 0 ? a : -1;
    AVRational fr = fmt->streams[v]->avg_frame_rate;
    if (fr.num <= 0 || fr.den <= 0) fr = fmt->streams[v]->r_frame_rate;
    // 25/1 gives 40 ms, and 30000/1001 gives 33. The clamp keeps odd rates from giving a duration
    // of 0 or of more than a second.
    if (fr.num > 0 && fr.den > 0) frameDurMs = std::clamp<int64_t>(av_rescale(1000, fr.den, fr.num), 1, 1000);
    return true;
  }

  bool OpenVideoDecoder() {
    const AVStream* st = fmt->streams[vIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) return false;
    vdec = avcodec_alloc_context3(codec);
    if (!vdec) return false;
    bool ok = avcodec_parameters_to_context(vdec, st->codecpar) >= 0;
    if (ok) {
      vdec->pkt_timebase = st->time_base;
      vdec->thread_count = 1;  // the decoding thread is ours; one frame at a time keeps latency low
      ok = avcodec_open2(vdec, codec, nullptr) >= 0;
    }
    // A decoder that did not open is not kept, or a second try would take it as open.
    if (!ok) avcodec_free_context(&vdec);
    return ok;
  }

  // The sound is optional: a movie whose sound cannot be decoded or sent plays silent.
  void OpenAudio() {
    if (!audioAdded || aIndex < 0) return;
    {
      std::lock_guard<std::mutex> lk(g_audioMutex);
      if (g_audioFactory) audio = g_audioFactory();
      else audio = MakeSoundDeviceAudioOut();
    }
    if (!audio) return;
    const AVStream* st = fmt->streams[aIndex];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    // Each step runs only when those before it worked, so a failure anywhere ends in the one
    // clean-up below.
    bool ok = codec != nullptr;
    if (ok) ok = (adec = avcodec_alloc_context3(codec)) != nullptr;
    if (ok) ok = avcodec_parameters_to_context(adec, st->codecpar) >= 0;
    if (ok) {
      adec->pkt_timebase = st->time_base;
      ok = avcodec_open2(adec, codec, nullptr) >= 0;
    }
    if (ok) ok = adec->sample_rate > 0 && adec->ch_layout.nb_channels > 0;
    if (ok) {
      outRate = adec->sample_rate;
      // Mono stays mono and anything wider is mixed to stereo, so six channels become two. The
      // rate is kept, so frames played divided by outRate is the time in the movie.
      outChannels = adec->ch_layout.nb_channels >= 2 ? 2 : 1;
      AVChannelLayout outLayout;
      av_channel_layout_default(&outLayout, outChannels);
      ok = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &adec->ch_layout,
                               adec->sample_fmt, adec->sample_rate, 0, nullptr) >= 0 &&
           swr_init(swr) >= 0;
    }
    if (!ok) {
      swr_free(&swr);
      avcodec_free_context(&adec);
      audio.reset();
      // No packet has index -1, and a later CreateSample returns early here instead of trying the
      // sound again.
      aIndex = -1;
    }
  }

  // The worker asks this without a lock, which is why Run drops a sound that will not start before
  // it starts the worker.
  bool HasAudio() const { return audio && adec && swr; }

  // Decoding thread --------------------------------------------------------------------------

  void StartWorker() {
    {
      std::lock_guard<std::mutex> lk(m);
      // The flags are reset before the thread exists; otherwise a wait could see decodeDone from
      // the previous run and take an empty queue for the end.
      quit = false;
      decodeDone = false;
      decodeError = false;
      started = true;
    }
    worker = std::thread([this] { Decode(); });
  }

  void StopWorker() {
    {
      std::lock_guard<std::mutex> lk(m);
      quit = true;
    }
    cv.notify_all();
    // Without a worker the join is skipped, so stopping twice does nothing more. Frames already
    // queued stay in the queue.
    if (worker.joinable()) worker.join();
  }

  // Whether to read on: a few frames ahead of the picture, more while the sound runs short,
  // and not more than a few seconds of sound ahead of the device unless the picture waits for
  // a frame (the one it shows, or the one after it that tells whether it is late), which may
  // lie behind that sound or be the end of the file.
  bool WantsMore() {
    // Called with m held. At 44100 Hz, two or more frames with over 176400 sound frames queued
    // stop the reading. Otherwise it goes on below 8 pictures, and from 8 to 29 only while less
    // than half a second of sound, 22050 frames, is queued. At 30 it stops whatever the sound
    // needs.
    size_t queued = HasAudio() ? audio->QueuedFrames() : 0;
    if (HasAudio() && frames.size() >= 2 && queued > static_cast<size_t>(outRate) * kQueuedSoundSeconds)
      return false;
    if (frames.size() < kQueuedFrames) return true;
    if (frames.size() >= kQueuedFramesMax || !HasAudio()) return false;
    return queued < static_cast<size_t>(outRate / 2);
  }

  void PushFrame(AVFrame* src) {
    FramePtr f(av_frame_alloc());
    if (!f) return;
    // Takes over the picture's reference without copying pixels and leaves src empty for the next
    // receive.
    av_frame_move_ref(f.get(), src);
    const AVStream* st = fmt->streams[vIndex];
    int64_t ts = f->best_effort_timestamp;
    int64_t pts;
    std::lock_guard<std::mutex> lk(m);
    if (ts == AV_NOPTS_VALUE) {
      // With no time stamp, the frame follows the last one by the nominal duration; the first one
      // starts at 0.
      pts = lastPtsMs < 0 ? 0 : lastPtsMs + frameDurMs;
    } else {
      int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
      // Times count from the stream's own start. With a time base of 1/25 and a start of 0, stamp
      // 3 becomes 120 ms.
      pts = av_rescale_q(ts - start, st->time_base, AVRational{1, 1000});
    }
    int64_t dur = f->pkt_duration > 0 ? av_rescale_q(f->pkt_duration, st->time_base, AVRational{1, 1000})
                                      : frameDurMs;
    if (dur <= 0 || dur > kMaxGapMs) dur = frameDurMs;
    // Damaged time stamps must not hold the frame loop: a frame is never later than a long
    // still picture after the one before it.
    if (lastPtsMs >= 0 && pts > lastPtsMs + kMaxGapMs) pts = lastPtsMs + frameDurMs;
    if (lastPtsMs < 0 && pts > kMaxGapMs) pts = 0;
    lastPtsMs = pts;
    // Taking the maximum keeps a frame with an earlier stamp from shortening the movie.
    endMs = std::max(endMs, pts + dur);
    frames.push_back(QueuedFrame{std::move(f), pts, dur});
    cv.notify_all();
  }

  // Drains the decoder; false on a hard error.
  bool ReceiveVideo(AVFrame* fr) {
    for (;;) {
      int r = avcodec_receive_frame(vdec, fr);
      // The decoder is drained either when it wants another packet or when its flush is complete.
      // Damaged data costs only that picture, and the loop asks for the next one.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r == AVERROR_INVALIDDATA) continue;
      if (r < 0) return false;
      PushFrame(fr);
    }
  }

  void ReceiveAudio(AVFrame* fr) {
    std::vector<int16_t> out;
    for (;;) {
      int r = avcodec_receive_frame(adec, fr);
      // Any error only ends this round, so broken sound does not stop the picture.
      if (r < 0) return;
      // This is an upper bound that includes samples the resampler still holds, so out is sized
      // for it and only the n frames really produced are passed on.
      int cap = swr_get_out_samples(swr, fr->nb_samples);
      if (cap > 0) {
        out.resize(static_cast<size_t>(cap) * static_cast<size_t>(outChannels));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
        int n = swr_convert(swr, &dst, cap, const_cast<const uint8_t**>(fr->extended_data), fr->nb_samples);
        if (n > 0) audio->Write(out.data(), static_cast<size_t>(n));
      }
      av_frame_unref(fr);
    }
  }

  void Decode() {
    AVPacket* pkt = av_packet_alloc();
    AVFrame* fr = av_frame_alloc();
    bool error = !pkt || !fr;
    while (!error) {
      {
        std::unique_lock<std::mutex> lk(m);
        while (!quit && !WantsMore()) {
          if (HasAudio()) audio->Pump();
          // The device uses up sound without notifying cv, so the wait is cut to 10 ms: each turn
          // pumps the ring and asks again whether to read. A frame taken by Update or a stop
          // request ends the wait sooner.
          cv.wait_for(lk, std::chrono::milliseconds(10));
        }
        if (quit) break;
      }
      // Reading and decoding run without m, so Update can take pictures meanwhile; PushFrame locks
      // it briefly for each frame.
      int r = av_read_frame(fmt, pkt);
      if (r < 0) {
        // The end of the file (or an unreadable rest of it): what was decoded still plays.
        if (vdec && avcodec_send_packet(vdec, nullptr) >= 0) error = !ReceiveVideo(fr);
        if (HasAudio() && avcodec_send_packet(adec, nullptr) >= 0) ReceiveAudio(fr);
        break;
      }
      if (pkt->stream_index == vIndex && vdec) {
        int s = avcodec_send_packet(vdec, pkt);
        if (s < 0 && s != AVERROR_INVALIDDATA && s != AVERROR(EAGAIN)) error = true;
        else error = !ReceiveVideo(fr);
      } else if (pkt->stream_index == aIndex && HasAudio()) {
        if (avcodec_send_packet(adec, pkt) >= 0) ReceiveAudio(fr);
      }
      av_packet_unref(pkt);
    }
    av_frame_free(&fr);
    av_packet_free(&pkt);
    std::lock_guard<std::mutex> lk(m);
    // Set after an error or a stop as well, so a caller in WaitDecoded wakes at once instead of
    // sitting out the timeout. From here on the worker no longer pumps; the position queries made
    // through ClockMs keep the ring filled.
    decodeDone = true;
    decodeError = error;
    cv.notify_all();
  }

  // Main thread ------------------------------------------------------------------------------

  bool Seek(int64_t ms) {
    bool wasRunning = worker.joinable();
    // The demuxer and decoders have no lock of their own, so nothing below may run beside the
    // worker.
    StopWorker();
    if (started) {
      int64_t ts = av_rescale(ms, AV_TIME_BASE, 1000);
      // The target is also the upper bound, so the demuxer lands at or before it: 1500 ms gives
      // 1500000 in FFmpeg's microsecond units.
      if (avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0) < 0) return false;
      if (vdec) avcodec_flush_buffers(vdec);
      if (adec) avcodec_flush_buffers(adec);
      // Initialising again drops samples held over from the old position.
      if (swr) swr_init(swr);
      started = false;
    }
    // No lock is needed while the worker is stopped. Old frames and times must go, or the gap
    // check in PushFrame would measure new stamps against the old position.
    frames.clear();
    lastPtsMs = -1;
    endMs = 0;
    decodeDone = false;
    if (wasRunning) StartWorker();
    return true;
  }

  bool Run(bool run) {
    if (run == running) return true;
    if (run) {
      if (!vdec) return false;
      // A sink that does not start turns the movie silent; HasAudio is false from then on and the
      // clock uses wall time.
      if (HasAudio() && !audio->Start(outRate, outChannels)) {
        swr_free(&swr);
        avcodec_free_context(&adec);
        audio.reset();
      }
      if (!worker.joinable()) StartWorker();
      startWall = TimeGetTime();
      lastPlayed = 0;
      wallAtAudio = 0;
      running = true;
    } else {
      // The worker writes to the sink, so it ends before the sink is stopped.
      StopWorker();
      if (audio) audio->Stop();
      running = false;
    }
    return true;
  }

  // The movie's clock in ms from its start: the sound's position where there is sound, carried
  // on by the wall clock between the device's position steps and wherever the sound has none.
  int64_t ClockMs() {
    // The unsigned difference stays right when the 32-bit millisecond counter wraps.
    uint32_t now = TimeGetTime() - startWall;
    if (!HasAudio() || outRate <= 0) return now;
    int64_t played = audio->PlayedFrames();
    if (played < 0) return now;
    // Device positions move in steps, so the wall time of each change is kept and the time since
    // then added. At 44100 Hz, 22050 frames played and 7 ms since the last change give 507. Until
    // the position first moves, the result is plain wall time.
    if (played != lastPlayed) {
      lastPlayed = played;
      wallAtAudio = now;
    }
    return lastPlayed * 1000 / outRate + static_cast<int64_t>(now - wallAtAudio);
  }

  // Waits (real time) until n frames are decoded or decoding ended; false when it hangs.
  bool WaitDecoded(std::unique_lock<std::mutex>& lk, size_t n) {
    return cv.wait_for(lk, kDecodeTimeout, [&] { return frames.size() >= n || decodeDone; });
  }

  MovieSample::UpdateResult Update(std::shared_ptr<void>& into) {
    using R = MovieSample::UpdateResult;
    if (!running) return R::Error;
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      if (!WaitDecoded(lk, 1)) return R::Error;
      int64_t clock = ClockMs();
      if (frames.empty()) {
        if (decodeError) return R::Error;
        // An empty queue here means decoding is over, as the wait above asked for one frame or the
        // end. The caller is still held until the last picture's time is up.
        if (clock >= endMs) return R::End;
        lk.unlock();
        Sleep(static_cast<uint32_t>(std::min<int64_t>(endMs - clock, 10)));
        lk.lock();
        continue;
      }
      int64_t due = frames.front().PtsMs;
      if (clock < due) {
        lk.unlock();
        // Sleeps are at most 10 ms with m released: the worker can queue frames, and each turn
        // reads the clock again, which also feeds the sound.
        Sleep(static_cast<uint32_t>(std::min<int64_t>(due - clock, 10)));
        lk.lock();
        continue;
      }
      // Whether the front frame is late can only be told from the one after it, so that one must
      // be there or decoding must have ended.
      if (!WaitDecoded(lk, 2)) return R::Error;
      // With the clock at 100 and frames at 0, 40, 80 and 120, the first two are dropped and 80 is
      // returned, since 120 is still to come. A frame with none behind it is shown however late it
      // is.
      if (frames.size() >= 2 && frames[1].PtsMs <= clock) {
        frames.pop_front();
        ++dropped;
        cv.notify_all();
        continue;
      }
      AVFrame* f = frames.front().Frame.release();
      frames.pop_front();
      cv.notify_all();
      // The surface holds the frame as an untyped pointer, so the release function has to travel
      // with it.
      into = std::shared_ptr<void>(f, [](void* p) {
        auto* af = static_cast<AVFrame*>(p);
        av_frame_free(&af);
      });
      ++shown;
      return R::Ok;
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Surfaces

struct MovieSurface::Scaler {
  SwsContext* ctx = nullptr;
  ~Scaler() { sws_freeContext(ctx); }
};

MovieSurface::MovieSurface(Kind kind) : kind_(kind) { ++g_objects; }
MovieSurface::~MovieSurface() { --g_objects; }

int MovieSurface::Width() const {
  // A sample surface reports the size of the frame it holds, which can differ from the size
  // GetSurface gave if the stream changes midway.
  if (kind_ == Kind::Sample && frame_) return static_cast<AVFrame*>(frame_.get())->width;
  return width_;
}
int MovieSurface::Height() const {
  if (kind_ == Kind::Sample && frame_) return static_cast<AVFrame*>(frame_.get())->height;
  return height_;
}

bool MovieSurface::Restore() {
  lost_ = false;
  return true;
}

bool MovieSurface::Fill(uint32_t rgb) {
  if (lost_) return false;
  if (kind_ != Kind::Offscreen) return false;
  // The low byte goes first: 0x112233 is stored as 33 22 11 00, the B, G, R, X order of the
  // surfaces.
  for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
    pixels_[i] = static_cast<uint8_t>(rgb);
    pixels_[i + 1] = static_cast<uint8_t>(rgb >> 8);
    pixels_[i + 2] = static_cast<uint8_t>(rgb >> 16);
    pixels_[i + 3] = 0;
  }
  return true;
}

// Scales the wanted part of src to the size of dst. The source is a decoded sample or an
// off-screen surface, and the target a primary or an off-screen one. The steps are source planes
// with strides, one scaling into a B, G, R, X frame, then delivery to the window or into the
// surface's pixels.
MovieSurface::BltResult MovieSurface::Blt(const MovieRect& dst, const MovieSurface& src, const MovieRect& wanted) {
  if (lost_) return BltResult::Lost;
  if (kind_ == Kind::Sample) return BltResult::Failed;
  int dw = dst.Width(), dh = dst.Height();
  // The limit keeps the sizes below within int: 8192 * 8192 * 4 is 268435456.
  if (dw <= 0 || dh <= 0 || dw > 8192 || dh > 8192) return BltResult::Failed;

  // The source planes, cut to srcRect.
  const uint8_t* planes[4] = {};
  int strides[4] = {};
  AVPixelFormat srcFmt;
  MovieRect sr = wanted;
  if (src.kind_ == Kind::Sample) {
    auto* f = static_cast<AVFrame*>(src.frame_.get());
    if (!f) return BltResult::Failed;
    // A stream that changes its size mid-way: the whole frame still fills the target.
    if (sr == MovieRect{0, 0, src.width_, src.height_}) sr = MovieRect{0, 0, f->width, f->height};
  }
  const MovieRect& srcRect = sr;
  int sw = srcRect.Width(), sh = srcRect.Height();
  if (src.kind_ == Kind::Sample) {
    auto* f = static_cast<AVFrame*>(src.frame_.get());
    if (srcRect.Left < 0 || srcRect.Top < 0 || srcRect.Right > f->width || srcRect.Bottom > f->height || sw <= 0 ||
        sh <= 0)
      return BltResult::Failed;
    srcFmt = static_cast<AVPixelFormat>(f->format);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(srcFmt);
    if (!d) return BltResult::Failed;
    for (int i = 0; i < 4 && f->data[i]; ++i) {
      // Chroma planes can be smaller than the luma plane, so the corner is shifted down for them:
      // with 4:2:0 planes, Left 10 and Top 6 become 5 and 3.
      bool chroma = (i == 1 || i == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB);
      int x = chroma ? srcRect.Left >> d->log2_chroma_w : srcRect.Left;
      int y = chroma ? srcRect.Top >> d->log2_chroma_h : srcRect.Top;
      int step = d->comp[0].step > 0 && !(d->flags & AV_PIX_FMT_FLAG_PLANAR) ? d->comp[0].step : 1;
      planes[i] = f->data[i] + static_cast<ptrdiff_t>(y) * f->linesize[i] + static_cast<ptrdiff_t>(x) * step;
      strides[i] = f->linesize[i];
    }
  } else if (src.kind_ == Kind::Offscreen) {
    if (srcRect.Left < 0 || srcRect.Top < 0 || srcRect.Right > src.width_ || srcRect.Bottom > src.height_ ||
        sw <= 0 || sh <= 0)
      return BltResult::Failed;
    srcFmt = AV_PIX_FMT_BGR0;
    // Off-screen rows are stored bottom-up, so picture row 0 of a surface 480 high is stored row
    // 479. The negative stride then walks down the picture.
    planes[0] = src.pixels_.data() +
                (static_cast<size_t>(src.height_ - 1 - srcRect.Top) * src.width_ + srcRect.Left) * 4;
    strides[0] = -src.width_ * 4;
  } else {
    return BltResult::Failed;
  }

  // Where it goes: the primary keeps the stretched frame and hands it to the window.
  uint8_t* out;
  int outStride;
  int ox = 0, oy = 0;
  std::vector<uint8_t> local;
  if (kind_ == Kind::Primary) {
    // The buffer is made anew only when its byte count changes; the scaling overwrites the whole
    // picture anyway.
    if (static_cast<int>(pixels_.size()) != dw * dh * 4) pixels_.assign(static_cast<size_t>(dw) * dh * 4, 0);
    width_ = dw;
    height_ = dh;
    out = pixels_.data();
    outStride = dw * 4;
  } else {
    // Off-screen: stretch into a scratch frame, then copy the part inside the surface.
    local.assign(static_cast<size_t>(dw) * dh * 4, 0);
    out = local.data();
    outStride = dw * 4;
    ox = dst.Left;
    oy = dst.Top;
  }

  if (!scaler_) scaler_ = std::make_unique<Scaler>();
  // Returns the same context while sizes and source format stay the same, and otherwise replaces
  // it, so ctx must always take the result.
  scaler_->ctx = sws_getCachedContext(scaler_->ctx, sw, sh, srcFmt, dw, dh, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr,
                                      nullptr, nullptr);
  if (!scaler_->ctx) return BltResult::Failed;
  // Rows bottom-up, as the engine and the window keep pictures.
  uint8_t* outPlanes[4] = {out + static_cast<ptrdiff_t>(dh - 1) * outStride, nullptr, nullptr, nullptr};
  int outStrides[4] = {-outStride, 0, 0, 0};
  sws_scale(scaler_->ctx, planes, strides, 0, sh, outPlanes, outStrides);

  if (kind_ == Kind::Primary) {
    PresentTarget* wnd = display_ ? display_->wnd_ : nullptr;
    int cx = 0, cy = 0;
    if (wnd) MovieWindowClientOrigin(wnd, cx, cy);
    // A primary's target is in screen coordinates and the window draws in client ones. With the
    // client area at (100, 80), a target at (150, 100) is drawn at (50, 20).
    int x = dst.Left - cx, y = dst.Top - cy;
    if (wnd && !MovieWindowPresent(wnd, x, y, dw, dh, out, outStride)) {
      lost_ = true;
      return BltResult::Lost;
    }
    if (Headless()) {
      MoviePresented rec;
      rec.X = x;
      rec.Y = y;
      rec.Width = dw;
      rec.Height = dh;
      // The top picture row is the last stored one, so hash and centre pixel are taken from there
      // with the stride negated.
      const uint8_t* top = out + static_cast<ptrdiff_t>(dh - 1) * outStride;
      rec.Hash = HashBgrx(top, dw, dh, -outStride);
      const uint8_t* c = top - static_cast<ptrdiff_t>(dh / 2) * outStride + static_cast<ptrdiff_t>(dw / 2) * 4;
      rec.Centre = static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[0];
      std::lock_guard<std::mutex> lk(g_logMutex);
      g_log.push_back(rec);
    }
  } else {
    for (int y = 0; y < dh; ++y) {
      int ty = oy + y;
      // The whole target was scaled first and is only cut here, so a picture that hangs over the
      // edge keeps its scale. With Left -3, columns 0 to 2 are skipped and column 3 lands at 0.
      if (ty < 0 || ty >= height_) continue;
      uint8_t* drow = &pixels_[static_cast<size_t>(height_ - 1 - ty) * width_ * 4];
      const uint8_t* srow = &local[static_cast<size_t>(dh - 1 - y) * dw * 4];
      for (int x = 0; x < dw; ++x) {
        int tx = ox + x;
        if (tx < 0 || tx >= width_) continue;
        std::memcpy(drow + static_cast<size_t>(tx) * 4, srow + static_cast<size_t>(x) * 4, 4);
      }
    }
  }
  return BltResult::Ok;
}

// ---------------------------------------------------------------------------------------------
// Display

MovieClipper::MovieClipper() { ++g_objects; }
MovieClipper::~MovieClipper() { --g_objects; }
bool MovieClipper::SetWindow(PresentTarget* wnd) {
  wnd_ = wnd;
  return wnd != nullptr;
}

MovieDisplay::MovieDisplay() { ++g_objects; }
MovieDisplay::~MovieDisplay() { --g_objects; }

std::shared_ptr<MovieDisplay> MovieDisplay::Create() {
  if (Fails(MovieStep::Display)) return nullptr;
  return std::shared_ptr<MovieDisplay>(new MovieDisplay());
}

bool MovieDisplay::SetCooperativeLevel(PresentTarget* wnd) {
  if (Fails(MovieStep::Cooperate)) return false;
  // Primary surfaces look the window up at each Blt, so a change here also affects those made
  // earlier. With no window, a primary still scales and, when headless, logs.
  wnd_ = wnd;
  return true;
}

std::shared_ptr<MovieClipper> MovieDisplay::CreateClipper() {
  if (Fails(MovieStep::Clipper)) return nullptr;
  return std::shared_ptr<MovieClipper>(new MovieClipper());
}

std::shared_ptr<MovieSurface> MovieDisplay::CreatePrimary() {
  if (Fails(MovieStep::Primary)) return nullptr;
  std::shared_ptr<MovieSurface> s(new MovieSurface(MovieSurface::Kind::Primary));
  // The surface keeps its display alive. shared_from_this needs the display to be owned by a
  // shared_ptr, which Create sees to.
  s->display_ = shared_from_this();
  return s;
}

std::shared_ptr<MovieSurface> MovieDisplay::CreateSurface(int width, int height) {
  if (Fails(MovieStep::Offscreen)) return nullptr;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
  std::shared_ptr<MovieSurface> s(new MovieSurface(MovieSurface::Kind::Offscreen));
  s->width_ = width;
  s->height_ = height;
  s->pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  return s;
}

void MovieDisplay::AttachClipper(MovieSurface&, const std::shared_ptr<MovieClipper>& clipper) {
  clipper_ = clipper;
}

// ---------------------------------------------------------------------------------------------
// Stream, video stream, sample

MovieStream::MovieStream() : core_(std::make_shared<MovieCore>()) { ++g_objects; }
MovieStream::~MovieStream() { --g_objects; }

std::shared_ptr<MovieStream> MovieStream::Create() {
  QuietLibraries();
  if (Fails(MovieStep::Stream)) return nullptr;
  return std::shared_ptr<MovieStream>(new MovieStream());
}

bool MovieStream::Initialize() {
  if (Fails(MovieStep::StreamInit)) return false;
  // AddVideo, AddAudio and OpenFile refuse to work until this is set.
  core_->initialized = true;
  return true;
}

bool MovieStream::AddVideo(MovieDisplay*) {
  if (Fails(MovieStep::AddVideo) || !core_->initialized) return false;
  core_->videoAdded = true;
  return true;
}

bool MovieStream::AddAudio() {
  if (Fails(MovieStep::AddAudio) || !core_->initialized) return false;
  // Has to be set before CreateSample, where the sound decoder and sink are opened.
  core_->audioAdded = true;
  return true;
}

bool MovieStream::OpenFile(std::string_view name) {
  // One stream opens one file: a second call is refused while the first is open.
  if (Fails(MovieStep::OpenFile) || !core_->initialized || core_->fmt) return false;
  // A zero byte inside the name would cut it short where it is passed on as a C string.
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (!core_->Open(name)) {
    // Releases what Open had got hold of, so another name can be tried on the same stream.
    core_->CloseFile();
    return false;
  }
  return true;
}

std::shared_ptr<MovieVideo> MovieStream::GetVideoStream() {
  if (Fails(MovieStep::VideoStream) || !core_->fmt || !core_->videoAdded) return nullptr;
  // The search runs once; later calls reuse the index and return a new object on the same core.
  if (core_->vIndex < 0 && !core_->FindVideo()) return nullptr;
  return std::shared_ptr<MovieVideo>(new MovieVideo(core_));
}

bool MovieStream::Seek(int64_t ms) { return !Fails(MovieStep::Start) && core_->fmt && core_->Seek(ms); }
bool MovieStream::SetState(bool run) {
  // The test failure applies only to starting, so a running movie can still be stopped.
  if (run && Fails(MovieStep::Start)) return false;
  return core_->fmt && core_->Run(run);
}
int MovieStream::FrameCount() const { return core_->shown; }
int MovieStream::DroppedFrames() const { return core_->dropped; }
bool MovieStream::HasAudio() const { return core_->HasAudio(); }

MovieVideo::MovieVideo(std::shared_ptr<MovieCore> core) : core_(std::move(core)) { ++g_objects; }
MovieVideo::~MovieVideo() { --g_objects; }

std::shared_ptr<MovieVideo> MovieVideo::DecodingStream() {
  if (Fails(MovieStep::VideoDecoder)) return nullptr;
  // The decoder belongs to the core, so asking again reuses it; a failed try leaves vdec null and
  // can be repeated.
  if (!core_->vdec && !core_->OpenVideoDecoder()) return nullptr;
  decoding_ = true;
  return shared_from_this();
}

std::shared_ptr<MovieSample> MovieVideo::CreateSample() {
  // DecodingStream must have succeeded on this very object first.
  if (Fails(MovieStep::Sample) || !decoding_ || !core_->vdec) return nullptr;
  if (!core_->audio && !core_->adec) core_->OpenAudio();
  return std::shared_ptr<MovieSample>(new MovieSample(core_));
}

MovieSample::MovieSample(std::shared_ptr<MovieCore> core) : core_(std::move(core)) { ++g_objects; }
MovieSample::~MovieSample() { --g_objects; }

std::shared_ptr<MovieSurface> MovieSample::GetSurface(MovieRect& rect) {
  if (Fails(MovieStep::SampleSurface)) return nullptr;
  const AVCodecContext* d = core_->vdec;
  if (!d) return nullptr;
  const AVCodecParameters* par = core_->fmt->streams[core_->vIndex]->codecpar;
  // The decoder's size comes first, and the container's stands in while the decoder has none.
  int w = d->width > 0 ? d->width : par->width;
  int h = d->height > 0 ? d->height : par->height;
  if (w <= 0 || h <= 0) return nullptr;
  // Later calls return the same surface, so the picture set by Update shows in each pointer handed
  // out.
  if (!surface_) surface_.reset(new MovieSurface(MovieSurface::Kind::Sample));
  surface_->width_ = w;
  surface_->height_ = h;
  rect = MovieRect{0, 0, w, h};
  return surface_;
}

MovieSample::UpdateResult MovieSample::Update() {
  std::shared_ptr<void> frame;
  UpdateResult r = core_->Update(frame);
  // The new frame replaces and releases the previous one. Without an earlier GetSurface there is
  // nowhere to keep it, and it is freed on return.
  if (r == UpdateResult::Ok && surface_) surface_->frame_ = std::move(frame);
  return r;
}

// ---------------------------------------------------------------------------------------------
// Writing small movies

namespace {

struct MemOut {
  std::vector<uint8_t>* buf;
  size_t pos = 0;
  static int Write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<MemOut*>(opaque);
    size_t end = self->pos + static_cast<size_t>(size);
    // Writing inside the buffer overwrites and only the part past its end grows it: 8 bytes at
    // position 4 of a 100-byte buffer leave its size at 100. The muxer needs this to go back and
    // complete its headers.
    if (end > self->buf->size()) self->buf->resize(end);
    std::memcpy(self->buf->data() + self->pos, data, static_cast<size_t>(size));
    self->pos = end;
    return size;
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<MemOut*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(self->buf->size());
    whence &= ~AVSEEK_FORCE;
    int64_t base = whence == SEEK_CUR ? static_cast<int64_t>(self->pos)
                   : whence == SEEK_END ? static_cast<int64_t>(self->buf->size())
                                        : 0;
    int64_t p = base + offset;
    // A position past the end is accepted; the next write then fills the space between with zeros.
    if (p < 0) return AVERROR(EINVAL);
    self->pos = static_cast<size_t>(p);
    return p;
  }
};

struct Encoder {
  AVFormatContext* oc = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* venc = nullptr;
  AVCodecContext* aenc = nullptr;
  AVStream* vst = nullptr;
  AVStream* ast = nullptr;
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* pkt = nullptr;
  MemOut mem;

  ~Encoder() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&venc);
    avcodec_free_context(&aenc);
    // The muxer context goes before the I/O context it points to. The output context does not own
    // io, so its current buffer and the context itself are freed by hand.
    if (oc) avformat_free_context(oc);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  bool Drain(AVCodecContext* enc, AVStream* st) {
    for (;;) {
      int r = avcodec_receive_packet(enc, pkt);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      // The encoder's time base can differ from the one the muxer chose when the header was
      // written, so the stamps are converted.
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      // Takes over the packet's reference and leaves pkt blank for the next turn.
      if (av_interleaved_write_frame(oc, pkt) < 0) return false;
    }
  }
};

}  // namespace

// Encodes RGB frames and optional 16-bit sound as an AVI in out. The encoders are opened before
// the header is written, and both are flushed before the trailer. A failure part-way returns false
// and can leave an incomplete file in out.
bool EncodeMovie(const MovieClip& clip, std::vector<uint8_t>& out) {
  QuietLibraries();
  out.clear();
  if (clip.Width <= 0 || clip.Height <= 0 || clip.FpsNum <= 0 || clip.FpsDen <= 0) return false;
  for (const auto& f : clip.Frames)
    if (f.size() < static_cast<size_t>(clip.Width) * clip.Height * 3) return false;
  // A clip with a sound format outside one or two channels is written silent, not refused.
  bool withAudio = clip.AudioRate > 0 && clip.AudioChannels > 0 && clip.AudioChannels <= 2;

  Encoder e;
  e.mem.buf = &out;
  if (avformat_alloc_output_context2(&e.oc, nullptr, "avi", nullptr) < 0 || !e.oc) return false;
  constexpr int kBuf = 32768;
  auto* buf = static_cast<uint8_t*>(av_malloc(kBuf));
  if (!buf) return false;
  e.io = avio_alloc_context(buf, kBuf, 1, &e.mem, nullptr, &MemOut::Write, &MemOut::Seek);
  if (!e.io) {
    av_free(buf);
    return false;
  }
  e.oc->pb = e.io;
  e.oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  e.pkt = av_packet_alloc();
  e.frame = av_frame_alloc();
  if (!e.pkt || !e.frame) return false;

  bool mjpeg = clip.Video == MovieClip::Codec::Mjpeg;
  const AVCodec* vc = avcodec_find_encoder(mjpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
  if (!vc) return false;
  e.vst = avformat_new_stream(e.oc, nullptr);
  e.venc = avcodec_alloc_context3(vc);
  if (!e.vst || !e.venc) return false;
  AVPixelFormat pixFmt = mjpeg ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  e.venc->width = clip.Width;
  e.venc->height = clip.Height;
  // One tick is one frame, so the frame index serves directly as the time stamp below.
  e.venc->time_base = AVRational{clip.FpsDen, clip.FpsNum};
  e.venc->framerate = AVRational{clip.FpsNum, clip.FpsDen};
  e.venc->pix_fmt = pixFmt;
  e.venc->gop_size = 12;
  e.venc->max_b_frames = 0;
  e.venc->flags |= AV_CODEC_FLAG_QSCALE;
  e.venc->global_quality = FF_QP2LAMBDA * 2;
  if (mjpeg) e.venc->color_range = AVCOL_RANGE_JPEG;
  // Some containers want the codec's headers once in the file header instead of in the stream, and
  // the encoder must know that before it opens.
  if (e.oc->oformat->flags & AVFMT_GLOBALHEADER) e.venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(e.venc, vc, nullptr) < 0) return false;
  if (avcodec_parameters_from_context(e.vst->codecpar, e.venc) < 0) return false;
  e.vst->time_base = e.venc->time_base;

  if (withAudio) {
    const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!ac) return false;
    e.ast = avformat_new_stream(e.oc, nullptr);
    e.aenc = avcodec_alloc_context3(ac);
    if (!e.ast || !e.aenc) return false;
    e.aenc->sample_fmt = AV_SAMPLE_FMT_S16;
    e.aenc->sample_rate = clip.AudioRate;
    av_channel_layout_default(&e.aenc->ch_layout, clip.AudioChannels);
    e.aenc->time_base = AVRational{1, clip.AudioRate};
    if (avcodec_open2(e.aenc, ac, nullptr) < 0) return false;
    if (avcodec_parameters_from_context(e.ast->codecpar, e.aenc) < 0) return false;
    e.ast->time_base = e.aenc->time_base;
  }

  if (avformat_write_header(e.oc, nullptr) < 0) return false;

  e.sws = sws_getContext(clip.Width, clip.Height, AV_PIX_FMT_RGB24, clip.Width, clip.Height, pixFmt, SWS_BILINEAR,
                         nullptr, nullptr, nullptr);
  if (!e.sws) return false;

  size_t audioFrames = withAudio ? clip.Audio.size() / static_cast<size_t>(clip.AudioChannels) : 0;
  size_t audioDone = 0;
  constexpr size_t kChunk = 1024;
  auto writeAudioUpTo = [&](size_t until) -> bool {
    // until is an absolute count from the clip's start, and audioDone remembers how far earlier
    // calls got. At 44100 Hz and 25 frames a second the first call asks for 1764 and sends chunks
    // of 1024 and 740. Sound that ends early simply stops the loop.
    until = std::min(until, audioFrames);
    while (audioDone < until) {
      size_t n = std::min(kChunk, until - audioDone);
      AVFrame* af = av_frame_alloc();
      if (!af) return false;
      af->format = AV_SAMPLE_FMT_S16;
      af->sample_rate = clip.AudioRate;
      av_channel_layout_copy(&af->ch_layout, &e.aenc->ch_layout);
      af->nb_samples = static_cast<int>(n);
      bool ok = av_frame_get_buffer(af, 0) >= 0;
      if (ok) {
        std::memcpy(af->data[0], clip.Audio.data() + audioDone * clip.AudioChannels,
                    n * clip.AudioChannels * sizeof(int16_t));
        af->pts = static_cast<int64_t>(audioDone);
        ok = avcodec_send_frame(e.aenc, af) >= 0 && e.Drain(e.aenc, e.ast);
      }
      av_frame_free(&af);
      if (!ok) return false;
      audioDone += n;
    }
    return true;
  };

  for (size_t i = 0; i < clip.Frames.size(); ++i) {
    // The sound that belongs before this frame's end, so the streams interleave.
    if (withAudio &&
        !writeAudioUpTo(static_cast<size_t>(av_rescale(static_cast<int64_t>(i + 1), static_cast<int64_t>(clip.AudioRate) * clip.FpsDen, clip.FpsNum))))
      return false;
    // The encoder may still hold a reference to the last picture's buffer, so each frame gets a
    // new one instead of being drawn over.
    av_frame_unref(e.frame);
    e.frame->format = pixFmt;
    e.frame->width = clip.Width;
    e.frame->height = clip.Height;
    if (av_frame_get_buffer(e.frame, 0) < 0) return false;
    const uint8_t* srcPlanes[1] = {clip.Frames[i].data()};
    int srcStride[1] = {clip.Width * 3};
    sws_scale(e.sws, srcPlanes, srcStride, 0, clip.Height, e.frame->data, e.frame->linesize);
    e.frame->pts = static_cast<int64_t>(i);
    if (avcodec_send_frame(e.venc, e.frame) < 0 || !e.Drain(e.venc, e.vst)) return false;
  }
  // Sound longer than the pictures is written to its end.
  if (withAudio && !writeAudioUpTo(audioFrames)) return false;
  // A null frame starts the flush; packets still held by the encoder must reach the file before
  // the trailer closes it.
  if (avcodec_send_frame(e.venc, nullptr) < 0 || !e.Drain(e.venc, e.vst)) return false;
  if (withAudio && (avcodec_send_frame(e.aenc, nullptr) < 0 || !e.Drain(e.aenc, e.ast))) return false;
  if (av_write_trailer(e.oc) < 0) return false;
  // Pushes the last buffered bytes through MemOut, after which out is complete.
  avio_flush(e.io);
  return true;
}

}  // namespace platform
