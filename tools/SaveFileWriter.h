// Writers of the game's own files for tests: the settings record MorvanelX.SAV (every field,
// the magic, the length, the bytes the game does not read) and a slot file of the save/load
// dialog as far as it reads one (the header with chapter and comment, the thumbnail), with the
// magic, the length and the file's time under the test's control.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

// The settings record's fields; a new one holds the game's defaults.
struct SettingsRecord {
  std::string Magic = "MOR0";
  uint8_t MsgSpeed = 1;
  uint8_t FullScreen = 0;
  uint8_t EffectLevel = 0;
  uint8_t AutoSpeed = 4;
  std::string FontName = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
  bool FontNameTerminated = true;  // false fills all 64 bytes, without a NUL
  uint8_t NoShadow = 0;
  uint8_t SoundOff = 0;
  uint16_t BGMVolume = 90;
  uint16_t SEVolume = 100;
  uint16_t VoiceVolume = 100;
  uint8_t NoOutline = 0;
  uint8_t NoSkip = 1;
  uint8_t GlobalFocus = 0;
  uint8_t MMX = 0;
  // Offset 9 holds 1 as the game writes it; the other unread bytes (4 to 7, 11, 86 to 91, 95
  // to 97, 99 to 511) get this value.
  uint8_t Unread = 0;
  std::vector<uint8_t> CGSeen = {}, ChapterSeen = {}, ReadMarks = {};  // up to 1024, 512 and 1024 bytes
  // The file's length: the record's 3072 bytes, or fewer.
  size_t Length = 3072;
};

std::vector<uint8_t> SettingsFileBytes(const SettingsRecord& r);

// The offsets of the record's bytes that the game does not read.
bool SettingsByteUnread(size_t offset);

// A save slot's file as the dialog reads it.
struct SlotFile {
  std::string Magic = "MOR0";
  std::string Chapter = {};  // up to 64 bytes; 64 leave no NUL
  std::string Comment = {};  // up to 256 bytes; 256 leave no NUL
  // The thumbnail's pixel (x, y), y counted from the top, as 0xRRGGBB.
  std::function<uint32_t(int x, int y)> Thumb = [](int, int) { return 0u; };
  // The file's length: header, thumbnail and a tail of zeros, or fewer bytes.
  size_t Length = 324 + 57600 + 64;
};

std::vector<uint8_t> SlotFileBytes(const SlotFile& s);
// Writes it (CP932 name) and sets its time, seconds since 1970; false on failure.
bool WriteSlotFile(std::string_view name, const SlotFile& s, int64_t time);
// Sets a file's time; false on failure.
bool SetFileTime(std::string_view name, int64_t time);

}  // namespace tools
