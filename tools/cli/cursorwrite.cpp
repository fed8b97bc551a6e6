// cursorwrite OUT.cpp [PNG-FOLDER]: writes the C++ source of the game's cursor resources (the
// five cursors of tools/CursorWriter); with a folder, also each cursor as NAME.png on a grey
// checkerboard, to look at.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Window.h"
#include "tools/BitmapWriter.h"
#include "tools/CursorWriter.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: cursorwrite OUT.cpp [PNG-FOLDER]\n");
    return 2;
  }
  auto cursors = tools::GameCursors();
  std::string src = tools::CursorResourceSource(cursors);
  std::string tmp = std::string(argv[1]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << src;
    if (!out.flush()) {
      std::fprintf(stderr, "cursorwrite: cannot write %s\n", argv[1]);
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "cursorwrite: cannot write %s\n", argv[1]);
    return 1;
  }
  if (argc == 3) {
    for (const auto& c : cursors) {
      // Four times the size, so the pixels show.
      const int s = 4, w = c.Width * s, h = c.Height * s;
      std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t p = c.Pixels[static_cast<size_t>(y / s) * c.Width + x / s];
          double a = (p >> 24) / 255.0;
          int bg = ((x / 16 + y / 16) % 2) ? 0x90 : 0x60;
          uint8_t* d = &rgb[(static_cast<size_t>(y) * w + x) * 3];
          for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((p >> (16 - 8 * k) & 0xFF) * a + bg * (1 - a));
          if (x / s == c.HotX && y / s == c.HotY) d[0] = 0xFF, d[1] = 0, d[2] = 0;
        }
      auto png = platform::EncodePNG(rgb.data(), w, h);
      std::string name = std::string(argv[2]) + "/" + c.Name + ".png";
      if (!tools::WriteFileBytes(platform::HostPathToName(name), png)) {
        std::fprintf(stderr, "cursorwrite: cannot write %s\n", name.c_str());
        return 1;
      }
    }
  }
  return 0;
}
