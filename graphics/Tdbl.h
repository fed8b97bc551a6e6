// Part images of a sprite set: the "DB0" block of a BAL file.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/Dibbox.h"

// One directory entry, widened to 32 bytes in memory.
struct tagDBLENTRY {
  int16_t DX = 0;
  int16_t DY = 0;
  uint16_t HasImage = 0;
  uint16_t Unused1 = 0;
  uint16_t Unused2 = 0;
  uint16_t Flags = 0;  // both bits 0x30: opaque
  uint32_t Offset = 0;  // from the start of Data once loaded
  uint8_t Unused3[16] = {};
};
static_assert(sizeof(tagDBLENTRY) == 32);

class TDBL {
 public:
  static constexpr int kMaxParts = 4095;
  static constexpr size_t kDirectorySize = 16 + 4096 * 32;  // 131,088 bytes

  bool Empty = true;
  int Count = 0;
  int Version = 2;
  // The 16-byte block header followed by the N + 1 entries (32 bytes each), zero-filled.
  std::vector<uint8_t> Directory;
  std::vector<uint8_t> Data;

  TDBL() = default;
  TDBL(const TDBL&) = delete;
  TDBL& operator=(const TDBL&) = delete;

  // Reads the block at the handle's position; the handle stays open. Refuses, and keeps what
  // it held, a wrong magic, more than 4095 parts, an end offset inside the directory and a
  // file cut short. Every part image is checked against Data here, so that drawing can
  // address its pixels without checks: a part whose header, palette or rows do not lie
  // inside Data loses its image (HasImage 0).
  bool Load(int handle);

  // Null while Empty or out of range (entry N is never returned).
  const tagDBLENTRY* GetPartEntry(int i) const;
  // The part's info header (an aligned copy of the one in Data); null also when it does not
  // lie inside Data.
  const BITMAPINFOHEADER* GetPartHeader(int i) const;
  // First pixel byte (the bottom row); null also without an image.
  const uint8_t* GetPartBits(int i) const;
  // 256 colour entries of 4 bytes: the bytes that follow the info header in the record, as
  // far as Data holds them, then zeros; null also without an image.
  const uint8_t* GetPartPalette(int i) const;

 private:
  struct Part {
    bool HeaderValid = false;
    BITMAPINFOHEADER Header{};
    bool HasBits = false;
    size_t Bits = 0;     // offset of the pixels in Data
    size_t Palette = 0;  // offset of the colour entries in Palettes
  };
  std::vector<Part> Parts;
  std::vector<uint8_t> Palettes;
  const tagDBLENTRY* Entry(int i) const {
    return reinterpret_cast<const tagDBLENTRY*>(Directory.data() + 16 + static_cast<size_t>(i) * 32);
  }
};
