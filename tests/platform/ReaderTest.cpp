/*
 * Holds Reader to its bounds over memory and over an open file, mostly on bytes that Writer has
 * just produced, so the two must agree on one layout. The expectations inside a test depend on
 * their order, because a read moves the position and a failure sticks to the Reader. The file
 * tests save a Writer's bytes in a TempDir, pass the open handle to Reader::FromFile and close
 * that handle themselves.
 */
#include "platform/Reader.h"

#include <gtest/gtest.h>

#include "common/TempDir.h"
#include "platform/Files.h"

using namespace platform;

TEST(Reader, LittleEndianFieldsRoundTripThroughWriter) {
  Writer w;
  w.U8(0xAB);
  w.U16(0x1234);
  w.U32(0xDEADBEEF);
  w.I8(-3);
  w.I16(-2);
  w.I32(-100000);
  w.FixedString("MBF0", 4);
  // Two letters still take up six bytes; reading six gives back "ab" without the filler.
  w.FixedString("ab", 6);
  w.CString("name");
  Reader r(w.Data().data(), w.Data().size());
  EXPECT_EQ(r.U8(), 0xAB);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.U32(), 0xDEADBEEFu);
  EXPECT_EQ(r.I8(), -3);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.I32(), -100000);
  EXPECT_EQ(r.FixedString(4), "MBF0");
  EXPECT_EQ(r.FixedString(6), "ab");
  EXPECT_EQ(r.CString(16), "name");
  EXPECT_TRUE(r.Ok());
  // Reaching the end exactly shows that CString consumed its terminator too and that no field was
  // read wider or narrower than written.
  EXPECT_TRUE(r.AtEnd());
}

TEST(Reader, ShortReadFailsAndStaysFailed) {
  const uint8_t data[] = {1, 2, 3};
  Reader r(data, sizeof data);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(r.U32(), 0u);  // only one byte left
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.U8(), 0);  // sticky, even though a byte remains
  // The failed U32 consumed nothing: the position stays behind the two bytes of the U16.
  EXPECT_EQ(r.Pos(), 2u);
}

TEST(Reader, BoundsOfEveryOperation) {
  const uint8_t data[] = {'a', 'b', 'c', 0, 'x', 'y'};
  // The ok column is what op returns, so false in the last row means that both the sub reader and
  // its parent failed. In the huge skip, 1 + SIZE_MAX would wrap to 0 and pass a check done by
  // plain addition.
  struct { const char* what; bool (*op)(Reader&); bool ok; } cases[] = {
      {"skip to end", [](Reader& r) { return r.Skip(6); }, true},
      {"skip past end", [](Reader& r) { return r.Skip(7); }, false},
      {"huge skip does not wrap", [](Reader& r) { r.Skip(1); return r.Skip(SIZE_MAX); }, false},
      {"seek to end", [](Reader& r) { return r.Seek(6); }, true},
      {"seek past end", [](Reader& r) { return r.Seek(7); }, false},
      {"cstring within max", [](Reader& r) { return r.CString(3) == "abc" && r.Ok(); }, true},
      {"cstring longer than max", [](Reader& r) { r.CString(2); return r.Ok(); }, false},
      {"cstring without nul", [](Reader& r) { r.Seek(4); r.CString(10); return r.Ok(); }, false},
      {"take all", [](Reader& r) { return r.Take(6) != nullptr; }, true},
      {"take too many", [](Reader& r) { return r.Take(7) != nullptr; }, false},
      {"sub then read past sub", [](Reader& r) { Reader s = r.Sub(2); s.U16(); s.U8(); return s.Ok(); }, false},
      {"sub advances parent", [](Reader& r) { r.Sub(4); return r.Pos() == 4 && r.U8() == 'x'; }, true},
      {"sub too long", [](Reader& r) { Reader s = r.Sub(9); return s.Ok() || r.Ok(); }, false},
  };
  for (auto& c : cases) {
    // A fresh Reader for each row, as a failure or a moved position would carry over into the
    // next.
    Reader r(data, sizeof data);
    EXPECT_EQ(c.op(r), c.ok) << c.what;
  }
}

TEST(Reader, BytesZeroFillOnFailure) {
  const uint8_t data[] = {9, 9};
  Reader r(data, sizeof data);
  // Starts non-zero so that the zeros can only come from Bytes, including the first two places,
  // for which data existed.
  uint8_t out[4] = {1, 1, 1, 1};
  EXPECT_FALSE(r.Bytes(out, 4));
  for (uint8_t b : out) EXPECT_EQ(b, 0);
}

TEST(Reader, FileReaderIsBoundedByLimitAndFileEnd) {
  TempDir dir;
  Writer w;
  w.FixedString("HEAD", 4);
  w.U32(7);
  w.U32(8);
  ASSERT_TRUE(w.SaveToFile(dir.path + "/r.bin"));
  int h = FileOpenAt(dir.path + "/r.bin", 4);
  ASSERT_GE(h, 0);
  {
    Reader r = Reader::FromFile(h, 4);  // limited to one field
    EXPECT_EQ(r.Size(), 4u);
    EXPECT_EQ(r.U32(), 7u);
    // The file holds 8 here; getting 0 shows that the limit stopped the read, not the file's end.
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_TRUE(r.Failed());
  }
  // The first Reader moved the handle, and FromFile counts from where the handle stands.
  FileSeek(h, 4, soBeginning);
  {
    Reader r = Reader::FromFile(h, 100);  // the file ends first
    EXPECT_EQ(r.Size(), 8u);
    // Positions are relative to the Reader's start: 4 here is file offset 8, where the second
    // number lies.
    EXPECT_TRUE(r.Seek(4));
    EXPECT_EQ(r.U32(), 8u);
    // The comma operator rewinds before Sub takes its four bytes, so back sees the 7 again.
    Reader back = (r.Seek(0), r.Sub(4));
    EXPECT_EQ(back.U32(), 7u);
    EXPECT_TRUE(r.Ok());
  }
  FileClose(h);
  Reader bad = Reader::FromFile(-1);
  EXPECT_TRUE(bad.Failed());
}

// An empty field or block (a list of no entries) is a read that succeeds, over memory and
// over a file alike, also at the very end.
TEST(Reader, EmptyReadsSucceedAtTheEnd) {
  TempDir dir;
  Writer w;
  w.U32(5);
  ASSERT_TRUE(w.SaveToFile(dir.path + "/e.bin"));
  int h = FileOpen(dir.path + "/e.bin");
  ASSERT_GE(h, 0);
  Reader file = Reader::FromFile(h);
  Reader memory(w.Data().data(), w.Data().size());
  for (Reader* r : {&memory, &file}) {
    EXPECT_EQ(r->U32(), 5u);
    // Null is how Take reports failure, so an empty block needs a non-null pointer.
    EXPECT_NE(r->Take(0), nullptr);
    uint8_t none[1] = {7};
    EXPECT_TRUE(r->Bytes(none, 0));
    EXPECT_EQ(none[0], 7);
    EXPECT_TRUE(r->Bytes(0).empty());
    Reader sub = r->Sub(0);
    EXPECT_TRUE(sub.Ok());
    EXPECT_TRUE(sub.AtEnd());
    EXPECT_NE(sub.Take(0), nullptr);
    EXPECT_TRUE(sub.Ok());
    EXPECT_EQ(r->FixedString(0), "");
    EXPECT_TRUE(r->Ok());
    EXPECT_EQ(r->Take(1), nullptr);  // and one byte more is a short read
    EXPECT_TRUE(r->Failed());
  }
  FileSeek(h, 0, soBeginning);
  Reader fresh = Reader::FromFile(h);  // nothing read through it yet
  EXPECT_TRUE(fresh.Sub(0).Ok());
  EXPECT_TRUE(fresh.Ok());
  FileClose(h);
  // Even with no memory behind it, Take(0) must not hand back the null it was given.
  Reader empty(nullptr, 0);
  EXPECT_NE(empty.Take(0), nullptr);
  EXPECT_TRUE(empty.Ok());
}

TEST(Writer, PatchAndFixedStringCut) {
  Writer w;
  w.U32(0);
  w.FixedString("toolong", 3);
  w.PatchU32(0, 0x01020304);
  ASSERT_EQ(w.Data().size(), 7u);
  // Lowest byte first: 0x01020304 is stored as 4, 3, 2, 1, over the placeholder and without
  // growing the data.
  EXPECT_EQ(w.Data()[0], 4);
  EXPECT_EQ(w.Data()[3], 1);
  EXPECT_EQ(std::string(w.Data().begin() + 4, w.Data().end()), "too");
}
