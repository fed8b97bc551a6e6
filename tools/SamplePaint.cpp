/*
 * Software painter in which shapes work out a coverage from 0 to 1 per pixel and hand it to Blend,
 * the one place where colours are composited. Blend reads the pixel through Get and Alpha and
 * stores it through Set, and those three do the bounds checks, so shapes may hang over the
 * picture's edges. Gradients and position functions write through Set directly and replace what
 * was there. Noise comes from an integer hash without stored state, so the same seed and arguments
 * repeat the same picture. Text goes through the platform's glyph rasteriser, with one shared walk
 * for drawing and measuring.
 */
#include "tools/SamplePaint.h"

#include <algorithm>
#include <cmath>

#include "platform/Fonts.h"
#include "platform/Text.h"

namespace tools::paint {

namespace {

constexpr const char* kMincho = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";                    // ＭＳ 明朝
constexpr const char* kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

int R(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
int G(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
int B(uint32_t c) { return static_cast<int>(c & 0xFF); }
uint32_t Rgb(double r, double g, double b) {
  // Rounds, then clamps, so callers may overshoot: 300 becomes 255 and -4 becomes 0 without
  // spilling into the neighbouring channel.
  auto c = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
  return c(r) << 16 | c(g) << 8 | c(b);
}

// Even-odd test: counts the edges crossed by a ray going right from the point. Comparing both ends
// with the same strict > counts a shared vertex once and skips horizontal edges, which would
// otherwise divide by zero. Areas that an outline covers twice come out as holes.
bool InPolygon(const std::vector<P>& p, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
    if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) in = !in;
  return in;
}

platform::FontHandle FontOf(int size, bool mincho) {
  platform::Font f;
  f.Name = mincho ? kMincho : kGothic;
  f.Height = -size;
  return platform::GetFontHandle(f);
}

// Calls f(code, pen x) for each character of CP932 text; returns the pen's end.
template <class F>
int Walk(std::string_view s, platform::FontHandle font, F f) {
  int pen = 0;
  for (size_t i = 0; i < s.size();) {
    size_t n = platform::CharNext(s, i);
    // The lead byte goes high: 0x82 0xA0 becomes 0x82A0. The casts to uint8_t stop a signed char
    // from smearing its sign bit over the code.
    uint16_t code = n - i == 2 ? static_cast<uint16_t>(static_cast<uint8_t>(s[i]) << 8 | static_cast<uint8_t>(s[i + 1]))
                               : static_cast<uint8_t>(s[i]);
    platform::GlyphMetrics m;
    // With no buffer this only asks for the size and the metrics.
    uint32_t size = platform::GlyphOutline(font, code, platform::GlyphFormat::Gray8, m, 0, nullptr);
    // A character without a glyph is skipped and takes no width.
    if (size != platform::kGlyphError) {
      f(code, pen, m, size);
      pen += m.CellIncX;
    }
    i = n;
  }
  return pen;
}

}  // namespace

uint32_t Mix(uint32_t a, uint32_t b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // Black and white at t = 0.5 give 127.5 per channel, rounded to 0x80.
  return Rgb(R(a) + (R(b) - R(a)) * t, G(a) + (G(b) - G(a)) * t, B(a) + (B(b) - B(a)) * t);
}

// Factors above 1 brighten until a channel saturates: 0x804020 times 2 is 0xFF8040.
uint32_t Scale(uint32_t c, double f) { return Rgb(R(c) * f, G(c) * f, B(c) * f); }

double Hash(uint32_t seed, int x, int y) {
  // Unsigned arithmetic wraps by definition, so the result is the same on each run. Negative
  // coordinates are fine after the cast.
  uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^ static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // Keeps 24 bits and divides by 2^24, so 1.0 is never reached.
  return (h & 0xFFFFFF) / 16777216.0;
}

double ValueNoise(uint32_t seed, double x, double y) {
  // floor rather than a plain cast, which would round -0.5 up to cell 0 and break the pattern at
  // the axes.
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  double fx = x - ix, fy = y - iy;
  // This curve has zero slope at 0 and 1, which hides the cell borders. At whole coordinates the
  // result equals Hash, and in between it is a weighted mean of the four corners.
  auto s = [](double t) { return t * t * (3 - 2 * t); };
  double a = Hash(seed, ix, iy), b = Hash(seed, ix + 1, iy), c = Hash(seed, ix, iy + 1), d = Hash(seed, ix + 1, iy + 1);
  double u = s(fx), v = s(fy);
  return (a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v;
}

Canvas::Canvas(int width, int height, int bits) : img(MakeImage(width, height, bits)) {}

uint32_t Canvas::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 0;
  // At is not const, hence the cast; the pixel is only read. Bytes are stored blue, green, red.
  const uint8_t* p = const_cast<BitmapImage&>(img).At(x, y);
  return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
}

double Canvas::Alpha(int x, int y) const {
  // Outside the picture alpha is 0 even for 24 bits, where pixels inside count as opaque.
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 0;
  if (img.bits != 32) return 1;
  return const_cast<BitmapImage&>(img).At(x, y)[3] / 255.0;
}

void Canvas::Set(int x, int y, uint32_t rgb, double alpha) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  img.Set(x, y, static_cast<uint8_t>(B(rgb)), static_cast<uint8_t>(G(rgb)), static_cast<uint8_t>(R(rgb)),
          static_cast<uint8_t>(std::clamp(std::lround(alpha * 255), 0L, 255L)));
}

void Canvas::Blend(int x, int y, uint32_t rgb, double a) {
  if (a <= 0 || x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  a = std::min(a, 1.0);
  uint32_t d = Get(x, y);
  double da = Alpha(x, y);
  // The colour is divided by the resulting alpha so that transparent ground does not darken it:
  // white at 0.5 over an empty pixel stays white with alpha 0.5, while over opaque black it
  // becomes 0x808080 with alpha 1.
  double oa = a + da * (1 - a);
  if (oa <= 0) return;
  auto ch = [&](int s, int dc) { return (s * a + dc * da * (1 - a)) / oa; };
  Set(x, y, Rgb(ch(R(rgb), R(d)), ch(G(rgb), G(d)), ch(B(rgb), B(d))), oa);
}

void Canvas::Each(const std::function<uint32_t(int, int)>& f) {
  // Alpha is carried over, so this recolours a picture without changing its shape.
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) Set(x, y, f(x, y), Alpha(x, y));
}

void Canvas::VGradient(uint32_t top, uint32_t bottom, int y0, int y1) {
  if (y1 < 0) y1 = img.height;
  for (int y = y0; y < y1; ++y) {
    // Dividing by the row count less one lets the last row reach bottom exactly: with 5 rows, row
    // 4 has t = 1. A single row takes top.
    uint32_t c = Mix(top, bottom, y1 - y0 > 1 ? static_cast<double>(y - y0) / (y1 - y0 - 1) : 0);
    for (int x = 0; x < img.width; ++x) Set(x, y, c, img.bits == 32 ? 1 : 1);
  }
}

void Canvas::Rect(double l, double t, double r, double b, uint32_t rgb, double a) {
  for (int y = std::max(0, static_cast<int>(std::floor(t))); y < std::min(img.height, static_cast<int>(std::ceil(b))); ++y)
    for (int x = std::max(0, static_cast<int>(std::floor(l))); x < std::min(img.width, static_cast<int>(std::ceil(r))); ++x) {
      // Coverage is the overlap of pixel and rectangle on each axis, so fractional edges are
      // blended: l = 1.25 leaves pixel 1 a share of 0.75.
      double cx = std::clamp(std::min(x + 1.0, r) - std::max(static_cast<double>(x), l), 0.0, 1.0);
      double cy = std::clamp(std::min(y + 1.0, b) - std::max(static_cast<double>(y), t), 0.0, 1.0);
      Blend(x, y, rgb, a * cx * cy);
    }
}

void Canvas::RoundRect(double l, double t, double r, double b, double rad, uint32_t rgb, double a) {
  for (int y = std::max(0, static_cast<int>(t)); y < std::min(img.height, static_cast<int>(std::ceil(b))); ++y)
    for (int x = std::max(0, static_cast<int>(l)); x < std::min(img.width, static_cast<int>(std::ceil(r))); ++x) {
      double px = x + 0.5, py = y + 0.5;
      // Pulls the pixel centre to the nearest point of the inner rectangle; the distance to it,
      // less the radius, is negative inside the rounded outline. The radius must not exceed half
      // the shorter side, since std::clamp needs its bounds in order.
      double cx = std::clamp(px, l + rad, r - rad), cy = std::clamp(py, t + rad, b - rad);
      double d = std::hypot(px - cx, py - cy) - rad;
      double edge = std::min({px - l, r - px, py - t, b - py});
      double cov = std::clamp(0.5 - d, 0.0, 1.0) * std::clamp(edge + 0.5, 0.0, 1.0);
      Blend(x, y, rgb, a * cov);
    }
}

void Canvas::Disc(double cx, double cy, double r, uint32_t rgb, double a, double soft) {
  int x0 = std::max(0, static_cast<int>(cx - r - soft)), x1 = std::min(img.width, static_cast<int>(cx + r + soft) + 1);
  int y0 = std::max(0, static_cast<int>(cy - r - soft)), y1 = std::min(img.height, static_cast<int>(cy + r + soft) + 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The fade is centred on the radius: with r = 10 and soft = 4 the disc is full up to 8, half
      // at 10 and gone at 12. soft divides, so it must be above zero.
      Blend(x, y, rgb, a * std::clamp((r - d) / soft + 0.5, 0.0, 1.0));
    }
}

void Canvas::Ellipse(double cx, double cy, double rx, double ry, uint32_t rgb, double a) {
  for (int y = std::max(0, static_cast<int>(cy - ry - 1)); y < std::min(img.height, static_cast<int>(cy + ry + 2)); ++y)
    for (int x = std::max(0, static_cast<int>(cx - rx - 1)); x < std::min(img.width, static_cast<int>(cx + rx + 2)); ++x) {
      double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      // Turns the relative distance into approximate pixels using the smaller radius. It is exact
      // along the short axis and softer along the long one: with radii 40 and 10, one pixel past
      // the long end still has coverage 0.25. Neither radius may be zero.
      double d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
      Blend(x, y, rgb, a * std::clamp(0.5 - d, 0.0, 1.0));
    }
}

void Canvas::Glow(double cx, double cy, double r, uint32_t rgb, double a) {
  for (int y = std::max(0, static_cast<int>(cy - r)); y < std::min(img.height, static_cast<int>(cy + r) + 1); ++y)
    for (int x = std::max(0, static_cast<int>(cx - r)); x < std::min(img.width, static_cast<int>(cx + r) + 1); ++x) {
      double t = 1 - std::hypot(x + 0.5 - cx, y + 0.5 - cy) / r;
      // Squaring makes the light drop quickly: halfway out, only a quarter of a is left.
      if (t > 0) Blend(x, y, rgb, a * t * t);
    }
}

void Canvas::Polygon(const std::vector<P>& pts, uint32_t rgb, double a) {
  if (pts.size() < 3) return;
  double minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
  for (const auto& p : pts) {
    minx = std::min(minx, p.x), maxx = std::max(maxx, p.x), miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
  }
  for (int y = std::max(0, static_cast<int>(miny)); y < std::min(img.height, static_cast<int>(maxy) + 1); ++y)
    for (int x = std::max(0, static_cast<int>(minx)); x < std::min(img.width, static_cast<int>(maxx) + 1); ++x) {
      // Nine sample points per pixel give the smooth edge: four of them inside mean a coverage of
      // 4/9.
      int n = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          if (InPolygon(pts, x + (i + 0.5) / 3, y + (j + 0.5) / 3)) ++n;
      if (n) Blend(x, y, rgb, a * n / 9.0);
    }
}

void Canvas::Line(P from, P to, double width, uint32_t rgb, double a) {
  double vx = to.x - from.x, vy = to.y - from.y, len = std::hypot(vx, vy);
  if (len <= 0) return;
  // Half the width to either side, at right angles to the line. From (0, 0) to (10, 0) at width 4
  // the corners lie at y = 2 and y = -2, with flat ends exactly at the given points. A zero length
  // has no direction, hence the return above.
  double nx = -vy / len * width / 2, ny = vx / len * width / 2;
  Polygon({{from.x + nx, from.y + ny}, {to.x + nx, to.y + ny}, {to.x - nx, to.y - ny}, {from.x - nx, from.y - ny}}, rgb, a);
}

void Canvas::Fog(uint32_t seed, uint32_t rgb, double density, int y0, int y1, double scale) {
  if (y1 < 0) y1 = img.height;
  for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y) {
    // Measured from the requested y0, not from the clipped first row, so fog starting above the
    // picture keeps its gradient.
    double depth = y1 - y0 > 1 ? static_cast<double>(y - y0) / (y1 - y0) : 1;
    for (int x = 0; x < img.width; ++x) {
      // Three layers of finer and finer noise whose weights add up to 1. The vertical scales are
      // smaller than the horizontal ones, which stretches the wisps sideways. The layers use seed
      // to seed + 2, so fogs with neighbouring seeds share patterns.
      double n = 0.55 * ValueNoise(seed, x / scale, y / (scale * 0.45)) +
                 0.3 * ValueNoise(seed + 1, x / (scale * 0.4), y / (scale * 0.2)) +
                 0.15 * ValueNoise(seed + 2, x / (scale * 0.15), y / (scale * 0.08));
      // No edge where the fog begins: it thickens over its first rows.
      double onset = std::clamp((y - y0) / 60.0, 0.0, 1.0);
      // The offset cuts clear gaps into weak noise near the top, and depth fills them further
      // down: n = 0.5 at depth 0.5 gives 0.7 - 0.35 + 0.25 = 0.6.
      Blend(x, y, rgb, density * onset * std::clamp(n * 1.4 - 0.35 + depth * 0.5, 0.0, 1.0));
    }
  }
}

void Canvas::Stars(uint32_t seed, int n, int horizon) {
  for (int i = 0; i < n; ++i) {
    // The last argument of Hash separates x, y and brightness. Each star depends on its index
    // alone, so raising n adds stars without moving the others.
    double x = Hash(seed, i, 1) * img.width, y = Hash(seed, i, 2) * horizon;
    // Between 0.3 and 1; it sets both the size and the opacity, so bright stars are also larger.
    double b = 0.3 + 0.7 * Hash(seed, i, 3);
    Disc(x, y, 0.6 + b * 0.8, 0xFFFFF0, b, 1);
  }
}

void Canvas::Text(int x, int y, std::string_view sjis, int size, uint32_t rgb, bool mincho, int shadow, double a) {
  platform::FontHandle font = FontOf(size, mincho);
  const int ascent = platform::GetTextMetrics(font).Ascent;
  std::vector<uint8_t> buf;
  auto draw = [&](int ox, int oy, uint32_t colour, double alpha) {
    Walk(sjis, font, [&](uint16_t code, int pen, platform::GlyphMetrics& m, uint32_t need) {
      // Blank glyphs have no bitmap, but Walk still advances the pen for them.
      if (need == 0) return;
      buf.assign(need, 0);
      platform::GlyphMetrics mm;
      if (platform::GlyphOutline(font, code, platform::GlyphFormat::Gray8, mm, need, buf.data()) == platform::kGlyphError)
        return;
      // Glyph rows are padded to a multiple of 4 bytes: 13 pixels take 16.
      const int pitch = (static_cast<int>(mm.BlackBoxX) + 3) & ~3;
      // OriginY is the height of the glyph's top above the baseline, so the ascent is added first
      // to get from the cell's top to the baseline.
      const int left = x + ox + pen + mm.OriginX, top = y + oy + ascent - mm.OriginY;
      for (uint32_t gy = 0; gy < mm.BlackBoxY; ++gy)
        for (uint32_t gx = 0; gx < mm.BlackBoxX; ++gx) {
          int level = buf[gy * static_cast<uint32_t>(pitch) + gx];
          // Glyph levels run from 0 to 64, not 255.
          if (level) Blend(left + static_cast<int>(gx), top + static_cast<int>(gy), colour, alpha * level / 64.0);
        }
      (void)m;
    });
  };
  // The shadow goes first so that the text covers it.
  if (shadow > 0) draw(shadow, shadow, 0x000000, a * 0.7);
  draw(0, 0, rgb, a);
}

int Canvas::TextWidth(std::string_view sjis, int size, bool mincho) {
  // Uses the same walk as Text, so the width matches the pen's advance when drawing; a shadow is
  // not included.
  return Walk(sjis, FontOf(size, mincho), [](uint16_t, int, platform::GlyphMetrics&, uint32_t) {});
}

Canvas Canvas::Scaled(int w, int h) const {
  Canvas out(w, h, img.bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each target pixel averages its own block of source pixels. Scaling 100 to 30, column 1
      // covers 3 to 5 and column 2 starts at 6, without gap or overlap. The max keeps at least one
      // source pixel, so enlarging repeats pixels instead of dividing by zero.
      int sx0 = x * img.width / w, sx1 = std::max(sx0 + 1, (x + 1) * img.width / w);
      int sy0 = y * img.height / h, sy1 = std::max(sy0 + 1, (y + 1) * img.height / h);
      double r = 0, g = 0, b = 0, al = 0;
      int n = 0;
      for (int sy = sy0; sy < sy1; ++sy)
        for (int sx = sx0; sx < sx1; ++sx) {
          uint32_t c = Get(sx, sy);
          r += R(c), g += G(c), b += B(c), al += Alpha(sx, sy);
          ++n;
        }
      out.Set(x, y, Rgb(r / n, g / n, b / n), al / n);
    }
  return out;
}

void Canvas::Paste(const Canvas& src, int x, int y, double a) {
  for (int sy = 0; sy < src.H(); ++sy)
    for (int sx = 0; sx < src.W(); ++sx) Blend(x + sx, y + sy, src.Get(sx, sy), a * src.Alpha(sx, sy));
}

}  // namespace tools::paint
