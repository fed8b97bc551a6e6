// The WSM2 table block: what is accepted, and every damaged field that is refused.
#include <gtest/gtest.h>

#include <functional>

#include "media/MediaplayWsm.h"
#include "tools/WsmWriter.h"

namespace {

const char kDawn[] = "\x96\xe9\x96\xbe\x82\xaf";  // 夜明け

// Tracks 0 and 2 both use wave 0 and track 1 uses wave 1. The last track is switched off by its
// third value. The 6 on the second wave is the gap between its format block and its data.
tools::WsmFile ThreeTracks() {
  tools::WsmFile f;
  f.waves.push_back({tools::WsmPcmFormat(2, 44100, 16), std::vector<uint8_t>(400, 1)});
  f.waves.push_back({tools::WsmImaAdpcmFormat(2, 22050, 1024), std::vector<uint8_t>(2048, 2), 6});
  f.tracks = {{kDawn, 0}, {"battle", 1}, {"off", 0, false}};
  return f;
}

// tracks and waves are found in the bytes held here, so they hold good only while that buffer
// lives. Returning the struct moves the vector and keeps its buffer; a copy would still point into
// the original's.
struct Parsed {
  bool ok = false;
  tagWSMHEADER header{};
  std::vector<uint8_t> bytes;
  const uint8_t* tracks[kWsmMaxTracks] = {};
  const uint8_t* waves = nullptr;
  const uint8_t* block() const { return bytes.data() + kWsmHeaderSize; }
};

// ok stays false unless the header, the table size and the index all pass, so a refusal at any
// stage looks the same to the tests.
Parsed Parse(const tools::WsmFile& f) {
  Parsed p;
  p.bytes = f.Build();
  if (p.bytes.size() < kWsmHeaderSize || !WsmReadHeader(p.bytes.data(), p.header)) return p;
  size_t avail = p.bytes.size() - kWsmHeaderSize;
  // TableSize comes from the file and becomes the bound for the index, so it must fit the bytes
  // after the header first. The size check above keeps avail from wrapping below zero.
  if (p.header.TableSize > avail) return p;
  p.ok = WsmIndexTable(p.header, p.block(), p.header.TableSize, p.tracks, p.waves);
  return p;
}

}  // namespace

TEST(WsmTable, ReadsTracksNamesAndSharedWaveEntries) {
  tools::WsmFile f = ThreeTracks();
  f.tracks.push_back({"again", 0});  // shares wave 0 with track 1
  Parsed p = Parse(f);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.header.TrackCount, 4u);
  for (int i = 0; i < 4; ++i) ASSERT_NE(p.tracks[i], nullptr) << i;
  EXPECT_EQ(p.tracks[4], nullptr);

  WsmTrackInfo t1 = WsmReadTrack(p.tracks[0]);
  EXPECT_TRUE(t1.Enabled);
  EXPECT_EQ(t1.Name, kDawn);
  EXPECT_EQ(t1.WaveIndex, 0);
  EXPECT_FALSE(WsmReadTrack(p.tracks[2]).Enabled);
  EXPECT_EQ(WsmReadTrack(p.tracks[3]).WaveIndex, 0);

  tagWSMWAVE w = WsmReadWave(p.waves + kWsmWaveEntrySize);
  // The distance counts from the format block, so the sum is a position in the whole file, as the
  // lookup in bytes below needs.
  EXPECT_EQ(w.FormatOffset + w.DataDistance, f.dataOffsets[1]);
  EXPECT_EQ(w.DataDistance, 20u + 6u);  // IMA format block and the gap
  EXPECT_EQ(w.DataLength, 2048u);
  EXPECT_EQ(w.Format[0], 0x11);
  // Wave 1 is filled with 2 and wave 0 with 1, so this shows the offset reaches the right data.
  EXPECT_EQ(p.bytes[f.dataOffsets[1]], 2);
}

TEST(WsmTable, SixtyFourTracksFitAndSixtyFiveAreRefused) {
  tools::WsmFile f;
  f.waves.push_back({tools::WsmPcmFormat(1, 8000, 16), std::vector<uint8_t>(8, 0)});
  for (int i = 0; i < 64; ++i) f.tracks.push_back({"t" + std::to_string(i), 0});
  Parsed p = Parse(f);
  ASSERT_TRUE(p.ok);
  EXPECT_NE(p.tracks[63], nullptr);
  // This track has a real record, unlike the count of 65 in the next test, which stands over
  // three.
  f.tracks.push_back({"one too many", 0});
  EXPECT_FALSE(Parse(f).ok);
}

TEST(WsmTable, DamagedHeaderFieldsRefuseTheFile) {
  struct Case {
    const char* what;
    std::function<void(tools::WsmFile&)> damage;
  } cases[] = {
      {"count above 64", [](tools::WsmFile& f) { f.trackCount = 65; }},
      {"huge count", [](tools::WsmFile& f) { f.trackCount = 0xFFFFFFFF; }},
      {"track list past the block", [](tools::WsmFile& f) { f.trackListOffset = 0xFFFFFFF0; }},
      {"track list runs off the end", [](tools::WsmFile& f) { f.trackListOffset = 100; }},
      {"count larger than the list", [](tools::WsmFile& f) { f.trackCount = 40; }},
      {"wave entries past the block", [](tools::WsmFile& f) { f.waveOffset = 0x10000; }},
  };
  for (auto& c : cases) {
    tools::WsmFile f = ThreeTracks();
    c.damage(f);
    EXPECT_FALSE(Parse(f).ok) << c.what;
  }
}

// A bad record costs only its own track: the file still parses, slot 1 is null and its neighbours
// stay. With two waves the valid indexes are 0 and 1, so 2 is the first one refused.
TEST(WsmTable, DamagedTrackRecordsAreRefusedOneByOne) {
  struct Case {
    const char* what;
    std::function<void(tools::WsmFile&)> damage;
  } cases[] = {
      {"record offset past the block", [](tools::WsmFile& f) { f.tracks[1].recordOffset = 5000; }},
      {"record offset wraps", [](tools::WsmFile& f) { f.tracks[1].recordOffset = 0xFFFFFFFE; }},
      {"name longer than the block", [](tools::WsmFile& f) { f.tracks[1].nameLength = 255; }},
      {"wave index past the entries", [](tools::WsmFile& f) { f.tracks[1].wave = 2; }},
      {"wave index 255", [](tools::WsmFile& f) { f.tracks[1].wave = 255; }},
  };
  for (auto& c : cases) {
    tools::WsmFile f = ThreeTracks();
    c.damage(f);
    Parsed p = Parse(f);
    ASSERT_TRUE(p.ok) << c.what;
    EXPECT_NE(p.tracks[0], nullptr) << c.what;
    EXPECT_EQ(p.tracks[1], nullptr) << c.what;
    EXPECT_NE(p.tracks[2], nullptr) << c.what;
  }
}

TEST(WsmTable, NameStopsAtItsNulWithinItsLength) {
  tools::WsmFile f = ThreeTracks();
  // The explicit length keeps the embedded NUL and the two letters after it; a plain literal would
  // end at "ab".
  f.tracks[0].name = std::string("ab\0cd", 5);
  Parsed p = Parse(f);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(WsmReadTrack(p.tracks[0]).Name, "ab");
  EXPECT_EQ(WsmReadTrack(p.tracks[0]).WaveIndex, 0);
}

TEST(WsmTable, BadMagicIsNotAWsmFile) {
  tools::WsmFile f = ThreeTracks();
  f.magic = "WSM1";
  EXPECT_FALSE(Parse(f).ok);
}
