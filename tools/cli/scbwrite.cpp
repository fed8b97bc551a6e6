// scbwrite SOURCE.txt OUT.SCB: compiles a UTF-8 scenario source into a compiled scenario file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Files.h"
#include "tools/ScenarioWriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scbwrite SOURCE.txt OUT.SCB\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "scbwrite: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  TScenarioWriter writer;
  if (!writer.Compile(text.str())) {
    std::fprintf(stderr, "%s: %s\n", argv[1], writer.Error.c_str());
    return 1;
  }
  if (!writer.Save(platform::HostPathToName(argv[2]))) {
    std::fprintf(stderr, "scbwrite: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
