// Runs a built program as a user would start it: its arguments, a current folder, a few
// variables added to the environment, and what it wrote on stdout and stderr.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
  int exitCode = -1;  // -1 when it did not end by itself
  int killedBy = 0;   // the signal that ended it
  double endMs = 0;   // from the signal sent to its end
  std::string out, err;
};

// A signal sent to the program after a while; one that has not ended within the limit after it
// is killed.
struct ProgramSignal {
  int number = SIGTERM;
  int afterMs = 1000;
  int limitMs = 10000;
};

inline ProgramRun RunProgram(const std::string& exe, const std::vector<std::string>& args,
                             const std::string& cwd,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const std::string& scratch, const ProgramSignal* signal = nullptr) {
  const std::string outFile = scratch + "/.stdout", errFile = scratch + "/.stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ProgramRun r;
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  bool ended = false;
  if (pid > 0 && signal) {
    using Clock = std::chrono::steady_clock;
    auto wait = [&](int ms) {
      const auto until = Clock::now() + std::chrono::milliseconds(ms);
      while (Clock::now() < until)
        if (::waitpid(pid, &status, WNOHANG) == pid) return true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return false;
    };
    ended = wait(signal->afterMs);
    if (!ended) {
      ::kill(pid, signal->number);
      const auto sent = Clock::now();
      ended = wait(signal->limitMs);
      r.endMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      if (!ended) ::kill(pid, SIGKILL);
    }
  }
  if (pid > 0 && (ended || ::waitpid(pid, &status, 0) == pid)) {
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.killedBy = WTERMSIG(status);
  }
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  r.out = read(outFile);
  r.err = read(errFile);
  ::unlink(outFile.c_str());
  ::unlink(errFile.c_str());
  return r;
}
