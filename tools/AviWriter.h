// A small AVI writer for the media player's AVI path tests: uncompressed 24-bit frames
// ("vids", bottom-up DIB rows) and an optional "auds" stream of PCM or IMA ADPCM, interleaved
// in "movi", with an "idx1" index.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace tools {

struct AviMovie {
  int width = 32;
  int height = 24;
  int frames = 100;
  int fps = 15;
  // Colour (0xRRGGBB) of every pixel of a frame; by default a frame's number in the red and
  // green bytes, so a reader can tell which frame it got.
  std::function<uint32_t(int frame, int x, int y)> pixel;
  bool hasVideo = true;
  // Audio: the format block (WAVEFORMATEX plus extra bytes) and the stream's bytes, whole
  // blocks of the format's block align. Empty format: no audio stream.
  std::vector<uint8_t> audioFormat;
  std::vector<uint8_t> audio;

  std::vector<uint8_t> Build() const;
  bool Save(std::string_view name) const;
};

// The default frame colour: frame number f gives 0x(f & 0xFF)(f >> 8 & 0xFF)40.
uint32_t AviFrameColour(int frame);

}  // namespace tools
