// The sound device the media player plays through: a device with a primary format and
// secondary buffers (PCM 8-bit unsigned or 16-bit signed, mono or stereo), volume in
// hundredths of a decibel, one-shot or looping play, a play cursor, lock of up to two
// regions, position and stop notifications. Our own mixer converts, resamples, applies the
// gain and sums every playing buffer into 44100 Hz 16-bit stereo. A buffer at another rate
// goes through a band-limited filter read straight from the buffer, so its cursor, looping
// and notifications count its own frames exactly as at the output rate.
//
// Three forms share the mixer:
// - SDL2: a mixer thread of ours queues blocks to an SDL2 audio device;
// - null: a timer thread mixes in real time and drops the output (headless runs);
// - manual: nothing runs by itself; a test calls Render(frames), which mixes on the calling
//   thread and fires the notifications there, and reads Output() and the operation Log().
//
// Every method may be called from any thread. Reference counts work as in COM: a buffer and
// the notify interface obtained from it share one count.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Threads.h"

namespace platform {

#pragma pack(push, 1)
// The 18-byte wave format header as stored in WAVE files (extra bytes follow it when
// CbSize is not 0).
struct WaveFormat {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint16_t CbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

constexpr uint16_t kWaveFormatPcm = 1;

// PCM format with the given rate, width and channels.
WaveFormat PcmFormat(uint32_t rate, uint16_t bits, uint16_t channels);

// Results. 0 is success; failures are negative.
enum SoundResult : int32_t {
  kSoundOk = 0,
  kSoundFailed = -1,
  kSoundInvalidParam = -2,
  kSoundBadFormat = -3,
  kSoundBufferLost = -4,
  kSoundInvalidCall = -5,
  kSoundNoDriver = -6,
  kSoundOutOfMemory = -7,
};

constexpr int32_t kVolumeMin = -10000;  // silence
constexpr int32_t kVolumeMax = 0;

// Buffer description flags.
constexpr uint32_t kBufPrimary = 0x1;
constexpr uint32_t kBufLocSoftware = 0x8;
constexpr uint32_t kBufCtrlFrequency = 0x20;
constexpr uint32_t kBufCtrlPan = 0x40;
constexpr uint32_t kBufCtrlVolume = 0x80;
constexpr uint32_t kBufCtrlPositionNotify = 0x100;
constexpr uint32_t kBufGlobalFocus = 0x8000;
constexpr uint32_t kBufGetCurrentPosition2 = 0x10000;

constexpr uint32_t kPlayLooping = 0x1;
constexpr uint32_t kNotifyOffsetStop = 0xFFFFFFFF;
constexpr int kCoopPriority = 2;

// The output format of the mixer.
constexpr int kMixRate = 44100;
constexpr int kMixChannels = 2;

struct BufferDesc {
  uint32_t Size = 20;  // the size of the description the game gives, kept for the log
  uint32_t Flags = 0;
  uint32_t Bytes = 0;
  uint32_t Reserved = 0;
  const WaveFormat* Format = nullptr;
};

struct NotifyPosition {
  uint32_t Offset = 0;  // byte offset, or kNotifyOffsetStop
  Event* Signal = nullptr;
};

// Failures a test can ask the device for.
struct SoundFaults {
  bool FailCreate = false;            // SoundDevice::Create fails
  bool FailCooperativeLevel = false;
  bool FailPrimary = false;           // the primary buffer cannot be made
  bool FailPrimaryFormat = false;     // SetFormat on the primary buffer is refused
  bool FailCreateBuffer = false;      // every secondary buffer is refused
  bool FailNotifyInterface = false;   // QueryNotify gives none
  bool FailNotifyPositions = false;   // SetNotificationPositions is refused
  bool FailLock = false;
  int BufferLostLocks = 0;            // the next n locks report kSoundBufferLost until Restore
};

class SoundDevice;
struct SoundBufferState;

class SoundBuffer {
 public:
  SoundBuffer(const SoundBuffer&) = delete;
  SoundBuffer& operator=(const SoundBuffer&) = delete;

  int AddRef();
  // The count left; at 0 a playing buffer is stopped (without a stop notification) and freed.
  int Release();
  // The notify interface: this same object with one more reference, or null when refused.
  SoundBuffer* QueryNotify();

  // Primary buffer only: the output format asked for (recorded; the mixer always mixes at
  // 44100 Hz stereo and SDL converts when the hardware differs).
  int SetFormat(const WaveFormat& format);
  int GetFormat(WaveFormat* format) const;
  // -10000..0; anything else is refused. A change is heard from the next mix block on.
  int SetVolume(int32_t volume);
  int GetVolume(int32_t* volume) const;
  int SetCurrentPosition(uint32_t offset);
  int GetCurrentPosition(uint32_t* play, uint32_t* write) const;
  // flags 0 plays once and stops at the end of the data; kPlayLooping wraps.
  int Play(uint32_t flags);
  // Keeps the position. Signals the stop position when the buffer was playing.
  int Stop();
  bool IsPlaying() const;
  // Up to two regions, wrapping at the end of the buffer. The regions are a staging copy
  // that Unlock writes back under the mixer's lock, so refills never race the mixer.
  int Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2);
  int Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);
  int Restore();
  // Only while stopped; offsets below the size or kNotifyOffsetStop. count 0 clears them.
  int SetNotificationPositions(int count, const NotifyPosition* positions);

  uint32_t Id() const { return id_; }
  uint32_t Bytes() const;
  uint32_t Flags() const { return flags_; }
  bool IsPrimary() const { return (flags_ & kBufPrimary) != 0; }

 private:
  friend class SoundDevice;
  SoundBuffer(SoundDevice* device, uint32_t id, uint32_t flags);
  ~SoundBuffer();
  SoundDevice* device_;
  uint32_t id_;
  uint32_t flags_;
  std::unique_ptr<SoundBufferState> s_;
};

enum class SoundBackend { Sdl, Null, Manual };

// How the mixer brings a buffer of another rate to the output rate (one at the output rate is
// always copied as it stands).
enum class Resampling {
  // A windowed-sinc filter: images of the source's tones above its band, and aliases of a
  // source above the output rate, stay about 90 dB down.
  BandLimited,
  // Straight lines between neighbouring frames: cheaper, but every tone leaves audible images.
  StraightLine,
};

class SoundDevice {
 public:
  // The device of the default driver. In the headless form the null device, unless a
  // test has installed its own with InstallTestDevice. Null (with *result set) on failure.
  static SoundDevice* Create(int* result = nullptr);
  // A pumped device for tests (reference count 1, held by the caller).
  static SoundDevice* CreateManual();
  static SoundDevice* CreateNull();
  // Create() hands out this device (with one more reference) while it is installed; null
  // uninstalls. Its Faults.FailCreate makes Create fail.
  static void InstallTestDevice(SoundDevice* device);

  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  int AddRef();
  int Release();

  int SetCooperativeLevel(void* window, int level);
  int CreateBuffer(const BufferDesc& desc, SoundBuffer** out);

  // While the cooperative window is inactive, buffers without kBufGlobalFocus are muted
  // but keep advancing. The SDL form follows the window's focus events by itself.
  void SetWindowActive(bool active);
  bool WindowActive() const;
  // The same for every live device.
  static void NotifyWindowActive(bool active);
  // For tests: pushes a window focus event through SDL's event queue, as the window system
  // would deliver it (the event is taken off the queue again).
  static void PushFocusEvent(bool gained);

  SoundBackend Backend() const { return backend_; }

  // Manual form: mixes frames of output on the calling thread in blocks of BlockFrames,
  // firing notifications here; the output is appended to Output().
  void Render(int frames);
  std::vector<int16_t> Output() const;
  void ClearOutput();
  uint64_t FramesRendered() const;

  // The operation log: "<frames rendered> <operation>", e.g. "441 stop #3".
  std::vector<std::string> Log() const;
  void ClearLog();
  // A line of the caller's own (component events), stamped like the others.
  void Note(const std::string& text);
  void SetLogging(bool on);

  // Called at the start of each buffer operation with its name ("release", "stop", ...)
  // and the buffer id, outside the mixer's lock: a test may block in it to force an order.
  using HookFn = std::function<void(const char* op, uint32_t id)>;
  void SetHook(HookFn hook);
  // Position and stop notifications fired so far, on any thread: a pumped run can wait for the
  // threads they wake before it goes on.
  uint64_t NotificationsFired() const { return notified_.load(); }
  SoundFaults Faults;

  // The mixer: sums every playing buffer into frames of interleaved stereo output.
  void Mix(int16_t* out, int frames);
  int BlockFrames = 441;
  Resampling Resampler = Resampling::BandLimited;  // like BlockFrames, set before anything plays
  // Buffers currently alive (primary included).
  int BufferCount() const;
  // The most recent format given to the primary buffer (zero when none).
  WaveFormat PrimaryFormat() const;

 private:
  friend class SoundBuffer;
  explicit SoundDevice(SoundBackend backend);
  ~SoundDevice();
  void LogLocked(const std::string& text);
  void StartThread();
  void StopThread();
  void MixLocked(int16_t* out, int frames);
  void CallHook(const char* op, uint32_t id);

  SoundBackend backend_;
  mutable std::mutex m_;
  std::atomic<int> refs_{1};
  std::vector<SoundBuffer*> buffers_;
  uint32_t nextId_ = 1;
  bool windowActive_ = true;
  bool logging_ = true;
  uint64_t frames_ = 0;
  std::vector<std::string> log_;
  std::vector<int16_t> output_;
  std::vector<float> acc_;
  WaveFormat primaryFormat_{};
  struct Driver;
  std::unique_ptr<Driver> driver_;
  std::mutex hookMutex_;
  HookFn hook_;
  std::atomic<uint64_t> notified_{0};
};

// Gain of a volume in hundredths of a decibel (amplitude 10^(v/2000), -10000 is exactly 0).
float VolumeToGain(int32_t volume);

}  // namespace platform
