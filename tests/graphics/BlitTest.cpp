// Blend tables and row blitters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Cpu.h"

namespace {

// The vector blend as its instructions compute it, written out independently: bytes widened
// to 16-bit lanes, 16-bit multiplies, and a byte-wise add of the two products in which only
// the high bytes matter.
uint8_t MMXReference(unsigned a, unsigned b, unsigned alpha) {
  uint16_t lanesA = static_cast<uint16_t>(a), lanesB = static_cast<uint16_t>(b);
  uint16_t pa = static_cast<uint16_t>(lanesA * alpha);
  uint16_t pb = static_cast<uint16_t>(lanesB * (255 - alpha));
  uint8_t hiA = static_cast<uint8_t>(pa >> 8), hiB = static_cast<uint8_t>(pb >> 8);
  return static_cast<uint8_t>(hiA + hiB);  // paddb: no carry out of the byte
}

struct ForceLevel {
  explicit ForceLevel(int level) { ForceBlendVectorLevel(level); }
  ~ForceLevel() { ForceBlendVectorLevel(-1); }
};

std::unique_ptr<TDIBBox> g_box;
const TDIBBox& Box() {
  if (!g_box) g_box = std::make_unique<TDIBBox>();
  return *g_box;
}

}  // namespace

TEST(BlendTables, MulIdentitiesAndSpotValues) {
  const TDIBBox& box = Box();
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) ASSERT_EQ(box.Mul[i][j], (i * j + 127) / 255) << i << "," << j;
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(box.Mul[255][x], x);
    EXPECT_EQ(box.Mul[0][x], 0);
  }
  EXPECT_EQ(box.Mul[128][255], 128);
  EXPECT_EQ(box.Mul[127][255], 127);
  EXPECT_EQ(box.Mul[16][16], 1);
  EXPECT_EQ(box.Mul[1][1], 0);
  // A table blend never wraps past 255.
  for (int a = 0; a < 256; ++a)
    for (int s = 0; s < 256; s += 15)
      for (int d = 0; d < 256; d += 15) ASSERT_LE(box.Mul[a][s] + box.Mul[255 - a][d], 255);
}

TEST(BlendTables, GammaPaletteAndRamps) {
  const TDIBBox& box = Box();
  struct {
    const uint8_t* table;
    int v, want;
  } gamma[] = {{box.Gamma07, 0, 0},   {box.Gamma07, 1, 14},  {box.Gamma07, 32, 157}, {box.Gamma07, 64, 255},
               {box.Gamma03, 1, 73},  {box.Gamma03, 32, 207}, {box.Gamma03, 64, 255}};
  for (auto& g : gamma) EXPECT_EQ(g.table[g.v], g.want) << g.v;
  EXPECT_EQ(box.Colors[14], 0x5F7FFFu);  // orange: red in the low byte
  EXPECT_EQ(box.Colors[0], 0x010101u);
  EXPECT_EQ(box.Colors[5], 0xFFFF00u);  // cyan
  struct {
    int colour, v;
    uint8_t b, g, r;
  } ramps[] = {{15, 1, 14, 14, 14}, {15, 64, 255, 255, 255}, {0, 64, 1, 1, 1}, {14, 32, 58, 78, 157}, {3, 0, 0, 0, 0}};
  for (auto& r : ramps) {
    const uint8_t* e = box.Ramps[r.colour] + r.v * 4;
    EXPECT_EQ(e[0], r.b);
    EXPECT_EQ(e[1], r.g);
    EXPECT_EQ(e[2], r.r);
    EXPECT_EQ(e[3], 0);
  }
  EXPECT_EQ(box.Ramps[1] - box.Ramps[0], 1024);
}

TEST(RowBlitters, CopyConvertHalfAlphaPalette) {
  const TDIBBox& box = Box();
  // Copy: odd lengths copy their last bytes.
  uint8_t src[7] = {1, 2, 3, 4, 5, 6, 7}, dst[8] = {};
  BltCopyRow(dst, src, 7);
  EXPECT_EQ(std::vector<uint8_t>(dst, dst + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 0}));
  // Convert 3 to 4 keeps the destination's alpha; 4 to 3 drops the source's.
  uint8_t four[8] = {9, 9, 9, 0xAA, 9, 9, 9, 0xBB};
  BltConvertRow(four, src, 2, 4, 3);
  EXPECT_EQ(std::vector<uint8_t>(four, four + 8), (std::vector<uint8_t>{1, 2, 3, 0xAA, 4, 5, 6, 0xBB}));
  uint8_t three[6] = {};
  const uint8_t s4[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  BltConvertRow(three, s4, 2, 3, 4);
  EXPECT_EQ(std::vector<uint8_t>(three, three + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
  uint8_t four2[8] = {};
  BltConvertRow(four2, s4, 2, 4, 4);
  EXPECT_EQ(std::vector<uint8_t>(four2, four2 + 8), std::vector<uint8_t>(s4, s4 + 8));
  // Half brightness: 0xFF -> 0x7F, 0x01 -> 0; a 4-byte destination keeps its fourth byte.
  const uint8_t hs[4] = {0xFF, 0x01, 0x80, 0x33};
  uint8_t hd[4] = {0, 0, 0, 0x44};
  BltHalfRow(hd, hs, 1, 4, 4);
  EXPECT_EQ(std::vector<uint8_t>(hd, hd + 4), (std::vector<uint8_t>{0x7F, 0, 0x40, 0x44}));
  // Alpha: a = 0 leaves all four destination bytes; otherwise the fourth is never written.
  const uint8_t as[12] = {200, 100, 50, 0, 200, 100, 50, 255, 200, 100, 50, 128};
  uint8_t ad[12] = {1, 2, 3, 4, 1, 2, 3, 4, 10, 20, 30, 40};
  BltAlphaRow(ad, as, 3, 1, &box.Mul[0][0]);
  EXPECT_EQ(std::vector<uint8_t>(ad, ad + 8), (std::vector<uint8_t>{1, 2, 3, 4, 200, 100, 50, 4}));
  EXPECT_EQ(ad[8], box.Mul[128][200] + box.Mul[127][10]);
  EXPECT_EQ(ad[10], box.Mul[128][50] + box.Mul[127][30]);
  EXPECT_EQ(ad[11], 40);
  // Palette.
  const uint8_t table[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  const uint8_t idx[2] = {1, 0};
  uint8_t pd[8] = {};
  BltPaletteRow(pd, idx, table, 4, 2);
  EXPECT_EQ(std::vector<uint8_t>(pd, pd + 8), (std::vector<uint8_t>{4, 5, 6, 0, 1, 2, 3, 0}));
}

TEST(RowBlitters, CountZeroOrBelowTouchesNothing) {
  const TDIBBox& box = Box();
  uint8_t d[8] = {5, 5, 5, 5, 5, 5, 5, 5}, s[8] = {1, 1, 1, 255, 1, 1, 1, 255};
  for (int count : {0, -1, -100}) {
    BltCopyRow(d, s, count);
    BltConvertRow(d, s, count, 3, 4);
    BltBlendRow(box.Mul[3], box.Mul[252], s, d, s, 3, 3, 3, count);
    BltBlendRowMMX(s, d, s, 3, 3, 3, 100, count);
    BltAlphaRow(d, s, count, 0, &box.Mul[0][0]);
    BltHalfRow(d, s, count, 3, 3);
    BltPaletteRow(d, s, s, 3, count);
  }
  for (uint8_t b : d) EXPECT_EQ(b, 5);
}

TEST(RowBlitters, VectorBlendMatchesTheFormulaForEveryInput) {
  // Every (A, B) pair for every alpha, through each vector level, against the reference.
  const int count = 65538 / 3;  // 3-byte pixels over all 65536 pairs
  const size_t n = static_cast<size_t>(count) * 3;
  std::vector<uint8_t> a(n), b(n), d(n), want(n);
  for (size_t i = 0; i < n; ++i) {
    a[i] = static_cast<uint8_t>(i & 0xFF);
    b[i] = static_cast<uint8_t>((i >> 8) & 0xFF);
  }
  const int top = BlendVectorLevel();
  for (int alpha = 0; alpha < 256; ++alpha) {
    for (size_t i = 0; i < n; ++i) want[i] = MMXReference(a[i], b[i], static_cast<unsigned>(alpha));
    for (int level = 0; level <= top; ++level) {
      ForceLevel force(level);
      BltBlendRowMMX(a.data(), d.data(), b.data(), 3, 3, 3, alpha, count);
      ASSERT_TRUE(d == want) << "level " << level << " alpha " << alpha;
    }
  }
  EXPECT_EQ(MMXReference(255, 0, 255), 254);
  EXPECT_EQ(MMXReference(255, 255, 128), 253);
}

TEST(RowBlitters, VectorBlendStepsAndTails) {
  // Every step shape the compositor uses (3- and 4-byte pixels, every second pixel), counts
  // around the vector widths, on buffers that end exactly at the last byte read.
  const int top = BlendVectorLevel();
  for (int level = 0; level <= top; ++level) {
    ForceLevel force(level);
    for (int step : {3, 4, 6, 8, 5}) {
      for (int count : {1, 2, 5, 10, 11, 16, 31, 32, 33, 64, 65, 100}) {
        const size_t n = static_cast<size_t>(count - 1) * step + 3;
        std::vector<uint8_t> a(n), b(n), d(n), want(n);
        for (size_t i = 0; i < n; ++i) {
          a[i] = static_cast<uint8_t>(i * 37 + step);
          b[i] = static_cast<uint8_t>(i * 91 + count);
          d[i] = want[i] = static_cast<uint8_t>(i * 13);
        }
        const int alpha = (count * 29) & 0xFF;
        for (int p = 0; p < count; ++p)
          for (int c = 0; c < 3; ++c) {
            size_t i = static_cast<size_t>(p) * step + c;
            want[i] = MMXReference(a[i], b[i], alpha);
          }
        // Exact-size heap copies: reading past them shows under the address sanitizer.
        std::unique_ptr<uint8_t[]> ea(new uint8_t[n]), eb(new uint8_t[n]), ed(new uint8_t[n]);
        std::copy(a.begin(), a.end(), ea.get());
        std::copy(b.begin(), b.end(), eb.get());
        std::copy(d.begin(), d.end(), ed.get());
        BltBlendRowMMX(ea.get(), ed.get(), eb.get(), step, step, step, alpha, count);
        ASSERT_EQ(std::vector<uint8_t>(ed.get(), ed.get() + n), want)
            << "level " << level << " step " << step << " count " << count;
      }
    }
  }
}

TEST(RowBlitters, TableBlendMatchesRoundedProductsForEveryInput) {
  // Every (A, B) pair for every alpha through the rows Mul[alpha] and Mul[255 - alpha], against
  // the rounded products worked out directly.
  const TDIBBox& box = Box();
  const int count = 65538 / 3;
  const size_t n = static_cast<size_t>(count) * 3;
  std::vector<uint8_t> a(n), b(n), d(n);
  for (size_t i = 0; i < n; ++i) {
    a[i] = static_cast<uint8_t>(i & 0xFF);
    b[i] = static_cast<uint8_t>((i >> 8) & 0xFF);
  }
  for (int alpha = 0; alpha < 256; ++alpha) {
    BltBlendRow(box.Mul[alpha], box.Mul[255 - alpha], a.data(), d.data(), b.data(), 3, 3, 3, count);
    for (size_t i = 0; i < n; ++i) {
      const int want = (alpha * a[i] + 127) / 255 + ((255 - alpha) * b[i] + 127) / 255;
      if (d[i] != want) FAIL() << "alpha " << alpha << " A " << +a[i] << " B " << +b[i] << ": " << +d[i];
    }
    // The cross-fade's table rows give the same bytes at every vector level.
    const std::vector<uint8_t> table = d;
    for (int level = 0; level <= BlendVectorLevel(); ++level) {
      ForceLevel force(level);
      std::fill(d.begin(), d.end(), 0);
      BltBlendRowTable(&box.Mul[0][0], a.data(), d.data(), b.data(), 3, 3, 3, alpha, count);
      ASSERT_TRUE(d == table) << "level " << level << " alpha " << alpha;
    }
  }
}

TEST(RowBlitters, TableRowStepsAndTails) {
  // The step shapes of the cross-fade, counts around the vector widths, buffers that end at the
  // last byte read; the bytes between handled pixels stay.
  const TDIBBox& box = Box();
  const int top = BlendVectorLevel();
  for (int level = 0; level <= top; ++level) {
    ForceLevel force(level);
    for (int step : {3, 4, 6, 8, 5}) {
      for (int count : {1, 2, 5, 10, 11, 16, 31, 32, 33, 64, 65, 100}) {
        const size_t n = static_cast<size_t>(count - 1) * step + 3;
        std::unique_ptr<uint8_t[]> a(new uint8_t[n]), b(new uint8_t[n]), d(new uint8_t[n]);
        std::vector<uint8_t> want(n);
        for (size_t i = 0; i < n; ++i) {
          a[i] = static_cast<uint8_t>(i * 37 + step);
          b[i] = static_cast<uint8_t>(i * 91 + count);
          d[i] = want[i] = static_cast<uint8_t>(i * 13);
        }
        const int alpha = (count * 29) & 0xFF;
        BltBlendRow(box.Mul[alpha], box.Mul[255 - alpha], a.get(), want.data(), b.get(), step, step, step, count);
        BltBlendRowTable(&box.Mul[0][0], a.get(), d.get(), b.get(), step, step, step, alpha, count);
        ASSERT_EQ(std::vector<uint8_t>(d.get(), d.get() + n), want)
            << "level " << level << " step " << step << " count " << count;
      }
    }
  }
}

TEST(RowBlitters, TableBlendWritesOnlyColourBytes) {
  const TDIBBox& box = Box();
  uint8_t a[8] = {255, 0, 100, 7, 255, 0, 100, 7}, b[8] = {0, 255, 50, 9, 0, 255, 50, 9};
  uint8_t d[8] = {1, 1, 1, 0xCC, 1, 1, 1, 0xDD};
  BltBlendRow(box.Mul[255], box.Mul[0], a, d, b, 4, 4, 4, 2);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 8), (std::vector<uint8_t>{255, 0, 100, 0xCC, 255, 0, 100, 0xDD}));
  BltBlendRow(box.Mul[0], box.Mul[255], a, d, b, 4, 4, 4, 2);
  EXPECT_EQ(std::vector<uint8_t>(d, d + 3), (std::vector<uint8_t>{0, 255, 50}));
  BltBlendRow(box.Mul[128], box.Mul[127], a, d, b, 4, 4, 4, 1);
  EXPECT_EQ(d[0], box.Mul[128][255] + box.Mul[127][0]);
}

TEST(CpuTest, ForcedVectorLevelStaysWithinTheProcessor) {
  ForceBlendVectorLevel(-1);
  const int detected = BlendVectorLevel();
  for (int level : {0, 1, 2, 7}) {
    ForceLevel force(level);
    EXPECT_EQ(BlendVectorLevel(), std::min(level, detected)) << level;
  }
  EXPECT_EQ(BlendVectorLevel(), detected);
}

TEST(CpuTest, ForcedAnswerGovernsTheSwitch) {
  TDIBBox box;
  platform::ForceMMX(0);
  box.SetMMX(true);
  EXPECT_EQ(box.MMX, 0);
  EXPECT_EQ(CheckMMX(), 0);
  EXPECT_EQ(CheckMMX(), 0);
  platform::ForceMMX(1);
  box.SetMMX(true);
  EXPECT_EQ(box.MMX, 1);
  box.SetMMX(false);
  EXPECT_EQ(box.MMX, 0);
  platform::ForceMMX(-1);
}
