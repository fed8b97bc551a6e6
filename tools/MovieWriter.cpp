/*
 * Synthesises a short movie from a recipe: raw RGB frames and interleaved 16-bit samples are
 * gathered in one clip, which the platform encoder then turns into file bytes. An empty result is
 * the failure signal throughout, and saving checks it before a file is touched. The pictures
 * depend only on the frame index and the recipe, so a given frame can be predicted by a test.
 */
#include "tools/MovieWriter.h"

#include <cmath>

#include "platform/Reader.h"

namespace tools {

uint32_t MovieFrameColour(int i) {
  static constexpr uint32_t kColours[] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E020, 0xE020E0,
                                          0x20E0E0, 0xF0F0F0, 0x808080, 0xE08020, 0x2080E0};
  constexpr int n = sizeof kColours / sizeof kColours[0];
  // The second modulo keeps negative indices in range: -1 gives (-1 + 10) % 10 = 9.
  return kColours[((i % n) + n) % n];
}

std::vector<uint8_t> MovieBytes(const MovieRecipe& recipe) {
  platform::MovieClip clip;
  clip.Width = recipe.Width;
  clip.Height = recipe.Height;
  clip.FpsNum = recipe.FpsNum;
  clip.FpsDen = recipe.FpsDen;
  clip.Video = recipe.Video;
  const size_t w = static_cast<size_t>(recipe.Width), h = static_cast<size_t>(recipe.Height);
  for (int i = 0; i < recipe.Frames; ++i) {
    std::vector<uint8_t> f(w * h * 3);
    if (!recipe.Moving) {
      uint32_t c = MovieFrameColour(i);
      for (size_t p = 0; p < w * h; ++p) {
        f[p * 3] = static_cast<uint8_t>(c >> 16);
        f[p * 3 + 1] = static_cast<uint8_t>(c >> 8);
        f[p * 3 + 2] = static_cast<uint8_t>(c);
      }
    } else {
      // The box moves 4 pixels a frame and wraps before leaving the picture: at width 64 it is
      // back at 0 on frame 8. Widths up to 32 use modulo 1, which pins it to the left edge and
      // avoids a modulo by zero.
      size_t bx = (static_cast<size_t>(i) * 4) % (w > 32 ? w - 32 : 1);
      size_t by = h / 3;
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          uint8_t* px = &f[(y * w + x) * 3];
          bool box = x >= bx && x < bx + 32 && y >= by && y < by + 32;
          px[0] = box ? 255 : static_cast<uint8_t>(x * 255 / w);
          px[1] = box ? 255 : static_cast<uint8_t>(y * 255 / h);
          px[2] = box ? 0 : static_cast<uint8_t>((x + y + static_cast<size_t>(i) * 3) & 0xFF);
        }
    }
    clip.Frames.push_back(std::move(f));
  }
  if (recipe.SoundRate > 0) {
    clip.AudioRate = recipe.SoundRate;
    clip.AudioChannels = recipe.SoundChannels;
    // By default 10 frames at 10/1 fps give 1000 ms, so 22050 samples per channel. FpsNum must not
    // be zero here.
    int64_t ms = recipe.SoundMs >= 0 ? recipe.SoundMs
                                   : static_cast<int64_t>(recipe.Frames) * 1000 * recipe.FpsDen / recipe.FpsNum;
    size_t n = static_cast<size_t>(ms * recipe.SoundRate / 1000);
    clip.Audio.resize(n * static_cast<size_t>(recipe.SoundChannels));
    for (size_t s = 0; s < n; ++s) {
      double v = std::sin(2.0 * 3.14159265358979 * recipe.ToneHz * static_cast<double>(s) / recipe.SoundRate);
      for (int c = 0; c < recipe.SoundChannels; ++c)
        clip.Audio[s * recipe.SoundChannels + c] = static_cast<int16_t>(v * recipe.Amplitude);
    }
  }
  std::vector<uint8_t> out;
  // Drops whatever a failed encode left behind, since callers take non-empty bytes as success.
  if (!platform::EncodeMovie(clip, out)) out.clear();
  return out;
}

bool WriteMovie(std::string_view name, const MovieRecipe& recipe) {
  std::vector<uint8_t> bytes = MovieBytes(recipe);
  if (bytes.empty()) return false;
  platform::Writer w;
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(name);
}

}  // namespace tools
