#include "shell/Tarcfiles.h"

#include <cstring>

#include "platform/Files.h"

namespace {

uint8_t Fold(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

}  // namespace

bool SameFoldedName(const char* field, size_t fieldSize, std::string_view name) {
  size_t len = 0;
  while (len < fieldSize && field[len] != '\0') ++len;
  // A requested name runs to its own end (or NUL): one longer than the stored name differs.
  size_t want = name.find('\0');
  if (want == std::string_view::npos) want = name.size();
  if (want != len) return false;
  for (size_t i = 0; i < len; ++i)
    if (Fold(static_cast<uint8_t>(field[i])) != Fold(static_cast<uint8_t>(name[i]))) return false;
  return true;
}

TArcFiles::~TArcFiles() { Loaded = 0; }

bool TArcFiles::Open(const std::string& path) {
  // Handle is -1 or a member's handle that its taker owns now: never closed here.
  Loaded = 0;
  Handle = -1;
  int h = platform::FileOpen(path, platform::fmOpenRead);
  if (h < 0) return false;
  int64_t fileSize = platform::FileSizeOf(h);
  tagARCHEADER header{};
  if (platform::FileRead(h, &header, sizeof header) != static_cast<int>(sizeof header) ||
      std::memcmp(header.Magic, "ARC0", 4) != 0) {
    platform::FileClose(h);
    return false;
  }
  // No more entries than the file holds in full: a short directory keeps what was read.
  size_t want = header.Count;
  size_t room = fileSize > 16 ? static_cast<size_t>((fileSize - 16) / 32) : 0;
  if (want > room) want = room;
  std::vector<tagARCENTRY> dir(want);
  int got = want ? platform::FileRead(h, dir.data(), static_cast<int>(want * sizeof(tagARCENTRY))) : 0;
  platform::FileClose(h);
  dir.resize(got > 0 ? static_cast<size_t>(got) / sizeof(tagARCENTRY) : 0);
  Directory = std::move(dir);
  Count = static_cast<int>(Directory.size());
  Path = path;
  Loaded = 1;
  return true;
}

int TArcFiles::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count; ++i)
    if (SameFoldedName(Directory[static_cast<size_t>(i)].Name, sizeof(tagARCENTRY::Name), name)) return i;
  return -1;
}

int TArcFiles::OpenMember(std::string_view name) {
  if (!Loaded) return -1;
  int i = IndexOf(name);
  if (i < 0) return 0;
  const tagARCENTRY& e = Directory[static_cast<size_t>(i)];
  // An empty member, or one whose size does not fit the result, is missing: no handle is
  // opened for it.
  if (e.Size == 0 || e.Size > 0x7FFFFFFFu) return 0;
  int h = platform::FileOpen(Path, platform::fmOpenRead);
  if (h < 0) {
    Loaded = 0;
    return 0;
  }
  int64_t fileSize = platform::FileSizeOf(h);
  if (static_cast<int64_t>(e.Offset) + e.Size > fileSize ||
      platform::FileSeek(h, e.Offset, platform::soBeginning) != static_cast<int64_t>(e.Offset)) {
    platform::FileClose(h);
    return 0;
  }
  Handle = h;
  return static_cast<int>(e.Size);
}
