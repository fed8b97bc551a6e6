// Small test movies: solid frames in distinct colours (or a moving picture for timing), with
// or without a tone, encoded as MPEG-4 or MJPEG video and PCM sound in an AVI file.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Movie.h"

namespace tools {

struct MovieRecipe {
  int Width = 64, Height = 48;
  int Frames = 10;
  int FpsNum = 10, FpsDen = 1;
  platform::MovieClip::Codec Video = platform::MovieClip::Codec::Mpeg4;
  bool Moving = false;       // a gradient with a moving box instead of solid colours
  int SoundRate = 22050;     // 0: no sound stream
  int SoundChannels = 2;
  int ToneHz = 440;
  int SoundMs = -1;          // length of the tone; -1: as long as the video
  int16_t Amplitude = 8000;
};

// 0xRRGGBB of solid frame i; neighbours differ strongly in every channel that changes.
uint32_t MovieFrameColour(int i);

// The encoded movie; empty when encoding failed.
std::vector<uint8_t> MovieBytes(const MovieRecipe& recipe);
// Writes it to a file (CP932 name); false on failure.
bool WriteMovie(std::string_view name, const MovieRecipe& recipe);

}  // namespace tools
