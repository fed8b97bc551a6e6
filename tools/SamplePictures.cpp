// The sample game's pictures, all drawn here: scenes, event pictures, the three people, their
// faces and name plates, the window frames, the menus, the command bar and the sprite sets.
#include <algorithm>
#include <cmath>

#include "platform/Text.h"
#include "tools/BitmapWriter.h"
#include "tools/SampleParts.h"

namespace tools::sample {

using paint::Canvas;
using paint::P;

namespace {

// Labels and entry names are UTF-8 literals and go through here wherever they hold Japanese,
// because names are CP932. A plain ASCII prefix such as "N_" can be joined to the result, since
// those bytes are the same in both encodings.
std::string Sj(const char* utf8) { return platform::ToCp932(utf8); }

// ---- Scenery ----

void NightSky(Canvas& c, uint32_t top, uint32_t bottom, int horizon, uint32_t seed) {
  // Sky and stars take the same horizon, and the scenes with ground paint it afterwards, over the
  // sky's lower edge.
  c.VGradient(top, bottom, 0, horizon);
  c.Stars(seed, 120, horizon);
}

void Moon(Canvas& c, double x, double y, double r) {
  c.Glow(x, y, r * 4, 0x8090C0, 0.35);
  c.Glow(x, y, r * 1.8, 0xE0E8FF, 0.35);
  c.Disc(x, y, r, 0xF4F2E4, 1, 1.2);
  c.Disc(x - r * 0.3, y - r * 0.2, r * 0.22, 0xD8D6C8, 0.6, 2);
  c.Disc(x + r * 0.35, y + r * 0.3, r * 0.15, 0xDCD8CA, 0.5, 2);
}

// A mansion's outline with a row of lit windows.
void Mansion(Canvas& c, double x, double y, double s, uint32_t body, double light) {
  // The outline is laid out in a frame running from 0 to 300 across and from -60 (the tower's tip)
  // to 160 (the base), then scaled by s and moved to (x, y). In the fog scene, y = 190 and s =
  // 0.85 put the base at 326 and the tip at 139.
  auto sx = [&](double v) { return x + v * s; };
  auto sy = [&](double v) { return y + v * s; };
  c.Polygon({{sx(0), sy(160)}, {sx(0), sy(60)}, {sx(60), sy(20)}, {sx(120), sy(60)}, {sx(120), sy(40)},
             {sx(150), sy(0)}, {sx(180), sy(40)}, {sx(180), sy(60)}, {sx(240), sy(20)}, {sx(300), sy(60)},
             {sx(300), sy(160)}},
            body);
  c.Rect(sx(138), sy(-30), sx(162), sy(10), body);  // the tower
  c.Polygon({{sx(134), sy(-30)}, {sx(150), sy(-60)}, {sx(166), sy(-30)}}, body);
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 7; ++i) {
      // Leaves some windows dark: numbers 2 and 5 in the upper row, 1 and 4 in the lower, so five
      // stay lit in each row and the gaps do not line up.
      if ((i + row) % 3 == 2) continue;
      double wx = sx(20 + i * 40), wy = sy(80 + row * 40);
      // The glow comes before its window, so the pane stays crisp on top. The light argument
      // weakens both, which makes a distant house dimmer without changing its outline.
      c.Glow(wx + 5 * s, wy + 8 * s, 18 * s, 0xFFB050, 0.25 * light);
      c.Rect(wx, wy, wx + 10 * s, wy + 16 * s, 0xFFD080, light);
    }
}

Canvas Solid(uint32_t rgb) {
  Canvas c(640, 480, 24);
  c.VGradient(rgb, rgb);
  return c;
}

Canvas Fog() {
  Canvas c(640, 480, 24);
  NightSky(c, 0x0A0E28, 0x3A4466, 300, 11);
  Moon(c, 480, 100, 34);
  // This fog is laid before the mansion and so veils the sky and moon but not the house. The later
  // call comes last, after the ground and the road, to hide them.
  c.Fog(3, 0x8890A8, 0.35, 120, 300, 140);
  Mansion(c, 190, 190, 0.85, 0x151726, 0.9);
  c.Polygon({{0, 340}, {160, 300}, {320, 318}, {480, 296}, {640, 330}, {640, 480}, {0, 480}}, 0x1C2220);
  c.Polygon({{250, 480}, {300, 340}, {330, 330}, {360, 340}, {420, 480}}, 0x4A4A48, 0.8);  // the road
  c.Fog(5, 0xC0C4D0, 0.75, 250, 480, 110);
  return c;
}

Canvas Hall() {
  Canvas c(640, 480, 24);
  c.VGradient(0x2A1810, 0x6A4630, 0, 330);
  for (int i = 0; i < 6; ++i) {
    double x = 30 + i * 105;
    c.RoundRect(x, 120, x + 80, 300, 4, 0x7A5238, 0.35);
    c.RoundRect(x + 4, 124, x + 76, 296, 3, 0x4A2E1E, 0.4);
  }
  // Draws the floor as a checkerboard in perspective, row by row. depth runs from 0 at the wall to
  // just under 1 at the bottom and sets the height of the bands, the width of the columns and the
  // brightness of both tile colours.
  for (int y = 330; y < 480; ++y) {
    double depth = (y - 330) / 150.0;
    // The exponent below 1 makes far bands thin and near ones tall: of the twelve bands, the first
    // is about 2.4 rows high and the last about 20.
    int band = static_cast<int>(std::pow(depth, 0.6) * 12);
    for (int x = 0; x < 640; ++x) {
      // A column is 40 pixels wide at the wall and nearly 130 at the bottom, measured from the
      // centre line. Adding 100 keeps the value positive (at least 92) before the cast, which
      // truncates toward zero; without it the columns on both sides of x = 320 would merge into
      // one of double width.
      int col = static_cast<int>((x - 320) / (40 + depth * 90) + 100);
      c.Set(x, y, ((band + col) % 2) ? paint::Mix(0x3A2418, 0x5A3A24, depth) : paint::Mix(0x6A5038, 0x9A7A58, depth));
    }
  }
  c.Ellipse(320, 420, 200, 40, 0x6A1A20, 0.85);  // the rug
  c.Polygon({{470, 330}, {640, 170}, {640, 230}, {520, 330}}, 0x3A2214);  // the stairs
  for (int i = 0; i < 8; ++i) c.Line({480.0 + i * 20, 330.0 - i * 19}, {520.0 + i * 16, 330.0 - i * 13}, 2, 0x8A6240, 0.7);
  c.RoundRect(40, 150, 150, 330, 50, 0x24140C);  // a door
  c.Disc(130, 250, 4, 0xD0A050);
  c.Line({320, 0}, {320, 50}, 2, 0x2A2A2A);  // the chandelier
  c.Glow(320, 80, 150, 0xFFC070, 0.45);
  c.Ellipse(320, 80, 70, 16, 0x6A5A30);
  for (int i = 0; i < 7; ++i) {
    double x = 260 + i * 20;
    c.Disc(x, 64, 3, 0xFFF0C0);
    c.Glow(x, 64, 14, 0xFFE0A0, 0.6);
  }
  return c;
}

Canvas Corridor() {
  // Wider than the screen because chapter two scrolls it by -320: 960 - 320 = 640, so a full
  // screen's width is still there at the end of the scroll.
  Canvas c(960, 480, 24);
  c.VGradient(0x1C2420, 0x3A463E, 0, 340);
  c.VGradient(0x2A201A, 0x4A3A2C, 340, 480);
  c.Polygon({{380, 480}, {440, 340}, {520, 340}, {580, 480}}, 0x6A1C22);  // the runner
  for (int i = 0; i < 6; ++i) {
    double x = 50 + i * 160;
    c.Glow(x + 40, 180, 140, 0xB0C0D0, 0.25);
    c.RoundRect(x, 80, x + 80, 300, 40, 0x101418);
    c.RoundRect(x + 6, 86, x + 74, 294, 34, 0xA8B4C4);
    c.Rect(x + 38, 86, x + 42, 294, 0x202428);
    c.Rect(x + 6, 180, x + 74, 184, 0x202428);
    c.Disc(x + 120, 200, 4, 0xFFE8B0);  // a candle between the windows
    c.Glow(x + 120, 200, 30, 0xFFC070, 0.5);
  }
  c.Fog(21, 0xD0D8E0, 0.25, 100, 300, 60);
  return c;
}

Canvas Library() {
  Canvas c(640, 480, 24);
  c.VGradient(0x1E140C, 0x3A2818);
  for (int row = 0; row < 5; ++row) {
    double y = 30 + row * 62;
    c.Rect(0, y + 54, 640, y + 62, 0x4A301C);
    double x = 6;
    int i = 0;
    while (x < 634) {
      // Width, height and colour use different seeds for the same book and shelf, so that they
      // vary independently. The width is also what moves x on, so the number of books differs from
      // shelf to shelf.
      double w = 8 + paint::Hash(17, i, row) * 14;
      double h = 38 + paint::Hash(19, i, row) * 14;
      uint32_t colours[] = {0x7A2A22, 0x2A4A6A, 0x3A5A2A, 0x6A5A2A, 0x4A2A4A, 0x8A7A5A};
      // The remainder keeps the index within the six colours even if the product reaches 6.
      uint32_t col = colours[static_cast<int>(paint::Hash(23, i, row) * 6) % 6];
      c.Rect(x, y + 54 - h, x + w - 1, y + 54, col);
      c.Rect(x + 1, y + 60 - h, x + w - 2, y + 62 - h, 0xD0B070, 0.5);
      x += w;
      ++i;
    }
  }
  c.Polygon({{60, 480}, {110, 360}, {530, 360}, {580, 480}}, 0x5A3A22);  // the desk
  c.Rect(60, 470, 580, 480, 0x2A1A0E);
  c.Glow(520, 330, 120, 0xFFC880, 0.4);  // the lamp
  c.Disc(520, 330, 14, 0xFFF0C8);
  return c;
}

Canvas Garden() {
  Canvas c(640, 480, 24);
  // The moon's place is shared with the glow sprite, and the radius of 30 drawn here equals that
  // of the sprite's full disc. Change them together, or the animated moon will not cover the
  // painted one.
  Spot m = GardenMoon();
  NightSky(c, 0x060A20, 0x2A3450, 300, 31);
  Moon(c, m.X, m.Y, 30);
  c.Polygon({{0, 290}, {640, 290}, {640, 480}, {0, 480}}, 0x141E18);
  for (int i = 0; i < 7; ++i) c.Ellipse(40 + i * 95, 290, 60, 34, 0x0E2A16);  // hedges
  c.Ellipse(320, 390, 150, 40, 0x5A5E64);  // the fountain
  c.Ellipse(320, 384, 130, 30, 0x2A3A4A);
  c.Rect(310, 300, 330, 384, 0x6A6E74);
  c.Ellipse(320, 300, 40, 10, 0x7A7E84);
  c.Disc(270, 400, 9, 0xC8C8B0, 0.8);  // a crescent on the rim
  // Painted in the rim's own colour, one pixel smaller and shifted up and to the right, so it cuts
  // the pale disc down to a crescent at its lower left.
  c.Disc(274, 397, 8, 0x5A5E64);
  c.Fog(33, 0xB8C0D0, 0.7, 200, 480, 100);
  return c;
}

// Takes the canvas by value, paints the window into that copy and returns it, so the caller must
// assign the result. The brightness scales the moon's radius and the strength of the light on the
// floor.
Canvas MoonRoomWindow(Canvas c, double brightness) {
  c.Disc(320, 170, 130, 0x2A2018);
  c.Disc(320, 170, 120, 0x0C1430);
  Canvas sky(640, 480, 24);
  NightSky(sky, 0x0A1030, 0x2A3A60, 300, 41);
  // Copies the sky through a round mask. The box is the square around the pane of radius 120 at
  // (320, 170), and the limit of 119 leaves a thin dark edge of the pane showing.
  for (int y = 50; y < 290; ++y)
    for (int x = 200; x < 440; ++x)
      if (std::hypot(x + 0.5 - 320, y + 0.5 - 170) < 119) c.Set(x, y, sky.Get(x, y));
  // Drawn after the sky is copied, and not clipped: at full brightness the outer glow has radius
  // 184, so it spills past the pane onto the wall. The bars follow so that they cross in front of
  // the moon.
  Moon(c, 320, 150, 46 * brightness);
  c.Line({320, 50}, {320, 290}, 4, 0x2A2018);
  c.Line({200, 170}, {440, 170}, 4, 0x2A2018);
  c.Polygon({{250, 290}, {390, 290}, {470, 480}, {170, 480}}, 0xC8D0F0, 0.12 * brightness);  // moonlight
  return c;
}

Canvas MoonRoom() {
  Canvas c(640, 480, 24);
  c.VGradient(0x1A140E, 0x3A2A1C);
  c.Polygon({{0, 0}, {200, 0}, {0, 200}}, 0x0E0A06);
  c.Polygon({{640, 0}, {440, 0}, {640, 200}}, 0x0E0A06);
  for (int i = 0; i < 5; ++i) c.Line({0, 60.0 + i * 100}, {640, 60.0 + i * 100}, 3, 0x2A1E12, 0.6);
  // The window comes before the stand because its moonlight starts at y = 290 and would otherwise
  // tint the stand, whose top is at 330.
  c = MoonRoomWindow(c, 1);
  c.Rect(250, 330, 390, 344, 0x5A3A22);  // the stand under the window
  c.Rect(262, 344, 272, 420, 0x4A2E1A);
  c.Rect(368, 344, 378, 420, 0x4A2E1A);
  return c;
}

Canvas Morning() {
  Canvas c(640, 480, 24);
  c.VGradient(0x7AA0D8, 0xF8C8A0, 0, 320);
  c.Glow(320, 330, 260, 0xFFE0A0, 0.6);
  c.Polygon({{0, 320}, {640, 320}, {640, 480}, {0, 480}}, 0x4A6A3A);
  for (int x = 0; x < 640; x += 3) c.Line({static_cast<double>(x), 480}, {x + 4.0, 460 - paint::Hash(51, x, 0) * 30}, 1.2, 0x6A8A4A, 0.7);
  c.Rect(170, 170, 210, 400, 0x3A3430);  // the broken gate
  c.Rect(430, 200, 470, 400, 0x3A3430);
  c.Polygon({{170, 170}, {210, 150}, {290, 160}, {280, 180}, {210, 182}}, 0x3A3430);
  c.Polygon({{400, 190}, {430, 200}, {470, 200}, {470, 180}, {420, 176}}, 0x3A3430);
  c.Fog(53, 0xFFF0E0, 0.3, 250, 480, 120);
  return c;
}

// ---- People ----

struct Figure {
  uint32_t Hair, Outfit, Trim;
  // LongHair replaces the round back of the head with a long fall of hair and adds two side locks.
  // Elder adds a tie and a moustache, thickens the brows and leaves out the blush.
  bool LongHair, Elder;
};

const Figure kHazuki{0x6A4028, 0x23305A, 0xF0F0F0, false, false};
const Figure kMio{0x141018, 0xE8E4EE, 0x8A7AA8, true, false};
const Figure kSakaki{0x9A9A9A, 0x181818, 0xF4F4F4, false, true};

// A person in a 220 x 380 frame scaled by s at (ox, oy); the mouth at (110, 122).
void DrawFigure(Canvas& c, const Figure& f, double ox, double oy, double s, int mood) {
  // Maps a point of the figure's frame to the canvas. Radii and line widths do not pass through
  // here, so each of them must be multiplied by s where it is used.
  auto p = [&](double x, double y) { return P{ox + x * s, oy + y * s}; };
  // Takes the points by value because it overwrites them with their canvas positions.
  auto poly = [&](std::vector<P> pts, uint32_t col, double a = 1) {
    for (auto& q : pts) q = p(q.x, q.y);
    c.Polygon(pts, col, a);
  };
  const uint32_t skin = 0xF6DCC8;
  // The figure is built from back to front: this hair lies behind the body and the face, while the
  // fringe and the side locks are painted after the face.
  if (f.LongHair) poly({{62, 60}, {158, 60}, {178, 310}, {42, 310}}, f.Hair);
  else c.Ellipse(ox + 110 * s, oy + 84 * s, 48 * s, 52 * s, f.Hair);
  poly({{38, 176}, {182, 176}, {204, 380}, {16, 380}}, f.Outfit);
  poly({{38, 176}, {58, 176}, {46, 340}, {22, 330}}, paint::Scale(f.Outfit, 0.8));
  poly({{162, 176}, {182, 176}, {198, 330}, {174, 340}}, paint::Scale(f.Outfit, 0.8));
  c.Rect(ox + 98 * s, oy + 128 * s, ox + 122 * s, oy + 176 * s, paint::Scale(skin, 0.92));
  poly({{84, 170}, {136, 170}, {110, 210}}, f.Trim);
  if (f.Elder) poly({{104, 176}, {116, 176}, {112, 240}, {108, 240}}, 0x6A1A1A);  // a tie
  c.Ellipse(ox + 110 * s, oy + 94 * s, 40 * s, 48 * s, skin);
  poly({{66, 62}, {80, 46}, {110, 38}, {140, 46}, {154, 62}, {152, 100}, {132, 86}, {110, 100}, {90, 86}, {68, 104}},
       f.Hair);
  if (f.LongHair) {
    poly({{62, 70}, {74, 70}, {72, 200}, {56, 190}}, f.Hair);
    poly({{146, 70}, {158, 70}, {164, 190}, {148, 200}}, f.Hair);
  }
  uint32_t eye = f.Elder ? 0x3A3028 : 0x2A1E2A;
  for (double ex : {92.0, 128.0}) {
    // Mood 1 is a smile with closed, arched eyes and mood 2 is surprise with larger eyes and an
    // open mouth. Any other value gives the neutral face.
    if (mood == 1) {
      c.Line(p(ex - 6, 104), p(ex, 100), 2 * s, eye);
      c.Line(p(ex, 100), p(ex + 6, 104), 2 * s, eye);
    } else {
      double ry = mood == 2 ? 8 : 6;
      c.Ellipse(ox + ex * s, oy + 102 * s, (mood == 2 ? 6 : 5) * s, ry * s, eye);
      c.Disc(ox + (ex + 2) * s, oy + 99 * s, 1.6 * s, 0xFFFFFF);
    }
    c.Line(p(ex - 7, 90), p(ex + 7, f.Elder ? 88 : 90), (f.Elder ? 2.6 : 1.4) * s, paint::Scale(f.Hair, 0.7));
  }
  if (!f.Elder) {
    c.Glow(ox + 88 * s, oy + 114 * s, 10 * s, 0xF0A0A0, 0.5);
    c.Glow(ox + 132 * s, oy + 114 * s, 10 * s, 0xF0A0A0, 0.5);
  } else {
    poly({{96, 116}, {124, 116}, {120, 120}, {110, 118}, {100, 120}}, 0xA8A8A8);  // moustache
  }
  // All three mouths lie around (110, 122), the point that MouthOf adds to a stand's placement.
  // Moving them means changing MouthOf too, or the talking mouth will sit beside the painted one.
  if (mood == 2) c.Ellipse(ox + 110 * s, oy + 123 * s, 3 * s, 4 * s, 0x8A3A3A);
  else if (mood == 1) poly({{103, 120}, {117, 120}, {110, 126}}, 0xA04848);
  else c.Line(p(104, 122), p(116, 122), 1.6 * s, 0xA05050);
}

Canvas Stand(const Figure& f) {
  // The canvas is exactly the figure's frame at scale 1, so a point of the frame is also a pixel
  // of the picture. MouthOf relies on this when it adds only the placement.
  Canvas c(220, 380, 32);
  DrawFigure(c, f, 0, 0, 1, 0);
  return c;
}

Canvas Face(const Figure& f, int mood) {
  Canvas c(84, 84, 32);
  c.RoundRect(0, 0, 84, 84, 10, 0x0C1024, 0.85);
  c.RoundRect(1, 1, 83, 83, 9, 0xC8A860, 0.9);
  c.RoundRect(3, 3, 81, 81, 8, 0x182040, 1);
  Canvas inner(84, 84, 32);
  // The offsets bring the head to the middle of the tile: the face's centre (110, 94) lands at 110
  // * 0.85 - 51 = 42.5 and 94 * 0.85 - 34 = 45.9. The figure has a canvas of its own so that the
  // copy below can be confined to the inside of the border.
  DrawFigure(inner, f, -51, -34, 0.85, mood);
  for (int y = 3; y < 81; ++y)
    for (int x = 3; x < 81; ++x) c.Blend(x, y, inner.Get(x, y), inner.Alpha(x, y));
  return c;
}

// ---- Event pictures ----

Canvas DrawMusicBox() {
  Canvas c(640, 480, 24);
  c.VGradient(0x200A18, 0x401830);
  c.Glow(320, 200, 320, 0x8060A0, 0.3);
  c.Polygon({{170, 300}, {470, 300}, {500, 400}, {140, 400}}, 0x9AA0AC);  // the box
  c.Polygon({{140, 400}, {500, 400}, {500, 420}, {140, 420}}, 0x6A707C);
  c.Polygon({{170, 300}, {470, 300}, {450, 150}, {190, 150}}, 0x7A808C);  // the open lid
  c.Polygon({{186, 160}, {454, 160}, {464, 290}, {176, 290}}, 0x3A1030);  // its velvet
  c.Rect(200, 320, 440, 350, 0xC8A040);  // the cylinder
  // The pins' heights step by 7 modulo 30, which share no factor, so a height comes back only
  // after 30 pins. The rows run from 318 to 347, along the cylinder.
  for (int i = 0; i < 40; ++i) c.Disc(204 + i * 6, 318 + (i * 7 % 30), 1.2, 0xFFE8A0);
  for (int i = 0; i < 18; ++i) c.Rect(210 + i * 12, 354, 218 + i * 12, 382, 0xD8DCE4);  // the comb
  for (int i = 0; i < 30; ++i)
    c.Glow(160 + paint::Hash(61, i, 0) * 320, 80 + paint::Hash(61, i, 1) * 200, 10, 0xFFFFE0, 0.7);
  return c;
}

Canvas DrawMoonEvent(bool farewell) {
  Canvas c = MoonRoom();
  // The figure is finished on a transparent canvas and then blended in as a whole. Painted
  // straight onto the room at partial opacity, its overlapping layers of hair, body and face would
  // show through one another.
  Canvas mio(640, 480, 32);
  // The offset 210 puts the figure's centre line at 210 + 110 = 320, under the middle of the
  // window. Its frame ends at 110 + 380 = 490, so the lowest ten rows fall off the picture.
  DrawFigure(mio, kMio, 210, 110, 1.0, farewell ? 1 : 0);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      double a = mio.Alpha(x, y);
      // In the first picture she is opaque but darkened to 0.55, standing against the light. In
      // the farewell she keeps 0.9 of her brightness and 0.55 of her opacity, so the room shows
      // through.
      if (a > 0) c.Blend(x, y, paint::Scale(mio.Get(x, y), farewell ? 0.9 : 0.55), a * (farewell ? 0.55 : 1));
    }
  if (farewell)
    for (int i = 0; i < 60; ++i)
      c.Glow(200 + paint::Hash(71, i, 0) * 240, 100 + paint::Hash(71, i, 1) * 360, 8, 0xE8F0FF, 0.8);
  return c;
}

Canvas DrawBadEnd() {
  Canvas c(640, 480, 24);
  c.VGradient(0x50545C, 0x8A8E94);
  c.Ellipse(300, 330, 6, 16, 0x202228, 0.6);
  c.Ellipse(316, 332, 6, 15, 0x202228, 0.5);
  c.Fog(81, 0xC8CCD0, 0.95, 0, 480, 120);
  return c;
}

// Each event picture is drawn once: the gallery's thumbnails are made from the same ones.
const Canvas& MusicBox() {
  // Drawn on the first call and kept until the program ends, so a reference to it can be held, as
  // the gallery's table does.
  static const Canvas c = DrawMusicBox();
  return c;
}
const Canvas& MoonEvent(bool farewell) {
  // The first call draws both variants, whichever one was asked for.
  static const Canvas a = DrawMoonEvent(false), b = DrawMoonEvent(true);
  return farewell ? b : a;
}
const Canvas& BadEnd() {
  static const Canvas c = DrawBadEnd();
  return c;
}

// ---- Windows, plates, buttons, menus ----

// A window frame: a rounded body of a vertical gradient, translucent, inside a thin gold line.
Canvas Frame(int w, int h, uint32_t top, uint32_t bottom, double alpha) {
  // Three masks of which only the alpha is used; their white never reaches the result. The outer
  // one shapes the window, and the ring minus the inner one leaves a gold line about 1.2 pixels
  // wide.
  Canvas outer(w, h, 32), ring(w, h, 32), inner(w, h, 32);
  outer.RoundRect(0, 0, w, h, 10, 0xFFFFFF);
  ring.RoundRect(2, 2, w - 2, h - 2, 8, 0xFFFFFF);
  inner.RoundRect(3.2, 3.2, w - 3.2, h - 3.2, 7, 0xFFFFFF);
  Canvas c(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      c.Set(x, y, paint::Mix(top, bottom, static_cast<double>(y) / h), outer.Alpha(x, y) * alpha);
      // Where the line is absent the difference is zero, and the maximum keeps a rounding error at
      // an edge from becoming a negative opacity.
      c.Blend(x, y, 0xC8A860, std::max(0.0, ring.Alpha(x, y) - inner.Alpha(x, y)) * 0.9);
    }
  return c;
}

Canvas MainWindow() {
  Canvas c = Frame(610, 124, 0x141C3C, 0x0A0E20, 0.8);
  c.Disc(590, 18, 7, 0xE8E0B0, 0.9);  // a small moon in the corner
  // Uses the frame's top colour to cut the disc into a crescent, so it has to follow that colour
  // if the frame's gradient changes.
  c.Disc(593, 16, 6, 0x141C3C, 1);
  return c;
}

// The command bar's column and the faces' place (screen pixels): the main window is
// 610 x 124 at (15, 353), with its text at (35, 366)-(539, 466).
constexpr int kCommandBarLeft = 558, kCommandBarTop = 384;
// A face is 84 pixels square: it ends at 620, inside the window's right edge, and at 349, four
// rows above the window's top.
constexpr int kFaceLeft = 536, kFaceTop = 265;

// The bar marks the focused look of an item. Both looks must be made with the same size, text and
// position, so that swapping them does not move the label.
Canvas TextButton(int w, int h, const std::string& text, int size, uint32_t colour, bool bar) {
  Canvas c(w, h, 32);
  if (bar) {
    c.RoundRect(0, 0, w, h, h / 2.0, 0x302060, 0.6);
    c.RoundRect(0, h - 2, w, h, 1, 0xC8A860, 0.9);
  }
  int tw = Canvas::TextWidth(text, size);
  // Centres the text and raises it by one pixel: a 22-pixel label on a 34-pixel button starts at
  // (34 - 22) / 2 - 1 = 5. A label wider than the button would get a negative start.
  c.Text((w - tw) / 2, (h - size) / 2 - 1, text, size, colour, false, 2);
  return c;
}

// Makes an uncompressed entry whose offset is its place on the screen.
Picture At(const std::string& name, Canvas img, int x, int y) { return Picture{name, std::move(img), x, y, false}; }

Pack TitleMenu() {
  Pack p{"TITLE.mbf", {}, true, Picture{"", Canvas(640, 480, 24), 0, 0, true}};
  Canvas& bg = p.Base.Image;
  NightSky(bg, 0x05081C, 0x28304E, 480, 91);
  Moon(bg, 170, 150, 60);
  bg.Fog(93, 0x8890B0, 0.45, 300, 480, 120);
  Mansion(bg, 20, 330, 0.6, 0x0C0E18, 0.7);
  bg.Text(360, 80, Sj("霧月館"), 88, 0xF0ECE0, true, 3);
  bg.Text(392, 184, "MUGETSU-KAN", 20, 0xB8B0D0, false, 1);
  const char* keys[] = {"START", "LOAD", "GALLERY", "MEMORY", "QUIT"};
  const char* texts[] = {"はじめから", "つづきから", "ギャラリー", "回想", "終了"};
  for (int i = 0; i < 5; ++i) {
    int y = 240 + i * 44;
    // The part after the prefix has to equal a label in the scenario's title chapter, since that
    // is where the choice leads. N_ is the plain look and F_ the focused one, at the same place;
    // the five rows run from 240 to 416.
    p.Entries.push_back(At(std::string("N_") + keys[i], TextButton(200, 34, Sj(texts[i]), 22, 0xF0F0F0, false), 410, y));
    p.Entries.push_back(At(std::string("F_") + keys[i], TextButton(200, 34, Sj(texts[i]), 22, 0xF8D878, true), 410, y));
  }
  return p;
}

Pack MapMenu() {
  Pack p{"MAP.mbf", {}, true, Picture{"", Canvas(640, 480, 24), 0, 0, true}};
  Canvas& bg = p.Base.Image;
  bg.Each([](int x, int y) {
    // The weight moves the paper toward the darker brown. Two sizes of noise give stains and
    // grain, and the distance from the centre darkens the edges, adding 400 / 700 = 0.57 in the
    // corners.
    double n = paint::ValueNoise(101, x / 40.0, y / 40.0) * 0.5 + paint::ValueNoise(102, x / 9.0, y / 9.0) * 0.2;
    return paint::Mix(0xE8D8B0, 0xB89A68, n + std::hypot(x - 320.0, y - 240.0) / 700);
  });
  bg.Text(40, 24, Sj("霧月館　見取り図"), 30, 0x3A2410, true);
  struct Room {
    // A null key marks a room that is only printed on the map. The others get button pictures
    // named after the key, which is also a label in the scenario's second chapter.
    const char* key;
    const char* label;
    int l, t, r, b;
  } rooms[] = {{nullptr, "玄関", 250, 330, 390, 430}, {nullptr, "廊下", 120, 260, 520, 320},
               {"LIBRARY", "書庫", 120, 120, 300, 250}, {"GARDEN", "庭園", 400, 330, 600, 450},
               {"ATTIC", "屋根裏", 340, 90, 520, 250}};
  for (const auto& r : rooms) {
    bg.Rect(r.l, r.t, r.r, r.b, 0x5A3A1A, 0.15);
    // Three nested outlines, each one pixel wide, make a border of three pixels.
    for (double w : {0.0, 1.0, 2.0}) {
      bg.Rect(r.l + w, r.t + w, r.r - w, r.t + w + 1, 0x4A2A10, 0.8);
      bg.Rect(r.l + w, r.b - w - 1, r.r - w, r.b - w, 0x4A2A10, 0.8);
      bg.Rect(r.l + w, r.t + w, r.l + w + 1, r.b - w, 0x4A2A10, 0.8);
      bg.Rect(r.r - w - 1, r.t + w, r.r - w, r.b - w, 0x4A2A10, 0.8);
    }
    // Rooms with a key are left unlabelled here because each of their state pictures carries the
    // label itself, in its own ink.
    if (!r.key) bg.Text(r.l + 12, r.t + 10, Sj(r.label), 18, 0x4A2A10, true);
  }
  for (const auto& r : rooms) {
    if (!r.key) continue;
    int w = r.r - r.l, h = r.b - r.t;
    std::string label = Sj(r.label);
    auto room = [&](uint32_t fill, double a, uint32_t ink) {
      Canvas c(w, h, 32);
      // The fill starts three pixels in, so the border printed on the map stays visible around it.
      c.Rect(3, 3, w - 3, h - 3, fill, a);
      c.Text(12, 10, label, 22, ink, true);
      return c;
    };
    std::string key = r.key;
    p.Entries.push_back(At("N_" + key, room(0xFFF0D0, 0.05, 0x3A1C08), r.l, r.t));
    p.Entries.push_back(At("F_" + key, room(0xD89030, 0.35, 0x5A1000), r.l, r.t));
    Canvas seen = room(0x8A6A40, 0.25, 0x3A1C08);
    seen.Disc(w - 32, h - 30, 18, 0xB02020, 0.8);
    // The stamp's character is centred on its disc: a 22-pixel cell starting at (w - 43, h - 41)
    // has its middle at (w - 32, h - 30).
    seen.Text(w - 43, h - 41, Sj("済"), 22, 0xFFF0E0, true);
    p.Entries.push_back(At("S_" + key, std::move(seen), r.l, r.t));
    Canvas locked = room(0x404040, 0.4, 0x7A7A7A);
    locked.Text(w / 2 - 10, h / 2 - 12, Sj("？"), 24, 0xE0E0E0);
    p.Entries.push_back(At("D_" + key, std::move(locked), r.l, r.t));
  }
  return p;
}

Canvas Book(uint32_t colour, const std::string& title, bool focused) {
  Canvas c(110, 70, 32);
  // Painted before the book, so the halo shows only around it.
  if (focused) c.RoundRect(0, 0, 110, 70, 8, 0xFFE080, 0.5);
  c.Polygon({{10, 58}, {24, 10}, {104, 10}, {92, 58}}, colour);
  c.Polygon({{10, 58}, {92, 58}, {92, 64}, {10, 64}}, 0xE8E0D0);
  c.Text(34, 24, title, 14, 0xF0E0B0, true);
  return c;
}

Pack BooksMenu() {
  // This menu opens over the library scene and has no base of its own. The one-pixel image merely
  // fills the field, and HasBase tells that it does not count.
  Pack p{"BOOKS.mbf", {}, false, Picture{"", Canvas(1, 1, 24), 0, 0, false}};
  struct B {
    const char* key;
    uint32_t colour;
    const char* title;
    int x;
  } books[] = {{"BOOK_RED", 0x8A2020, "料理", 150}, {"BOOK_BLUE", 0x20408A, "星座", 270},
               {"BOOK_DIARY", 0x5A3A1A, "日記", 390}};
  for (const auto& b : books) {
    // Books 110 wide and 120 apart leave gaps of ten pixels, and rows 380 to 450 lie on the desk
    // painted in the library picture.
    p.Entries.push_back(At(std::string("N_") + b.key, Book(b.colour, Sj(b.title), false), b.x, 380));
    p.Entries.push_back(At(std::string("F_") + b.key, Book(b.colour, Sj(b.title), true), b.x, 380));
  }
  return p;
}

Canvas Thumb(const Canvas& full, bool focused) {
  Canvas c(168, 128, 32);
  c.RoundRect(0, 0, 168, 128, 4, focused ? 0xF8D878 : 0x5A5070, 1);
  // A border of four pixels leaves 160 x 120, a quarter of a 640 x 480 picture in each direction,
  // so the proportions are kept.
  c.Paste(full.Scaled(160, 120), 4, 4);
  if (focused) c.Rect(4, 4, 164, 124, 0xFFFFFF, 0.12);
  return c;
}

Pack GalleryMenu() {
  Pack p{"GALLERY.mbf", {}, true, Picture{"", Canvas(640, 480, 24), 0, 0, true}};
  Canvas& bg = p.Base.Image;
  bg.VGradient(0x180C20, 0x2A1A38);
  bg.Text(40, 30, Sj("ギャラリー"), 34, 0xF0E0F8, true, 2);
  struct E {
    const char* key;
    // Refers to the stored event picture instead of copying it. This works because those canvases
    // outlive the table.
    const Canvas& picture;
    int x;
  } items[] = {{"EV_MUSICBOX", MusicBox(), 50}, {"EV_MOON", MoonEvent(false), 236}, {"EV_BADEND", BadEnd(), 422}};
  for (auto& e : items) {
    p.Entries.push_back(At(std::string("N_") + e.key, Thumb(e.picture, false), e.x, 150));
    p.Entries.push_back(At(std::string("F_") + e.key, Thumb(e.picture, true), e.x, 150));
    Canvas locked(168, 128, 32);
    locked.RoundRect(0, 0, 168, 128, 4, 0x3A3448, 1);
    locked.Text(70, 44, Sj("？"), 36, 0x8A8498);
    p.Entries.push_back(At(std::string("D_") + e.key, std::move(locked), e.x, 150));
  }
  return p;
}

Pack ReplayMenu() {
  Pack p{"REPLAY.mbf", {}, true, Picture{"", Canvas(640, 480, 24), 0, 0, true}};
  Canvas& bg = p.Base.Image;
  bg.VGradient(0x0C1428, 0x24304C);
  bg.Stars(111, 80, 480);
  bg.Text(40, 30, Sj("回想"), 34, 0xE0E8F8, true, 2);
  // These serve as entry names and must match the labels of the replay chapter in the scenario,
  // character for character.
  const char* keys[] = {"第一章", "第二章", "第三章"};
  const char* titles[] = {"第一章　霧の坂道", "第二章　探索", "第三章　月の部屋"};
  for (int i = 0; i < 3; ++i) {
    int y = 140 + i * 80;
    std::string key = Sj(keys[i]);
    p.Entries.push_back(At("N_" + key, TextButton(320, 50, Sj(titles[i]), 24, 0xF0F0F0, false), 160, y));
    p.Entries.push_back(At("F_" + key, TextButton(320, 50, Sj(titles[i]), 24, 0xF8D878, true), 160, y));
    p.Entries.push_back(At("D_" + key, TextButton(320, 50, Sj("？？？"), 24, 0x707080, false), 160, y));
  }
  return p;
}

Pack CommandBar() {
  Pack p{"Command.mbf", {}, false, Picture{"", Canvas(1, 1, 24), 0, 0, false}};
  const char* keys[] = {"QSAVE", "QLOAD", "SKIP", "VREP", "REW"};
  const char* labels[] = {"Q.SAVE", "Q.LOAD", "SKIP", "VOICE", "LOG"};
  // A column at the main window's right, beside its text: a new page puts back only the text's
  // area of the window, which would cut into items lying in it.
  for (int i = 0; i < 5; ++i) {
    int y = kCommandBarTop + i * 18;
    p.Entries.push_back(At(std::string("N_") + keys[i], TextButton(58, 16, labels[i], 11, 0xB8C0D8, false), kCommandBarLeft, y));
    p.Entries.push_back(At(std::string("F_") + keys[i], TextButton(58, 16, labels[i], 11, 0xF8D878, true), kCommandBarLeft, y));
  }
  // Skipping stays on: the item shows checked.
  p.Entries.push_back(At("S_SKIP", TextButton(58, 16, "SKIP", 11, 0xFF9060, true), kCommandBarLeft, kCommandBarTop + 2 * 18));
  return p;
}

Pack BackButton() {
  Pack p{"BACK.mbf", {}, false, Picture{"", Canvas(1, 1, 24), 0, 0, false}};
  // The offset stays at zero because the scenario gives the button's place, 540,430, where it uses
  // it. The button then ends at (620, 460), inside the screen.
  p.Entries.push_back(At("hover", TextButton(80, 30, Sj("もどる"), 18, 0xF8D878, true), 0, 0));
  p.Entries.push_back(At("normal", TextButton(80, 30, Sj("もどる"), 18, 0xF0F0F0, false), 0, 0));
  return p;
}

Canvas Plate(const std::string& name) {
  Canvas c(150, 28, 32);
  c.RoundRect(0, 0, 150, 28, 6, 0x0C1024, 0.85);
  c.RoundRect(1, 1, 149, 27, 5, 0xC8A860, 0.9);
  c.RoundRect(2, 2, 148, 26, 4, 0x1A2448, 1);
  // An empty name leaves a blank plate, which the entry for no speaker uses.
  if (!name.empty()) c.Text(10, 4, name, 18, 0xF8F0D8, false, 1);
  return c;
}

Pack Names() {
  Pack p{"NAMES.mbf", {}, false, Picture{"", Canvas(1, 1, 24), 0, 0, false}};
  p.Entries.push_back(At("\x83\x4e\x83\x8a\x83\x41", Plate(""), 22, 326));  // クリア
  for (const char* n : {"【葉月】", "【澪】", "【榊】"}) p.Entries.push_back(At(Sj(n), Plate(Sj(n)), 22, 326));
  return p;
}

Pack Faces() {
  Pack p{"FACES.mbf", {}, false, Picture{"", Canvas(1, 1, 24), 0, 0, false}};
  // Above the main window's right end, over the scene: taking a face away puts the scene's
  // picture back under it, which inside the window would leave a hole in the frame.
  struct Def {
    const char* Name;
    const Figure* Who;
    int Mood;
  };
  for (const Def& d : {Def{"葉月", &kHazuki, 0}, Def{"葉月笑", &kHazuki, 1}, Def{"澪", &kMio, 0}, Def{"澪驚", &kMio, 2}})
    p.Entries.push_back(At(Sj(d.Name), Face(*d.Who, d.Mood), kFaceLeft, kFaceTop));
  return p;
}

Pack Items() {
  Pack p{"ITEMS.mbf", {}, false, Picture{"", Canvas(1, 1, 24), 0, 0, false}};
  Canvas key(140, 60, 32);
  key.Glow(70, 30, 70, 0xFFF0B0, 0.4);
  key.Disc(30, 30, 18, 0xD8B048);
  key.Disc(30, 30, 9, 0x000000, 1);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 140; ++x)
      if (std::hypot(x + 0.5 - 30, y + 0.5 - 30) < 8.5) key.Set(x, y, 0, 0);  // the bow's hole
  key.Rect(46, 26, 124, 34, 0xD8B048);
  key.Rect(104, 34, 110, 46, 0xD8B048);
  key.Rect(116, 34, 122, 42, 0xD8B048);
  p.Entries.push_back(At(Sj("鍵"), std::move(key), 250, 150));
  Canvas box(200, 140, 24);  // put without blending: a picture of its own
  box.VGradient(0x2A1020, 0x4A2038);
  box.Polygon({{30, 60}, {170, 60}, {184, 120}, {16, 120}}, 0xB8BCC8);
  box.Polygon({{16, 120}, {184, 120}, {184, 130}, {16, 130}}, 0x7A808C);
  box.Polygon({{30, 60}, {170, 60}, {160, 20}, {40, 20}}, 0x9AA0AC);
  box.Disc(100, 90, 8, 0x6A6E78);
  p.Entries.push_back(At(Sj("オルゴール"), std::move(box), 220, 170));
  return p;
}

// A 32-bit sprite part of its own record.
BalPart Part(const Canvas& c, int dx, int dy) {
  BalPart p;
  // The place is kept in the part and not in the bitmap's own offset. It is narrowed to 16 bits,
  // so it must lie between -32768 and 32767.
  p.DX = static_cast<int16_t>(dx);
  p.DY = static_cast<int16_t>(dy);
  p.Flags = 0;
  p.Record = BitmapRecord(c.img);
  return p;
}

BalCommand Cmd(uint16_t op, uint16_t param, uint16_t wait) { return BalCommand{op, param, wait, {4096, 4096, 0, 0, 0}}; }
// In the sequences below, kPart's parameter is an index into Parts and kCel's an index into Cels,
// so the order of those lists matters.
enum : uint16_t { kStop = 0, kPart = 1, kCel = 2, kJump = 3, kHalt = 4, kErase = 7 };

BalSet Mouth(const std::string& who) {
  BalSet s;
  Spot m = MouthOf(who);
  Canvas open(14, 10, 32), shut(14, 10, 32);
  // The skin-coloured patch comes first in both pictures and hides the mouth painted on the stand,
  // which would otherwise show behind the moving one.
  open.Ellipse(7, 5, 6, 4, 0xF6DCC8);
  open.Ellipse(7, 5, 3.5, 3, 0x8A3A3A);
  shut.Ellipse(7, 5, 6, 4, 0xF6DCC8);
  shut.Rect(3, 4.5, 11, 6, 0xA05050);
  // The mouth is the middle of a 14 x 10 picture, hence the 7 and 5: for "HAZU" at (180, 222) the
  // parts go to (173, 217).
  s.Parts = {Part(open, m.X - 7, m.Y - 5), Part(shut, m.X - 7, m.Y - 5)};
  s.Cels = {{"\x8a\x4a", {{0, 0, 0}}}, {"\x95\xc2", {{1, 0, 0}}}};  // 開, 閉
  s.Sequences = {{"mouse1", {Cmd(kCel, 0, 3), Cmd(kCel, 1, 3), Cmd(kHalt, 0, 0), Cmd(kJump, 0, 0)}}};
  return s;
}

BalSet MoonGlow() {
  BalSet s;
  Spot m = GardenMoon();
  Canvas a(120, 120, 32), b(120, 120, 32), full(80, 80, 32);
  a.Glow(60, 60, 60, 0xE0E8FF, 0.25);
  b.Glow(60, 60, 50, 0xFFFFFF, 0.35);
  full.Disc(40, 40, 30, 0xF8F6EA);
  // Half of each canvas is taken off so that the three share one centre: the glows go to (90, 50)
  // and the full moon to (110, 70).
  s.Parts = {Part(a, m.X - 60, m.Y - 60), Part(b, m.X - 60, m.Y - 60), Part(full, m.X - 40, m.Y - 40)};
  // The full moon is reached through this cel and is no step of the glow sequence, which
  // alternates the two halos. The scenario asks for either by name.
  s.Cels = {{"\x96\x9e\x8c\x8e", {{2, 0, 0}}}};  // 満月
  s.Sequences = {{"glow", {Cmd(kPart, 0, 12), Cmd(kPart, 1, 12), Cmd(kJump, 0, 0)}}};
  return s;
}

}  // namespace

// Gives (180, 222) for "HAZU"; any other key, unknown ones included, gets Mio's (460, 212). The
// placements repeat those in ArchivePictures, so a stand moved there has to be moved here as well.
Spot MouthOf(const std::string& who) {
  // The stands' placement plus the mouth in their frames.
  return who == "HAZU" ? Spot{70 + 110, 100 + 122} : Spot{350 + 110, 90 + 122};
}

Spot GardenMoon() { return {150, 110}; }

std::vector<uint8_t> Record(const Picture& p) {
  // Works on a copy, so the picture itself keeps its image unchanged while the offset is put in
  // ahead of the encoding.
  BitmapImage im = p.Image.img;
  im.offsetX = p.OffsetX;
  im.offsetY = p.OffsetY;
  return p.Compressed ? CompressedBitmapRecord(im) : BitmapRecord(im);
}

std::vector<Picture> ArchivePictures() {
  std::vector<Picture> v;
  // Pictures are compressed unless the call says otherwise, so the uncompressed ones have to spell
  // out their offsets too. The canvas is taken by value: a fresh scene moves in, whereas a stored
  // event picture is copied and stays usable for the gallery.
  auto add = [&v](const char* name, Canvas c, int ox = 0, int oy = 0, bool compressed = true) {
    v.push_back(Picture{name, std::move(c), ox, oy, compressed});
  };
  add("BLACK", Solid(0x000000), 0, 0, false);
  add("WHITE", Solid(0xFFFFFF));
  add("BG_FOG", Fog());
  add("BG_HALL", Hall());
  add("BG_CORRIDOR", Corridor());
  add("BG_LIBRARY", Library());
  add("BG_GARDEN", Garden());
  add("BG_MOONROOM", MoonRoom());
  add("BG_MORNING", Morning(), 0, 0, false);
  add("EV_MUSICBOX", MusicBox());
  add("EV_MOONa", MoonEvent(false));
  add("EV_MOONb", MoonEvent(true));
  add("EV_BADEND", BadEnd());
  add("ST_HAZUKI", Stand(kHazuki), 70, 100);
  add("ST_MIO", Stand(kMio), 350, 90, false);
  add("ST_SAKAKI", Stand(kSakaki), 360, 80);
  return v;
}

std::vector<Picture> WindowPictures() {
  return {
      {"MAINWINDOW.BMP", MainWindow(), 0, 0, false},
      {"SUBWINDOW.BMP", Frame(580, 124, 0x2A1A3C, 0x140C20, 0.8), 0, 0, false},
      {"Selection.BMP", Frame(532, 40, 0x1A2A4C, 0x0C1428, 0.85), 0, 0, false},
  };
}

std::vector<Pack> Packs() {
  return {CommandBar(), Names(), Faces(), Items(), TitleMenu(), MapMenu(), BooksMenu(),
          GalleryMenu(), ReplayMenu(), BackButton()};
}

std::vector<Sprites> SpriteSets() {
  // The scenario names a set without its extension and adds the sequence, as in "【葉月】.mouse1", so
  // the file name must keep the brackets.
  return {{Sj("【葉月】") + ".bal", Mouth("HAZU")},
          {Sj("【澪】") + ".bal", Mouth("MIOS")},
          {"MOON.bal", MoonGlow()}};
}

}  // namespace tools::sample
