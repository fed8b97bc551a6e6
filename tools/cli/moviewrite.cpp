// moviewrite: writes a sample movie for the game's movie playback.
#include <cstdio>

#include "platform/Files.h"
#include "tools/CommandLine.h"
#include "tools/MovieWriter.h"

namespace {

const tools::ProgramUsage kUsage = {
    "moviewrite", "OUT.AVI [silent]",
    "Writes a sample movie of 3 seconds: 320x240 pixels at 30 frames a second, a colour\n"
    "gradient with a box moving across it, MPEG-4 video in an AVI file, with a 440 Hz tone\n"
    "as 22050 Hz 16-bit stereo PCM sound.\n"
    "\n"
    "  OUT.AVI   the movie file to write; an existing file is replaced\n"
    "  silent    leave the sound out (the movie then has no sound stream)\n"
    "\n"
    "Example:\n"
    "  moviewrite opening.avi\n"
    "  moviewrite quiet.avi silent\n"};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  // A negative result means the arguments are ready in args; otherwise it is the exit status.
  if (int rc = tools::ReadCommandLine(argc, argv, kUsage, args); rc >= 0) return rc;
  if (args.empty() || args.size() > 2) return tools::UsageError(kUsage, "expects an output file");
  // The word must match exactly, case included, and a wrong one is refused before the output file
  // is touched.
  if (args.size() == 2 && args[1] != "silent")
    return tools::UsageError(kUsage, "the second argument can only be 'silent', not '" + args[1] + "'");
  tools::MovieRecipe recipe;
  recipe.Width = 320;
  recipe.Height = 240;
  recipe.FpsNum = 30;
  // 90 frames at 30 a second make the 3 seconds the help text promises.
  recipe.Frames = 90;
  recipe.Moving = true;
  // Two arguments can only mean 'silent' after the check above, so the count alone decides; a rate
  // of 0 asks for no sound.
  recipe.SoundRate = args.size() == 2 ? 0 : 22050;
  if (!tools::WriteMovie(platform::HostPathToName(args[0]), recipe)) {
    std::fprintf(stderr, "moviewrite: cannot write %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}
