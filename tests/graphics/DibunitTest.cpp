// Picture surfaces and bitmap records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/TempDir.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "tools/BitmapWriter.h"

using tools::BitmapImage;

namespace {

// Writes bytes to a file in dir and opens it for reading.
int OpenBytes(const TempDir& dir, const std::vector<uint8_t>& bytes, const char* name = "rec.bin") {
  std::string path = dir.path + "/" + name;
  EXPECT_TRUE(tools::WriteFileBytes(path, bytes));
  return platform::FileOpen(path);
}

bool HandleOpen(int h) { return platform::FileTell(h) >= 0; }

std::vector<uint8_t> RowsOf(const TDIBUnit& u) {
  return std::vector<uint8_t>(u.Bits, u.Bits + static_cast<size_t>(u.Pitch) * u.Height);
}

// A record of width x height at bits whose pixel data is the given bytes (a TX0 stream for
// "BC", the rows for "BM"), made from the writer's 1x1 record without building the picture.
std::vector<uint8_t> RecordAround(bool packed, int width, int height, int bits, const std::vector<uint8_t>& data) {
  tools::BitmapImage one = tools::MakeImage(1, 1, bits);
  std::vector<uint8_t> rec = packed ? tools::CompressedBitmapRecord(one) : tools::BitmapRecord(one);
  uint32_t offBits;
  std::memcpy(&offBits, &rec[10], 4);
  rec.resize(offBits);
  rec.insert(rec.end(), data.begin(), data.end());
  const uint32_t size = static_cast<uint32_t>(rec.size());
  std::memcpy(&rec[2], &size, 4);
  std::memcpy(&rec[18], &width, 4);
  std::memcpy(&rec[22], &height, 4);
  return rec;
}

}  // namespace

TEST(DIBUnit, CreateSizesPitchAndDepth) {
  struct {
    int w, h, bits;
    int pitch, bpp, bitCount;
    uint32_t compression, clrUsed;
    int hasAlpha;
  } cases[] = {
      {1, 1, 24, 4, 3, 24, BI_RGB, 0, 0},       {3, 2, 24, 12, 3, 24, BI_RGB, 0, 0},
      {5, 2, 8, 8, 1, 8, BI_RGB, 0, 0},         {10, 10, 15, 32, 3, 24, BI_RGB, 0, 0},
      {4, 4, 32, 16, 4, 32, BI_BITFIELDS, 12, 1}, {3, 1, 16, 8, 2, 16, BI_RGB, 0, 0},
  };
  for (auto& c : cases) {
    TDIBUnit u;
    u.Create(c.w, c.h, c.bits);
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.bits);
    EXPECT_EQ(u.Width, c.w);
    EXPECT_EQ(u.Pitch, c.pitch);
    EXPECT_EQ(u.BytesPerPixel, c.bpp);
    EXPECT_EQ(u.GetBitCount(), c.bitCount);
    EXPECT_EQ(u.Info.bmiHeader.biCompression, c.compression);
    EXPECT_EQ(u.Info.bmiHeader.biClrUsed, c.clrUsed);
    EXPECT_EQ(u.Info.bmiHeader.biSizeImage, static_cast<uint32_t>(c.pitch * c.h));
    EXPECT_EQ(u.HasAlpha, c.hasAlpha);
    EXPECT_EQ(u.AlphaValid, 0);
    ASSERT_NE(u.Bits, nullptr);
    EXPECT_EQ(platform::GlobalSize(u.Memory), static_cast<size_t>(c.pitch * c.h));
    for (uint8_t b : RowsOf(u)) EXPECT_EQ(b, 0);
  }
  TDIBUnit a;
  a.Create(4, 4, 32);
  uint32_t masks[3];
  std::memcpy(masks, a.Info.bmiColors, sizeof masks);
  EXPECT_EQ(masks[0], 0x00FF0000u);
  EXPECT_EQ(masks[1], 0x0000FF00u);
  EXPECT_EQ(masks[2], 0x000000FFu);
}

TEST(DIBUnit, SizedOnceAndStorageChosenWhileEmpty) {
  TDIBUnit u;
  u.Create(8, 8, 24);
  uint8_t* bits = u.Bits;
  u.Create(100, 100, 32);
  EXPECT_EQ(u.Width, 8);
  EXPECT_EQ(u.BytesPerPixel, 3);
  EXPECT_EQ(u.Bits, bits);
  u.SetUseDIBSection(true);
  EXPECT_EQ(u.UseDIBSection, 0);
  EXPECT_EQ(u.DC, nullptr);

  TDIBUnit d;
  d.SetUseDIBSection(true);
  d.Create(4, 4, 24);
  EXPECT_NE(d.DC, nullptr);
  EXPECT_NE(d.Bitmap, nullptr);
  EXPECT_EQ(d.Memory, nullptr);
  EXPECT_EQ(d.DC->Unit, &d);

  // A DIB section that cannot be made falls back to memory; the pixels are still there.
  TDIBUnit f;
  f.SetUseDIBSection(true);
  TDIBUnit::FailDIBSections = 1;
  f.Create(4, 4, 24);
  EXPECT_EQ(TDIBUnit::FailDIBSections, 0);
  EXPECT_EQ(f.DC, nullptr);
  EXPECT_NE(f.Memory, nullptr);
  EXPECT_NE(f.Bits, nullptr);
  EXPECT_EQ(f.UseDIBSection, 0);

  // Sizes that cannot be made leave the unit empty.
  for (auto wh : {std::pair{0, 5}, {5, 0}, {-3, 4}, {4, -1}, {100000, 1}, {16000, 16000}}) {
    TDIBUnit e;
    e.Create(wh.first, wh.second, 24);
    EXPECT_EQ(e.Width, 0);
    EXPECT_EQ(e.Bits, nullptr);
  }
}

TEST(DIBUnit, PixelZeroIsFirstOfLastStoredRow) {
  TDIBUnit u;
  u.Create(3, 4, 24);
  EXPECT_EQ(u.PixelAt(0, 0), u.Bits + 3 * 12);
  EXPECT_EQ(u.PixelAt(2, 3), u.Bits + 6);
  EXPECT_EQ(u.PixelAt(3, 0), nullptr);
  EXPECT_EQ(u.PixelAt(0, -1), nullptr);
}

TEST(DIBUnit, DirtyBoxArithmetic) {
  TDIBUnit u;
  EXPECT_TRUE(u.DirtyEmpty());
  u.ResetDirty();
  u.AddDirtyRect(10, 20, 5, 1);
  EXPECT_EQ(u.DirtyMinX, 10);
  EXPECT_EQ(u.DirtyMinY, 20);
  EXPECT_EQ(u.DirtyMaxX, 14);
  EXPECT_EQ(u.DirtyMaxY, 20);
  u.AddDirtyBounds(RECT{0, 0, 3, 3});
  EXPECT_EQ(u.DirtyMinX, 0);
  EXPECT_EQ(u.DirtyMinY, 0);
  EXPECT_EQ(u.DirtyMaxX, 14);
  EXPECT_EQ(u.DirtyMaxY, 20);
  u.ResetDirty();
  EXPECT_TRUE(u.DirtyEmpty());
  EXPECT_EQ(u.DirtyMinX, 2000);
}

TEST(DIBUnit, CloneCopiesPictureButNotNameOrAlphaFlag) {
  TempDir dir;
  BitmapImage im = tools::MakePhotoImage(5, 3, 32, 7);
  im.offsetX = -4;
  im.offsetY = 9;
  int h = OpenBytes(dir, tools::BitmapRecord(im));
  TDIBUnit u;
  u.LoadFromHandleAndClose(h);
  u.Name = "window";
  ASSERT_EQ(u.Width, 5);
  std::unique_ptr<TDIBUnit> c(u.Clone());
  EXPECT_EQ(c->Width, 5);
  EXPECT_EQ(c->Height, 3);
  EXPECT_EQ(c->AlphaValid, 1);
  EXPECT_EQ(c->HasAlpha, 0);
  EXPECT_EQ(c->OffsetX, -4);
  EXPECT_EQ(c->OffsetY, 9);
  EXPECT_EQ(c->Name, "");
  EXPECT_EQ(c->UseDIBSection, 0);
  EXPECT_EQ(std::memcmp(&c->Info, &u.Info, sizeof(BITMAPINFO)), 0);
  EXPECT_EQ(RowsOf(*c), RowsOf(u));
  EXPECT_NE(c->Bits, u.Bits);

  // Storage follows the source's flag, though the clone's own flag stays 0.
  TDIBUnit s;
  s.SetUseDIBSection(true);
  s.Create(2, 2, 24);
  std::unique_ptr<TDIBUnit> sc(s.Clone());
  EXPECT_NE(sc->DC, nullptr);
  EXPECT_EQ(sc->DC->Unit, sc.get());
  EXPECT_EQ(sc->UseDIBSection, 0);
}

// ---- bitmap records ----

TEST(BitmapRecord, PlainRecordsOfEveryDepthLoadWithOffsets) {
  TempDir dir;
  struct {
    int bits, offset, wantOffset;
  } cases[] = {{8, -10, 0}, {16, -10, 0}, {24, -10, -10}, {32, 300, 300}, {24, 0, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.bits);
    BitmapImage im = tools::MakePhotoImage(7, 5, c.bits, static_cast<uint32_t>(c.bits));
    im.offsetX = c.offset;
    im.offsetY = -c.offset;
    if (c.bits == 8)
      for (uint32_t i = 0; i < 256; ++i) im.palette.push_back(i * 0x010203u);
    std::vector<uint8_t> rec = tools::BitmapRecord(im);
    if (c.bits == 8) {
      // bfReserved1 = 0xFFF6 in an 8-bit record still gives no offset.
      rec[6] = 0xF6;
      rec[7] = 0xFF;
    }
    TDIBUnit u;
    u.LoadFromHandleAndClose(OpenBytes(dir, rec));
    ASSERT_EQ(u.Width, 7);
    EXPECT_EQ(u.Height, 5);
    EXPECT_EQ(u.BytesPerPixel, c.bits / 8);
    EXPECT_EQ(u.OffsetX, c.wantOffset);
    EXPECT_EQ(u.OffsetY, -c.wantOffset);
    EXPECT_EQ(u.AlphaValid, c.bits == 32 ? 1 : 0);
    EXPECT_EQ(u.HasAlpha, c.bits == 32 ? 1 : 0);
    EXPECT_EQ(RowsOf(u), im.rows);
    if (c.bits == 8) {
      EXPECT_EQ(u.Info.bmiColors[5].rgbBlue, 15);
    }
  }
}

TEST(BitmapRecord, CompressedRecordsRoundTripInBothEncodings) {
  TempDir dir;
  for (int bits : {24, 32}) {
    for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {5, 3}, {33, 17}, {64, 40}}) {
      BitmapImage im = tools::MakePhotoImage(w, h, bits, static_cast<uint32_t>(w * h + bits));
      im.offsetX = 12;
      im.offsetY = -3;
      for (auto mode : {tools::Tx0Mode::Literal, tools::Tx0Mode::Match}) {
        SCOPED_TRACE(testing::Message() << bits << " " << w << "x" << h << " " << static_cast<int>(mode));
        TDIBUnit u;
        u.LoadFromHandleAndClose(OpenBytes(dir, tools::CompressedBitmapRecord(im, mode)));
        ASSERT_EQ(u.Width, w);
        EXPECT_EQ(u.OffsetX, 12);
        EXPECT_EQ(u.OffsetY, -3);
        EXPECT_EQ(RowsOf(u), im.rows);
      }
    }
  }
  // The matcher does compress a smooth picture.
  BitmapImage big = tools::MakePhotoImage(64, 64, 24, 1);
  EXPECT_LT(tools::CompressedBitmapRecord(big).size(), tools::CompressedBitmapRecord(big, tools::Tx0Mode::Literal).size() / 2);
}

TEST(BitmapRecord, DeltaRestoreKeepsPadding) {
  // A 2x1 24-bit picture whose decoded row is 10 20 30 05 05 05 00 00.
  BitmapImage im = tools::MakeImage(2, 1, 24);
  std::vector<uint8_t> rec = tools::BitmapRecord(im);
  rec[0] = 'B';
  rec[1] = 'C';
  const uint8_t row[8] = {0x10, 0x20, 0x30, 0x05, 0x05, 0x05, 0xAA, 0xBB};
  std::vector<uint8_t> tx0 = tools::EncodeTX0(row, 8, 1, tools::Tx0Mode::Literal);
  rec.resize(54);
  rec.insert(rec.end(), tx0.begin(), tx0.end());
  uint32_t size = static_cast<uint32_t>(rec.size());
  std::memcpy(&rec[2], &size, 4);
  TempDir dir;
  TDIBUnit u;
  u.LoadFromHandleAndClose(OpenBytes(dir, rec));
  ASSERT_EQ(u.Width, 2);
  EXPECT_EQ(RowsOf(u), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x15, 0x25, 0x35, 0xAA, 0xBB}));
}

// Hand-built delta rows (not from the writer, so a wrong pixel size on both sides would show):
// 32-bit records step 4 bytes, 24-bit ones 3, and each pixel adds the one already restored.
TEST(BitmapRecord, DeltaStepsFollowTheDepth) {
  struct Case {
    int width, bits;
    std::vector<uint8_t> decoded, restored;
  } cases[] = {
      {2, 32, {0x10, 0x20, 0x30, 0x40, 0x05, 0x05, 0x05, 0x05}, {0x10, 0x20, 0x30, 0x40, 0x15, 0x25, 0x35, 0x45}},
      {3, 24,
       {0x10, 0x20, 0x30, 0x01, 0x02, 0x03, 0xF0, 0x01, 0x01, 0x77, 0x88, 0x99},
       {0x10, 0x20, 0x30, 0x11, 0x22, 0x33, 0x01, 0x23, 0x34, 0x77, 0x88, 0x99}},
  };
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.bits);
    std::vector<uint8_t> rec = tools::BitmapRecord(tools::MakeImage(c.width, 1, c.bits));
    rec[0] = 'B';
    rec[1] = 'C';
    rec.resize(54);
    std::vector<uint8_t> tx0 =
        tools::EncodeTX0(c.decoded.data(), static_cast<int>(c.decoded.size()), 1, tools::Tx0Mode::Literal);
    rec.insert(rec.end(), tx0.begin(), tx0.end());
    const uint32_t size = static_cast<uint32_t>(rec.size());
    std::memcpy(&rec[2], &size, 4);
    TDIBUnit u;
    u.LoadFromHandleAndClose(OpenBytes(dir, rec));
    ASSERT_EQ(u.Width, c.width);
    EXPECT_EQ(RowsOf(u), c.restored);
  }
}

// A record size that runs far past the stream (a damaged size inside a large archive) still
// decodes the stream at the start, and the handle goes where the size says.
TEST(BitmapRecord, CompressedSizeFarPastTheStream) {
  TempDir dir;
  tools::BitmapImage im = tools::MakePhotoImage(6, 4, 24, 11);
  std::vector<uint8_t> rec = tools::CompressedBitmapRecord(im);
  rec.resize(rec.size() + (1 << 20), 0xE0);
  const uint32_t size = static_cast<uint32_t>(rec.size());
  std::memcpy(&rec[2], &size, 4);
  rec.push_back(0x42);  // the byte after the record
  int h = OpenBytes(dir, rec);
  TDIBUnit u;
  u.LoadFromHandle(h);
  ASSERT_EQ(u.Width, 6);
  EXPECT_EQ(RowsOf(u), im.rows);
  EXPECT_EQ(platform::FileTell(h), static_cast<int64_t>(size));
  platform::FileClose(h);
}

TEST(BitmapRecord, ConsecutiveRecordsShareOneHandle) {
  TempDir dir;
  BitmapImage a = tools::MakePhotoImage(3, 3, 24, 1);
  BitmapImage b = tools::MakePhotoImage(4, 2, 32, 2);
  BitmapImage c = tools::MakePhotoImage(6, 6, 24, 3);
  std::vector<uint8_t> bytes = tools::BitmapRecord(a);
  std::vector<uint8_t> rb = tools::CompressedBitmapRecord(b);
  std::vector<uint8_t> rc = tools::BitmapRecord(c);
  bytes.insert(bytes.end(), rb.begin(), rb.end());
  bytes.insert(bytes.end(), rc.begin(), rc.end());
  int h = OpenBytes(dir, bytes);
  TDIBUnit ua, ub, uc;
  ua.LoadFromHandle(h);
  ub.LoadFromHandle(h);
  uc.LoadFromHandle(h);
  EXPECT_TRUE(HandleOpen(h));
  EXPECT_EQ(platform::FileTell(h), static_cast<int64_t>(bytes.size()));
  platform::FileClose(h);
  EXPECT_EQ(RowsOf(ua), a.rows);
  EXPECT_EQ(RowsOf(ub), b.rows);
  EXPECT_EQ(RowsOf(uc), c.rows);
}

TEST(BitmapRecord, LoadReplacesAnEarlierPicture) {
  TempDir dir;
  TDIBUnit u;
  u.Create(50, 50, 24);
  BitmapImage im = tools::MakePhotoImage(3, 2, 32, 5);
  u.LoadFromHandleAndClose(OpenBytes(dir, tools::BitmapRecord(im)));
  EXPECT_EQ(u.Width, 3);
  EXPECT_EQ(u.BytesPerPixel, 4);
  EXPECT_EQ(RowsOf(u), im.rows);
}

// Every damaged record fails cleanly: the unit keeps what it had, a handle to close is closed.
TEST(BitmapRecord, DamagedRecordsLeaveTheUnitAsItWas) {
  BitmapImage im = tools::MakePhotoImage(8, 4, 24, 9);
  const std::vector<uint8_t> plain = tools::BitmapRecord(im);
  const std::vector<uint8_t> packed = tools::CompressedBitmapRecord(im);
  auto with = [](std::vector<uint8_t> v, size_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) v[at++] = b;
    return v;
  };
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"13-byte header", cut(plain, 13)},
      {"short info header", cut(plain, 14 + 39)},
      {"type BA", with(plain, 0, {'B', 'A'})},
      {"info size below 40", with(plain, 14, {39, 0, 0, 0})},
      {"width 0", with(plain, 18, {0, 0, 0, 0})},
      {"negative width", with(plain, 18, {0xF8, 0xFF, 0xFF, 0xFF})},
      {"negative height (top-down)", with(plain, 22, {0xFC, 0xFF, 0xFF, 0xFF})},
      {"huge width", with(plain, 18, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"huge height", with(plain, 22, {0x00, 0x00, 0x01, 0x00})},
      {"huge area", with(with(plain, 18, {0x00, 0x30, 0, 0}), 22, {0x00, 0x30, 0, 0})},
      {"bit count 1", with(plain, 28, {1, 0})},
      {"bit count 0", with(plain, 28, {0, 0})},
      {"bit count 48", with(plain, 28, {48, 0})},
      {"pixel rows cut short", cut(plain, plain.size() - 1)},
      {"bfOffBits beyond the file", with(plain, 10, {0xFF, 0xFF, 0xFF, 0x0F})},
      {"BC at 16 bits", with(packed, 28, {16, 0})},
      {"BC size near 2^32", with(packed, 2, {0xF0, 0xFF, 0xFF, 0xFF})},
      {"BC size past the file", with(packed, 2, {static_cast<uint8_t>(packed.size() + 1), static_cast<uint8_t>((packed.size() + 1) >> 8), 0, 0})},
      {"BC size below bfOffBits", with(packed, 2, {20, 0, 0, 0})},
      {"BC stream cut short", with(cut(packed, packed.size() - 3), 2, {static_cast<uint8_t>(packed.size() - 3), static_cast<uint8_t>((packed.size() - 3) >> 8), 0, 0})},
      {"TX0 bad magic", with(packed, 54, {'T', 'X', '1'})},
      {"TX0 bad version", with(packed, 57, {'3'})},
      {"TX0 W disagrees", with(packed, 58, {static_cast<uint8_t>(im.Pitch() + 4), 0})},
      {"TX0 H disagrees", with(packed, 60, {5, 0})},
      {"TX0 W negative", with(packed, 58, {0xE0, 0xFF})},
      {"TX0 copy from before the start", with(packed, 64, {0x80})},
      // Pitch 4: one row up with a shift of +4 lands on the byte about to be written.
      {"TX0 copy from the write position",
       RecordAround(true, 1, 1, 24, {'T', 'X', '0', '4', 4, 0, 1, 0, 0x11, 0x22, 0x70})},
  };
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new unit stays empty.
    TDIBUnit fresh;
    fresh.LoadFromHandleAndClose(OpenBytes(dir, c.bytes));
    EXPECT_EQ(fresh.Width, 0);
    EXPECT_EQ(fresh.Bits, nullptr);
    // A unit that holds a picture keeps it; a handle left open stays usable.
    TDIBUnit held;
    held.Create(2, 2, 24);
    held.Bits[0] = 77;
    int h = OpenBytes(dir, c.bytes);
    held.LoadFromHandle(h);
    EXPECT_TRUE(HandleOpen(h));
    platform::FileClose(h);
    EXPECT_EQ(held.Width, 2);
    EXPECT_EQ(held.BytesPerPixel, 3);
    EXPECT_EQ(held.Bits[0], 77);
  }
}

// Every single damaged byte of small records, at a few telling values: each load either gives
// a whole picture of the record's size or leaves the unit as it was, and stays inside its buffers.
TEST(BitmapRecord, EveryDamagedByteLoadsOrFailsCleanly) {
  TempDir dir;
  const std::string path = dir.path + "/damaged.bin";
  std::vector<std::vector<uint8_t>> records;
  for (int bits : {24, 32}) {
    tools::BitmapImage im = tools::MakePhotoImage(5, 3, bits, 21);
    records.push_back(tools::CompressedBitmapRecord(im));
    records.push_back(tools::CompressedBitmapRecord(im, tools::Tx0Mode::Literal));
  }
  tools::BitmapImage indexed = tools::MakePhotoImage(3, 2, 8, 4);
  indexed.palette = {0x102030, 0x405060};  // a short colour table keeps the record small
  records.push_back(tools::BitmapRecord(indexed));
  for (const std::vector<uint8_t>& good : records) {
    for (size_t at = 0; at < good.size(); ++at) {
      for (uint8_t v : {uint8_t{0}, uint8_t{0xFF}, uint8_t{0x80}, static_cast<uint8_t>(good[at] ^ 1)}) {
        std::vector<uint8_t> bad = good;
        bad[at] = v;
        ASSERT_TRUE(tools::WriteFileBytes(path, bad));
        TDIBUnit u;
        u.Create(2, 2, 24);
        u.Bits[0] = 77;
        u.LoadFromHandleAndClose(platform::FileOpen(path));
        if (u.Width == 2 && u.Height == 2 && u.Bits[0] == 77) continue;  // failed cleanly
        SCOPED_TRACE(testing::Message() << "byte " << at << " = " << +v);
        ASSERT_NE(u.Bits, nullptr);
        EXPECT_GT(u.Width, 0);
        EXPECT_GT(u.Height, 0);
        EXPECT_EQ(u.Pitch, (u.Width * u.BytesPerPixel + 3) & ~3);
        // Every byte of the rows is there to be read.
        unsigned sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(u.Pitch) * u.Height; ++i) sum += u.Bits[i];
        (void)sum;
      }
    }
  }
}

TEST(BitmapRecord, CloseAsksToCloseOnEveryPath) {
  TempDir dir;
  std::vector<uint8_t> bad = {'B', 'A', 0, 0};
  int h = OpenBytes(dir, bad);
  TDIBUnit u;
  u.LoadFromHandleAndClose(h);
  EXPECT_FALSE(HandleOpen(h));
  int g = OpenBytes(dir, tools::BitmapRecord(tools::MakeImage(2, 2, 24)));
  u.LoadFromHandleAndClose(g);
  EXPECT_FALSE(HandleOpen(g));
  EXPECT_EQ(u.Width, 2);
  // An invalid handle is simply a failed load.
  TDIBUnit v;
  v.LoadFromHandleAndClose(-1);
  EXPECT_EQ(v.Width, 0);
}

TEST(BitmapRecord, PlainRecordIntoDibSectionUnit) {
  TempDir dir;
  BitmapImage im = tools::MakePhotoImage(4, 4, 24, 3);
  for (auto rec : {tools::BitmapRecord(im), tools::CompressedBitmapRecord(im)}) {
    TDIBUnit u;
    u.SetUseDIBSection(true);
    u.LoadFromHandleAndClose(OpenBytes(dir, rec));
    ASSERT_EQ(u.Width, 4);
    EXPECT_NE(u.DC, nullptr);
    // Compressed rows are decoded on this path too.
    EXPECT_EQ(RowsOf(u), im.rows);
  }
  // Without a DIB section the load falls back to memory.
  TDIBUnit f;
  f.SetUseDIBSection(true);
  TDIBUnit::FailDIBSections = 1;
  f.LoadFromHandleAndClose(OpenBytes(dir, tools::BitmapRecord(im)));
  ASSERT_EQ(f.Width, 4);
  EXPECT_EQ(f.DC, nullptr);
  EXPECT_EQ(f.UseDIBSection, 0);
  EXPECT_EQ(RowsOf(f), im.rows);
}

// ---- TX0 decoder ----

namespace {

std::vector<uint8_t> Stream(int w, int h, std::initializer_list<uint8_t> body) {
  std::vector<uint8_t> s = {'T', 'X', '0', '4', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                            static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
  s.insert(s.end(), body);
  return s;
}

// Decodes into a buffer with a guard area and returns the first n bytes and the result.
std::pair<int, std::vector<uint8_t>> Decode(const std::vector<uint8_t>& s, size_t capacity, size_t n) {
  std::vector<uint8_t> out(capacity + 16, 0xEE);
  int r = TDIBUnit::DecodeTX0(s.data(), s.size(), out.data(), capacity);
  for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the buffer at " << i;
  out.resize(n);
  return {r, out};
}

}  // namespace

TEST(TX0, CodeTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    int result;
    std::vector<uint8_t> out;
  } cases[] = {
      {"literal run", Stream(5, 1, {1, 2, 0xE2, 3, 4, 5}), 5, {1, 2, 3, 4, 5}},
      {"overlapping near copy 0x17 count 12",
       Stream(15, 1, {1, 2, 0xE0, 3, 0x17, 12}), 15, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}},
      {"near copy length 2..8", Stream(6, 1, {7, 8, 0x0A}), 6, {7, 8, 7, 8, 7, 8}},
      {"near count 0 writes nothing", Stream(3, 1, {1, 2, 0x07, 0, 0xE0, 9}), 3, {1, 2, 9}},
      {"110 code ignores its skipped byte", Stream(7, 1, {1, 2, 0xE0, 3, 0xC2, 0x7F, 4}), 7, {1, 2, 3, 1, 2, 3, 1}},
      {"110 code with skipped byte 0", Stream(7, 1, {1, 2, 0xE0, 3, 0xC2, 0x00, 4}), 7, {1, 2, 3, 1, 2, 3, 1}},
      // W = 2: one row up with shift 0 is 10 bytes back (W + 8 - 8).
      {"0x60 copies one row up, same column",
       Stream(2, 8, {1, 2, 0xEB, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x60}), 16,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 13, 14}},
      {"two rows up with count", Stream(1, 16, {1, 2, 0xE7, 3, 4, 5, 6, 7, 8, 9, 10, 0x83, 6}), 16,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 6}},
      {"last code stops at W x H", Stream(4, 1, {1, 2, 0x07, 255}), 4, {1, 2, 2, 2}},
      {"bad magic", {'T', 'X', '1', '4', 2, 0, 1, 0, 1, 2}, -1, {}},
      {"bad version", {'T', 'X', '0', '3', 2, 0, 1, 0, 1, 2}, 0, {}},
      {"input ends early", Stream(9, 1, {1, 2, 0xE3, 3, 4}), TDIBUnit::kTX0Corrupt, {}},
      {"stream without codes", Stream(9, 1, {1, 2}), TDIBUnit::kTX0Corrupt, {}},
      {"count byte missing", Stream(9, 1, {1, 2, 0x0F}), TDIBUnit::kTX0Corrupt, {}},
      {"near copy before the start", Stream(9, 1, {1, 2, 0x10}), TDIBUnit::kTX0Corrupt, {}},
      {"row copy before the start", Stream(9, 1, {1, 2, 0x40}), TDIBUnit::kTX0Corrupt, {}},
      {"110 copy before the start", Stream(9, 1, {1, 2, 0xC4, 0, 1}), TDIBUnit::kTX0Corrupt, {}},
      {"W x H beyond the output", Stream(100, 100, {1, 2}), TDIBUnit::kTX0Corrupt, {}},
      {"negative H", Stream(4, -1, {1, 2}), TDIBUnit::kTX0Corrupt, {}},
      {"short header", {'T', 'X', '0', '4', 2, 0}, TDIBUnit::kTX0Corrupt, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [r, out] = Decode(c.stream, 64, c.out.size());
    EXPECT_EQ(r, c.result);
    if (!c.out.empty()) {
      EXPECT_EQ(out, c.out);
    }
  }
}

TEST(TX0, EncoderUsesEveryCodeClassAndRoundTrips) {
  // A picture with repeats at short, medium, row and two-row distances.
  const int w = 24, h = 12;
  std::vector<uint8_t> data(w * h);
  uint32_t s = 5;
  for (int i = 0; i < w * h; ++i) {
    s = s * 1103515245u + 12345u;
    data[i] = static_cast<uint8_t>(s >> 24);
  }
  for (int i = 0; i < 6; ++i) data[30 + i] = data[27 + i % 3];       // near
  for (int i = 0; i < 12; ++i) data[60 + i] = data[48 + i];          // 12 back
  for (int i = 0; i < 10; ++i) data[100 + i] = data[100 - w - 3 + i];  // row up, shifted
  for (int i = 0; i < 10; ++i) data[200 + i] = data[200 - 2 * w + i];  // two rows up
  std::vector<uint8_t> enc = tools::EncodeTX0(data.data(), w, h, tools::Tx0Mode::Match);
  std::vector<uint8_t> out(data.size());
  ASSERT_EQ(TDIBUnit::DecodeTX0(enc.data(), enc.size(), out.data(), out.size()), w * h);
  EXPECT_EQ(out, data);
  bool seen[5] = {};
  // Walk the codes to see which classes the encoder used.
  for (size_t q = 10; q < enc.size();) {
    uint8_t c = enc[q++];
    if ((c & 0xE0) == 0xE0) { seen[0] = true; q += (c & 31) + 1; }
    else if ((c & 0xE0) == 0xC0) { seen[1] = true; q += 2; }
    else if ((c >> 6) == 0) { seen[2] = true; if ((c & 7) == 7) ++q; }
    else { seen[(c >> 6) + 2] = true; if ((c & 3) == 3) ++q; }
  }
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(seen[k]) << "code class " << k;
}

// A picture's worth of codes of every length: runs that copy over themselves, copies near and a
// row or two up, literals; decoded into a buffer of exactly its size, nothing is written past it.
TEST(TX0, LongStreamsDecodeExactlyIntoTheirBuffer) {
  for (const int w : {97, 640 * 3}) {
    const int h = 40;
    std::vector<uint8_t> data(static_cast<size_t>(w) * h);
    uint32_t s = 9;
    auto next = [&s] { return s = s * 1103515245u + 12345u; };
    for (size_t i = 0; i < data.size();) {
      const size_t left = data.size() - i;
      const size_t n = std::min<size_t>(left, 1 + (next() >> 24));
      const uint32_t kind = (next() >> 16) % 5;
      for (size_t k = 0; k < n; ++k, ++i) {
        if (kind == 0 || i < static_cast<size_t>(2 * w)) data[i] = static_cast<uint8_t>(next() >> 24);  // literals
        else if (kind == 1) data[i] = data[i - 1];                                                      // a run
        else if (kind == 2) data[i] = data[i - 5];                                                      // near, overlapping
        else if (kind == 3) data[i] = data[i - w + 2];                                                  // a row up
        else data[i] = data[i - 2 * w];                                                                 // two rows up
      }
    }
    std::vector<uint8_t> enc = tools::EncodeTX0(data.data(), w, h, tools::Tx0Mode::Match);
    std::vector<uint8_t> out(data.size() + 64, 0xEE);
    ASSERT_EQ(TDIBUnit::DecodeTX0(enc.data(), enc.size(), out.data(), data.size()), w * h) << w;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << w;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(data.size()), out.end(), [](uint8_t b) { return b == 0xEE; }))
        << w << ": written past the buffer";
    // A stream cut short stops without writing past its buffer either.
    enc.resize(enc.size() / 2);
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(TDIBUnit::DecodeTX0(enc.data(), enc.size(), out.data(), data.size()), TDIBUnit::kTX0Corrupt) << w;
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(data.size()), out.end(), [](uint8_t b) { return b == 0xEE; }))
        << w << ": written past the buffer";
  }
}

// Row copies of narrow pictures can point at or past the byte being written; such a stream is
// damaged, and the decoder stops there without reading past its output.
TEST(TX0, ACopyFromAtOrAfterTheWritePositionIsDamaged) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    int result;
    std::vector<uint8_t> out;
  } cases[] = {
      {"one row up, one byte ahead", {'T', 'X', '0', '4', 3, 0, 1, 0, 0x70, 0x03, 0x70}, TDIBUnit::kTX0Corrupt, {}},
      {"one row up, at the write position", Stream(4, 1, {1, 2, 0x70}), TDIBUnit::kTX0Corrupt, {}},
      // Literals after the copy fill the rest, so only the copy is wrong.
      {"one row up with a count, four ahead", Stream(3, 4, {1, 2, 0x7F, 5, 0xE4, 1, 2, 3, 4, 5}), TDIBUnit::kTX0Corrupt,
       {}},
      {"two rows up, five ahead", Stream(1, 12, {1, 2, 0xBC, 0xE7, 1, 2, 3, 4, 5, 6, 7, 8}), TDIBUnit::kTX0Corrupt, {}},
      {"one row up, one byte behind, repeats it", Stream(2, 6, {1, 2, 0xE7, 3, 4, 5, 6, 7, 8, 9, 10, 0x64}), 12,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int w = c.stream[4] | c.stream[5] << 8, h = c.stream[6] | c.stream[7] << 8;
    std::vector<uint8_t> out(static_cast<size_t>(w * h));  // exactly W x H: the sanitizer sees any overrun
    EXPECT_EQ(TDIBUnit::DecodeTX0(c.stream.data(), c.stream.size(), out.data(), out.size()), c.result);
    if (!c.out.empty()) {
      EXPECT_EQ(out, c.out);
    }
  }
}

// A record whose stored bytes cannot fill the rows it claims is refused before a pixel store
// is made, so a record of 64 bytes never costs 64 MiB. A TX0 stream writes its first two bytes
// from its header; after them a code of two bytes writes at most 255 bytes, one of one byte 8.
TEST(BitmapRecord, RowsTheStoredBytesCannotFillAreRefusedBeforeAnyStore) {
  tools::BitmapImage flat = tools::MakeImage(640, 480, 24);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) flat.Set(x, y, 0x40, 0x80, 0xC0);
  struct Case {
    const char* what;
    std::vector<uint8_t> rec;
    bool loads;
  } cases[] = {
      {"BC 16383x1024 at 32 bits, a stream without codes",
       RecordAround(true, 16383, 1024, 32, Stream(65532, 1024, {1, 2})), false},
      {"BC 1x128, four code bytes that write 512", RecordAround(true, 1, 128, 24, Stream(4, 128, {1, 2, 7, 0xFF, 7, 0xFF})),
       true},
      {"BC 1x129, the same four code bytes", RecordAround(true, 1, 129, 24, Stream(4, 129, {1, 2, 7, 0xFF, 7, 0xFF})),
       false},
      {"BC 1x2, one code byte that writes 8", RecordAround(true, 1, 2, 24, Stream(4, 2, {1, 2, 0x06})), true},
      {"BC 1x3, one code byte", RecordAround(true, 1, 3, 24, Stream(4, 3, {1, 2, 0x06})), false},
      {"BC a flat 640x480 from the writer", tools::CompressedBitmapRecord(flat), true},
      {"BM 16383x1024 at 32 bits with 10 bytes of rows",
       RecordAround(false, 16383, 1024, 32, std::vector<uint8_t>(10, 0)), false},
  };
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The hook counts down once for every store that is asked for.
    TDIBUnit::FailDIBSections = 1;
    TDIBUnit u;
    u.SetUseDIBSection(true);
    u.LoadFromHandleAndClose(OpenBytes(dir, c.rec));
    const int asked = 1 - TDIBUnit::FailDIBSections;
    TDIBUnit::FailDIBSections = 0;
    EXPECT_EQ(u.Width != 0, c.loads);
    if (!c.loads) {
      EXPECT_EQ(asked, 0) << "a store was made for rows that cannot be filled";
    }
  }
}
