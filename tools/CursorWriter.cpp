/*
 * Draws small cursor pictures from geometric tests and writes pictures out as C++ source. A shape
 * is a yes/no function of a point in pixel units; Coverage samples it into an alpha, and Canvas
 * blends a colour by that alpha into its picture, so later shapes lie over earlier ones.
 * DrawCursor picks a drawing by name and GameCursors collects the whole set. CursorResourceSource
 * turns a list into numbered pixel arrays, followed by a table that refers to them by those
 * numbers.
 */
#include "tools/CursorWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace tools {

namespace {

using Shape = std::function<bool(double x, double y)>;

struct Pt {
  double x, y;
};

// Even-odd rule.
bool InPolygon(const std::vector<Pt>& p, double x, double y) {
  bool in = false;
  // j trails i by one and starts at the last point, so the outline closes itself without repeating
  // its first point.
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    // An edge counts only when its ends lie on different sides of y, which skips horizontal edges
    // and keeps the divisor from being zero.
    if ((p[i].y > y) != (p[j].y > y) && x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) in = !in;
  }
  return in;
}

bool InRoundRect(double x, double y, double l, double t, double r, double b, double rad) {
  if (x < l || x > r || y < t || y > b) return false;
  // The nearest point of the rectangle shrunk by rad; both differences count only in a corner,
  // which rounds it. std::clamp needs the rectangle to be at least 2 * rad wide and high.
  double cx = std::clamp(x, l + rad, r - rad), cy = std::clamp(y, t + rad, b - rad);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
}

bool InCapsule(double x, double y, Pt a, Pt b, double rad) {
  double vx = b.x - a.x, vy = b.y - a.y;
  double len2 = vx * vx + vy * vy;
  // t is the place of the nearest point on the segment, 0 at a and 1 at b. Clamping it gives the
  // round ends, and a segment of no length becomes a disc around a.
  double t = len2 > 0 ? std::clamp(((x - a.x) * vx + (y - a.y) * vy) / len2, 0.0, 1.0) : 0.0;
  double dx = x - (a.x + t * vx), dy = y - (a.y + t * vy);
  return dx * dx + dy * dy <= rad * rad;
}

// Coverage of a pixel by a shape, from 4 x 4 samples.
double Coverage(const Shape& s, int px, int py) {
  int n = 0;
  // The samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel each way, so 8 hits of 16 give
  // 0.5.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (s(px + (i + 0.5) / 4, py + (j + 0.5) / 4)) ++n;
  return n / 16.0;
}

// The shape grown by r pixels (tested at points around it).
Shape Grown(Shape s, double r) {
  // Captured by value, because the returned function outlives this call's parameters. The points
  // stand 30 degrees apart on a circle of radius r.
  return [s, r](double x, double y) {
    if (s(x, y)) return true;
    for (int k = 0; k < 12; ++k) {
      double a = k * M_PI / 6;
      if (s(x + r * std::cos(a), y + r * std::sin(a))) return true;
    }
    return false;
  };
}

struct Canvas {
  CursorImage img;
  Canvas(const char* name, int hx, int hy) {
    img.Name = name;
    img.HotX = hx;
    img.HotY = hy;
    img.Pixels.assign(32 * 32, 0);
  }
  // "Over" in straight alpha.
  void Blend(int x, int y, uint32_t rgb, double a) {
    if (a <= 0) return;
    uint32_t& d = img.Pixels[static_cast<size_t>(y) * 32 + x];
    double da = (d >> 24) / 255.0;
    // The resulting alpha: 0.5 painted over 0.5 gives 0.75. The early return for a <= 0 keeps it
    // above zero for the division in ch.
    double oa = a + da * (1 - a);
    auto ch = [&](int shift) {
      double sc = (rgb >> shift & 0xFF), dc = (d >> shift & 0xFF);
      return static_cast<uint32_t>(std::lround((sc * a + dc * da * (1 - a)) / oa)) & 0xFF;
    };
    d = static_cast<uint32_t>(std::lround(oa * 255)) << 24 | ch(16) << 16 | ch(8) << 8 | ch(0);
  }
  // A filled shape with a dark outline around it; fill gives the colour at a point.
  void Draw(const Shape& s, const std::function<uint32_t(int, int)>& fill, uint32_t outline = 0x201830) {
    // The outline is blended before the fill at each pixel, so it stays visible in the rim of 1.3
    // pixels and under the fill's soft edge.
    Shape grown = Grown(s, 1.3);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        Blend(x, y, outline, Coverage(grown, x, y));
        Blend(x, y, fill(x, y), Coverage(s, x, y));
      }
  }
  void Plain(const Shape& s, uint32_t rgb) {
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) Blend(x, y, rgb, Coverage(s, x, y));
  }
};

// A pale moonlit white fading to lavender towards the bottom right.
uint32_t Mist(int x, int y) {
  // The fade ends at x + y = 48; halfway, at 24, red is 255 - 39 * 0.5 = 235.5, cut to 235.
  double t = std::clamp((x + y) / 48.0, 0.0, 1.0);
  auto mix = [t](int a, int b) { return static_cast<uint32_t>(a + (b - a) * t); };
  return mix(0xFF, 0xD8) << 16 | mix(0xFF, 0xD0) << 8 | mix(0xFF, 0xF0);
}

CursorImage Arrow() {
  Canvas c("ARROW", 1, 1);
  std::vector<Pt> p = {{1, 1}, {1, 23}, {6.5, 18}, {10.5, 27}, {14, 25.5}, {10, 16.5}, {17, 16.5}};
  c.Draw([&](double x, double y) { return InPolygon(p, x, y); }, Mist);
  return c.img;
}

CursorImage Loupe() {
  Canvas c("LOOPE", 12, 12);
  auto ring = [](double x, double y) {
    double d = std::hypot(x - 12, y - 12);
    return d <= 9.5 && d >= 6.5;
  };
  auto handle = [](double x, double y) { return InCapsule(x, y, {19, 19}, {28, 28}, 2.6); };
  auto glass = [](double x, double y) { return std::hypot(x - 12, y - 12) < 6.5; };
  // The glass goes first, since the loop below sets one alpha on every pixel painted so far and
  // would fade the ring and handle too.
  c.Plain(glass, 0xC8E0FF);
  for (auto& px : c.img.Pixels)
    if (px) px = (px & 0x00FFFFFF) | 0x70000000;  // the lens lets the picture show through
  c.Draw([&](double x, double y) { return ring(x, y) || handle(x, y); },
         [](int x, int y) { return x + y < 40 ? 0xE8D8A0u : 0x8A5A30u; });
  c.Plain([](double x, double y) { return std::hypot(x - 9.5, y - 9) < 1.6; }, 0xFFFFFF);  // glint
  return c.img;
}

// A hand seen from the back, fingers up; closed, the fingers fold down to the palm. Each
// finger has its own outline; the palm goes over their roots.
CursorImage Hand(const char* name, bool closed) {
  // The hot spot drops from row 3 to row 9 with the fingertips; column 13 lies on the second
  // finger, whose axis is x = 13.2.
  Canvas c(name, 13, closed ? 9 : 3);
  auto fill = [closed](int x, int y) {
    uint32_t base = Mist(x, y);
    return closed ? (base & 0xF0F0F0) : base;
  };
  const double tops[4] = {closed ? 10.0 : 4.0, closed ? 9.0 : 2.0, closed ? 10.0 : 3.5, closed ? 12.0 : 6.5};
  // The finger axes stand at x = 9, 13.2, 17.4 and 21.6 and end at y = 17, inside the palm that
  // starts at y = 14.
  for (int i = 0; i < 4; ++i) {
    double fx = 9.0 + i * 4.2;
    c.Draw([&](double x, double y) { return InCapsule(x, y, {fx, tops[i]}, {fx, 17}, 1.6); }, fill);
  }
  Pt thumbTip = closed ? Pt{9, 18} : Pt{3.5, 14};
  c.Draw([&](double x, double y) {
    return InRoundRect(x, y, 7, 14, 23.5, 28, 4.5) || InCapsule(x, y, thumbTip, {9, 23}, 2.0);
  }, fill);
  return c.img;
}

CursorImage Heel() {
  Canvas c("Heel", 2, 22);
  std::vector<Pt> shoe = {{2, 22}, {6, 17}, {12, 16}, {18, 10}, {24, 6}, {28, 7}, {27, 12},
                          {25, 13}, {25, 27}, {22.5, 27}, {22, 16}, {14, 22}, {8, 24.5}, {2, 24.5}};
  // Red rises with x from 0x90 to 0x90 + 31 * 3 = 0xED, so the shoe brightens to the right and the
  // mask cuts nothing off.
  c.Draw([&](double x, double y) { return InPolygon(shoe, x, y); },
         [](int x, int y) { return (static_cast<uint32_t>(0x90 + x * 3) & 0xFF) << 16 | 0x1830u | (y > 20 ? 0 : 0x10) << 8; });
  c.Plain([](double x, double y) { return InCapsule(x, y, {8, 20.5}, {17, 15}, 0.6); }, 0xF0C0D0);  // a gleam
  return c.img;
}

}  // namespace

CursorImage DrawCursor(std::string_view name) {
  if (name == "ARROW") return Arrow();
  if (name == "LOOPE") return Loupe();
  if (name == "GRAB") return Hand("GRAB", false);
  if (name == "GRAB2") return Hand("GRAB2", true);
  if (name == "Heel") return Heel();
  // An unknown name is kept in the result, with zero size and no pixels to tell it from a drawn
  // cursor.
  CursorImage none;
  none.Name = std::string(name);
  none.Width = none.Height = 0;
  return none;
}

std::vector<CursorImage> GameCursors() {
  std::vector<CursorImage> v;
  for (const char* n : {"ARROW", "LOOPE", "GRAB", "GRAB2", "Heel"}) v.push_back(DrawCursor(n));
  return v;
}

std::string CursorResourceSource(const std::vector<CursorImage>& cursors) {
  std::string s =
      "// Written by tools/cli/cursorwrite: the cursor pictures of tools/CursorWriter.\n"
      "#include \"shell/Cursors.h\"\n\nnamespace {\n";
  // The longest piece, a line break, four spaces and "0x12345678,", takes 16 characters and the
  // closing zero.
  char buf[32];
  for (size_t i = 0; i < cursors.size(); ++i) {
    s += "const uint32_t kPixels" + std::to_string(i) + "[] = {";
    for (size_t p = 0; p < cursors[i].Pixels.size(); ++p) {
      std::snprintf(buf, sizeof buf, "%s0x%08X,", p % 8 ? " " : "\n    ", cursors[i].Pixels[p]);
      s += buf;
    }
    s += "\n};\n";
  }
  s += "}  // namespace\n\nconst tagCURSORRES CursorResources[] = {\n";
  for (size_t i = 0; i < cursors.size(); ++i) {
    const auto& c = cursors[i];
    // The name goes between quotes as it stands, so it must not hold a quote or a backslash. The
    // number after kPixels must match the one given in the first loop.
    s += "    {\"" + c.Name + "\", " + std::to_string(c.Width) + ", " + std::to_string(c.Height) + ", " +
         std::to_string(c.HotX) + ", " + std::to_string(c.HotY) + ", kPixels" + std::to_string(i) + "},\n";
  }
  s += "};\nconst int CursorResourceCount = " + std::to_string(cursors.size()) + ";\n";
  return s;
}

}  // namespace tools
