// Damaged packs and sprite sets, made by flipping bytes of sound ones: loading, drawing and
// stepping them never reads or writes outside a buffer (the sanitizers watch) and never hangs.
#include <gtest/gtest.h>

#include <random>

#include "common/TempDir.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "tools/BalWriter.h"
#include "tools/BitmapWriter.h"
#include "tools/MbfWriter.h"

namespace {

// Flips a few bytes; most of them in the first bytes, where headers and directories lie.
std::vector<uint8_t> Damage(std::vector<uint8_t> b, std::mt19937& rng) {
  // One to four flips a call.
  const int flips = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < flips; ++i) {
    // About half the flips fall in the first 200 bytes and the rest anywhere. The min keeps the
    // index inside inputs shorter than 200 bytes.
    const size_t span = rng() % 2 ? std::min<size_t>(b.size(), 200) : b.size();
    // The mask is 1 to 255, never 0, so each flip changes its byte, though a second hit on the
    // same byte can undo the first.
    b[rng() % span] ^= static_cast<uint8_t>(1 + rng() % 255);
  }
  // About one call in eight also cuts the data short, to anything from 0 to size - 1 bytes.
  if (rng() % 8 == 0) b.resize(rng() % b.size());
  return b;
}

TEST(CorruptPacks, LoadAndFetchEverything) {
  TempDir dir;
  const std::string path = dir.path + "/p.mbf";
  std::vector<tools::MbfEntry> e;
  for (int i = 0; i < 5; ++i)
    e.push_back({"e" + std::to_string(i), i % 2 ? tools::CompressedBitmapRecord(tools::MakePhotoImage(7, 5, 24, i))
                                                : tools::BitmapRecord(tools::MakePhotoImage(6, 3, 32, i))});
  // A fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  std::mt19937 rng(5);
  for (bool lazy : {false, true}) {
    tools::MbfOptions o;
    o.Base = tools::BitmapRecord(tools::MakeImage(4, 4, 8));
    if (lazy) o.TotalSize = TMBF::kLazyThreshold;
    const auto sound = tools::WriteMbf(e, o);
    for (int round = 0; round < 150; ++round) {
      ASSERT_TRUE(tools::WriteFileBytes(path, Damage(sound, rng)));
      // A new object each round, so destruction after a damaged load is exercised too.
      TMBF p;
      p.Load(path, platform::FileOpen(path));
      // Damage may lose entries, but the count must not exceed the five written.
      ASSERT_LE(p.GetCount(), 5);
      // With a count of 5, i runs 0 to 6 and the index goes 0 to 5, then 0 again: one fetch past
      // the end and one repeated fetch.
      for (int i = 0; i < p.GetCount() + 2; ++i) p.GetUnit(i % (p.GetCount() + 1));
      p.FindUnit("e3");
    }
  }
}

TEST(CorruptSets, LoadDrawAndStep) {
  TempDir dir;
  const std::string path = dir.path + "/s.bal";
  TDIBBox box;
  box.CreateScreen(64, 48);
  TDIBUnit* bg = box.NewUnit(64, 48, "bg");
  box.Background = bg;
  auto p8 = tools::MakeImage(5, 4, 8);
  p8.palette = {0, 0xFFFFFF, 0x808080};
  // Indices stay within 0 to 2, matching the three palette colours set above.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) *p8.At(x, y) = static_cast<uint8_t>((x + y) % 3);
  std::mt19937 rng(11);
  for (int anm : {1, 4}) {
    for (int db : {0, 1}) {
      tools::BalSet s;
      s.AnmVersion = anm;
      s.DbVersion = db;
      s.Parts = {{1, 1, 0, true, tools::BitmapRecord(p8)}, {0, 0, 0x30, true, tools::BitmapRecord(p8)},
                 {2, 3, 0, true, tools::BitmapRecord(tools::MakePhotoImage(6, 6, 32, 3))}};
      s.Cels = {{"c", {{0, 1, 1}, {2, -1, 0}}}, {"d", {{1, 0, 0}}}};
      s.Sequences = {{"a", {{1, 0, 1, {}}, {2, 0, 2, {}}, {6, 3, 0, {}}, {7, 0, 1, {}}, {3, 0, 0, {}}}},
                     {"b", {{2, 1, 0, {}}, {1, 2, 1, {}}, {4, 0, 1, {}}, {3, 1, 0, {}}}}};
      const auto sound = tools::WriteBal(s);
      for (int round = 0; round < 120; ++round) {
        ASSERT_TRUE(tools::WriteFileBytes(path, Damage(sound, rng)));
        auto* bal = new TBal;
        bal->Load(platform::FileOpen(path));
        // The sound set has parts 0 to 2, so -1, 3 and 4 test indices outside it.
        for (int part = -1; part < 5; ++part) {
          box.PutBalPart(nullptr, bal, part, 30, 20);
          box.RestoreBalPart(nullptr, bg, bal, part, 30, 20);
          box.HitBalPart(bal, part, 30, 20, 31, 21);
        }
        for (int cel = 0; cel < bal->Anm->GetCelCount(); ++cel) {
          box.DrawBalCelIndex(nullptr, bal, cel, 10, 10);
          box.FindBalPartAt(bal, cel, 1, 1);
        }
        // The count comes from damaged data and may be huge; the cap bounds the work. A sound set
        // has two sequences.
        for (int seq = 0; seq < std::min(bal->SeqCount, 4); ++seq) {
          SOANM a;
          a.SetBal(bal);
          a.Sequence = seq;
          a.Wait = -1;
          // Thirty steps outrun the longest sequence written, which has five entries, so stepping
          // also goes on past its last entry.
          for (int t = 0; t < 30; ++t) {
            box.StepSOANM(&a);
            box.ReleaseSOANM(&a);
            box.HitSOANM(&a, 30, 20);
          }
          box.EraseSOANM(&a);
        }
        // Released only after every SOANM pointing at the set has gone out of scope.
        bal->Release();
      }
    }
  }
}

}  // namespace
