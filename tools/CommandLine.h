// The command line of the programs in tools/cli: operands only, besides --help and -h. An
// unknown option is refused before anything is written, so a mistyped option never becomes
// the name of an output file; "--" ends the options for a file whose name begins with '-'.
#pragma once
#include <string>
#include <vector>

namespace tools {

struct ProgramUsage {
  const char* Name;      // "wsmwrite"
  const char* Synopsis;  // the operands: "OUT.WSM"
  const char* Help;      // what the program makes, its arguments and an example
};

// -1 when the program is to run with the operands it was given; otherwise the exit code to
// end with: 0 after the help was printed on stdout (an operand beside --help changes nothing),
// 2 after an unknown option was reported with the usage on stderr.
int ReadCommandLine(int argc, char** argv, const ProgramUsage& usage, std::vector<std::string>& operands);

// Reports operands the program cannot take, with the usage, on stderr; returns 2.
int UsageError(const ProgramUsage& usage, const std::string& message);

}  // namespace tools
