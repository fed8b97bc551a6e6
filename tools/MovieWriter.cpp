#include "tools/MovieWriter.h"

#include <cmath>

#include "platform/Reader.h"

namespace tools {

uint32_t MovieFrameColour(int i) {
  static constexpr uint32_t kColours[] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E020, 0xE020E0,
                                          0x20E0E0, 0xF0F0F0, 0x808080, 0xE08020, 0x2080E0};
  constexpr int n = sizeof kColours / sizeof kColours[0];
  return kColours[((i % n) + n) % n];
}

std::vector<uint8_t> MovieBytes(const MovieSpec& spec) {
  platform::MovieClip clip;
  clip.Width = spec.Width;
  clip.Height = spec.Height;
  clip.FpsNum = spec.FpsNum;
  clip.FpsDen = spec.FpsDen;
  clip.Video = spec.Video;
  const size_t w = static_cast<size_t>(spec.Width), h = static_cast<size_t>(spec.Height);
  for (int i = 0; i < spec.Frames; ++i) {
    std::vector<uint8_t> f(w * h * 3);
    if (!spec.Moving) {
      uint32_t c = MovieFrameColour(i);
      for (size_t p = 0; p < w * h; ++p) {
        f[p * 3] = static_cast<uint8_t>(c >> 16);
        f[p * 3 + 1] = static_cast<uint8_t>(c >> 8);
        f[p * 3 + 2] = static_cast<uint8_t>(c);
      }
    } else {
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
  if (spec.SoundRate > 0) {
    clip.AudioRate = spec.SoundRate;
    clip.AudioChannels = spec.SoundChannels;
    int64_t ms = spec.SoundMs >= 0 ? spec.SoundMs
                                   : static_cast<int64_t>(spec.Frames) * 1000 * spec.FpsDen / spec.FpsNum;
    size_t n = static_cast<size_t>(ms * spec.SoundRate / 1000);
    clip.Audio.resize(n * static_cast<size_t>(spec.SoundChannels));
    for (size_t s = 0; s < n; ++s) {
      double v = std::sin(2.0 * 3.14159265358979 * spec.ToneHz * static_cast<double>(s) / spec.SoundRate);
      for (int c = 0; c < spec.SoundChannels; ++c)
        clip.Audio[s * spec.SoundChannels + c] = static_cast<int16_t>(v * spec.Amplitude);
    }
  }
  std::vector<uint8_t> out;
  if (!platform::EncodeMovie(clip, out)) out.clear();
  return out;
}

bool WriteMovie(std::string_view name, const MovieSpec& spec) {
  std::vector<uint8_t> bytes = MovieBytes(spec);
  if (bytes.empty()) return false;
  platform::Writer w;
  w.Bytes(bytes.data(), bytes.size());
  return w.SaveToFile(name);
}

}  // namespace tools
