// The WSM2 music stream: the table block, and (below) the stream set-up and refills.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/Mediaplay.h"
#include "media/MediaplayWsm.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Reader.h"

bool WsmReadHeader(const uint8_t* raw, tagWSMHEADER& header) {
  platform::Reader r(raw, kWsmHeaderSize);
  r.Bytes(header.Magic, 4);
  header.TableSize = r.U32();
  header.TrackListOffset = r.U32();
  header.TrackCount = r.U32();
  header.WaveOffset = r.U32();
  r.Bytes(header.Unused, sizeof header.Unused);
  return std::memcmp(header.Magic, "WSM2", 4) == 0;
}

bool WsmIndexTable(const tagWSMHEADER& header, const uint8_t* block, size_t size,
                   const uint8_t* (&tracks)[kWsmMaxTracks], const uint8_t*& waves) {
  const uint64_t count = header.TrackCount;
  if (count > kWsmMaxTracks) return false;
  if (uint64_t{header.TrackListOffset} + 4 * count > size) return false;
  if (header.WaveOffset > size) return false;

  const uint8_t* found[kWsmMaxTracks] = {};
  platform::Reader list(block + header.TrackListOffset, static_cast<size_t>(4 * count));
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = list.U32();
    // enabled, L, the name, its NUL and the wave index must all lie inside the block
    if (at + 4 > size) continue;
    const uint64_t nameLength = block[at + 1];
    if (at + 4 + nameLength > size) continue;
    const uint64_t wave = block[at + 3 + nameLength];
    if (header.WaveOffset + kWsmWaveEntrySize * (wave + 1) > size) continue;
    found[i] = block + at;
  }
  std::memcpy(tracks, found, sizeof found);
  waves = block + header.WaveOffset;
  return true;
}

WsmTrackInfo WsmReadTrack(const uint8_t* record) {
  WsmTrackInfo t;
  t.Enabled = record[0] != 0;
  const size_t n = record[1];
  // The name ends at its terminating zero, and never runs past its own L bytes.
  const void* nul = std::memchr(record + 2, 0, n);
  t.Name.assign(reinterpret_cast<const char*>(record + 2),
                nul ? static_cast<const uint8_t*>(nul) - (record + 2) : n);
  t.WaveIndex = record[3 + n];
  return t;
}

// A chunk of a damaged track can be 16 MiB of bytes, or thousands of tiny blocks, that decode
// to nothing: the passes that give up on it would cost seconds each.
uint32_t WsmPiece(uint32_t chunk, uint32_t blockAlign) {
  constexpr uint32_t kMaxPiece = 32768;
  constexpr uint32_t kMaxPieceBlocks = 256;
  const uint32_t block = std::max<uint32_t>(1, blockAlign);
  return std::min({chunk, std::max(block, kMaxPiece / block * block), kMaxPieceBlocks * block});
}

tagWSMWAVE WsmReadWave(const uint8_t* p) {
  platform::Reader r(p, kWsmWaveEntrySize);
  tagWSMWAVE w;
  w.FormatOffset = r.U32();
  w.DataDistance = r.U32();
  w.DataLength = r.U32();
  r.Bytes(w.Format, sizeof w.Format);
  return w;
}

// ---------------------------------------------------------------------------------------
// The stream

namespace {

constexpr uint32_t kStreamFlags = platform::kBufLocSoftware | platform::kBufCtrlFrequency | platform::kBufCtrlPan |
                                  platform::kBufCtrlVolume | platform::kBufCtrlPositionNotify |
                                  platform::kBufGetCurrentPosition2;  // 0x101E8
static_assert(kStreamFlags == 0x101E8);
// Each track starts with this many bytes of silence.
constexpr uint32_t kLeadSilence = 8192;
// Halves and chunks above this come from a damaged format, not from two seconds of sound.
constexpr uint64_t kMaxHalf = 16u << 20;
// A table block above this is not a music table.
constexpr uint32_t kMaxTable = 16u << 20;
// Conversions in a row that give nothing, or next to nothing, before the rest of a half is
// left silent.
constexpr int kMaxEmptyConversions = 8;
// Reads in a row of less than one block before the stream ends as on a read error. A sound
// track gives at most one such read (its last part block) before it wraps to a whole one.
constexpr int kMaxShortReads = 2;

int ReadFull(int h, uint8_t* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    int want = static_cast<int>(std::min<size_t>(n - done, 1u << 20));
    int got = platform::FileRead(h, dst + done, want);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<int>(done);
}

// Repeats the n bytes at the start of buf in whole copies while another fits in cap bytes;
// returns the bytes buf then holds.
uint32_t RepeatWhole(uint8_t* buf, uint32_t n, uint32_t cap) {
  uint32_t held = n;
  while (n > 0 && cap - held >= n) {
    const uint32_t k = std::min(held, (cap - held) / n * n);
    std::memcpy(buf + held, buf, k);
    held += k;
  }
  return held;
}

// The silence of the buffer's format: 0x80 for unsigned 8-bit samples.
uint8_t SilenceOf(tagDSBUF* r) { return r->Fmt().BitsPerSample == 8 ? 0x80 : 0x00; }

// The PCM refill rule: fills count bytes from the file, wrapping to LoopStart at the end of
// the data. A short read ends the filling; false when a read failed (not at end of file).
bool FillPcm(tagDSBUF* r, uint8_t* dst, uint32_t count) {
  while (count > 0) {
    uint32_t want = std::min(count, r->ChunkSize);
    bool wrap = false;
    if (uint64_t{r->ReadPos} + want >= r->DataLength) {
      want = r->DataLength - r->ReadPos;
      wrap = true;
    }
    if (want == 0 && !wrap) return true;
    const bool whole = r->ReadPos == 0;
    int got = want ? platform::FileRead(r->hFile, dst, static_cast<int>(want)) : 0;
    if (got < 0) return false;
    if (wrap) {
      platform::FileSeek(r->hFile, r->LoopStart, platform::soBeginning);
      r->ReadPos = 0;
      // Data far shorter than the region would cost a read for every copy: the copies that
      // follow come from the one just read, and the file stands where they would leave it.
      if (whole && static_cast<uint32_t>(got) == want) got = static_cast<int>(RepeatWhole(dst, want, count));
    } else {
      r->ReadPos += static_cast<uint32_t>(got);
    }
    dst += got;
    count -= static_cast<uint32_t>(got);
    if (static_cast<uint32_t>(got) < want) return true;
  }
  return true;
}

// The compressed copy: converted bytes left from the last piece first, then piece after
// piece of the file (wrapping to LoopStart), converting each. What does not fit stays for
// the next call. False when a read failed; the rest of the region is then left silent.
bool CopyConverted(tagDSBUF* r, uint8_t* dst, uint32_t count, bool firstFill) {
  const uint32_t block = std::max<uint32_t>(1, r->SrcFmt().BlockAlign);
  const uint32_t piece = WsmPiece(r->ChunkSize, block);
  int empty = 0;
  int shortReads = 0;
  while (count >= r->AcmLeft) {
    std::memcpy(dst, r->AcmPos, r->AcmLeft);
    dst += r->AcmLeft;
    count -= r->AcmLeft;
    r->AcmLeft = 0;
    int got;
    if (uint64_t{r->ReadPos} + piece < r->DataLength) {
      got = platform::FileRead(r->hFile, r->AcmSrc, static_cast<int>(piece));
      if (got > 0) r->ReadPos += static_cast<uint32_t>(got);
    } else {
      got = platform::FileRead(r->hFile, r->AcmSrc, static_cast<int>(r->DataLength - r->ReadPos));
      platform::FileSeek(r->hFile, r->LoopStart, platform::soBeginning);
      r->ReadPos = 0;
      // Whole blocks shorter than a piece, read whole: the piece takes as many copies as fit
      // and converts them at once, as one copy a pass would, without a pass for every copy.
      if (got >= 0 && static_cast<uint32_t>(got) == r->DataLength && r->DataLength % block == 0)
        got = static_cast<int>(RepeatWhole(r->AcmSrc, r->DataLength, piece));
    }
    // Data that ends inside a block (a file cut short there) gives a sample or two per pass,
    // and a half would take thousands of passes to fill.
    if (got > 0) shortReads = static_cast<uint32_t>(got) < block ? shortReads + 1 : 0;
    if (got < 0 || shortReads >= kMaxShortReads) {
      if (!firstFill) std::memset(dst, SilenceOf(r), count);
      return false;
    }
    r->AcmHeader.SrcLength = static_cast<uint32_t>(got);
    r->AcmHeader.DstLengthUsed = 0;
    if (got > 0) r->hAcm->Convert(r->AcmHeader);
    r->AcmPos = r->AcmDst;
    r->AcmLeft = r->AcmHeader.DstLengthUsed;
    // Data that never converts to anything, or only to a trickle (no codec gives fewer 16-bit
    // bytes than a quarter of those it reads: 64-bit samples), would keep this loop reading
    // for ever, a sample frame a pass.
    const bool poor = r->AcmLeft == 0 || r->AcmLeft < static_cast<uint32_t>(got) / 4;
    if (poor && ++empty >= kMaxEmptyConversions) {
      std::memset(dst, SilenceOf(r), count);
      return true;
    }
    if (!poor) empty = 0;
  }
  std::memcpy(dst, r->AcmPos, count);
  r->AcmPos += count;
  r->AcmLeft -= count;
  return true;
}

}  // namespace

int LockStreamHalf(tagDSBUF* r, uint32_t offset, void** p1, uint32_t* n1, void** p2, uint32_t* n2, bool restore) {
  int rc = r->Buffer->Lock(offset, r->HalfSize, p1, n1, p2, n2);
  if (rc == platform::kSoundBufferLost && restore) {
    r->Buffer->Restore();
    rc = r->Buffer->Lock(offset, r->HalfSize, p1, n1, p2, n2);
  }
  return rc;
}

// At the highest priority where the system allows it (best effort: nothing depends on it).
TWaveStreamThread::TWaveStreamThread(TMediaPlay* media, tagDSBUF* buf)
    : platform::Thread([this](platform::Thread&) { Execute(); }, platform::ThreadPriority::Highest),
      Buf(buf),
      Media(media) {}

void TWaveStreamThread::Execute() {
  platform::Event* events[3] = {Buf->Events[0], Buf->Events[1], Buf->Events[2]};
  while (!Terminated()) {
    int which = platform::WaitForEvents(events, 3, false);
    if (which != 0 && which != 1) break;
    FirstHalf = which;
    const auto start = std::chrono::steady_clock::now();
    FillHalf();
    RefillNanos += static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    ++Handled;
  }
  Finish();
  ++Handled;
}

void TWaveStreamThread::FillHalf() {
  tagDSBUF* r = Buf;
  void *p1, *p2;
  uint32_t n1, n2;
  if (LockStreamHalf(r, FirstHalf ? 0 : r->HalfSize, &p1, &n1, &p2, &n2, false) != platform::kSoundOk) return;
  if (r->hAcm) {
    FillHalfACM(p1, n1);
  } else if (!FillPcm(r, static_cast<uint8_t*>(p1), n1)) {
    Terminate();  // a read error ends the stream after this refill
  }
  r->Buffer->Unlock(p1, n1, p2, n2);
}

void TWaveStreamThread::FillHalfACM(void* destination, long count) {
  if (!CopyConverted(Buf, static_cast<uint8_t*>(destination), static_cast<uint32_t>(count), false)) Terminate();
}

void TWaveStreamThread::Finish() {
  tagDSBUF* r = Buf;
  std::lock_guard<std::mutex> lock(r->Lock);
  if (!r->Playing || !r->Buffer) return;
  platform::SoundBuffer* b = r->Buffer;
  r->Buffer = nullptr;
  if (b->IsPlaying()) b->Stop();  // a stream that ends by itself after a read error
  if (r->Notify) r->Notify->Release();
  r->Notify = nullptr;
  b->Release();
  TMediaPlay::DeleteEvents(r);
  if (r->hAcm) {
    r->hAcm->Unprepare(r->AcmHeader);
    r->hAcm.reset();
  }
  if (r->hFile >= 0) platform::FileClose(r->hFile);
  r->hFile = -1;
  r->Playing = 0;
}

// ---------------------------------------------------------------------------------------
// Loading the file

int TMediaPlay::SetWSMFile(const std::string& path) {
  if (!DSound) return 0;
  int h = platform::FileOpen(path);
  if (h < 0) return 0;
  uint8_t raw[kWsmHeaderSize] = {};
  tagWSMHEADER header{};
  bool magic = ReadFull(h, raw, sizeof raw) == static_cast<int>(sizeof raw) && WsmReadHeader(raw, header);
  std::memcpy(&WSMHeader, &header, sizeof header);
  // A damaged table (too many tracks, a block that the file does not hold, offsets outside
  // the block) is refused like a bad magic: the file loaded before stays in use.
  const int64_t fileSize = platform::FileSizeOf(h);
  std::vector<uint8_t> block;
  bool ok = magic && header.TableSize <= kMaxTable && fileSize >= 0 &&
            header.TableSize <= static_cast<uint64_t>(fileSize) - std::min<uint64_t>(fileSize, kWsmHeaderSize);
  if (ok) {
    block.resize(header.TableSize);
    ok = ReadFull(h, block.data(), block.size()) == static_cast<int>(block.size());
  }
  const uint8_t* tracks[kWsmMaxTracks] = {};
  const uint8_t* waves = nullptr;
  if (ok) ok = WsmIndexTable(header, block.data(), block.size(), tracks, waves);
  platform::FileClose(h);
  if (!ok) return 0;
  StopWSM();
  WSMTrackCount = static_cast<int>(header.TrackCount);
  WSMFile = path;
  WSMTable = std::move(block);  // the pointers stay valid: the storage moves with it
  std::memcpy(WSMTracks, tracks, sizeof tracks);
  WSMWaves = waves;
  return WSMTrackCount;
}

// ---------------------------------------------------------------------------------------
// Playing

bool TMediaPlay::PlayWSM(int track) {
  if (!DSound || !WSMBuf) return false;
  FadeLevel = 0;
  ReapWSMOrphans(0);
  auto streaming = [this] {
    std::lock_guard<std::mutex> lock(WSMBuf->Lock);
    return WSMBuf->Buffer != nullptr;
  };
  if (WSMVolume == 0) {
    // Silent, but the request still counts: the old track stops, and raising the volume
    // starts this one.
    if (track < 0 || track > WSMTrackCount) return false;
    if (track != 0 && track == WSMBuf->Track && streaming()) return false;
    StopWSM();
    WSMMutedTrack = track;
    ResumeTrack = track;
    return false;
  }
  if (track == 0) {
    StopWSM();
    return true;
  }
  if (track > WSMTrackCount || track < 0) return false;
  const uint8_t* record = WSMTracks[track - 1];
  const bool disabled = record && !WsmReadTrack(record).Enabled;
  // The same track again: true while it streams (or is disabled). One that failed to start
  // or whose stream ended by itself is started anew.
  if (track == WSMBuf->Track && (disabled || streaming())) return true;
  StopWSM();
  tagDSBUF* r = WSMBuf;
  if (!WSMEnabled) {
    r->Track = 0;
    ResumeTrack = track;
    return false;
  }
  r->Track = static_cast<uint16_t>(track);
  if (disabled) return false;
  if (!record) {  // a damaged record
    r->Track = 0;
    return false;
  }
  const tagWSMWAVE wave = WsmReadWave(WSMWaves + kWsmWaveEntrySize * WsmReadTrack(record).WaveIndex);
  const uint64_t loopStart = uint64_t{wave.FormatOffset} + wave.DataDistance;
  auto fail = [&] {
    DropStream(r);
    r->Track = 0;
    return false;
  };
  if (wave.DataLength == 0 || loopStart > 0xFFFFFFFFu) return fail();
  r->SetMagic();
  r->LoopStart = static_cast<uint32_t>(loopStart);
  std::memset(r->SrcFormat, 0, sizeof r->SrcFormat);
  std::memcpy(r->SrcFormat, wave.Format, sizeof wave.Format);

  r->hFile = platform::FileOpen(WSMFile);
  if (r->hFile < 0) return fail();
  if (platform::FileSeek(r->hFile, wave.FormatOffset, platform::soBeginning) != wave.FormatOffset) return fail();
  // The format block with its extra bytes; a file that ends before its 18 bytes is damaged.
  uint8_t format[kWsmFormatReadSize] = {};
  int got = ReadFull(r->hFile, format, sizeof format);
  if (got < static_cast<int>(sizeof(platform::WaveFormat))) return fail();
  std::memcpy(r->SrcFormat, format, sizeof format);
  platform::WaveFormat& src = r->SrcFmt();
  src.CbSize = static_cast<uint16_t>(std::min<int>(src.CbSize, got - static_cast<int>(sizeof src)));
  platform::FileSeek(r->hFile, r->LoopStart, platform::soBeginning);
  r->DataLength = wave.DataLength;
  if (src.FormatTag == platform::kWaveFormatPcm && src.BlockAlign > 1) {
    // Whole sample frames only, so that the loop never shifts the channels or the bytes.
    r->DataLength -= r->DataLength % src.BlockAlign;
    if (r->DataLength == 0) return fail();
  }
  // Compressed data shorter than one block cannot give a block to convert.
  if (src.FormatTag != platform::kWaveFormatPcm && r->DataLength < src.BlockAlign) return fail();
  r->ReadPos = 0;
  if (!CreateStreamBuffer(r)) return fail();

  r->Notify = r->Buffer->QueryNotify();
  if (!r->Notify) return fail();
  for (auto& e : r->Events) e = new platform::Event(false, false);
  r->Positions[0] = platform::NotifyPosition{0, r->Events[0]};
  r->Positions[1] = platform::NotifyPosition{r->HalfSize, r->Events[1]};
  r->Positions[2] = platform::NotifyPosition{platform::kNotifyOffsetStop, r->Events[2]};
  // Without its positions the stream would get no refills and no stop: it is not started.
  if (r->Notify->SetNotificationPositions(3, r->Positions) != platform::kSoundOk) return fail();

  auto t = std::make_shared<TWaveStreamThread>(this, r);
  r->Thread = t;
  r->Worker = t.get();
  t->Start();
  r->Buffer->SetCurrentPosition(0);
  SetVolume(r, WSMVolume);
  r->Playing = 1;
  r->Buffer->Play(platform::kPlayLooping);
  ResumeTrack = track;
  WSMMutedTrack = 0;
  return true;
}

void TMediaPlay::DropStream(tagDSBUF* r) {
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    ReleaseDeviceObjects(r);
  }
  DeleteEvents(r);
  if (r->hAcm) {
    if (r->AcmHeader.Prepared) r->hAcm->Unprepare(r->AcmHeader);
    r->hAcm.reset();
  }
  delete[] r->AcmSrc;
  r->AcmSrc = nullptr;
  r->AcmSrcSize = 0;
  delete[] r->AcmDst;
  r->AcmDst = nullptr;
  r->AcmPos = nullptr;
  r->AcmLeft = 0;
  if (r->hFile >= 0) platform::FileClose(r->hFile);
  r->hFile = -1;
  r->Playing = 0;
}

int TMediaPlay::OpenACM(tagDSBUF* r) {
  const platform::WaveFormat src = r->SrcFmt();
  std::memset(r->Format, 0, sizeof r->Format);
  r->Fmt() = platform::Pcm16TargetFor(src);
  const size_t formatBytes = std::min<size_t>(sizeof src + src.CbSize, sizeof r->SrcFormat);
  r->hAcm = platform::WaveConverter::Open(r->SrcFormat, formatBytes, r->Fmt());
  if (!r->hAcm) return 0;
  return static_cast<int>(std::min<uint32_t>(r->hAcm->OutputSize(r->ChunkSize), 0x7FFFFFFF));
}

bool TMediaPlay::CreateStreamBuffer(tagDSBUF* r) {
  platform::BufferDesc desc;
  desc.Size = 20;
  desc.Flags = kStreamFlags | (GlobalFocus ? platform::kBufGlobalFocus : 0);
  const platform::WaveFormat src = r->SrcFmt();
  if (src.FormatTag == platform::kWaveFormatPcm) {
    std::memset(r->Format, 0, sizeof r->Format);
    std::memcpy(r->Format, r->SrcFormat, sizeof(platform::WaveFormat));
    const uint64_t half = 2ull * src.AvgBytesPerSec;
    if (half == 0 || half > kMaxHalf) return false;
    r->HalfSize = r->ChunkSize = static_cast<uint32_t>(half);
    r->hAcm.reset();
  } else {
    uint64_t chunk = 2ull * src.AvgBytesPerSec;
    if (src.BlockAlign > 1) {
      uint64_t q = chunk / src.BlockAlign;
      if (q & 1) ++q;
      chunk = q * src.BlockAlign;
    }
    if (chunk == 0 || chunk > kMaxHalf) return false;
    r->ChunkSize = static_cast<uint32_t>(chunk);
    uint64_t out = static_cast<uint32_t>(OpenACM(r));
    uint64_t half = (out + 2047) / 2048 * 2048;
    if (out == 0 || half > kMaxHalf) return false;
    // A half holds about two seconds of sound. A stated byte rate far above what the codec
    // takes makes it hold a minute or more, all of it converted at the start and at every
    // refill: the chunk is cut to an even number of blocks that give at most eight seconds.
    const uint64_t most = 8ull * r->Fmt().SamplesPerSec * r->Fmt().Channels * 2;
    if (most > 0 && out > most) {
      const uint64_t block = std::max<uint64_t>(1, src.BlockAlign);
      uint64_t q = std::max<uint64_t>(1, chunk / block * most / out);
      if (q > 1 && (q & 1)) --q;
      r->ChunkSize = static_cast<uint32_t>(q * block);
      out = r->hAcm->OutputSize(r->ChunkSize);
      half = (out + 2047) / 2048 * 2048;
      if (out == 0) return false;
    }
    r->HalfSize = static_cast<uint32_t>(half);
    delete[] r->AcmSrc;
    delete[] r->AcmDst;
    r->AcmSrc = new uint8_t[r->ChunkSize]();
    r->AcmSrcSize = r->ChunkSize;
    r->AcmDst = new uint8_t[r->HalfSize]();
    r->AcmPos = r->AcmDst;
    r->AcmLeft = 0;
  }
  desc.Bytes = 2 * r->HalfSize;
  desc.Format = &r->Fmt();
  platform::SoundBuffer* b = nullptr;
  if (DSound->CreateBuffer(desc, &b) != platform::kSoundOk || !b) return false;
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    r->Buffer = b;
  }
  void *p1, *p2;
  uint32_t n1, n2;
  if (LockStreamHalf(r, 0, &p1, &n1, &p2, &n2, true) != platform::kSoundOk) return false;
  auto* region = static_cast<uint8_t*>(p1);
  if (r->hAcm) {
    r->AcmHeader = platform::ConvertHeader{};
    r->AcmHeader.Src = r->AcmSrc;
    r->AcmHeader.SrcLength = r->ChunkSize;
    r->AcmHeader.Dst = r->AcmDst;
    r->AcmHeader.DstLength = r->HalfSize;
    if (r->hAcm->Prepare(r->AcmHeader) != platform::kCodecOk) {
      r->Buffer->Unlock(p1, n1, p2, n2);
      return false;
    }
    r->ReadPos = 0;
    CopyACMBuf(r, region, n1);
  } else {
    FillPcm(r, region, n1);  // a failed read here only ends the filling
  }
  std::memset(region, SilenceOf(r), std::min(kLeadSilence, n1));
  r->Buffer->Unlock(p1, n1, p2, n2);
  r->Buffer->SetCurrentPosition(0);
  return true;
}

void TMediaPlay::CopyACMBuf(tagDSBUF* r, void* destination, long count) {
  CopyConverted(r, static_cast<uint8_t*>(destination), static_cast<uint32_t>(count), true);
}

// ---------------------------------------------------------------------------------------
// Stopping, fading, volume and switches

void TMediaPlay::StopWSM() {
  if (!DSound) return;
  FadeLevel = 0;
  WSMMutedTrack = 0;
  tagDSBUF* r = WSMBuf;
  if (!r) return;
  {
    std::lock_guard<std::mutex> lock(r->Lock);
    if (!r->Buffer) return;  // Track and ResumeTrack stay
  }
  if (r->Playing) {
    {
      std::lock_guard<std::mutex> lock(r->Lock);
      if (r->Buffer) r->Buffer->SetVolume(platform::kVolumeMin);
    }
    platform::Sleep(40);
    {
      std::lock_guard<std::mutex> lock(r->Lock);
      if (r->Buffer) r->Buffer->Stop();
    }
    for (int i = 0; i < 100 && r->Playing; ++i) platform::Sleep(100);
  }
  if (r->Playing) {
    // The thread still holds the record: it keeps it, and the music gets a new one.
    if (r->Worker) r->Worker->Terminate();
    WSMOrphans.push_back(r);
    WSMBuf = nullptr;
    InitWSMBuf();
    if (!WSMBuf) return;
    r = WSMBuf;
  } else {
    JoinWorker(r, platform::kInfinite);  // its Finish is done; only the return is left
    DropStream(r);  // releases whatever a stream left behind (nothing after a normal Finish)
  }
  r->Track = 0;
  r->Playing = 0;
  ResumeTrack = 0;
}

void TMediaPlay::ReapWSMOrphans(uint32_t timeoutMs) {
  for (size_t i = 0; i < WSMOrphans.size();) {
    tagDSBUF* r = WSMOrphans[i];
    if (JoinWorker(r, timeoutMs)) {
      DropStream(r);
      ReleaseDSBuf(r);
      FreeRecord(r);
      delete r;
      WSMOrphans.erase(WSMOrphans.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

void TMediaPlay::FadeWSM(int step) {
  if (step <= 0) return;
  if (step > 100) {
    StopWSM();
    return;
  }
  FadeLevel = 100;
  FadeStep = step;
}

void TMediaPlay::FadeInterval() {
  if (!WSMBuf || FadeLevel <= 0) return;
  FadeLevel -= FadeStep;
  if (FadeLevel <= 0) {
    FadeLevel = 0;
    StopWSM();
  } else if (WSMBuf->Playing) {
    SetVolume(WSMBuf, FadeLevel * WSMVolume / 100);
  }
}

void TMediaPlay::SetWSMVolume(long volume) {
  if (!DSound || FadeLevel > 0) return;
  const int v = static_cast<int>(std::clamp<long>(volume, 0, 100));
  if (v == WSMVolume) return;
  const int old = WSMVolume;
  WSMVolume = v;
  if (WSMBuf && WSMBuf->Playing) SetVolume(WSMBuf, v);
  bool avi;
  {
    std::lock_guard<std::mutex> lock(AVIDrawLock);
    avi = AVIPlaying;
  }
  if (avi) SetVolume(AVIBuf, v);
  if (old == 0 && WSMMutedTrack > 0) PlayWSM(WSMMutedTrack);
}

void TMediaPlay::SetWSMEnabled(bool on) {
  if (!DSound || on == WSMEnabled) return;
  WSMEnabled = on;
  if (on) {
    if (ResumeTrack > 0) PlayWSM(ResumeTrack);
  } else {
    const int keep = ResumeTrack;
    StopWSM();
    ResumeTrack = keep;
  }
}

int TMediaPlay::GetWSMTrack() { return WSMBuf ? WSMBuf->Track : 0; }
int TMediaPlay::GetWSMTrackCount() { return static_cast<int>(WSMHeader.TrackCount); }

std::string TMediaPlay::GetWSMTrackName(int track) {
  if (track < 1 || track > WSMTrackCount || !WSMTracks[track - 1]) return std::string();
  return WsmReadTrack(WSMTracks[track - 1]).Name;
}
