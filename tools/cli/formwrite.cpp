// formwrite: writes the pictures of the game's forms as C++ source (the build runs it), and
// the pictures as files to look at.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "tools/BitmapWriter.h"
#include "tools/CommandLine.h"
#include "tools/FormResources.h"

namespace {

const tools::ProgramUsage kUsage = {
    "formwrite", "OUT.cpp [BMP-FOLDER]",
    "Writes the C++ source of the pictures the game's forms carry (the menu bar, its six\n"
    "button strips, the settings page's background, font arrows and slider pointer), as the\n"
    "build compiles them into the game program.\n"
    "\n"
    "  OUT.cpp     the source file to write; an existing file is replaced\n"
    "  BMP-FOLDER  also write each picture as NAME.bmp into this existing folder\n"
    "\n"
    "Example:\n"
    "  formwrite forms.cpp\n"
    "  formwrite forms.cpp /tmp/forms\n"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (int rc = tools::ReadCommandLine(argc, argv, kUsage, args); rc >= 0) return rc;
  if (args.empty() || args.size() > 2) return tools::UsageError(kUsage, "expects an output file");
  const auto files = tools::FormPictureFiles();
  // Written aside and renamed, so a build never compiles half a file.
  const std::string source = tools::FormResourceSource(files);
  if (!platform::ReplaceFile(platform::HostPathToName(args[0]), source.data(), source.size())) {
    std::fprintf(stderr, "formwrite: cannot write %s\n", args[0].c_str());
    return 1;
  }
  if (args.size() == 2)
    for (const auto& f : files) {
      const std::string name = args[1] + "/" + f.Name + ".bmp";
      if (!tools::WriteFileBytes(platform::HostPathToName(name), f.Bytes)) {
        std::fprintf(stderr, "formwrite: cannot write %s\n", name.c_str());
        return 1;
      }
    }
  return 0;
}
