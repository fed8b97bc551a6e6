// The pieces the sample data set is assembled from: its pictures (SamplePictures.cpp) and its
// sounds (SampleSounds.cpp). Names are CP932.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/BalWriter.h"
#include "tools/MbfWriter.h"
#include "tools/SamplePaint.h"
#include "tools/WsmWriter.h"

namespace tools::sample {

struct Picture {
  std::string Name;
  paint::Canvas Image;
  int OffsetX = 0, OffsetY = 0;
  bool Compressed = false;  // a "BC" record
};

// The bitmap record of a picture (its placement offset included).
std::vector<uint8_t> Record(const Picture& p);

// The image archive's pictures.
std::vector<Picture> ArchivePictures();
// The window pictures, by their archive names.
std::vector<Picture> WindowPictures();
// Image packs: the entries of each, by pack file name ("TITLE.mbf", "NAMES.mbf", ...), with
// the pack's base image when it has one.
struct Pack {
  std::string File;
  std::vector<Picture> Entries;
  bool HasBase = false;
  Picture Base{"", paint::Canvas(1, 1, 24)};
};
std::vector<Pack> Packs();
// Sprite sets, by file name.
struct Sprites {
  std::string File;
  BalSet Set;
};
std::vector<Sprites> SpriteSets();

// Sounds.
struct Sound {
  std::string Name;
  std::vector<uint8_t> Wave;  // a RIFF WAVE image
};
std::vector<Sound> Effects();
// A voice for a line of the given speaker key ("HAZU", "MIOS", "SAKA") of n characters.
std::vector<uint8_t> Voice(const std::string& speaker, int characters, uint32_t seed, bool compressed);
WsmFile Music();

// Screen positions shared by the pictures and the sprite sets.
struct Spot {
  int X, Y;
};
Spot MouthOf(const std::string& who);  // "HAZU" or "MIOS": the mouth on the screen
Spot GardenMoon();

}  // namespace tools::sample
