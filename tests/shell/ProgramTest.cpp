// The built game program as a user starts it: its help, a wrong use of its test options, no
// display to show its window on, files passed to it, the signals that end it, and a scripted
// headless run of the sample game.
#include <gtest/gtest.h>

#include "GameKit.h"
#include "common/Program.h"

namespace {

// The program's own world: the registry line of the test's world, its own lock folder.
std::vector<std::pair<std::string, std::string>> Env(const SampleGame& game, const char* headless) {
  const std::string home = game.world.dir.path + "/config-home";
  if (!std::filesystem::exists(home + "/morvanel")) {
    std::filesystem::create_directories(home);
    std::filesystem::copy(game.world.dir.path + "/config", home + "/morvanel", std::filesystem::copy_options::recursive);
  }
  return {{"MORVANEL_HEADLESS", headless}, {"XDG_CONFIG_HOME", home}, {"XDG_RUNTIME_DIR", game.world.dir.path + "/run"}};
}

}  // namespace

TEST(Program, HelpAWrongCommandLineAndNoDisplay) {
  SampleGame game;
  auto help = RunProgram(MORVANEL_EXE, {"--help"}, game.world.dir.path, {}, game.world.dir.path);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--script FILE"), std::string::npos);
  auto wrong = RunProgram(MORVANEL_EXE, {"--script"}, game.world.dir.path, {}, game.world.dir.path);
  EXPECT_EQ(wrong.exitCode, 64);
  EXPECT_NE(wrong.err.find("--script needs a value"), std::string::npos);
  // No display at all: the program says so and ends, rather than play where nobody sees it.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"MORVANEL_HEADLESS", "0"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""},
      {"XDG_CONFIG_HOME", game.world.dir.path + "/config-home"}, {"XDG_RUNTIME_DIR", game.world.dir.path + "/run"}};
  auto none = RunProgram(MORVANEL_EXE, {}, game.world.dir.path, env, game.world.dir.path);
  EXPECT_EQ(none.exitCode, 2) << none.err;
  EXPECT_NE(none.err.find("no window can be opened"), std::string::npos) << none.err;
}

TEST(Program, AScriptedHeadlessRunOfTheSampleGame) {
  SampleGame game;
  // The registry of the world, as the program finds it.
  const std::string script = game.world.dir.path + "/script.txt";
  std::ofstream(script) << "through\nshot title\nclick 510 257\nuntil click\nclose\n";
  auto run = RunProgram(MORVANEL_EXE, {"--script", script, "--record", "out"}, game.world.dir.path, Env(game, "1"),
                        game.world.dir.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string out = game.world.dir.path + "/out";
  ExpectFrame(out + "/title.png", "story_title");
  EXPECT_EQ(ReadText(out + "/files/MorvanelX.SAV").size(), 3072u);
  EXPECT_NE(run.err.find("ゲームを終了します。"), std::string::npos);
}

// Ended from outside (the desktop's terminate, a terminal's Ctrl+C or hang-up) while the game
// runs: it ends at once as a confirmed quit, the settings written, without a question nobody
// would answer. Files passed to the program (a file manager's) change nothing of a plain start.
TEST(Program, ASignalEndsTheGameAtOnceAsAConfirmedQuitAndFilesPassedToItAreIgnored) {
  struct Case {
    int signal;
    std::vector<std::string> args;
  } const cases[] = {{SIGTERM, {"/home/me/Pictures/moon.png", "--fullscreen"}}, {SIGINT, {}}, {SIGHUP, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    SampleGame game;
    const ProgramSignal sig{c.signal, 2500, 5000};
    auto run = RunProgram(MORVANEL_EXE, c.args, game.world.dir.path, Env(game, "1"), game.world.dir.path, &sig);
    EXPECT_EQ(run.killedBy, 0);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LT(run.endMs, 2000);
    EXPECT_EQ(run.err.find("ゲームを終了します"), std::string::npos) << run.err;
    EXPECT_EQ(ReadText(game.world.inst + "/MorvanelX.SAV").size(), 3072u);
    for (const auto& a : c.args) EXPECT_NE(run.err.find("ignored argument " + a), std::string::npos) << run.err;
  }
}
