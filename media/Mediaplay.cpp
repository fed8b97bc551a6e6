/*
 * Plays wave files on a sound device: short effects on up to eight channels and one voice, each
 * held in its own tagDSBUF record. CheckWave opens the file and reads its format, LoadWave reads
 * the samples and has CreateBuffer decode them and fill a device buffer, and PlayWave starts it
 * with a worker thread that waits for the stop event. That worker runs EndRecord, which releases
 * the event and, by flag, the buffer, so that the channel is free again. The record's Lock guards
 * Buffer between the threads, and JoinWorker must succeed before a record is filled again.
 * InitDirectSound has to open the device before anything can play.
 */
#include "media/Mediaplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"

using platform::FourCC;

namespace {

// "DirectSoundが使用できません。"
constexpr const char kErrorText[] =
    "DirectSound\x82\xaa\x8e\x67\x97\x70\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42";
// Position notification is what lets PlayWave learn of a sound's end, and volume control what lets
// SetVolume work; DirectSound refuses either on a buffer made without its flag.
constexpr uint32_t kOneShotFlags = platform::kBufLocSoftware | platform::kBufCtrlFrequency | platform::kBufCtrlPan |
                                   platform::kBufCtrlVolume | platform::kBufCtrlPositionNotify |
                                   platform::kBufGetCurrentPosition2;  // 0x101E8
static_assert(kOneShotFlags == 0x101E8);
// A buffer larger than this is refused by the device anyway; a codec estimate above it
// comes from a damaged format and is not allocated.
constexpr uint32_t kMaxDecoded = 0x10000000;
// The caption of a message the component shows by itself: the application's title, as
// the game's message dialogs have it.
constexpr const char kMessageCaption[] = "\x96\xb6\x8c\x8e\x8a\xd9";  // 霧月館
// Bounds on waiting for a worker that should end at once (its buffer is stopped).
constexpr uint32_t kWorkerWaitMs = 5000;

int Clamp(long v, int lo, int hi) { return static_cast<int>(std::clamp<long>(v, lo, hi)); }

void FreeData(tagDSBUF* r) {
  if (r->hData) {
    platform::GlobalUnlock(r->hData);
    platform::GlobalFree(r->hData);
  }
  r->hData = nullptr;
  r->Data = nullptr;
}

}  // namespace

// Attenuation on a natural logarithm curve: 100 gives 0 and 50 gives 2000 * ln(0.5), cut to -1386.
// Zero or less has no logarithm and gets the silent end of the scale.
int VolumeTableEntry(int percent) {
  if (percent <= 0) return platform::kVolumeMin;
  return static_cast<int>(std::trunc(2000.0 * std::log(static_cast<double>(percent) / 100.0)));
}

// ---------------------------------------------------------------------------------------
// The record

void tagDSBUF::Zero() {
  // Raw pointers are forgotten here, not freed, so the caller must have released device objects,
  // events and sample memory first; hMmio and hAcm are owners and do close. Thread, StartReported
  // and EndPending are left as they are.
  std::memset(Magic, 0, sizeof Magic);
  std::memset(Name, 0, sizeof Name);
  Playing = 0;
  Buffer = nullptr;
  hData = nullptr;
  Data = nullptr;
  DataLength = HalfSize = ChunkSize = Flags = 0;
  std::memset(Format, 0, sizeof Format);
  std::memset(SrcFormat, 0, sizeof SrcFormat);
  hFile = -1;
  LoopStart = ReadPos = 0;
  Track = Channel = 0;
  hMmio.reset();
  for (auto& e : Events) e = nullptr;
  for (auto& p : Positions) p = platform::NotifyPosition{};
  Notify = nullptr;
  Worker = nullptr;
  hAcm.reset();
  AcmHeader = platform::ConvertHeader{};
  NextSample = SampleCount = SamplesPerHalf = 0;
  AcmSrc = nullptr;
  AcmSrcSize = 0;
  AcmDst = nullptr;
  AcmPos = nullptr;
  AcmLeft = 0;
}

bool tagDSBUF::HasMagic() const { return std::memcmp(Magic, "DSBF", 4) == 0; }
void tagDSBUF::SetMagic() { std::memcpy(Magic, "DSBF", 4); }

TWaveCheckThread::TWaveCheckThread(TMediaPlay* media, tagDSBUF* buf, platform::Event* event)
    : platform::Thread([this](platform::Thread&) { Execute(); }), Event(event), Media(media), Buf(buf) {}

// Blocks until the buffer stops or PlayWave signals a failed start. EndRecord then deletes the
// event, so Event must not be used after DoEnd.
void TWaveCheckThread::Execute() {
  if (Terminated()) return;
  Event->Wait();
  DoEnd();
}

void TWaveCheckThread::DoEnd() { Media->EndRecord(Buf); }

// ---------------------------------------------------------------------------------------
// Construction, set-up and values

TMediaPlay::TMediaPlay(void* /*owner*/) {
  for (int i = 0; i < MaxWavChannels; ++i) WavChannels[i] = NewDSBuf();
  VoiceBuf = NewDSBuf();
  AVIBuf = NewDSBuf();
}

TMediaPlay::~TMediaPlay() {
  // Stopping comes first because it wakes the workers; each is then waited for before its record
  // is freed.
  StopWSM();
  StopWaveAll();
  StopVoice();
  StopAVI();
  WSMTable.clear();
  ReapWSMOrphans(kWorkerWaitMs);
  for (tagDSBUF*& r : WavChannels) {
    if (r && JoinWorker(r, kWorkerWaitMs)) {
      FreeRecord(r);
      delete r;
    }
    r = nullptr;  // a record whose worker never ended is left alive, not freed under it
  }
  if (WSMBuf) {
    StopRecordBuffer(WSMBuf);  // wakes a stream thread that still waits
    // Its conversion buffers are freed only once its thread can no longer use them.
    if (JoinWorker(WSMBuf, kWorkerWaitMs)) {
      ReleaseDSBuf(WSMBuf);
      FreeRecord(WSMBuf);
      delete WSMBuf;
    }
    WSMBuf = nullptr;
  }
  for (tagDSBUF** r : {&VoiceBuf, &AVIBuf}) {
    if (*r && JoinWorker(*r, kWorkerWaitMs)) {
      FreeRecord(*r);
      delete *r;
    }
    *r = nullptr;
  }
  if (PrimaryBuf) PrimaryBuf->Release();
  PrimaryBuf = nullptr;
  if (DSound) DSound->Release();
  DSound = nullptr;
  delete[] AVIFrameBuf;
  delete[] AVISrcBuf;
  delete[] AVIDstBuf;
  AVIFrameBuf = AVISrcBuf = AVIDstBuf = nullptr;
  AVITimer.reset();
}

// What a record still holds once no worker can touch it.
void TMediaPlay::FreeRecord(tagDSBUF* r) {
  // Callers join the worker first, without holding Lock, which is taken here and not again by the
  // helpers below.
  std::lock_guard<std::mutex> lock(r->Lock);
  ReleaseDeviceObjects(r);
  DeleteEvents(r);
  FreeData(r);
  r->hMmio.reset();
  r->hAcm.reset();
}

void TMediaPlay::ReleaseDeviceObjects(tagDSBUF* r) {
  if (r->Notify) r->Notify->Release();
  r->Notify = nullptr;
  if (r->Buffer) r->Buffer->Release();
  r->Buffer = nullptr;
}

void TMediaPlay::DeleteEvents(tagDSBUF* r) {
  for (auto& e : r->Events) {
    delete e;
    e = nullptr;
  }
}

tagDSBUF* TMediaPlay::NewDSBuf() { return new (std::nothrow) tagDSBUF; }

void TMediaPlay::ReleaseDSBuf(tagDSBUF* r) {
  if (!r) return;
  StopRecordBuffer(r);
  delete[] r->AcmSrc;
  r->AcmSrc = nullptr;
  delete[] r->AcmDst;
  r->AcmDst = nullptr;
}

// Returns as soon as the stop is given; the stop event wakes the worker, which does the cleaning
// up. Lock keeps EndRecord from releasing Buffer between the test and the call.
void TMediaPlay::StopRecordBuffer(tagDSBUF* r) {
  std::lock_guard<std::mutex> lock(r->Lock);
  if (r->Playing && r->Buffer) r->Buffer->Stop();
}

// Switching on from off returns whether the device opened; other calls return the previous state.
bool TMediaPlay::SetDirectSound(bool on) {
  if (!DirectSoundOn && on) {
    if (!InitDirectSound()) return false;
    DirectSoundOn = true;
    return true;
  }
  bool previous = DirectSoundOn;
  DirectSoundOn = on;
  return previous;
}

bool TMediaPlay::InitDirectSound() {
  if (DSound) return false;
  ErrorText = kErrorText;
  DSound = platform::SoundDevice::Create();
  if (!DSound) return false;
  // DirectSound lets the primary format be changed from the priority level up, which SetFormat
  // below relies on.
  if (DSound->SetCooperativeLevel(CooperativeWindow, platform::kCoopPriority) != platform::kSoundOk) {
    DSound->Release();
    DSound = nullptr;
    return false;
  }
  platform::BufferDesc desc;
  desc.Size = 20;
  desc.Flags = platform::kBufPrimary;
  if (DSound->CreateBuffer(desc, &PrimaryBuf) != platform::kSoundOk) {
    PrimaryBuf = nullptr;
    DSound->Release();
    DSound = nullptr;
    return false;
  }
  PrimaryFormat = platform::WaveFormat{};
  PrimaryFormat.FormatTag = platform::kWaveFormatPcm;
  PrimaryFormat.Channels = 2;
  PrimaryFormat.SamplesPerSec = static_cast<uint32_t>(SamplesPerSec);
  PrimaryFormat.BitsPerSample = static_cast<uint16_t>(BitsPerSample);
  // Two channels: 16 bits give 16 / 8 * 2 = 4 bytes a frame, so 44100 frames make 176400 bytes a
  // second.
  PrimaryFormat.BlockAlign = static_cast<uint16_t>(BitsPerSample / 8 * 2);
  PrimaryFormat.AvgBytesPerSec = PrimaryFormat.BlockAlign * PrimaryFormat.SamplesPerSec;
  PrimaryBuf->SetFormat(PrimaryFormat);  // a refusal leaves the device's own format
  for (int i = 0; i <= 100; ++i) VolumeTable[i] = VolumeTableEntry(i);
  InitWSMBuf();
  return true;
}

void TMediaPlay::InitWSMBuf() {
  if (!WSMBuf) WSMBuf = NewDSBuf();
  if (!WSMBuf) return;
  WSMBuf->Zero();
  WSMBuf->SetMagic();
}

void TMediaPlay::SetFormat(int samplesPerSec) {
  if (!PrimaryBuf) return;
  PrimaryFormat = platform::WaveFormat{};
  PrimaryFormat.FormatTag = platform::kWaveFormatPcm;
  PrimaryFormat.Channels = 2;
  PrimaryFormat.SamplesPerSec = static_cast<uint32_t>(samplesPerSec);
  PrimaryFormat.BitsPerSample = 16;
  PrimaryFormat.BlockAlign = 4;
  PrimaryFormat.AvgBytesPerSec = 4 * static_cast<uint32_t>(samplesPerSec);
  PrimaryBuf->SetFormat(PrimaryFormat);
}

void TMediaPlay::MuteMaster() {
  if (PrimaryBuf) PrimaryBuf->SetVolume(platform::kVolumeMin);
}

void TMediaPlay::UnMuteMaster() {
  if (PrimaryBuf) PrimaryBuf->SetVolume(0);
}

// Limited to 2 to 16, then made even by clearing the low bit: 7 becomes 6, 1 becomes 2.
void TMediaPlay::SetStreamingSecond(int s) { StreamingSecond = Clamp(s, 2, 16) & ~1; }
void TMediaPlay::SetLimitLength(int n) { LimitLength = Clamp(n, 524288, 4194304); }

void TMediaPlay::SetMaxWavChannels(int n) {
  if (DSound) return;
  MaxWavChannels = Clamp(n, 1, 8);
}

void TMediaPlay::SetWaveVolume(long v) { WaveVolume = Clamp(v, 0, 100); }
void TMediaPlay::SetVoiceVolume(long v) { VoiceVolume = Clamp(v, 0, 100); }

// Lock is held across the test and the call because the worker can release Buffer at the moment
// the sound ends.
void TMediaPlay::SetVolume(tagDSBUF* r, long percent) {
  if (!DSound || !r || !r->HasMagic()) return;
  std::lock_guard<std::mutex> lock(r->Lock);
  if (!r->Buffer) return;
  r->Buffer->SetVolume(VolumeTable[Clamp(percent, 0, 100)]);
}

void TMediaPlay::SetVolume(tagDSBUF* r, long master, long percent) {
  if (!DSound || !r || !r->HasMagic()) return;
  std::lock_guard<std::mutex> lock(r->Lock);
  if (!r->Buffer) return;
  // A master of 80 with 50 percent gives entry 40. The second clamp keeps the index in the table's
  // 101 entries even for a master outside 0 to 100.
  long index = master * Clamp(percent, 0, 100) / 100;
  r->Buffer->SetVolume(VolumeTable[Clamp(index, 0, 100)]);
}

void TMediaPlay::Interval() {
  DeliverPendingVoiceEnd();
  FadeInterval();
  AviInterval();
}

// ---------------------------------------------------------------------------------------
// Reading and loading

bool TMediaPlay::CheckWave(tagDSBUF* r, const std::string& file, unsigned long offset) {
  // The record must be idle, its worker joined and its buffer released, because Zero drops those
  // pointers.
  r->Zero();
  auto fail = [r] {
    r->Zero();  // closes the file, leaves the record as it was before
    return false;
  };
  auto m = std::make_unique<platform::RiffFile>();
  if (!m->Open(file)) return fail();
  m->Seek(static_cast<int64_t>(offset));
  platform::RiffChunk riff, fmt, data;
  if (!m->DescendRiff(FourCC('W', 'A', 'V', 'E'), &riff)) return fail();
  if (!m->DescendChunk(riff, FourCC('f', 'm', 't', ' '), &fmt)) return fail();
  // A longer format chunk keeps its first 276 bytes; the rest is passed over.
  int want = static_cast<int>(std::min<uint32_t>(fmt.Size, kFormatArea));
  // Zero has cleared SrcFormat, so fields that a short format chunk lacks, such as CbSize in a
  // 16-byte one, read as 0.
  if (m->Read(r->SrcFormat, want) != want) return fail();
  if (!m->Ascend(fmt)) return fail();
  if (!m->DescendChunk(riff, FourCC('d', 'a', 't', 'a'), &data)) return fail();
  size_t slash = file.find_last_of("\\/");
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  for (size_t i = 0; i < name.size() && i < 15; ++i) {
    char c = name[i];
    r->Name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  r->SetMagic();
  r->DataLength = data.Size;
  // The file is handed over open and standing at the first sample byte, where LoadWave goes on
  // reading.
  r->hMmio = std::move(m);
  return true;
}

// Turns a record checked by CheckWave into one with a filled device buffer. The open file is used
// up, so a second call returns null.
tagDSBUF* TMediaPlay::LoadWave(tagDSBUF* r) {
  if (!r->hMmio) return nullptr;
  if (r->DataLength > static_cast<uint32_t>(LimitLength)) r->DataLength = static_cast<uint32_t>(LimitLength);
  r->hData = platform::GlobalAlloc(platform::kGmemMoveable | platform::kGmemZeroInit, r->DataLength);
  if (!r->hData) {
    RemoveBuffer(r);
    return nullptr;
  }
  r->Data = platform::GlobalLock(r->hData);
  int got = r->hMmio->Read(r->Data, static_cast<int>(r->DataLength));
  r->hMmio.reset();  // closed here, and only here
  if (got == static_cast<int>(r->DataLength)) {
    if (!CreateBuffer(r)) {
      RemoveBuffer(r);
      return nullptr;
    }
    return r;
  }
  FreeData(r);
  if (ShowMessage) ShowMessage("ReadError");
  else platform::ShowMessageBox(kMessageCaption, "ReadError");
  return nullptr;
}

bool TMediaPlay::CreateBuffer(tagDSBUF* r) {
  platform::BufferDesc desc;
  desc.Size = 20;
  desc.Flags = kOneShotFlags | (GlobalFocus ? platform::kBufGlobalFocus : 0);
  uint32_t size;
  if (r->SrcFmt().FormatTag == platform::kWaveFormatPcm) {
    std::memcpy(r->Format, r->SrcFormat, sizeof(platform::WaveFormat));
    size = r->DataLength;
  } else {
    int n = DecodeACM(r);
    if (n == 0) return false;
    size = static_cast<uint32_t>(n);
  }
  desc.Bytes = size;
  desc.Format = &r->Fmt();
  platform::SoundBuffer* b = nullptr;
  if (DSound->CreateBuffer(desc, &b) != platform::kSoundOk) return false;
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    r->Buffer = b;
  }
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  int res = b->Lock(0, size, &p1, &n1, &p2, &n2);
  // A lost buffer has given up its memory; it is restored and the lock tried once more.
  if (res == platform::kSoundBufferLost) {
    b->Restore();
    res = b->Lock(0, size, &p1, &n1, &p2, &n2);
  }
  if (res != platform::kSoundOk) return false;  // the caller's RemoveBuffer releases it
  const uint8_t* src = static_cast<const uint8_t*>(r->Data);
  std::memcpy(p1, src, n1);
  // Lock can return the range in two pieces when it wraps; the second continues the source at n1.
  if (p2 && n2) std::memcpy(p2, src + n1, n2);
  b->Unlock(p1, n1, p2, n2);
  FreeData(r);
  return true;
}

// Returns the size of the decoded data, or 0 on failure. Until the conversion is done r->Data
// keeps the encoded bytes, so a failure leaves them for the caller's RemoveBuffer.
int TMediaPlay::DecodeACM(tagDSBUF* r) {
  platform::WaveFormat target = platform::Pcm16TargetFor(r->SrcFmt());
  std::memcpy(r->Format, &target, sizeof target);
  // The format is its fixed part plus CbSize extension bytes; the cap stops a damaged CbSize from
  // reaching past SrcFormat.
  size_t formatBytes = std::min<size_t>(kFormatArea, sizeof(platform::WaveFormat) + r->SrcFmt().CbSize);
  auto conv = platform::WaveConverter::Open(r->SrcFormat, formatBytes, target);
  if (!conv) return 0;
  uint32_t estimate = conv->OutputSize(r->Data, r->DataLength);
  if (estimate == 0 || estimate > kMaxDecoded) return 0;
  platform::HGLOBAL h = platform::GlobalAlloc(platform::kGmemMoveable | platform::kGmemZeroInit, estimate + 128);
  if (!h) return 0;
  auto* dst = static_cast<uint8_t*>(platform::GlobalLock(h));
  platform::ConvertHeader header;
  header.Src = static_cast<const uint8_t*>(r->Data);
  header.SrcLength = r->DataLength;
  header.Dst = dst;
  header.DstLength = estimate;
  conv->Prepare(header);
  conv->Convert(header);  // what it did not fill stays zero and plays as silence
  conv->Unprepare(header);
  // Freed after the conversion, as header.Src points into it.
  FreeData(r);
  r->hData = h;
  r->Data = dst;
  return static_cast<int>(estimate);
}

// Undoes a partial load. Notify and Events are not touched, so PlayWave drops them itself before
// calling this.
void TMediaPlay::RemoveBuffer(tagDSBUF* r) {
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    if (r->Buffer) r->Buffer->Release();
    r->Buffer = nullptr;
  }
  FreeData(r);
  r->hMmio.reset();
}

// ---------------------------------------------------------------------------------------
// Playing, stopping and the end work

int TMediaPlay::GetChannel() {
  // A channel counts as free when its record has no Buffer, which EndRecord clears at the end of
  // an effect. With every channel busy the result is -1 and the new sound is dropped rather than
  // an old one cut.
  for (int i = 0; i < MaxWavChannels && i < 8; ++i) {
    tagDSBUF* r = WavChannels[i];
    if (!r) continue;
    std::lock_guard<std::mutex> lock(r->Lock);
    if (!r->Buffer) return i;
  }
  return -1;
}

// Call without holding r->Lock: the worker needs it in EndRecord before it can finish, so waiting
// with it held could time out. A timeout keeps Thread, so a later call can wait again.
bool TMediaPlay::JoinWorker(tagDSBUF* r, uint32_t timeoutMs) {
  if (!r || !r->Thread) return true;
  if (!r->Thread->WaitFor(timeoutMs)) return false;
  r->Thread.reset();
  return true;
}

int TMediaPlay::PlayWave(const std::string& file, unsigned long offset, int volume) {
  if (!DSound || WaveVolume == 0 || !WaveEnabled) return -1;
  int ch = GetChannel();
  if (ch < 0) return -1;
  tagDSBUF* r = WavChannels[ch];
  // The last worker has released the buffer, its last touch of the record; let it go.
  if (!JoinWorker(r, kWorkerWaitMs)) return -1;
  if (!CheckWave(r, file, offset)) return -1;
  r->Channel = static_cast<uint16_t>(ch);
  r->Flags = kDsbufFreeOnStop;
  if (!LoadWave(r)) return -1;
  if (volume == -1) volume = 100;
  // The buffer exists only since LoadWave, and setting its volume before the start keeps the first
  // samples from sounding at the wrong level.
  SetVolume(r, WaveVolume, volume);
  if (!PlayWave(r)) return -1;
  return ch;
}

int TMediaPlay::PlayWave(const std::string& file, int volume) {
  if (!DSound) return -1;
  return PlayWave(file, 0, volume);
}

bool TMediaPlay::PlayWave(tagDSBUF* r) {
  if (!r || !r->HasMagic() || !r->Buffer) return false;
  r->Buffer->SetCurrentPosition(0);
  r->Notify = r->Buffer->QueryNotify();
  r->Events[0] = new (std::nothrow) platform::Event(false, false);
  bool armed = false;
  if (r->Notify && r->Events[0]) {
    // The stop position fires both when the sound runs out and when Stop is called, so one event
    // covers both. DirectSound takes positions only while the buffer is stopped, hence before
    // Play.
    r->Positions[0] = platform::NotifyPosition{platform::kNotifyOffsetStop, r->Events[0]};
    armed = r->Notify->SetNotificationPositions(1, r->Positions) == platform::kSoundOk;
  }
  if (!armed) {
    // Nothing would ever tell this sound's end: its channel would stay busy for good and a
    // voice would hang the next PlayVoice. Such a sound is not started.
    if (r->Notify) r->Notify->Release();
    r->Notify = nullptr;
    delete r->Events[0];
    r->Events[0] = nullptr;
    RemoveBuffer(r);
    return false;
  }
  std::shared_ptr<TWaveCheckThread> t;
  try {
    t = std::make_shared<TWaveCheckThread>(this, r, r->Events[0]);
  } catch (const std::exception&) {
    r->Notify->Release();
    r->Notify = nullptr;
    delete r->Events[0];
    r->Events[0] = nullptr;
    RemoveBuffer(r);
    return false;
  }
  r->Thread = t;
  r->Worker = t.get();
  t->Start();
  // Must precede Play and the Set below: EndRecord returns at once while Playing is 0, so an end
  // arriving earlier would be lost and the channel never freed.
  r->Playing = 1;
  if (r->Buffer->Play(0) != platform::kSoundOk) r->Events[0]->Set();  // ends it at once
  return true;
}

void TMediaPlay::EndRecord(tagDSBUF* r) {
  bool raise = false;
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    // A record already ended is left alone, so the cleaning up happens once.
    if (r->Playing == 0) return;
    r->Playing = 0;
    r->Worker = nullptr;
    if (r->Notify) r->Notify->Release();
    r->Notify = nullptr;
    delete r->Events[0];
    r->Events[0] = nullptr;
    const uint32_t flags = r->Flags;
    if (flags & kDsbufRaiseVoiceEnd) {
      // An end that overtakes PlayVoice's return is kept in EndPending until
      // DeliverPendingVoiceEnd.
      if (r->StartReported) raise = true;
      else r->EndPending = true;
    }
    if (flags & kDsbufFreeOnStop) {
      FreeData(r);
      if (r->Buffer) r->Buffer->Release();
      r->Buffer = nullptr;  // for an effect: the channel is free from here
    }
  }
  // Called after Lock is released, since a handler that used this record, through SetVolume for
  // example, could otherwise block on it.
  if (raise) DoVoiceEnd(r);
}

void TMediaPlay::DoVoiceEnd(void* data) {
  if (OnVoiceEnd) OnVoiceEnd(data);
}

void TMediaPlay::DeliverPendingVoiceEnd() {
  tagDSBUF* v = VoiceBuf;
  if (!v) return;
  bool fire = false;
  {
    std::lock_guard<std::mutex> lock(v->Lock);
    if (v->EndPending && v->StartReported) {
      // Cleared under Lock before the call, so one end is told once.
      v->EndPending = false;
      fire = true;
    }
  }
  if (fire) DoVoiceEnd(v);
}

bool TMediaPlay::PlayVoice(const std::string& file, unsigned long offset, std::function<void(void*)> /*callback*/) {
  if (!DSound || VoiceVolume == 0 || !VoiceEnabled || !VoiceBuf) return false;
  tagDSBUF* v = VoiceBuf;
  if (v->Playing) {
    {
      std::lock_guard<std::mutex> lock(v->Lock);
      if (v->Buffer) v->Buffer->SetVolume(platform::kVolumeMin);
    }
    platform::Sleep(40);
    StopRecordBuffer(v);
    platform::Sleep(10);
  }
  // The old worker must be gone before CheckWave, whose Zero would wipe the pointers EndRecord is
  // about to release.
  if (!JoinWorker(v, kWorkerWaitMs)) return false;
  DeliverPendingVoiceEnd();  // an end that came before the last PlayVoice returned
  {
    std::lock_guard<std::mutex> lock(v->Lock);
    v->StartReported = false;
    v->EndPending = false;
  }
  if (!CheckWave(v, file, offset)) return false;
  v->Flags = kDsbufFreeOnStop | kDsbufRaiseVoiceEnd;
  if (!LoadWave(v)) return false;
  if (!PlayWave(v)) return false;
  SetVolume(v, VoiceVolume);
  {
    // From here the worker reports the end itself; one that came already waits for the
    // next Interval, so the game learns of it after it has learnt of the start.
    std::lock_guard<std::mutex> lock(v->Lock);
    v->StartReported = true;
  }
  return true;
}

// Gives no promise that the worker has finished on return; PlayVoice and Release join it for that.
void TMediaPlay::StopVoice() {
  if (!DSound || !VoiceBuf) return;
  tagDSBUF* v = VoiceBuf;
  DeliverPendingVoiceEnd();
  if (!v->Playing) return;
  {
    std::lock_guard<std::mutex> lock(v->Lock);
    if (v->Buffer) v->Buffer->SetVolume(platform::kVolumeMin);
  }
  platform::Sleep(40);
  if (v->Playing) {
    StopRecordBuffer(v);
    platform::Sleep(10);
  }
}

bool TMediaPlay::CheckVoice() {
  if (!DSound || !VoiceBuf) return false;
  return VoiceBuf->Playing != 0;
}

void TMediaPlay::StopWaveAll() {
  if (!DSound) return;
  for (tagDSBUF* r : WavChannels) {
    if (!r) continue;
    bool had;
    {
      std::lock_guard<std::mutex> lock(r->Lock);
      had = r->Buffer != nullptr;
      if (had) r->Buffer->Stop();
    }
    // Slept outside Lock, so the woken worker can take it and release the buffer.
    if (had) platform::Sleep(1);
  }
}

void TMediaPlay::StopWave(unsigned long address) {
  if (!DSound || address == 0) return;
  // Only an address of one of our own records is followed.
  tagDSBUF* r = nullptr;
  for (tagDSBUF* c : {WavChannels[0], WavChannels[1], WavChannels[2], WavChannels[3], WavChannels[4],
                      WavChannels[5], WavChannels[6], WavChannels[7], VoiceBuf, WSMBuf, AVIBuf})
    if (c && reinterpret_cast<unsigned long>(c) == address) r = c;
  if (!r || !r->HasMagic()) return;
  std::lock_guard<std::mutex> lock(r->Lock);
  if (r->Buffer) r->Buffer->Stop();
}

void TMediaPlay::StopWave(const std::string& name) {
  tagDSBUF* r = FindDSBuf(name);
  if (r) StopWave(reinterpret_cast<unsigned long>(r));
}

// Empties a record but does not delete it. If the worker outlasts the wait, nothing is taken from
// the record.
void TMediaPlay::Release(tagDSBUF* r) {
  if (!r) return;
  // The worker is woken by the stop and ends the record before anything is taken from it.
  StopRecordBuffer(r);
  if (!JoinWorker(r, kWorkerWaitMs)) return;
  FreeRecord(r);
  if (r->hFile >= 0) platform::FileClose(r->hFile);
  r->hFile = -1;
  // Without the magic, SetVolume, PlayWave and StopWave ignore the record until it is set again.
  std::memset(r->Magic, 0, sizeof r->Magic);
}
