// The registry as an ini file shared by the game and the updater. Sections are key paths
// such as "Software\Varn\Morvanel"; key and value names compare without regard to case.
// The file is UTF-8; values are handed to the game as CP932.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The ini file's folder: $XDG_CONFIG_HOME/morvanel (or ~/.config/morvanel) unless set here.
void SetRegistryFolder(std::string_view hostFolder);
std::string RegistryFilePath();

// The entries (key, value) of one section of the ini file, as written (UTF-8), in file order;
// empty when the file or the section is missing. Reads only: nothing is created.
std::vector<std::pair<std::string, std::string>> ReadRegistrySection(std::string_view section);

class RegIniFile {
 public:
  // Opens the key path, creating it in the file when it is missing.
  explicit RegIniFile(std::string_view keyPath);
  bool Ok() const { return ok_; }
  std::string ReadString(std::string_view subKey, std::string_view value, std::string_view def) const;
  bool WriteString(std::string_view subKey, std::string_view value, std::string_view data);

 private:
  std::string key_;
  bool ok_ = false;
};

}  // namespace platform
