// The pictures of the game's forms as the program carries them: each picture of
// tools/FormPictures under its resource name, as a Windows bitmap file. formwrite turns them
// into the program's form resources at build time (see shell/FormResources.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct FormPictureFile {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// The menu bar ("MenuBar", "MenuSave", "MenuLoad", "MenuSystem", "MenuMain", "MenuScreen",
// "MenuExit") and the settings page ("SettingsBack", "FontLeft", "FontRight", "TrackPointer").
std::vector<FormPictureFile> FormPictureFiles();

// C++ source defining the form resource table.
std::string FormResourceSource(const std::vector<FormPictureFile>& files);

}  // namespace tools
