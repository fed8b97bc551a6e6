// samplewrite FOLDER: writes the sample game's data set into FOLDER (made when missing): the
// scenario MORVANEL.SCB, the archives MORVANEL.ARC and MORVANEL.BMX, the sound effects
// MORVANEL.WRC, the voices MORVANEL.vpk, the music MORVANEL.WSM and the movie MOONRISE.AVI.
// Point the game's install folder at it to play. With "--pictures DIR" it writes every picture
// of the set as PNG into DIR instead, to look at.
#include <cstdio>
#include <string>

#include "tools/SampleData.h"

int main(int argc, char** argv) {
  std::string error;
  if (argc == 3 && std::string(argv[1]) == "--pictures") {
    if (!tools::WriteSamplePictures(argv[2], error)) {
      std::fprintf(stderr, "samplewrite: %s\n", error.c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: samplewrite FOLDER | samplewrite --pictures DIR\n");
    return 2;
  }
  if (!tools::WriteSampleDataSet(argv[1], error)) {
    std::fprintf(stderr, "samplewrite: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
