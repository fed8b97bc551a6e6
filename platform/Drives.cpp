/*
 * Builds the table of drive letters from the registry's [Drives] section and the system's mount
 * table, and answers the drive queries from it. They go through Current, which prefers the list
 * set by a test, then gives an empty one when headless, and otherwise reads both sources anew. No
 * table is kept between calls, so two queries in a row may see different drives.
 */
#include "platform/Drives.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/Headless.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace platform {

namespace {

std::mutex g_mutex;
// Unset differs from empty: an empty list given by a test still hides the real drives.
std::optional<std::vector<DriveEntry>> g_test;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A field of the mount table: blanks, tabs, newlines and backslashes are written as octal.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // The first digit stops at 3 so that the value fits a byte (\377 is 255); \040 gives 4 * 8 =
    // 32, a space. A backslash without three such digits is copied as it stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool Optical(const std::string& device, const std::string& type) {
  return type == "iso9660" || type == "udf" || device.rfind("/dev/sr", 0) == 0;
}

std::string ReadMountTable() {
  std::ifstream in("/proc/self/mounts");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<DriveEntry> Current() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_test) return *g_test;
  }
  if (Headless()) return {};
  return BuildDriveTable(ReadMountTable(), ReadRegistrySection("Drives"));
}

}  // namespace

std::vector<DriveEntry> BuildDriveTable(std::string_view mounts,
                                        const std::vector<std::pair<std::string, std::string>>& listed) {
  std::vector<DriveEntry> table;
  auto taken = [&table](char l) {
    return std::any_of(table.begin(), table.end(), [l](const DriveEntry& d) { return d.Letter == l; });
  };
  for (const auto& [key, value] : listed) {
    std::string k = Trim(key);
    if (k.size() != 1 && !(k.size() == 2 && k[1] == ':')) continue;
    char letter = Upper(k[0]);
    // The first valid entry for a letter wins; later ones are dropped.
    if (letter < 'A' || letter > 'Z' || taken(letter)) continue;
    std::string root = Trim(value);
    DriveType type = DriveType::CdRom;
    // The last comma splits off the type, so a folder with a comma in its name needs the type
    // written out: "/a,b" is skipped, "/a,b,cdrom" gives "/a,b".
    if (size_t comma = root.rfind(','); comma != std::string::npos) {
      std::string t = Trim(root.substr(comma + 1));
      if (SameTextAscii(t, "cdrom")) type = DriveType::CdRom;
      else if (SameTextAscii(t, "fixed")) type = DriveType::Fixed;
      else continue;
      root = Trim(root.substr(0, comma));
    }
    if (root.empty()) continue;
    table.push_back({letter, root, type});
  }
  std::istringstream in{std::string(mounts)};
  std::string line;
  char next = 'D';
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, dir, type;
    // Fields are split before unescaping, so an escaped blank in a folder name does not cut it
    // short.
    if (!(fields >> device >> dir >> type)) continue;
    if (!Optical(Unescape(device), type)) continue;
    std::string root = Unescape(dir);
    bool listedAlready = std::any_of(table.begin(), table.end(), [&](const DriveEntry& d) { return d.Root == root; });
    if (listedAlready) continue;
    while (next <= 'Z' && taken(next)) ++next;
    if (next > 'Z') break;
    // Adding the entry makes the letter taken, which moves next on for the following disc: with E
    // listed, two new discs get D and F.
    table.push_back({next, root, DriveType::CdRom});
  }
  std::sort(table.begin(), table.end(), [](const DriveEntry& a, const DriveEntry& b) { return a.Letter < b.Letter; });
  return table;
}

std::vector<DriveEntry> Drives() { return Current(); }

uint32_t GetLogicalDrives() {
  uint32_t mask = 0;
  // Drives D and E give 8 + 16 = 24.
  for (const auto& d : Current())
    if (d.Letter >= 'A' && d.Letter <= 'Z') mask |= 1u << (d.Letter - 'A');
  return mask;
}

DriveType GetDriveType(char letter) {
  letter = Upper(letter);
  for (const auto& d : Current())
    if (d.Letter == letter) return d.Type;
  return DriveType::None;
}

std::string DriveRoot(char letter) {
  letter = Upper(letter);
  for (const auto& d : Current())
    if (d.Letter == letter) return d.Root;
  return std::string();
}

void SetTestDrives(std::vector<DriveEntry> drives) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_test = std::move(drives);
}

}  // namespace platform
