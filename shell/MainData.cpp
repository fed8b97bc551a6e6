// The install folder, the search for the data files, and the three indexes the form keeps:
// the image archive's, the sound effects' and the voices'.
#include <cstring>

#include "platform/Clock.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/UiControls.h"
#include "shell/Main.h"
#include "shell/Tarcfiles.h"

namespace {

constexpr const char* kTitle = kGameTitle;
// ゲームの実行に必要なファイルが不足しています。 / 霧月館のインストールをやりなおしてください。
constexpr const char* kMissingFiles =
    "\x83\x51\x81\x5b\x83\x80\x82\xcc\x8e\xc0\x8d\x73\x82\xc9\x95\x4b\x97\x76\x82\xc8\x83\x74\x83\x40\x83\x43"
    "\x83\x8b\x82\xaa\x95\x73\x91\xab\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
constexpr const char* kReinstall =
    "\x96\xb6\x8c\x8e\x8a\xd9\x82\xcc\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x82\xf0\x82\xe2\x82\xe8"
    "\x82\xc8\x82\xa8\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";
// 画像データがありません。霧月館のＣＤを挿入してください
constexpr const char* kImagePrompt =
    "\x89\xe6\x91\x9c\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\x96\xb6"
    "\x8c\x8e\x8a\xd9\x82\xcc\x82\x62\x82\x63\x82\xf0\x91\x7d\x93\xfc\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2";
// 音声データがありません。霧月館のＣＤを挿入してください
constexpr const char* kVoicePrompt =
    "\x89\xb9\x90\xba\x83\x66\x81\x5b\x83\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\x96\xb6"
    "\x8c\x8e\x8a\xd9\x82\xcc\x82\x62\x82\x63\x82\xf0\x91\x7d\x93\xfc\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2";
// 音楽データファイル[MORVANEL.WSM]が見つかりません
constexpr const char* kMusicMissing =
    "\x89\xb9\x8a\x79\x83\x66\x81\x5b\x83\x5e\x83\x74\x83\x40\x83\x43\x83\x8b\x5b\x4d\x4f\x52\x56\x41\x4e\x45"
    "\x4c\x2e\x57\x53\x4d\x5d\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// インストールフォルダ[ ... ]が見つかりません
constexpr const char* kFolderMissing1 =
    "\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x83\x74\x83\x48\x83\x8b\x83\x5f\x5b";
constexpr const char* kFolderMissing2 = "\x5d\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";

// These first three must lie in the install folder; the other three may also come from a disc.
constexpr const char* kScenario = "MORVANEL.SCB";
constexpr const char* kArchive = "MORVANEL.ARC";
constexpr const char* kEffects = "MORVANEL.WRC";
constexpr const char* kImages = "MORVANEL.BMX";
constexpr const char* kVoices = "MORVANEL.vpk";
constexpr const char* kMusic = "MORVANEL.WSM";

// One read of an index; far beyond any real index.
constexpr uint64_t kMaxIndexBytes = 1u << 30;

bool EndsWithSeparator(const std::string& s) {
  if (s.empty()) return false;
  // A trail byte can be 0x5C: look at the last character, not the last byte.
  size_t last = 0;
  for (size_t i = 0; i < s.size(); i = platform::CharNext(s, i)) last = i;
  // A two-byte last character leaves a difference of 2, so a folder ending in the bytes 0x83 0x5C
  // still gets its separator.
  return s.size() - last == 1 && (s[last] == '\\' || s[last] == '/');
}

// Reads up to `count` entries from the handle's position, no more than the file holds in full.
template <class T>
std::vector<T> ReadEntries(int h, uint64_t count) {
  int64_t pos = platform::FileTell(h);
  int64_t size = platform::FileSizeOf(h);
  // Whole entries left in the file: with 32-byte entries, 1000 bytes and the position at 16, room
  // is 984 / 32 = 30, so a header claiming 100 gets 30.
  uint64_t room = size > pos && pos >= 0 ? static_cast<uint64_t>(size - pos) / sizeof(T) : 0;
  if (count > room) count = room;
  // The cap also keeps the byte count within the int that FileRead is given.
  if (count > kMaxIndexBytes / sizeof(T)) count = kMaxIndexBytes / sizeof(T);
  std::vector<T> out(static_cast<size_t>(count));
  if (count == 0) return out;
  int got = platform::FileRead(h, out.data(), static_cast<int>(count * sizeof(T)));
  // A short read drops the entry it cut off; a failed one gives an empty list.
  out.resize(got > 0 ? static_cast<size_t>(got) / sizeof(T) : 0);
  return out;
}

// Little-endian: the bytes 10 01 00 00 (hex) give 272. The top byte is widened before its shift,
// since as an int a value from 0x80 up would reach the sign bit.
uint32_t U32At(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string StripSoundExtension(std::string_view name) {
  size_t sep = std::string_view::npos, dot = std::string_view::npos;
  // Stepping by whole characters keeps a trail byte of 0x5C from passing for a backslash.
  for (size_t i = 0; i < name.size(); i = platform::CharNext(name, i)) {
    if (platform::CharNext(name, i) != i + 1) continue;
    if (name[i] == '\\' || name[i] == ':') sep = i;
    else if (name[i] == '.') dot = i;
  }
  // A full stop in a folder name is no extension: "a.b\door" has its stop at 1 and its backslash
  // at 3 and stays whole, while "se\door.wav" becomes "se\door".
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return std::string(name);
  return std::string(name.substr(0, dot));
}

bool StripImagePrefix(std::string_view name, std::string& out) {
  if (name.empty() || name[0] != '[') {
    out = std::string(name);
    return true;
  }
  // The first "]" closes the prefix, so "[a]b]c" gives "b]c". Without one, out is left as it was.
  size_t close = name.find(']');
  if (close == std::string_view::npos) return false;
  out = std::string(name.substr(close + 1));
  return true;
}

void TMainForm::ShowMessage(std::string_view text) {
  // Without an application (tests of the form's parts) the system box stands in.
  if (ui::Application()) ui::ShowMessage(text);
  else platform::ShowMessageBox(kTitle, text, platform::MessageButtons::Ok);
}

// Whatever the answer, if it is not OK it counts as a refusal.
bool TMainForm::AskOkCancel(std::string_view text) {
  if (ui::TApplication* app = ui::Application()) return app->MessageBox(text, kTitle, ui::MB_OKCANCEL) == ui::IDOK;
  return platform::ShowMessageBox(kTitle, text, platform::MessageButtons::OkCancel) == platform::MessageAnswer::Ok;
}

// Runs in the constructor, so a folder that cannot be entered is only noted in InstallFolderFound;
// LocateDataFiles reports it later and stops the start-up.
void TMainForm::ReadInstallFolder() {
  std::string folder;
  {
    platform::RegIniFile reg("Software\\Varn");
    folder = reg.ReadString("Morvanel", "InstPath", platform::ExtractFilePath(platform::ExecutableName()));
  }
  // File names are appended directly to InstallFolder, so "C:\Game" must become "C:\Game\".
  if (!EndsWithSeparator(folder)) folder.push_back('\\');
  InstallFolder = folder;
  // Every bare name resolves here from now on; a folder that is gone must not leave the
  // game looking in the launch folder for some files and in the missing one for others.
  InstallFolderFound = platform::SetCurrentDir(InstallFolder);
}

std::string TMainForm::FindOnCDROM(std::string_view name) {
  uint32_t mask = platform::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    // Bit 0 stands for A:, bit 3 for D:. The lowest letter that holds the file wins.
    if (!(mask & (1u << i))) continue;
    char letter = static_cast<char>('A' + i);
    if (platform::GetDriveType(letter) != platform::DriveType::CdRom) continue;
    std::string root = std::string(1, letter) + ":\\";
    if (platform::FileExists(root + std::string(name))) return root;
  }
  return std::string();
}

std::string TMainForm::LocateFile(std::string_view name) {
  // An empty name would turn the checks below into checks of the folder and the drive roots
  // themselves.
  if (name.empty()) return std::string();
  std::string n(name);
  if (platform::FileExists(n)) return n;
  if (platform::FileExists(InstallFolder + n)) return InstallFolder + n;
  std::string root = FindOnCDROM(n);
  if (!root.empty()) return root + n;
  return std::string();
}

// FormCreate calls this before it opens any data, and false ends the program. It settles BMXPath,
// VoicePackPath and WSMPath, which the index loaders and InitMedia use later. Pictures and music
// are required, voices are optional.
bool TMainForm::LocateDataFiles() {
  if (!InstallFolderFound) {
    ShowMessage(std::string(kFolderMissing1) + InstallFolder + kFolderMissing2 + "\n" + kReinstall);
    return false;
  }
  // Bare names are enough here, because the check above has made sure that the install folder is
  // the current directory.
  for (const char* name : {kScenario, kArchive, kEffects}) {
    if (!platform::FileExists(name)) {
      ShowMessage(std::string(kMissingFiles) + "\n" + kReinstall);
      return false;
    }
  }

  BMXPath = kImages;
  if (platform::FileExists(kImages) || platform::FileExists(InstallFolder + kImages)) {
    BMXPath = InstallFolder + kImages;
  } else {
    std::string root = FindOnCDROM(kImages);
    // Each OK waits half a second and searches the drives again, without limit; Cancel ends the
    // start-up.
    while (root.empty()) {
      if (!AskOkCancel(kImagePrompt)) return false;
      platform::Sleep(500);
      root = FindOnCDROM(kImages);
    }
    BMXPath = root + kImages;
  }

  // Declared outside the voice search because the music search reuses it. It stays empty when the
  // pack was found locally or the user gave up on it.
  std::string root;
  VoicePackPath = kVoices;
  if (!platform::FileExists(kVoices)) {
    if (platform::FileExists(InstallFolder + kVoices)) {
      VoicePackPath = InstallFolder + kVoices;
    } else {
      for (;;) {
        root = FindOnCDROM(kVoices);
        if (!root.empty()) {
          VoicePackPath = root + kVoices;
          break;
        }
        if (!AskOkCancel(kVoicePrompt)) {
          // The game goes on without voices: LoadVoiceIndex returns at once on an empty path,
          // VoiceCount stays 0 and FindVoice answers -1.
          VoicePackPath.clear();
          break;
        }
        platform::Sleep(500);
      }
    }
  }

  WSMPath = kMusic;
  if (platform::FileExists(kMusic)) return true;
  if (platform::FileExists(InstallFolder + kMusic)) {
    WSMPath = InstallFolder + kMusic;
    return true;
  }
  // A voice pack found on a disc names the one drive the music may come from.
  if (root.empty()) root = FindOnCDROM(kMusic);
  // With the voices found on D:, only D: is tried, even if E: holds the music too.
  if (!root.empty() && platform::FileExists(root + kMusic)) {
    WSMPath = root + kMusic;
    return true;
  }
  // Unlike pictures and voices, missing music brings no prompt for a disc: the message is shown
  // and the start-up ends.
  WSMPath.clear();
  ShowMessage(kMusicMissing);
  return false;
}

// Clears the old index before opening, so after a failure FindImage finds nothing rather than
// stale offsets.
void TMainForm::LoadImageIndex() {
  BMXIndex.clear();
  BMXCount = 0;
  int h = platform::FileOpen(BMXPath, platform::fmOpenRead);
  if (h < 0) return;
  uint8_t header[16] = {};
  // The entry count is at byte 4 of the 16-byte header and the entries follow directly. A file too
  // short for the header leaves the index empty.
  if (platform::FileRead(h, header, 16) == 16) BMXIndex = ReadEntries<tagPACKENTRY>(h, U32At(header + 4));
  platform::FileClose(h);
  // Fits an int: the cap in ReadEntries allows at most 2^30 / 32 = 33554432 entries. FindImage
  // loops to this count, so it must match the vector's size.
  BMXCount = static_cast<int>(BMXIndex.size());
}

void TMainForm::LoadWaveIndex(const std::string& path) {
  int h = platform::FileOpen(path, platform::fmOpenRead);
  // Returns before anything is touched, so a failed open keeps the earlier path and index, unlike
  // LoadImageIndex.
  if (h < 0) return;
  WRCPath = path;
  WRCIndex.clear();
  uint8_t header[16] = {};
  // Here the entry count is at byte 8, not at byte 4 as in the image archive.
  if (platform::FileRead(h, header, 16) == 16) WRCIndex = ReadEntries<tagPACKENTRY>(h, U32At(header + 8));
  platform::FileClose(h);
  WRCCount = static_cast<int>(WRCIndex.size());
}

// Fills a global memory block that stays locked, with VoiceIndex pointing into it, until
// FreeIndexes. Another call needs FreeIndexes first, since the handle is overwritten.
void TMainForm::LoadVoiceIndex() {
  if (VoicePackPath.empty()) return;
  int h = platform::FileOpen(VoicePackPath, platform::fmOpenRead);
  if (h < 0) return;
  uint8_t header[32] = {};
  if (platform::FileRead(h, header, 32) == 32) {
    // The 32-byte header gives the entry count at byte 8 and the index size in bytes at 12; the
    // entries start right after it.
    uint64_t count = U32At(header + 8);
    uint64_t bytes = U32At(header + 12);
    // The index size from the file is trusted no further than the file's own length.
    int64_t size = platform::FileSizeOf(h);
    uint64_t room = size > 32 ? static_cast<uint64_t>(size - 32) : 0;
    if (bytes > room) bytes = room;
    if (bytes > kMaxIndexBytes) bytes = kMaxIndexBytes;
    if (bytes > 0 && (VoiceIndexMemory = platform::GlobalAlloc(platform::kGmemMoveable, bytes))) {
      VoiceIndex = static_cast<tagVOICEENTRY*>(platform::GlobalLock(VoiceIndexMemory));
      int got = platform::FileRead(h, VoiceIndex, static_cast<int>(bytes));
      uint64_t whole = got > 0 ? static_cast<uint64_t>(got) / sizeof(tagVOICEENTRY) : 0;
      // The smaller of the claimed and the fully read entries counts: 110 bytes read hold 5 whole
      // entries of 20, so a claimed 8 becomes 5.
      VoiceCount = static_cast<int>(count < whole ? count : whole);
    }
  }
  platform::FileClose(h);
}

// FormDestroy calls this after the player is gone. As that can happen twice, everything is reset
// to its empty state.
void TMainForm::FreeIndexes() {
  BMXIndex.clear();
  BMXCount = 0;
  WRCIndex.clear();
  WRCCount = 0;
  if (VoiceIndexMemory) {
    // Undoes the lock taken in LoadVoiceIndex; from here on VoiceIndex must not be read.
    platform::GlobalUnlock(VoiceIndexMemory);
    VoiceIndexMemory = platform::GlobalFree(VoiceIndexMemory);
  }
  VoiceIndex = nullptr;
  VoiceCount = 0;
}

// Linear search in which the first of several equal names wins. A prefix that is never closed
// gives -1, like an unknown name.
int TMainForm::FindImage(std::string_view name) const {
  std::string bare;
  if (!StripImagePrefix(name, bare)) return -1;
  // The field size goes along because a name that fills all 28 bytes has no terminating NUL.
  for (int i = 0; i < BMXCount; ++i)
    if (SameFoldedName(BMXIndex[static_cast<size_t>(i)].Name, sizeof(tagPACKENTRY::Name), bare)) return i;
  return -1;
}

int TMainForm::FindWave(std::string_view name) const {
  // Only the requested name loses its extension: "door.wav" looks for an entry "door", and entries
  // are compared as stored.
  std::string bare = StripSoundExtension(name);
  for (int i = 0; i < WRCCount; ++i)
    if (SameFoldedName(WRCIndex[static_cast<size_t>(i)].Name, sizeof(tagPACKENTRY::Name), bare)) return i;
  return -1;
}

// The key must point to at least 10 readable bytes, which are compared exactly, without the
// folding used for names. Without a loaded index the count is 0 and the null VoiceIndex is not
// touched.
int TMainForm::FindVoice(const uint8_t* key) const {
  for (int i = 0; i < VoiceCount; ++i)
    if (std::memcmp(VoiceIndex[i].Key, key, sizeof(tagVOICEENTRY::Key)) == 0) return i;
  return -1;
}
