/*
 * Builds the settings record and the save slot as byte images with fields at fixed offsets. Both
 * start from a zeroed buffer that holds the full layout, fill it in and change its length only at
 * the end, so a short file is a cut of the complete one. WriteSlotFile also stores the slot and
 * stamps its time, while the settings bytes are only returned.
 */
#include "tools/SaveFileWriter.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "platform/Files.h"
#include "tools/BitmapWriter.h"

namespace tools {

namespace {

// Low byte first; the buffer must already reach at + 1.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Longer text is cut to the field, and shorter text leaves the bytes after it as they were.
void PutBytes(std::vector<uint8_t>& b, size_t at, std::string_view s, size_t field) {
  std::memcpy(b.data() + at, s.data(), std::min(s.size(), field));
}

}  // namespace

bool SettingsByteUnread(size_t o) {
  return (o >= 4 && o <= 7) || o == 9 || o == 11 || (o >= 86 && o <= 91) || (o >= 95 && o <= 97) ||
         (o >= 99 && o <= 511);
}

std::vector<uint8_t> SettingsFileBytes(const SettingsRecord& r) {
  std::vector<uint8_t> b(3072, 0);
  for (size_t o = 0; o < 512; ++o)
    if (SettingsByteUnread(o)) b[o] = r.Unread;
  // Must follow the filler loop, which also covers offset 9.
  b[9] = 1;
  PutBytes(b, 0, r.Magic, 4);
  b[8] = r.MsgSpeed;
  b[10] = r.FullScreen;
  b[12] = r.EffectLevel;
  b[13] = r.AutoSpeed;
  if (r.FontNameTerminated) {
    // Copying at most 63 bytes leaves offset 77 at its initial zero, the closing NUL.
    PutBytes(b, 14, r.FontName, 63);
  } else {
    for (size_t i = 0; i < 64; ++i) b[14 + i] = i < r.FontName.size() ? static_cast<uint8_t>(r.FontName[i]) : 'X';
  }
  b[78] = r.NoShadow;
  b[79] = r.SoundOff;
  Put16(b, 80, r.BGMVolume);
  Put16(b, 82, r.SEVolume);
  Put16(b, 84, r.VoiceVolume);
  b[92] = r.NoOutline;
  b[93] = r.NoSkip;
  b[94] = r.GlobalFocus;
  b[98] = r.MMX;
  std::copy_n(r.CGSeen.begin(), std::min<size_t>(r.CGSeen.size(), 1024), b.begin() + 512);
  std::copy_n(r.ChapterSeen.begin(), std::min<size_t>(r.ChapterSeen.size(), 512), b.begin() + 1536);
  std::copy_n(r.ReadMarks.begin(), std::min<size_t>(r.ReadMarks.size(), 1024), b.begin() + 2048);
  // This can only shorten the record; a larger Length still gives 3072 bytes.
  b.resize(std::min<size_t>(r.Length, 3072));
  return b;
}

std::vector<uint8_t> SlotFileBytes(const SlotFile& s) {
  // The header is 4 + 64 + 256 = 324 bytes and the thumbnail 160 * 120 * 3 = 57600.
  std::vector<uint8_t> b(324 + 57600 + 64, 0);
  PutBytes(b, 0, s.Magic, 4);
  PutBytes(b, 4, s.Chapter, 64);
  PutBytes(b, 68, s.Comment, 256);
  // 160 x 120 pixels of blue, green, red; the bottom row first.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint32_t c = s.Thumb(x, y);
      // A row takes 480 bytes, so the top row, y = 0, starts at 324 + 119 * 480 = 57444.
      uint8_t* p = b.data() + 324 + static_cast<size_t>(119 - y) * 480 + x * 3;
      p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
    }
  b.resize(s.Length);  // cut short, or a longer tail of zeros
  return b;
}

bool SetFileTime(std::string_view name, int64_t time) {
  const std::string host = platform::ResolvePath(name);
  timeval tv[2] = {{static_cast<time_t>(time), 0}, {static_cast<time_t>(time), 0}};
  return ::utimes(host.c_str(), tv) == 0;
}

bool WriteSlotFile(std::string_view name, const SlotFile& s, int64_t time) {
  // The time is set last, since writing the file would renew it, and not at all if the write
  // fails.
  return WriteFileBytes(name, SlotFileBytes(s)) && SetFileTime(name, time);
}

}  // namespace tools
