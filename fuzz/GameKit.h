// The game as the program starts it, for the targets of the files the game writes itself (saves,
// settings): the sample data set installed once in a folder of the fuzz folder, the registry
// naming it, and the main form on the headless application, started as the program starts it.
// The seed writer uses it too, so that the seeds are what this game writes.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "FuzzKit.h"
#include "MediaKit.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Ui.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"
#include "shell/Saveload.h"
#include "tools/SampleData.h"

namespace fuzz {

// The install folder (a host path) with the sample data set, made on first use; the
// registry names it. The seed writer leaves a copy of the data set in the build folder
// (MORVANEL_FUZZ_GAME), which is copied: making it anew takes half a minute under the
// sanitizers.
inline const std::string& GameFolder() {
  static const std::string folder = [] {
    const std::string dir = PathOf("game");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bool copied = false;
#ifdef MORVANEL_FUZZ_GAME
    if (std::filesystem::is_regular_file(std::string(MORVANEL_FUZZ_GAME) + "/MORVANEL.SCB", ec)) {
      std::filesystem::copy(MORVANEL_FUZZ_GAME, dir, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive, ec);
      copied = !ec;
    }
#endif
    std::string error;
    if (!copied && !tools::WriteSampleDataSet(dir, error)) {
      std::fprintf(stderr, "fuzz: no sample data set: %s\n", error.c_str());
      std::abort();
    }
    platform::SetRegistryFolder(PathOf("config"));
    platform::RegIniFile reg("Software\\Varn");
    reg.WriteString("Morvanel", "InstPath", platform::HostPathToName(dir));
    return dir;
  }();
  return folder;
}

// A file of the install folder, by its name there.
inline std::string GamePath(std::string_view name) { return GameFolder() + "/" + std::string(name); }

// The messages a start or a load showed: the headless forms keep them until taken.
inline void DropMessages() {
  ui::TakeShowMessageLog();
  platform::TakeMessageBoxLog();
}

// The application, the main form started and the save/load dialog, as the program makes them;
// the pumped sound device of the media targets stands in for the sound card and its clock for
// the system's.
struct Game {
  std::unique_ptr<ui::TApplication> app = std::make_unique<ui::TApplication>();
  TMainForm* form = nullptr;

  Game() {
    GameFolder();
    Sound();
    app->Title = kGameTitle;
    form = app->CreateForm<TMainForm>();
    form->FormCreate(form);
    if (!app->Terminated()) app->CreateForm<TSaveLoadForm>(form);
    DropMessages();
  }
  ~Game() {
    // The forms go with the application, which owns them.
    app.reset();
    DropMessages();
  }
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  bool Started() const { return form->StartupFinished; }
};

// Plays as a player who keeps clicking would see it: steps with the clock moving on by ms, a
// click every third step, an idle player resumed, the sound played now and then. Stops early
// when the player stops or when until says so.
template <class Until>
inline void PlaySteps(TSceanePlayer& p, int steps, uint32_t ms, Until until) {
  for (int i = 0; i < steps; ++i) {
    if (!p.Step(true)) break;
    Sound().Advance(ms);
    if (i % 3 == 2) p.Advance();
    if (i % 8 == 7) Sound().Play(20);
    if (until()) break;
    if (p.State == psIdle) p.Resume();
  }
}

inline void PlaySteps(TSceanePlayer& p, int steps, uint32_t ms = 50) {
  PlaySteps(p, steps, ms, [] { return false; });
}

// Save files as the save target takes them: without the thumbnail and the zero tail, whose
// bytes no reader looks into (only their length counts); the target puts them back.
inline constexpr size_t kSaveHeader = 324, kSaveTail = 4096;

inline std::vector<uint8_t> SaveFileFromInput(const uint8_t* data, size_t size, size_t thumb) {
  std::vector<uint8_t> file(data, data + (size < kSaveHeader ? size : kSaveHeader));
  if (size < kSaveHeader) return file;
  for (size_t i = 0; i < thumb; ++i) file.push_back(static_cast<uint8_t>(i * 7 / 3));
  file.insert(file.end(), data + kSaveHeader, data + size);
  file.resize(file.size() + kSaveTail);
  return file;
}

inline std::vector<uint8_t> InputFromSaveFile(const std::vector<uint8_t>& file, size_t thumb) {
  if (file.size() < kSaveHeader + thumb + kSaveTail) return file;
  std::vector<uint8_t> input(file.begin(), file.begin() + kSaveHeader);
  input.insert(input.end(), file.begin() + static_cast<std::ptrdiff_t>(kSaveHeader + thumb), file.end() - kSaveTail);
  return input;
}

}  // namespace fuzz
