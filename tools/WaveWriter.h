// Writers of RIFF WAVE images and of containers holding several images at byte offsets,
// for tests and the sample data set.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace tools {

struct WaveChunk {
  uint32_t Id = 0;
  std::vector<uint8_t> Bytes;
};

struct WaveLayout {
  std::vector<uint8_t> Format;    // the bytes of the "fmt " chunk
  std::vector<uint8_t> Data;      // the bytes of the "data" chunk
  std::vector<WaveChunk> Before;  // chunks placed before "fmt "
  std::vector<WaveChunk> After;   // chunks placed after "data"
  bool DataFirst = false;         // "data" before "fmt "
  bool NoFormat = false;
  bool NoData = false;
  int64_t ClaimedDataSize = -1;   // a size field for "data" other than the real one
  uint32_t FormType = 0x45564157; // "WAVE"
};

// The image; odd-sized chunks get their pad byte.
std::vector<uint8_t> WriteWave(const WaveLayout& layout);

// The format chunk of PCM: 18 bytes (16 without cbSize when shortForm).
std::vector<uint8_t> PcmFormatChunk(uint32_t rate, uint16_t bits, uint16_t channels, bool shortForm = false);
// A PCM image.
std::vector<uint8_t> PcmWave(uint32_t rate, uint16_t bits, uint16_t channels, const std::vector<uint8_t>& data);

// Sample patterns a test can recognise in the mixed output: 16-bit counters start, start +
// step, ... for every channel of each frame (channel c adds c * 1000), little-endian.
std::vector<uint8_t> Ramp16(uint32_t frames, uint16_t channels, int16_t start = 0, int16_t step = 1);
// 8-bit unsigned counters, wrapping.
std::vector<uint8_t> Ramp8(uint32_t frames, uint16_t channels, uint8_t start = 128);
// Interleaved 16-bit samples of a sine, for the codec fixtures.
std::vector<int16_t> Sine16(uint32_t frames, uint16_t channels, uint32_t rate, double hz = 440.0,
                            double amplitude = 12000.0);

// A compressed image encoded with libavcodec (format tags 2, 0x11, 0x31, 0x55, 6, 7).
// Empty when the encoder is missing.
std::vector<uint8_t> EncodedWave(uint16_t formatTag, uint32_t rate, uint16_t channels,
                                 const std::vector<int16_t>& samples, int blockAlign = 0);

// The mixed output of a sound device (interleaved 44.1 kHz stereo) as a PCM image.
std::vector<uint8_t> MixWave(const std::vector<int16_t>& stereo);

struct Container {
  std::vector<uint8_t> Bytes;
  std::vector<uint32_t> Offsets;  // where each image starts
};

// The images one after another, after lead bytes of filler and with gap bytes between.
Container WriteContainer(const std::vector<std::vector<uint8_t>>& images, uint32_t lead = 0, uint32_t gap = 0);

// Writes bytes to a file (CP932 name); false on failure.
bool SaveBytes(std::string_view name, const std::vector<uint8_t>& bytes);

}  // namespace tools
