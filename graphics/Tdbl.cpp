/*
 * Loads the part bitmaps of a sprite set and hands out their headers, pixels and palettes by
 * index. Load builds the directory, pixel data, part records and palettes in locals and moves them
 * into the object after the last check, so a refused block changes nothing. The getters then
 * return addresses inside those members, which hold until the next successful Load.
 */
#include "graphics/Tdbl.h"

#include <algorithm>
#include <cstring>

#include "platform/Reader.h"

namespace {

// Each byte is widened before its shift, as p[3] << 24 would overflow a signed int from 0x80 up.
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Largest side of a part image; parts are small sprites.
constexpr int32_t kMaxSide = 4096;

}  // namespace

bool TDBL::Load(int handle) {
  platform::Reader r = platform::Reader::FromFile(handle);
  uint8_t head[16];
  if (!r.Bytes(head, 16) || std::memcmp(head, "DB0", 3) != 0) return false;
  const int version = head[3] - 48;
  const uint32_t n = Get32(head + 8);
  // The directory block holds 4096 entries, the last of which marks the end.
  if (n > static_cast<uint32_t>(kMaxParts)) return false;
  const size_t entrySize = version == 0 ? 16 : 32;
  // The extra entry holds no part; its offset field gives the end of the block. Two parts of
  // version 0 make 3 entries of 16 bytes, so the data starts at d = 64.
  const size_t entries = n + 1;
  const uint64_t d = 16 + entries * entrySize;

  std::vector<uint8_t> dir(kDirectorySize, 0);
  std::memcpy(dir.data(), head, 16);
  const uint8_t* raw = r.Take(entries * entrySize);
  if (!raw) return false;
  // Each entry gets a 32-byte slot whatever its stored size; the second half of a short one stays
  // zero.
  for (size_t i = 0; i < entries; ++i) std::memcpy(dir.data() + 16 + i * 32, raw + i * entrySize, entrySize);

  auto entryAt = [&](size_t i) { return dir.data() + 16 + i * 32; };
  const uint32_t end = Get32(entryAt(n) + 12);
  if (end < d) return false;
  const uint64_t length = end - d;
  std::vector<uint8_t> data;
  if (length > r.Remaining()) return false;
  data = r.Bytes(static_cast<size_t>(length));
  if (r.Failed()) return false;

  // Rebase the offsets into Data; an offset that falls before the data area wraps to a value
  // far beyond it and fails the checks below.
  for (size_t i = 0; i < entries; ++i) {
    uint8_t* e = entryAt(i);
    // With d = 64 a stored offset of 100 becomes 36, while 60 becomes 0xFFFFFFFC.
    const uint32_t off = Get32(e + 12) - static_cast<uint32_t>(d);
    std::memcpy(e + 12, &off, 4);
  }

  std::vector<Part> parts(n);
  std::vector<uint8_t> palettes;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = entryAt(i);
    const uint64_t off = Get32(e + 12);
    Part& p = parts[i];
    // A record starts with a 14-byte file header and an info header of at least 40 bytes; off is
    // 64 bits wide, so the sum cannot wrap past the check.
    if (off + 14 + 40 <= length) {
      const uint8_t* rec = data.data() + off;
      const uint32_t offBits = Get32(rec + 10);
      const uint8_t* h = rec + 14;
      BITMAPINFOHEADER& bh = p.Header;
      bh.biSize = Get32(h);
      bh.biWidth = static_cast<int32_t>(Get32(h + 4));
      bh.biHeight = static_cast<int32_t>(Get32(h + 8));
      bh.biPlanes = Get16(h + 12);
      bh.biBitCount = Get16(h + 14);
      bh.biCompression = Get32(h + 16);
      bh.biSizeImage = Get32(h + 20);
      bh.biXPelsPerMeter = static_cast<int32_t>(Get32(h + 24));
      bh.biYPelsPerMeter = static_cast<int32_t>(Get32(h + 28));
      bh.biClrUsed = Get32(h + 32);
      bh.biClrImportant = Get32(h + 36);
      // This also keeps pal below within length, so length - pal cannot go under zero.
      p.HeaderValid = bh.biSize >= 40 && off + 14 + static_cast<uint64_t>(bh.biSize) <= length;
      // Drawing takes 32-bit images by alpha and every other one as 8-bit palette indexes.
      const bool sane = p.HeaderValid && bh.biWidth > 0 && bh.biHeight > 0 && bh.biWidth <= kMaxSide &&
                        bh.biHeight <= kMaxSide;
      if (sane) {
        const uint64_t w = static_cast<uint64_t>(bh.biWidth);
        // Palette rows are padded to 4 bytes: a width of 5 takes 8 bytes, or 20 with 32-bit
        // pixels.
        const uint64_t row = bh.biBitCount == 32 ? w * 4 : (w + 3) & ~uint64_t{3};
        const uint64_t rows = row * static_cast<uint64_t>(bh.biHeight);
        if (offBits >= 14 && off + offBits + rows <= length) {
          p.HasBits = true;
          p.Bits = static_cast<size_t>(off + offBits);
          // Kept as an offset because the resize for a later part can move the whole array.
          p.Palette = palettes.size();
          palettes.resize(palettes.size() + 1024, 0);
          const uint64_t pal = off + 14 + bh.biSize;
          const size_t have = static_cast<size_t>(std::min<uint64_t>(1024, length - pal));
          std::memcpy(palettes.data() + p.Palette, data.data() + pal, have);
        }
      }
    }
    // A part whose image is not sound has none; one without an image draws nothing.
    if (!p.HasBits) std::memset(e + 4, 0, 2);
    // An entry that claims no image overrides a sound bitmap, so the directory and the getters
    // agree.
    if (Get16(e + 4) == 0) p.HasBits = false;
  }

  Version = version;
  Count = static_cast<int>(n);
  Directory = std::move(dir);
  Data = std::move(data);
  Parts = std::move(parts);
  Palettes = std::move(palettes);
  Empty = false;
  return true;
}

const tagDBLENTRY* TDBL::GetPartEntry(int i) const {
  if (Empty || i < 0 || i >= Count) return nullptr;
  return Entry(i);
}

const BITMAPINFOHEADER* TDBL::GetPartHeader(int i) const {
  if (Empty || i < 0 || i >= Count || !Parts[static_cast<size_t>(i)].HeaderValid) return nullptr;
  return &Parts[static_cast<size_t>(i)].Header;
}

const uint8_t* TDBL::GetPartBits(int i) const {
  if (Empty || i < 0 || i >= Count || !Parts[static_cast<size_t>(i)].HasBits) return nullptr;
  return Data.data() + Parts[static_cast<size_t>(i)].Bits;
}

const uint8_t* TDBL::GetPartPalette(int i) const {
  if (Empty || i < 0 || i >= Count || !Parts[static_cast<size_t>(i)].HasBits) return nullptr;
  return Palettes.data() + Parts[static_cast<size_t>(i)].Palette;
}
