/*
 * Assembles RIFF WAVE images in memory and packs several of them into one container. PCM and
 * encoded sounds both fill a WaveLayout with a format and data and pass it to WriteWave, which
 * alone decides the order of chunks. The layout's switches can also drop or reorder chunks or
 * state a false data size. The pattern makers supply samples whose values can be worked out from
 * their position.
 */
#include "tools/WaveWriter.h"

#include <cmath>

#include "platform/Codecs.h"
#include "platform/Reader.h"

namespace tools {

namespace {
// Chunk ids are written as little-endian numbers, so the lowest byte, 0x66 or 'f', comes first in
// the file.
constexpr uint32_t kFmt = 0x20746d66;   // "fmt "
constexpr uint32_t kData = 0x61746164;  // "data"

// A claimed size of 0 or more replaces only the size field. The bytes and padding follow the real
// size, and the pad byte is not counted: 3 bytes are written as size 3 and 4 bytes.
void Chunk(platform::Writer& w, uint32_t id, const std::vector<uint8_t>& bytes, int64_t claimed = -1) {
  w.U32(id);
  w.U32(claimed >= 0 ? static_cast<uint32_t>(claimed) : static_cast<uint32_t>(bytes.size()));
  w.Bytes(bytes.data(), bytes.size());
  if (bytes.size() & 1) w.U8(0);
}
}  // namespace

std::vector<uint8_t> WriteWave(const WaveLayout& layout) {
  platform::Writer w;
  w.Bytes("RIFF");
  w.U32(0);
  w.U32(layout.FormType);
  for (const WaveChunk& c : layout.Before) Chunk(w, c.Id, c.Bytes);
  // Written as a lambda because the chunk can go on either side of "fmt ", depending on DataFirst.
  auto data = [&] {
    if (!layout.NoData) Chunk(w, kData, layout.Data, layout.ClaimedDataSize);
  };
  if (layout.DataFirst) data();
  if (!layout.NoFormat) Chunk(w, kFmt, layout.Format);
  if (!layout.DataFirst) data();
  for (const WaveChunk& c : layout.After) Chunk(w, c.Id, c.Bytes);
  // The RIFF size at offset 4 leaves out the 8 bytes of "RIFF" and the size itself, and is known
  // only now.
  w.PatchU32(4, static_cast<uint32_t>(w.Pos() - 8));
  return w.Data();
}

std::vector<uint8_t> PcmFormatChunk(uint32_t rate, uint16_t bits, uint16_t channels, bool shortForm) {
  platform::Writer w;
  // Bytes per frame: 16 bits in stereo give 4, and at 44100 Hz that makes 176400 bytes a second.
  uint16_t align = static_cast<uint16_t>(bits / 8 * channels);
  w.U16(1);
  w.U16(channels);
  w.U32(rate);
  w.U32(rate * align);
  w.U16(align);
  w.U16(bits);
  if (!shortForm) w.U16(0);
  return w.Data();
}

std::vector<uint8_t> PcmWave(uint32_t rate, uint16_t bits, uint16_t channels, const std::vector<uint8_t>& data) {
  WaveLayout s;
  s.Format = PcmFormatChunk(rate, bits, channels);
  s.Data = data;
  return WriteWave(s);
}

std::vector<uint8_t> Ramp16(uint32_t frames, uint16_t channels, int16_t start, int16_t step) {
  platform::Writer w;
  for (uint32_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c)
      w.I16(static_cast<int16_t>(start + static_cast<int32_t>(i) * step + c * 1000));
  return w.Data();
}

std::vector<uint8_t> Ramp8(uint32_t frames, uint16_t channels, uint8_t start) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(frames) * channels);
  // Channels lie 16 apart and values wrap at 256: from 128, frame 128 of channel 0 is 0 again.
  for (uint32_t i = 0; i < frames; ++i)
    for (uint16_t c = 0; c < channels; ++c) out.push_back(static_cast<uint8_t>(start + i + c * 16));
  return out;
}

std::vector<int16_t> Sine16(uint32_t frames, uint16_t channels, uint32_t rate, double hz, double amplitude) {
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    // The value is worked out once per frame, so all channels carry the same sample.
    double v = amplitude * std::sin(2.0 * M_PI * hz * i / rate);
    for (uint16_t c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return out;
}

std::vector<uint8_t> EncodedWave(uint16_t formatTag, uint32_t rate, uint16_t channels,
                                 const std::vector<int16_t>& samples, int blockAlign) {
  platform::EncodedWave e;
  if (!platform::EncodeWave(formatTag, rate, channels, samples, &e, blockAlign)) return {};
  WaveLayout s;
  // The format bytes come from the encoder, since they have to describe the data it produced.
  s.Format = e.Format;
  s.Data = e.Data;
  return WriteWave(s);
}

std::vector<uint8_t> MixWave(const std::vector<int16_t>& stereo) {
  platform::Writer w;
  for (int16_t v : stereo) w.I16(v);
  return PcmWave(44100, 16, 2, w.Data());
}

Container WriteContainer(const std::vector<std::vector<uint8_t>>& images, uint32_t lead, uint32_t gap) {
  Container c;
  c.Bytes.assign(lead, 0xEE);
  for (size_t i = 0; i < images.size(); ++i) {
    // The gap goes before each image but the first, so none trails the last. Two 10-byte images
    // with lead 4 and gap 2 start at 4 and 16.
    if (i) c.Bytes.insert(c.Bytes.end(), gap, 0xEE);
    c.Offsets.push_back(static_cast<uint32_t>(c.Bytes.size()));
    c.Bytes.insert(c.Bytes.end(), images[i].begin(), images[i].end());
  }
  return c;
}

bool SaveBytes(std::string_view name, const std::vector<uint8_t>& bytes) {
  platform::Writer w;
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(name);
}

}  // namespace tools
