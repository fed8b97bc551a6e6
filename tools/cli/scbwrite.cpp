// scbwrite: compiles a scenario source into a compiled scenario file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "tools/CommandLine.h"
#include "tools/ScenarioWriter.h"

namespace {

// The backslashes in the example are doubled so that the help shows \n and \t as typed text, which
// the shell's printf then turns into line breaks and tabs.
const tools::ProgramUsage kUsage = {
    "scbwrite", "SOURCE.txt OUT.SCB",
    "Compiles a scenario source into a compiled scenario file such as MORVANEL.SCB, the\n"
    "file the scene player runs. The source is UTF-8 text: chapters opened by '~chapter\n"
    "NAME', TAB-led lines of text, and command lines (tools/README.md describes them).\n"
    "The first line that does not compile is reported by its number, and nothing is written.\n"
    "\n"
    "  SOURCE.txt   the scenario source to read\n"
    "  OUT.SCB      the compiled scenario to write; an existing file is replaced\n"
    "\n"
    "Example:\n"
    "  printf '~chapter start\\n\\tGood evening.\\n.exit\\n' > start.txt\n"
    "  scbwrite start.txt MORVANEL.SCB\n"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (int rc = tools::ReadCommandLine(argc, argv, kUsage, args); rc >= 0) return rc;
  // Both paths are required, as there is no default output name.
  if (args.size() != 2) return tools::UsageError(kUsage, "expects a source file and an output file");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scbwrite: cannot read %s\n", args[0].c_str());
    return 1;
  }
  std::stringstream text;
  // An empty source inserts nothing and sets the stream's fail bit, but str() still returns an
  // empty string, so Compile is the one to judge it.
  text << in.rdbuf();
  TScenarioWriter writer;
  // Compiling finishes before the output is opened, so a source with an error leaves an existing
  // scenario file as it was. The message starts with the source's path because the fault lies
  // there.
  if (!writer.Compile(text.str())) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), writer.Error.c_str());
    return 1;
  }
  if (!writer.Save(platform::HostPathToName(args[1]))) {
    std::fprintf(stderr, "scbwrite: cannot write %s\n", args[1].c_str());
    return 1;
  }
  return 0;
}
