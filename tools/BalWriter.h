// Writer of BAL sprite sets ("BAL0" with an "ANM" block of cels and sequences and a "DB0"
// block of part images), in every block version the loader knows, placed inside a larger
// file and made defective on request, for tests of the loader.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct BalPart {
  int16_t DX = 0;
  int16_t DY = 0;
  uint16_t Flags = 0;  // 0x30: opaque
  bool HasImage = true;
  std::vector<uint8_t> Record;  // an uncompressed "BM" bitmap record (8 or 32 bits)
};

struct BalPlacement {
  uint16_t Part = 0;
  int16_t DX = 0;
  int16_t DY = 0;
};

struct BalCel {
  std::string Name;
  std::vector<BalPlacement> Parts;
};

struct BalCommand {
  uint16_t Op = 0;
  uint16_t Param = 0;
  uint16_t Wait = 0;
  uint16_t Extra[5] = {4096, 4096, 0, 0, 0};
};

struct BalSequence {
  std::string Name;
  std::vector<BalCommand> Commands;
};

struct BalSet {
  int AnmVersion = 4;  // 0..9: below 4 short cel records, below 3 packed commands, below 2 part index in the high byte
  int DbVersion = 1;   // 0: 16-byte directory entries; otherwise 32
  std::vector<BalCel> Cels;
  std::vector<BalSequence> Sequences;
  std::vector<BalPart> Parts;
};

struct BalOptions {
  size_t EmbedOffset = 0;  // filler bytes before the set
  // Defects.
  bool BadBalMagic = false;
  bool BadAnmMagic = false;
  bool BadDbMagic = false;
  std::optional<uint32_t> PartCount;  // DB0 count instead of the number of parts (the directory keeps its real size)
  std::optional<uint32_t> EndOffset;  // end offset of the data area (entry N) instead of the real one
  // Overwrite bytes of a part's record after it is placed: {part, offset in record, bytes}.
  struct Patch {
    int Part = 0;
    size_t At = 0;
    std::vector<uint8_t> Bytes;
  };
  std::vector<Patch> Patches;
  // A part's directory offset (from the DB0 block's start) written as given.
  struct Offset {
    int Part = 0;
    uint32_t Value = 0;
  };
  std::optional<Offset> PartOffset;
  size_t TruncateTo = 0;  // cut the set to this many bytes (0: no cut)
};

// Where the blocks went, for tests that look into the file.
struct BalLayout {
  size_t AnmOffset = 0;  // from the set's start
  size_t DbOffset = 0;
  size_t DataOffset = 0;  // start of the DB0 data area, from the set's start
  std::vector<size_t> PartOffsets;  // each part's record, from the DB0 block's start
};

std::vector<uint8_t> WriteBal(const BalSet& set, const BalOptions& options = {}, BalLayout* layout = nullptr);
bool SaveBal(const std::string& path, const BalSet& set, const BalOptions& options = {});

}  // namespace tools
