/*
 * Keeps registry keys and values in an ini file that is read afresh for each lookup, so nothing
 * but the folder is held in memory between calls. A change loads the lines, edits that list and
 * writes all of it back, which preserves comments and order. Key paths and names are converted to
 * UTF-8 before they are compared with the file.
 */
#include "platform/Registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/Text.h"

namespace platform {

namespace {

// Guards g_folder and each load, edit and save as one step. It is not recursive: callers get
// RegistryFilePath, which locks it, before taking the lock themselves, or they would deadlock.
std::mutex g_mutex;
std::string g_folder;

struct IniLine {
  std::string section;  // for section headers
  std::string key;
  std::string value;
  bool isSection = false;
  std::string raw;      // comments and anything else kept as written
};

// Call with g_mutex held. A variable that is set but empty counts as unset, and the current
// directory is the last resort.
std::string Folder() {
  if (!g_folder.empty()) return g_folder;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/morvanel";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/morvanel";
  return ".";
}

// Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Results are ignored because existing
// folders also make mkdir fail; a folder that is really missing shows up when Save opens its file.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

std::vector<IniLine> Load(const std::string& file) {
  std::vector<IniLine> lines;
  std::ifstream in(file);
  std::string s;
  while (std::getline(in, s)) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    IniLine l;
    std::string t = Trim(s);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      l.isSection = true;
      l.section = Trim(t.substr(1, t.size() - 2));
    } else if (size_t eq = t.find('='); eq != std::string::npos && t[0] != ';' && t[0] != '#') {
      // Blanks around '=' are the file's layout, as a hand-written "InstPath = /games/x".
      l.key = Trim(t.substr(0, eq));
      // Only the first '=' splits the line, so "a=b=c" has key "a" and value "b=c".
      l.value = TrimLeft(t.substr(eq + 1));
    } else {
      l.raw = s;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

bool Save(const std::string& file, const std::vector<IniLine>& lines) {
  MakeDirs(file.substr(0, file.rfind('/')));
  std::string tmp = file + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    for (auto& l : lines) {
      if (l.isSection) out << '[' << l.section << "]\n";
      else if (!l.key.empty()) out << l.key << '=' << l.value << '\n';
      else out << l.raw << '\n';
    }
    // Flushing here reports write errors, such as a full disk, while the old file is still in
    // place. The block then closes the stream before the rename, which swaps the new file in as
    // one step.
    if (!out.flush()) return false;
  }
  return ::rename(tmp.c_str(), file.c_str()) == 0;
}

// Key "Software\Varn" with sub "Morvanel" gives "Software\Varn\Morvanel"; an empty sub gives the
// key itself.
std::string SectionName(const std::string& key, std::string_view sub) {
  std::string s = key;
  if (!sub.empty()) {
    s.push_back('\\');
    s.append(sub);
  }
  return ToUtf8(s);
}

// The first matching header wins, so a later section of the same name is not reached.
int FindSection(const std::vector<IniLine>& lines, const std::string& section) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].isSection && SameTextAscii(lines[i].section, section)) return static_cast<int>(i);
  return -1;
}

}  // namespace

void SetRegistryFolder(std::string_view hostFolder) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_folder = std::string(hostFolder);
}

std::string RegistryFilePath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Folder() + "/registry.ini";
}

std::vector<std::pair<std::string, std::string>> ReadRegistrySection(std::string_view section) {
  std::string file = RegistryFilePath();
  std::lock_guard<std::mutex> lock(g_mutex);
  auto lines = Load(file);
  std::vector<std::pair<std::string, std::string>> out;
  // The name is compared as given, without the CP932 conversion that RegIniFile applies, so it
  // must be UTF-8.
  int s = FindSection(lines, std::string(section));
  if (s < 0) return out;
  for (size_t i = static_cast<size_t>(s) + 1; i < lines.size() && !lines[i].isSection; ++i)
    if (!lines[i].key.empty()) out.emplace_back(lines[i].key, lines[i].value);
  return out;
}

RegIniFile::RegIniFile(std::string_view keyPath) : key_(keyPath) {
  while (!key_.empty() && (key_.back() == '\\' || key_.back() == '/')) key_.pop_back();
  std::string file = RegistryFilePath();
  std::lock_guard<std::mutex> lock(g_mutex);
  auto lines = Load(file);
  std::string section = SectionName(key_, "");
  // An existing section leaves the file untouched; otherwise ok_ tells whether the new header was
  // saved.
  if (FindSection(lines, section) >= 0) {
    ok_ = true;
    return;
  }
  IniLine l;
  l.isSection = true;
  l.section = section;
  lines.push_back(l);
  ok_ = Save(file, lines);
}

std::string RegIniFile::ReadString(std::string_view subKey, std::string_view value, std::string_view def) const {
  std::string file = RegistryFilePath();
  std::lock_guard<std::mutex> lock(g_mutex);
  auto lines = Load(file);
  int s = FindSection(lines, SectionName(key_, subKey));
  // def is returned as passed, with no conversion. It stands in for a missing entry, not for one
  // whose value is empty.
  if (s < 0) return std::string(def);
  std::string name = ToUtf8(value);
  for (size_t i = static_cast<size_t>(s) + 1; i < lines.size() && !lines[i].isSection; ++i)
    if (!lines[i].key.empty() && SameTextAscii(lines[i].key, name)) return ToCp932(lines[i].value);
  return std::string(def);
}

bool RegIniFile::WriteString(std::string_view subKey, std::string_view value, std::string_view data) {
  std::string file = RegistryFilePath();
  std::lock_guard<std::mutex> lock(g_mutex);
  auto lines = Load(file);
  std::string section = SectionName(key_, subKey);
  std::string name = ToUtf8(value);
  int s = FindSection(lines, section);
  if (s < 0) {
    IniLine h;
    h.isSection = true;
    h.section = section;
    lines.push_back(h);
    s = static_cast<int>(lines.size()) - 1;
  }
  size_t i = static_cast<size_t>(s) + 1;
  for (; i < lines.size() && !lines[i].isSection; ++i)
    if (!lines[i].key.empty() && SameTextAscii(lines[i].key, name)) {
      // Only the value changes; the key keeps the spelling it has in the file.
      lines[i].value = ToUtf8(data);
      return Save(file, lines);
    }
  IniLine l;
  l.key = name;
  l.value = ToUtf8(data);
  // i is now the next header or the end of the list, so the entry joins its own section. With
  // headers at 0 and 3 it goes in at 3 and the second header moves to 4.
  lines.insert(lines.begin() + static_cast<long>(i), l);
  return Save(file, lines);
}

}  // namespace platform
