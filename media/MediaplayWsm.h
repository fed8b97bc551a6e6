// The "WSM2" music file: its header, the table block of numbered tracks and wave entries.
// Every offset, index and name in the block is checked against the block before use: the
// music file may come from a damaged CD-ROM.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kWsmMaxTracks = 64;
constexpr size_t kWsmHeaderSize = 64;
constexpr size_t kWsmWaveEntrySize = 32;
constexpr size_t kWsmFormatReadSize = 276;  // bytes read at a wave's format offset

struct tagWSMHEADER {
  char Magic[4];
  uint32_t TableSize;        // bytes of the table block, which starts at file offset 64
  uint32_t TrackListOffset;  // u32 per track: offset of its record in the block
  uint32_t TrackCount;
  uint32_t WaveOffset;       // the 32-byte wave entries in the block
  uint8_t Unused[44];
};
static_assert(sizeof(tagWSMHEADER) == 64);

// A wave entry, decoded.
struct tagWSMWAVE {
  uint32_t FormatOffset;  // file offset of the format block
  uint32_t DataDistance;  // from the format block to the first data byte
  uint32_t DataLength;
  uint8_t Format[18];     // WAVEFORMATEX
};

// A track record (enabled, L, name of L bytes, NUL, wave index), decoded.
struct WsmTrackInfo {
  bool Enabled = false;
  std::string Name;
  uint8_t WaveIndex = 0;
};

// Decodes 64 header bytes; false when the magic is not "WSM2".
bool WsmReadHeader(const uint8_t* raw, tagWSMHEADER& header);

// Checks a table block against its header and fills the 64 track pointers (null beyond the
// count, and for a track whose record, name or wave entry does not lie inside the block) and
// the wave-entry pointer. False, with nothing filled, when the header's count is above 64 or
// the track list or the wave entries start outside the block.
bool WsmIndexTable(const tagWSMHEADER& header, const uint8_t* block, size_t size,
                   const uint8_t* (&tracks)[kWsmMaxTracks], const uint8_t*& waves);

// Decodes a track record that WsmIndexTable accepted.
WsmTrackInfo WsmReadTrack(const uint8_t* record);
// The compressed bytes the music stream converts in one pass of a chunk: whole blocks of it
// (at least one), at most 32 KiB or 256 blocks.
uint32_t WsmPiece(uint32_t chunk, uint32_t blockAlign);
// Decodes the 32-byte wave entry at p.
tagWSMWAVE WsmReadWave(const uint8_t* p);
