// MBF image packs, read whole and on demand (through the four-slot cache), at the start of a
// file and inside it, with every picture fetched and looked up by name.
#include <memory>
#include <vector>

#include "FuzzKit.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

namespace {

void Use(const std::shared_ptr<TDIBUnit>& u) {
  if (!u || u->Width == 0) return;
  volatile uint8_t sink = *u->PixelAt(u->Width - 1, u->Height - 1);
  (void)sink;
}

void Walk(TMBF& pack) {
  const int n = pack.GetCount() < 64 ? pack.GetCount() : 64;
  std::vector<std::shared_ptr<TDIBUnit>> held;
  for (int i = 0; i < n; ++i) {
    auto u = pack.GetUnit(i);
    Use(u);
    // Some surfaces are kept across later fetches, as a caller that draws them would.
    if (i % 3 == 0) held.push_back(u);
    Use(pack.GetUnit(i / 2));
  }
  for (int i = n - 1; i >= 0; --i) Use(pack.FindUnit(pack.Entries[static_cast<size_t>(i)]->Name));
  Use(pack.GetUnit(-1));
  Use(pack.GetUnit(pack.GetCount()));
  if (pack.Base && pack.Base->Width) {
    volatile uint8_t sink = *pack.Base->PixelAt(0, 0);
    (void)sink;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("pack.mbf", data, size);
  // Whole unless the header asks otherwise, then always on demand.
  for (uint32_t threshold : {TMBF::kLazyThreshold, 0u}) {
    TMBF pack;
    pack.LazyThreshold = threshold;
    int h = platform::FileOpen(path);
    if (h < 0) return 0;
    pack.Load(path, h);
    Walk(pack);
  }
  // Inside a larger file, as packs in an archive are read: the reader starts mid-file.
  if (size > 16) {
    TMBF pack;
    pack.LazyThreshold = 0;
    int h = platform::FileOpenAt(path, 7);
    if (h < 0) return 0;
    pack.Load(path, h);
    Walk(pack);
  }
  return 0;
}
