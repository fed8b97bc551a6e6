/*
 * Holds pictures as bottom-up pixel surfaces, reads them from plain or packed bitmap records, and
 * draws them onto one another or onto a shared screen surface. Pixel memory is built in a Store
 * and handed to a unit once it is complete, so a failed load keeps the old picture. The clipped
 * drawing calls leave the visible part in the source's SrcRect, ClipX and ClipY and in the
 * destination's DstRect, then walk the rows with the row blitters or the Mul table. Clipping
 * against the screen also widens its dirty bounds, which Flush presents and resets. A null unit
 * stands for the screen in many calls, so CreateScreen has to come first.
 */
#include "graphics/Dibbox.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "graphics/Bal.h"
#include "platform/Files.h"
#include "platform/Reader.h"
#include "platform/Window.h"

using platform::GlobalAlloc;
using platform::GlobalFree;
using platform::GlobalLock;
using platform::GlobalUnlock;
using platform::HGLOBAL;

namespace {

// A pixel store in one of the two modes, built before it replaces a unit's own.
struct Store {
  TDeviceContext* DC = nullptr;
  HGLOBAL Bitmap = nullptr;
  HGLOBAL Memory = nullptr;
  uint8_t* Bits = nullptr;
  bool dib = false;

  // DIB-section mode when asked and possible, movable memory otherwise; false when neither.
  bool Make(bool wantDib, size_t size) {
    if (wantDib) {
      // While the counter is above zero, a request for a section uses up one count and falls
      // through to plain memory, the same path a failed allocation takes.
      if (TDIBUnit::FailDIBSections > 0) {
        --TDIBUnit::FailDIBSections;
      } else if ((Bitmap = GlobalAlloc(platform::kGmemMoveable, size)) != nullptr) {
        Bits = static_cast<uint8_t*>(GlobalLock(Bitmap));
        // DC is set in section mode alone; Flush and Draw test it to choose between Blit and
        // SetBits.
        DC = new TDeviceContext;
        dib = true;
        return true;
      }
    }
    Memory = GlobalAlloc(platform::kGmemMoveable, size);
    if (!Memory) return false;
    Bits = static_cast<uint8_t*>(GlobalLock(Memory));
    return true;
  }
  // Works for both modes and for an empty store, because each handle is tested before it is
  // unlocked and freed.
  void Free() {
    delete DC;
    DC = nullptr;
    if (Bitmap) {
      GlobalUnlock(Bitmap);
      Bitmap = GlobalFree(Bitmap);
    }
    if (Memory) {
      GlobalUnlock(Memory);
      Memory = GlobalFree(Memory);
    }
    Bits = nullptr;
  }
  // Hands the store to a unit that holds none (the unit then owns it).
  void MoveInto(TDIBUnit& u) const {
    // The pointers are copied and stay in the Store as well. Store has no destructor, so letting
    // it go out of scope frees nothing; calling Free after this would pull the memory from under
    // the unit.
    u.DC = DC;
    if (u.DC) u.DC->Unit = &u;
    u.Bitmap = Bitmap;
    u.Memory = Memory;
    u.Bits = Bits;
    // A unit that asked for a section but got plain memory gives up the request, so its later
    // loads go straight to plain memory.
    if (u.UseDIBSection && !dib) u.UseDIBSection = 0;
  }
};

// n bytes at a file position straight into dst, without a staging copy of the whole picture.
bool ReadAt(int handle, int64_t at, uint8_t* dst, size_t n) {
  // FileRead takes an int count, so a larger size is refused here instead of being narrowed. A
  // short read counts as a failure.
  if (n > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return platform::FileSeek(handle, at, platform::soBeginning) == at &&
         platform::FileRead(handle, dst, static_cast<int>(n)) == static_cast<int>(n);
}

// Any depth other than 8, 16 or 32 counts as 3 bytes, which is why Create then rewrites the depth
// to 24.
int BytesFor(int bits) {
  switch (bits) {
    case 8: return 1;
    case 16: return 2;
    case 32: return 4;
    default: return 3;
  }
}

// Rounds a row up to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, plus 3 is 18, and clearing
// the low two bits gives 16. The sum is 64 bits wide, so callers can check the total size before
// narrowing it.
int64_t PitchFor(int width, int bytesPerPixel) {
  return (static_cast<int64_t>(width) * bytesPerPixel + 3) & ~int64_t{3};
}

// The most a TX0 stream of n bytes can decode to: its header holds the first two bytes, then
// a code of two bytes writes at most 255 bytes and a code of one byte at most 8.
uint64_t MaxTX0Output(uint64_t n) {
  // For 13 bytes, 3 remain after the header: one pair and one single code, so 2 + 255 + 8 = 265.
  // LoadRecord compares this bound with the claimed picture size before it allocates.
  if (n < 10) return 0;
  const uint64_t codes = n - 10;
  return 2 + codes / 2 * 255 + codes % 2 * 8;
}

void SetMasks(BITMAPINFO& info) {
  // A bitmap with BI_BITFIELDS keeps its red, green and blue masks where the palette would
  // otherwise begin.
  const uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  std::memcpy(info.bmiColors, masks, sizeof masks);
}

}  // namespace

// ---- TDIBUnit ----

TDIBUnit::~TDIBUnit() { Release(); }

// Borrows a Store to free the memory, then clears the unit's four pointers. The size, pitch and
// header stay as they were, so code that goes on using the unit has to set them again, as
// LoadRecord does.
void TDIBUnit::Release() {
  Store s;
  s.DC = DC;
  s.Bitmap = Bitmap;
  s.Memory = Memory;
  s.Free();
  DC = nullptr;
  Bitmap = nullptr;
  Memory = nullptr;
  Bits = nullptr;
}

// The mode can be chosen only while the unit has no surface; later calls are ignored.
void TDIBUnit::SetUseDIBSection(bool on) {
  if (!DC && Width == 0) UseDIBSection = on ? 1 : 0;
}

// Does nothing on a unit that already has a size. Any refusal, including a failed allocation,
// leaves Width at 0, which marks the unit as empty.
void TDIBUnit::Create(int width, int height, int bits) {
  if (Width != 0) return;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  const int bpp = BytesFor(bits);
  if (bpp == 3) bits = 24;
  const int64_t pitch = PitchFor(width, bpp);
  const int64_t size = pitch * height;
  if (size > kMaxPixelBytes) return;

  Store s;
  if (!s.Make(UseDIBSection != 0, static_cast<size_t>(size))) return;
  s.MoveInto(*this);

  Width = width;
  Height = height;
  BytesPerPixel = bpp;
  Pitch = static_cast<int>(pitch);
  // A new 32-bit unit has HasAlpha set and AlphaValid clear. Put then blends it by its fourth
  // byte, while CrossFade takes its pixels as opaque.
  HasAlpha = bpp == 4 ? 1 : 0;
  AlphaValid = 0;

  Info = BITMAPINFO{};
  BITMAPINFOHEADER& h = Info.bmiHeader;
  h.biSize = 40;
  h.biWidth = width;
  // A positive height means bottom-up rows, which the drawing loops rely on when they subtract
  // Pitch to move down.
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<uint16_t>(bits);
  h.biSizeImage = static_cast<uint32_t>(size);
  if (bpp == 4) {
    h.biCompression = BI_BITFIELDS;
    h.biClrUsed = 12;
    SetMasks(Info);
  } else {
    // 8 and 16 bits get a header of their own depth (plain colour indexes, 5-5-5 words), so
    // that nothing which trusts the header reads past the store.
    h.biCompression = BI_RGB;
    h.biClrUsed = 0;
  }
  // Has to come last, because Clear takes its byte count from Width, Pitch and Height.
  Clear();
}

// The caller owns the result, which is an empty unit when this one has no pixels or no memory can
// be had. The rows are copied, but not the spare bytes that a loaded picture has after them.
TDIBUnit* TDIBUnit::Clone() const {
  auto* c = new TDIBUnit;
  if (Width == 0 || !Bits) return c;
  const size_t size = static_cast<size_t>(Pitch) * static_cast<size_t>(Height);
  Store s;
  if (!s.Make(UseDIBSection != 0, size)) return c;
  s.MoveInto(*c);
  c->Width = Width;
  c->Height = Height;
  c->BytesPerPixel = BytesPerPixel;
  c->AlphaValid = AlphaValid;
  c->Pitch = Pitch;
  c->Info = Info;
  c->OffsetX = OffsetX;
  c->OffsetY = OffsetY;
  std::memcpy(c->Bits, Bits, size);
  return c;
}

// Empty bounds are inverted, with the minimum above the maximum, so that min and max can take in
// the first rectangle without a special case.
void TDIBUnit::ResetDirty() {
  DirtyMinX = 2000;
  DirtyMinY = 2000;
  DirtyMaxX = 0;
  DirtyMaxY = 0;
}

void TDIBUnit::AddDirtyBounds(RECT r) {
  DirtyMinX = std::min(DirtyMinX, r.left);
  DirtyMinY = std::min(DirtyMinY, r.top);
  DirtyMaxX = std::max(DirtyMaxX, r.right);
  DirtyMaxY = std::max(DirtyMaxY, r.bottom);
}

namespace {
// Adds each byte of a row, from the second pixel on, to the byte one pixel to its left. The
// running sums stay in registers: the loop never waits for a byte it has just stored.
template <int Step>
void UndoDelta(uint8_t* row, int width) {
  uint8_t sum[Step];
  // The first pixel is stored as it is and starts the sums, so the width must be at least 1. For
  // one channel, stored bytes 10, 5, 250 become 10, 15, 9, since the sums wrap modulo 256.
  for (int c = 0; c < Step; ++c) sum[c] = row[c];
  for (int x = 1; x < width; ++x) {
    uint8_t* p = row + static_cast<ptrdiff_t>(x) * Step;
    for (int c = 0; c < Step; ++c) p[c] = sum[c] = static_cast<uint8_t>(sum[c] + p[c]);
  }
}

// Copies n bytes in steps of 16, each step read whole before it is written: the copy may run up
// to 15 bytes past n, which the decoder has room for and writes again with what follows. Short
// copies are most of a picture, and this spares each one a call.
inline void CopyInSteps(uint8_t* dst, const uint8_t* src, int64_t n) {
  // This has to be memmove: in a back copy of 5 bytes from 5 bytes away, the 16-byte source and
  // destination overlap.
  for (int64_t i = 0; i < n; i += 16) std::memmove(dst + i, src + i, 16);
}

int ClampInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

// The maxima kept here are inclusive: x 10 and w 5 give 14. The sum is clamped because HLine
// passes its length uncut, and a huge one must not wrap round to a small maximum.
void TDIBUnit::AddDirtyRect(int x, int y, int w, int h) {
  DirtyMinX = std::min(DirtyMinX, x);
  DirtyMinY = std::min(DirtyMinY, y);
  DirtyMaxX = std::max(DirtyMaxX, ClampInt(int64_t{x} + w - 1));
  DirtyMaxY = std::max(DirtyMaxY, ClampInt(int64_t{y} + h - 1));
}

void TDIBUnit::Clear() {
  if (Bits && Width > 0) std::memset(Bits, 0, static_cast<size_t>(Pitch) * static_cast<size_t>(Height));
}

void TDIBUnit::LoadFromHandle(int handle) { LoadBitmap(handle, false); }
void TDIBUnit::LoadFromHandleAndClose(int handle) { LoadBitmap(handle, true); }

// The result of LoadRecord is dropped, so a caller can tell a failed load only by looking at the
// unit. The handle is closed on success and failure alike.
void TDIBUnit::LoadBitmap(int handle, bool close) {
  LoadRecord(handle);
  if (close) platform::FileClose(handle);
}

// Reads the whole record into a new store and replaces the unit's surface only when every
// part of it was there and made sense; any failure leaves the unit as it was.
bool TDIBUnit::LoadRecord(int handle) {
  // File positions below are relative to this start, so a record can be read from the middle of an
  // archive.
  const int64_t start = platform::FileTell(handle);
  if (start < 0) return false;
  platform::Reader r = platform::Reader::FromFile(handle);

  const uint16_t bfType = r.U16();
  const uint32_t bfSize = r.U32();
  // The two reserved words of the file header carry signed values that end up in OffsetX and
  // OffsetY.
  const int16_t reserved1 = r.I16();
  const int16_t reserved2 = r.I16();
  const uint32_t bfOffBits = r.U32();
  if (r.Failed()) return false;
  const bool plain = bfType == 0x4D42;       // "BM"
  const bool compressed = bfType == 0x4342;  // "BC"
  if (!plain && !compressed) return false;

  BITMAPINFOHEADER h;
  h.biSize = r.U32();
  h.biWidth = r.I32();
  h.biHeight = r.I32();
  h.biPlanes = r.U16();
  h.biBitCount = r.U16();
  h.biCompression = r.U32();
  h.biSizeImage = r.U32();
  h.biXPelsPerMeter = r.I32();
  h.biYPelsPerMeter = r.I32();
  h.biClrUsed = r.U32();
  h.biClrImportant = r.U32();
  if (r.Failed()) return false;

  // Only what the system writes: bottom-up rows of a sane size at 8, 16, 24 or 32 bits, and
  // compressed rows at 24 or 32 bits.
  if (h.biSize < 40) return false;
  if (h.biWidth <= 0 || h.biHeight <= 0 || h.biWidth > kMaxSide || h.biHeight > kMaxSide) return false;
  const int bits = h.biBitCount;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (compressed && bits != 24 && bits != 32) return false;
  const int bpp = bits / 8;
  const int width = h.biWidth;
  const int height = h.biHeight;
  const int64_t pitch = PitchFor(width, bpp);
  const int64_t size = pitch * height;
  if (size > kMaxPixelBytes) return false;

  BITMAPINFO info{};
  info.bmiHeader = h;
  // The colour table follows the info header, whose stated size may exceed the 40 bytes read
  // above; 14 is the size of the file header.
  if (!r.Seek(14 + static_cast<size_t>(h.biSize))) return false;
  if (bits == 8) {
    // A count of 0 stands for the full 256 entries, and a larger one is cut to 256, as an 8-bit
    // pixel cannot select more.
    uint32_t entries = h.biClrUsed == 0 ? 256 : std::min<uint32_t>(h.biClrUsed, 256);
    if (!r.Bytes(info.bmiColors, entries * 4)) return false;
  } else if (bits == 32) {
    // Masks in the file are not read: 32-bit pixels are taken as blue, green, red, alpha.
    SetMasks(info);
  }
  if (!r.Seek(bfOffBits)) return false;

  // The packed stream runs from bfOffBits to the record's end, which must lie in the file.
  // A stored stream is at most its rows plus one code byte for every 32 literals, so twice the
  // rows is ample; a damaged size inside a large archive then reads no more than that.
  // Either kind of record is refused before its store is made when its bytes cannot fill
  // the rows it claims, so that a small damaged record never costs a large zeroed block.
  std::vector<uint8_t> packed;
  if (compressed) {
    if (bfSize <= bfOffBits || bfSize > r.Size()) return false;
    if (MaxTX0Output(bfSize - bfOffBits) < static_cast<uint64_t>(size)) return false;
    const size_t want = std::min<size_t>(bfSize - bfOffBits, static_cast<size_t>(size) * 2 + 1024);
    packed.resize(want);
    if (!ReadAt(handle, start + bfOffBits, packed.data(), want)) return false;
    // The stream's own header holds the row pitch in bytes, not the width in pixels, and the
    // height. Both must match the record, because DecodeTX0 takes its output size and its row
    // distance from them.
    if (packed.size() < 8 || packed[4] + packed[5] * 256 != pitch || packed[6] + packed[7] * 256 != height)
      return false;
  } else if (static_cast<uint64_t>(size) > r.Remaining()) {
    return false;
  }

  Store s;
  // Loaded pictures carry 1024 spare bytes after their rows, as they always have.
  if (!s.Make(UseDIBSection != 0, static_cast<size_t>(size) + 1024)) return false;
  if (plain) {
    if (!ReadAt(handle, start + bfOffBits, s.Bits, static_cast<size_t>(size))) {
      s.Free();
      return false;
    }
  } else {
    // Only a full decode returns the byte total, so one comparison turns away a wrong magic and a
    // damaged stream alike.
    const int got = DecodeTX0(packed.data(), packed.size(), s.Bits, static_cast<size_t>(size));
    if (got != size) {
      s.Free();
      return false;
    }
    // Undo the delta: each byte from the second pixel on was stored as its difference from
    // the byte one pixel to the left.
    for (int y = 0; y < height; ++y) {
      uint8_t* row = s.Bits + static_cast<ptrdiff_t>(pitch) * y;
      if (bits == 32)
        UndoDelta<4>(row, width);
      else
        UndoDelta<3>(row, width);
    }
  }
  // Leave the handle at the next record.
  const int64_t next = start + (plain ? static_cast<int64_t>(bfOffBits) + size : static_cast<int64_t>(bfSize));
  platform::FileSeek(handle, next, platform::soBeginning);

  // Nothing can fail from here on. The old surface must go first, since MoveInto overwrites the
  // pointers without freeing what they held.
  Release();
  s.MoveInto(*this);
  Info = info;
  Width = width;
  Height = height;
  BytesPerPixel = bpp;
  Pitch = static_cast<int>(pitch);
  OffsetX = bits >= 24 ? reserved1 : 0;
  OffsetY = bits >= 24 ? reserved2 : 0;
  AlphaValid = bits == 32 ? 1 : 0;
  HasAlpha = bits == 32 ? 1 : 0;
  return true;
}

// Decodes a stream whose codes either carry literal bytes or copy bytes already written. It
// returns the number of bytes written, -1 without the TX0 magic, 0 when the fourth byte is not
// '4', and kTX0Corrupt for a damaged stream. The header gives the row length and the row count,
// whose product must fit in outSize, followed by the first two output bytes as they are. On
// failure, out may be partly written.
int TDIBUnit::DecodeTX0(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  if (inSize < 3 || std::memcmp(in, "TX0", 3) != 0) return -1;
  if (inSize < 4 || in[3] != '4') return 0;
  if (inSize < 10) return kTX0Corrupt;
  const int w = static_cast<int16_t>(in[4] | in[5] << 8);
  const int h = static_cast<int16_t>(in[6] | in[7] << 8);
  if (w <= 0 || h <= 0) return kTX0Corrupt;
  const int64_t total = static_cast<int64_t>(w) * h;
  if (total < 2 || static_cast<uint64_t>(total) > outSize) return kTX0Corrupt;
  out[0] = in[8];
  out[1] = in[9];
  int64_t p = 2;
  size_t q = 10;
  while (p < total) {
    if (q >= inSize) return kTX0Corrupt;
    const uint8_t c = in[q++];
    int64_t from;
    int len;
    if ((c & 0xE0) == 0xE0) {
      // Top bits 111 mean a run of 1 to 32 literals: 0xE4 is followed by 5 of them.
      len = (c & 31) + 1;
      if (inSize - q < static_cast<size_t>(len)) return kTX0Corrupt;
      // At the end of the picture the copy is cut to the room left, while q still moves past the
      // whole run.
      const int n = static_cast<int>(std::min<int64_t>(len, total - p));
      // Copying in steps may read and write up to 15 bytes past n, so both buffers need that much
      // slack. Near the end of either one, the exact memcpy takes over.
      if (total - p >= n + 15 && inSize - q >= static_cast<size_t>(n) + 15)
        CopyInSteps(out + p, in + q, n);
      else
        std::memcpy(out + p, in + q, static_cast<size_t>(n));
      q += static_cast<size_t>(len);
      p += n;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      // The byte after the code is skipped; the distance is the code's own five bits.
      if (inSize - q < 2) return kTX0Corrupt;
      // Top bits 110 copy from 1 to 32 bytes back, with the length in the third byte: 0xC3, a
      // skipped byte and 20 copy 20 bytes from p - 4. A length of 0 writes nothing, but q has
      // moved on, so the loop still ends.
      from = p - ((c & 31) + 1);
      len = in[q + 1];
      q += 2;
    } else {
      const int kind = c >> 6;
      int n;
      if (kind == 0) {
        // Top bits 00 copy from 1 to 8 bytes back. The low three bits give a length of 2 to 8, or
        // 7 to say that the length is in the next byte. 0x13 has distance bits 2 and length bits
        // 3, so it copies 5 bytes from p - 3.
        from = p - (((c >> 3) & 7) + 1);
        n = c & 7;
        if (n == 7) {
          if (q >= inSize) return kTX0Corrupt;
          len = in[q++];
        } else {
          len = n + 2;
        }
      } else {
        // Kinds 1 and 2 copy from one or two rows earlier, shifted by -8 to +7 bytes. With rows of
        // 100 bytes, 0x65 is kind 1 with shift 9 and length bits 1: from is p - 108 + 9 = p - 99,
        // and 3 bytes are copied.
        const int shift = (c >> 2) & 15;
        from = p - (static_cast<int64_t>(kind) * w + 8) + shift;
        n = c & 3;
        if (n == 3) {
          if (q >= inSize) return kTX0Corrupt;
          len = in[q++];
        } else {
          len = n + 2;
        }
      }
    }
    // Row copies of pictures narrower than 8 bytes can point at or past the byte being
    // written, where nothing has been decoded yet.
    if (from < 0 || from >= p) return kTX0Corrupt;
    // The last copy is cut so that it stops exactly at total.
    const int64_t n = std::min<int64_t>(len, total - p);
    // A distance of at least n means that all the source bytes are already decoded. A copy of 6
    // bytes from distance 1 must not come this way, since it has to repeat one byte six times.
    if (p - from >= n && total - p >= n + 15) {
      CopyInSteps(out + p, out + from, n);
    } else if (p - from >= n) {
      std::memcpy(out + p, out + from, static_cast<size_t>(n));
    } else {
      // Overlapping: byte by byte upwards repeats the pattern.
      for (int64_t i = 0; i < n; ++i) out[p + i] = out[from + i];
    }
    p += n;
  }
  return static_cast<int>(total);
}

// ---- TDIBBox ----

namespace {

// The text palette: red, green, blue.
constexpr uint8_t kPalette[16][3] = {
    {1, 1, 1},       {0, 0, 255},   {255, 0, 0},     {255, 0, 255}, {0, 255, 0},   {0, 255, 255},
    {255, 255, 0},   {127, 127, 127}, {8, 8, 8},     {0, 0, 127},   {127, 0, 0},   {127, 0, 127},
    {0, 127, 0},     {0, 127, 127}, {255, 127, 95}, {255, 255, 255},
};

inline void Copy3(uint8_t* d, const uint8_t* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}

}  // namespace

TDIBBox::TDIBBox() { BuildTables(); }

// The box owns the screen and the listed units, so pointers handed out by NewUnit and LoadUnit end
// with it.
TDIBBox::~TDIBBox() {
  delete Screen;
  Screen = nullptr;
  for (TDIBUnit* u : Units) delete u;
  Units.clear();
}

void TDIBBox::BuildTables() {
  // Mul[i][j] is i * j / 255 rounded to the nearest whole number: 128 and 100 give 12927 / 255 =
  // 50. Each row grows with j and ends at its own index, so entries from rows a and 255 - a add up
  // to at most 255, and the blends below cannot overflow a byte.
  for (int i = 0; i < 256; ++i)
    for (int j = 0; j < 256; ++j) Mul[i][j] = static_cast<uint8_t>((i * j + 127) / 255);
  Gamma07[0] = 0;
  Gamma03[0] = 0;
  for (int v = 1; v <= 64; ++v) {
    // Both curves map steps of 0 to 64 onto 0 to 255 and lift the low end, the 0.3 power more
    // strongly: step 16 gives 97 here and 168 in Gamma03.
    Gamma07[v] = static_cast<uint8_t>(static_cast<int>(255.0 * std::pow(v / 64.0, 0.7) + 0.5));
    Gamma03[v] = static_cast<uint8_t>(static_cast<int>(255.0 * std::pow(v / 64.0, 0.3) + 0.5));
  }
  // One block holds all 16 ramps, 1024 bytes apart, which leaves room for any byte used as an
  // index; entries above 64 stay zero. Ramps points into this block, so it must not be resized
  // afterwards.
  RampBlock.assign(16 * 1024, 0);
  for (int k = 0; k < 16; ++k) {
    const unsigned red = kPalette[k][0], green = kPalette[k][1], blue = kPalette[k][2];
    Palette[k][0] = static_cast<uint8_t>(blue);
    Palette[k][1] = static_cast<uint8_t>(green);
    Palette[k][2] = static_cast<uint8_t>(red);
    Palette[k][3] = 0;
    // Red is in the low byte here, whereas Palette holds blue first, as pixels do. Entry 14, with
    // red 255, green 127 and blue 95, becomes 0x5F7FFF.
    Colors[k] = red | green << 8 | blue << 16;
    Ramps[k] = RampBlock.data() + k * 1024;
    for (int v = 0; v <= 64; ++v) {
      uint8_t* e = Ramps[k] + v * 4;
      // Scales the colour by the 0.7 curve: step 16 with a blue of 95 gives 97 * 95 / 255 = 36.
      e[0] = static_cast<uint8_t>(Gamma07[v] * blue / 255);
      e[1] = static_cast<uint8_t>(Gamma07[v] * green / 255);
      e[2] = static_cast<uint8_t>(Gamma07[v] * red / 255);
      e[3] = 0;
    }
  }
}

// Only the first call has an effect. If Create refuses the size, Screen still exists but has no
// Bits, which is why the drawing code tests for both.
void TDIBBox::CreateScreen(int width, int height) {
  if (Screen) return;
  Width = width;
  Height = height;
  Screen = new TDIBUnit;
  Screen->SetUseDIBSection(true);
  Screen->Create(width, height, 24);
}

void TDIBBox::SetMMX(bool on) { MMX = (on && CheckMMX() != 0) ? 1 : 0; }

// The box lists and owns the unit even when Create refuses the size, so the result is not null but
// may have no Bits.
TDIBUnit* TDIBBox::NewUnit(int width, int height, const std::string& name) {
  auto* u = new TDIBUnit;
  u->Create(width, height, 24);
  u->Name = name;
  Units.push_back(u);
  return u;
}

// Leaves the handle open. After a successful load it stands at the next record, so units stored in
// a row can be read by repeated calls. After a failed one the unit is listed all the same, but
// empty.
TDIBUnit* TDIBBox::LoadUnit(int handle, const std::string& name) {
  auto* u = new TDIBUnit;
  u->LoadFromHandle(handle);
  u->Name = name;
  Units.push_back(u);
  return u;
}

void TDIBBox::DeleteUnit(TDIBUnit* unit) {
  // The list decides what may be deleted: a null pointer, the screen or a unit already removed is
  // not found and is left alone.
  auto it = std::find(Units.begin(), Units.end(), unit);
  if (it == Units.end()) return;
  Units.erase(it);
  delete unit;
}

// Copies the whole surface in one block, which is why size, depth and pitch must all agree. It
// adds nothing to the dirty bounds, even when the destination is the screen.
void TDIBBox::CopyUnit(TDIBUnit* destination, TDIBUnit* source) {
  if (!source) source = Screen;
  if (!destination || !source || destination == source) return;
  if (destination->Width != source->Width || destination->Height != source->Height ||
      destination->GetBitCount() != source->GetBitCount() || destination->Pitch != source->Pitch ||
      !destination->Bits || !source->Bits)
    return;
  std::memcpy(destination->Bits, source->Bits,
              static_cast<size_t>(source->Pitch) * static_cast<size_t>(source->Height));
}

uint8_t* TDIBBox::PixelAddress(TDIBUnit* unit, int x, int y) const { return unit ? unit->PixelAt(x, y) : nullptr; }

// Places the whole source at x, y and cuts off what lies outside the destination. A source 30 wide
// at x -10 gives SrcRect 10 to 30 and DstRect 0 to 20, with right edges exclusive. The results
// live in the two units, so the next clip that uses either of them may overwrite them; a false
// return leaves them unchanged.
bool TDIBBox::Clip(TDIBUnit* destination, TDIBUnit* source, int x, int y) {
  if (!destination || !source || !destination->Bits || !source->Bits) return false;
  if (x >= destination->Width || y >= destination->Height) return false;
  if (x + source->Width <= 0 || y + source->Height <= 0) return false;
  int w = source->Width, h = source->Height, sx = 0, sy = 0;
  // The positions as asked are kept because x and y may be set to 0 below, while the cuts at the
  // right and bottom edges need the uncut ones.
  const int ux = x, uy = y;
  if (x < 0) {
    sx = -x;
    w += x;
    x = 0;
  }
  if (y < 0) {
    sy = -y;
    h += y;
    y = 0;
  }
  if (ux + source->Width > destination->Width) w -= ux + source->Width - destination->Width;
  if (uy + source->Height > destination->Height) h -= uy + source->Height - destination->Height;
  if (w <= 0 || h <= 0) return false;
  source->SrcRect = RECT{sx, sy, sx + w, sy + h};
  source->ClipX = x;
  source->ClipY = y;
  destination->DstRect = RECT{x, y, x + w, y + h};
  if (destination == Screen) destination->AddDirtyBounds(destination->DstRect);
  return true;
}

// Here the right and bottom of r are inclusive, and a rectangle that reaches past the destination
// is refused, not cut. Its left and top are not read; x and y take their place. Both units use the
// same coordinates: x 10 and right 49 give 10 to 50, which is 40 pixels.
bool TDIBBox::ClipRect(TDIBUnit* destination, TDIBUnit* source, RECT r, int x, int y) {
  if (!destination || !source || !destination->Bits || !source->Bits) return false;
  if (r.right >= destination->Width || r.bottom >= destination->Height) return false;
  if (r.right + 1 <= 0 || r.bottom + 1 <= 0) return false;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x > r.right || y > r.bottom) return false;
  source->SrcRect = RECT{x, y, r.right + 1, r.bottom + 1};
  source->ClipX = x;
  source->ClipY = y;
  destination->DstRect = source->SrcRect;
  if (destination == Screen) destination->AddDirtyBounds(destination->DstRect);
  return true;
}

void TDIBBox::Put(TDIBUnit* destination, TDIBUnit* source, int x, int y) {
  if (!destination) destination = Screen;
  if (!source) source = Screen;
  if (destination == source || !Clip(destination, source, x, y)) return;
  const RECT& s = source->SrcRect;
  const int w = s.right - s.left, h = s.bottom - s.top;
  uint8_t* d = destination->PixelAt(source->ClipX, source->ClipY);
  const uint8_t* p = source->PixelAt(s.left, s.top);
  const int db = destination->BytesPerPixel, sb = source->BytesPerPixel;
  // Blending by pixel needs a fourth byte in the source and colour bytes in the destination; other
  // pairs are copied or converted.
  const bool alpha = source->HasAlpha && sb == 4 && db >= 3;
  for (int row = 0; row < h; ++row) {
    if (alpha)
      BltAlphaRow(d, p, w, db - 3, &Mul[0][0]);
    else if (db == sb)
      BltCopyRow(d, p, w * db);
    else
      BltConvertRow(d, p, w, db, sb);
    // Rows are stored bottom-up, so the next row down the picture lies one pitch lower in memory.
    d -= destination->Pitch;
    p -= source->Pitch;
  }
}

// Replaces the covered pixels with the source at half brightness. The source's alpha plays no
// part, so its whole rectangle is drawn.
void TDIBBox::PutHalf(TDIBUnit* destination, TDIBUnit* source, int x, int y) {
  if (!destination) destination = Screen;
  if (!source) source = Screen;
  if (destination == source || !Clip(destination, source, x, y)) return;
  const RECT& s = source->SrcRect;
  const int w = s.right - s.left, h = s.bottom - s.top;
  uint8_t* d = destination->PixelAt(source->ClipX, source->ClipY);
  const uint8_t* p = source->PixelAt(s.left, s.top);
  for (int row = 0; row < h; ++row) {
    BltHalfRow(d, p, w, destination->BytesPerPixel, source->BytesPerPixel);
    d -= destination->Pitch;
    p -= source->Pitch;
  }
}

void TDIBBox::PutHalfRect(TDIBUnit* destination, TDIBUnit* source, RECT rect) {
  if (!destination) destination = Screen;
  if (!source) source = Screen;
  // This test cannot be left to ClipRect, because the source's size is read before that call.
  // Equal units are let through, unlike in PutHalf, so with both null the screen is darkened in
  // place.
  if (!destination || !source) return;
  // The source is read at the same coordinates, so it must reach over the rectangle too.
  if (rect.right >= source->Width || rect.bottom >= source->Height) return;
  if (!ClipRect(destination, source, rect, rect.left, rect.top)) return;
  const RECT& s = source->SrcRect;
  const int w = s.right - s.left, h = s.bottom - s.top;
  uint8_t* d = destination->PixelAt(s.left, s.top);
  const uint8_t* p = source->PixelAt(s.left, s.top);
  for (int row = 0; row < h; ++row) {
    BltHalfRow(d, p, w, destination->BytesPerPixel, source->BytesPerPixel);
    d -= destination->Pitch;
    p -= source->Pitch;
  }
}

void TDIBBox::CopyRect(TDIBUnit* destination, int dx, int dy, TDIBUnit* source, RECT area) {
  if (!destination) destination = Screen;
  if (!destination || !source || destination == source) return;
  const int sx = area.left, sy = area.top;
  // In this call the area's right and bottom hold a width and a height, not edges.
  int w = area.right, h = area.bottom;
  if (dx >= destination->Width || dy >= destination->Height) return;
  if (sx >= source->Width || sy >= source->Height) return;
  // Start pixels outside their surfaces (negative positions included) draw nothing.
  uint8_t* d = destination->PixelAt(dx, dy);
  const uint8_t* p = source->PixelAt(sx, sy);
  if (!d || !p) return;
  // The smallest of the size asked for and the room left in either surface wins, so neither one is
  // overrun.
  w = std::min({w, destination->Width - dx, source->Width - sx});
  h = std::min({h, destination->Height - dy, source->Height - sy});
  if (w <= 0 || h <= 0) return;
  // Clip is not used here, so the dirty area has to be added by hand.
  if (destination == Screen) destination->AddDirtyRect(dx, dy, w, h);
  for (int row = 0; row < h; ++row) {
    BltConvertRow(d, p, w, destination->BytesPerPixel, source->BytesPerPixel);
    d -= destination->Pitch;
    p -= source->Pitch;
  }
}

void TDIBBox::HLine(TDIBUnit* destination, int x, int y, int length, uint32_t colour) {
  if (!destination) {
    destination = Screen;
    if (!destination) return;
    // The dirty area is added only when the screen was chosen by passing null; a caller that
    // passes the screen itself has to add its own.
    destination->AddDirtyRect(x, y, length, 1);
  }
  uint8_t* d = destination->PixelAt(x, y);
  if (!d || destination->BytesPerPixel < 3) return;
  // The line is cut at the right edge, and a length of 0 or less draws nothing.
  const int n = std::min(length, destination->Width - x);
  const uint8_t b0 = colour & 0xFF, b1 = (colour >> 16) & 0xFF, b2 = (colour >> 8) & 0xFF;
  for (int i = 0; i < n; ++i) {
    d[0] = b0;
    d[1] = b1;
    d[2] = b2;
    d += destination->BytesPerPixel;
  }
}

// Erases a sprite by copying the backdrop over the rectangle it covers. The sprite gives only its
// size, and its pixels are not read. The backdrop must be as large as the destination, because
// both are addressed by the same coordinates.
void TDIBBox::RestoreRect(TDIBUnit* destination, TDIBUnit* backdrop, TDIBUnit* sprite, int x, int y) {
  if (!destination) destination = Screen;
  if (!backdrop) backdrop = Screen;
  if (!sprite) sprite = Screen;
  if (!destination || !backdrop || sprite == backdrop) return;
  if (destination->Width != backdrop->Width || destination->Height != backdrop->Height) return;
  if (destination->BytesPerPixel < 3 || backdrop->BytesPerPixel < 3) return;
  if (!Clip(destination, sprite, x, y)) return;
  const RECT& r = destination->DstRect;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int db = destination->BytesPerPixel, bb = backdrop->BytesPerPixel;
  uint8_t* d = destination->PixelAt(r.left, r.top);
  const uint8_t* b = backdrop->PixelAt(r.left, r.top);
  for (int row = 0; row < h; ++row) {
    for (int i = 0; i < w; ++i) Copy3(d + i * db, b + i * bb);
    d -= destination->Pitch;
    b -= backdrop->Pitch;
  }
}

// Mixes A, placed at x, y, with the part of B at the same place, weighting A by alpha and B by 255
// - alpha. Modes 1 and 2 write only every second pixel and leave the others as they were.
void TDIBBox::CrossFade(TDIBUnit* destination, TDIBUnit* a, TDIBUnit* b, int x, int y, int alpha, int mode) {
  if (!destination) destination = Screen;
  if (!destination || !a || !b) return;
  // B is read at the destination's coordinates: a smaller B is not blended at all.
  if (b->Width < destination->Width || b->Height < destination->Height) return;
  if (destination->BytesPerPixel < 3 || a->BytesPerPixel < 3 || b->BytesPerPixel < 3) return;
  if (!Clip(destination, a, x, y)) return;
  alpha = std::clamp(alpha, 0, 255);
  const bool checker = mode == 1 || mode == 2;
  const RECT& s = a->SrcRect;
  const int w = s.right - s.left, h = s.bottom - s.top;
  const int ab = a->BytesPerPixel, db = destination->BytesPerPixel, bb = b->BytesPerPixel;
  const int mult = checker ? 2 : 1;
  // Rounding down keeps the shifted rows inside the picture: a width of 5 gives 2 pixels, at 0 and
  // 2 or at 1 and 3.
  const int count = checker ? w / 2 : w;
  uint8_t* d = destination->PixelAt(a->ClipX, a->ClipY);
  const uint8_t* pa = a->PixelAt(s.left, s.top);
  const uint8_t* pb = b->PixelAt(a->ClipX, a->ClipY);
  const uint8_t* ta = Mul[alpha];
  const uint8_t* tb = Mul[255 - alpha];
  const bool perPixel = a->AlphaValid && ab == 4;
  for (int row = 0; row < h; ++row) {
    // Odd rows start one pixel further right, which makes the checkerboard. The row number is the
    // source's, so the pattern stays fixed to A when A is cut at the top.
    const int shift = checker && ((s.top + row) & 1) ? 1 : 0;
    uint8_t* dr = d + shift * db;
    const uint8_t* ar = pa + shift * ab;
    const uint8_t* br = pb + shift * bb;
    if (perPixel) {
      for (int i = 0; i < count; ++i) {
        uint8_t* dp = dr + i * db * mult;
        const uint8_t* ap = ar + i * ab * mult;
        const uint8_t* bp = br + i * bb * mult;
        const uint8_t av = ap[3];
        // The pixel's own alpha only decides whether A shows at all; the mix itself uses the
        // common alpha. B alone is also taken when the two alphas multiply to nothing: 10 and 12
        // give (120 + 127) / 255 = 0.
        if (av == 0 || Mul[alpha][av] == 0) {
          Copy3(dp, bp);
        } else {
          dp[0] = static_cast<uint8_t>(ta[ap[0]] + tb[bp[0]]);
          dp[1] = static_cast<uint8_t>(ta[ap[1]] + tb[bp[1]]);
          dp[2] = static_cast<uint8_t>(ta[ap[2]] + tb[bp[2]]);
        }
      }
    } else if (MMX) {
      // This formula rounds down twice, so its bytes can differ from the table's: with alpha 128
      // and both colours 255 it gives 127 + 126 = 253, where the table gives 255.
      BltBlendRowMMX(ar, dr, br, ab * mult, db * mult, bb * mult, alpha, count);
    } else {
      BltBlendRowTable(&Mul[0][0], ar, dr, br, ab * mult, db * mult, bb * mult, alpha, count);
    }
    d -= destination->Pitch;
    pa -= a->Pitch;
    pb -= b->Pitch;
  }
}

// Blends the sprite over the backdrop by its own alpha and writes the result to the destination,
// touching only the rectangle the sprite covers. The destination may be the backdrop itself, since
// each pixel is read before it is written.
void TDIBBox::Compose(TDIBUnit* destination, TDIBUnit* backdrop, TDIBUnit* sprite, int x, int y) {
  if (!destination) destination = Screen;
  if (!backdrop) backdrop = Screen;
  if (!sprite) sprite = Screen;
  if (!destination || !backdrop || !sprite || backdrop == sprite) return;
  if (destination->Width != backdrop->Width || destination->Height != backdrop->Height) return;
  if (sprite->BytesPerPixel != 4 || destination->BytesPerPixel < 3 || backdrop->BytesPerPixel < 3) return;
  if (!Clip(backdrop, sprite, x, y)) return;
  // The clip ran against the backdrop, so it did not record the change for a screen that serves as
  // the destination.
  if (destination == Screen) destination->AddDirtyBounds(backdrop->DstRect);
  const RECT& s = sprite->SrcRect;
  const int w = s.right - s.left, h = s.bottom - s.top;
  const int db = destination->BytesPerPixel, bb = backdrop->BytesPerPixel;
  uint8_t* d = destination->PixelAt(sprite->ClipX, sprite->ClipY);
  const uint8_t* b = backdrop->PixelAt(sprite->ClipX, sprite->ClipY);
  const uint8_t* p = sprite->PixelAt(s.left, s.top);
  for (int row = 0; row < h; ++row) {
    uint8_t* dp = d;
    const uint8_t* bp = b;
    const uint8_t* sp = p;
    for (int i = 0; i < w; ++i) {
      const unsigned av = sp[3];
      if (av == 0) {
        Copy3(dp, bp);
      } else {
        const uint8_t* ma = Mul[av];
        const uint8_t* mb = Mul[255 - av];
        const uint8_t b0 = bp[0], b1 = bp[1], b2 = bp[2];
        dp[0] = static_cast<uint8_t>(ma[sp[0]] + mb[b0]);
        dp[1] = static_cast<uint8_t>(ma[sp[1]] + mb[b1]);
        dp[2] = static_cast<uint8_t>(ma[sp[2]] + mb[b2]);
      }
      dp += db;
      bp += bb;
      sp += 4;
    }
    d -= destination->Pitch;
    b -= backdrop->Pitch;
    p -= sprite->Pitch;
  }
}

void TDIBBox::GetRect(TDIBUnit* destination, TDIBUnit* source, RECT area) {
  if (!destination) destination = Screen;
  if (!source) source = Screen;
  if (!destination || !source || destination == source) return;
  if (destination->BytesPerPixel < 3 || source->BytesPerPixel < 3) return;
  // The destination is placed inside the source at the area's corner.
  if (!Clip(source, destination, area.left, area.top)) return;
  // The roles in Clip were swapped, so the visible part is in the destination's SrcRect and the
  // place to read from in its ClipX and ClipY. The destination's size sets how much is copied; the
  // area's right and bottom are not read.
  const RECT& r = destination->SrcRect;
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int db = destination->BytesPerPixel, sb = source->BytesPerPixel;
  uint8_t* d = destination->PixelAt(r.left, r.top);
  const uint8_t* p = source->PixelAt(destination->ClipX, destination->ClipY);
  for (int row = 0; row < h; ++row) {
    for (int i = 0; i < w; ++i) Copy3(d + i * db, p + i * sb);
    d -= destination->Pitch;
    p -= source->Pitch;
  }
}

namespace {
// The view borrows the unit's pixels and palette, so it must not outlive the surface.
platform::SurfaceView ViewOf(const TDIBUnit* u) {
  platform::SurfaceView v;
  v.bits = u->Bits;
  v.pitch = u->Pitch;
  v.width = u->Width;
  v.height = u->Height;
  v.bytesPerPixel = u->BytesPerPixel;
  v.palette = &u->Info.bmiColors[0].rgbBlue;
  return v;
}
}  // namespace

void TDIBBox::Flush(platform::PresentTarget* dc) {
  if (!Screen || Screen->DirtyEmpty()) return;
  if (dc && Screen->Bits) {
    if (Screen->DC) {
      const int x = std::max(Screen->DirtyMinX, 0), y = std::max(Screen->DirtyMinY, 0);
      // Worked out in 64 bits because the maximum may stand at the int limit, where adding 1 would
      // overflow. Bounds of 10 to 14 give a width of 5.
      const int w = ClampInt(std::min<int64_t>(int64_t{Screen->DirtyMaxX} - Screen->DirtyMinX + 1, Width));
      const int h = ClampInt(std::min<int64_t>(int64_t{Screen->DirtyMaxY} - Screen->DirtyMinY + 1, Height));
      dc->Blit(x, y, w, h, ViewOf(Screen), x, y);
    } else {
      dc->SetBits(ViewOf(Screen));
    }
  }
  // The bounds are reset even when dc is null, so changes up to that point are not presented by a
  // later Flush.
  Screen->ResetDirty();
}

// Presents a unit whatever the dirty bounds say, and leaves those bounds as they are.
void TDIBBox::Draw(platform::PresentTarget* dc, TDIBUnit* unit) {
  if (!unit) unit = Screen;
  if (!dc || !unit || unit->Height == 0 || !unit->Bits) return;
  if (unit->DC)
    dc->Blit(0, 0, Width, Height, ViewOf(unit), 0, 0);
  else
    dc->SetBits(ViewOf(unit));
}
