// Conversion of compressed WAVE data to 16-bit PCM at the same rate and channel count, on
// libavcodec: MS ADPCM, IMA ADPCM, GSM 6.10, MPEG audio, A-law, mu-law and whatever else it
// decodes. A stream is opened once and converts chunk by chunk; the decoder's state carries
// over from one call to the next and across a jump back to the start of the data (no
// start or end flags). All source bytes given to a call are consumed; converted bytes that
// do not fit the destination are kept and come first in the next call.
//
// A trailing partial block (a chunk that is not a whole number of codec blocks) is decoded
// on its own, as far as the decoder can, in the call that gives it; it is never joined to
// the bytes of the next call, so a loop back to the start stays on block boundaries.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Sound.h"

namespace platform {

enum CodecResult : int32_t {
  kCodecOk = 0,
  kCodecNotPossible = -1,  // no decoder for the format, or a target that is not PCM16 at its rate
  kCodecInvalidParam = -2,
  kCodecNoMemory = -3,
  kCodecUnprepared = -4,
};

// Source and destination of one conversion, prepared once and reused. Lengths given to
// Convert must not exceed the lengths it was prepared with.
struct ConvertHeader {
  const uint8_t* Src = nullptr;
  uint32_t SrcLength = 0;
  uint32_t SrcLengthUsed = 0;
  uint8_t* Dst = nullptr;
  uint32_t DstLength = 0;
  uint32_t DstLengthUsed = 0;
  bool Prepared = false;
  uint32_t PreparedSrcLength = 0;
  uint32_t PreparedDstLength = 0;
};

struct WaveConverterImpl;

class WaveConverter {
 public:
  // source: the 18-byte format followed by its CbSize extra bytes, sourceBytes in all (at
  // least 18; extra bytes beyond sourceBytes are not read). target must be PCM, 16 bits, the
  // source's rate and channels. Null with *result = kCodecNotPossible when no decoder
  // exists or it cannot be opened.
  static std::unique_ptr<WaveConverter> Open(const void* source, size_t sourceBytes, const WaveFormat& target,
                                             int* result = nullptr);
  ~WaveConverter();

  // The PCM bytes one conversion of sourceBytes can produce: never less than Convert
  // writes for them (exact per block for block codecs, with a margin for byte streams).
  uint32_t OutputSize(uint32_t sourceBytes) const;
  // The same for these very bytes. MPEG audio is counted by its frame headers where its
  // stated byte rate would give less: a rate more than any layer carries (a damaged header),
  // or one above the rate of the frames themselves.
  uint32_t OutputSize(const void* source, uint32_t sourceBytes) const;

  // Converts all n source bytes; writes at most dstBytes, keeps the rest for the next call.
  int Convert(const void* src, uint32_t n, void* dst, uint32_t dstBytes, uint32_t* srcUsed, uint32_t* dstUsed);

  int Prepare(ConvertHeader& h) const;
  int Convert(ConvertHeader& h);
  int Unprepare(ConvertHeader& h) const;

  // Converted bytes kept for the next call.
  uint32_t Pending() const;
  const WaveFormat& Source() const;
  const WaveFormat& Target() const;

 private:
  WaveConverter();
  std::unique_ptr<WaveConverterImpl> d_;
};

// The PCM16 target for a source format: its rate and channels, 16 bits.
WaveFormat Pcm16TargetFor(const WaveFormat& source);

// An encoded WAVE payload: the format (18 bytes plus extra) and the codec bytes.
struct EncodedWave {
  std::vector<uint8_t> Format;
  std::vector<uint8_t> Data;
  WaveFormat Header() const;
};

// Encodes interleaved 16-bit samples with libavcodec's encoder for a WAVE format tag
// (2 MS ADPCM, 0x11 IMA ADPCM, 0x31 GSM 6.10, 0x55 MPEG layer 3, 6 A-law, 7 mu-law), for
// test fixtures and the sample data. blockAlign 0 takes the encoder's default; bitrate is
// for MPEG. False when the encoder is missing or refuses the parameters.
bool EncodeWave(uint16_t formatTag, uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples,
                EncodedWave* out, int blockAlign = 0, int bitrate = 64000);

}  // namespace platform
