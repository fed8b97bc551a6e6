/*
 * Makes test images and turns them into bitmap records, either plain or with their rows
 * delta-coded and packed as TX04. A plain record is headers, palette and rows; a compressed one is
 * headers followed by the packed stream, which is built from the row differences rather than the
 * pixels. Both write the file size as zero and patch it at byte 2 when the record is complete. The
 * packer searches greedily for copies of earlier bytes and gathers whatever it can't copy into
 * literal runs.
 */
#include "tools/BitmapWriter.h"

#include <algorithm>
#include <cstring>

#include "graphics/Dibbox.h"
#include "platform/Reader.h"

namespace tools {

// Writes three or four bytes, so the image must have 24 or 32 bits; alpha is ignored at 24.
void BitmapImage::Set(int x, int y, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha) {
  uint8_t* p = At(x, y);
  p[0] = blue;
  p[1] = green;
  p[2] = red;
  if (bits == 32) p[3] = alpha;
}

BitmapImage MakeImage(int width, int height, int bits) {
  BitmapImage im;
  im.width = width;
  im.height = height;
  im.bits = bits;
  // Pitch() takes no arguments, so the size fields have to be set before the rows are allocated.
  im.rows.assign(static_cast<size_t>(im.Pitch()) * static_cast<size_t>(height), 0);
  return im;
}

// The same size, depth and seed give the same picture, since the grain comes from a generator
// started from the seed alone.
BitmapImage MakePhotoImage(int width, int height, int bits, uint32_t seed) {
  BitmapImage im = MakeImage(width, height, bits);
  uint32_t s = seed * 2654435761u + 1;
  int noise = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Grain that changes in runs of pixels, as in a scanned picture.
      if ((x & 7) == 0) {
        s = s * 1103515245u + 12345u;
        // Ranges from -3 to +4 and is held for up to 8 pixels; each row starts with a new draw.
        noise = static_cast<int>((s >> 16) & 7) - 3;
      }
      uint8_t* p = im.At(x, y);
      const int bpp = im.BytesPerPixel();
      // The divisors are kept at 1 or more for images one pixel wide or high. The first three
      // channels are gradients with grain, which can leave the byte range and is clamped below;
      // the fourth repeats modulo 256 without grain.
      const int v[4] = {(x * 255) / std::max(width - 1, 1) + noise, (y * 255) / std::max(height - 1, 1) + noise,
                        ((x + y) * 128) / std::max(width + height - 2, 1) + 64 + noise, (x * 7 + y * 3) & 255};
      for (int c = 0; c < bpp; ++c) p[c] = static_cast<uint8_t>(std::clamp(v[c], 0, 255));
    }
  }
  return im;
}

BitmapImage ImageFromUnit(const TDIBUnit& unit) {
  BitmapImage im;
  im.width = unit.Width;
  im.height = unit.Height;
  im.bits = unit.BytesPerPixel * 8;
  im.offsetX = unit.OffsetX;
  im.offsetY = unit.OffsetY;
  // A unit without pixels keeps its dimensions but gives an image with empty rows.
  if (unit.Bits) im.rows.assign(unit.Bits, unit.Bits + static_cast<size_t>(unit.Pitch) * unit.Height);
  if (im.bits == 8) {
    for (int i = 0; i < 256; ++i) {
      const RGBQUAD& q = unit.Info.bmiColors[i];
      im.palette.push_back(static_cast<uint32_t>(q.rgbRed) << 16 | q.rgbGreen << 8 | q.rgbBlue);
    }
  }
  return im;
}

namespace {

// File header and info header; returns the position of bfSize for patching.
void WriteHeaders(platform::Writer& w, const BitmapImage& im, bool compressed, uint32_t offBits) {
  w.Bytes(compressed ? "BC" : "BM");
  w.U32(0);  // bfSize, patched
  // The two reserved words of the file header carry the drawing offsets from 24 bits up; otherwise
  // they are zero.
  const bool offsets = im.bits >= 24;
  w.I16(static_cast<int16_t>(offsets ? im.offsetX : 0));
  w.I16(static_cast<int16_t>(offsets ? im.offsetY : 0));
  w.U32(offBits);
  w.U32(40);
  w.I32(im.width);
  w.I32(im.height);
  w.U16(1);
  w.U16(static_cast<uint16_t>(im.bits));
  w.U32(0);  // BI_RGB
  w.U32(static_cast<uint32_t>(im.Pitch() * im.height));
  w.I32(2835);
  w.I32(2835);
  // An empty palette gives 0 here, which in a bitmap header means the full 256 colours, as many as
  // WritePalette then writes in black.
  w.U32(im.bits == 8 ? static_cast<uint32_t>(std::min<size_t>(im.palette.size(), 256)) : 0);
  w.U32(0);
}

void WritePalette(platform::Writer& w, const BitmapImage& im) {
  if (im.bits != 8) return;
  const size_t n = im.palette.empty() ? 256 : std::min<size_t>(im.palette.size(), 256);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = i < im.palette.size() ? im.palette[i] : 0;
    w.U8(static_cast<uint8_t>(c));
    w.U8(static_cast<uint8_t>(c >> 8));
    w.U8(static_cast<uint8_t>(c >> 16));
    w.U8(0);
  }
}

// Must count the same entries as WritePalette, or the header's pixel offset would miss the rows.
// An 8-bit image with 16 colours takes 64 bytes, so its pixels start at 118.
uint32_t PaletteBytes(const BitmapImage& im) {
  if (im.bits != 8) return 0;
  return static_cast<uint32_t>((im.palette.empty() ? 256 : std::min<size_t>(im.palette.size(), 256)) * 4);
}

}  // namespace

std::vector<uint8_t> BitmapRecord(const BitmapImage& im) {
  platform::Writer w;
  const uint32_t offBits = 14 + 40 + PaletteBytes(im);
  WriteHeaders(w, im, false, offBits);
  WritePalette(w, im);
  w.Bytes(im.rows.data(), im.rows.size());
  w.PatchU32(2, static_cast<uint32_t>(w.Pos()));
  return w.Data();
}

std::vector<uint8_t> DeltaRows(const BitmapImage& im) {
  std::vector<uint8_t> out = im.rows;
  const int step = im.bits == 32 ? 4 : 3;
  const int pitch = im.Pitch();
  const int n = (im.width - 1) * step;
  for (int y = 0; y < im.height; ++y) {
    const uint8_t* src = im.rows.data() + static_cast<size_t>(pitch) * y;
    uint8_t* dst = out.data() + static_cast<size_t>(pitch) * y;
    // Each byte becomes its difference, modulo 256, from the same channel one pixel to the left:
    // 10, 14, 9 turns into 10, 4, 251. The differences come from the original rows, not from the
    // output being changed. The first pixel and the row padding stay as they are.
    for (int i = 0; i < n; ++i) dst[i + step] = static_cast<uint8_t>(src[i + step] - src[i]);
  }
  return out;
}

std::vector<uint8_t> CompressedBitmapRecord(const BitmapImage& im, Tx0Mode mode) {
  platform::Writer w;
  WriteHeaders(w, im, true, 14 + 40);
  const std::vector<uint8_t> delta = DeltaRows(im);
  const std::vector<uint8_t> tx0 = EncodeTX0(delta.data(), im.Pitch(), im.height, mode);
  w.Bytes(tx0.data(), tx0.size());
  w.PatchU32(2, static_cast<uint32_t>(w.Pos()));
  return w.Data();
}

std::vector<uint8_t> EncodeTX0(const uint8_t* data, int rowBytes, int rows, Tx0Mode mode) {
  platform::Writer w;
  w.Bytes("TX04");
  w.I16(static_cast<int16_t>(rowBytes));
  w.I16(static_cast<int16_t>(rows));
  const int64_t total = static_cast<int64_t>(rowBytes) * rows;
  // The first two bytes travel in the header, which is why packing starts at position 2; bytes
  // that don't exist are written as 0.
  w.U8(total > 0 ? data[0] : 0);
  w.U8(total > 1 ? data[1] : 0);
  std::vector<uint8_t>& out = w.Data();

  std::vector<uint8_t> literal;
  auto flush = [&] {
    size_t i = 0;
    while (i < literal.size()) {
      const size_t n = std::min<size_t>(32, literal.size() - i);
      // Runs hold 1 to 32 bytes, with the length less one in the low five bits: 70 literals become
      // runs of 32, 32 and 6, headed by FF, FF and E5.
      out.push_back(static_cast<uint8_t>(0xE0 | (n - 1)));
      out.insert(out.end(), literal.begin() + static_cast<ptrdiff_t>(i), literal.begin() + static_cast<ptrdiff_t>(i + n));
      i += n;
    }
    literal.clear();
  };
  // The source may run past p into the bytes being matched, so a repeated byte matches at distance
  // 1 for any length. A decoder therefore has to copy forward, one byte at a time.
  auto matchLength = [&](int64_t p, int64_t from, int64_t limit) {
    int64_t n = 0;
    while (n < limit && data[from + n] == data[p + n]) ++n;
    return n;
  };

  int64_t p = 2;
  while (p < total) {
    int bestScore = 0, bestLen = 0, bestKind = -1, bestParam = 0;
    if (mode == Tx0Mode::Match) {
      // A length has to fit in one byte and must not read past the end of the data.
      const int64_t limit = std::min<int64_t>(255, total - p);
      // Near copies: distances 1 to 8 in one or two bytes, 9 to 32 in three.
      for (int d = 1; d <= 32 && d <= p; ++d) {
        const int len = static_cast<int>(matchLength(p, p - d, limit));
        const int cost = d <= 8 ? (len <= 8 ? 1 : 2) : 3;
        if (d <= 8 && len < 2) continue;
        // The score is the number of bytes saved. A tie keeps the earlier find, so shorter
        // distances win over longer ones and near copies over row copies.
        if (len - cost > bestScore) {
          bestScore = len - cost;
          bestLen = len;
          bestKind = d <= 8 ? 0 : 3;
          bestParam = d;
        }
      }
      // One and two rows up, shifted by -8 to +7.
      for (int up = 1; up <= 2; ++up) {
        for (int x = 0; x < 16; ++x) {
          const int64_t from = p - (static_cast<int64_t>(up) * rowBytes + 8) + x;
          // With rows of 7 bytes or fewer, a shift to the right can reach the current position or
          // beyond, where nothing has been decoded yet.
          if (from < 0 || from >= p) continue;
          const int len = static_cast<int>(matchLength(p, from, limit));
          if (len < 2) continue;
          const int cost = len <= 4 ? 1 : 2;
          if (len - cost > bestScore) {
            bestScore = len - cost;
            bestLen = len;
            bestKind = up;
            bestParam = x;
          }
        }
      }
    }
    if (bestKind < 0) {
      literal.push_back(data[p]);
      ++p;
      continue;
    }
    // Pending literals come before the copy in the data, so they must be written first.
    flush();
    // The top bits of the first byte tell the forms apart: 00 for near copies, 01 and 10 for one
    // and two rows up, 110 for the farther copies and 111 for literals.
    switch (bestKind) {
      case 0:
        if (bestLen <= 8) {
          // Length codes 0 to 6 mean 2 to 8, and 7 means that a length byte follows. Distance 3
          // gives 13 for length 5, and 17 14 for length 20.
          out.push_back(static_cast<uint8_t>((bestParam - 1) << 3 | (bestLen - 2)));
        } else {
          out.push_back(static_cast<uint8_t>((bestParam - 1) << 3 | 7));
          out.push_back(static_cast<uint8_t>(bestLen));
        }
        break;
      case 3:
        out.push_back(static_cast<uint8_t>(0xC0 | (bestParam - 1)));
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(bestLen));
        break;
      default:
        if (bestLen <= 4) {
          // Length codes 0 to 2 mean 2 to 4, and 3 announces a length byte. Directly above is
          // shift index 8, so one row up gives 61 for length 3 and 63 0A for length 10.
          out.push_back(static_cast<uint8_t>(bestKind << 6 | bestParam << 2 | (bestLen - 2)));
        } else {
          out.push_back(static_cast<uint8_t>(bestKind << 6 | bestParam << 2 | 3));
          out.push_back(static_cast<uint8_t>(bestLen));
        }
        break;
    }
    p += bestLen;
  }
  // Writes the literals left over after the last copy, or all of them when no copy was made.
  flush();
  return w.Data();
}

bool WriteFileBytes(std::string_view name, const std::vector<uint8_t>& bytes) {
  platform::Writer w;
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(name);
}

}  // namespace tools
