// Picture effects step by step, each step with its present to the headless target: a
// full-screen fade (table and vector blends), a 640-pixel strip wipe and a scroll of the
// full-screen picture. Beside them, in the
// same run, the compositor's own figures: one full-screen cross-fade pass and one full present.
//
// Counters: step_us is the mean step of an effect, worst_us the slowest kind of step (the
// median over the runs of each step of the effect, then the largest of those).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Cpu.h"
#include "platform/Files.h"
#include "platform/Window.h"
#include "sceneplayer/Sceaneplayer.h"
#include "tools/BitmapWriter.h"
#include "tools/MbfWriter.h"
#include "tools/ScenarioWriter.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Pictures {
  std::string dir;
  int operator()(const std::string& name, int& number) {
    number = 0;
    return platform::FileOpen(dir + "/" + name + ".bmp");
  }
  int operator()(const std::string& name, std::string* path) {
    if (path) *path = dir + "/" + name;
    return platform::FileOpen(dir + "/" + name);
  }
};

// A player on a headless engine, stopped in the first step of an effect.
struct Scene {
  std::string dir;
  TDIBBox box;
  TSceanePlayer* player = nullptr;
  Pictures answers;
  platform::PresentTarget target{kW, kH};
  std::shared_ptr<TDIBUnit> wipeImage;

  void Presented(TSceanePlayer*) { box.Flush(&target); }

  Scene() {
    dir = bench::TempFolder();
    answers.dir = dir;
    if (!tools::WriteFileBytes(dir + "/a.bmp", tools::BitmapRecord(tools::MakePhotoImage(kW, kH, 24, 1))) ||
        !tools::WriteFileBytes(dir + "/b.bmp", tools::BitmapRecord(tools::MakePhotoImage(kW, kH, 24, 2))) ||
        !tools::SaveMbf(dir + "/ov.mbf", {{"wide", tools::BitmapRecord(tools::MakePhotoImage(kW, kH, 24, 3))}}))
      std::abort();
    TScenarioWriter w;
    if (!w.Compile("~chapter m\n.load ov.mbf\nG a,quick\nG b,fade\nPM ov.wide:H\n.sleep\n")) std::abort();
    if (!w.Save(dir + "/MORVANEL.SCB")) std::abort();
    box.CreateScreen(kW, kH);
    player = new TSceanePlayer;
    player->SetDIBBox(&box);
    player->OnOpenCG = TOpenCGEvent::Functor(&answers);
    player->OnOpenFile = TOpenFileEvent::Functor(&answers);
    player->OnPresent = Bind<&Scene::Presented>(this);
    player->LoadScenario(dir + "/MORVANEL.SCB");
    player->NewGame("m");
    while (player->State != psFade) player->Step(true);
    // The wipe's picture, taken from its pack for re-arming the wipe.
    wipeImage = box.FindMBF("ov")->FindUnit("wide");
  }
  ~Scene() { delete player; }

  void ArmFade() {
    TSceanePlayer& p = *player;
    p.FadeAlpha = 0;
    p.FadeLimit = 255;
    p.FadeIncrement = 32;
    p.FadeMode = 1;
    p.EffectReturnState = psRun;
    p.State = psFade;
  }
  void ArmWipe() {
    TSceanePlayer& p = *player;
    p.WipeImage = wipeImage;
    p.WipeFront = 0;
    p.WipeKind = 'H';
    p.EffectReturnState = psIdle;  // the step after the wipe does nothing
    p.State = psWipe;
  }
  // Eight steps of 40 and 30 pixels, as a scroll to (-320, -240) at level 0 moves.
  void ArmScroll() {
    TSceanePlayer& p = *player;
    p.ScrollX = p.ScrollY = 0;
    p.ScrollToX = -320;
    p.ScrollToY = -240;
    p.ScrollDX = -40;
    p.ScrollDY = -30;
    p.EffectReturnState = psIdle;
    p.State = psScroll;
  }
};

Scene& TheScene() {
  static Scene s;
  return s;
}

void SetVector(bool on) {
  Scene& s = TheScene();
  platform::ForceMMX(on ? 1 : 0);
  s.box.SetMMX(on);
  ForceBlendVectorLevel(on ? 1 : -1);
}

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Runs the armed effect to its end, one Step per step, timing each; one iteration per effect.
template <class Arm>
void RunEffect(benchmark::State& state, int effectState, Arm arm) {
  Scene& s = TheScene();
  std::vector<std::vector<double>> steps;
  int64_t stepCount = 0;
  double total = 0;
  for (auto _ : state) {
    arm(s);
    size_t i = 0;
    while (s.player->State == effectState) {
      auto t0 = std::chrono::steady_clock::now();
      s.player->Step(true);
      auto t1 = std::chrono::steady_clock::now();
      const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
      if (steps.size() <= i) steps.emplace_back();
      steps[i].push_back(us);
      total += us;
      ++i;
      ++stepCount;
    }
    benchmark::ClobberMemory();
  }
  double worst = 0;
  for (auto& v : steps) worst = std::max(worst, Median(v));
  state.counters["steps"] = static_cast<double>(steps.size());
  state.counters["step_us"] = stepCount ? total / static_cast<double>(stepCount) : 0;
  state.counters["worst_us"] = worst;
}

void BM_FadeTable(benchmark::State& state) {
  SetVector(false);
  RunEffect(state, psFade, [](Scene& s) { s.ArmFade(); });
  SetVector(false);
}
void BM_FadeVectorSSE2(benchmark::State& state) {
  SetVector(true);
  if (BlendVectorLevel() != 1) state.SkipWithError("no SSE2");
  RunEffect(state, psFade, [](Scene& s) { s.ArmFade(); });
  SetVector(false);
}
void BM_Wipe640(benchmark::State& state) { RunEffect(state, psWipe, [](Scene& s) { s.ArmWipe(); }); }
BENCHMARK(BM_FadeTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FadeVectorSSE2)->Unit(benchmark::kMicrosecond);
void BM_Scroll(benchmark::State& state) { RunEffect(state, psScroll, [](Scene& s) { s.ArmScroll(); }); }
BENCHMARK(BM_Wipe640)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Scroll)->Unit(benchmark::kMicrosecond);

// The compositor's own figures: one full-screen cross-fade pass of every pixel, one full present.
void CrossFadePass(benchmark::State& state, bool vector) {
  Scene& s = TheScene();
  SetVector(vector);
  int alpha = 32;
  for (auto _ : state) {
    s.box.CrossFade(nullptr, s.player->Work, s.player->Bg, 0, 0, alpha, 0);
    alpha = (alpha + 32) & 0xFF;
    benchmark::ClobberMemory();
  }
  SetVector(false);
}
void BM_CrossFadePassTable(benchmark::State& state) { CrossFadePass(state, false); }
void BM_CrossFadePassVectorSSE2(benchmark::State& state) { CrossFadePass(state, true); }
BENCHMARK(BM_CrossFadePassTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CrossFadePassVectorSSE2)->Unit(benchmark::kMicrosecond);

void BM_FullPresent(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    s.box.Screen->AddDirtyRect(0, 0, kW, kH);
    s.box.Flush(&s.target);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullPresent)->Unit(benchmark::kMicrosecond);

}  // namespace
