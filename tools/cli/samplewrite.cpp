// samplewrite: writes the sample game's data set, or its pictures to look at.
#include <cstdio>
#include <string>

#include "tools/CommandLine.h"
#include "tools/SampleData.h"

namespace {

const tools::ProgramUsage kUsage = {
    "samplewrite", "FOLDER [pictures]",
    "Writes the data set of the sample game, a short original story in Japanese drawn and\n"
    "synthesised by the writers: the compiled scenario MORVANEL.SCB, the resource archive\n"
    "MORVANEL.ARC (window pictures, command bar, menus, name plates, faces, sprite sets), the\n"
    "image archive MORVANEL.BMX, the sound effects MORVANEL.WRC, the voices MORVANEL.vpk, the\n"
    "music MORVANEL.WSM and the movie MOONRISE.AVI (about 15 MB in all). Point the game's\n"
    "install folder at it to play.\n"
    "\n"
    "  FOLDER    the folder to write into; made when missing, files in it replaced\n"
    "  pictures  write every picture of the set as PNG into FOLDER instead, to look at\n"
    "\n"
    "Example:\n"
    "  samplewrite ~/morvanel-sample\n"
    "  samplewrite /tmp/sample-pictures pictures\n"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  // Only a negative result goes on to the writing; 0 or more ends the program with that status.
  if (int rc = tools::ReadCommandLine(argc, argv, kUsage, args); rc >= 0) return rc;
  if (args.empty() || args.size() > 2) return tools::UsageError(kUsage, "expects a folder");
  // Checked before anything is written, so a misspelt word cannot start writing the full data set
  // into the folder.
  if (args.size() == 2 && args[1] != "pictures")
    return tools::UsageError(kUsage, "the second argument can only be 'pictures', not '" + args[1] + "'");
  std::string error;
  // The second argument is known to be 'pictures' here, so its presence alone picks the writer.
  // Both take the same folder and report through the same error string, which lets one failure
  // branch serve them.
  bool ok = args.size() == 2 ? tools::WriteSamplePictures(args[0], error) : tools::WriteSampleDataSet(args[0], error);
  if (!ok) {
    std::fprintf(stderr, "samplewrite: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
