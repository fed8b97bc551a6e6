// cursorwrite: writes the game's cursor resources as C++ source (the build runs it), and the
// cursors as pictures to look at.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Window.h"
#include "tools/BitmapWriter.h"
#include "tools/CommandLine.h"
#include "tools/CursorWriter.h"

namespace {

const tools::ProgramUsage kUsage = {
    "cursorwrite", "OUT.cpp [PNG-FOLDER]",
    "Writes the C++ source of the game's five cursor resources (ARROW, LOOPE, GRAB, GRAB2 and\n"
    "Heel: 32x32 pixels of straight alpha with a hot spot each), as the build compiles them\n"
    "into the game program.\n"
    "\n"
    "  OUT.cpp     the source file to write; an existing file is replaced\n"
    "  PNG-FOLDER  also write each cursor, four times enlarged over a checkerboard with its\n"
    "              hot spot in red, as NAME.png into this existing folder\n"
    "\n"
    "Example:\n"
    "  cursorwrite cursors.cpp\n"
    "  cursorwrite cursors.cpp /tmp/cursors\n"};

// Stops at the first picture that cannot be written; those written before it stay in the folder.
bool WritePictures(const std::vector<tools::CursorImage>& cursors, const std::string& folder) {
  for (const auto& c : cursors) {
    const int s = 4, w = c.Width * s, h = c.Height * s;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Integer division spreads each cursor pixel over a 4x4 square: output columns 12 to 15
        // all read column 3.
        uint32_t p = c.Pixels[static_cast<size_t>(y / s) * c.Width + x / s];
        double a = (p >> 24) / 255.0;
        // The checkerboard squares are 16 output pixels wide, which is 4 cursor pixels.
        int bg = ((x / 16 + y / 16) % 2) ? 0x90 : 0x60;
        uint8_t* d = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        // The shifts 16, 8 and 0 pick red, green and blue in PNG order. The alpha is straight, so
        // the colour is weighted here: 255 at alpha 0x80 over 0x60 gives 175.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((p >> (16 - 8 * k) & 0xFF) * a + bg * (1 - a));
        // Drawn after blending, so the hot spot shows even where the cursor is transparent.
        if (x / s == c.HotX && y / s == c.HotY) d[0] = 0xFF, d[1] = 0, d[2] = 0;
      }
    std::string name = folder + "/" + c.Name + ".png";
    if (!tools::WriteFileBytes(platform::HostPathToName(name), platform::EncodePNG(rgb.data(), w, h))) {
      std::fprintf(stderr, "cursorwrite: cannot write %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  // A result of 0 or more is the exit status to end with; a negative one means carry on with args.
  if (int rc = tools::ReadCommandLine(argc, argv, kUsage, args); rc >= 0) return rc;
  if (args.empty() || args.size() > 2) return tools::UsageError(kUsage, "expects an output file");
  auto cursors = tools::GameCursors();
  // Written aside and renamed, so a build never compiles half a file.
  const std::string source = tools::CursorResourceSource(cursors);
  if (!platform::ReplaceFile(platform::HostPathToName(args[0]), source.data(), source.size())) {
    std::fprintf(stderr, "cursorwrite: cannot write %s\n", args[0].c_str());
    return 1;
  }
  // The source file is already replaced by now, so a failure here returns 1 but leaves the new
  // source in place.
  if (args.size() == 2 && !WritePictures(cursors, args[1])) return 1;
  return 0;
}
