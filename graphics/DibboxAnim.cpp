/*
 * Plays sprite animations on the screen and draws, restores and hit-tests the pictures they are
 * made of. Each call of StepSOANM runs one tick of a sequence's commands; a drawing command places
 * one part, or a cel made of several parts, and is remembered in LastDrawn. Erasing and
 * hit-testing work from that remembered command, so it has to be cleared whenever the set it
 * points into is replaced. Restoring a part copies from a backdrop the pixels that drawing it
 * touches. Drawing and restoring on the screen also widen its dirty bounds.
 */
#include <algorithm>

#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "graphics/Tanmr.h"
#include "graphics/Tdbl.h"
#include "platform/Text.h"

namespace {

// Matched against the Op of each tagANMCOMMAND, so renumbering would change what existing
// sequences do.
enum : uint16_t { kStop = 0, kPart = 1, kCel = 2, kJump = 3, kHalt = 4, kWait = 5, kRandomWait = 6, kErase = 7 };

// Both bits must be set: 0x30 or 0x70 passes, 0x20 alone does not. An opaque 8-bit part also draws
// its pixels of index 0, which are otherwise left out.
bool Opaque(const tagDBLENTRY* e) { return (e->Flags & 0x30) == 0x30; }

// A part's entry, header and pixels, or false when it has nothing to draw. The loader has
// checked that the header, the palette and every row lie inside the set's data.
struct PartImage {
  const tagDBLENTRY* Entry = nullptr;
  const BITMAPINFOHEADER* Header = nullptr;
  const uint8_t* Bits = nullptr;
  // The three pointers lead into the set's own data, so they are good only while the set lives.
  // After a false result some may be filled in, and none should be used.
  bool Get(const TBal* bal, int part) {
    if (!bal || !bal->Dbl) return false;
    Entry = bal->Dbl->GetPartEntry(part);
    if (!Entry || !Entry->HasImage) return false;
    Header = bal->Dbl->GetPartHeader(part);
    Bits = bal->Dbl->GetPartBits(part);
    return Header && Bits;
  }
};

// Image row r counted from the top; rows are stored bottom row first.
inline const uint8_t* ImageRow(const uint8_t* bits, size_t rowLength, int height, int r) {
  return bits + rowLength * static_cast<size_t>(height - 1 - r);
}

// Rows of 8-bit images are padded to a multiple of four bytes: a width of 5 takes 8 bytes, a width
// of 8 stays 8.
inline size_t PaletteRowLength(int w) { return (static_cast<size_t>(w) + 3) & ~size_t{3}; }

}  // namespace

// ---- SOANM ----

SOANM::SOANM() { SetName("0"); }

// Gives up the reference without erasing, so a picture still shown stays on the screen.
SOANM::~SOANM() {
  if (Bal) Bal->Release();
}

void SOANM::SetBal(TBal* bal) {
  // The new reference is taken before the old one is given up, so setting the same set again
  // cannot drop its count to zero in between.
  if (bal) bal->AddRef();
  // The shown command lives in the old set, which this release may delete.
  if (bal != Bal) LastDrawn = nullptr;
  if (Bal) Bal->Release();
  Bal = bal;
}

void SOANM::SetName(std::string_view text) {
  FullName = std::string(text);
  // The split is at the last dot: "a.b.c" gives the owner "a.b" and the sequence "c". Without a
  // dot the whole text is the sequence name.
  const size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) {
    SeqName = FullName;
    OwnerName.clear();
  } else {
    SeqName = std::string(text.substr(dot + 1));
    OwnerName = std::string(text.substr(0, dot));
  }
}

TBalRegistry::~TBalRegistry() {
  // Gives up the registry's own reference instead of deleting, since animations hold references to
  // the same sets.
  for (TBal* b : Items) b->Release();
  Items.clear();
}

// ---- The command interpreter ----

TBal* TDIBBox::FindBal(std::string_view name) const {
  for (TBal* b : Bals.Items)
    if (platform::AnsiSameText(b->Name, name)) return b;
  return nullptr;
}

// A Step of -1 marks a finished animation, which further ticks ignore until ResetSOANM sets it
// back to 0.
void TDIBBox::StepSOANM(SOANM* anim) {
  if (!anim || !anim->Bal) return;
  TBal* bal = anim->Bal;
  const TAnm* anm = bal->Anm;
  const int seq = anim->Sequence;
  if (seq < 0 || seq >= bal->SeqCount || anim->Step < 0) return;
  const int k = anm->GetCommandCount(seq);
  // Tested before the wait is counted down, so a wait on the last command does not delay the end:
  // the next tick finishes the animation.
  if (anim->Step >= k) {
    anim->Step = -1;
    return;
  }
  // Returning here leaves Wait as it is, so what remains of the previous command's wait is counted
  // down only after ReleaseSOANM has moved on.
  if (anm->GetCommand(seq, anim->Step)->Op == kHalt) return;

  // The current tick counts as the first of the wait. With a Wait of 3 the command leaves 2, two
  // ticks count that down, and the next command runs on the third tick after this one. Waits of 0
  // and 1 both let it run on the very next tick.
  auto advance = [anim] {
    ++anim->Step;
    --anim->Wait;
  };
  // Only jumps with no wait go on within the tick; more of them than there are commands
  // means they form a cycle, which would never end, so the animation stops.
  int jumps = 0;
  for (;;) {
    if (anim->Wait > 0) {
      --anim->Wait;
      return;
    }
    const tagANMCOMMAND* c = anm->GetCommand(seq, anim->Step);
    if (!c) {
      anim->Step = -1;
      return;
    }
    anim->Wait = c->Wait;
    switch (c->Op) {
      case kStop:
        anim->Step = -1;
        return;
      case kPart:
        // Commands are compared by address, so a loop that comes back to the same command redraws
        // it in place without an erase between.
        if (anim->LastDrawn != c) EraseSOANM(anim);
        PutBalPart(nullptr, bal, c->Param, anim->X, anim->Y);
        anim->LastDrawn = c;
        advance();
        return;
      case kCel:
        if (anim->LastDrawn != c) EraseSOANM(anim);
        DrawBalCelIndex(nullptr, bal, c->Param, anim->X, anim->Y);
        anim->LastDrawn = c;
        advance();
        return;
      case kJump:
        // A jump to itself or past the end finishes the animation, even if it has a wait. For a
        // cycle of two jumps in a sequence of k = 2 commands, the third jump in one tick makes the
        // count 3 and stops it.
        if (c->Param == anim->Step || c->Param >= k || ++jumps > k) {
          anim->Step = -1;
          return;
        }
        anim->Step = c->Param;
        continue;
      case kHalt:
        return;
      case kWait:
        advance();
        return;
      case kRandomWait: {
        const int range = c->Param;
        int r = 0;
        if (range) {
          // The remainder can be negative when the random number is: -7 % 5 is -2, which becomes
          // 3. So r lies in 0 to range - 1.
          r = AnimRandom.Next() % range;
          if (r < 0) r += range;
        }
        // Replaces the command's own Wait. After advance() the wait is r, so a range of 10 brings
        // the next command 1 to 10 ticks later; a range of 0 acts like 1.
        anim->Wait = r + 1;
        advance();
        return;
      }
      case kErase:
        EraseSOANM(anim);
        advance();
        return;
      default:
        return;  // holds at this command for good
    }
  }
}

// Restores at the present X and Y, not at those of the drawing, so an animation has to be erased
// before it is moved. Without a Background no pixels are restored, yet LastDrawn is still cleared.
void TDIBBox::EraseSOANM(SOANM* anim) {
  if (!anim || !anim->LastDrawn) return;
  const tagANMCOMMAND* c = anim->LastDrawn;
  if (anim->Bal) {
    if (c->Op == kPart) {
      RestoreBalPart(Screen, Background, anim->Bal, c->Param, anim->X, anim->Y);
    } else if (c->Op == kCel) {
      if (const tagANMCEL* cel = anim->Bal->Anm->GetCel(c->Param))
        for (size_t i = cel->Parts.size(); i-- > 0;)
          RestoreBalPart(Screen, Background, anim->Bal, cel->Parts[i].Part, anim->X + cel->Parts[i].DX,
                         anim->Y + cel->Parts[i].DY);
    }
  }
  anim->LastDrawn = nullptr;
}

void TDIBBox::ResetSOANM(SOANM* anim) {
  if (!anim) return;
  // Must come while LastDrawn still tells what is on the screen; the sequence then starts again
  // from its first command.
  EraseSOANM(anim);
  anim->Step = 0;
  anim->Wait = 0;
}

// Lets an animation go on from a kHalt command; at any other command the call does nothing. If
// kHalt was the last command, the animation is finished.
void TDIBBox::ReleaseSOANM(SOANM* anim) {
  if (!anim || !anim->Bal) return;
  const int seq = anim->Sequence;
  if (seq < 0 || seq >= anim->Bal->SeqCount || anim->Step < 0) return;
  const tagANMCOMMAND* c = anim->Bal->Anm->GetCommand(seq, anim->Step);
  if (!c || c->Op != kHalt) return;
  if (++anim->Step >= anim->Bal->Anm->GetCommandCount(seq)) anim->Step = -1;
}

bool TDIBBox::HitSOANM(SOANM* anim, int x, int y) {
  // A finished animation is not hit, even though its last picture may still be on the screen.
  if (!anim || !anim->LastDrawn || anim->Step < 0 || !anim->Bal) return false;
  const tagANMCOMMAND* c = anim->LastDrawn;
  if (c->Op == kPart) return HitBalPart(anim->Bal, c->Param, anim->X, anim->Y, x, y);
  if (c->Op == kCel) {
    if (const tagANMCEL* cel = anim->Bal->Anm->GetCel(c->Param))
      for (size_t i = cel->Parts.size(); i-- > 0;)
        if (HitBalPart(anim->Bal, cel->Parts[i].Part, anim->X + cel->Parts[i].DX, anim->Y + cel->Parts[i].DY, x, y))
          return true;
  }
  return false;
}

// ---- Parts and cels ----

void TDIBBox::PutBalPart(TDIBUnit* dest, TBal* bal, int part, int x, int y) {
  if (!dest) dest = Screen;
  PartImage img;
  if (!dest || !img.Get(bal, part)) return;
  x += img.Entry->DX;
  y += img.Entry->DY;
  if (img.Header->biBitCount == 32) {
    PutARGB(dest, img.Header, img.Bits, x, y);
    return;
  }
  // A part that begins left of or above the destination is not drawn at all.
  if (dest->BytesPerPixel < 3 || !dest->Bits || x < 0 || y < 0 || x >= dest->Width || y >= dest->Height) return;
  const int w = img.Header->biWidth;
  const int h = img.Header->biHeight;
  // Cuts at the right edge: at x = 630 a part 20 wide on a 640-wide surface draws 10 columns.
  const int cols = std::min(x + w, dest->Width) - x;
  const int rows = std::min(y + h, dest->Height) - y;
  if (dest == Screen) dest->AddDirtyRect(x, y, cols, rows);

  const uint8_t* palette = bal->Dbl->GetPartPalette(part);
  const bool opaque = Opaque(img.Entry);
  const size_t rowLength = PaletteRowLength(w);
  const int bpp = dest->BytesPerPixel;
  uint8_t* drow = dest->PixelAt(x, y);
  // Surfaces are stored bottom row first, so going down one row on the picture means stepping back
  // by Pitch.
  for (int r = 0; r < rows; ++r, drow -= dest->Pitch) {
    const uint8_t* s = ImageRow(img.Bits, rowLength, h, r);
    uint8_t* d = drow;
    if (opaque) {
      for (int i = 0; i < cols; ++i, d += bpp) {
        const uint8_t* c = palette + s[i] * 4;
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
      }
    } else {
      for (int i = 0; i < cols; ++i, d += bpp) {
        // Index 0 is transparent in a part that is not opaque.
        if (!s[i]) continue;
        const uint8_t* c = palette + s[i] * 4;
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
      }
    }
  }
}

void TDIBBox::PutARGB(TDIBUnit* dest, const BITMAPINFOHEADER* header, const uint8_t* bits, int x, int y) {
  if (!dest) dest = Screen;
  if (!dest || !header || !bits || dest->BytesPerPixel < 3 || !dest->Bits) return;
  if (x < 0 || y < 0 || x >= dest->Width || y >= dest->Height) return;
  const int w = header->biWidth;
  const int h = header->biHeight;
  if (w <= 0 || h <= 0) return;
  const int cols = std::min(x + w, dest->Width) - x;
  const int rows = std::min(y + h, dest->Height) - y;
  if (dest == Screen) dest->AddDirtyRect(x, y, cols, rows);

  const size_t rowLength = static_cast<size_t>(w) * 4;
  const int bpp = dest->BytesPerPixel;
  uint8_t* drow = dest->PixelAt(x, y);
  for (int r = 0; r < rows; ++r, drow -= dest->Pitch) {
    const uint8_t* s = ImageRow(bits, rowLength, h, r);
    uint8_t* d = drow;
    for (int i = 0; i < cols; ++i, s += 4, d += bpp) {
      const uint8_t a = s[3];
      if (!a) continue;
      // Row a of Mul scales the source and row 255 - a what is already there; with a = 64 these
      // are rows 64 and 191. The destination's fourth byte is left alone.
      const uint8_t* ma = Mul[a];
      const uint8_t* mb = Mul[255 - a];
      d[0] = static_cast<uint8_t>(ma[s[0]] + mb[d[0]]);
      d[1] = static_cast<uint8_t>(ma[s[1]] + mb[d[1]]);
      d[2] = static_cast<uint8_t>(ma[s[2]] + mb[d[2]]);
    }
  }
}

void TDIBBox::DrawBalCelIndex(TDIBUnit* dest, TBal* bal, int cel, int x, int y) {
  if (!bal) return;
  const tagANMCEL* c = bal->Anm->GetCel(cel);
  if (!c) return;
  // The last placement first, so that the first ends on top.
  for (size_t i = c->Parts.size(); i-- > 0;)
    PutBalPart(dest, bal, c->Parts[i].Part, x + c->Parts[i].DX, y + c->Parts[i].DY);
}

void TDIBBox::DrawBalCel(TDIBUnit* dest, TBal* bal, std::string_view name, int x, int y) {
  if (!bal) return;
  const int cel = bal->IndexOfCel(name);
  if (cel >= 0) DrawBalCelIndex(dest, bal, cel, x, y);
}

// Undoes PutBalPart by copying from the same coordinates of the backdrop, which must therefore
// line up with dest. The tests for position and transparency have to match those used in drawing,
// or traces of the part would remain.
void TDIBBox::RestoreBalPart(TDIBUnit* dest, TDIBUnit* backdrop, TBal* bal, int part, int x, int y) {
  if (!dest) dest = Screen;
  PartImage img;
  if (!dest || !img.Get(bal, part)) return;
  x += img.Entry->DX;
  y += img.Entry->DY;
  const int w = img.Header->biWidth;
  const int h = img.Header->biHeight;
  // The whole part rectangle, even where nothing is restored; the presenter clamps it.
  if (dest == Screen) dest->AddDirtyRect(x, y, w, h);
  if (!backdrop || !backdrop->Bits || !dest->Bits || dest->BytesPerPixel < 3 || backdrop->BytesPerPixel < 3) return;
  if (x < 0 || y < 0 || x >= dest->Width || y >= dest->Height || x >= backdrop->Width || y >= backdrop->Height)
    return;
  const int bits = img.Header->biBitCount;
  if (bits != 8 && bits != 32) return;
  const int cols = std::min({x + w, dest->Width, backdrop->Width}) - x;
  const int rows = std::min({y + h, dest->Height, backdrop->Height}) - y;
  // The opaque flags count for 8-bit parts only, because PutARGB skips pixels of alpha 0 whatever
  // the flags say.
  const bool opaque = bits == 8 && Opaque(img.Entry);
  const size_t rowLength = bits == 32 ? static_cast<size_t>(w) * 4 : PaletteRowLength(w);
  const int step = bits == 32 ? 4 : 1;
  const int alpha = bits == 32 ? 3 : 0;
  const int dbpp = dest->BytesPerPixel;
  const int bbpp = backdrop->BytesPerPixel;
  uint8_t* drow = dest->PixelAt(x, y);
  const uint8_t* brow = backdrop->PixelAt(x, y);
  for (int r = 0; r < rows; ++r, drow -= dest->Pitch, brow -= backdrop->Pitch) {
    // Starts at the alpha byte of a 32-bit pixel or at the index of an 8-bit one, so that one test
    // for zero serves both.
    const uint8_t* s = ImageRow(img.Bits, rowLength, h, r) + alpha;
    uint8_t* d = drow;
    const uint8_t* b = brow;
    for (int i = 0; i < cols; ++i, s += step, d += dbpp, b += bbpp) {
      if (!opaque && !*s) continue;
      d[0] = b[0];
      d[1] = b[1];
      d[2] = b[2];
    }
  }
}

void TDIBBox::RestoreBalCel(TDIBUnit* dest, TDIBUnit* backdrop, TBal* bal, std::string_view name, int x, int y) {
  if (!bal) return;
  const tagANMCEL* c = bal->Anm->GetCel(bal->IndexOfCel(name));
  if (!c) return;
  // The order does not matter here, since overlapping parts take the same backdrop pixels.
  for (size_t i = c->Parts.size(); i-- > 0;)
    RestoreBalPart(dest, backdrop, bal, c->Parts[i].Part, x + c->Parts[i].DX, y + c->Parts[i].DY);
}

bool TDIBBox::HitBalPart(TBal* bal, int part, int ox, int oy, int px, int py) const {
  PartImage img;
  if (!img.Get(bal, part)) return false;
  const int left = ox + img.Entry->DX;
  const int top = oy + img.Entry->DY;
  // Tests the whole rectangle, so transparent pixels count as hits. With left = 10 and a width of
  // 5, px from 10 to 14 is inside.
  return px >= left && px < left + img.Header->biWidth && py >= top && py < top + img.Header->biHeight;
}

bool TDIBBox::HitBalCel(TBal* bal, int cel, int ox, int oy, int px, int py) const {
  if (!bal) return false;
  const tagANMCEL* c = bal->Anm->GetCel(cel);
  if (!c) return false;
  for (const tagANMCELPART& p : c->Parts)
    if (HitBalPart(bal, p.Part, ox + p.DX, oy + p.DY, px, py)) return true;
  return false;
}

// px and py are relative to the cel's origin. The result is the position in the cel's list, not
// the part number; searching from the front finds the topmost part, as DrawBalCelIndex draws the
// first one last.
int TDIBBox::FindBalPartAt(TBal* bal, int cel, int px, int py) const {
  if (!bal) return -1;
  const tagANMCEL* c = bal->Anm->GetCel(cel);
  if (!c) return -1;
  for (size_t i = 0; i < c->Parts.size(); ++i)
    if (HitBalPart(bal, c->Parts[i].Part, c->Parts[i].DX, c->Parts[i].DY, px, py)) return static_cast<int>(i);
  return -1;
}
