// The saved state block as file bytes, field by field.
#include "sceneplayer/SceaneplayerState.h"

#include <algorithm>

#include "platform/Text.h"

namespace {

// Both directions walk the block in file order through one of these, so the two cannot
// disagree on an offset.
struct Out {
  // The next byte to write. Each method advances it by exactly what it wrote, so Walk needs no
  // offsets.
  uint8_t* p;
  void Bytes(const void* s, size_t n) {
    std::memcpy(p, s, n);
    p += n;
  }
  void Zeros(size_t n) {
    std::memset(p, 0, n);
    p += n;
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
  }
  void I32(const int32_t& v) { U32(static_cast<uint32_t>(v)); }
  // Takes a pointer so that Walk can use one call for both directions: here the value is read
  // through it, in In it is filled.
  void U32(const uint32_t* v) { U32(*v); }
  void I16(const int16_t& v) {
    const auto u = static_cast<uint16_t>(v);
    *p++ = static_cast<uint8_t>(u);
    *p++ = static_cast<uint8_t>(u >> 8);
  }
  template <size_t N>
  void Str(const char (&s)[N]) {
    Bytes(s, N);
  }
};

struct In {
  const uint8_t* p;
  void Bytes(void* d, size_t n) {
    std::memcpy(d, p, n);
    p += n;
  }
  // Skips the filler without looking at it; ReadSceneState clears the field itself.
  void Zeros(size_t n) { p += n; }
  uint32_t Next32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
    return v;
  }
  void I32(int32_t& v) { v = static_cast<int32_t>(Next32()); }
  void U32(uint32_t* v) { *v = Next32(); }
  void I16(int16_t& v) {
    // Joined as unsigned 16 bits first, so the bytes FF FF become -1 and not 65535.
    v = static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    p += 2;
  }
  template <size_t N>
  void Str(char (&s)[N]) {
    Bytes(s, N);
  }
};

// The order of calls here is the file format. S is const when writing. Every array slot is walked,
// used or not, so the block has the same length whatever the record counts say.
template <class IO, class S>
void Walk(IO& io, S& s) {
  io.I32(s.CurrentWindow);
  io.I32(s.State);
  io.I32(s.CGCount);
  io.I32(s.WindowCount);
  io.I32(s.PartsCount);
  io.I32(s.Reserved);
  io.I32(s.ButtonCount);
  io.I32(s.CallDepth);
  io.I32(s.Mode);
  for (auto& c : s.CG) {
    io.Str(c.Name);
    io.I16(c.X);
    io.I16(c.Y);
  }
  for (auto& w : s.Windows) {
    io.I32(w.LayoutIndex);
    io.Str(w.Face);
    io.I32(w.Entries);
    io.Str(w.Speaker);
    io.Str(w.Page);
    io.U32(&w.WritePos);
  }
  for (auto& r : s.Parts) {
    io.Str(r.Owner);
    io.Str(r.Item);
    io.I16(r.X);
    io.I16(r.Y);
    io.I16(r.Kind);
  }
  io.Zeros(sizeof s.Zero);
  for (auto& b : s.Buttons) {
    io.Str(b.Name);
    io.Str(b.Label);
    io.Str(b.Target);
    io.I16(b.X);
    io.I16(b.Y);
    for (auto& v : b.Rect) io.I16(v);
    io.I16(b.Kind);
  }
}

}  // namespace

void WriteSceneState(const tagSCENESTATE& state, uint8_t* out) {
  Out o{out};
  Walk(o, state);
}

void ReadSceneState(const uint8_t* in, tagSCENESTATE& state) {
  In i{in};
  Walk(i, state);
  std::memset(state.Zero, 0, sizeof state.Zero);
}

void SetStateString(char* field, size_t size, std::string_view s) {
  // With no room even for the NUL, size - 1 below would wrap.
  if (size == 0) return;
  size_t n = 0;
  // Whole characters only: a lead byte whose trail would not fit is left out with it.
  while (n < s.size()) {
    size_t next = platform::CharNext(s, n);
    // One byte is kept for the NUL. With two double-byte characters and a 4-byte field, the first
    // ends at 2 and the second would end at 4, above 3, so only the first is stored.
    if (next > size - 1) break;
    n = next;
  }
  std::memcpy(field, s.data(), n);
  std::memset(field + n, 0, size - n);
}

uint32_t PageWritePos(const tagWINDOWDATA& window) {
  uint32_t pos = 0;
  for (int32_t i = 0; i < window.Entries; ++i) {
    // A full page ends exactly at kPageSize, where there is no length byte left to read.
    if (pos >= kPageSize) break;
    // char may be signed, and a length above 127 would then come out negative.
    const uint8_t len = static_cast<uint8_t>(window.Page[pos]);
    if (len < 2 || pos + len > kPageSize) break;
    // Entries of 10, 20 and 5 bytes give 35.
    pos += len;
  }
  return pos;
}

bool DropWindowRecord(tagSCENESTATE& state, int32_t layoutIndex, bool* currentGone) {
  if (currentGone) *currentGone = false;
  // A count from a damaged file could lie outside the array.
  int count = std::clamp(state.WindowCount, 0, kWindowRecords);
  int i = 0;
  while (i < count && state.Windows[i].LayoutIndex != layoutIndex) ++i;
  if (i == count) return false;
  // The two ranges can overlap, hence memmove; for the last record the size is 0.
  std::memmove(&state.Windows[i], &state.Windows[i + 1], sizeof(tagWINDOWDATA) * static_cast<size_t>(count - i - 1));
  --count;
  state.WindowCount = count;
  int current = state.CurrentWindow;
  // With current 2, removing record 1 gives 1, still the same window. Removing record 2 also gives
  // 1, but that is its neighbour, so the flag is set.
  if (current > i) {
    --current;
  } else if (current == i) {
    current = i > 0 ? i - 1 : 0;
    if (currentGone) *currentGone = true;
  }
  // Also brings an index beyond the remaining records back into range, such as 7 with 3 left to 2.
  if (current >= count) current = count > 0 ? count - 1 : 0;
  state.CurrentWindow = current;
  return true;
}
