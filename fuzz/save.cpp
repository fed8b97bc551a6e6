// Save files, loaded by the scene player of the started game as the save/load dialog loads a
// slot: the dialog lists the slots and shows the slot's header and thumbnail, the player checks
// the file and rebuilds the scene from it (pictures from the image archive, menus, overlays and
// buttons from the resource archive), then the game is played on with the mouse over its
// buttons. A file that is refused leaves the running game as it was; one that loads saves to a
// file that loads. Each input starts from the same game, loaded from a save made at start.
//
// The input is a save file without its thumbnail and its zero tail (see GameKit.h).
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "GameKit.h"
#include "media/Mediaplay.h"
#include "sceneplayer/Sceaneplayer.h"

namespace {

fuzz::Game* g_game;
// The game every input starts from, and the tables a load leaves alone.
std::vector<uint8_t> g_base;
struct Tables {
  uint8_t Flags[sizeof TSceanePlayer::Flags];
  int16_t Registers[kRegisterCount];
  uint8_t CGSeen[sizeof TSceanePlayer::CGSeen];
  uint8_t ChapterSeen[sizeof TSceanePlayer::ChapterSeen];
  uint8_t ReadMarks[sizeof TSceanePlayer::ReadMarks];
} g_tables;

void KeepTables(const TSceanePlayer& p, Tables& t) {
  std::memcpy(t.Flags, p.Flags, sizeof t.Flags);
  std::memcpy(t.Registers, p.Registers, sizeof t.Registers);
  std::memcpy(t.CGSeen, p.CGSeen, sizeof t.CGSeen);
  std::memcpy(t.ChapterSeen, p.ChapterSeen, sizeof t.ChapterSeen);
  std::memcpy(t.ReadMarks, p.ReadMarks, sizeof t.ReadMarks);
}

void PutTables(TSceanePlayer& p, const Tables& t) {
  std::memcpy(p.Flags, t.Flags, sizeof t.Flags);
  std::memcpy(p.Registers, t.Registers, sizeof t.Registers);
  std::memcpy(p.CGSeen, t.CGSeen, sizeof t.CGSeen);
  std::memcpy(p.ChapterSeen, t.ChapterSeen, sizeof t.ChapterSeen);
  std::memcpy(p.ReadMarks, t.ReadMarks, sizeof t.ReadMarks);
}

TSceanePlayer& Player() { return *g_game->form->Player; }

// The music's stream thread decodes whenever the sound device asks for more; it is stopped
// before an input returns, so that libFuzzer's leak check never runs while it allocates (a
// check made while another thread is inside an allocation can take the new buffer for a
// leak). The stop's wait runs on the fuzz clock and can be over before a refill is: a thread
// it leaves running is waited for here in real time.
int Done() {
  if (TMediaPlay* m = g_game->form->Media) {
    m->StopWSM();
    m->ReapWSMOrphans(2000);
  }
  fuzz::DropMessages();
  return 0;
}

// What a refused load must leave as it was.
struct Running {
  std::unique_ptr<tagSCENESTATE> State = std::make_unique<tagSCENESTATE>();
  std::string Chapter;
  size_t Cursor = 0, Calls = 0, Buttons = 0;
  int PlayerState = 0;
  bool Suspended = false;
  explicit Running(const TSceanePlayer& p)
      : Chapter(p.ChapterName), Cursor(p.Cursor), Calls(p.CallStack.size()), Buttons(p.Buttons.size()),
        PlayerState(p.State), Suspended(p.Suspended) {
    std::memcpy(State.get(), &p.SceneState, sizeof *State);
  }
  bool Same(const TSceanePlayer& p) const {
    return std::memcmp(State.get(), &p.SceneState, sizeof *State) == 0 && Chapter == p.ChapterName &&
           Cursor == p.Cursor && Calls == p.CallStack.size() && Buttons == p.Buttons.size() &&
           PlayerState == p.State && Suspended == p.Suspended;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  g_game = new fuzz::Game;
  // The game goes before the statics its threads wait on: the music's stream thread still
  // waits on the platform's event variable, which an exit would otherwise destroy under it.
  std::atexit([] {
    delete g_game;
    g_game = nullptr;
  });
  FUZZ_EXPECT(g_game->Started());
  TSceanePlayer& p = Player();
  p.NewGame("\x91\xe6\x88\xea\x8f\xcd");  // 第一章
  fuzz::PlaySteps(p, 40);
  FUZZ_EXPECT(p.SaveGame("base.sav", "base"));
  g_base = fuzz::ReadAll(fuzz::GamePath("base.sav"));
  FUZZ_EXPECT(p.LoadGame("base.sav"));
  KeepTables(p, g_tables);
  fuzz::DropMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TSceanePlayer& p = Player();
  fuzz::Write("game/base.sav", g_base.data(), g_base.size());
  FUZZ_EXPECT(p.LoadGame("base.sav"));
  PutTables(p, g_tables);

  const std::vector<uint8_t> file = fuzz::SaveFileFromInput(data, size, static_cast<size_t>(p.ThumbSize));
  fuzz::Write("game/MORVANEL0.Sav", file.data(), file.size());
  // The dialog lists the slots and selects the newest, the only one.
  SaveLoadForm->RefreshList();
  SaveLoadForm->SelectSlot(0);

  const Running before(p);
  if (!p.LoadGame("MORVANEL0.Sav")) {
    FUZZ_EXPECT(before.Same(p));
    return Done();
  }
  // What was loaded saves, and that file loads.
  FUZZ_EXPECT(p.SaveGame("again.sav", "again"));
  FUZZ_EXPECT(p.LoadGame("again.sav"));

  // The mouse over each button the file made, a click on the first, and the game played on.
  std::vector<std::pair<int, int>> points;
  for (const tagSBUTTON* b : p.Buttons) points.emplace_back((b->Left + b->Right) / 2, (b->Top + b->Bottom) / 2);
  for (auto [x, y] : points) p.MouseMove(0, x, y);
  if (!points.empty()) p.MouseDown(mbLeft, 0, points[0].first, points[0].second);
  fuzz::PlaySteps(p, 20);
  return Done();
}
