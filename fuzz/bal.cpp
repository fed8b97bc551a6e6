// BAL sprite sets: the set read, then every sequence run as an animation for a number of
// ticks at the screen's edges and inside it, every cel drawn and erased, and the hit tests.
#include <memory>
#include <vector>

#include "FuzzKit.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"

namespace {

// The screen with a background, drawn once; the screen is restored from it.
TDIBBox* Box() {
  // The lambda runs on the first call alone; later calls return the same box, so its background is
  // shared by all inputs.
  static TDIBBox* box = [] {
    TDIBBox* b = fuzz::Screen();
    TDIBUnit* bg = b->NewUnit(640, 480, "bg");
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        uint8_t* p = bg->PixelAt(x, y);
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x ^ y);
      }
    b->Background = bg;
    return b;
  }();
  return box;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  // Built ahead of the first input, so the one-time allocations do not count as that input's.
  Box();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("set.bal", data, size);
  int h = platform::FileOpen(path);
  if (h < 0) return 0;
  TDIBBox& box = *Box();
  // Seed and screen outlive an input; resetting both makes a run depend on its own bytes, not on
  // earlier ones.
  box.AnimRandom.Seed = 1;
  box.CopyUnit(box.Screen, box.Background);
  auto* bal = new TBal;
  if (!bal->Load(h)) {
    bal->Release();
    return 0;
  }
  // One place inside the 640x480 screen, one past the top left corner, one ten pixels short of the
  // bottom right.
  const struct { int x, y; } places[] = {{100, 80}, {-20, -10}, {630, 470}};
  const int seqs = bal->SeqCount < 8 ? bal->SeqCount : 8;
  for (int s = 0; s < seqs; ++s) {
    // Scoped to one sequence, so the animations are destroyed before the set is released at the
    // end.
    std::vector<std::unique_ptr<SOANM>> anims;
    for (auto p : places) {
      auto a = std::make_unique<SOANM>();
      a->SetBal(bal);
      // A set may hold fewer names than sequences; the rest go by "0".
      a->SetName(bal->SeqNames.Count() > s ? bal->SeqNames[s] : "0");
      a->X = p.x;
      a->Y = p.y;
      a->Sequence = s;
      a->Step = 0;
      a->Wait = -1;
      anims.push_back(std::move(a));
    }
    for (int tick = 0; tick < 40; ++tick)
      for (auto& a : anims) {
        box.StepSOANM(a.get());
        box.HitSOANM(a.get(), a->X + 1, a->Y + 1);
        // Released midway, then stepped and hit-tested for 19 more ticks (21 to 39).
        if (tick == 20) box.ReleaseSOANM(a.get());
      }
    for (auto& a : anims) box.ResetSOANM(a.get());
  }
  const int cels = bal->CelCount < 16 ? bal->CelCount : 16;
  for (int c = 0; c < cels; ++c) {
    for (auto p : places) {
      box.DrawBalCelIndex(nullptr, bal, c, p.x, p.y);
      box.HitBalCel(bal, c, p.x, p.y, p.x + 2, p.y + 2);
      box.FindBalPartAt(bal, c, p.x + 2, p.y + 2);
    }
    // Restoring goes by name, so cels beyond the name list skip it.
    if (bal->CelNames.Count() > c) box.RestoreBalCel(box.Screen, box.Background, bal, bal->CelNames[c], 100, 80);
  }
  // Fixed bounds, not the set's own count: with three parts, -1 and 3 to 5 are out of range.
  for (int part = -1; part < 6; ++part) {
    box.PutBalPart(nullptr, bal, part, 300, 200);
    box.RestoreBalPart(box.Screen, box.Background, bal, part, 300, 200);
    box.HitBalPart(bal, part, 300, 200, 301, 201);
  }
  bal->Release();
  return 0;
}
