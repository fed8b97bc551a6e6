// Opening the save/load dialog: the 50 lines built from the slot files (50 stats, 50 header
// reads) and the newest slot's thumbnail shown, with all 50 slots saved. The page cache of
// every slot file is dropped before each opening, so the files come from the disk as on the
// first opening after a start. The share of a 33 ms frame it takes is reported as "frame%":
// the frame loop runs on while the dialog is open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bench/BenchFolder.h"
#include "platform/Files.h"
#include "platform/Headless.h"
#include "platform/Ui.h"
#include "shell/Main.h"
#include "shell/Saveload.h"
#include "tools/SaveFileWriter.h"

namespace {

void DropCache(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

void BM_OpenTheDialogOnFiftySlots(benchmark::State& state) {
  platform::ScopedHeadless headless(true);
  const std::string folder = bench::TempFolder();
  for (int n = 0; n < TSaveLoadForm::kSlots; ++n) {
    tools::SlotFile f{.Chapter = "Chapter " + std::to_string(n), .Comment = "comment",
                      .Thumb = [n](int x, int y) { return static_cast<uint32_t>(x * 3 + y * 5 + n); }};
    tools::WriteSlotFile(platform::HostPathToName(folder + "/MORVANEL" + std::to_string(n) + ".Sav"), f,
                         1000000000 + n * 10);
  }
  platform::Window window;
  ui::TApplication app(&window);
  TMainForm main;
  main.SaveFolder = platform::HostPathToName(folder + "/");
  TSaveLoadForm dialog(&app, &main);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int n = 0; n < TSaveLoadForm::kSlots; ++n) DropCache(folder + "/MORVANEL" + std::to_string(n) + ".Sav");
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    dialog.RefreshList();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["frame%"] = 100.0 * seconds / static_cast<double>(state.iterations()) / 0.033;
}

BENCHMARK(BM_OpenTheDialogOnFiftySlots)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
