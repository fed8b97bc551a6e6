// Bitmap records ("BM" and "BC") read into a unit, one after another as a file holds them,
// and the TX0 decoder on its own into a buffer of exactly the size the stream claims and into
// a roomy one.
#include <cstring>
#include <vector>

#include "FuzzKit.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("record.bmp", data, size);
  int h = platform::FileOpen(path);
  if (h >= 0) {
    TDIBUnit unit;
    for (int i = 0; i < 4; ++i) {
      const int64_t before = platform::FileTell(h);
      unit.LoadFromHandle(h);
      if (unit.Width == 0 || platform::FileTell(h) <= before) break;
      // Every pixel of the unit is there to be read.
      volatile uint8_t sink = 0;
      for (int y = 0; y < unit.Height; y += 7) sink = sink + *unit.PixelAt(unit.Width - 1, y);
    }
    platform::FileClose(h);
  }

  if (size >= 8 && std::memcmp(data, "TX0", 3) == 0) {
    const int w = static_cast<int16_t>(data[4] | data[5] << 8);
    const int hh = static_cast<int16_t>(data[6] | data[7] << 8);
    const int64_t total = static_cast<int64_t>(w) * hh;
    if (w > 0 && hh > 0 && total <= (1 << 20)) {
      // A buffer of its own, so that the sanitizer sees any byte outside it.
      std::vector<uint8_t> exact(static_cast<size_t>(total));
      TDIBUnit::DecodeTX0(data, size, exact.data(), exact.size());
      std::vector<uint8_t> roomy(static_cast<size_t>(total) + 4096);
      TDIBUnit::DecodeTX0(data, size, roomy.data(), roomy.size());
    }
  }
  return 0;
}
