// Row blitters of the compositor and the text drawing, and the sprite sets (TBal).
#pragma once
#include <cstdint>

// ---- Row blitters and blend tables ----
// Each routine processes count units from the given start addresses; a count of 0 or less
// processes nothing. Pixels are blue, green, red, then alpha for 4-byte pixels.

// Copies bytes (whole words first, then the last 0 to 3 bytes).
void BltCopyRow(uint8_t* dst, const uint8_t* src, int bytes);
// 3 to 3 and 4 to 3 copy the colour bytes, 3 to 4 leaves the destination's fourth byte,
// 4 to 4 copies all four. Other sizes copy the bytes both pixels have, at most 3.
void BltConvertRow(uint8_t* dst, const uint8_t* src, int count, int dstBytes, int srcBytes);
// dst = tableA[A] + tableB[B] (modulo 256) for the 3 colour bytes; each pointer has its own step.
void BltBlendRow(const uint8_t* tableA, const uint8_t* tableB, const uint8_t* srcA, uint8_t* dst,
                 const uint8_t* srcB, int stepA, int dstStep, int stepB, int count);
// BltBlendRow with the rows alpha and 255 - alpha of the multiply table mul (256 x 256, each
// entry (i * j + 127) / 255): the same bytes, in vector code when the processor test allows it.
void BltBlendRowTable(const uint8_t* mul, const uint8_t* srcA, uint8_t* dst, const uint8_t* srcB, int stepA,
                      int dstStep, int stepB, int alpha, int count);
// dst = floor(A * alpha / 256) + floor(B * (255 - alpha) / 256) for the 3 colour bytes: the
// vector blend's formula. Runs vector code when the processor test allows it; reads only the
// bytes of the pixels it handles.
void BltBlendRowMMX(const uint8_t* srcA, uint8_t* dst, const uint8_t* srcB, int stepA, int dstStep, int stepB,
                    int alpha, int count);
// The same formula in plain code (the vector path's reference and its fallback).
void BltBlendRowMMXScalar(const uint8_t* srcA, uint8_t* dst, const uint8_t* srcB, int stepA, int dstStep,
                          int stepB, int alpha, int count);
// Source pixels of 4 bytes blended by their own alpha over a destination of 3 + dstExtra bytes;
// alpha 0 leaves the destination; the destination's fourth byte is never written.
// mul is the 256 x 256 multiply table.
void BltAlphaRow(uint8_t* dst, const uint8_t* src, int count, int dstExtra, const uint8_t* mul);
// Each colour byte becomes the source byte halved; the destination's fourth byte is never written.
void BltHalfRow(uint8_t* dst, const uint8_t* src, int count, int dstBytes, int srcBytes);
// Writes the first 3 bytes of the 4-byte table entry each source byte selects.
void BltPaletteRow(uint8_t* dst, const uint8_t* src, const uint8_t* table, int dstStep, int count);
// Non-zero when the vector blend can run.
int CheckMMX();

// Which vector code BltBlendRowMMX runs: 0 plain, 1 SSE2, 2 AVX2 (for tests and benchmarks).
int BlendVectorLevel();
// Tests and benchmarks force a level, at most the processor's own (-1 restores the choice by
// the processor).
void ForceBlendVectorLevel(int level);

// ---- Sprite sets (TBal) ----
// A BAL sprite set: part images (TDBL) and cels and sequences (TAnm), reference-counted by the
// animations and buttons that show it.
#include <string>

#include "platform/Text.h"

class TAnm;
class TDBL;

class TBal {
 public:
  platform::StringList CelNames;  // in cel order, filled by Load
  platform::StringList SeqNames;  // in sequence order, filled by Load
  int CelCount = 0;
  int SeqCount = 0;
  std::string Name;  // registry name; nothing sets it
  int RefCount = 1;  // the creator's reference
  TDBL* Dbl = nullptr;  // owned
  TAnm* Anm = nullptr;  // owned

  TBal();
  ~TBal();
  TBal(const TBal&) = delete;
  TBal& operator=(const TBal&) = delete;

  void AddRef() { ++RefCount; }
  // Drops one reference; the last one deletes the set.
  void Release();
  // Reads the set at the handle's position and closes the handle. False only for a wrong
  // "BAL0" magic; a bad block leaves that block's defaults.
  bool Load(int handle);
  // First cel or sequence whose name equals name without regard to case; -1 when none.
  int IndexOfCel(std::string_view name) const { return CelNames.IndexOf(name); }
  int IndexOfSeq(std::string_view name) const { return SeqNames.IndexOf(name); }
};

// The set's two halves, for users of TBal.
#include "graphics/Tanmr.h"
#include "graphics/Tdbl.h"
