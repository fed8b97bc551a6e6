// The AVI path of the media player, and its periodic multimedia timer.
#include "media/MediaplayAvi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Threads.h"

namespace {

bool ThreadTimerCaps(int& minPeriod, int& maxPeriod) {
  // The timer is a thread that sleeps until each tick: any period from 1 ms up serves.
  minPeriod = 1;
  maxPeriod = 1000000;
  return true;
}

// Ids start at 1 because a TimerID of 0 means that no timer runs; Start refuses the 0 that comes
// up when the counter wraps.
std::atomic<uint32_t> g_nextTimerId{1};

}  // namespace

// A replaceable hook: the constructor asks it for the range that SetInterval clamps to and Start
// checks against. When it is null or returns false, the two limits keep their initial values.
bool (*TMMTimer::GetDevCaps)(int& minPeriod, int& maxPeriod) = ThreadTimerCaps;

TMMTimer::TMMTimer() {
  int lo = 0, hi = 0;
  if (GetDevCaps && GetDevCaps(lo, hi)) {
    MinPeriod = lo;
    MaxPeriod = hi;
  }
}

// Stop returns early when no thread runs, so threads that a handler retired earlier still need the
// separate JoinEnded.
TMMTimer::~TMMTimer() {
  Stop();
  JoinEnded();
}

namespace {
// Names the timer whose handler runs on the current thread. Stop and JoinEnded compare it with
// themselves so that a handler which stops its own timer does not wait for its own thread.
thread_local TMMTimer* t_inHandler = nullptr;
}

// The lists are swapped out under the lock and joined outside it, because a handler still running
// may need the lock. The threads go before their stop events, which their loops read through a
// plain pointer.
void TMMTimer::JoinEnded() {
  if (t_inHandler == this) return;
  std::vector<std::unique_ptr<platform::Thread>> threads;
  std::vector<std::unique_ptr<platform::Event>> stops;
  {
    std::lock_guard<std::mutex> lock(m_);
    threads.swap(ended_);
    stops.swap(endedStops_);
  }
  threads.clear();  // joins
}

void TMMTimer::Stop() {
  std::unique_ptr<platform::Thread> t;
  std::unique_ptr<platform::Event> e;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!thread_) return;
    stop_->Set();
    t = std::move(thread_);
    e = std::move(stop_);
    TimerID = 0;
    if (t_inHandler == this) {
      // A thread cannot wait for itself: it ends when the handler returns.
      ended_.push_back(std::move(t));
      // The event is kept with its thread: after the handler returns, the loop waits on it once
      // more, finds it set and ends.
      endedStops_.push_back(std::move(e));
      return;
    }
  }
  t.reset();  // waits for the timer thread, outside the lock its handler may need
  JoinEnded();
}

bool TMMTimer::Start() {
  Stop();
  JoinEnded();
  if (!OnTimer) return false;
  // A period outside the device's range is refused, as the timer device refuses it.
  if (Interval < MinPeriod || Interval > MaxPeriod) return false;
  const uint32_t id = g_nextTimerId.fetch_add(1);
  if (id == 0) return false;
  // The lock is held until TimerID is stored, so a first tick that calls Stop waits here and then
  // clears the id, instead of having it overwritten afterwards.
  std::lock_guard<std::mutex> lock(m_);
  stop_ = std::make_unique<platform::Event>(true);
  // The period is copied into the thread, which is why SetInterval has to restart a running timer.
  const int period = Interval;
  platform::Event* stop = stop_.get();
  thread_ = std::make_unique<platform::Thread>([this, id, period, stop](platform::Thread&) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now() + std::chrono::milliseconds(period);
    for (;;) {
      // The due time advances by whole periods from the start, so handler time does not add up as
      // drift: with a period of 66 ms and a handler of 20 ms, about 46 ms are waited. An overdue
      // tick waits 0, and missed ticks run one after another until the schedule is caught up.
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - clock::now()).count();
      if (stop->Wait(static_cast<uint32_t>(std::max<int64_t>(0, wait)))) return;
      t_inHandler = this;
      TimerCallback(id, 0, this, 0, 0);
      t_inHandler = nullptr;
      next += std::chrono::milliseconds(period);
    }
  });
  thread_->Start();
  TimerID = id;
  return true;
}

void TMMTimer::SetEnabled(bool on) {
  if (on) {
    // Enabled goes on before the thread starts: its first tick may switch it off again.
    if (!Enabled.exchange(true) && !Start()) Enabled = false;
  } else {
    // Called from outside the handler, switching off returns only after a running handler has
    // finished. The caller must therefore hold no lock that the handler takes.
    Enabled = false;
    Stop();
  }
}

void TMMTimer::SetInterval(int ms) {
  ms = std::clamp(ms, MinPeriod, MaxPeriod);
  if (TimerID != 0) {
    Stop();
    Interval = ms;
    Start();
  } else {
    Interval = ms;
  }
}

void TMMTimer::SetOnTimer(TimerEvent event) {
  // The timer thread reads OnTimer without a lock, so it is stopped before the handler is
  // replaced. A timer that is still enabled then starts again with the new one.
  if (OnTimer) Stop();
  OnTimer = std::move(event);
  if (OnTimer && Enabled && !Start()) Enabled = false;
}

void TMMTimer::DoTimer() {
  if (OnTimer) OnTimer(this);
}

void TMMTimer::TimerCallback(uint32_t, uint32_t, void* user, uintptr_t, uintptr_t) {
  static_cast<TMMTimer*>(user)->DoTimer();
}

// ---------------------------------------------------------------------------------------
// The AVI path

namespace {

constexpr uint32_t kAviSoundFlags = platform::kBufLocSoftware | platform::kBufCtrlFrequency |
                                    platform::kBufCtrlVolume | platform::kBufCtrlPositionNotify |
                                    platform::kBufGetCurrentPosition2;  // 0x101A8: no pan
static_assert(kAviSoundFlags == 0x101A8);
// Time per video frame, about 15 frames a second; it serves both as the period of the timer and as
// the divisor in AviInterval.
constexpr uint32_t kAviFrameMs = 66;
// Limit of 16 MiB for half a sound buffer, so twice HalfSize still fits the 32-bit size handed to
// the device.
constexpr uint64_t kMaxAviHalf = 16u << 20;

TAviSurface* GetDC(TAviSurface* window) {
  if (!window) return nullptr;
  std::lock_guard<std::mutex> lock(window->Lock);
  ++window->OpenDCs;
  return window;
}

void ReleaseDC(TAviSurface* dc) {
  if (!dc) return;
  std::lock_guard<std::mutex> lock(dc->Lock);
  --dc->OpenDCs;
}

// DrawDib's part: the decoded frame stretched over 800 x 600 of the surface.
void DrawFrame(platform::AviFile& file, TAviSurface* dc, int frame) {
  if (!dc) return;
  std::function<void()> present;
  {
    std::lock_guard<std::mutex> lock(dc->Lock);
    if (!file.Draw(dc->Pixels.data(), TAviSurface::kWidth, TAviSurface::kHeight, TAviSurface::kWidth)) return;
    dc->Drawn.push_back(frame);
    present = dc->OnPresent;
  }
  // The surface's lock is free by now, so the callback may take it. AviInterval and AviTimerProc
  // still hold AVIDrawLock, however, so the callback must not call operations that lock it, such
  // as AviScreenChange.
  if (present) present();
}

// Stores the file name without its folders, in ASCII capitals, cut to 15 characters so that a
// closing zero remains: "data\opening_movie01.avi" becomes "OPENING_MOVIE01".
void SetRecordName(tagDSBUF* r, const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::memset(r->Name, 0, sizeof r->Name);
  for (size_t i = 0; i < name.size() && i < 15; ++i) {
    char c = name[i];
    r->Name[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

}  // namespace

TAVIPlayThread::TAVIPlayThread(TMediaPlay* media, tagDSBUF* buf)
    : platform::Thread([this](platform::Thread&) { Execute(); }), Buf(buf), Media(media) {}

// Event 0 means that play has reached the first half, so the second is refilled; event 1 is the
// reverse. The stop event, or a failed wait, leaves the loop, and Finish then runs on this same
// thread.
void TAVIPlayThread::Execute() {
  platform::Event* events[3] = {Buf->Events[0], Buf->Events[1], Buf->Events[2]};
  while (!Terminated()) {
    int which = platform::WaitForEvents(events, 3, false);
    if (which == 0) {
      FirstHalf = 0;
      FillHalf();
    } else if (which == 1) {
      FirstHalf = 1;
      FillHalf();
    } else {
      break;
    }
    ++Handled;
  }
  Finish();
  ++Handled;
}

void TAVIPlayThread::FillHalf() {
  tagDSBUF* r = Buf;
  void *p1, *p2;
  uint32_t n1, n2;
  // Four or fewer samples left count as the end: of 100000, position 99996 is the end and 99995 is
  // not. The sum is made in 64 bits so that it cannot wrap.
  const bool atEnd = uint64_t{r->NextSample} + 4 >= r->SampleCount;
  // With 100000 samples and 44100 per half, PlayAVI loads 44100, the first event brings 88200 and
  // the second the last 11800. The third event finds those starting to play, clears the other half
  // and sets Draining; the fourth ends the thread here.
  if (atEnd && Draining) {
    // The half with the last samples has played to its end: the sound is over.
    Terminate();
    return;
  }
  if (LockStreamHalf(r, FirstHalf ? 0 : r->HalfSize, &p1, &n1, &p2, &n2, false) != platform::kSoundOk) return;
  auto* region = static_cast<uint8_t*>(p1);
  if (atEnd) {
    // The other half holds the last samples and has only now started: let it play out,
    // with silence after it, and end on the next event.
    std::memset(region, 0, n1);
    Draining = true;
    r->Buffer->Unlock(p1, n1, p2, n2);
    return;
  }
  uint32_t n = r->SamplesPerHalf;
  if (uint64_t{r->NextSample} + n >= r->SampleCount) {
    std::memset(region, 0, n1);
    n = r->SampleCount - r->NextSample;
  }
  platform::AviFile* file = Media->AVIFile.get();
  int bytes = 0;
  if (r->hAcm) {
    int got = file->ReadAudio(static_cast<int>(r->NextSample), static_cast<int>(n), r->AcmSrc,
                              static_cast<int>(r->AcmSrcSize), &bytes);
    if (got < 0) {
      std::memset(region, 0, n1);
      // A read error is treated as the end of the sound: the next event starts the draining.
      r->NextSample = r->SampleCount;
    } else {
      // Only the bytes read are converted: a short last read leaves silence after it.
      r->AcmHeader.SrcLength = static_cast<uint32_t>(bytes);
      // Cleared first, so that when nothing was read the old count is not taken for new output and
      // the whole half is zeroed.
      r->AcmHeader.DstLengthUsed = 0;
      if (bytes > 0) r->hAcm->Convert(r->AcmHeader);
      uint32_t made = std::min(r->AcmHeader.DstLengthUsed, n1);
      std::memcpy(region, r->AcmDst, made);
      std::memset(region + made, 0, n1 - made);
    }
  } else if (file->ReadAudio(static_cast<int>(r->NextSample), static_cast<int>(n), region, static_cast<int>(n1),
                             &bytes) < 0) {
    std::memset(region, 0, n1);
    r->NextSample = r->SampleCount;
  }
  r->NextSample = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{r->NextSample} + n, r->SampleCount));
  r->Buffer->Unlock(p1, n1, p2, n2);
}

void TAVIPlayThread::Finish() {
  tagDSBUF* r = Buf;
  TMediaPlay* m = Media;
  {
    std::lock_guard<std::mutex> lock(m->AVIDrawLock);
    if (!m->AVIPlaying) return;
  }
  platform::SoundBuffer* b;
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    b = r->Buffer;
    if (!b) return;
    // Taking the pointer under the record's lock makes this thread the sole owner. StopAVI uses
    // Buffer under the same lock, so it sees either a live buffer or null.
    r->Buffer = nullptr;
  }
  if (b->IsPlaying()) b->Stop();
  {
    std::lock_guard<std::mutex> lock(m->AVIDrawLock);
    // Closed under the draw lock, because AviInterval and AviTimerProc read frames from the file
    // while they hold it.
    m->AVIFile.reset();
    m->AVIVideo = m->AVIAudio = false;
  }
  if (r->Notify) r->Notify->Release();
  r->Notify = nullptr;
  b->Release();
  TMediaPlay::DeleteEvents(r);
  if (r->hAcm) {
    r->hAcm->Unprepare(r->AcmHeader);
    r->hAcm.reset();
  }
  r->Playing = 0;
  // Must come last: it clears AVIPlaying, which StopAVI waits for and which admits the next
  // PlayAVI, so the record has to be fully released by then.
  m->DoAviEnd();
}

// Undoes a start that fails before the worker exists, while AVIPlaying is still false. AVISrcBuf
// and AVIDstBuf stay allocated until the next PlayAVI deletes them.
void TMediaPlay::AbortAVI() {
  tagDSBUF* r = AVIBuf;
  // The record's conversion buffers are AVISrcBuf and AVIDstBuf, kept by the component.
  r->AcmSrc = nullptr;
  r->AcmDst = nullptr;
  DropStream(r);
  std::lock_guard<std::mutex> lock(AVIDrawLock);
  AVIFile.reset();
  AVIVideo = AVIAudio = false;
  AVIDrawDib = false;
  ReleaseDC(AVIDC);
  AVIDC = nullptr;
}

// Opens the file, sizes the two halves, fills the first, sets the notifications, and only then
// starts the worker and the looping buffer. Failures after the file has passed to AVIFile and the
// audio format is known go through fail, which releases what was taken.
int TMediaPlay::PlayAVI(TAviSurface* window, void* param, const std::string& file) {
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    if (AVIPlaying) return -1;
  }
  if (!DSound || !AVIBuf) return -1;
  JoinWorker(AVIBuf, platform::kInfinite);  // the last AVI's thread has ended its work
  auto f = std::make_unique<platform::AviFile>();
  int rc = f->Open(file);
  if (rc != 0) return rc;
  AVIFileInfo = f->Info();
  if (!f->HasVideo()) return platform::kAviErrNoVideo;
  if (!f->HasAudio()) return platform::kAviErrNoAudio;
  AVIFrameSize = static_cast<int>(AVIFileInfo.SuggestedBufferSize);
  delete[] AVISrcBuf;
  delete[] AVIFrameBuf;
  delete[] AVIDstBuf;
  // Only compressed sound allocates these two again, so they must not keep the deleted addresses.
  AVISrcBuf = AVIDstBuf = nullptr;
  AVIFrameBuf = new uint8_t[std::max(AVIFrameSize, 1)]();
  tagDSBUF* r = AVIBuf;
  r->Zero();
  r->SetMagic();
  SetRecordName(r, file);
  if (!f->ReadVideoFormat(0, AVIFormat)) return platform::kAviErrFormat;
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    AVIFile = std::move(f);
    AVIVideo = AVIAudio = true;
  }
  if (AVITimerMode) {
    if (!AVITimer) AVITimer = std::make_unique<TMMTimer>();
    AVITimer->SetInterval(static_cast<int>(kAviFrameMs));
    AVITimer->SetOnTimer([this](TMMTimer* sender) { AviTimerProc(sender); });
  }
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    AVIWindow = window;
    AVIDC = GetDC(window);
    AVIParam = param;
    AVIDrawDib = true;
    AVIFrame = -1;
    // The video part ends 12 frames before the clip's length: of 300 frames, the last one drawn is
    // 287. A clip of 12 frames or fewer ends its video at once.
    AVILastFrame = AVIFile->VideoLength() - 12;
  }
  // The audio format, bounded by the record's format area.
  std::vector<uint8_t> format = AVIFile->AudioFormat();
  std::memset(r->SrcFormat, 0, sizeof r->SrcFormat);
  std::memcpy(r->SrcFormat, format.data(), std::min(format.size(), sizeof r->SrcFormat));
  // The claimed count of extra bytes is cut to those present after the 18-byte header: a 30-byte
  // format claiming 50 gets 12, and a 16-byte one gets 0.
  r->SrcFmt().CbSize = static_cast<uint16_t>(
      std::min<size_t>(r->SrcFmt().CbSize, std::max<size_t>(format.size(), 18) - 18));
  r->SampleCount = static_cast<uint32_t>(AVIFile->AudioLength());
  std::memcpy(r->Format, r->SrcFormat, sizeof r->Format);
  const int b = AVIFile->AudioSampleSize();
  auto fail = [&](int code) {
    AbortAVI();
    return code;
  };
  // A sample size of 0 or a missing codec would divide by zero below.
  if (b <= 0) return fail(platform::kAviErrFormat);
  const platform::WaveFormat src = r->SrcFmt();
  if (src.FormatTag == platform::kWaveFormatPcm) {
    // Each half holds two seconds: at 88200 bytes a second and 2 bytes a sample, that is 176400
    // bytes or 88200 samples.
    const uint64_t half = 2ull * src.AvgBytesPerSec;
    if (half == 0 || half > kMaxAviHalf || half / static_cast<uint64_t>(b) == 0) return fail(platform::kAviErrFormat);
    r->HalfSize = static_cast<uint32_t>(half);
    r->SamplesPerHalf = r->HalfSize / static_cast<uint32_t>(b);
  } else {
    r->ChunkSize = static_cast<uint32_t>(b);
    const uint32_t d = static_cast<uint32_t>(OpenACM(r));
    if (d == 0) return fail(kAviErrNoCodec);
    // A half holds whole source blocks, about two seconds of output. If a 1024-byte block gives d
    // = 4096 bytes and the output runs at 176400 bytes a second, 352800 / 4096 gives 86 blocks, so
    // HalfSize is 352256 and AVISrcSize 88064.
    const uint32_t perHalf = 2 * r->Fmt().AvgBytesPerSec / d;
    if (perHalf == 0 || uint64_t{perHalf} * d > kMaxAviHalf) return fail(platform::kAviErrFormat);
    r->SamplesPerHalf = perHalf;
    r->HalfSize = perHalf * d;
    AVISrcSize = static_cast<uint32_t>(b) * perHalf;
    AVISrcBuf = new uint8_t[AVISrcSize]();
  }
  r->LoopStart = 0;

  platform::BufferDesc desc;
  desc.Size = 20;
  desc.Flags = kAviSoundFlags | (GlobalFocus ? platform::kBufGlobalFocus : 0);
  desc.Bytes = 2 * r->HalfSize;
  desc.Format = &r->Fmt();
  platform::SoundBuffer* buf = nullptr;
  rc = DSound->CreateBuffer(desc, &buf);
  if (rc != platform::kSoundOk || !buf) return fail(kAviErrSound);
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    r->Buffer = buf;
  }
  void *p1, *p2;
  uint32_t n1, n2;
  if (LockStreamHalf(r, 0, &p1, &n1, &p2, &n2, true) != platform::kSoundOk) return fail(kAviErrSound);
  auto* region = static_cast<uint8_t*>(p1);
  if (!r->hAcm) {
    AVIFile->ReadAudio(0, static_cast<int>(r->SamplesPerHalf), region, static_cast<int>(n1));
  } else {
    r->AcmSrc = AVISrcBuf;
    r->AcmSrcSize = AVISrcSize;
    int bytes = 0;
    AVIFile->ReadAudio(0, static_cast<int>(r->SamplesPerHalf), AVISrcBuf, static_cast<int>(AVISrcSize), &bytes);
    AVIDstBuf = new uint8_t[r->HalfSize]();
    AVIDstSize = r->HalfSize;
    r->AcmDst = AVIDstBuf;
    // This also prepares the header over both conversion buffers; FillHalf reuses it for each
    // later half, changing only the lengths.
    ConvertACM(r, AVIDstBuf, static_cast<long>(r->HalfSize), bytes);
    std::memcpy(region, AVIDstBuf, std::min(n1, r->AcmHeader.DstLengthUsed));
  }
  r->Buffer->Unlock(p1, n1, p2, n2);
  r->Buffer->SetCurrentPosition(0);
  r->NextSample = r->SamplesPerHalf;

  r->Notify = r->Buffer->QueryNotify();
  if (!r->Notify) return fail(kAviErrNotify);
  for (auto& e : r->Events) e = new platform::Event(false, false);
  r->Positions[0] = platform::NotifyPosition{0, r->Events[0]};
  r->Positions[1] = platform::NotifyPosition{r->HalfSize, r->Events[1]};
  r->Positions[2] = platform::NotifyPosition{platform::kNotifyOffsetStop, r->Events[2]};
  // Without the positions no refill and no stop would ever come, and StopAVI would wait for
  // ever: such a sound is not started.
  if (r->Notify->SetNotificationPositions(3, r->Positions) != platform::kSoundOk) return fail(kAviErrSound);

  auto t = std::make_shared<TAVIPlayThread>(this, r);
  r->Thread = t;
  r->Worker = t.get();
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    // Set before the thread starts, because Finish returns without releasing anything when it
    // finds AVIPlaying false.
    AVIPlaying = true;
  }
  t->Start();
  r->Buffer->SetCurrentPosition(0);
  r->Playing = 1;
  // The buffer loops over its two halves and never stops by itself; the end comes from FillHalf's
  // sample count or from StopAVI.
  r->Buffer->Play(platform::kPlayLooping);
  if (AVITimerMode) {
    AVITimer->SetEnabled(true);
  } else {
    // The frame number is counted from this time, so it is set before the first AviInterval, which
    // draws the opening frame at once.
    AVIStartTime = platform::TimeGetTime();
    AviInterval();
  }
  return 0;
}

// Returns the length asked for, or 0 when the header cannot be prepared; the bytes really produced
// are in DstLengthUsed. The header is prepared for the full source buffer and shortened afterwards
// to what was read.
int TMediaPlay::ConvertACM(tagDSBUF* r, void* destination, long length, long sourceBytes) {
  r->AcmHeader = platform::ConvertHeader{};
  r->AcmHeader.Src = AVISrcBuf;
  r->AcmHeader.SrcLength = AVISrcSize;
  r->AcmHeader.Dst = static_cast<uint8_t*>(destination);
  r->AcmHeader.DstLength = static_cast<uint32_t>(length);
  if (!r->hAcm || r->hAcm->Prepare(r->AcmHeader) != platform::kCodecOk) return 0;
  if (sourceBytes >= 0) r->AcmHeader.SrcLength = static_cast<uint32_t>(std::min<long>(sourceBytes, AVISrcSize));
  if (r->AcmHeader.SrcLength) r->hAcm->Convert(r->AcmHeader);
  return static_cast<int>(length);
}

void TMediaPlay::AviInterval() {
  std::lock_guard<std::mutex> lock(AVIDrawLock);
  if (!AVIPlaying || !AVIDrawDib || !AVIFile) return;
  // The frame follows the clock: 1000 ms after the start it is 15, and a late call skips the
  // frames between. The unsigned difference stays right when the millisecond counter wraps.
  const int f = static_cast<int>((platform::TimeGetTime() - AVIStartTime) / kAviFrameMs);
  if (f <= AVIFrame) return;
  AVIFrame = f;
  if (f >= AVILastFrame) {
    // The video part is over; the sound plays on.
    AVIDrawDib = false;
    ReleaseDC(AVIDC);
    AVIDC = nullptr;
    return;
  }
  if (!AVIFile->ReadVideoFormat(f, AVIFormat)) {
    AVIDrawDib = false;
    ReleaseDC(AVIDC);
    AVIDC = nullptr;
    return;
  }
  // A frame that cannot be read is just left out, since AVIFrame has already moved on; an
  // unreadable format, above, ends the video part.
  if (AVIFile->ReadVideoFrame(f, AVIFrameBuf, AVIFrameSize) < 0) return;
  DrawFrame(*AVIFile, AVIDC, f);
}

// Counts ticks instead of reading the clock: each call moves on one frame, even when reading it
// failed, so late ticks delay the picture and skip nothing.
void TMediaPlay::AviTimerProc(void* /*Sender*/) {
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    if (!AVIPlaying || !AVIDrawDib || !AVIFile) return;
    if (AVIFile->ReadVideoFormat(AVIFrame, AVIFormat) && AVIFile->ReadVideoFrame(AVIFrame, AVIFrameBuf, AVIFrameSize) >= 0)
      DrawFrame(*AVIFile, AVIDC, AVIFrame);
    ++AVIFrame;
    if (AVIFrame >= AVILastFrame) {
      AVIDrawDib = false;
      ReleaseDC(AVIDC);
      AVIDC = nullptr;
      last = true;
    }
  }
  // Done after the draw lock is released. On the timer's own thread this does not wait; the thread
  // ends once the handler returns.
  if (last && AVITimer) AVITimer->SetEnabled(false);
}

void TMediaPlay::AviScreenChange(TAviSurface* window) {
  std::lock_guard<std::mutex> lock(AVIDrawLock);
  if (!AVIPlaying) return;
  AVIWindow = window;
  // Only the video part holds a device context; after it has ended none is taken.
  if (AVIDrawDib) {
    // The old surface is released before AVIWindow's new one is taken, which keeps each surface's
    // OpenDCs count balanced.
    ReleaseDC(AVIDC);
    AVIDC = GetDC(window);
  }
}

void TMediaPlay::DoAviEnd() {
  // The timer goes first, outside the draw lock: switching it off waits for a running
  // AviTimerProc, which needs that lock.
  if (AVITimer) AVITimer->SetEnabled(false);
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    if (AVIDrawDib) {
      AVIDrawDib = false;
      ReleaseDC(AVIDC);
      AVIDC = nullptr;
    }
    AVIPlaying = false;
  }
  // Called without the draw lock, on the AVI thread when the sound has ended, so the handler must
  // not assume the main thread.
  if (OnAviEnd) OnAviEnd(this);
}

void TMediaPlay::StopAVI() {
  if (!DSound) return;
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    if (!AVIPlaying) return;
  }
  {
    std::lock_guard<std::mutex> lock(AVIBuf->Lock);
    // Stopping the buffer raises its stop event; the worker then leaves its loop, and Finish and
    // DoAviEnd clear AVIPlaying, which the loop below polls every 10 ms. OnAviEnd may still be
    // running when this returns.
    if (AVIBuf->Buffer) AVIBuf->Buffer->Stop();
  }
  if (AVITimer) AVITimer->SetEnabled(false);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(AVIDrawLock);
      if (!AVIPlaying) break;
    }
    platform::Sleep(10);
  }
}

// Shows frame 0 as a still picture, using a file object of its own. True also comes back, with the
// file unexamined, while an AVI plays or when there is no device; false means that the file, its
// video or its first frame could not be read.
bool TMediaPlay::CheckAVI(TAviSurface* window, const std::string& file) {
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    if (AVIPlaying) return true;
  }
  if (!DSound) return true;
  platform::AviFile f;
  if (f.Open(file) != 0 || !f.HasVideo()) return false;
  AVIFileInfo = f.Info();
  AVIFrameSize = static_cast<int>(AVIFileInfo.SuggestedBufferSize);
  delete[] AVIFrameBuf;
  AVIFrameBuf = new uint8_t[std::max(AVIFrameSize, 1)]();
  if (!f.ReadVideoFormat(0, AVIFormat) || f.ReadVideoFrame(0, AVIFrameBuf, AVIFrameSize) < 0) return false;
  TAviSurface* dc = GetDC(window);
  DrawFrame(f, dc, 0);
  ReleaseDC(dc);
  return true;
}
