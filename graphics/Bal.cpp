/*
 * Works on single rows of pixels: copying, converting between pixel sizes, blending two sources,
 * blending by per-pixel alpha, halving and palette lookup. Apart from plain copies, at most three
 * bytes of a pixel change and the rest of the destination stays. The two blends with one alpha for
 * the whole row clamp it, try a vector span, and fall back to a byte loop when the steps differ or
 * the vector level is 0. That level is detected once and can be lowered by a forced value shared
 * by all threads.
 */
#include "graphics/Bal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/Cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates all the vector code; without it the detected level is 0 and every blend takes its byte
// loop.
#define MORVANEL_X86 1
#endif

void BltCopyRow(uint8_t* dst, const uint8_t* src, int bytes) {
  // A negative length cast to size_t would become a huge move.
  if (bytes <= 0) return;
  std::memmove(dst, src, static_cast<size_t>(bytes));
}

// Equal pixel sizes of 1 to 4 move whole, the fourth byte included. Otherwise only the first three
// bytes at most are copied, so going from 3 to 4 bytes leaves the destination's fourth byte as it
// was. That loop runs forward, so widening a row in place would overwrite source pixels not yet
// read.
void BltConvertRow(uint8_t* dst, const uint8_t* src, int count, int dstBytes, int srcBytes) {
  if (count <= 0) return;
  if (dstBytes == srcBytes && dstBytes >= 1 && dstBytes <= 4) {
    std::memmove(dst, src, static_cast<size_t>(count) * static_cast<size_t>(dstBytes));
    return;
  }
  int n = dstBytes < srcBytes ? dstBytes : srcBytes;
  if (n > 3) n = 3;
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < n; ++c) dst[c] = src[c];
    dst += dstBytes;
    src += srcBytes;
  }
}

// Each table holds 256 entries, one per byte value. The sum is cut to a byte, so the two tables
// must be weighted to add up to at most 255 or bright pixels wrap round to dark.
void BltBlendRow(const uint8_t* tableA, const uint8_t* tableB, const uint8_t* srcA, uint8_t* dst,
                 const uint8_t* srcB, int stepA, int dstStep, int stepB, int count) {
  if (count <= 0) return;
  if (stepA == 3 && dstStep == 3 && stepB == 3) {
    // Whole rows of 3-byte pixels: every byte is a colour byte.
    const int n = count * 3;
    for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(tableA[srcA[i]] + tableB[srcB[i]]);
    return;
  }
  for (int i = 0; i < count; ++i) {
    dst[0] = static_cast<uint8_t>(tableA[srcA[0]] + tableB[srcB[0]]);
    dst[1] = static_cast<uint8_t>(tableA[srcA[1]] + tableB[srcB[1]]);
    dst[2] = static_cast<uint8_t>(tableA[srcA[2]] + tableB[srcB[2]]);
    srcA += stepA;
    dst += dstStep;
    srcB += stepB;
  }
}

void BltBlendRowMMXScalar(const uint8_t* srcA, uint8_t* dst, const uint8_t* srcB, int stepA, int dstStep,
                          int stepB, int alpha, int count) {
  if (count <= 0) return;
  alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
  const unsigned wa = static_cast<unsigned>(alpha);
  // The weights add up to 255, not 256, and each product loses its fraction: white over white at
  // alpha 128 gives 127 + 126 = 253, and at alpha 255 it gives 254.
  const unsigned wb = static_cast<unsigned>(255 - alpha);
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < 3; ++c) {
      // 16-bit products, high bytes added without carry between bytes.
      unsigned pa = (srcA[c] * wa) & 0xFFFF;
      unsigned pb = (srcB[c] * wb) & 0xFFFF;
      dst[c] = static_cast<uint8_t>((pa >> 8) + (pb >> 8));
    }
    srcA += stepA;
    dst += dstStep;
    srcB += stepB;
  }
}

namespace {

// -1 means no forced level. It is atomic because it may be changed while another thread blends; a
// row reads it once and keeps that level to its end.
std::atomic<int> g_forcedLevel{-1};

int DetectLevel() {
#ifdef MORVANEL_X86
  __builtin_cpu_init();
  // Tested from the highest level down, since a processor with AVX2 also has SSE2.
  if (__builtin_cpu_supports("avx2")) return 2;
  if (__builtin_cpu_supports("sse2")) return 1;
#endif
  return 0;
}

#ifdef MORVANEL_X86
// Masks of the bytes a blend writes when pixels are period bytes apart and only their first
// three bytes take part, laid out over lcm(period, 32) bytes plus room for any chunk offset
// and phase, so a chunk at byte i of a span that starts at a given phase finds its mask at
// (i + phase) mod length. Built once per period.
struct BlendMasks {
  // A 32-byte load starts below length, at most 96, so it ends within the first 128 bytes.
  uint8_t bytes[96 + 32 + 8];
  int length = 0;
};

const BlendMasks& MasksFor(int period) {
  static const std::array<BlendMasks, 4> table = [] {
    std::array<BlendMasks, 4> t;
    const int periods[4] = {4, 6, 8, 3};
    for (int k = 0; k < 4; ++k) {
      // Grows to the least common multiple with 32: periods 4 and 8 give 32, periods 6 and 3 give
      // 96. Wrapping by this length therefore keeps the pixel phase.
      int l = periods[k];
      while (l % 32 != 0) l += periods[k];
      t[k].length = l;
      for (int i = 0; i < static_cast<int>(sizeof t[k].bytes); ++i) t[k].bytes[i] = (i % periods[k]) < 3 ? 0xFF : 0;
    }
    return t;
  }();
  return table[period == 4 ? 0 : period == 6 ? 1 : period == 8 ? 2 : 3];
}

// The vector formula: (x << 8) * w >> 16 is x * w >> 8, the high byte of the 16-bit product.
// The table formula: (x * w + 127) / 255, with v / 255 = (v + 1 + (v >> 8)) >> 8 for every v
// up to 255 * 255 + 127.
template <bool Table>
__attribute__((target("sse2"))) inline __m128i Weigh(__m128i bytes, __m128i w, bool high) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (Table) {
    const __m128i x = high ? _mm_unpackhi_epi8(bytes, zero) : _mm_unpacklo_epi8(bytes, zero);
    // The largest value is 255 * 255 + 127 = 65152, which still fits the unsigned 16-bit lane, as
    // does the 65407 reached in the division step.
    const __m128i v = _mm_add_epi16(_mm_mullo_epi16(x, w), _mm_set1_epi16(127));
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_set1_epi16(1)), _mm_srli_epi16(v, 8)), 8);
  } else {
    return _mm_mulhi_epu16(high ? _mm_unpackhi_epi8(zero, bytes) : _mm_unpacklo_epi8(zero, bytes), w);
  }
}

// Must round exactly as the vector weighing does, otherwise the last bytes of a row would differ
// in shade from the rest.
template <bool Table>
inline uint8_t BlendByte(unsigned a, unsigned b, unsigned wa, unsigned wb) {
  if constexpr (Table)
    return static_cast<uint8_t>((a * wa + 127) / 255 + (b * wb + 127) / 255);
  else
    return static_cast<uint8_t>((a * wa >> 8) + (b * wb >> 8));
}

// Blends n bytes in 16-byte chunks, then singly. phase is the position within a pixel of the first
// byte, so a span may begin in the middle of one.
template <bool Table>
__attribute__((target("sse2"))) void BlendSpanSSE2(const uint8_t* a, uint8_t* d, const uint8_t* b, size_t n,
                                                   int alpha, int period, size_t phase) {
  const __m128i va = _mm_set1_epi16(static_cast<short>(alpha));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(255 - alpha));
  const BlendMasks& masks = MasksFor(period);
  const bool masked = period != 3;
  size_t i = 0;
  int moff = static_cast<int>(phase % static_cast<size_t>(masks.length));
  for (; i + 16 <= n; i += 16) {
    __m128i xa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    __m128i lo = _mm_add_epi16(Weigh<Table>(xa, va, false), Weigh<Table>(xb, vb, false));
    __m128i hi = _mm_add_epi16(Weigh<Table>(xa, va, true), Weigh<Table>(xb, vb, true));
    __m128i r = _mm_packus_epi16(lo, hi);
    if (masked) {
      __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks.bytes + moff));
      __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      // Bytes outside the mask are stored back with the value just read, so they keep their
      // content but are still written.
      r = _mm_or_si128(_mm_and_si128(m, r), _mm_andnot_si128(m, old));
      moff += 16;
      if (moff >= masks.length) moff -= masks.length;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), r);
  }
  const unsigned wa = static_cast<unsigned>(alpha), wb = static_cast<unsigned>(255 - alpha);
  for (; i < n; ++i) {
    // For period 4, bytes 0, 1 and 2 of each pixel are blended and byte 3 is skipped; for period 3
    // the test always holds.
    if ((i + phase) % static_cast<size_t>(period) < 3) d[i] = BlendByte<Table>(a[i], b[i], wa, wb);
  }
}

template <bool Table>
__attribute__((target("avx2"))) inline __m256i Weigh256(__m256i bytes, __m256i w, bool high) {
  const __m256i zero = _mm256_setzero_si256();
  if constexpr (Table) {
    const __m256i x = high ? _mm256_unpackhi_epi8(bytes, zero) : _mm256_unpacklo_epi8(bytes, zero);
    const __m256i v = _mm256_add_epi16(_mm256_mullo_epi16(x, w), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(v, _mm256_set1_epi16(1)), _mm256_srli_epi16(v, 8)), 8);
  } else {
    return _mm256_mulhi_epu16(high ? _mm256_unpackhi_epi8(zero, bytes) : _mm256_unpacklo_epi8(zero, bytes), w);
  }
}

// Starts on a pixel's first byte and hands the remainder to the SSE2 span with the phase reached.
// With period 6, one 32-byte chunk leaves phase 2, so the next byte is still a colour byte.
template <bool Table>
__attribute__((target("avx2"))) void BlendSpanAVX2(const uint8_t* a, uint8_t* d, const uint8_t* b, size_t n,
                                                   int alpha, int period) {
  const size_t phase = 0;
  const __m256i va = _mm256_set1_epi16(static_cast<short>(alpha));
  const __m256i vb = _mm256_set1_epi16(static_cast<short>(255 - alpha));
  const BlendMasks& masks = MasksFor(period);
  const bool masked = period != 3;
  size_t i = 0;
  int moff = static_cast<int>(phase % static_cast<size_t>(masks.length));
  for (; i + 32 <= n; i += 32) {
    __m256i xa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    __m256i xb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    __m256i lo = _mm256_add_epi16(Weigh256<Table>(xa, va, false), Weigh256<Table>(xb, vb, false));
    __m256i hi = _mm256_add_epi16(Weigh256<Table>(xa, va, true), Weigh256<Table>(xb, vb, true));
    __m256i r = _mm256_packus_epi16(lo, hi);  // lane-wise, matching the lane-wise unpacks
    if (masked) {
      __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks.bytes + moff));
      __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
      r = _mm256_blendv_epi8(old, r, m);
      moff += 32;
      if (moff >= masks.length) moff -= masks.length;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), r);
  }
  // The rest in 16-byte steps and single bytes, at the same phase of the pixel period.
  if (i < n) BlendSpanSSE2<Table>(a + i, d + i, b + i, n - i, alpha, period, i % static_cast<size_t>(period));
}
#endif

}  // namespace

static int DetectedLevel() {
  static const int detected = DetectLevel();
  return detected;
}

int BlendVectorLevel() {
  int f = g_forcedLevel.load();
  return f >= 0 ? f : DetectedLevel();
}

// Never above what the processor runs: a forced AVX2 level on an SSE2-only machine would stop
// the program on an unknown instruction.
void ForceBlendVectorLevel(int level) {
  // Any negative level returns to detection, 0 forces the byte loops, and 2 on a machine of level
  // 1 is stored as 1.
  g_forcedLevel.store(level < 0 ? -1 : std::min(level, DetectedLevel()));
}

namespace {

// The row in vector code when the processor and the steps allow it; false when it did not run.
template <bool Table>
bool BlendRowVector(const uint8_t* srcA, uint8_t* dst, const uint8_t* srcB, int stepA, int dstStep, int stepB,
                    int alpha, int count) {
#ifdef MORVANEL_X86
  const int level = BlendVectorLevel();
  const int p = stepA;
  // One index runs through all three rows, so their steps must be equal, and masks exist only for
  // these four periods.
  if (level > 0 && stepA == dstStep && stepB == dstStep && (p == 3 || p == 4 || p == 6 || p == 8)) {
    // One span from the first handled byte to the last: nothing outside it is read or written.
    const size_t n = static_cast<size_t>(count - 1) * static_cast<size_t>(p) + 3;
    if (level == 2)
      BlendSpanAVX2<Table>(srcA, dst, srcB, n, alpha, p);
    else
      BlendSpanSSE2<Table>(srcA, dst, srcB, n, alpha, p, 0);
    return true;
  }
#endif
  (void)srcA, (void)dst, (void)srcB, (void)stepA, (void)dstStep, (void)stepB, (void)alpha, (void)count;
  return false;
}

}  // namespace

void BltBlendRowMMX(const uint8_t* srcA, uint8_t* dst, const uint8_t* srcB, int stepA, int dstStep, int stepB,
                    int alpha, int count) {
  if (count <= 0) return;
  // Clamped before either path, since both take 255 - alpha as an unsigned weight.
  alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
  if (BlendRowVector<false>(srcA, dst, srcB, stepA, dstStep, stepB, alpha, count)) return;
  BltBlendRowMMXScalar(srcA, dst, srcB, stepA, dstStep, stepB, alpha, count);
}

// mul holds 256 rows of 256 bytes, row w giving each byte value weighted by w. Only the byte loop
// reads it; the vector path computes (x * w + 127) / 255 itself, so the two agree only if the
// table holds that formula. For x = 200 and w = 128 it is 25727 / 255 = 100.
void BltBlendRowTable(const uint8_t* mul, const uint8_t* srcA, uint8_t* dst, const uint8_t* srcB, int stepA,
                      int dstStep, int stepB, int alpha, int count) {
  if (count <= 0) return;
  alpha = alpha < 0 ? 0 : alpha > 255 ? 255 : alpha;
  if (BlendRowVector<true>(srcA, dst, srcB, stepA, dstStep, stepB, alpha, count)) return;
  BltBlendRow(mul + alpha * 256, mul + (255 - alpha) * 256, srcA, dst, srcB, stepA, dstStep, stepB, count);
}

// The source has 4-byte pixels with alpha in the last byte, and its colours are not yet multiplied
// by it. dstExtra is the number of destination bytes skipped after each three.
void BltAlphaRow(uint8_t* dst, const uint8_t* src, int count, int dstExtra, const uint8_t* mul) {
  if (count <= 0) return;
  const int dstStep = 3 + dstExtra;
  for (int i = 0; i < count; ++i) {
    const unsigned a = src[3];
    if (a == 255) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    } else if (a != 0) {
      // Alpha 64 takes the source through row 64 and the destination through row 191; the weights
      // always add up to 255.
      const uint8_t* ma = mul + a * 256;
      const uint8_t* mb = mul + (255 - a) * 256;
      dst[0] = static_cast<uint8_t>(ma[src[0]] + mb[dst[0]]);
      dst[1] = static_cast<uint8_t>(ma[src[1]] + mb[dst[1]]);
      dst[2] = static_cast<uint8_t>(ma[src[2]] + mb[dst[2]]);
    }
    src += 4;
    dst += dstStep;
  }
}

void BltHalfRow(uint8_t* dst, const uint8_t* src, int count, int dstBytes, int srcBytes) {
  if (count <= 0) return;
  int n = dstBytes < srcBytes ? dstBytes : srcBytes;
  if (n > 3) n = 3;
  for (int i = 0; i < count; ++i) {
    // The shift rounds down, so 255 becomes 127 and 1 becomes 0.
    for (int c = 0; c < n; ++c) dst[c] = static_cast<uint8_t>(src[c] >> 1);
    dst += dstBytes;
    src += srcBytes;
  }
}

void BltPaletteRow(uint8_t* dst, const uint8_t* src, const uint8_t* table, int dstStep, int count) {
  for (int i = 0; i < count; ++i) {
    // Palette entries are 4 bytes apart and the fourth is ignored: index 10 reads bytes 40 to 42.
    // The table needs an entry for every index the row contains, as none is checked.
    const uint8_t* e = table + src[i] * 4;
    dst[0] = e[0];
    dst[1] = e[1];
    dst[2] = e[2];
    dst += dstStep;
  }
}

// The choice of blend path does not consult this answer.
int CheckMMX() { return platform::CheckMMX(); }
