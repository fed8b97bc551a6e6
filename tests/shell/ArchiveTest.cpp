// The resource archive reader and the three indexes, on good and damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "ShellKit.h"
#include "shell/Main.h"
#include "shell/Tarcfiles.h"
#include "tools/ArchiveWriter.h"

namespace {

// Builds archives and index files with the writers in tools, some of them deliberately damaged,
// stores them in a World and checks what TArcFiles and TMainForm make of them. Each test follows
// the same path: a writer yields bytes, Save stores them and returns the platform name, and the
// loader under test opens that name. Lookups come after the load, because they answer from the
// state it leaves. Where a lookup hands out a file handle, the test reads the data through it with
// ReadFrom and then closes it.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// What the handle reads from its position: n bytes.
std::string ReadFrom(int h, int n) {
  // The buffer is filled in place and then cut to what was really read, so a short or failed read
  // gives a shorter or empty string, not one padded with NULs that could hide the difference.
  std::string s(static_cast<size_t>(n), '\0');
  int got = platform::FileRead(h, s.data(), n);
  s.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return s;
}

// Returns the name in the platform's form, not the host path, since that is what the loaders and
// platform::DeleteFile are given here.
std::string Save(const World& w, const std::string& name, const std::vector<uint8_t>& bytes) {
  w.Put("inst", name, bytes);
  return platform::HostPathToName(w.Path("inst", name));
}

}  // namespace

TEST(ShellArchive, MembersByNameAndDamagedFiles) {
  const std::string k20 = "ABCDEFGHIJKLMNOPQRST";  // fills the field: stored without a NUL
  // The last three members each set one of the two optional numbers to a value that cannot fit the
  // file. 0x7FFFFFFF is the largest signed 32-bit value, so adding to it overflows, and 0x80000000
  // is the first that turns negative when taken as signed.
  std::vector<tools::ArcMember> members = {
      {"Command.mbf", Bytes("command-bar"), {}, {}},
      {"\x83\x61z.bal", Bytes("trail-a"), {}, {}},  // a trail byte 0x61 folds like a letter
      {"dup.bmp", Bytes("first"), {}, {}},
      {"DUP.BMP", Bytes("second"), {}, {}},
      {k20, Bytes("twenty"), {}, {}},
      {"empty.bin", {}, {}, {}},
      {"past.bin", Bytes("xx"), uint32_t{1000000}, {}},
      {"long.bin", Bytes("yy"), {}, uint32_t{0x7FFFFFFF}},
      {"huge.bin", Bytes("zz"), {}, uint32_t{0x80000000}},
  };
  World w;
  std::string path = Save(w, "MORVANEL.arc", tools::WriteArc(members));
  // The result is the member's length, or 0 when nothing is delivered. Names match without regard
  // to case, and the first of two equal names wins: "Dup.bmp" must give 5 for "first", not 6 for
  // "second". A 19-character prefix of the full name must not match either.
  struct Case {
    std::string name;
    int result;
    std::string data;
  } cases[] = {
      {"command.MBF", 11, "command-bar"},
      {"\x83\x41Z.BAL", 7, "trail-a"},
      {"Dup.bmp", 5, "first"},
      {k20, 6, "twenty"},
      {k20 + "U", 0, ""},  // longer than the stored name: not the same name
      {k20.substr(0, 19), 0, ""},
      {"empty.bin", 0, ""},
      {"past.bin", 0, ""},
      {"long.bin", 0, ""},
      {"huge.bin", 0, ""},
      {"missing", 0, ""},
      {"", 0, ""},
  };
  TArcFiles arc;
  ASSERT_TRUE(arc.Open(path));
  // Duplicates, the empty member and the three with impossible numbers are all counted; they are
  // refused only when asked for.
  EXPECT_EQ(arc.Count, 9);
  EXPECT_EQ(arc.Path, path);
  for (const auto& c : cases) {
    int before = OpenDescriptors();
    // Resets the number left by the previous case, which is already closed, so the -1 check below
    // speaks for this call alone.
    arc.Handle = -1;
    int r = arc.OpenMember(c.name);
    EXPECT_EQ(r, c.result) << c.name;
    if (r > 0) {
      EXPECT_EQ(ReadFrom(arc.Handle, r), c.data) << c.name;
      // The handle belongs to the caller once delivered, and must be closed before the descriptors
      // are counted again.
      platform::FileClose(arc.Handle);
    } else {
      // Nothing is left open for a member that is not delivered.
      EXPECT_EQ(arc.Handle, -1) << c.name;
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.name;
  }
}

TEST(ShellArchive, HeaderAndDirectoryDamage) {
  World w;
  std::vector<tools::ArcMember> two = {{"a", Bytes("AAAA"), {}, {}}, {"b", Bytes("BB"), {}, {}}};
  // Entries follow a 16-byte header and take 32 bytes each. Cutting at 16 + 32 + 20 = 68 leaves
  // one whole entry and 20 bytes of the second, hence a count of 1.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool opens;
    int count;
  } cases[] = {
      {"good", tools::WriteArc(two), true, 2},
      {"bad magic", tools::WriteArc(two, {.BadMagic = true}), false, 0},
      {"header cut", tools::WriteArc(two, {.TruncateTo = 10}), false, 0},
      // The directory claims more entries than the file holds: only whole ones count.
      {"count past the file", tools::WriteArc(two, {.Count = 60000}), true, 2},
      {"directory cut inside its second entry", tools::WriteArc(two, {.TruncateTo = 16 + 32 + 20}), true, 1},
      {"empty directory", tools::WriteArc({}), true, 0},
  };
  for (const auto& c : cases) {
    std::string path = Save(w, "t.arc", c.bytes);
    TArcFiles arc;
    EXPECT_EQ(arc.Open(path), c.opens) << c.what;
    EXPECT_EQ(arc.Loaded, c.opens ? 1 : 0) << c.what;
    if (c.opens) {
      EXPECT_EQ(arc.Count, c.count) << c.what;
    }
    if (!c.opens) {
      // An archive that is not loaded answers -1, which keeps it apart from the 0 for a member
      // that is missing from a loaded one.
      EXPECT_EQ(arc.OpenMember("a"), -1) << c.what;
    }
  }
  TArcFiles none;
  EXPECT_FALSE(none.Open(platform::HostPathToName(w.Path("inst", "absent.arc"))));
  EXPECT_EQ(none.OpenMember("a"), -1);
}

TEST(ShellArchive, AnArchiveThatBecameUnreadableStaysUnloaded) {
  World w;
  std::string path = Save(w, "MORVANEL.arc", tools::WriteArc({{"a", Bytes("A"), {}, {}}, {"b", Bytes("B"), {}, {}}}));
  TArcFiles arc;
  ASSERT_TRUE(arc.Open(path));
  ASSERT_TRUE(platform::DeleteFile(path));
  // The first call after the deletion finds the file gone, returns 0 and clears Loaded. Only later
  // calls return -1, even for the same name, so the order of these checks matters.
  EXPECT_EQ(arc.OpenMember("a"), 0);
  EXPECT_EQ(arc.Loaded, 0);
  EXPECT_EQ(arc.OpenMember("b"), -1);
  EXPECT_EQ(arc.OpenMember("a"), -1);
}

TEST(ShellArchive, ANewOpenLeavesTheHandleItHandedOut) {
  World w;
  std::string path = Save(w, "MORVANEL.arc", tools::WriteArc({{"a", Bytes("hello"), {}, {}}}));
  TArcFiles arc;
  ASSERT_TRUE(arc.Open(path));
  ASSERT_EQ(arc.OpenMember("a"), 5);
  // Copied because the next Open sets Handle back to -1 without closing it; without the copy the
  // descriptor could be neither read nor closed.
  int taken = arc.Handle;
  ASSERT_TRUE(arc.Open(path));
  EXPECT_EQ(arc.Handle, -1);
  EXPECT_EQ(ReadFrom(taken, 5), "hello");
  platform::FileClose(taken);
}

TEST(ShellIndexes, ImageIndexLookupsAndDamage) {
  World w;
  auto pic = [](const char* tag) { return Bytes(std::string("BM") + tag); };
  // The repeated "CG01" at position 2 must never be found, since the search stops at position 0.
  // "far" is indexed but points beyond the file.
  std::vector<tools::PackItem> items = {{"CG01", pic("1"), {}}, {"cg02", pic("2"), {}}, {"CG01", pic("x"), {}},
                                        {"far", pic("3"), uint32_t{5000000}}};
  TMainForm form;
  form.BMXPath = Save(w, "MORVANEL.BMX", tools::WriteBmx(items));
  form.LoadImageIndex();
  ASSERT_EQ(form.BMXCount, 4);
  // A leading bracketed part is skipped up to its first "]", so "[x]CG01" looks up "CG01". Without
  // a closing bracket nothing matches, and "[ab]]CG02" leaves "]CG02", which no entry has.
  struct Case {
    std::string name;
    int number;  // -1: not found
    std::string data;
  } cases[] = {
      {"CG01", 0, "BM1"},   {"cg01", 0, "BM1"}, {"[x]CG01", 0, "BM1"}, {"[]cg01", 0, "BM1"},
      {"[CG01", -1, ""},    {"CG02", 1, "BM2"}, {"[ab]]CG02", -1, ""}, {"far", -1, ""},
      {"CG0", -1, ""},      {"", -1, ""},
  };
  for (const auto& c : cases) {
    // 77 is no valid position among four entries, so a failed lookup that writes to number shows
    // up.
    int number = 77;
    int before = OpenDescriptors();
    int h = form.OpenImageEntry(c.name, number);
    if (c.number < 0) {
      EXPECT_EQ(h, -1) << c.name;
      EXPECT_EQ(number, 77) << c.name;  // left alone
    } else {
      ASSERT_GE(h, 0) << c.name;
      EXPECT_EQ(number, c.number) << c.name;
      EXPECT_EQ(ReadFrom(h, 3), c.data) << c.name;
      platform::FileClose(h);
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.name;
  }

  // The count is limited to whole 32-byte entries present. The four 3-byte pictures add only 12
  // bytes after the index, too few for a fifth entry, and 16 + 64 + 5 bytes hold two entries and a
  // fragment.
  struct Damage {
    const char* what;
    std::vector<uint8_t> bytes;
    int count;
  } damage[] = {
      {"count past the file", tools::WriteBmx(items, {.Count = 0xFFFFFFFF}), 4},
      {"index cut in its third entry", tools::WriteBmx(items, {.TruncateTo = 16 + 64 + 5}), 2},
      {"header cut", tools::WriteBmx(items, {.TruncateTo = 12}), 0},
  };
  for (const auto& d : damage) {
    form.BMXPath = Save(w, "d.bmx", d.bytes);
    // The same form is loaded again each time, so every load has to replace the count of the one
    // before, down to 0 for a cut header.
    form.LoadImageIndex();
    EXPECT_EQ(form.BMXCount, d.count) << d.what;
  }
  form.BMXPath = platform::HostPathToName(w.Path("inst", "absent.bmx"));
  form.LoadImageIndex();
  EXPECT_EQ(form.BMXCount, 0);
  int number = 5;
  EXPECT_EQ(form.OpenImageEntry("CG01", number), -1);
}

TEST(ShellIndexes, EffectNamesAndIndexDamage) {
  // Only a dot after the last backslash starts an extension: "dir.x\se01" stays whole, while
  // "a.b.c" loses just ".c".
  struct {
    const char* name;
    const char* bare;
  } names[] = {
      {"se01.wav", "se01"}, {"dir.x\\se01", "dir.x\\se01"}, {"a:b.c", "a:b"}, {".wav", ""},
      {"a.b.c", "a.b"},     {"plain", "plain"},             {"d\\x.y\\z.w", "d\\x.y\\z"},
      // 0x5C as the trail byte of a double-byte character is no backslash.
      {"\x83\x5C.wav", "\x83\x5C"},
  };
  for (const auto& n : names) EXPECT_EQ(StripSoundExtension(n.name), n.bare) << n.name;

  World w;
  std::vector<tools::PackItem> items = {{"SE01", Bytes("RIFF1"), {}}, {"door", Bytes("RIFF2"), {}}};
  TMainForm form;
  std::string path = Save(w, "MORVANEL.Wrc", tools::WriteWrc(items));
  form.LoadWaveIndex(path);
  EXPECT_EQ(form.WRCPath, path);
  ASSERT_EQ(form.WRCCount, 2);
  // The extension is stripped and case ignored before comparing, so "se01.WAV" finds "SE01". In
  // "door.x\y" the dot belongs to a folder, nothing is stripped, and the name matches no entry.
  EXPECT_EQ(form.FindWave("se01.WAV"), 0);
  EXPECT_EQ(form.FindWave("DOOR"), 1);
  EXPECT_EQ(form.FindWave("door.x\\y"), -1);
  EXPECT_EQ(form.FindWave("none.wav"), -1);
  // A file that does not open changes nothing.
  form.LoadWaveIndex(platform::HostPathToName(w.Path("inst", "absent.wrc")));
  EXPECT_EQ(form.WRCPath, path);
  EXPECT_EQ(form.WRCCount, 2);
  // At 32 bytes an entry, 0x08000000 entries come to 2^32 bytes, which wraps to 0 in 32 bits. The
  // count must still come out as the two entries the file holds.
  form.LoadWaveIndex(Save(w, "d.wrc", tools::WriteWrc(items, {.Count = 0x08000000})));
  EXPECT_EQ(form.WRCCount, 2);
  // Unlike an absent file, one that opens but holds no whole entry does replace the old index,
  // leaving it empty.
  form.LoadWaveIndex(Save(w, "e.wrc", tools::WriteWrc(items, {.TruncateTo = 40})));
  EXPECT_EQ(form.WRCCount, 0);
}

TEST(ShellIndexes, VoiceIndexBoundedByItsSizeAndTheFile) {
  World w;
  std::vector<tools::VoiceItem> voices = {{tools::MakeVoiceKey("AKIR", 1, 2, 3), Bytes("V1"), {}},
                                          {tools::MakeVoiceKey("AKIR", 1, 2, 4), Bytes("V2"), {}},
                                          {tools::MakeVoiceKey("MINA", 0, 0, 1), Bytes("V3"), {}}};
  // The index memory is the smaller of the stated index size and what the file holds after its
  // 32-byte header; the count is the smaller of the stated count and that memory divided by 20.
  // With a huge index size the memory is 60 index bytes plus 6 bytes of voice data, 66 in all, and
  // 66 / 20 still gives 3.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int count;
    size_t memory;  // bytes of the index memory (0: none)
  } cases[] = {
      {"good", tools::WriteVpk(voices), 3, 60},
      {"count above index size / 20", tools::WriteVpk(voices, {.Count = 9, .IndexSize = 40}), 2, 40},
      {"index size above the file", tools::WriteVpk(voices, {.IndexSize = 0xFFFFFFF0}), 3, 66},
      {"index size not a multiple of 20", tools::WriteVpk(voices, {.IndexSize = 50}), 2, 50},
      {"count below the index", tools::WriteVpk(voices, {.Count = 1}), 1, 60},
      {"cut inside the index", tools::WriteVpk(voices, {.TruncateTo = 32 + 45}), 2, 45},
      {"header cut", tools::WriteVpk(voices, {.TruncateTo = 20}), 0, 0},
      {"empty index", tools::WriteVpk({}), 0, 0},
  };
  for (const auto& c : cases) {
    TMainForm form;
    form.VoicePackPath = Save(w, "MORVANEL.vpk", c.bytes);
    form.LoadVoiceIndex();
    EXPECT_EQ(form.VoiceCount, c.count) << c.what;
    EXPECT_EQ(platform::GlobalSize(form.VoiceIndexMemory), c.memory) << c.what;
    // The key sought is the second entry, so it can be found only where at least two were loaded.
    // It differs from the first in its last number alone, so a partial comparison would return 0.
    if (c.count >= 2) {
      auto k = tools::MakeVoiceKey("AKIR", 1, 2, 4);
      EXPECT_EQ(form.FindVoice(k.data()), 1) << c.what;
    }
    // Freeing must also clear the pointer, so that the form keeps no reference to released memory.
    form.FreeIndexes();
    EXPECT_EQ(form.VoiceIndexMemory, nullptr);
  }
  TMainForm form;
  form.LoadVoiceIndex();  // no voice pack: nothing
  EXPECT_EQ(form.VoiceCount, 0);
  auto k = tools::MakeVoiceKey("MINA", 0, 0, 1);
  // With no index loaded the search has to end at once with -1, though the key is one the packs
  // above contained.
  EXPECT_EQ(form.FindVoice(k.data()), -1);
}
