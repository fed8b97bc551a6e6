// Writers of the game's containers: the resource archive "ARC0", the image archive
// MORVANEL.BMX, the sound-effect container MORVANEL.WRC and the voice pack MORVANEL.vpk.
// Bytes the game does not read are written as zeros. Every writer can damage what it writes
// (counts, sizes and offsets other than the true ones, a cut file) for tests of the readers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// ---- ARC0: a 16-byte header, 32-byte directory entries, then the members' data ----
struct ArcMember {
  std::string Name;  // CP932; cut to 20 bytes, with no NUL when it fills them
  std::vector<uint8_t> Data;
  // Damage: directory values written instead of the true ones.
  std::optional<uint32_t> Offset{};
  std::optional<uint32_t> Size{};
};

struct ArcOptions {
  bool BadMagic = false;
  std::optional<uint16_t> Count{};  // header count instead of the number of members
  uint32_t Gap = 0;               // filler bytes between members
  size_t TruncateTo = 0;          // cut the file to this many bytes (0: no cut)
};

// Where each member's data went.
struct ArcLayout {
  std::vector<uint32_t> Offsets;
};

std::vector<uint8_t> WriteArc(const std::vector<ArcMember>& members, const ArcOptions& options = {},
                              ArcLayout* layout = nullptr);
bool SaveArc(std::string_view path, const std::vector<ArcMember>& members, const ArcOptions& options = {});

// ---- BMX and WRC: a 16-byte header with the count at 4 (BMX) or 8 (WRC), 32-byte entries of
// a 28-byte name and an offset, then the data (bitmap records, or RIFF WAVE images) ----
struct PackItem {
  std::string Name;  // CP932; cut to 28 bytes, with no NUL when it fills them
  std::vector<uint8_t> Data;
  std::optional<uint32_t> Offset{};  // damage
};

struct PackOptions {
  std::optional<uint32_t> Count{};  // header count instead of the number of items
  size_t TruncateTo = 0;
};

struct PackLayout {
  std::vector<uint32_t> Offsets;
};

std::vector<uint8_t> WriteBmx(const std::vector<PackItem>& pictures, const PackOptions& options = {},
                              PackLayout* layout = nullptr);
// Sound effects are stored by their names without extension (the game drops it from requests).
std::vector<uint8_t> WriteWrc(const std::vector<PackItem>& effects, const PackOptions& options = {},
                              PackLayout* layout = nullptr);

// ---- vpk: a 32-byte header (count at 8, index size in bytes at 12), 20-byte entries of a
// 10-byte key and an offset at 12, then the WAVE images ----
using VoiceKey = std::array<uint8_t, 10>;
// The key of a voice cue "#ABCD_1_2_3": four bytes, then three 16-bit numbers.
VoiceKey MakeVoiceKey(std::string_view four, int16_t a, int16_t b, int16_t c);

struct VoiceItem {
  VoiceKey Key{};
  std::vector<uint8_t> Data;
  std::optional<uint32_t> Offset{};  // damage
};

struct VpkOptions {
  std::optional<uint32_t> Count{};      // header count instead of the number of voices
  std::optional<uint32_t> IndexSize{};  // header index size instead of count * 20
  size_t TruncateTo = 0;
};

std::vector<uint8_t> WriteVpk(const std::vector<VoiceItem>& voices, const VpkOptions& options = {},
                              PackLayout* layout = nullptr);

}  // namespace tools
