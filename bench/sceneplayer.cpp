// Scene player: a jump to a label at the end of a 64 KB block in a 500-chapter file, against
// reading that block from the file; and skip-read through 10,000 text records.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "platform/Files.h"
#include "platform/Reader.h"
#include "sceneplayer/Sceaneplayer.h"
#include "tools/ScenarioWriter.h"

namespace {

struct Files {
  std::string jumpFile, skipFile, chainFile;
  uint32_t bigOffset = 0, bigSize = 0;

  Files() {
    // 499 small chapters, then one whose block is 64 KB with its label last.
    std::string src;
    for (int i = 0; i < 499; ++i) src += "~chapter ch" + std::to_string(i) + "\n>x\n.exit\n";
    src += "~chapter ch499\n";
    const std::string filler = "/" + std::string(250, 'f') + "\n";  // 253-byte records
    for (int i = 0; i < 259; ++i) src += filler;
    src += ":last\n>found\n.exit\n";
    TScenarioWriter w;
    if (!w.Compile(src)) std::abort();
    auto bytes = w.Build();
    jumpFile = bench::TempFile("JUMP.SCB");
    Save(jumpFile, bytes);
    // The directory entry of ch499 is the last one.
    TSceanePlayer p;
    p.LoadScenario(jumpFile);
    size_t at = 0;
    for (int i = 0; i < 499; ++i) at += 4 + p.Directory[at + 4];
    bigOffset = p.Directory[at] | p.Directory[at + 1] << 8 | p.Directory[at + 2] << 16 |
                static_cast<uint32_t>(p.Directory[at + 3]) << 24;
    bigSize = static_cast<uint32_t>(4 + w.Chapters.back().Records.size() + 1);

    // 10,000 messages, each a read mark and a text record after a label.
    std::string skip = "~readmarks on\n~chapter main\n";
    for (int i = 0; i < 10000; ++i) skip += ":m\n\tThis line was read before and is skipped.\n";
    skip += ".exit\n";
    TScenarioWriter s;
    if (!s.Compile(skip)) std::abort();
    skipFile = bench::TempFile("SKIP.SCB");
    Save(skipFile, s.Build());

    // 20,000 records that go on (labels, comments, statements), run in one step.
    std::string chain = "~chapter main\n";
    for (int i = 0; i < 5000; ++i) chain += ":l\n/ c\n.mode 1\n.chapter 2\n";
    chain += ".sleep\n";
    TScenarioWriter c;
    if (!c.Compile(chain)) std::abort();
    chainFile = bench::TempFile("CHAIN.SCB");
    Save(chainFile, c.Build());
  }
  static void Save(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
};

Files& Fixture() {
  static Files f;
  return f;
}

// The baseline: open the file, seek to the block and read it whole, as a chapter read does.
void BM_ReadBlockFromFile(benchmark::State& state) {
  Files& f = Fixture();
  std::vector<uint8_t> buffer(f.bigSize);
  for (auto _ : state) {
    int h = platform::FileOpen(f.jumpFile);
    platform::FileSeek(h, f.bigOffset, platform::soBeginning);
    platform::Reader r = platform::Reader::FromFile(h);
    r.Bytes(buffer.data(), buffer.size());
    platform::FileClose(h);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.bigSize);
}
BENCHMARK(BM_ReadBlockFromFile);

void BM_JumpToLabelAtEndOfBlock(benchmark::State& state) {
  Files& f = Fixture();
  TSceanePlayer p;
  if (!p.LoadScenario(f.jumpFile)) std::abort();
  p.NewGame("ch0");
  for (auto _ : state) {
    p.Jump("@ch499:last");
    benchmark::DoNotOptimize(p.Cursor);
  }
  // The cursor is after the label: ">found" (8 bytes), ".exit" (3) and the end record remain.
  if (p.Cursor + 12 != p.BlockSize) state.SkipWithError("the label was not found");
}
BENCHMARK(BM_JumpToLabelAtEndOfBlock);

// Fast steps through already-read messages, as the frame loop's extra steps make them.
void BM_SkipRead10000Messages(benchmark::State& state) {
  Files& f = Fixture();
  TSceanePlayer p;
  if (!p.LoadScenario(f.skipFile)) std::abort();
  std::memset(p.ReadMarks, 0xFF, sizeof p.ReadMarks);
  p.SetSkipMode(true);
  int64_t records = 0, steps = 0;
  for (auto _ : state) {
    p.NewGame("main");
    while (p.Running) {
      p.Step(false);
      ++steps;
    }
    records += 3 * 10000 + 1;  // label, read mark and text per message, then .exit
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkipRead10000Messages)->Unit(benchmark::kMillisecond);

void BM_GoOnChain20000Records(benchmark::State& state) {
  Files& f = Fixture();
  TSceanePlayer p;
  if (!p.LoadScenario(f.chainFile)) std::abort();
  int64_t records = 0;
  for (auto _ : state) {
    p.NewGame("main");
    p.Step(false);
    if (p.State != psIdle) state.SkipWithError("the chain did not run in one step");
    records += 20001;
  }
  state.counters["records/s"] = benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GoOnChain20000Records)->Unit(benchmark::kMicrosecond);

}  // namespace
