/*
 * Packs the form pictures into bitmap files under their resource names and writes such a list as
 * C++ source, with one string literal per file and then a table of names, data and lengths.
 */
#include "tools/FormResources.h"

#include <cstdio>
#include <iterator>

#include "tools/FormPictures.h"

namespace tools {

std::vector<FormPictureFile> FormPictureFiles() {
  // Paired with kMenuButtons by index, so both lists must change together.
  static constexpr const char* kMenuNames[] = {"MenuSave", "MenuLoad", "MenuSystem",
                                               "MenuMain", "MenuScreen", "MenuExit"};
  std::vector<FormPictureFile> files;
  files.push_back({"MenuBar", BmpFile(MenuBarPicture())});
  for (size_t i = 0; i < std::size(kMenuButtons); ++i)
    files.push_back({kMenuNames[i], BmpFile(MenuButtonGlyph(kMenuButtons[i]))});
  files.push_back({"SettingsBack", BmpFile(SettingsBackground())});
  files.push_back({"FontLeft", BmpFile(FontArrowGlyph(false))});
  files.push_back({"FontRight", BmpFile(FontArrowGlyph(true))});
  files.push_back({"TrackPointer", BmpFile(TrackPointerPicture())});
  return files;
}

std::string FormResourceSource(const std::vector<FormPictureFile>& files) {
  std::string s =
      "// Written by tools/cli/formwrite: the form pictures of tools/FormPictures.\n"
      "#include \"shell/FormResources.h\"\n\nnamespace {\n";
  char buf[8];
  for (size_t i = 0; i < files.size(); ++i) {
    s += "const char kData" + std::to_string(i) + "[] =";
    const auto& b = files[i].Bytes;
    // Octal escapes of three digits each: no escape runs on into the next byte.
    for (size_t p = 0; p < b.size(); ++p) {
      // Every 48 bytes the literal is closed and a new one opened on the next line; the compiler
      // joins neighbouring literals.
      if (p % 48 == 0) s += p ? "\"\n    \"" : "\n    \"";
      // A byte takes four characters, so 10 becomes a backslash and 012.
      std::snprintf(buf, sizeof buf, "\\%03o", b[p]);
      s += buf;
    }
    s += b.empty() ? " \"\";\n" : "\";\n";
  }
  s += "}  // namespace\n\nconst tagFORMPICTURE FormPictureResources[] = {\n";
  // The length is written out because the data may hold zero bytes and the literal adds one of its
  // own.
  for (size_t i = 0; i < files.size(); ++i)
    s += "    {\"" + files[i].Name + "\", reinterpret_cast<const uint8_t*>(kData" + std::to_string(i) + "), " +
         std::to_string(files[i].Bytes.size()) + "},\n";
  s += "};\nconst int FormPictureResourceCount = " + std::to_string(files.size()) + ";\n";
  return s;
}

}  // namespace tools
