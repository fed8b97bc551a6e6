// The WSM2 music stream: the table block, and (below) the stream set-up and refills.
#include <cstring>

#include "media/MediaplayWsm.h"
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

tagWSMWAVE WsmReadWave(const uint8_t* p) {
  platform::Reader r(p, kWsmWaveEntrySize);
  tagWSMWAVE w;
  w.FormatOffset = r.U32();
  w.DataDistance = r.U32();
  w.DataLength = r.U32();
  r.Bytes(w.Format, sizeof w.Format);
  return w;
}
