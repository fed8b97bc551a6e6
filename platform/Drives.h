// The drive letters the game searches for its disc: a table of letters A to Z, each with a
// host folder and a type. Only CD-ROM drives are searched; any drive's root can be named in
// a path as "E:\..." (the file layer maps it to the folder).
//
// Real form: the mount points of optical media in the mount table (iso9660 or udf, or a
// /dev/sr* device) get letters from D: on in the table's order, after the folders listed in
// the [Drives] section of the registry ini, which keep their own letters:
//     [Drives]
//     E=/home/me/morvanel-disc          (a copied disc; ",cdrom" may follow, ",fixed" makes
//                                        a drive that is never searched)
// The table is read afresh at each call, so a disc inserted while the game asks for it is
// found at the next search.
//
// Headless form (platform::Headless()): the list the test gives, empty until then.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

enum class DriveType { None, Fixed, CdRom };

struct DriveEntry {
  char Letter = 0;   // 'A'..'Z'
  std::string Root;  // host folder (UTF-8)
  DriveType Type = DriveType::CdRom;
  bool operator==(const DriveEntry&) const = default;
};

// The table, sorted by letter.
std::vector<DriveEntry> Drives();
// Bit 0 for A: the drives that exist.
uint32_t GetLogicalDrives();
DriveType GetDriveType(char letter);
// The host folder of a drive's root; "" when the letter has no drive.
std::string DriveRoot(char letter);

// The table built from the text of a mount table and the entries of the [Drives] section
// (key, value), as the real form builds it.
std::vector<DriveEntry> BuildDriveTable(std::string_view mounts,
                                        const std::vector<std::pair<std::string, std::string>>& listed);

// Headless form: the table the test gives (also read by the file layer for "X:\" names).
void SetTestDrives(std::vector<DriveEntry> drives);

}  // namespace platform
