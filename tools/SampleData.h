// The sample data set: a short original game of our own, "霧月館" in miniature, with every
// data file the game reads, all made here: the compiled scenario, the resource archive (window
// pictures, the command bar, menus, image packs, name plates, faces, sprite sets), the image
// archive, the sound-effect container, the voice pack, the music file and a movie. Pictures
// are drawn in code, sounds synthesised. samplewrite writes it into a folder.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ScenarioWriter.h"

namespace tools {

struct SampleFile {
  std::string Name;  // as it goes into the install folder
  std::vector<uint8_t> Bytes;
};

// The scenario's source (UTF-8, the scenario writer's form) and a writer with it compiled.
std::string SampleScenarioSource();
bool CompileSampleScenario(TScenarioWriter& writer);

// A way through the game for scripted runs: the chapter a game starts at and, in order, the
// targets taken each time the scenario waits for a choice, a button or a menu item.
struct SampleRoute {
  std::string Name;
  std::string Chapter;               // CP932
  std::vector<std::string> Targets;  // CP932 labels or "@chapter"
  bool EndsByExit = false;           // the route ends at the statement "exit", not the script's end
};
std::vector<SampleRoute> SampleRoutes();

// Every file of the data set; false with error set when a part cannot be made.
bool BuildSampleDataSet(std::vector<SampleFile>& files, std::string& error);
// Builds the data set into a folder (host path, made when missing).
bool WriteSampleDataSet(const std::string& folder, std::string& error);

// Every picture of the data set as PNG (alpha over a grey checkerboard), to look at.
bool WriteSamplePictures(const std::string& folder, std::string& error);

// Parts, for tests.
struct SampleArchiveMember {
  std::string Name;  // CP932
  std::vector<uint8_t> Data;
};
std::vector<SampleArchiveMember> SampleArchiveMembers();

}  // namespace tools
