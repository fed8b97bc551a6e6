/*
 * Builds WSM2 music files in memory. The format builders and the IMA ADPCM encoder produce the
 * byte vectors a caller puts into its waves, and Build joins these with the tracks behind a
 * 64-byte header. Build keeps the table block and the wave bytes in separate writers, because the
 * table entries need positions known only once the waves are laid out. The optional override
 * fields change the numbers written, while the layout itself is still computed from the true
 * sizes. Build also refills the mutable dataOffsets, so it changes the object although it is
 * const.
 */
#include "tools/WsmWriter.h"

#include <algorithm>

#include "platform/Reader.h"

namespace tools {

namespace {

// Step index change for each 4-bit code. Bit 3 is the sign, so the second half repeats the first.
constexpr int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
constexpr int kImaStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// One per channel, kept across blocks: the predictor is reloaded at each block header, while the
// index carries on. The index must stay within 0 to 88, the bounds of kImaStep.
struct ImaState {
  int predictor = 0;
  int index = 0;
};

// One nibble, with the decoder's own arithmetic so that encoder and decoder stay in step.
uint8_t ImaNibble(ImaState& s, int sample) {
  int step = kImaStep[s.index];
  int diff = sample - s.predictor;
  uint8_t code = 0;
  if (diff < 0) {
    code = 8;
    diff = -diff;
  }
  // The delta gathers the same step fractions a decoder adds up. From predictor 0 and index 0
  // (step 7), sample 10 takes the 7, then the 3, and misses the 1: code 6, delta 10, new index 6.
  int delta = step >> 3;
  if (diff >= step) { code |= 4; diff -= step; delta += step; }
  step >>= 1;
  if (diff >= step) { code |= 2; diff -= step; delta += step; }
  step >>= 1;
  if (diff >= step) { code |= 1; delta += step; }
  s.predictor += (code & 8) ? -delta : delta;
  // The rounded delta can overshoot, and the block header has only 16 bits for the predictor.
  s.predictor = std::clamp(s.predictor, -32768, 32767);
  s.index = std::clamp(s.index + kImaIndex[code], 0, 88);
  return code;
}

// Writes the 18 fixed bytes. The cbSize extra bytes it announces are the caller's to append.
void WriteWaveFormat(platform::Writer& w, int tag, int channels, int rate, int avg, int align, int bits,
                     int cbSize) {
  w.U16(static_cast<uint16_t>(tag));
  w.U16(static_cast<uint16_t>(channels));
  w.U32(static_cast<uint32_t>(rate));
  w.U32(static_cast<uint32_t>(avg));
  w.U16(static_cast<uint16_t>(align));
  w.U16(static_cast<uint16_t>(bits));
  w.U16(static_cast<uint16_t>(cbSize));
}

}  // namespace

std::vector<uint8_t> WsmPcmFormat(int channels, int rate, int bits) {
  platform::Writer w;
  // Bytes per frame: 16-bit stereo gives 4, so 44100 Hz makes 176400 bytes a second.
  int align = channels * bits / 8;
  WriteWaveFormat(w, 1, channels, rate, rate * align, align, bits, 0);
  return w.Data();
}

int ImaAdpcmSamplesPerBlock(int channels, int blockAlign) {
  // Each channel spends 4 bytes on a header that holds one sample; the remaining bytes hold two
  // samples each. Stereo with 1024 bytes gives 1016 * 8 / 8 + 1 = 1017.
  return (blockAlign - 4 * channels) * 8 / (4 * channels) + 1;
}

std::vector<uint8_t> WsmImaAdpcmFormat(int channels, int rate, int blockAlign) {
  platform::Writer w;
  int spb = ImaAdpcmSamplesPerBlock(channels, blockAlign);
  // The product is taken in 64 bits so that a high rate with a large block cannot overflow. For
  // 22050 Hz and 1024-byte stereo blocks the result is 22201.
  WriteWaveFormat(w, 0x11, channels, rate, static_cast<int>(int64_t{rate} * blockAlign / spb), blockAlign, 4, 2);
  w.U16(static_cast<uint16_t>(spb));
  return w.Data();
}

std::vector<uint8_t> EncodeImaAdpcm(const int16_t* pcm, size_t frames, int channels, int blockAlign) {
  const size_t spb = static_cast<size_t>(ImaAdpcmSamplesPerBlock(channels, blockAlign));
  // Frames past the end repeat the last one, which fills up the final block. The zero test keeps
  // frames - 1 from wrapping around.
  auto at = [&](size_t frame, int ch) -> int {
    if (frames == 0) return 0;
    return pcm[std::min(frame, frames - 1) * channels + ch];
  };
  std::vector<uint8_t> out;
  std::vector<ImaState> state(channels);
  for (size_t start = 0; start < frames; start += spb) {
    size_t blockStart = out.size();
    for (int ch = 0; ch < channels; ++ch) {
      // The header sample is the block's first sample, stored exactly.
      state[ch].predictor = at(start, ch);
      out.push_back(static_cast<uint8_t>(state[ch].predictor & 0xFF));
      out.push_back(static_cast<uint8_t>((state[ch].predictor >> 8) & 0xFF));
      // Storing the running index lets a decoder start at this block without the ones before it.
      out.push_back(static_cast<uint8_t>(state[ch].index));
      out.push_back(0);
    }
    // Then groups of 8 samples per channel, 4 bytes each, channels interleaved per group.
    for (size_t g = 0; g < (spb - 1) / 8; ++g) {
      for (int ch = 0; ch < channels; ++ch) {
        for (int k = 0; k < 8; k += 2) {
          // The 1 skips the header sample, which is not coded again as a nibble.
          size_t f = start + 1 + g * 8 + k;
          uint8_t lo = ImaNibble(state[ch], at(f, ch));
          uint8_t hi = ImaNibble(state[ch], at(f + 1, ch));
          // The earlier sample goes into the low nibble.
          out.push_back(static_cast<uint8_t>(lo | hi << 4));
        }
      }
    }
    // Adds bytes only when the block size is no whole number of groups; 1024-byte stereo blocks
    // are filled exactly by 8 header bytes and 127 groups of 8.
    out.resize(blockStart + static_cast<size_t>(blockAlign), 0);
  }
  return out;
}

std::vector<uint8_t> WsmFile::Build() const {
  // Table block: track list, track records, wave entries.
  const uint32_t listOffset = 0;
  platform::Writer t;
  // Reserves the track list, patched below once the record offsets are known.
  t.Zeros(4 * tracks.size());
  std::vector<uint32_t> recordOffsets;
  for (const WsmTrack& tr : tracks) {
    recordOffsets.push_back(static_cast<uint32_t>(t.Pos()));
    t.U8(tr.enabled ? 1 : 0);
    t.U8(tr.nameLength ? *tr.nameLength : static_cast<uint8_t>(tr.name.size()));
    t.Bytes(tr.name);
    t.U8(0);
    t.U8(tr.wave);
  }
  for (size_t i = 0; i < tracks.size(); ++i)
    t.PatchU32(listOffset + 4 * i, tracks[i].recordOffset ? *tracks[i].recordOffset : recordOffsets[i]);
  const uint32_t entriesOffset = static_cast<uint32_t>(t.Pos());
  t.Zeros(32 * waves.size());

  // The waves' format blocks and data follow the table block.
  platform::Writer f;
  // Wave offsets count from the start of the file, hence the 64 for the header; record and entry
  // offsets count from the start of the table block.
  const uint32_t tableEnd = 64 + static_cast<uint32_t>(t.Pos());
  std::vector<uint32_t> formatOffsets(waves.size());
  dataOffsets.assign(waves.size(), 0);
  f.Zeros(leadGap);
  for (size_t k = 0; k < waves.size(); ++k) {
    // Only the storage order turns round: three waves are laid down as 2, 1, 0, but their offsets
    // are kept under i, so the entries stay in order.
    size_t i = wavesReversed ? waves.size() - 1 - k : k;
    const WsmWave& wv = waves[i];
    formatOffsets[i] = tableEnd + static_cast<uint32_t>(f.Pos());
    f.Bytes(wv.format.data(), wv.format.size());
    f.Zeros(wv.gap);
    dataOffsets[i] = tableEnd + static_cast<uint32_t>(f.Pos());
    f.Bytes(wv.data.data(), wv.data.size());
  }
  for (size_t i = 0; i < waves.size(); ++i) {
    const WsmWave& wv = waves[i];
    size_t e = entriesOffset + 32 * i;
    t.PatchU32(e, wv.formatOffset ? *wv.formatOffset : formatOffsets[i]);
    // The distance from format block to data, gap included: a 20-byte format with a gap of 12
    // gives 32.
    t.PatchU32(e + 4, dataOffsets[i] - formatOffsets[i]);
    t.PatchU32(e + 8, wv.dataLength ? *wv.dataLength : static_cast<uint32_t>(wv.data.size()));
    // The entry takes just the first 18 format bytes, zero-filled if shorter. Resizing a copy
    // leaves the wave's own format whole.
    std::vector<uint8_t> fmt = wv.format;
    fmt.resize(18, 0);
    std::copy(fmt.begin(), fmt.begin() + 18, t.Data().begin() + static_cast<long>(e + 12));
  }

  platform::Writer w;
  w.FixedString(magic, 4);
  w.U32(tableSize ? *tableSize : static_cast<uint32_t>(t.Pos()));
  w.U32(trackListOffset ? *trackListOffset : listOffset);
  w.U32(trackCount ? *trackCount : static_cast<uint32_t>(tracks.size()));
  w.U32(waveOffset ? *waveOffset : entriesOffset);
  // Fills the 20 bytes of fields up to the 64 that tableEnd counts on.
  w.Zeros(44);
  w.Bytes(t.Data().data(), t.Pos());
  w.Bytes(f.Data().data(), f.Pos());
  std::vector<uint8_t> out = w.Data();
  // This can only shorten the file; dataOffsets still describes the full layout.
  if (truncateTo && *truncateTo < out.size()) out.resize(*truncateTo);
  return out;
}

bool WsmFile::Save(std::string_view name) const {
  platform::Writer w;
  std::vector<uint8_t> bytes = Build();
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(name);
}

}  // namespace tools
