// The whole game on the sample data set, through the program's own entry:
// - headless, skipping (Ctrl held) from the start to the end of the story: real time of the
//   run against the game time it covers;
// - headless, the first chapter with each page clicked on once it is typed: the real time of the
//   frames begun while text types, as a share of a frame's 33 ms;
// - the built program on a virtual display (Xvfb): the real time from starting it to its first
//   frame of the game, and, waiting at the prologue's first page for a click, its processor
//   time over 10 s as a share of one core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFolder.h"
#include "platform/Headless.h"
#include "platform/InstanceLock.h"
#include "platform/Registry.h"
#include "shell/Main.h"
#include "tools/SampleData.h"

namespace {

// The sample game installed once in the bench folder, named by the registry of that folder.
const std::string& Installed() {
  static std::string folder = [] {
    std::string f = bench::TempFile("game");
    std::string error;
    if (!tools::WriteSampleDataSet(f, error)) std::fprintf(stderr, "sample data set: %s\n", error.c_str());
    platform::SetRegistryFolder(bench::TempFile("config/morvanel"));
    platform::RegIniFile("Software\\Varn").WriteString("Morvanel", "InstPath", f);
    ::mkdir(bench::TempFile("run").c_str(), 0700);
    platform::SetLockFolder(bench::TempFile("run"));
    return f;
  }();
  return folder;
}

struct Run {
  int code = -1;
  double firstFrameMs = 0, endMs = 0;
  int frames = 0;
  int typingFrames = 0;
  double typingMs = 0;
  double settleMs = 0;  // of endMs, waiting for the sound's threads: not work
  uint32_t gameMs = 0;
};

// One scripted headless run from a fresh settings file.
Run PlayHeadless(const std::string& script) {
  platform::SetHeadless(true);
  const std::string game = Installed();
  std::remove((game + "/MorvanelX.SAV").c_str());
  const std::string file = bench::TempFile("script.txt"), record = bench::TempFile("record");
  std::ofstream(file, std::ios::trunc) << script;
  std::vector<std::string> args = {"Morvanel", "--script", file, "--record", record};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run r;
  r.code = MorvanelMain(static_cast<int>(args.size()), argv.data());
  std::ifstream timing(record + "/timing.log");
  std::string word, unit;
  timing >> word >> word >> r.firstFrameMs >> unit >> word >> r.endMs >> unit >> word >> r.frames >> word >> word >>
      r.typingFrames >> word >> r.typingMs >> unit >> word >> word >> word >> word >> word >> r.settleMs;
  std::ifstream log(record + "/run.log");
  for (std::string line; std::getline(log, line);) r.gameMs = static_cast<uint32_t>(std::stoul(line));
  return r;
}

const char* const kSkipped = R"(
keydown CONTROL
through
click 510 257
through
click 210 185
through
click 445 415
through
click 500 390
through
click 430 170
through
click 300 205
through
click 300 205
through
click 300 269
through
until end
close
)";

void BM_GameSkippingStartToEnd(benchmark::State& state) {
  Run r;
  for (auto _ : state) r = PlayHeadless(kSkipped);
  if (r.code != 0) state.SkipWithError("the run did not end as it should");
  const double work = r.endMs - r.settleMs;
  state.counters["game_s"] = r.gameMs / 1000.0;
  state.counters["real_s"] = r.endMs / 1000.0;
  state.counters["work_s"] = work / 1000.0;
  state.counters["game_time_per_work_time"] = work > 0 ? r.gameMs / work : 0;
}
BENCHMARK(BM_GameSkippingStartToEnd)->Unit(benchmark::kSecond)->Iterations(1);

void BM_FrameWhileTextTypes(benchmark::State& state) {
  std::string script = "through\nclick 510 257\n";
  for (int i = 0; i < 8; ++i) script += "until click\nkey RETURN\n";
  script += "close\n";
  Run r;
  for (auto _ : state) r = PlayHeadless(script);
  if (r.code != 0 || r.typingFrames == 0) state.SkipWithError("the run did not end as it should");
  const double perFrame = r.typingMs / r.typingFrames;
  state.counters["typing_frames"] = r.typingFrames;
  state.counters["ms_per_frame"] = perFrame;
  state.counters["share_of_33ms"] = perFrame / 33.0;
}
BENCHMARK(BM_FrameWhileTextTypes)->Unit(benchmark::kSecond)->Iterations(1);

// ---- The real program on a virtual display ----

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int keepFd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  if (keepFd < 0) ::dup2(null, 2);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Processor time of a process so far, in clock ticks.
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), {});
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

void BM_WaitingForAClickOnADisplay(benchmark::State& state) {
  const std::string game = Installed();
  std::remove((game + "/MorvanelX.SAV").c_str());
  // A display of our own: Xvfb tells the number it took on a pipe.
  int fds[2];
  if (::pipe(fds) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                            "tcp"},
                           {}, fds[1]);
  ::close(fds[1]);
  char buf[16] = {};
  const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  if (n <= 0) {
    state.SkipWithError("no Xvfb");
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return;
  }
  const std::string display = ":" + std::string(buf, static_cast<size_t>(n)).substr(0, std::string(buf).find('\n'));
  double share = 0, firstFrame = -1;
  // The game's second frame is its first with the game's picture: the run marks it.
  const std::string script = bench::TempFile("display.txt"), shot = bench::TempFile("display/first.png");
  std::ofstream(script, std::ios::trunc) << "frames 1\nshot first\n";
  for (auto _ : state) {
    std::remove(shot.c_str());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn({MORVANEL_EXE, "--script", script, "--record", bench::TempFile("display")},
                            {"DISPLAY=" + display, "MORVANEL_HEADLESS=0", "SDL_AUDIODRIVER=dummy",
                             "XDG_CONFIG_HOME=" + bench::TempFile("config"), "XDG_RUNTIME_DIR=" + bench::TempFile("run")});
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      if (::access(shot.c_str(), F_OK) == 0) {
        firstFrame = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The prologue's first page is typed in two seconds; then the game waits for a click.
    std::this_thread::sleep_until(start + std::chrono::seconds(4));
    const long before = CpuTicks(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long after = CpuTicks(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (before < 0 || after < 0) state.SkipWithError("the game did not run");
    share = (after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::kill(xvfb, SIGTERM);
  ::waitpid(xvfb, nullptr, 0);
  state.counters["share_of_one_core"] = share;
  state.counters["first_frame_ms"] = firstFrame;
}
BENCHMARK(BM_WaitingForAClickOnADisplay)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
