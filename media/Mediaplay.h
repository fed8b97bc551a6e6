// The game's one sound component: the sound device, the volume table and switches, eight
// effect channels, the voice channel, the music stream and the sound of the AVI path.
// Every operation runs on the main thread; worker threads end the sounds.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/MediaplayAvi.h"
#include "media/MediaplayWsm.h"
#include "platform/AviFile.h"
#include "platform/Codecs.h"
#include "platform/Memory.h"
#include "platform/Riff.h"
#include "platform/Sound.h"
#include "platform/Threads.h"

constexpr uint32_t kDsbufFreeOnStop = 0x1;
constexpr uint32_t kDsbufRaiseVoiceEnd = 0x2;
constexpr int kFormatArea = 276;

// One sound buffer with everything needed to fill it and watch it. Zero() clears every
// field as the game's code zeroes the record; the lock and the thread owner below stay.
struct tagDSBUF {
  char Magic[4] = {};
  char Name[16] = {};
  std::atomic<uint8_t> Playing{0};
  platform::SoundBuffer* Buffer = nullptr;
  platform::HGLOBAL hData = nullptr;
  void* Data = nullptr;
  uint32_t DataLength = 0;
  uint32_t HalfSize = 0;
  uint32_t ChunkSize = 0;
  uint32_t Flags = 0;
  uint8_t Format[kFormatArea] = {};     // the first 18 bytes: the buffer's format
  uint8_t SrcFormat[kFormatArea] = {};  // the source's format with its extra bytes
  int hFile = -1;                       // music stream file, -1 when none
  uint32_t LoopStart = 0;
  uint32_t ReadPos = 0;
  uint16_t Track = 0;
  uint16_t Channel = 0;
  std::unique_ptr<platform::RiffFile> hMmio;  // open from CheckWave until LoadWave has read
  platform::Event* Events[3] = {};
  platform::NotifyPosition Positions[3] = {};
  platform::SoundBuffer* Notify = nullptr;
  platform::Thread* Worker = nullptr;  // the thread that watches the buffer, while it does
  std::unique_ptr<platform::WaveConverter> hAcm;
  platform::ConvertHeader AcmHeader;
  uint32_t NextSample = 0;
  uint32_t SampleCount = 0;
  uint32_t SamplesPerHalf = 0;
  uint8_t* AcmSrc = nullptr;
  uint32_t AcmSrcSize = 0;
  uint8_t* AcmDst = nullptr;
  uint8_t* AcmPos = nullptr;
  uint32_t AcmLeft = 0;

  // Not part of the zeroed record:
  // Keeps the main thread's test-then-use of Buffer apart from the worker's release of it.
  std::mutex Lock;
  // Owns the last worker thread made for the record; it is joined before the record is
  // used again or freed.
  std::shared_ptr<platform::Thread> Thread;
  // The voice's end is reported only after PlayVoice has returned (EndPending holds an end
  // that came earlier, delivered by the next Interval, PlayVoice or StopVoice).
  bool StartReported = false;
  bool EndPending = false;

  void Zero();
  bool HasMagic() const;
  void SetMagic();
  platform::WaveFormat& Fmt() { return *reinterpret_cast<platform::WaveFormat*>(Format); }
  platform::WaveFormat& SrcFmt() { return *reinterpret_cast<platform::WaveFormat*>(SrcFormat); }
};

class TMediaPlay;

// Waits for a one-shot's stop notification and ends the record.
class TWaveCheckThread : public platform::Thread {
 public:
  TWaveCheckThread(TMediaPlay* media, tagDSBUF* buf, platform::Event* event);
  void Execute();
  void DoEnd();
  platform::Event* Event;
  TMediaPlay* Media;
  tagDSBUF* Buf;
};

class TMediaPlay {
 public:
  explicit TMediaPlay(void* owner = nullptr);
  ~TMediaPlay();
  TMediaPlay(const TMediaPlay&) = delete;
  TMediaPlay& operator=(const TMediaPlay&) = delete;

  // Published properties.
  int StreamingSecond = 4;
  std::function<void(void* data)> OnVoiceEnd;
  std::function<void(void* sender)> OnAviEnd;
  bool GlobalFocus = false;
  bool AVIPlaying = false;

  // Fields, in the order of the game's component.
  void* OwnerWindow = nullptr;
  void* CooperativeWindow = nullptr;
  tagDSBUF* WavChannels[8] = {};
  tagDSBUF* WSMBuf = nullptr;
  tagDSBUF* VoiceBuf = nullptr;
  tagDSBUF* AVIBuf = nullptr;
  int ResumeTrack = -1;
  int MaxWavChannels = 8;
  platform::SoundDevice* DSound = nullptr;
  platform::SoundBuffer* PrimaryBuf = nullptr;
  platform::WaveFormat PrimaryFormat{};
  int SamplesPerSec = 44100;
  int BitsPerSample = 16;
  bool DirectSoundOn = false;
  int WaveVolume = 100;
  int WSMVolume = 90;
  int VoiceVolume = 100;
  int LimitLength = 2097152;
  bool VoiceEnabled = true;
  bool WSMEnabled = true;
  bool WaveEnabled = true;
  int VolumeTable[101] = {};
  int FadeLevel = 0;
  int FadeStep = 0;
  std::string ErrorText;

  // The modal message box of "ReadError" (it keeps the frame loop running); the shell sets
  // it. Unset, the system message box shows the text.
  std::function<void(const std::string& text)> ShowMessage;

  // Set-up and values.
  bool SetDirectSound(bool on);
  bool InitDirectSound();
  void SetFormat(int samplesPerSec);
  void MuteMaster();
  void UnMuteMaster();
  void SetStreamingSecond(int s);
  void SetLimitLength(int n);
  void SetMaxWavChannels(int n);
  void SetWaveVolume(long v);
  void SetVoiceVolume(long v);
  void SetVolume(tagDSBUF* record, long percent);
  void SetVolume(tagDSBUF* record, long master, long percent);
  void Interval();
  tagDSBUF* NewDSBuf();
  void ReleaseDSBuf(tagDSBUF* record);
  void InitWSMBuf();

  // Effects and the voice.
  int PlayWave(const std::string& file, unsigned long offset, int volume);
  int PlayWave(const std::string& file, int volume);
  bool PlayWave(tagDSBUF* record);
  void PlayWave(unsigned long) {}
  void StopWaveAll();
  void StopWave(unsigned long record);
  void StopWave(const std::string& name);
  bool PlayVoice(const std::string& file, unsigned long offset, std::function<void(void* sender)> callback = {});
  void StopVoice();
  bool CheckVoice();
  int GetChannel();
  bool CheckWave(tagDSBUF* record, const std::string& file, unsigned long offset);
  tagDSBUF* LoadWave(tagDSBUF* record);
  bool CreateBuffer(tagDSBUF* record);
  int DecodeACM(tagDSBUF* record);
  void RemoveBuffer(tagDSBUF* record);
  void DoVoiceEnd(void* data);
  void Release(tagDSBUF* record);
  tagDSBUF* FindDSBuf(const std::string&) { return nullptr; }
  tagDSBUF* LoadWave(const std::string&) { return nullptr; }
  void ReleaseWave(const std::string&) {}

  // ---- Music stream (WSM2) and the AVI path: their fields and operations go here. ----
  // Music stream (WSM2):
  std::string WSMFile;
  int WSMTrackCount = 0;
  tagWSMHEADER WSMHeader{};
  std::vector<uint8_t> WSMTable;                    // the table block
  const uint8_t* WSMTracks[kWsmMaxTracks] = {};     // records in the block; null when refused
  const uint8_t* WSMWaves = nullptr;                // the wave entries in the block
  // A track asked for while the music volume was 0: raising the volume starts it.
  int WSMMutedTrack = 0;
  // Music records whose stream thread outlived StopWSM's wait: the thread keeps its record
  // until it ends, and they are freed then (never reused under it).
  std::vector<tagDSBUF*> WSMOrphans;

  int SetWSMFile(const std::string& path);
  bool PlayWSM(int track);
  void StopWSM();
  void FadeWSM(int step);
  // The music part of Interval: one fade step.
  void FadeInterval();
  void SetWSMVolume(long volume);
  void SetWSMEnabled(bool on);
  int GetWSMTrack();
  int GetWSMTrackCount();
  std::string GetWSMTrackName(int track);
  bool CreateStreamBuffer(tagDSBUF* record);
  int OpenACM(tagDSBUF* record);
  void CopyACMBuf(tagDSBUF* record, void* destination, long count);
  // Releases what a stream start took (buffer, notify, events, codec, conversion buffers,
  // file) when the start fails.
  void DropStream(tagDSBUF* record);
  // Frees the orphaned music records whose threads have ended, waiting up to timeoutMs for
  // each; a record whose thread does not end is left alive.
  void ReapWSMOrphans(uint32_t timeoutMs);

  // AVI path (the game never starts it; Interval and AviScreenChange find it idle):
  platform::AviFileInfo AVIFileInfo{};
  uint8_t* AVIFrameBuf = nullptr;
  uint8_t* AVISrcBuf = nullptr;
  int AVIFrameSize = 0;
  uint32_t AVISrcSize = 0;
  uint8_t* AVIDstBuf = nullptr;
  uint32_t AVIDstSize = 0;
  TAviSurface* AVIDC = nullptr;  // a device context of AVIWindow while the video part runs
  void* AVIParam = nullptr;
  TAviSurface* AVIWindow = nullptr;
  bool AVIDrawDib = false;
  int AVIFrame = -1;
  int AVILastFrame = 0;
  platform::AviBitmapInfo AVIFormat{};
  bool AVITimerMode = false;
  uint32_t AVIStartTime = 0;
  std::unique_ptr<TMMTimer> AVITimer;
  std::unique_ptr<platform::AviFile> AVIFile;
  bool AVIVideo = false;
  bool AVIAudio = false;
  // Keeps AVIPlaying and the drawing state (AVIDrawDib, AVIDC, AVIFrame, AVIFile) apart
  // between the main thread, the AVI thread and the timer thread.
  std::mutex AVIDrawLock;

  // 0 when it plays; -1 when an AVI plays already or there is no device; otherwise the
  // negative code of what failed (platform::kAviErr*, kAviErrNoCodec, kAviErrNotify,
  // kAviErrSound).
  int PlayAVI(TAviSurface* window, void* param, const std::string& file);
  bool CheckAVI(TAviSurface* window, const std::string& file);
  void StopAVI();
  void AviInterval();
  void AviTimerProc(void* Sender);
  void AviScreenChange(TAviSurface* window);
  void DoAviEnd();
  // sourceBytes: the bytes read into AVISrcBuf (all of AVISrcSize when negative).
  int ConvertACM(tagDSBUF* record, void* destination, long length, long sourceBytes = -1);
  // Releases what a failed PlayAVI had taken.
  void AbortAVI();
  // ---- end of the music and AVI section ----

  // Waits, bounded, for a record's last worker thread; true when it has ended.
  bool JoinWorker(tagDSBUF* record, uint32_t timeoutMs);
  // The effect and voice records' end work (the check thread's DoEnd body).
  void EndRecord(tagDSBUF* record);

 private:
  void DeliverPendingVoiceEnd();
  void StopRecordBuffer(tagDSBUF* record);
  void FreeRecord(tagDSBUF* record);

 public:
  // The device objects of a record (its lock held by the caller), and its events.
  static void ReleaseDeviceObjects(tagDSBUF* record);
  static void DeleteEvents(tagDSBUF* record);
};

// ---- Music stream and AVI path: their worker threads. ----
// Refills the music stream's halves while the other plays, and ends the record.
class TWaveStreamThread : public platform::Thread {
 public:
  TWaveStreamThread(TMediaPlay* media, tagDSBUF* buf);
  void Execute();
  void FillHalf();
  void FillHalfACM(void* destination, long count);
  void Finish();
  tagDSBUF* Buf;
  TMediaPlay* Media;
  int FirstHalf = 1;  // non-zero: the next refill writes the first half
  std::atomic<int> Handled{0};  // events handled (refills and the end), for pumped tests
  std::atomic<uint64_t> RefillNanos{0};  // time spent in refills, for the benchmark
};

// Streams the AVI sound (counted in samples, not looping) and ends the AVI.
class TAVIPlayThread : public platform::Thread {
 public:
  TAVIPlayThread(TMediaPlay* media, tagDSBUF* buf);
  void Execute();
  void FillHalf();
  void Finish();
  tagDSBUF* Buf;
  TMediaPlay* Media;
  int FirstHalf = 1;
  bool Draining = false;  // the last samples are in the buffer; silence follows them
  std::atomic<int> Handled{0};
};

// Locks HalfSize bytes of a stream record's buffer at offset; when restore is set, a lost
// buffer is restored and locked once more.
int LockStreamHalf(tagDSBUF* record, uint32_t offset, void** p1, uint32_t* n1, void** p2, uint32_t* n2,
                   bool restore);

// No codec converts the AVI's sound; the notify interface was refused; the sound device
// refused the buffer, its lock or its positions (its own codes may be -1, which PlayAVI
// keeps for "already playing").
constexpr int kAviErrNoCodec = -7;
constexpr int kAviErrNotify = -8;
constexpr int kAviErrSound = -9;
// ---- end of the music and AVI threads ----

// The attenuation of a percentage 0..100, as the volume table holds it.
int VolumeTableEntry(int percent);
