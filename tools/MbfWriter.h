// Writer of MBF image packs ("MBF0"): a header, a name area and bitmap records back to back.
// Records come from the bitmap-record writer; the pack can be placed inside a larger file and
// made defective on request, for tests of the loader.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct MbfEntry {
  std::string Name;  // CP932, at most 124 bytes
  std::vector<uint8_t> Record;
};

struct MbfOptions {
  std::optional<std::vector<uint8_t>> Base;  // a base image before the entries (flag bit 0)
  std::string BaseName = "base";             // its name record, which the loader skips
  // The header's total size; by default the real size of the pack. 4,718,592 or more makes
  // the loader read on demand without the pack being that large.
  std::optional<uint32_t> TotalSize;
  size_t EmbedOffset = 0;  // filler bytes before the pack (a pack inside an archive)
  size_t Trailer = 0;      // filler bytes after it

  // Defects.
  bool BadMagic = false;
  std::optional<int32_t> Count;        // header count instead of the number of entries
  std::optional<int32_t> FirstRecord;  // header offset of the first record instead of the real one
  std::optional<std::vector<uint8_t>> NameArea;  // raw name area instead of the real one
  size_t TruncateTo = 0;  // cut the pack to this many bytes (0: no cut)
};

// Bytes of one name record: [length][0][name][NUL].
std::vector<uint8_t> MbfNameRecord(const std::string& name);
// The whole file: EmbedOffset filler bytes, the pack, Trailer filler bytes.
std::vector<uint8_t> WriteMbf(const std::vector<MbfEntry>& entries, const MbfOptions& options = {});
bool SaveMbf(const std::string& path, const std::vector<MbfEntry>& entries, const MbfOptions& options = {});

// A bitmap record of one colour (0xRRGGBB) placed at (x, y): 24 bits, or 32 bits with the
// given alpha everywhere.
std::vector<uint8_t> SolidRecord(int width, int height, int x, int y, uint32_t rgb, int bits = 24,
                                 uint8_t alpha = 255);
// A named solid picture of a pack.
MbfEntry SolidEntry(const std::string& name, int width, int height, int x, int y, uint32_t rgb, int bits = 24,
                    uint8_t alpha = 255);

// The command bar's pack: the items QSAVE, QLOAD, SKIP, VREP and REW side by side at the
// bottom right of the screen, each with a normal (N), a focused (F) and a checked (S) picture,
// named kind + "_" + key.
struct CommandBarLayout {
  static constexpr int kLeft = 390, kTop = 452, kWidth = 48, kHeight = 24, kStep = 50;
  // The colours of item i's pictures.
  static uint32_t Normal(int i) { return 0x303030u + 0x101010u * static_cast<uint32_t>(i); }
  static uint32_t Focused(int i) { return 0x2060A0u + 0x000010u * static_cast<uint32_t>(i); }
  static uint32_t Checked(int i) { return 0xC04020u + 0x000010u * static_cast<uint32_t>(i); }
  // A point inside item i.
  static int X(int i) { return kLeft + kStep * i + kWidth / 2; }
  static int Y() { return kTop + kHeight / 2; }
};
std::vector<MbfEntry> CommandBarEntries();

}  // namespace tools
