// Writer of "WSM2" music files (header, table block of tracks and wave entries, format
// blocks and audio data) for tests and the sample data set, with knobs for damaged files.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

// WAVEFORMATEX (18 bytes) plus extra bytes, as the file stores it.
std::vector<uint8_t> WsmPcmFormat(int channels, int rate, int bits);
// IMA ADPCM (format tag 0x11) with the given block size in bytes.
std::vector<uint8_t> WsmImaAdpcmFormat(int channels, int rate, int blockAlign);
// Samples per channel that one IMA ADPCM block of blockAlign bytes holds.
int ImaAdpcmSamplesPerBlock(int channels, int blockAlign);
// Encodes interleaved 16-bit PCM to IMA ADPCM blocks; a last partial block is padded with
// the last sample's value (silence for a track that ends in silence).
std::vector<uint8_t> EncodeImaAdpcm(const int16_t* pcm, size_t frames, int channels, int blockAlign);

struct WsmWave {
  WsmWave() = default;
  WsmWave(std::vector<uint8_t> fmt, std::vector<uint8_t> bytes, uint32_t gapBytes = 0)
      : format(std::move(fmt)), data(std::move(bytes)), gap(gapBytes) {}
  std::vector<uint8_t> format;  // WAVEFORMATEX plus extra bytes
  std::vector<uint8_t> data;    // the audio data
  uint32_t gap = 0;             // bytes between the format block and the data
  // Damage: values written into the wave entry instead of the true ones.
  std::optional<uint32_t> dataLength;
  std::optional<uint32_t> formatOffset;
};

struct WsmTrack {
  WsmTrack() = default;
  WsmTrack(std::string trackName, uint8_t waveIndex, bool on = true)
      : name(std::move(trackName)), wave(waveIndex), enabled(on) {}
  std::string name;  // CP932 bytes
  uint8_t wave = 0;
  bool enabled = true;
  // Damage: a record offset written into the track list instead of the true one.
  std::optional<uint32_t> recordOffset;
  // Damage: name length byte written instead of the true one.
  std::optional<uint8_t> nameLength;
};

struct WsmFile {
  std::string magic = "WSM2";
  std::vector<WsmTrack> tracks;
  std::vector<WsmWave> waves;
  uint32_t leadGap = 0;         // filler bytes between the table block and the first wave
  bool wavesReversed = false;   // store the waves' bytes in reverse order of their entries
  // Damage: header fields written instead of the true ones.
  std::optional<uint32_t> tableSize;
  std::optional<uint32_t> trackListOffset;
  std::optional<uint32_t> trackCount;
  std::optional<uint32_t> waveOffset;
  std::optional<size_t> truncateTo;  // cut the file to this many bytes

  // Filled by Build: file offset of each wave's first data byte.
  mutable std::vector<uint32_t> dataOffsets;

  std::vector<uint8_t> Build() const;
  bool Save(std::string_view name) const;
};

}  // namespace tools
