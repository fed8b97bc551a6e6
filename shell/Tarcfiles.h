// TArcFiles: the reader of the resource archive "ARC0" (a 16-byte header, a directory of
// 32-byte entries, member data anywhere in the file). It hands out file handles positioned
// at a member; whoever takes a handle closes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct tagARCHEADER {
  char Magic[4];
  uint8_t Reserved1[4];
  uint16_t Count;
  uint8_t Reserved2[6];
};
static_assert(sizeof(tagARCHEADER) == 16);

struct tagARCENTRY {
  uint32_t Offset;
  uint32_t Size;
  uint32_t Reserved;
  char Name[20];  // Shift-JIS, NUL-terminated when shorter
};
static_assert(sizeof(tagARCENTRY) == 32);

// Names of archive members, pictures and sound effects: byte for byte up to the end of the
// name, ASCII letters folded to upper case (trail bytes of double-byte characters too); the
// stored name ends at its first NUL or at the end of its field.
bool SameFoldedName(const char* field, size_t fieldSize, std::string_view name);

class TArcFiles {
 public:
  std::string Path;  // empty until an Open succeeds
  int Handle = -1;   // after a positive OpenMember: the member's handle, the caller's from then on
  int Count = 0;
  uint8_t Loaded = 0;
  std::vector<tagARCENTRY> Directory;

  TArcFiles() = default;
  // Leaves Handle alone: it belongs to whoever took it.
  ~TArcFiles();
  TArcFiles(const TArcFiles&) = delete;
  TArcFiles& operator=(const TArcFiles&) = delete;

  // Reads the header and the directory; false when the file cannot be opened or is no ARC0.
  bool Open(const std::string& path);
  // The member's size (> 0) with Handle positioned at its first byte; 0 when the name is not
  // in the directory, the member is empty or lies outside the file, or the archive cannot be
  // opened (the archive then counts as not loaded); -1 when no directory is loaded.
  int OpenMember(std::string_view name);
  // Directory index of the first entry of that name, or -1.
  int IndexOf(std::string_view name) const;
};
