// moviewrite OUT.AVI [silent]: writes a sample movie of three seconds at 320x240 and 30 frames
// a second (a gradient with a moving box, MPEG-4 video), with a tone unless "silent" is given.
#include <cstdio>
#include <cstring>

#include "platform/Files.h"
#include "tools/MovieWriter.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "silent") != 0)) {
    std::fprintf(stderr, "usage: moviewrite OUT.AVI [silent]\n");
    return 2;
  }
  tools::MovieRecipe recipe;
  recipe.Width = 320;
  recipe.Height = 240;
  recipe.FpsNum = 30;
  recipe.Frames = 90;
  recipe.Moving = true;
  recipe.SoundRate = argc == 3 ? 0 : 22050;
  if (!tools::WriteMovie(platform::HostPathToName(argv[1]), recipe)) {
    std::fprintf(stderr, "moviewrite: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
