// A small painter for the sample data set's pictures: gradients, soft shapes, polygons, fog
// and anti-aliased Japanese text, on the bitmap writer's pictures (24 bits, or 32 bits with
// straight alpha). Colours are 0xRRGGBB; alphas 0 to 1.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "tools/BitmapWriter.h"

namespace tools::paint {

struct P {
  double x, y;
};

uint32_t Mix(uint32_t a, uint32_t b, double t);
uint32_t Scale(uint32_t c, double f);

class Canvas {
 public:
  Canvas(int width, int height, int bits);
  int W() const { return img.width; }
  int H() const { return img.height; }

  // Reads and writes pixel (x, y), y from the top; alpha is 1 for 24 bits.
  uint32_t Get(int x, int y) const;
  double Alpha(int x, int y) const;
  void Set(int x, int y, uint32_t rgb, double alpha = 1);
  // Paints colour over the pixel with coverage a (straight alpha "over").
  void Blend(int x, int y, uint32_t rgb, double a);

  // Every pixel from a function of its position.
  void Each(const std::function<uint32_t(int x, int y)>& f);
  void VGradient(uint32_t top, uint32_t bottom, int y0 = 0, int y1 = -1);
  void Rect(double l, double t, double r, double b, uint32_t rgb, double a = 1);
  void RoundRect(double l, double t, double r, double b, double radius, uint32_t rgb, double a = 1);
  // A disc whose edge fades over `soft` pixels.
  void Disc(double cx, double cy, double r, uint32_t rgb, double a = 1, double soft = 1);
  void Ellipse(double cx, double cy, double rx, double ry, uint32_t rgb, double a = 1);
  // A glow: alpha falls from a at the centre to 0 at r.
  void Glow(double cx, double cy, double r, uint32_t rgb, double a);
  void Polygon(const std::vector<P>& points, uint32_t rgb, double a = 1);
  void Line(P from, P to, double width, uint32_t rgb, double a = 1);
  // Drifting fog: value noise of the seed, denser towards y1.
  void Fog(uint32_t seed, uint32_t rgb, double density, int y0 = 0, int y1 = -1, double scale = 90);
  // Points of light: n stars of the seed above horizon.
  void Stars(uint32_t seed, int n, int horizon);
  // CP932 text with its cell's top-left at (x, y), in a font ("ＭＳ 明朝" when mincho, else
  // "ＭＳ ゴシック") of `size` pixels; a dark shadow below-right when shadow > 0.
  void Text(int x, int y, std::string_view sjis, int size, uint32_t rgb, bool mincho = false, int shadow = 0,
            double a = 1);
  // Width in pixels the text would take.
  static int TextWidth(std::string_view sjis, int size, bool mincho = false);
  // A copy scaled down to w x h by averaging.
  Canvas Scaled(int w, int h) const;
  // Draws another canvas over this one at (x, y), with its alpha.
  void Paste(const Canvas& src, int x, int y, double a = 1);

  BitmapImage img;
};

// Deterministic noise in [0, 1).
double Hash(uint32_t seed, int x, int y);
double ValueNoise(uint32_t seed, double x, double y);

}  // namespace tools::paint
