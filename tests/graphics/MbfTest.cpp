// Image packs: whole and on-demand reading, the four-slot cache, lookups, the registry, and
// damaged packs.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "common/TempDir.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "tools/BitmapWriter.h"
#include "tools/MbfWriter.h"

namespace {

// A 3x2 24-bit picture whose top-left blue byte is the given mark.
tools::BitmapImage Picture(uint8_t mark) {
  // Blue carries the mark in all six pixels, while green holds x and red holds y, so a test can
  // also check a position: PixelAt(2, 1)[1] must be 2.
  tools::BitmapImage im = tools::MakeImage(3, 2, 24);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) im.Set(x, y, mark, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
  return im;
}

// Gives 0 for a null unit and for an empty surface without touching pixels. The marks used in this
// file are never 0, so 0 can only mean that nothing was decoded.
uint8_t Mark(const std::shared_ptr<TDIBUnit>& u) { return u && u->Width ? u->PixelAt(0, 0)[0] : 0; }

// Entry i is named "pic" plus i and carries mark 10 + i, so an expected mark of 13 means that
// entry 3 was delivered, whichever slot or name led to it.
std::vector<tools::MbfEntry> Entries(int n, bool compressed = false) {
  std::vector<tools::MbfEntry> e;
  for (int i = 0; i < n; ++i) {
    auto im = Picture(static_cast<uint8_t>(10 + i));
    e.push_back({"pic" + std::to_string(i), compressed ? tools::CompressedBitmapRecord(im) : tools::BitmapRecord(im)});
  }
  return e;
}

struct Packs : testing::Test {
  // Has to stay above path, because members are initialised in declaration order and path is built
  // from dir.path.
  TempDir dir;
  std::string path = dir.path + "/pack.mbf";
  // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
  // whatever the path holds.
  void Save(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(tools::WriteFileBytes(path, bytes)); }
  // Opens the file positioned at offset, as the archive lookup hands out handles.
  int Open(int64_t offset = 0) { return platform::FileOpenAt(path, offset); }
  // The handle goes straight into TMBF::Load and is not closed here. A non-zero offset opens the
  // file at the start of a pack embedded further in.
  std::unique_ptr<TMBF> Load(int64_t offset = 0) {
    auto p = std::make_unique<TMBF>();
    p->Load(path, Open(offset));
    return p;
  }
  // Copies the four slots in order so that a whole state can be compared at once; -1 stands for a
  // slot that holds no entry.
  std::vector<int> Slots(const TMBF& p) { return {p.Slots[0], p.Slots[1], p.Slots[2], p.Slots[3]}; }
  // Overwrites the top-left blue byte of entry i's picture in the file.
  void Repaint(const TMBF& p, int i, uint8_t mark) {
    // Opening with both in and out keeps the existing bytes; out alone would truncate the pack.
    std::fstream f(platform::ResolvePath(path), std::ios::in | std::ios::out | std::ios::binary);
    // The offset counts from the start of the file, so no pack start is added, even for an
    // embedded pack. A row of three pixels takes 9 bytes and is padded to 12.
    const int64_t rec = p.Entries[static_cast<size_t>(i)]->Offset;
    // 3x2 at 24 bits: pitch 12, top row stored second.
    f.seekp(rec + 54 + 12);
    // The stream flushes when f goes out of scope, so the next miss already reads the new mark.
    f.put(static_cast<char>(mark));
  }
};

// With no entries even index 0 is out of range, and lookups by index and by name both answer null.
TEST_F(Packs, EmptyPackHasNothing) {
  Save(tools::WriteMbf({}));
  auto p = Load();
  EXPECT_EQ(p->GetCount(), 0);
  EXPECT_EQ(p->GetUnit(0), nullptr);
  EXPECT_EQ(p->FindUnit("pic0"), nullptr);
  EXPECT_EQ(p->Base, nullptr);
}

// Plain and compressed records must decode alike. A pack read whole never uses the slots: the use
// counts stay 0 and CachedCount does too, even after lookups.
TEST_F(Packs, WholeReadDecodesEveryPictureAndNamesIt) {
  for (bool compressed : {false, true}) {
    tools::MbfOptions o;
    o.Base = tools::CompressedBitmapRecord(Picture(99));
    // The clash with entry 1 is deliberate: FindUnit("pic1") has to give mark 11 and not the
    // base's 99.
    o.BaseName = "pic1";  // the base's name record is never an entry's name
    Save(tools::WriteMbf(Entries(3, compressed), o));
    auto p = Load();
    EXPECT_FALSE(p->Lazy);
    ASSERT_EQ(p->GetCount(), 3);
    ASSERT_NE(p->Base, nullptr);
    EXPECT_EQ(p->Base->PixelAt(0, 0)[0], 99);
    EXPECT_EQ(p->Base->Name, "");
    for (int i = 0; i < 3; ++i) {
      auto u = p->GetUnit(i);
      EXPECT_EQ(Mark(u), 10 + i) << compressed;
      EXPECT_EQ(u->Name, "pic" + std::to_string(i));
      EXPECT_EQ(p->Entries[static_cast<size_t>(i)]->UseCount, 0);
    }
    // Taken after Load, so only opens caused by the lookups below would show.
    const int64_t before = platform::FileOpenCount();
    EXPECT_EQ(Mark(p->FindUnit("pic1")), 11);
    EXPECT_EQ(Mark(p->GetUnit(2)), 12);
    EXPECT_EQ(platform::FileOpenCount(), before);  // read whole: lookups never go back to the file
    EXPECT_EQ(p->CachedCount, 0);
    EXPECT_EQ(Slots(*p), (std::vector<int>{-1, -1, -1, -1}));
  }
}

// The size written in the pack decides, not the length of the file, which is tiny here. 4718591
// still reads whole and 4718592 does not. 0xFFFFFFFF must count as large, which a signed 32-bit
// comparison would get wrong by seeing -1.
TEST_F(Packs, ThresholdChoosesTheMode) {
  struct Case {
    uint32_t total;
    bool lazy;
  } cases[] = {{4718591, false}, {4718592, true}, {0xFFFFFFFF, true}, {0, false}};
  for (const auto& c : cases) {
    tools::MbfOptions o;
    o.TotalSize = c.total;
    Save(tools::WriteMbf(Entries(2), o));
    auto p = Load();
    EXPECT_EQ(p->Lazy, c.lazy) << c.total;
    // Right after Load a whole pack already holds its pictures, while an on-demand pack holds none
    // until GetUnit asks.
    EXPECT_EQ(p->Entries[0]->Unit != nullptr, !c.lazy);
    EXPECT_EQ(Mark(p->GetUnit(1)), 11);
  }
}

// Misses fill the free slots in order, and once all are taken they replace slot 3. In these steps
// a hit outside slot 0 swaps places with slot 0: fetching 2 turns {0, 1, 2, 4} into {2, 1, 0, 4}.
TEST_F(Packs, OnDemandCacheOrder) {
  tools::MbfOptions o;
  o.TotalSize = TMBF::kLazyThreshold;
  o.EmbedOffset = 777;  // inside a larger file: offsets are absolute
  o.Trailer = 100;
  Save(tools::WriteMbf(Entries(6), o));
  auto p = Load(777);
  ASSERT_TRUE(p->Lazy);
  // A 32-byte header is followed by six name records of 7 bytes (2 leading bytes, "pic0" and its
  // NUL), so the first picture starts at 777 + 32 + 42 = 851.
  EXPECT_EQ(p->Entries[0]->Offset, 777 + 32 + 6 * 7);

  // Each miss opens the file once; a hit never does.
  struct Step {
    int fetch;
    std::vector<int> slots;
    uint8_t mark;
    int opens;
  } steps[] = {
      {0, {0, -1, -1, -1}, 10, 1}, {1, {0, 1, -1, -1}, 11, 1}, {2, {0, 1, 2, -1}, 12, 1},
      {3, {0, 1, 2, 3}, 13, 1},    {0, {0, 1, 2, 3}, 10, 0},   {4, {0, 1, 2, 4}, 14, 1},
      {2, {2, 1, 0, 4}, 12, 0},    {4, {4, 1, 0, 2}, 14, 0},   {2, {2, 1, 0, 4}, 12, 0},
  };
  for (const auto& s : steps) {
    const int64_t before = platform::FileOpenCount();
    EXPECT_EQ(Mark(p->GetUnit(s.fetch)), s.mark) << s.fetch;
    EXPECT_EQ(Slots(*p), s.slots) << s.fetch;
    EXPECT_EQ(platform::FileOpenCount() - before, s.opens) << s.fetch;
  }
  EXPECT_EQ(p->CachedCount, 4);
  EXPECT_EQ(p->Entries[3]->Unit, nullptr);  // evicted
  // Eviction also resets the count. Entry 2 was fetched three times and entry 0 twice, and both
  // stayed in a slot throughout, so their counts are complete.
  EXPECT_EQ(p->Entries[3]->UseCount, 0);
  EXPECT_EQ(p->Entries[2]->UseCount, 3);
  EXPECT_EQ(p->Entries[0]->UseCount, 2);

  // A hit is not read again; a miss is: change the file under the pack.
  Repaint(*p, 2, 52);
  Repaint(*p, 3, 53);
  int64_t before = platform::FileOpenCount();
  // Entry 2 sits in slot 0, so the mark from the first read comes back although the file now says
  // 52.
  EXPECT_EQ(Mark(p->GetUnit(2)), 12);
  EXPECT_EQ(platform::FileOpenCount(), before);
  EXPECT_EQ(Mark(p->FindUnit("pic3")), 53);
  EXPECT_EQ(platform::FileOpenCount(), before + 1);
  // Entry 3 takes slot 3 from entry 4; the other slots keep their order.
  EXPECT_EQ(Slots(*p), (std::vector<int>{2, 1, 0, 3}));
  EXPECT_EQ(p->Entries[4]->Unit, nullptr);
  EXPECT_EQ(p->GetUnit(3)->Name, "pic3");
}

// The pack and its callers share each unit, so eviction only drops the pack's own reference.
// Entries 4 to 7 pass through slot 3 one after the other while the caller still holds entry 3.
TEST_F(Packs, OnDemandKeepsASurfaceACallerHolds) {
  tools::MbfOptions o;
  o.TotalSize = TMBF::kLazyThreshold;
  Save(tools::WriteMbf(Entries(8), o));
  auto p = Load();
  for (int i : {0, 1, 2}) p->GetUnit(i);
  auto held = p->FindUnit("pic3");  // in slot 3: the next miss evicts it
  for (int i : {4, 5, 6, 7}) p->GetUnit(i);
  EXPECT_EQ(p->Entries[3]->Unit, nullptr);
  EXPECT_EQ(Mark(held), 13);
  EXPECT_EQ(held->Name, "pic3");
  p.reset();  // the pack goes; the held picture stays drawable
  // Green carries x, so 2 here shows that the pixels outlive the pack and are still laid out
  // correctly.
  EXPECT_EQ(held->PixelAt(2, 1)[1], 2);
}

// A failed read still yields a unit, with Width 0, and that unit takes a slot. The same pointer
// comes back on the second request, so a vanished file costs one attempted open per entry and not
// one per fetch.
TEST_F(Packs, OnDemandFileGoneGivesEmptySurfaces) {
  tools::MbfOptions o;
  o.TotalSize = TMBF::kLazyThreshold;
  Save(tools::WriteMbf(Entries(2), o));
  auto p = Load();
  EXPECT_EQ(Mark(p->GetUnit(0)), 10);
  ASSERT_TRUE(platform::DeleteFile(path));
  EXPECT_EQ(Mark(p->GetUnit(0)), 10);  // cached
  const int64_t before = platform::FileOpenCount();
  auto gone = p->GetUnit(1);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(gone->Width, 0);
  EXPECT_EQ(p->CachedCount, 2);  // it counts as loaded
  EXPECT_EQ(p->GetUnit(1), gone);  // and is not tried again
  EXPECT_EQ(platform::FileOpenCount(), before + 1);
}

// Unlike the registry's tags, names in a pack are compared with their case. Entries 1 and 3 are
// both "face", and the first one wins, hence 11 and not 13.
TEST_F(Packs, NamesAreExactInsideAPack) {
  auto e = Entries(4);
  e[1].Name = "face";
  e[2].Name = "FACE";
  e[3].Name = "face";
  Save(tools::WriteMbf(e));
  auto p = Load();
  EXPECT_EQ(Mark(p->FindUnit("face")), 11);
  EXPECT_EQ(Mark(p->FindUnit("FACE")), 12);
  EXPECT_EQ(p->FindUnit("Face"), nullptr);
}

// With two entries the valid indices are 0 and 1. A bad index or unknown name must neither take a
// slot nor open the file.
TEST_F(Packs, OutOfRangeLoadsNothing) {
  tools::MbfOptions o;
  o.TotalSize = TMBF::kLazyThreshold;
  Save(tools::WriteMbf(Entries(2), o));
  auto p = Load();
  const int64_t before = platform::FileOpenCount();
  EXPECT_EQ(p->GetUnit(-1), nullptr);
  EXPECT_EQ(p->GetUnit(2), nullptr);
  EXPECT_EQ(p->FindUnit("nothing"), nullptr);
  EXPECT_EQ(p->CachedCount, 0);
  EXPECT_EQ(platform::FileOpenCount(), before);
}

TEST_F(Packs, TruncatedPackKeepsItsEntriesWithEmptySurfaces) {
  auto e = Entries(3);
  tools::MbfOptions o;
  // Keeps the 32-byte header, three 7-byte name records, the whole first picture and 20 bytes of
  // the second, so the cut falls inside entry 1 and entry 2 has no bytes at all.
  o.TruncateTo = 32 + 3 * 7 + e[0].Record.size() + 20;
  Save(tools::WriteMbf(e, o));
  auto p = Load();
  ASSERT_EQ(p->GetCount(), 3);
  EXPECT_EQ(Mark(p->GetUnit(0)), 10);
  EXPECT_EQ(p->GetUnit(1)->Width, 0);
  EXPECT_EQ(p->GetUnit(2)->Width, 0);
}

// Damaged headers and name areas give an empty pack and never read outside the name area.
TEST_F(Packs, DamagedPacksAreEmpty) {
  const auto rec = tools::BitmapRecord(Picture(1));
  // Turns a braced byte list into a vector, so the name areas below can be written in place.
  auto name = [](std::vector<uint8_t> r) { return r; };
  struct Case {
    const char* what;
    tools::MbfOptions o;
    int entries;
  };
  std::vector<Case> cases;
  // Each case starts from fresh options and changes one thing, so a failure points at that single
  // damage. The entry count is the number of real records written beside it.
  auto add = [&](const char* what, int entries, auto edit) {
    tools::MbfOptions o;
    edit(o);
    cases.push_back({what, o, entries});
  };
  add("bad magic", 2, [](tools::MbfOptions& o) { o.BadMagic = true; });
  add("negative count", 2, [](tools::MbfOptions& o) { o.Count = -1; });
  add("count beyond the records", 2, [](tools::MbfOptions& o) { o.Count = 3; });
  add("huge count", 2, [](tools::MbfOptions& o) { o.Count = 0x7FFFFFFF; });
  add("first record inside the header", 2, [](tools::MbfOptions& o) { o.FirstRecord = 20; });
  add("negative first record", 2, [](tools::MbfOptions& o) { o.FirstRecord = -100; });
  add("first record beyond the file", 2, [](tools::MbfOptions& o) { o.FirstRecord = 0x7FFFFFF0; });
  // A name record starts with its own length, which covers the two leading bytes, the text and the
  // NUL; {4, 0, 'a', 0} is complete. Anything below 3 has no room for the NUL.
  add("length below 3", 1, [&](tools::MbfOptions& o) { o.NameArea = name({2, 0, 'a', 0}); });
  // As a signed byte 0xF0 is -16 and as an unsigned one 240; neither fits an area of 4 bytes.
  add("negative length", 1, [&](tools::MbfOptions& o) { o.NameArea = name({0xF0, 0, 'a', 0}); });
  add("name without NUL", 1, [&](tools::MbfOptions& o) { o.NameArea = name({5, 0, 'a', 'b', 'c'}); });
  add("record past the area", 1, [&](tools::MbfOptions& o) { o.NameArea = name({9, 0, 'a', 0}); });
  // The first record is sound and ends at byte 4; the second claims 4 bytes where only 2 are left,
  // so the check has to be made for each record.
  add("second record past the area", 2, [&](tools::MbfOptions& o) { o.NameArea = name({4, 0, 'a', 0, 4, 0}); });
  add("truncated header", 0, [](tools::MbfOptions& o) { o.TruncateTo = 20; });
  for (auto& c : cases) {
    std::vector<tools::MbfEntry> e;
    for (int i = 0; i < c.entries; ++i) e.push_back({"n" + std::to_string(i), rec});
    Save(tools::WriteMbf(e, c.o));
    // A new registry for each case, so that "TAG" can only find the pack loaded in this round.
    TDIBBox box;
    const int h = Open();
    TMBF* p = box.LoadMBF(path, h, "tag");
    EXPECT_EQ(p->GetCount(), 0) << c.what;
    EXPECT_EQ(p->Base, nullptr) << c.what;
    EXPECT_EQ(p->GetUnit(0), nullptr) << c.what;
    EXPECT_EQ(box.FindMBF("TAG"), p) << c.what;  // registered all the same
    char b;
    // A read that returns -1 shows that LoadMBF closed the handle although it rejected the
    // contents.
    EXPECT_EQ(platform::FileRead(h, &b, 1), -1) << c.what << ": handle left open";
  }
}

// The path was never written, so there is no file to open. LoadMBF still returns a pack that can
// be looked up, and callers need no null check for this case.
TEST_F(Packs, NoHandleGivesARegisteredEmptyPack) {
  TDIBBox box;
  TMBF* p = box.LoadMBF(dir.path + "/missing.mbf", platform::FileOpen(dir.path + "/missing.mbf"), "gone");
  EXPECT_EQ(p->GetCount(), 0);
  EXPECT_EQ(box.FindMBF("GONE"), p);
}

// On demand, each record's place follows from the size of the one before. A size of 20 is no
// usable step, so entry 1 is empty, entry 2 gets offset -1, and entry 0 stays readable.
TEST_F(Packs, OnDemandRecordSizeBelowAHeaderHidesTheRest) {
  auto e = Entries(3);
  e[1].Record[2] = 20;  // bfSize 20 would step backwards into the record
  e[1].Record[3] = e[1].Record[4] = e[1].Record[5] = 0;
  tools::MbfOptions o;
  o.TotalSize = TMBF::kLazyThreshold;
  Save(tools::WriteMbf(e, o));
  auto p = Load();
  ASSERT_EQ(p->GetCount(), 3);
  EXPECT_EQ(Mark(p->GetUnit(0)), 10);
  EXPECT_EQ(p->GetUnit(1)->Width, 0);
  EXPECT_EQ(p->GetUnit(2)->Width, 0);
  EXPECT_EQ(p->Entries[2]->Offset, -1);
}

TEST(PackRegistry, TagsIgnoreCaseAndDeleteOnlyWhatIsRegistered) {
  TempDir dir;
  const std::string path = dir.path + "/a.mbf";
  ASSERT_TRUE(tools::WriteFileBytes(path, tools::WriteMbf(Entries(1))));
  TDIBBox box;
  // "Ｆａｃｅ" in full-width letters, then the same in other case.
  const std::string wideUpper = "\x82\x65\x82\x81\x82\x83\x82\x85";  // Ｆａｃｅ
  const std::string wideLower = "\x82\x86\x82\x81\x82\x83\x82\x85";  // ｆａｃｅ
  TMBF* a = box.LoadMBF(path, platform::FileOpenAt(path, 0), "Names");
  // Same tag as a except for case: both are registered, and lookups give the first until it is
  // deleted.
  TMBF* b = box.LoadMBF(path, platform::FileOpenAt(path, 0), "NAMES");
  TMBF* w = box.LoadMBF(path, platform::FileOpenAt(path, 0), wideUpper);
  EXPECT_EQ(box.FindMBF("names"), a);
  EXPECT_EQ(box.FindMBF("NAMES"), a);
  EXPECT_EQ(box.FindMBF(wideLower), w);
  // Case is folded but width is not, so the plain ASCII word does not match the full-width tag.
  EXPECT_EQ(box.FindMBF("Face"), nullptr);
  EXPECT_EQ(box.FindMBF("missing"), nullptr);
  EXPECT_EQ(a->Path, path);

  TMBF own;  // a menu's own pack, not registered
  // The pack lives on the stack and is not in the list, so the call must leave it alone; the count
  // stays at 3.
  box.DeleteMBF(&own);
  EXPECT_EQ(box.Packs.Count(), 3);
  box.DeleteMBF(a);
  EXPECT_EQ(box.Packs.Count(), 2);
  EXPECT_EQ(box.FindMBF("names"), b);
  // The pointer now serves only as a value to look for in the list.
  box.DeleteMBF(a);  // no longer registered: nothing happens
  EXPECT_EQ(box.Packs.Count(), 2);
}

}  // namespace
