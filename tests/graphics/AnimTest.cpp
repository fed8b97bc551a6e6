// Running animations: the command interpreter tick by tick, part and cel drawing, masked
// erase from the background, and hit tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/TempDir.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "tools/BalWriter.h"
#include "tools/BitmapWriter.h"

namespace {

using Cmd = tools::BalCommand;
enum : uint16_t { STOP = 0, PART = 1, CEL = 2, JUMP = 3, HALT = 4, WAIT = 5, RANDOM = 6, ERASE = 7 };
Cmd C(uint16_t op, uint16_t param, uint16_t wait) { return {op, param, wait, {4096, 4096, 0, 0, 0}}; }

// 8-bit part: w x h of the given indexes row by row from the top (cycled).
std::vector<uint8_t> Part8(int w, int h, std::vector<uint8_t> idx) {
  auto im = tools::MakeImage(w, h, 8);
  im.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *im.At(x, y) = idx[static_cast<size_t>(y * w + x) % idx.size()];
  return tools::BitmapRecord(im);
}

// 32-bit part: every pixel (blue 200, green 100, red 50) with alpha per column from alphas.
std::vector<uint8_t> Part32(int w, int h, std::vector<uint8_t> alphas) {
  auto im = tools::MakeImage(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.Set(x, y, 200, 100, 50, alphas[static_cast<size_t>(x) % alphas.size()]);
  return tools::BitmapRecord(im);
}

struct Rect {
  int l, t, r, b;  // inclusive, as the dirty box
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "(" << r.l << "," << r.t << ")-(" << r.r << "," << r.b << ")";
}
constexpr Rect kClean{2000, 2000, 0, 0};

struct Anim : testing::Test {
  TempDir dir;
  TDIBBox box;
  TDIBUnit* bg = nullptr;
  std::vector<TBal*> sets;
  std::vector<std::unique_ptr<SOANM>> anims;

  // Parts: 0 a 4x3 transparent-keyed part at offset (2, 1) with index-0 holes; 1 the same
  // size, opaque; 2 a 3x2 32-bit part with alpha 0, 128, 255 by column; 3 a 10x2 opaque part.
  std::vector<tools::BalPart> parts = {
      {2, 1, 0, true, Part8(4, 3, {1, 0, 2, 3})},
      {2, 1, 0x30, true, Part8(4, 3, {3, 0, 1})},
      {0, 0, 0, true, Part32(3, 2, {0, 128, 255})},
      {0, 0, 0x30, true, Part8(10, 2, {1, 2})},
  };

  void SetUp() override {
    box.CreateScreen(640, 480);
    bg = box.NewUnit(640, 480, "bg");
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        uint8_t* p = bg->PixelAt(x, y);
        p[0] = static_cast<uint8_t>(x * 7 + y);
        p[1] = static_cast<uint8_t>(y * 3);
        p[2] = static_cast<uint8_t>(x ^ y);
      }
    box.CopyUnit(box.Screen, bg);
    box.Background = bg;
    box.Screen->ResetDirty();
  }
  void TearDown() override {
    anims.clear();
    for (TBal* b : sets) b->Release();
  }

  TBal* Set(std::vector<std::vector<Cmd>> seqs, std::vector<tools::BalCel> cels = {}) {
    tools::BalSet s;
    s.Parts = parts;
    s.Cels = cels;
    for (size_t i = 0; i < seqs.size(); ++i) s.Sequences.push_back({"seq" + std::to_string(i), seqs[i]});
    const std::string path = dir.path + "/s" + std::to_string(sets.size()) + ".bal";
    EXPECT_TRUE(tools::SaveBal(path, s));
    auto* b = new TBal;
    EXPECT_TRUE(b->Load(platform::FileOpen(path)));
    sets.push_back(b);
    return b;
  }
  SOANM* Run(TBal* b, int x, int y, int seq = 0) {
    anims.push_back(std::make_unique<SOANM>());
    SOANM* a = anims.back().get();
    a->SetBal(b);
    a->X = x;
    a->Y = y;
    a->Sequence = seq;
    a->Step = 0;
    a->Wait = -1;
    return a;
  }
  Rect Dirty() const {
    const TDIBUnit* s = box.Screen;
    return {s->DirtyMinX, s->DirtyMinY, s->DirtyMaxX, s->DirtyMaxY};
  }
  // One tick; returns the dirty box it left and empties it.
  Rect Tick(SOANM* a) {
    box.StepSOANM(a);
    Rect r = Dirty();
    box.Screen->ResetDirty();
    return r;
  }
  // The background with the given parts drawn at (x, y), as the screen should show it.
  std::unique_ptr<TDIBUnit> Expect(TBal* b, std::vector<int> drawn, int x, int y) {
    auto u = std::unique_ptr<TDIBUnit>(new TDIBUnit);
    u->Create(640, 480, 24);
    box.CopyUnit(u.get(), bg);
    for (int p : drawn) box.PutBalPart(u.get(), b, p, x, y);
    return u;
  }
  bool Same(const TDIBUnit* a, const TDIBUnit* b) const {
    return a->Pitch == b->Pitch && std::memcmp(a->Bits, b->Bits, static_cast<size_t>(a->Pitch) * a->Height) == 0;
  }
  const uint8_t* Px(int x, int y) const { return box.Screen->PixelAt(x, y); }
  bool IsBg(int x, int y) const { return std::memcmp(Px(x, y), bg->PixelAt(x, y), 3) == 0; }
};

TEST_F(Anim, TickTraceWithEraseBeforeDraw) {
  TBal* b = Set({{C(PART, 0, 3), C(PART, 1, 3), C(JUMP, 0, 0)}});
  SOANM* a = Run(b, 100, 50);
  const Rect part{102, 51, 105, 53};
  const auto with0 = Expect(b, {0}, 100, 50), with1 = Expect(b, {1}, 100, 50);
  struct T {
    int step;
    Rect dirty;
    const TDIBUnit* screen;
    int shown;  // the command whose picture is on the screen
  } trace[] = {
      {1, part, with0.get(), 0}, {1, kClean, with0.get(), 0}, {1, kClean, with0.get(), 0},
      {2, part, with1.get(), 1}, {2, kClean, with1.get(), 1}, {2, kClean, with1.get(), 1},
      {1, part, with0.get(), 0},  // the jump lands in the same tick
      {1, kClean, with0.get(), 0},
  };
  int tick = 1;
  for (const auto& t : trace) {
    EXPECT_EQ(Tick(a), t.dirty) << "tick " << tick;
    EXPECT_EQ(a->Step, t.step) << "tick " << tick;
    EXPECT_TRUE(Same(box.Screen, t.screen)) << "tick " << tick;
    EXPECT_EQ(a->LastDrawn, b->Anm->GetCommand(0, t.shown)) << "tick " << tick;
    ++tick;
  }
  EXPECT_EQ(a->LastDrawn, b->Anm->GetCommand(0, 0));
}

TEST_F(Anim, ReturningToTheShownCommandDrawsOverItWithoutErase) {
  TBal* b = Set({{C(PART, 2, 2), C(JUMP, 0, 0)}});
  SOANM* a = Run(b, 10, 10);
  Tick(a);
  uint8_t once[3], twice[3];
  std::memcpy(once, Px(11, 10), 3);
  EXPECT_TRUE(IsBg(10, 10));                               // alpha 0
  EXPECT_EQ(Px(12, 10)[0], 200);                           // alpha 255 copies
  EXPECT_EQ(Tick(a), kClean);
  EXPECT_NE(Tick(a), kClean);                              // jump, drawn again
  std::memcpy(twice, Px(11, 10), 3);
  // The half-transparent pixel moved further towards the part's colour.
  EXPECT_LT(std::abs(twice[0] - 200), std::abs(once[0] - 200) + (once[0] == 200 ? 1 : 0));
  EXPECT_NE(std::memcmp(once, twice, 3), 0);
  EXPECT_EQ(Px(12, 10)[0], 200);
}

TEST_F(Anim, StopsAndRunsOff) {
  struct Case {
    const char* what;
    std::vector<Cmd> seq;
    int ticks;       // ticks until Step is -1
    bool pictureStays;
  } cases[] = {
      {"jump to itself", {C(PART, 0, 1), C(JUMP, 1, 0)}, 2, true},
      {"jump to K", {C(PART, 0, 1), C(JUMP, 2, 0)}, 2, true},
      {"jump far", {C(PART, 0, 1), C(JUMP, 999, 0)}, 2, true},
      {"stop", {C(PART, 0, 1), C(STOP, 0, 5)}, 2, true},
      {"runs off the end", {C(PART, 0, 1)}, 2, true},
      {"two jumps in a cycle", {C(JUMP, 1, 0), C(JUMP, 0, 0)}, 1, false},
      {"a cycle after a drawing", {C(PART, 0, 1), C(JUMP, 2, 0), C(JUMP, 1, 0)}, 2, true},
      {"a long cycle", {C(JUMP, 1, 0), C(JUMP, 2, 0), C(JUMP, 3, 0), C(JUMP, 0, 0)}, 1, false},
  };
  for (const auto& c : cases) {
    TBal* b = Set({c.seq});
    box.CopyUnit(box.Screen, bg);
    SOANM* a = Run(b, 200, 200);
    int n = 0;
    while (a->Step >= 0 && n < 10) {
      box.StepSOANM(a);
      ++n;
    }
    EXPECT_EQ(n, c.ticks) << c.what;
    EXPECT_EQ(!IsBg(202, 201), c.pictureStays) << c.what;
    box.StepSOANM(a);  // a stopped animation does nothing
    EXPECT_EQ(a->Step, -1);
  }
}

TEST_F(Anim, WaitsCountTicks) {
  // Ticks from the first tick until part 0 is drawn, for a first command of each kind.
  std::vector<int> seen;
  int source = 0;
  box.AnimRandom.Source = [&] { return source; };
  struct Case {
    const char* what;
    Cmd first;
    int rng;
    int drawnAtTick;
  } cases[] = {
      {"wait 0 acts as 1", C(WAIT, 0, 0), 0, 2}, {"wait 1", C(WAIT, 0, 1), 0, 2}, {"wait 3", C(WAIT, 0, 3), 0, 4},
      {"random R 0", C(RANDOM, 0, 9), 77, 2},   {"random R 5, r 0", C(RANDOM, 5, 9), 10, 2},
      {"random R 5, r 4", C(RANDOM, 5, 9), 14, 6}, {"random R 5, r 2", C(RANDOM, 5, 0), 7, 4},
      {"erase with nothing shown", C(ERASE, 0, 2), 0, 3},
  };
  for (const auto& c : cases) {
    source = c.rng;
    TBal* b = Set({{c.first, C(PART, 0, 1), C(STOP, 0, 0)}});
    box.CopyUnit(box.Screen, bg);
    SOANM* a = Run(b, 300, 300);
    int tick = 0;
    while (IsBg(302, 301) && tick < 20) {
      box.StepSOANM(a);
      ++tick;
    }
    EXPECT_EQ(tick, c.drawnAtTick) << c.what;
  }
}

TEST_F(Anim, SeededGeneratorGivesOneToRTicks) {
  box.AnimRandom.Seed = 12345;
  TBal* b = Set({{C(RANDOM, 5, 0), C(JUMP, 0, 0)}});
  SOANM* a = Run(b, 0, 0);
  std::vector<int> counts(8, 0);
  box.StepSOANM(a);
  for (int i = 0; i < 400; ++i) {
    // Every tick either waits or runs the jump and the next random wait.
    const int w = a->Wait;
    ASSERT_GE(w, 0);
    ASSERT_LE(w, 4);
    if (w == 0) {
      box.StepSOANM(a);
      counts[static_cast<size_t>(a->Wait + 1)]++;
    } else {
      box.StepSOANM(a);
    }
  }
  for (int r = 1; r <= 5; ++r) EXPECT_GT(counts[static_cast<size_t>(r)], 0) << r;
  EXPECT_EQ(counts[0] + counts[6] + counts[7], 0);
}

TEST_F(Anim, HaltHoldsUntilReleased) {
  // Sequence 0 reaches its halt by a jump, in the loop, which loads the halt's wait of 4;
  // sequence 2 steps onto it at a tick's start, which leaves the wait as it was.
  TBal* b = Set({{C(PART, 0, 1), C(JUMP, 2, 0), C(HALT, 0, 4), C(PART, 1, 1), C(STOP, 0, 0)},
                 {C(PART, 0, 1), C(HALT, 0, 1)},
                 {C(PART, 0, 1), C(HALT, 0, 4), C(PART, 1, 1)}});
  SOANM* a = Run(b, 50, 50);
  for (int i = 0; i < 12; ++i) box.StepSOANM(a);
  EXPECT_EQ(a->Step, 2);
  EXPECT_EQ(a->Wait, 4);
  box.ReleaseSOANM(a);
  EXPECT_EQ(a->Step, 3);
  for (int i = 0; i < 4; ++i) {
    box.StepSOANM(a);
    EXPECT_EQ(a->Step, 3) << i;
  }
  box.StepSOANM(a);
  EXPECT_EQ(a->Step, 4);
  EXPECT_EQ(a->LastDrawn, b->Anm->GetCommand(0, 3));
  box.ReleaseSOANM(a);  // not at a halt: nothing
  EXPECT_EQ(a->Step, 4);

  SOANM* direct = Run(b, 50, 50, 2);
  for (int i = 0; i < 5; ++i) box.StepSOANM(direct);
  EXPECT_EQ(direct->Step, 1);
  box.ReleaseSOANM(direct);
  box.StepSOANM(direct);
  EXPECT_EQ(direct->Step, 3);

  SOANM* last = Run(b, 50, 50, 1);
  box.StepSOANM(last);
  box.StepSOANM(last);
  EXPECT_EQ(last->Step, 1);
  box.ReleaseSOANM(last);
  EXPECT_EQ(last->Step, -1);
}

TEST_F(Anim, UnknownOpcodeHoldsForGood) {
  TBal* b = Set({{C(PART, 0, 1), C(9, 0, 0), C(PART, 1, 1)}, {C(8, 0, 2)}});
  SOANM* a = Run(b, 60, 60);
  for (int i = 0; i < 20; ++i) box.StepSOANM(a);
  EXPECT_EQ(a->Step, 1);
  EXPECT_EQ(a->LastDrawn, b->Anm->GetCommand(0, 0));
  SOANM* w = Run(b, 60, 60, 1);
  // Its wait is loaded once per read, counted down, then the command is read again.
  for (int expect : {2, 1, 0, 2, 1}) {
    box.StepSOANM(w);
    EXPECT_EQ(w->Wait, expect);
  }
  EXPECT_EQ(w->Step, 0);
}

TEST_F(Anim, OutOfRangeSequenceOrStepDoNothing) {
  TBal* b = Set({{C(PART, 0, 1)}});
  for (int seq : {-1, 1}) {
    SOANM* a = Run(b, 0, 0, seq);
    box.StepSOANM(a);
    EXPECT_EQ(a->Step, 0);
    EXPECT_EQ(a->LastDrawn, nullptr);
  }
  TBal unloaded;  // no sequences by name: nothing runs
  SOANM a;
  a.SetBal(&unloaded);
  box.StepSOANM(&a);
  EXPECT_EQ(a.Step, 0);
  a.SetBal(nullptr);
}

TEST_F(Anim, PartsAreSkippedLeftAndAboveButCutRightAndBelow) {
  TBal* b = Set({{}});
  struct Case {
    int part, x, y;
    Rect dirty;
    int columns;
  } cases[] = {
      {3, -1, 10, kClean, 0},                 // starts left of the screen
      {3, 10, -1, kClean, 0},                 // above
      {3, 635, 10, {635, 10, 639, 11}, 5},    // 10 wide: 5 columns
      {3, 630, 479, {630, 479, 639, 479}, 10},
      {0, -2, 0, {0, 1, 3, 3}, 4},            // its offset brings it inside
      {2, 638, 0, {638, 0, 639, 1}, 2},
      {2, 640, 0, kClean, 0},
      {7, 0, 0, kClean, 0},                   // no such part
  };
  for (const auto& c : cases) {
    box.CopyUnit(box.Screen, bg);
    box.Screen->ResetDirty();
    box.PutBalPart(nullptr, b, c.part, c.x, c.y);
    EXPECT_EQ(Dirty(), c.dirty) << c.part << " at " << c.x << "," << c.y;
  }
}

TEST_F(Anim, EightBitPartsUseThePaletteAndKeyIndexZero) {
  TBal* b = Set({{}});
  box.PutBalPart(nullptr, b, 0, 0, 0);  // at (2, 1): row 0 = 1 0 2 3
  EXPECT_EQ(Px(2, 1)[0], 0x00);
  EXPECT_EQ(Px(2, 1)[2], 0xFF);  // index 1: red
  EXPECT_TRUE(IsBg(3, 1));       // index 0 skipped
  EXPECT_EQ(Px(4, 1)[1], 0xFF);  // index 2: green
  EXPECT_EQ(Px(5, 1)[0], 0xFF);  // index 3: blue
  // Opaque, rows from the top 3 0 1 3 / 0 1 3 0 / 1 3 0 1: index 0 draws black, and the
  // image's top row lands on the top screen row.
  box.PutBalPart(nullptr, b, 1, 20, 0);
  const uint8_t black[3] = {0, 0, 0}, blue[3] = {0xFF, 0, 0}, red[3] = {0, 0, 0xFF};
  EXPECT_EQ(std::memcmp(Px(23, 1), black, 3), 0);
  EXPECT_EQ(std::memcmp(Px(22, 1), blue, 3), 0);
  EXPECT_EQ(std::memcmp(Px(22, 2), black, 3), 0);
  EXPECT_EQ(std::memcmp(Px(22, 3), red, 3), 0);
  EXPECT_EQ(std::memcmp(Px(25, 3), red, 3), 0);
}

TEST_F(Anim, ARGBBlendsByAlpha) {
  TBal* b = Set({{}});
  box.PutBalPart(nullptr, b, 2, 0, 0);
  EXPECT_TRUE(IsBg(0, 0));  // a = 0: skipped
  const uint8_t* d = bg->PixelAt(1, 0);
  EXPECT_EQ(Px(1, 0)[0], box.Mul[128][200] + box.Mul[127][d[0]]);
  EXPECT_EQ(Px(1, 0)[1], box.Mul[128][100] + box.Mul[127][d[1]]);
  EXPECT_EQ(Px(1, 0)[2], box.Mul[128][50] + box.Mul[127][d[2]]);
  const uint8_t exact[3] = {200, 100, 50};
  EXPECT_EQ(std::memcmp(Px(2, 0), exact, 3), 0);  // a = 255 copies
  // A 32-bit destination keeps its fourth byte.
  TDIBUnit u;
  u.Create(4, 4, 32);
  u.PixelAt(2, 1)[3] = 77;
  box.PutBalPart(&u, b, 2, 0, 0);
  EXPECT_EQ(u.PixelAt(2, 1)[3], 77);
  EXPECT_EQ(u.PixelAt(2, 1)[0], 200);
}

TEST_F(Anim, EraseRestoresThroughTheMask) {
  for (int part : {0, 1}) {
    TBal* b = Set({{C(PART, static_cast<uint16_t>(part), 1), C(ERASE, 0, 1), C(STOP, 0, 0)}});
    box.CopyUnit(box.Screen, bg);
    // Something else under the part's index-0 pixel at (3, 1) + (100, 100).
    uint8_t* hole = box.Screen->PixelAt(103, 101);
    SOANM* a = Run(b, 100, 100);
    box.StepSOANM(a);
    hole[0] = 0x11, hole[1] = 0x22, hole[2] = 0x33;
    box.Screen->ResetDirty();
    box.StepSOANM(a);
    EXPECT_EQ(a->LastDrawn, nullptr);
    EXPECT_EQ(Dirty(), (Rect{102, 101, 105, 103}));
    EXPECT_TRUE(IsBg(102, 101));
    // The opaque part drew its index-0 pixels, so its erase restores them; the other leaves them.
    EXPECT_EQ(IsBg(103, 101), part == 1) << part;
  }
}

TEST_F(Anim, EraseDetails) {
  TBal* b = Set({{C(PART, 2, 1), C(STOP, 0, 0)}});
  SOANM* a = Run(b, 5, 5);
  box.StepSOANM(a);
  box.Screen->ResetDirty();
  box.EraseSOANM(a);
  EXPECT_TRUE(IsBg(6, 5));
  EXPECT_EQ(Dirty(), (Rect{5, 5, 7, 6}));
  box.Screen->ResetDirty();
  box.EraseSOANM(a);  // twice: nothing
  EXPECT_EQ(Dirty(), kClean);

  // Without a background nothing is restored, but the picture counts as gone.
  box.StepSOANM(Run(b, 5, 5));
  SOANM* c = anims.back().get();
  box.Background = nullptr;
  box.EraseSOANM(c);
  EXPECT_EQ(c->LastDrawn, nullptr);
  EXPECT_FALSE(IsBg(6, 5));
  box.Background = bg;

  // A restore on the screen marks the unclipped rectangle even where nothing is restored.
  box.Screen->ResetDirty();
  box.RestoreBalPart(nullptr, bg, b, 2, -2, -1);
  EXPECT_EQ(Dirty(), (Rect{-2, -1, 0, 0}));

  // Reset erases and starts over at the next tick.
  box.StepSOANM(c);
  c->Step = 1;
  box.ResetSOANM(c);
  EXPECT_EQ(c->Step, 0);
  EXPECT_EQ(c->Wait, 0);
  EXPECT_EQ(c->LastDrawn, nullptr);
}

TEST_F(Anim, CelsDrawTheLastPlacementFirst) {
  // Cel 0: part 1 (opaque) at (0, 0) over part 3 at (-2, 0): the first placement ends on top.
  TBal* b = Set({{C(CEL, 0, 1), C(CEL, 1, 1), C(STOP, 0, 0)}},
                {{"face", {{1, 0, 0}, {3, -2, 0}}}, {"other", {{2, 40, 0}}}});
  SOANM* a = Run(b, 100, 100);
  box.StepSOANM(a);
  EXPECT_EQ(Px(102, 101)[0], 0xFF);  // part 1 row 0 starts with index 3 (blue)
  EXPECT_EQ(Px(100, 101)[2], 0xFF);  // part 3 alone: index 1 (red)
  EXPECT_TRUE(box.HitSOANM(a, 100, 100));
  EXPECT_TRUE(box.HitSOANM(a, 105, 103));
  EXPECT_FALSE(box.HitSOANM(a, 108, 102));
  box.Screen->ResetDirty();
  box.StepSOANM(a);  // the next cel erases every placement of the first
  EXPECT_TRUE(IsBg(102, 101));
  EXPECT_TRUE(IsBg(100, 101));
  EXPECT_EQ(Dirty(), (Rect{98, 100, 142, 103}));
  box.StepSOANM(a);
  EXPECT_FALSE(box.HitSOANM(a, 141, 100));  // stopped: never hit

  box.DrawBalCel(nullptr, b, "FACE", 300, 300);
  EXPECT_EQ(Px(302, 301)[0], 0xFF);
  box.RestoreBalCel(nullptr, bg, b, "face", 300, 300);
  EXPECT_TRUE(IsBg(302, 301));
  EXPECT_TRUE(IsBg(300, 301));
  box.DrawBalCelIndex(nullptr, b, 2, 0, 0);  // out of range: nothing
  EXPECT_TRUE(box.HitBalCel(b, 0, 0, 0, 7, 1));
  EXPECT_FALSE(box.HitBalCel(b, 5, 0, 0, 7, 1));
  EXPECT_EQ(box.FindBalPartAt(b, 0, 3, 2), 0);  // both contain it: first in cel order
  EXPECT_EQ(box.FindBalPartAt(b, 0, -1, 0), 1);
  EXPECT_EQ(box.FindBalPartAt(b, 0, 50, 50), -1);
  EXPECT_EQ(box.FindBalPartAt(b, 9, 3, 2), -1);
}

TEST_F(Anim, HitsExcludeTheRightAndBottomEdges) {
  TBal* b = Set({{}});
  struct Case {
    int px, py;
    bool hit;
  } cases[] = {{12, 21, true}, {15, 23, true}, {16, 21, false}, {12, 24, false}, {11, 21, false}, {12, 20, false}};
  for (const auto& c : cases) EXPECT_EQ(box.HitBalPart(b, 0, 10, 20, c.px, c.py), c.hit) << c.px << "," << c.py;
  EXPECT_FALSE(box.HitBalPart(b, 9, 0, 0, 0, 0));
  EXPECT_FALSE(box.HitBalPart(nullptr, 0, 0, 0, 0, 0));
}

TEST_F(Anim, NamesAndReferences) {
  struct Case {
    const char* text;
    const char* owner;
    const char* seq;
  } cases[] = {{"a.b.c", "a.b", "c"}, {"blink", "", "blink"}, {".x", "", "x"}, {"x.", "x", ""}};
  for (const auto& c : cases) {
    SOANM a;
    a.SetName(c.text);
    EXPECT_EQ(a.FullName, c.text);
    EXPECT_EQ(a.OwnerName, c.owner) << c.text;
    EXPECT_EQ(a.SeqName, c.seq) << c.text;
  }
  SOANM fresh;
  EXPECT_EQ(fresh.FullName, "0");
  EXPECT_EQ(fresh.SeqName, "0");
  EXPECT_EQ(fresh.OwnerName, "");
  EXPECT_EQ(fresh.Count, 1);
  EXPECT_EQ(fresh.Step, 0);

  auto* set = new TBal;
  {
    SOANM a;
    a.SetBal(set);
    EXPECT_EQ(set->RefCount, 2);
  }
  EXPECT_EQ(set->RefCount, 1);
  set->Release();

  // Taking another set lets the old one go, and with it the shown command that lived in it.
  TBal* first = Set({{C(PART, 0, 1), C(STOP, 0, 0)}});
  SOANM* a = Run(first, 10, 10);
  box.StepSOANM(a);
  ASSERT_NE(a->LastDrawn, nullptr);
  auto* other = new TBal;
  a->SetBal(other);
  other->Release();
  EXPECT_EQ(first->RefCount, 1);
  EXPECT_EQ(a->LastDrawn, nullptr);
  box.EraseSOANM(a);
  EXPECT_EQ(box.FindBal(""), nullptr);  // nothing is registered
}

}  // namespace
