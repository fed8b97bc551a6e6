// The built game program as a user starts it: its help, a wrong command line, no display to
// show its window on, and a scripted headless run of the sample game.
#include <gtest/gtest.h>

#include "GameKit.h"
#include "common/Program.h"

TEST(Program, HelpAWrongCommandLineAndNoDisplay) {
  SampleGame game;
  auto help = RunProgram(MORVANEL_EXE, {"--help"}, game.world.dir.path, {}, game.world.dir.path);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--script FILE"), std::string::npos);
  auto wrong = RunProgram(MORVANEL_EXE, {"--scrpit", "x"}, game.world.dir.path, {}, game.world.dir.path);
  EXPECT_EQ(wrong.exitCode, 64);
  EXPECT_NE(wrong.err.find("unknown argument --scrpit"), std::string::npos);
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
  const std::vector<std::pair<std::string, std::string>> env = {
      {"MORVANEL_HEADLESS", "1"}, {"XDG_CONFIG_HOME", game.world.dir.path + "/config-home"},
      {"XDG_RUNTIME_DIR", game.world.dir.path + "/run"}};
  ::mkdir((game.world.dir.path + "/config-home").c_str(), 0755);
  std::filesystem::copy(game.world.dir.path + "/config", game.world.dir.path + "/config-home/morvanel",
                        std::filesystem::copy_options::recursive);
  auto run = RunProgram(MORVANEL_EXE, {"--script", script, "--record", "out"}, game.world.dir.path, env,
                        game.world.dir.path);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string out = game.world.dir.path + "/out";
  ExpectFrame(out + "/title.png", "story_title");
  EXPECT_EQ(ReadText(out + "/files/MorvanelX.SAV").size(), 3072u);
  EXPECT_NE(run.err.find("ゲームを終了します。"), std::string::npos);
}
