// The window's drawing side: a present target that takes rectangles of a bottom-up picture, as
// the game copies its screen to the window. This is the headless form: it keeps the frame
// (top-down RGB) and a log of every presented rectangle, for tests to compare and save as PNG.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// A picture as the engine stores it: rows bottom-up, pixels blue, green, red (and a fourth
// byte), 1-byte pixels index palette (4-byte entries blue, green, red, 0), 2-byte pixels 5-5-5.
struct SurfaceView {
  const uint8_t* bits = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 3;
  const uint8_t* palette = nullptr;
};

struct PresentRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PresentRect&) const = default;
};

class PresentTarget {
 public:
  PresentTarget(int width, int height);

  // Copies the w x h area at (sx, sy) of the picture to (x, y), clipped to both.
  void Blit(int x, int y, int w, int h, const SurfaceView& src, int sx, int sy);
  // Sets the whole picture at (0, 0) in its own size.
  void SetBits(const SurfaceView& src);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Every rectangle that reached the target, clipped, in order.
  const std::vector<PresentRect>& Presented() const { return presented_; }
  void ClearLog() { presented_.clear(); }
  // 0xRRGGBB of the frame's pixel, 0 outside.
  uint32_t Pixel(int x, int y) const;
  // Top-down rows of width * 3 bytes, red, green, blue.
  const std::vector<uint8_t>& Frame() const { return frame_; }
  // Writes the frame as a PNG file (CP932 name); false on failure.
  bool WritePNG(std::string_view name) const;

  // Movie: the client area's origin in screen coordinates, where movie frames are placed; the
  // window keeps it current as it moves (tests set it).
  int ClientOriginX = 0;
  int ClientOriginY = 0;
  // End of movie.

 private:
  int width_;
  int height_;
  std::vector<uint8_t> frame_;
  std::vector<PresentRect> presented_;
};

// A PNG image of top-down RGB rows (stored, uncompressed), for frames and test output.
std::vector<uint8_t> EncodePNG(const uint8_t* rgb, int width, int height);

}  // namespace platform
