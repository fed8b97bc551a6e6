// Writers of bitmap records: plain "BM" records of 8, 16, 24 and 32 bits, and "BC" records
// whose delta-coded rows are packed by our own TX0 encoder. Used by tests and by every writer
// of archives and packs.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

class TDIBUnit;

namespace tools {

// A picture to write: bottom-up rows padded to Pitch(), as a unit holds them.
struct BitmapImage {
  int width = 0;
  int height = 0;
  int bits = 24;  // 8, 16, 24 or 32
  int offsetX = 0;
  int offsetY = 0;
  std::vector<uint8_t> rows;
  std::vector<uint32_t> palette;  // 8 bits: 0x00RRGGBB entries; empty writes a full 256-entry table

  int BytesPerPixel() const { return bits / 8; }
  int Pitch() const { return (width * BytesPerPixel() + 3) & ~3; }
  // Pixel (x, y), y counted from the top.
  uint8_t* At(int x, int y) { return rows.data() + static_cast<size_t>(Pitch()) * (height - 1 - y) + x * BytesPerPixel(); }
  // Sets the colour bytes (and alpha for 32 bits) of a 24- or 32-bit pixel.
  void Set(int x, int y, uint8_t blue, uint8_t green, uint8_t red, uint8_t alpha = 255);
};

// A zero-filled picture.
BitmapImage MakeImage(int width, int height, int bits);
// A picture with a smooth, photo-like pattern (gradients and some noise) from a seed.
BitmapImage MakePhotoImage(int width, int height, int bits, uint32_t seed);
// The picture a unit holds (its depth, rows, palette and placement offset).
BitmapImage ImageFromUnit(const TDIBUnit& unit);

enum class Tx0Mode { Literal, Match };

// A plain "BM" record.
std::vector<uint8_t> BitmapRecord(const BitmapImage& image);
// A "BC" record (24 or 32 bits): rows delta-coded, then packed as TX0.
std::vector<uint8_t> CompressedBitmapRecord(const BitmapImage& image, Tx0Mode mode = Tx0Mode::Match);

// The delta coding of the rows: from the second pixel on each byte minus the byte one pixel to
// its left (4 bytes for 32 bits, else 3); the first pixel and row padding as they are.
std::vector<uint8_t> DeltaRows(const BitmapImage& image);
// A TX0 stream of rows rows of rowBytes bytes each (at least 2 bytes in all).
std::vector<uint8_t> EncodeTX0(const uint8_t* data, int rowBytes, int rows, Tx0Mode mode);

// Writes bytes to a new file (CP932 name).
bool WriteFileBytes(std::string_view name, const std::vector<uint8_t>& bytes);

}  // namespace tools
