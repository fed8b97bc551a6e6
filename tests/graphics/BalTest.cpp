// Sprite sets: every block version, names, accessors, references, and damaged sets.
#include <gtest/gtest.h>

#include <memory>

#include "common/TempDir.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "tools/BalWriter.h"
#include "tools/BitmapWriter.h"

namespace {

// An 8-bit part w x h whose pixel (x, y) is index (x + y) % 4, with a 4-entry palette.
std::vector<uint8_t> Part8(int w, int h) {
  auto im = tools::MakeImage(w, h, 8);
  // Palette values read as 0xRRGGBB but are stored blue byte first, so entry 1 (0x0000FF) starts
  // with the byte 0xFF. The loading test relies on that order.
  im.palette = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *im.At(x, y) = static_cast<uint8_t>((x + y) % 4);
  return tools::BitmapRecord(im);
}

// A part of one flat colour with the same alpha in each pixel. The fourth byte of the first pixel
// is therefore enough to tell that the alpha came through loading.
std::vector<uint8_t> Part32(int w, int h, uint8_t alpha) {
  auto im = tools::MakeImage(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.Set(x, y, 200, 100, 50, alpha);
  return tools::BitmapRecord(im);
}

// Tests index straight into this set, so a change here moves their expected numbers. Parts 0, 1
// and 3 have images and part 2 has none; cel 0 has two placements and cel 1 none; sequence 0 has
// two commands and the others none. Sequences 0 and 2 differ only in letter case, for the lookup
// test.
tools::BalSet Sample(int anm, int db) {
  tools::BalSet s;
  s.AnmVersion = anm;
  s.DbVersion = db;
  s.Parts = {{1, 2, 0, true, Part8(3, 2)}, {-4, 5, 0x30, true, Part8(5, 1)}, {0, 0, 0, false, {}},
             {7, 8, 0, true, Part32(2, 2, 128)}};
  s.Cels = {{"first-cel-with-a-long-name-over-27", {{3, 10, -20}, {1, 0, 0}}}, {"mouth", {}}};
  // Five different extras, so a shifted or dropped field shows up. Blocks below version 3 bring
  // back just the first three, and the last two then read as 0.
  tools::BalCommand draw{1, 3, 7, {1, 2, 3, 4, 5}};
  tools::BalCommand jump{3, 0, 0, {4096, 4096, 0, 0, 0}};
  s.Sequences = {{"mouse", {draw, jump}}, {"blink-sequence-name-longer-than-27", {}}, {"MOUSE", {}}};
  return s;
}

// Options with one field set.
template <class F>
tools::BalOptions With(F f) {
  tools::BalOptions o;
  f(o);
  return o;
}

// Options that overwrite bytes of one part's record.
tools::BalOptions Patch(int part, size_t at, std::vector<uint8_t> bytes) {
  tools::BalOptions o;
  // The offset counts from the start of the part's bitmap record, whose 14-byte file header comes
  // first. Offset 10 is thus the pixel offset, 14 the info header's size, 18 the width and 22 the
  // height.
  o.Patches.push_back({part, at, std::move(bytes)});
  return o;
}

struct Sets : testing::Test {
  TempDir dir;
  std::string path = dir.path + "/set.bal";
  // Writes the bytes to the fixture's single file, replacing what an earlier call left, and loads
  // a new set from position at. The set is returned even when loading fails, so a test can look at
  // what remains; the result goes to ok when the caller passes one.
  std::unique_ptr<TBal, void (*)(TBal*)> Load(const std::vector<uint8_t>& bytes, int64_t at = 0, bool* ok = nullptr) {
    EXPECT_TRUE(tools::WriteFileBytes(path, bytes));
    // A set is reference counted and starts at one, so the pointer gives up its reference through
    // Release instead of deleting the set itself.
    std::unique_ptr<TBal, void (*)(TBal*)> b(new TBal, [](TBal* p) { p->Release(); });
    // The handle is handed over: Load closes it whether it succeeds or not, so it must not be
    // closed again here.
    const bool r = b->Load(platform::FileOpenAt(path, at));
    if (ok) *ok = r;
    return b;
  }
};

TEST_F(Sets, EveryBlockVersionLoads) {
  for (int anm = 0; anm <= 5; ++anm) {
    for (int db : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "ANM " << anm << " DB0 " << db);
      bool ok = false;
      // The set is written 300 bytes into the file and opened at the same 300, so loading has to
      // work from the middle of a larger file. The two numbers must stay equal.
      auto b = Load(tools::WriteBal(Sample(anm, db), With([&](auto& o) { o.EmbedOffset = 300; })), 300, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(b->Anm->Version, anm);
      EXPECT_EQ(b->Dbl->Version, db);
      ASSERT_EQ(b->CelCount, 2);
      ASSERT_EQ(b->SeqCount, 3);
      // Cel names keep 11 characters before version 4 and 27 from then on, while sequence names
      // keep 27 in all the versions tried. Both sample names are longer, so the cut itself is
      // checked.
      EXPECT_EQ(b->CelNames[0], anm >= 4 ? "first-cel-with-a-long-name-" : "first-cel-w");
      EXPECT_EQ(b->SeqNames[1], "blink-sequence-name-longer-");
      // The part index survives the high-byte form of old blocks.
      const tagANMCELPART* cp = b->Anm->GetCelPart(0, 0);
      ASSERT_NE(cp, nullptr);
      EXPECT_EQ(cp->Part, 3);
      EXPECT_EQ(cp->DX, 10);
      EXPECT_EQ(cp->DY, -20);
      const tagANMCOMMAND* c = b->Anm->GetCommand(0, 0);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->Op, 1);
      EXPECT_EQ(c->Param, 3);
      EXPECT_EQ(c->Wait, 7);
      const uint16_t extra3 = anm >= 3 ? 4 : 0, extra4 = anm >= 3 ? 5 : 0;
      EXPECT_EQ(c->Extra[0], 1);
      EXPECT_EQ(c->Extra[2], 3);
      EXPECT_EQ(c->Extra[3], extra3);
      EXPECT_EQ(c->Extra[4], extra4);
      EXPECT_EQ(b->Anm->GetCommandCount(0), 2);
      // Parts: offsets point into Data in both directory forms.
      EXPECT_EQ(b->Dbl->Count, 4);
      const tagDBLENTRY* e = b->Dbl->GetPartEntry(1);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->DX, -4);
      EXPECT_EQ(e->DY, 5);
      EXPECT_EQ(e->Flags, 0x30);
      const BITMAPINFOHEADER* h = b->Dbl->GetPartHeader(1);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->biWidth, 5);
      EXPECT_EQ(h->biBitCount, 8);
      const uint8_t* bits = b->Dbl->GetPartBits(1);
      ASSERT_NE(bits, nullptr);
      EXPECT_EQ(bits[1], 1);  // a single row: indexes 0 1 2 3 0
      // A palette entry takes four bytes with blue first, so entry 1 starts at byte 4.
      EXPECT_EQ(b->Dbl->GetPartPalette(1)[1 * 4 + 0], 0xFF);  // entry 1 is blue
      EXPECT_EQ(b->Dbl->GetPartHeader(3)->biBitCount, 32);
      EXPECT_EQ(b->Dbl->GetPartBits(3)[3], 128);
      EXPECT_EQ(b->Dbl->GetPartBits(2), nullptr);  // no image
      EXPECT_EQ(b->Dbl->GetPartPalette(2), nullptr);
      EXPECT_EQ(b->Dbl->GetPartEntry(4), nullptr);  // the end marker is never a part
    }
  }
}

TEST_F(Sets, NoHandleOrAShortHeaderFails) {
  TBal none;
  EXPECT_FALSE(none.Load(-1));
  bool ok = true;
  // Twenty bytes are too few for the header, so the whole load fails and the counts stay 0. Since
  // ok starts as true, the check also notices a result that was not passed on.
  auto b = Load(tools::WriteBal(Sample(4, 1), With([&](auto& o) { o.TruncateTo = 20; })), 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(b->SeqCount, 0);
}

// Load closes its handle on every path: a sound set, a wrong magic of each block, a cut.
TEST_F(Sets, LoadAlwaysClosesTheHandle) {
  const tools::BalOptions cases[] = {{},
                                     With([](auto& o) { o.BadBalMagic = true; }),
                                     With([](auto& o) { o.BadAnmMagic = true; }),
                                     With([](auto& o) { o.BadDbMagic = true; }),
                                     With([](auto& o) { o.TruncateTo = 100; })};
  int i = 0;
  for (const auto& o : cases) {
    ASSERT_TRUE(tools::WriteFileBytes(path, tools::WriteBal(Sample(4, 1), o)));
    const int h = platform::FileOpen(path);
    ASSERT_GE(h, 0);
    TBal b;
    // The result is ignored because some of these cases load and others fail. What matters is the
    // state of the handle afterwards.
    b.Load(h);
    char c;
    EXPECT_EQ(platform::FileRead(h, &c, 1), -1) << "case " << i++;
  }
}

TEST_F(Sets, NamesIgnoreCaseAndTheFirstWins) {
  auto b = Load(tools::WriteBal(Sample(4, 1)));
  // The exact spelling "MOUSE" exists at index 2, yet the search stops at "mouse" at index 0. A
  // later sequence whose name differs only in case cannot be reached by name.
  EXPECT_EQ(b->IndexOfSeq("MOUSE"), 0);
  EXPECT_EQ(b->IndexOfSeq("Mouse"), 0);
  EXPECT_EQ(b->IndexOfCel("MOUTH"), 1);
  EXPECT_EQ(b->IndexOfSeq("Untitled0"), -1);
  EXPECT_EQ(b->Name, "");
}

TEST_F(Sets, ANewSetHasDefaultsButNoNames) {
  // This set lives on the stack, so it must not be given a final Release, which would delete it.
  TBal b;
  EXPECT_EQ(b.RefCount, 1);
  EXPECT_EQ(b.Anm->GetSequenceCount(), 1);
  EXPECT_EQ(b.Anm->GetSequence(0)->Name, "Untitled0");
  const tagANMCOMMAND* c = b.Anm->GetCommand(0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Op, 0);
  EXPECT_EQ(c->Wait, 1);
  EXPECT_EQ(c->Extra[0], 4096);
  EXPECT_EQ(c->Extra[1], 4096);
  EXPECT_EQ(c->Extra[2], 0);
  EXPECT_EQ(b.Anm->GetCel(0)->Name, "0");
  // Lookup goes through the name lists, which Load fills. The default sequence exists and
  // GetSequence returns it, but it cannot be found by name before a load.
  EXPECT_EQ(b.IndexOfSeq("Untitled0"), -1);
  EXPECT_TRUE(b.Dbl->Empty);
  EXPECT_EQ(b.Dbl->Version, 2);
  EXPECT_EQ(b.Dbl->GetPartEntry(0), nullptr);
  // The return value is the new item's index, and the default name is built from the same number:
  // "Untitled1" for a sequence, plain "1" for a cel.
  EXPECT_EQ(b.Anm->AddSequence(), 1);
  EXPECT_EQ(b.Anm->GetSequence(1)->Name, "Untitled1");
  EXPECT_EQ(b.Anm->AddCel(), 1);
  EXPECT_EQ(b.Anm->GetCel(1)->Name, "1");
}

TEST_F(Sets, AccessorsOutOfRange) {
  auto b = Load(tools::WriteBal(Sample(4, 1)));
  const TAnm& a = *b->Anm;
  // Each index here is either -1 or the first one past the end of the sample: 2 commands, 3
  // sequences, 2 cels, 4 parts. Pointers come back null and counts 0, so a loop over a count needs
  // no index check of its own.
  EXPECT_EQ(a.GetCommand(0, 2), nullptr);
  EXPECT_EQ(a.GetCommand(0, -1), nullptr);
  EXPECT_EQ(a.GetCommand(3, 0), nullptr);
  EXPECT_EQ(a.GetCommand(-1, 0), nullptr);
  EXPECT_EQ(a.GetCelPart(0, 2), nullptr);
  EXPECT_EQ(a.GetCelPart(2, 0), nullptr);
  EXPECT_EQ(a.GetCommandCount(3), 0);
  EXPECT_EQ(a.GetCelPartCount(-1), 0);
  EXPECT_EQ(a.GetSequence(3), nullptr);
  EXPECT_EQ(a.GetCel(2), nullptr);
  EXPECT_EQ(b->Dbl->GetPartEntry(-1), nullptr);
  EXPECT_EQ(b->Dbl->GetPartHeader(4), nullptr);
}

// Under the leak checker a set left alive or deleted twice fails the run.
TEST_F(Sets, TheLastReleaseDeletesTheSet) {
  auto* b = new TBal;
  b->AddRef();
  // The count goes 1, 2, 1, and the second Release takes it to 0 and deletes the set. The pointer
  // must not be used after that.
  b->Release();
  EXPECT_EQ(b->RefCount, 1);
  b->Release();
}

TEST_F(Sets, BadMagicOneBlockAtATime) {
  bool ok = true;
  // The outer block is the only one whose magic decides the result of Load. Without it both name
  // lists stay empty, without even the default names.
  auto bal = Load(tools::WriteBal(Sample(4, 1), With([&](auto& o) { o.BadBalMagic = true; })), 0, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(bal->SeqNames.Count(), 0);
  EXPECT_EQ(bal->CelNames.Count(), 0);
  EXPECT_EQ(bal->IndexOfSeq("mouse"), -1);

  // A refused animation block leaves the defaults of a new set in place. Load still succeeds,
  // builds the name lists from those defaults and goes on to read the parts.
  auto anm = Load(tools::WriteBal(Sample(4, 1), With([&](auto& o) { o.BadAnmMagic = true; })), 0, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(anm->SeqNames.Count(), 1);
  EXPECT_EQ(anm->SeqNames[0], "Untitled0");
  ASSERT_EQ(anm->CelNames.Count(), 1);
  EXPECT_EQ(anm->CelNames[0], "0");
  EXPECT_NE(anm->Dbl->GetPartEntry(0), nullptr);

  // The reverse case: the sequences load as usual while the part block stays empty, so each part
  // accessor must return null rather than point at leftovers.
  auto db = Load(tools::WriteBal(Sample(4, 1), With([&](auto& o) { o.BadDbMagic = true; })), 0, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(db->SeqCount, 3);
  EXPECT_TRUE(db->Dbl->Empty);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(db->Dbl->GetPartEntry(i), nullptr);
    EXPECT_EQ(db->Dbl->GetPartHeader(i), nullptr);
    EXPECT_EQ(db->Dbl->GetPartBits(i), nullptr);
  }
}

// Damaged part directories and images: the block or the part is refused, nothing is read
// outside the file or Data (the sanitizers watch).
TEST_F(Sets, DamagedPartsAreRefused) {
  tools::BalLayout lay;
  tools::WriteBal(Sample(4, 1), {}, &lay);
  // Splits a value into four bytes, lowest first, as the bitmap header stores it: 5000 is 0x1388
  // and becomes 0x88, 0x13, 0, 0.
  const auto bfOffBits = [](uint32_t v) {
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  // Damage to the directory as a whole refuses the block; damage to one part costs only that
  // part's image. A sound set gives 0, 1 and 3, as part 2 has no image. The patched values are
  // 32767 rows for a part of 2, an info header of 12 bytes where 40 are needed, one of 16777216
  // bytes, and a width of -1.
  struct Case {
    const char* what;
    tools::BalOptions o;
    bool blockLoads;
    std::vector<int> partsWithImage;
  } cases[] = {
      {"sound", {}, true, {0, 1, 3}},
      {"4096 parts", With([&](auto& o) { o.PartCount = 4096; }), false, {}},
      {"4095 parts beyond the file", With([&](auto& o) { o.PartCount = 4095; }), false, {}},
      {"end offset inside the directory", With([&](auto& o) { o.EndOffset = 16; }), false, {}},
      {"end offset beyond the file", With([&](auto& o) { o.EndOffset = 0x7FFFFFFF; }), false, {}},
      {"part offset before the data", With([&](auto& o) { o.PartOffset = tools::BalOptions::Offset{0, 3}; }), true, {1, 3}},
      {"part offset beyond the data", With([&](auto& o) { o.PartOffset = tools::BalOptions::Offset{1, 0xFFFFFF00}; }), true, {0, 3}},
      {"rows beyond the data", Patch(3, 22, {0xFF, 0x7F, 0, 0}), true, {0, 1}},    // biHeight
      {"pixels beyond the data", Patch(0, 10, bfOffBits(5000)), true, {1, 3}},
      {"info header too small", Patch(1, 14, {12, 0, 0, 0}), true, {0, 3}},
      {"info header beyond the data", Patch(3, 14, {0, 0, 0, 1}), true, {0, 1}},
      {"negative width", Patch(0, 18, {0xFF, 0xFF, 0xFF, 0xFF}), true, {1, 3}},
      {"zero height", Patch(1, 22, {0, 0, 0, 0}), true, {0, 3}},
  };
  for (const auto& c : cases) {
    auto b = Load(tools::WriteBal(Sample(4, 1), c.o));
    EXPECT_EQ(!b->Dbl->Empty, c.blockLoads) << c.what;
    std::vector<int> with;
    for (int i = 0; i < 4; ++i)
      if (b->Dbl->GetPartBits(i)) {
        with.push_back(i);
        // Bits, palette and header come together or not at all. This holds for the 32-bit part 3
        // as well, which gets a palette pointer although its pixels don't use one.
        EXPECT_NE(b->Dbl->GetPartPalette(i), nullptr);
        EXPECT_NE(b->Dbl->GetPartHeader(i), nullptr);
      } else if (const tagDBLENTRY* e = b->Dbl->GetPartEntry(i)) {
        // A part whose image was refused keeps its directory entry, with HasImage cleared to match
        // the null bits. When the whole block is refused there is no entry and this branch is
        // skipped.
        EXPECT_EQ(e->HasImage, 0) << c.what << " part " << i;
      }
    EXPECT_EQ(with, c.partsWithImage) << c.what;
  }
}

// The directory block holds 4096 entries, the end marker among them: 4095 parts fit, a
// whole directory of 4096 parts (every entry in the file) is refused, never copied past the block.
TEST_F(Sets, DirectoryHoldsAtMost4095Parts) {
  for (int db : {0, 1}) {
    for (uint32_t n : {4095u, 4096u, 4200u}) {
      tools::BalSet s;
      s.DbVersion = db;
      // Parts without images keep the file small, and part 0 alone gets one to show that Data was
      // loaded too.
      s.Parts.assign(n, tools::BalPart{3, 4, 0, false, {}});
      s.Parts[0] = {1, 2, 0, true, Part8(3, 2)};
      auto b = Load(tools::WriteBal(s));
      EXPECT_EQ(b->Dbl->Empty, n > 4095) << db << " " << n;
      EXPECT_EQ(b->Dbl->GetPartBits(0) != nullptr, n <= 4095) << db << " " << n;
      if (n <= 4095) {
        // Index 4094 is the last of 4095 parts. Its DY of 4 shows that the directory was read
        // right up to the end marker.
        ASSERT_NE(b->Dbl->GetPartEntry(4094), nullptr);
        EXPECT_EQ(b->Dbl->GetPartEntry(4094)->DY, 4);
      }
    }
  }
}

// A palette shorter than 256 entries at the very end of Data: indexes past the table read
// zeros, never bytes beyond Data.
TEST_F(Sets, ShortPaletteAtTheEndStaysInside) {
  tools::BalSet s;
  auto im = tools::MakeImage(4, 1, 8);
  // Two palette entries take 8 bytes and the single row 4 more, after which the record ends. Entry
  // 255 would start at byte 1020, far beyond it, yet callers may index all 256 entries.
  im.palette = {0x112233, 0x445566};
  auto rec = tools::BitmapRecord(im);
  s.Parts = {{0, 0, 0, true, rec}};
  auto b = Load(tools::WriteBal(s));
  const uint8_t* pal = b->Dbl->GetPartPalette(0);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(pal[4], 0x66);
  EXPECT_EQ(pal[255 * 4], 0);
}

// A set cut short keeps only whole records, and counts never outrun what was read.
TEST_F(Sets, CutShortStopsAtTheCut) {
  tools::BalLayout lay;
  const auto full = tools::WriteBal(Sample(4, 1), {}, &lay);
  for (size_t cut : {size_t{40}, lay.AnmOffset + 12 + 32 + 4, lay.DbOffset - 20, lay.DbOffset + 10,
                     lay.DataOffset + 5, full.size() - 1}) {
    auto b = Load(tools::WriteBal(Sample(4, 1), With([&](auto& o) { o.TruncateTo = cut; })));
    EXPECT_LE(b->CelCount, 2) << cut;
    EXPECT_LE(b->SeqCount, 3) << cut;
    EXPECT_EQ(b->CelCount, b->CelNames.Count());
    // The directory needs its 16-byte header and five 32-byte entries, four parts and the end
    // marker, which is 176 bytes. A cut before that point must leave the block empty; later cuts
    // are not judged here.
    if (cut < lay.DbOffset + 16 + 5 * 32) {
      EXPECT_TRUE(b->Dbl->Empty) << cut;
    }
    // A cel that survives the cut has all its placements: two for cel 0, none for cel 1. A cel
    // with half its placements would fail here.
    for (int i = 0; i < b->CelCount; ++i) EXPECT_EQ(b->Anm->GetCelPartCount(i), i == 0 ? 2 : 0) << cut;
  }
  // Huge counts with no records behind them are refused quickly.
  tools::BalSet big;
  big.Cels.resize(1);
  // The layout is taken again because the bytes patched below must land in this set, not at the
  // positions of the sample.
  auto bytes = tools::WriteBal(big, {}, &lay);
  bytes[lay.AnmOffset + 6] = bytes[lay.AnmOffset + 7] = 0xFF;    // 65535 sequences
  bytes[lay.AnmOffset + 10] = bytes[lay.AnmOffset + 11] = 0xFF;  // 65535 cels
  bytes[lay.AnmOffset + 12 + 2] = bytes[lay.AnmOffset + 12 + 3] = 0xFF;  // 65535 placements
  auto b = Load(bytes);
  EXPECT_EQ(b->CelCount, 0);
}

}  // namespace
