// The saved state block as file bytes: every field at its offset, little-endian, and back.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Fixture.h"
#include "sceneplayer/SceaneplayerState.h"

namespace {

enum Kind { I16, I32, U32, Str };

struct Field {
  const char* name;
  size_t offset, size;
  Kind kind;
  std::function<void*(tagSCENESTATE&)> at;
};

// The layout of the block as save files hold it: the counts, then the first and last record of
// each table.
std::vector<Field> Fields() {
  using S = tagSCENESTATE;
  return {
      {"CurrentWindow", 0, 4, I32, [](S& s) -> void* { return &s.CurrentWindow; }},
      {"State", 4, 4, I32, [](S& s) -> void* { return &s.State; }},
      {"CGCount", 8, 4, I32, [](S& s) -> void* { return &s.CGCount; }},
      {"WindowCount", 12, 4, I32, [](S& s) -> void* { return &s.WindowCount; }},
      {"PartsCount", 16, 4, I32, [](S& s) -> void* { return &s.PartsCount; }},
      {"Reserved", 20, 4, I32, [](S& s) -> void* { return &s.Reserved; }},
      {"ButtonCount", 24, 4, I32, [](S& s) -> void* { return &s.ButtonCount; }},
      {"CallDepth", 28, 4, I32, [](S& s) -> void* { return &s.CallDepth; }},
      {"Mode", 32, 4, I32, [](S& s) -> void* { return &s.Mode; }},
      {"CG[0].Name", 36, 32, Str, [](S& s) -> void* { return s.CG[0].Name; }},
      {"CG[0].X", 68, 2, I16, [](S& s) -> void* { return &s.CG[0].X; }},
      {"CG[0].Y", 70, 2, I16, [](S& s) -> void* { return &s.CG[0].Y; }},
      {"CG[15].Name", 576, 32, Str, [](S& s) -> void* { return s.CG[15].Name; }},
      {"CG[15].X", 608, 2, I16, [](S& s) -> void* { return &s.CG[15].X; }},
      {"CG[15].Y", 610, 2, I16, [](S& s) -> void* { return &s.CG[15].Y; }},
      {"Windows[0].LayoutIndex", 612, 4, I32, [](S& s) -> void* { return &s.Windows[0].LayoutIndex; }},
      {"Windows[0].Face", 616, 32, Str, [](S& s) -> void* { return s.Windows[0].Face; }},
      {"Windows[0].Entries", 648, 4, I32, [](S& s) -> void* { return &s.Windows[0].Entries; }},
      {"Windows[0].Speaker", 652, 64, Str, [](S& s) -> void* { return s.Windows[0].Speaker; }},
      {"Windows[0].Page", 716, 2048, Str, [](S& s) -> void* { return s.Windows[0].Page; }},
      {"Windows[0].WritePos", 2764, 4, U32, [](S& s) -> void* { return &s.Windows[0].WritePos; }},
      {"Windows[7].LayoutIndex", 15704, 4, I32, [](S& s) -> void* { return &s.Windows[7].LayoutIndex; }},
      {"Windows[7].Face", 15708, 32, Str, [](S& s) -> void* { return s.Windows[7].Face; }},
      {"Windows[7].Entries", 15740, 4, I32, [](S& s) -> void* { return &s.Windows[7].Entries; }},
      {"Windows[7].Speaker", 15744, 64, Str, [](S& s) -> void* { return s.Windows[7].Speaker; }},
      {"Windows[7].Page", 15808, 2048, Str, [](S& s) -> void* { return s.Windows[7].Page; }},
      {"Windows[7].WritePos", 17856, 4, U32, [](S& s) -> void* { return &s.Windows[7].WritePos; }},
      {"Parts[0].Owner", 17860, 32, Str, [](S& s) -> void* { return s.Parts[0].Owner; }},
      {"Parts[0].Item", 17892, 32, Str, [](S& s) -> void* { return s.Parts[0].Item; }},
      {"Parts[0].X", 17924, 2, I16, [](S& s) -> void* { return &s.Parts[0].X; }},
      {"Parts[0].Y", 17926, 2, I16, [](S& s) -> void* { return &s.Parts[0].Y; }},
      {"Parts[0].Kind", 17928, 2, I16, [](S& s) -> void* { return &s.Parts[0].Kind; }},
      {"Parts[24].Owner", 19540, 32, Str, [](S& s) -> void* { return s.Parts[24].Owner; }},
      {"Parts[24].Item", 19572, 32, Str, [](S& s) -> void* { return s.Parts[24].Item; }},
      {"Parts[24].X", 19604, 2, I16, [](S& s) -> void* { return &s.Parts[24].X; }},
      {"Parts[24].Y", 19606, 2, I16, [](S& s) -> void* { return &s.Parts[24].Y; }},
      {"Parts[24].Kind", 19608, 2, I16, [](S& s) -> void* { return &s.Parts[24].Kind; }},
      {"Buttons[0].Name", 19652, 48, Str, [](S& s) -> void* { return s.Buttons[0].Name; }},
      {"Buttons[0].Label", 19700, 64, Str, [](S& s) -> void* { return s.Buttons[0].Label; }},
      {"Buttons[0].Target", 19764, 128, Str, [](S& s) -> void* { return s.Buttons[0].Target; }},
      {"Buttons[0].X", 19892, 2, I16, [](S& s) -> void* { return &s.Buttons[0].X; }},
      {"Buttons[0].Y", 19894, 2, I16, [](S& s) -> void* { return &s.Buttons[0].Y; }},
      {"Buttons[0].Rect.left", 19896, 2, I16, [](S& s) -> void* { return &s.Buttons[0].Rect[0]; }},
      {"Buttons[0].Rect.top", 19898, 2, I16, [](S& s) -> void* { return &s.Buttons[0].Rect[1]; }},
      {"Buttons[0].Rect.right", 19900, 2, I16, [](S& s) -> void* { return &s.Buttons[0].Rect[2]; }},
      {"Buttons[0].Rect.bottom", 19902, 2, I16, [](S& s) -> void* { return &s.Buttons[0].Rect[3]; }},
      {"Buttons[0].Kind", 19904, 2, I16, [](S& s) -> void* { return &s.Buttons[0].Kind; }},
      {"Buttons[63].Name", 35654, 48, Str, [](S& s) -> void* { return s.Buttons[63].Name; }},
      {"Buttons[63].Label", 35702, 64, Str, [](S& s) -> void* { return s.Buttons[63].Label; }},
      {"Buttons[63].Target", 35766, 128, Str, [](S& s) -> void* { return s.Buttons[63].Target; }},
      {"Buttons[63].X", 35894, 2, I16, [](S& s) -> void* { return &s.Buttons[63].X; }},
      {"Buttons[63].Y", 35896, 2, I16, [](S& s) -> void* { return &s.Buttons[63].Y; }},
      {"Buttons[63].Rect.left", 35898, 2, I16, [](S& s) -> void* { return &s.Buttons[63].Rect[0]; }},
      {"Buttons[63].Rect.top", 35900, 2, I16, [](S& s) -> void* { return &s.Buttons[63].Rect[1]; }},
      {"Buttons[63].Rect.right", 35902, 2, I16, [](S& s) -> void* { return &s.Buttons[63].Rect[2]; }},
      {"Buttons[63].Rect.bottom", 35904, 2, I16, [](S& s) -> void* { return &s.Buttons[63].Rect[3]; }},
      {"Buttons[63].Kind", 35906, 2, I16, [](S& s) -> void* { return &s.Buttons[63].Kind; }},
  };
}

// The file bytes a field of row k holds: negative numbers for the signed ones, so that both
// halves of every byte and the sign show.
std::vector<uint8_t> Expected(const Field& f, size_t k) {
  std::vector<uint8_t> b(f.size);
  if (f.kind == Str) {
    for (size_t i = 0; i + 1 < f.size; ++i) b[i] = static_cast<uint8_t>(0x81 + (k * 7 + i) % 0x70);
    return b;
  }
  uint32_t v = f.kind == U32 ? 0xF1E2D3C4u - static_cast<uint32_t>(k) : static_cast<uint32_t>(-1000 - 77 * static_cast<int>(k));
  for (size_t i = 0; i < f.size; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

void Assign(const Field& f, size_t k, tagSCENESTATE& s) {
  std::vector<uint8_t> b = Expected(f, k);
  void* p = f.at(s);
  if (f.kind == Str) {
    std::memcpy(p, b.data(), f.size);
  } else if (f.kind == I16) {
    int16_t v = static_cast<int16_t>(b[0] | b[1] << 8);
    std::memcpy(p, &v, 2);
  } else {
    uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    std::memcpy(p, &v, 4);
  }
}

}  // namespace

TEST(SceneState, EveryFieldAtItsOffsetAndBack) {
  auto fields = Fields();
  auto* s = new tagSCENESTATE{};
  for (size_t k = 0; k < fields.size(); ++k) Assign(fields[k], k, *s);
  std::memset(s->Zero, 0xEE, sizeof s->Zero);  // never reaches a file
  std::vector<uint8_t> bytes(kSceneStateSize, 0xCC);
  WriteSceneState(*s, bytes.data());

  std::vector<bool> covered(kSceneStateSize);
  for (size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    ASSERT_LE(f.offset + f.size, kSceneStateSize) << f.name;
    std::vector<uint8_t> at(bytes.begin() + f.offset, bytes.begin() + f.offset + f.size);
    EXPECT_EQ(Hex(at.data(), std::min<size_t>(at.size(), 8)), Hex(Expected(f, k).data(), std::min<size_t>(f.size, 8)))
        << f.name;
    EXPECT_TRUE(at == Expected(f, k)) << f.name;
    for (size_t i = 0; i < f.size; ++i) covered[f.offset + i] = true;
  }
  // Every other byte (the records between the first and the last, the filler) is zero.
  for (size_t i = 0; i < kSceneStateSize; ++i) {
    if (covered[i]) continue;
    ASSERT_EQ(bytes[i], 0) << "offset " << i;
  }

  auto* back = new tagSCENESTATE;
  std::memset(back, 0x55, sizeof *back);
  ReadSceneState(bytes.data(), *back);
  for (size_t k = 0; k < fields.size(); ++k) {
    const Field& f = fields[k];
    EXPECT_EQ(std::memcmp(f.at(*back), f.at(*s), f.size), 0) << f.name;
  }
  for (uint8_t z : back->Zero) EXPECT_EQ(z, 0);
  std::memset(s->Zero, 0, sizeof s->Zero);
  EXPECT_EQ(std::memcmp(back, s, sizeof *s), 0);
  delete s;
  delete back;
}

TEST(SceneState, StringFieldsAndPageEnds) {
  tagWINDOWDATA w{};
  std::memset(w.Speaker, 'x', sizeof w.Speaker);
  SetStateString(w.Speaker, "ab");
  EXPECT_EQ(StateString(w.Speaker), "ab");
  for (size_t i = 2; i < sizeof w.Speaker; ++i) ASSERT_EQ(w.Speaker[i], 0) << i;
  // 62 letters and a double-byte character: the character does not fit whole and is left out.
  std::string longName = std::string(62, 'a') + Sj("【");
  SetStateString(w.Speaker, longName);
  EXPECT_EQ(StateString(w.Speaker), std::string(62, 'a'));
  SetStateString(w.Speaker, std::string(61, 'a') + Sj("【"));
  EXPECT_EQ(StateString(w.Speaker).size(), 63u);
  std::memset(w.Face, 'f', sizeof w.Face);  // no NUL at all
  EXPECT_EQ(StateString(w.Face), std::string(32, 'f'));

  // The page's end is the sum of its entries' lengths, whatever WritePos says.
  struct {
    const char* what;
    std::vector<uint8_t> page;
    int entries;
    uint32_t end;
  } cases[] = {
      {"header and two lines", {3, 9, 0, 4, 9, 'a', 0, 5, 9, 'b', 'c', 0}, 3, 12},
      {"fewer entries counted", {3, 9, 0, 4, 9, 'a', 0}, 1, 3},
      {"a zero length ends it", {3, 9, 0, 0, 9}, 3, 3},
      {"a length of one ends it", {1, 9, 0}, 2, 0},
      {"no entries", {3, 9, 0}, 0, 0},
      {"negative count", {3, 9, 0}, -4, 0},
  };
  for (auto& c : cases) {
    tagWINDOWDATA d{};
    std::memcpy(d.Page, c.page.data(), c.page.size());
    d.Entries = c.entries;
    d.WritePos = 0xDEADBEEF;
    EXPECT_EQ(PageWritePos(d), c.end) << c.what;
  }
  // Entries that would run past the page stop at the last one that fits.
  tagWINDOWDATA full{};
  for (size_t at = 0; at + 200 <= kPageSize; at += 200) full.Page[at] = static_cast<char>(200);
  full.Page[2000] = static_cast<char>(100);
  full.Entries = 100;
  EXPECT_EQ(PageWritePos(full), 2000u);
}
