/*
 * Sorts the arguments into operands and options in one left-to-right pass, then prints help to
 * stdout or errors to stderr.
 */
#include "tools/CommandLine.h"

#include <cstdio>
#include <string_view>

namespace tools {

namespace {

void PrintUsageLine(std::FILE* out, const ProgramUsage& usage) {
  std::fprintf(out, "usage: %s %s\n", usage.Name, usage.Synopsis);
}

}  // namespace

int ReadCommandLine(int argc, char** argv, const ProgramUsage& usage, std::vector<std::string>& operands) {
  operands.clear();
  bool optionsEnded = false;
  const char* unknown = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // A lone "-" and an empty argument are operands, and empty() must be tested before a[0] is
    // read.
    if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
      operands.emplace_back(a);
    } else if (a == "--") {
      optionsEnded = true;
    } else if (a == "--help" || a == "-h") {
      // Help wins over everything else on the line, even an unknown option before it.
      PrintUsageLine(stdout, usage);
      std::fprintf(stdout, "\n%s", usage.Help);
      // The flush brings a failed write of the help to light, which then ends the program with 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (!unknown) {
      // Only the first unknown option is kept, and reporting waits for the end of the loop so that
      // a later --help is still seen.
      unknown = argv[i];
    }
  }
  if (unknown) return UsageError(usage, std::string("unknown option '") + unknown + "'");
  return -1;
}

int UsageError(const ProgramUsage& usage, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", usage.Name, message.c_str());
  PrintUsageLine(stderr, usage);
  std::fprintf(stderr, "Try '%s --help' for more.\n", usage.Name);
  return 2;
}

}  // namespace tools
