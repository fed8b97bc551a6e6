// Save images: SaveGame and LoadGame with its rebuild on a scene of four picture layers (two of
// them full-screen TX0 pictures), two message windows with text, five overlays and four
// buttons; the share of a 33 ms frame each takes is reported as "frame%". The save is timed
// into a tmpfs folder, where the file system's sync costs nothing, and once more on the disk of
// the benchmarks' folder with its sync, for comparison.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFolder.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "sceneplayer/Sceaneplayer.h"
#include "tools/BalWriter.h"
#include "tools/BitmapWriter.h"
#include "tools/MbfWriter.h"
#include "tools/ScenarioWriter.h"

namespace {

// Times saving, building a save image and loading on a single scene that the benchmarks share.
// TheScene builds it on first use: the Scene constructor writes pictures, packs and a scenario
// into a folder, plays the scenario to psIdle and checks what it got. Each benchmark fetches the
// scene before it enters Timed, so the set-up stays out of the measured time. Because the player
// is shared, the saving benchmarks clear Suspended after each run, and the state that one
// benchmark leaves is what the next one starts from. A set-up that fails aborts the process.
constexpr double kFrame = 0.033;
const char* const kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

// A folder on tmpfs, removed at exit; the benchmarks' own folder when there is no tmpfs.
struct MemoryFolder {
  std::string path;
  // mkdtemp writes the chosen name over the X's in tmpl itself, so tmpl must be a writable array
  // and is read after the call has returned. A null result, as when /dev/shm is absent, selects
  // the fallback.
  MemoryFolder() {
    char tmpl[] = "/dev/shm/morvanel-bench-XXXXXX";
    path = ::mkdtemp(tmpl) ? tmpl : bench::TempFolder();
  }
  // The prefix test leaves a fallback folder outside /dev/shm alone. The error_code overload keeps
  // a failed removal from throwing out of the destructor.
  ~MemoryFolder() {
    if (path.rfind("/dev/shm/", 0) == 0) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  }
};

const std::string& MemoryPath() {
  static MemoryFolder folder;
  return folder.path;
}

struct Member {
  std::string dir;
  int operator()(const std::string& name, std::string* path) {
    if (path) *path = dir + "/" + name;
    return platform::FileOpen(dir + "/" + name);
  }
};
struct Picture {
  std::string dir;
  // The extension is added here, so the scenario names its pictures bare: "G hall" opens
  // dir/hall.bmp.
  int operator()(const std::string& name, int& number) {
    number = 1;
    return platform::FileOpen(dir + "/" + name + ".bmp");
  }
};

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (!tools::WriteFileBytes(path, bytes)) std::abort();
}

tools::BitmapImage Placed(tools::BitmapImage im, int x, int y) {
  im.offsetX = x;
  im.offsetY = y;
  return im;
}

// The game's four layouts with 32-bit window pictures, the font and the glyph cache; the
// pictures, packs and sprite set of the scene; the scene played to its idle point.
struct Scene {
  // dir comes first because members are initialised in declaration order, and both member and
  // picture copy it. player follows box, so it is destroyed while the box it was given still
  // exists.
  std::string dir = bench::TempFolder();
  TDIBBox box;
  TSceanePlayer player;
  Member member{dir};
  Picture picture{dir};

  void Layout(const std::string& name, int x, int y, int w, int h) {
    tagTXTLAYOUT* l = box.NewTxtLayout();
    l->Name = name;
    l->Font->Name = kGothic;
    l->Font->Height = -23;
    l->X = 20;
    l->Y = 13;
    l->Columns = 23;
    l->Rows = 4;
    l->LineSpacing = 1;
    auto* image = new tagWINDOWIMAGE;
    image->X = x;
    image->Y = y;
    image->Image = new TDIBUnit;
    image->Image->Create(w, h, 32);
    image->Image->HasAlpha = 1;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        uint8_t* p = image->Image->PixelAt(c, r);
        p[0] = 90;
        p[1] = 40;
        p[2] = 30;
        // An opaque frame three pixels wide around a translucent inside: with w = 610, columns 0
        // to 2 and 607 to 609 get 255, and so do the three top and bottom rows.
        p[3] = (c < 3 || r < 3 || c >= w - 3 || r >= h - 3) ? 255 : 150;
      }
    l->WindowImages.Items.push_back(image);
    box.CalcTxtLayoutRect(l);
  }

  Scene() {
    box.CreateScreen(640, 480);
    box.Font->Name = kGothic;
    box.Font->Height = -23;
    // The names are Shift-JIS bytes and must match the windows that the scenario's L lines select.
    Layout("\x83\x81\x83\x43\x83\x93", 15, 353, 610, 120);  // メイン
    Layout("\x83\x54\x83\x75", 30, 2, 580, 110);            // サブ
    Layout("SELECT1", 54, 184, 532, 40);
    Layout("SELECT2", 54, 248, 532, 40);
    box.CreateFontCash(1024);
    player.SetDIBBox(&box);
    // The handlers, like the box above, are passed by address, so a Scene must stay where it was
    // built; the static in TheScene sees to that.
    player.OnOpenFile = TOpenFileEvent::Functor(&member);
    player.OnOpenCG = TOpenCGEvent::Functor(&picture);

    Write(dir + "/hall.bmp", tools::CompressedBitmapRecord(tools::MakePhotoImage(640, 480, 24, 1)));
    Write(dir + "/room.bmp", tools::CompressedBitmapRecord(Placed(tools::MakePhotoImage(640, 480, 24, 2), 0, 10)));
    Write(dir + "/lamp.bmp", tools::BitmapRecord(Placed(tools::MakePhotoImage(160, 240, 24, 3), 40, 60)));
    Write(dir + "/vase.bmp", tools::BitmapRecord(Placed(tools::MakePhotoImage(120, 200, 32, 4), 400, 80)));
    std::vector<tools::MbfEntry> images;
    for (int i = 0; i < 4; ++i)
      images.push_back(tools::SolidEntry("i" + std::to_string(i), 60, 40, 100 + 120 * i, 300, 0x102030u * (i + 1), 32, 200));
    if (!tools::SaveMbf(dir + "/ov.mbf", images)) std::abort();
    tools::BitmapImage part = tools::MakeImage(40, 40, 32);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) part.Set(x, y, 20, 200, 240, 255);
    tools::BalSet set;
    set.Parts = {{500, 200, 0x30, true, tools::BitmapRecord(part)}};
    set.Cels = {{"c", {{0, 0, 0}}}};
    set.Sequences = {{"talk", {{1, 0, 2, {4096, 4096, 0, 0, 0}}, {3, 0, 0, {4096, 4096, 0, 0, 0}}}}};
    if (!tools::SaveBal(dir + "/mouth.bal", set)) std::abort();

    TScenarioWriter w;
    // The counts checked below follow from this text: four G lines give the picture layers, the
    // two L lines the windows, four PM and one PA the five overlays, and two ? and two $ choices
    // the four buttons. Change them together.
    const std::string source =
        "~chapter m\n.load ov.mbf\nG hall,quick\nG room,quick\nG lamp,quick\nG vase,quick\n"
        "Lメイン\n%ミカ\n\t一行目の台詞、少し長めに書いてある。\n\t二行目の台詞。\nLサブ\n\t上の窓にも文がある。\n"
        "PM ov.i0\nPM ov.i1\nPM ov.i2\nPM ov.i3\nPA mouth.talk\n"
        "?一つ目の道,a\n?二つ目の道,b\n$[0,0,0,50]\n$戻る,c,サブ\n$進む,d,サブ\n.sleep\n";
    if (!w.Compile(source)) std::abort();
    const std::string scb = dir + "/MORVANEL.SCB";
    if (!w.Save(scb) || !player.LoadScenario(scb)) std::abort();
    player.NewGame("m");
    // Clicks through the waiting states in place of a user. The bound of 500 steps keeps a
    // scenario that never idles from hanging the run; the check after the loop then aborts.
    for (int i = 0; i < 500 && player.State != psIdle; ++i) {
      if (player.State == psClickWait || player.State == psClickMark || player.State == psPageMark) player.Advance();
      player.Step(true);
    }
    const tagSCENESTATE& s = player.SceneState;
    if (player.State != psIdle || s.CGCount != 4 || s.WindowCount != 2 || s.PartsCount != 5 || s.ButtonCount != 4) {
      std::fprintf(stderr, "the scene is not what it should be: %d %d %d %d %d\n", player.State, s.CGCount,
                   s.WindowCount, s.PartsCount, s.ButtonCount);
      std::abort();
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

template <class F>
void Timed(benchmark::State& state, F&& f) {
  // Wall time around the whole loop, divided by the iterations and by the frame. 100 iterations in
  // 0.33 s are 3.3 ms each, which reports 10%.
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) f();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  state.counters["frame%"] = 100.0 * took.count() / static_cast<double>(state.iterations()) / kFrame;
}

void TimedSaves(benchmark::State& state, const std::string& slot) {
  Scene& s = TheScene();
  Timed(state, [&] {
    if (!s.player.SaveGame(slot, "bench")) std::abort();
    s.player.Suspended = false;
  });
}

// The benchmarks write to differently numbered slots, so none overwrites another's file.
void BM_SaveGame(benchmark::State& state) { TimedSaves(state, MemoryPath() + "/MORVANEL1.Sav"); }
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMicrosecond);

void BM_SaveGameWithDiskSync(benchmark::State& state) { TimedSaves(state, TheScene().dir + "/MORVANEL2.Sav"); }
BENCHMARK(BM_SaveGameWithDiskSync)->Unit(benchmark::kMicrosecond);

void BM_BuildSaveImage(benchmark::State& state) {
  Scene& s = TheScene();
  Timed(state, [&] {
    s.player.BuildSaveImage("bench");
    s.player.Suspended = false;
  });
}
BENCHMARK(BM_BuildSaveImage)->Unit(benchmark::kMicrosecond);

// The slot is written once, before the clock starts, and each iteration then loads that same file
// over the scene already in the player.
void BM_LoadGame(benchmark::State& state) {
  Scene& s = TheScene();
  const std::string slot = MemoryPath() + "/MORVANEL3.Sav";
  if (!s.player.SaveGame(slot, "bench")) std::abort();
  s.player.Suspended = false;
  Timed(state, [&] {
    if (!s.player.LoadGame(slot)) std::abort();
  });
  const tagSCENESTATE& st = s.player.SceneState;
  // Checked after the timed loop, so it costs the result nothing. Beside the counts in SceneState
  // it looks at the player's own Buttons and Animations; the one animation expected is mouth.talk.
  if (st.CGCount != 4 || st.WindowCount != 2 || st.PartsCount != 5 || s.player.Buttons.size() != 4 ||
      s.player.Animations.size() != 1)
    state.SkipWithError("the load did not rebuild the scene");
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMicrosecond);

}  // namespace
