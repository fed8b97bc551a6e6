// The sample game played through the program's own entry, headless, by a script of clicks and
// keys: the frames at chosen moments against reference pictures, the sound the device was
// asked for, the messages shown and the files written.
#include <gtest/gtest.h>

#include <cstring>

#include "GameKit.h"
#include "tools/ArchiveWriter.h"

namespace {

// The whole story: the prologue, the title, the first chapter with a quick save from the
// command bar, the map with the library and its books and the garden, the attic, the music
// box and the window, the ending, and a confirmed quit.
const char* const kStory = R"(
through                 # the prologue, to the title
shot title
click 510 257           # はじめから
until click
key RETURN
until click
key RETURN
until click
shot chapter1
click 587 392           # Q.SAVE on the command bar
frames 10
through                 # the rest of the first chapter, to the map
shot map
click 210 185           # 書庫
through
click 205 415           # 料理
through
click 445 415           # 日記
through
click 500 390           # 庭園
through
click 430 170           # 屋根裏
through
shot choice
click 300 205           # オルゴールを開ける
through
click 300 205           # もう一度聴く
through
click 300 269           # 窓の外を見る
through
until end
shot ending
close
)";

const tools::SampleFile* SampleFile(const std::string& name) {
  for (const auto& f : SampleFiles())
    if (f.Name == name) return &f;
  return nullptr;
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Bytes of sound in the voice pack's wave of that key when it is plain PCM: what the device's
// buffer holds.
uint32_t VoiceBytes(const tools::VoiceKey& key) {
  const std::vector<uint8_t>& v = SampleFile("MORVANEL.vpk")->Bytes;
  for (uint32_t i = 0, n = U32(v, 8); i < n; ++i) {
    const size_t e = 32 + i * 20;
    if (std::memcmp(&v[e], key.data(), 10) != 0) continue;
    bool pcm = false;
    for (size_t at = U32(v, e + 12) + 12; at + 8 <= v.size(); at += 8 + U32(v, at + 4)) {
      if (std::memcmp(&v[at], "fmt ", 4) == 0) pcm = (v[at + 8] | v[at + 9] << 8) == 1;
      if (std::memcmp(&v[at], "data", 4) == 0) return pcm ? U32(v, at + 4) : 0;
    }
  }
  return 0;
}

// The volumes one buffer was given, in order.
std::vector<int> Volumes(const std::vector<std::string>& log, const std::string& buffer) {
  std::vector<int> out;
  const std::string tag = " volume " + buffer + " ";
  for (const auto& l : log)
    if (size_t at = l.find(tag); at != std::string::npos) out.push_back(std::stoi(l.substr(at + tag.size())));
  return out;
}

}  // namespace

TEST(GameRun, TheStoryPlayedByClicksAndKeys) {
  SampleGame game;
  ASSERT_EQ(game.Run(kStory), 0);

  // What the player saw at the waits the script stopped at.
  for (const char* shot : {"title", "chapter1", "map", "choice", "ending"})
    ExpectFrame(game.record + "/" + shot + ".png", std::string("story_") + shot);

  // The quit question, answered OK, and nothing else.
  EXPECT_EQ(game.Log("messages.log"), std::vector<std::string>{"box okcancel answered ok: ゲームを終了します。"});
  // Heel in the garden (mode 1), back to the arrow when the mode ends.
  EXPECT_EQ(game.Count("run.log", ": cursor 5"), 1);
  EXPECT_GE(game.Count("run.log", ": cursor -2"), 2);
  EXPECT_EQ(game.Count("run.log", "ran out"), 0);

  const auto sound = game.Log("sound.log");
  // The first voices of the story, each from its own wave of the pack.
  for (auto key : {tools::MakeVoiceKey("HAZU", 1, 1, 1), tools::MakeVoiceKey("SAKA", 1, 2, 1),
                   tools::MakeVoiceKey("HAZU", 1, 2, 3)}) {
    const uint32_t bytes = VoiceBytes(key);
    ASSERT_GT(bytes, 0u);
    EXPECT_GE(game.Count("sound.log", "22050/16/1 " + std::to_string(bytes) + " "), 1)
        << std::string(key.begin(), key.begin() + 4) << " " << bytes;
  }
  // The chime at 60 of 100: 2000 ln 0.6 hundredths of a decibel.
  EXPECT_GE(game.Count("sound.log", " -1021"), 1);
  // Music plays in a loop, and a fade takes it down step by step over about 50 frames.
  EXPECT_GE(game.Count("sound.log", " play #2 loop"), 1);
  size_t longest = 0;
  for (int id = 2; id < 200; ++id) {
    auto v = Volumes(sound, "#" + std::to_string(id));
    size_t run = 1;
    for (size_t i = 1; i < v.size(); ++i) {
      run = v[i] < v[i - 1] ? run + 1 : 1;
      longest = std::max(longest, run);
    }
  }
  EXPECT_GE(longest, 40u);

  // The settings file of the confirmed quit: whole, with the chapters seen.
  const std::string settings = game.Written("MorvanelX.SAV");
  ASSERT_EQ(settings.size(), 3072u);
  EXPECT_EQ(settings.substr(0, 4), "MOR0");
  int chaptersSeen = 0;
  for (size_t i = 1536; i < 2048; ++i) chaptersSeen += settings[i] != 0;
  EXPECT_GE(chaptersSeen, 5);
  int picturesSeen = 0;
  for (size_t i = 512; i < 1536; ++i) picturesSeen += settings[i] != 0;
  EXPECT_GT(picturesSeen, 5);
  // The quick save from the command bar holds the chapter it was made in.
  const std::string quick = game.Written("MORVANELQ.SAV");
  ASSERT_GT(quick.size(), 324u);
  EXPECT_EQ(quick.substr(0, 4), "MOR0");
  EXPECT_EQ(quick.substr(4, quick.find('\0', 4) - 4), Sj("第一章"));
}

// A second start on what the first left: the settings are read back, so the prologue that the
// first chapter's mark hides is passed over and the title comes at once.
TEST(GameRun, ASecondStartReadsWhatTheFirstWrote) {
  SampleGame game;
  ASSERT_EQ(game.Run("through\nclick 510 257\nuntil click\nclose\n"), 0);
  ASSERT_EQ(game.Written("MorvanelX.SAV").size(), 3072u);
  ASSERT_EQ(game.Run("until choice\nshot title\nclose\n"), 0);
  auto run = game.Log("run.log");
  ASSERT_FALSE(run.empty());
  // The title waits for its choice within half a second; the prologue alone takes two.
  bool early = false;
  for (const auto& l : run)
    if (l.find("shot title") != std::string::npos) early = std::stoi(l) < 500;
  EXPECT_TRUE(early);
}

// The quit confirmed while the music and a voice play: everything is let go in its order (the
// player, whose stop still reaches the media player, before the media player and its threads).
TEST(GameRun, QuitWhileAVoiceAndMusicPlay) {
  SampleGame game;
  ASSERT_EQ(game.Run("through\nclick 510 257\nuntil click\nkey RETURN\nuntil click\nclose\n"), 0);
  const uint32_t bytes = VoiceBytes(tools::MakeVoiceKey("HAZU", 1, 1, 1));
  ASSERT_EQ(game.Count("sound.log", "22050/16/1 " + std::to_string(bytes) + " "), 1);
  // The voice and the music were still playing at the question: both stopped and released.
  auto sound = game.Log("sound.log");
  std::string voice;
  for (const auto& l : sound)
    if (l.find(" 22050/16/1 " + std::to_string(bytes) + " ") != std::string::npos)
      voice = l.substr(l.find('#'), l.find(' ', l.find('#')) - l.find('#'));
  ASSERT_FALSE(voice.empty());
  const auto played = std::find_if(sound.begin(), sound.end(), [&](const std::string& l) {
    return l.find(" play " + voice) != std::string::npos;
  });
  ASSERT_NE(played, sound.end());
  EXPECT_GE(game.Count("sound.log", " release " + voice), 1);
  EXPECT_GE(game.Count("sound.log", " release #2"), 1);
  EXPECT_EQ(game.Written("MorvanelX.SAV").size(), 3072u);
}

// Ctrl held from the first page skips the rest of the first chapter: the key's repeats pass the
// click marks, the pages go by without their voices, and the map's choice comes within seconds
// of game time (the chapter read at its pace takes over a minute); let go, skipping stops.
TEST(GameRun, HoldingCtrlSkipsToTheNextChoice) {
  SampleGame game;
  ASSERT_EQ(game.Run("through\nclick 510 257\nuntil click\nkeydown CONTROL\nuntil choice\nshot skipped\n"
                     "keyup CONTROL\nframes 5\nclose\n"),
            0);
  EXPECT_EQ(game.Count("run.log", "ran out"), 0);
  int pressed = -1, skipped = -1;
  for (const auto& l : game.Log("run.log")) {
    if (l.find(": keydown 17") != std::string::npos) pressed = std::stoi(l);
    if (l.find(": shot skipped") != std::string::npos) skipped = std::stoi(l);
  }
  ASSERT_GE(pressed, 0);
  ASSERT_GT(skipped, pressed);
  EXPECT_LT(skipped - pressed, 10000);
  // The first chapter's voices were passed over with their pages.
  for (auto key : {tools::MakeVoiceKey("HAZU", 1, 1, 1), tools::MakeVoiceKey("SAKA", 1, 2, 1)})
    EXPECT_EQ(game.Count("sound.log", "22050/16/1 " + std::to_string(VoiceBytes(key)) + " "), 0);
}

// The title's ギャラリー opens the gallery's menu at once (no click on a black screen first),
// and its もどる button, a picture button, takes the game back to the title (by the prologue,
// which plays until the first chapter was seen).
TEST(GameRun, TheGalleryOpensAtOnceAndItsBackButtonReturnsToTheTitle) {
  SampleGame game;
  ASSERT_EQ(game.Run("through\nmove 510 345\nwait 300\nclick 510 345\nuntil choice\nshot gallery\n"
                     "click 580 445\nthrough\nclose\n"),
            0);
  EXPECT_EQ(game.Count("run.log", "ran out"), 0);
  EXPECT_EQ(game.Count("run.log", "the game waits for a choice in ギャラリー"), 1);
  EXPECT_EQ(game.Count("run.log", "the game waits for a choice in スタート"), 2);  // 'through' and the return
  int clicked = -1, menu = -1;
  for (const auto& l : game.Log("run.log")) {
    if (l.find(": down 510 345") != std::string::npos) clicked = std::stoi(l);
    if (l.find("for a choice in ギャラリー") != std::string::npos) menu = std::stoi(l);
  }
  EXPECT_LT(menu - clicked, 1000);
}
