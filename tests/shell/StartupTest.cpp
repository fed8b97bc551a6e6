// Start-up and shutdown of the game program: the lock, every missing file's message, a
// machine without sound, the settings record through a start and a quit, the quit question,
// the message font, what start-up wires together, and an aborted start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "GameKit.h"
#include "graphics/Dibbox.h"
#include "media/Mediaplay.h"
#include "platform/Window.h"
#include "sceneplayer/Sceaneplayer.h"
#include "sceneplayer/Tmenuman.h"
#include "shell/Tarcfiles.h"
#include "tools/ArchiveWriter.h"

namespace {

// In the log a line break is written as a backslash and an n, which keeps each message on one
// line; hence the doubled backslash in these strings.
const std::string kMissingFiles =
    "message: ゲームの実行に必要なファイルが不足しています。\\n霧月館のインストールをやりなおしてください。";
const std::string kNoSound =
    "message: DirectSoundが初期化できません。\\nゲームを起動しますが、BGM、音声は再生されません";
const std::string kQuitOk = "box okcancel answered ok: ゲームを終了します。";

// Builds the record from raw offsets instead of the settings writer, so these tests also hold the
// program to the byte layout. Everything not set here is zero, and change runs last so that it can
// override any of the values.
std::vector<uint8_t> Settings(const std::function<void(std::vector<uint8_t>&)>& change) {
  std::vector<uint8_t> s(3072, 0);
  std::memcpy(s.data(), "MOR0", 4);
  s[8] = 1;                                          // message speed
  s[13] = 4;                                         // auto speed
  // The record holds the face name in code page 932, so the UTF-8 literal is converted first. The
  // zeros behind it end the name.
  const std::string font = Sj("ＭＳ ゴシック");
  std::memcpy(&s[14], font.data(), font.size());
  s[80] = 90, s[82] = 100, s[84] = 100;              // volumes
  s[93] = 1;                                         // no skip
  change(s);
  return s;
}

}  // namespace

// The two failures have different exit codes: 1 when the lock is already held, 0 when it can't be
// created. In both the run log stays empty, so the program ended before it logged anything.
TEST(Startup, AnotherInstanceEndsWithOneAndALockThatCannotBeMadeWithZero) {
  SampleGame game;
  platform::InstanceLock held;
  ASSERT_EQ(held.Create("Morvanel-Drovik-Game"), platform::LockResult::Created);
  EXPECT_EQ(game.Run("close\n"), 1);
  EXPECT_TRUE(game.Log("run.log").empty());
  // Released before the second run; otherwise that run would meet the held lock again and not the
  // missing folder.
  held.Release();
  platform::SetLockFolder(game.world.dir.path + "/no such folder");
  EXPECT_EQ(game.Run("close\n"), 0);
  EXPECT_TRUE(game.Log("run.log").empty());
}

// The scenario, the archive and the effects share one message, shown once even when two are gone.
// Images and voices ask for the disc instead; cancelling ends the start for the images but lets it
// go on for the voices. Missing music ends it with a message of its own.
TEST(Startup, EachMissingFileHasItsMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> remove;
    std::string answers;
    std::vector<std::string> messages;  // before the quit question, when the game starts
    bool starts;
  } cases[] = {
      {"the scenario", {"MORVANEL.SCB"}, "", {kMissingFiles}, false},
      {"the archive", {"MORVANEL.ARC"}, "", {kMissingFiles}, false},
      {"the effects", {"MORVANEL.WRC"}, "", {kMissingFiles}, false},
      {"archive and effects: one message", {"MORVANEL.ARC", "MORVANEL.WRC"}, "", {kMissingFiles}, false},
      {"the image archive, cancelled", {"MORVANEL.BMX"}, "answer cancel\n",
       {"box okcancel answered cancel: 画像データがありません。霧月館のＣＤを挿入してください"}, false},
      {"the voices, cancelled: no voices", {"MORVANEL.vpk"}, "answer cancel\n",
       {"box okcancel answered cancel: 音声データがありません。霧月館のＣＤを挿入してください"}, true},
      {"the music", {"MORVANEL.WSM"}, "", {"message: 音楽データファイル[MORVANEL.WSM]が見つかりません"}, false},
  };
  for (const auto& c : cases) {
    SampleGame game;
    // A failed unlink means the sample game did not have the file, and the case would then test an
    // ordinary start.
    for (const auto& name : c.remove) ASSERT_EQ(::unlink(game.world.Path("inst", name).c_str()), 0) << name;
    // The answer stands first in the script so that it is ready when the box opens during
    // start-up. The exit code is 0 for ended starts too, so only the logs and the written file
    // tell the two apart.
    EXPECT_EQ(game.Run(c.answers + "through\nclose\n"), 0) << c.what;
    auto messages = c.messages;
    if (c.starts) messages.push_back(kQuitOk);
    // Both sides are sorted, so the comparison is about which messages appeared and how often, not
    // about their order in the log.
    std::sort(messages.begin(), messages.end());
    auto got = game.Log("messages.log");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, messages) << c.what;
    // An ended start runs no frame and writes no settings.
    EXPECT_EQ(game.Count("run.log", "frame 1:") > 0, c.starts) << c.what;
    // The quit of a finished game writes the full 3072 bytes. A start that ended early must leave
    // nothing, or the next start would find settings no one chose.
    EXPECT_EQ(game.Written("MorvanelX.SAV").size(), c.starts ? 3072u : 0u) << c.what;
    if (c.starts) {
      EXPECT_EQ(game.Count("sound.log", "22050/16/1"), 0) << c.what;  // no voice played
    }
  }
}

TEST(Startup, AnInstallFolderThatIsGoneIsReportedAndNothingStarts) {
  SampleGame game;
  // Points the registry's InstPath at a folder that was not created, while the sample game itself
  // stays where it is.
  game.world.SetInstPath(game.world.dir.path + "/gone");
  // The program's own folder holds no game: only the registry's folder counts.
  EXPECT_EQ(game.Run("through\nclose\n"), 0);
  auto messages = game.Log("messages.log");
  // Checked with an assertion because the next line indexes the first message. Only the start of
  // its text is compared, as a temporary folder's path differs from run to run.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("インストールフォルダ["), std::string::npos) << messages[0];
  EXPECT_EQ(game.Count("run.log", "frame 1:"), 0);
}

// Checked twice: a scripted run shows that the game is playable and creates no sound, then a form
// started in this process shows which parts were left unconnected.
TEST(Startup, WithoutASoundDeviceTheGameRunsSilent) {
  SampleGame game;
  EXPECT_EQ(game.Run("nosound\nthrough\nshot title\nclick 510 257\nuntil click\nclose\n"), 0);
  EXPECT_EQ(game.Log("messages.log"), (std::vector<std::string>{kQuitOk, kNoSound}));
  EXPECT_EQ(game.Count("sound.log", "create"), 0);
  // The game itself goes on: the title, then the first chapter's first words.
  EXPECT_EQ(game.Count("run.log", "ran out"), 0);
  ExpectFrame(game.record + "/title.png", "story_title");

  StartedForm silent(false);
  TMainForm& f = *silent.form;
  ASSERT_TRUE(f.Media && f.Player);
  EXPECT_FALSE(f.Media->DirectSoundOn);
  // Music and sound events stay unbound and no voices or effects are counted, yet the voice event
  // is bound even without a device, so the player can still call it.
  EXPECT_FALSE(f.Player->OnMusic);
  EXPECT_FALSE(f.Player->OnSound);
  EXPECT_TRUE(f.Player->OnVoice);
  EXPECT_TRUE(f.Media->OnVoiceEnd);
  EXPECT_EQ(f.VoiceCount, 0);
  EXPECT_EQ(f.WRCCount, 0);
  EXPECT_EQ(ui::TakeShowMessageLog().size(), 1u);
}

// A start followed by a quit must hand back what it does not own. Only offset 95 is expected to
// change among the bytes checked; the rest must come through the read, the start and the write.
TEST(Startup, TheSettingsRecordSurvivesAStartAndAQuit) {
  SampleGame game;
  // Bytes nobody reads, and the seen tables, as an older run left them.
  const std::vector<size_t> unread = {4, 5, 6, 7, 9, 11, 86, 87, 88, 89, 90, 91, 96, 97, 99, 300, 511};
  auto before = Settings([&](std::vector<uint8_t>& s) {
    // Gives values from 0xA0 to 0xBE, such as 0xB5 at offset 300, since 300 % 31 is 21. None is
    // zero, so a cleared byte can't pass for a kept one.
    for (size_t at : unread) s[at] = static_cast<uint8_t>(0xA0 + at % 31);
    s[95] = 0x77;
    s[512 + 1000] = 1;   // a picture seen
    s[1536 + 500] = 1;   // a chapter seen
    // Offset 3071, the last byte of the file, with its top bit set: it catches both a record
    // written short and a sign error.
    s[2048 + 1023] = 0x80;
  });
  game.world.Put("inst", "MorvanelX.SAV", before);
  ASSERT_EQ(game.Run("through\nclose\n"), 0);
  const std::string after = game.Written("MorvanelX.SAV");
  ASSERT_EQ(after.size(), 3072u);
  for (size_t at : unread) EXPECT_EQ(static_cast<uint8_t>(after[at]), before[at]) << at;
  EXPECT_EQ(after[95], 0);
  EXPECT_EQ(after[512 + 1000], 1);
  EXPECT_EQ(after[1536 + 500], 1);
  EXPECT_EQ(static_cast<uint8_t>(after[2048 + 1023]), 0x80);
  // The whole 64-byte name field from offset 14, padding included, and not just the text up to the
  // first NUL.
  EXPECT_EQ(std::memcmp(after.data() + 14, before.data() + 14, 64), 0);
}

TEST(Startup, CancelAtTheQuitWritesNothingAndTheGameGoesOn) {
  SampleGame game;
  auto before = Settings([](std::vector<uint8_t>&) {});
  game.world.Put("inst", "MorvanelX.SAV", before);
  // The script goes on for 30 frames after the refused close and takes a picture, which only works
  // while the game is running. Run gives 3 here, not the 0 of a completed close.
  EXPECT_EQ(game.Run("through\nanswer cancel\nclose\nframes 30\nshot after\n"), 3);
  EXPECT_EQ(game.Log("messages.log"), std::vector<std::string>{"box okcancel answered cancel: ゲームを終了します。"});
  EXPECT_EQ(game.Count("run.log", "shot after"), 1);
  const std::string now = game.Written("MorvanelX.SAV");
  EXPECT_EQ(now, std::string(before.begin(), before.end()));

  // The question switches fast-forward off, whatever the answer.
  StartedForm started;
  TMainForm& f = *started.form;
  f.Player->SkipActive = true;
  // Queued before FormClose, which opens the box and needs the answer at once. The action starts
  // as caHide, so the caNone below must come from the handler.
  platform::QueueMessageBoxAnswer(platform::MessageAnswer::Cancel);
  ui::TCloseAction action = ui::caHide;
  f.FormClose(&f, action);
  EXPECT_EQ(action, ui::caNone);
  EXPECT_FALSE(f.Player->SkipActive);
}

TEST(Startup, ASmallDesktopAlwaysStartsFullScreen) {
  struct Case {
    int width, height;
    uint8_t fullScreen;
  } cases[] = {{640, 1024, 1}, {1024, 480, 1}, {641, 481, 0}, {1024, 768, 0}};
  for (const auto& c : cases) {
    SampleGame game;
    platform::Window::SetHeadlessDesktop(c.width, c.height);
    EXPECT_EQ(game.Run("through\nclose\n"), 0);
    // Put back before the checks, since a failed assertion leaves the test at once and the small
    // desktop would stay for whatever runs next.
    platform::Window::SetHeadlessDesktop(1024, 768);
    const std::string s = game.Written("MorvanelX.SAV");
    ASSERT_EQ(s.size(), 3072u);
    EXPECT_EQ(s[10], c.fullScreen) << c.width << "x" << c.height;
  }
}

// StartedForm is created here without running FormCreate, so the test can put its own settings
// file in place and then start the form itself.
TEST(Startup, AFaceNameNoFontCarriesFallsBackAndTheRecordKeepsIt) {
  StartedForm started(true, false);
  // Twelve letters and the NUL make 13 bytes, exactly the length of the default name they replace,
  // so nothing of that name is left behind.
  auto settings = Settings([](std::vector<uint8_t>& s) { std::memcpy(&s[14], "No Such Face\0", 13); });
  started.game.world.Put("inst", "MorvanelX.SAV", settings);
  TMainForm& f = *started.form;
  const int fonts = f.FontList->Count();
  f.FormCreate(&f);
  const std::string mincho = Sj("ＭＳ 明朝");
  EXPECT_EQ(f.MessageFont, mincho);
  // The fallback face was not in the list, so it is appended: the new index equals the old count.
  // The record still names the missing face, which would be used again once a font of that name is
  // installed.
  ASSERT_EQ(f.FontList->Count(), fonts + 1);
  EXPECT_EQ((*f.FontList)[f.FontIndex], mincho);
  EXPECT_EQ(f.FontIndex, fonts);
  EXPECT_STREQ(f.SystemData.FontName, "No Such Face");
  for (int i = 0; i < f.DIBBox->GetTxtLayoutCount(); ++i) EXPECT_EQ(f.DIBBox->GetTxtLayout(i)->Font->Name, mincho);

  // A face the list carries is taken, and the list stays as it was.
  StartedForm known(true, false);
  ASSERT_GT(known.form->FontList->Count(), 0);
  std::string face = (*known.form->FontList)[0];
  known.game.world.Put("inst", "MorvanelX.SAV", Settings([&](std::vector<uint8_t>& s) {
    // Cleared first because the listed face may be shorter than the default name, whose end would
    // otherwise become part of it.
    std::memset(&s[14], 0, 64);
    std::memcpy(&s[14], face.data(), face.size());
  }));
  const int listed = known.form->FontList->Count();
  known.form->FormCreate(known.form);
  EXPECT_EQ(known.form->FontIndex, 0);
  EXPECT_EQ(known.form->MessageFont, face);
  EXPECT_EQ(known.form->FontList->Count(), listed);
}

TEST(Startup, StartUpWiresTheSystemTogether) {
  StartedForm started;
  TMainForm& f = *started.form;
  ASSERT_TRUE(f.StartupFinished);
  ASSERT_TRUE(f.DIBBox && f.Player && f.Media && f.ArcFiles);
  EXPECT_TRUE(f.ArcFiles->Loaded);
  EXPECT_TRUE(f.Media->DirectSoundOn);
  // Every event the shell answers, bound to the form.
  struct Slot {
    const char* name;
    void* object;
  } slots[] = {
      {"OnOpenCG", f.Player->OnOpenCG.Object()},       {"OnOpenFile", f.Player->OnOpenFile.Object()},
      {"OnVoice", f.Player->OnVoice.Object()},         {"OnVoicePlaying", f.Player->OnVoicePlaying.Object()},
      {"OnStopVoice", f.Player->OnStopVoice.Object()}, {"OnPresent", f.Player->OnPresent.Object()},
      {"OnHostCommand", f.Player->OnHostCommand.Object()}, {"OnMode", f.Player->OnMode.Object()},
      {"OnMovie", f.Player->OnMovie.Object()},         {"OnSkipModeChange", f.Player->OnSkipModeChange.Object()},
      {"OnMusic", f.Player->OnMusic.Object()},         {"OnSound", f.Player->OnSound.Object()},
  };
  for (const auto& s : slots) EXPECT_EQ(s.object, &f) << s.name;
  // Set when a game starts, not before.
  EXPECT_FALSE(f.Player->OnScriptEnd);
  EXPECT_TRUE(f.Media->OnVoiceEnd);
  EXPECT_EQ(f.Player->HistoryScrollBar, f.HistoryScrollBar);
  // The four message windows in the message font, the glyph cache, the command bar.
  ASSERT_EQ(f.DIBBox->GetTxtLayoutCount(), 4);
  EXPECT_EQ(f.DIBBox->GetTxtLayout(0)->Name, Sj("メイン"));
  // A negative height asks for that many pixels of character height, not of line cell height, as
  // in GDI.
  EXPECT_EQ(f.DIBBox->GetTxtLayout(0)->Font->Height, -23);
  EXPECT_EQ(f.DIBBox->Font->Name, Sj("ＭＳ ゴシック"));
  ASSERT_TRUE(f.Player->CommandBar);
  EXPECT_EQ(f.Player->CommandBar->GetItemCount(), 5);
  // Lower bounds only: the sample archives may gain members without breaking this test, but an
  // archive that failed to load would.
  EXPECT_GT(f.BMXCount, 10);
  EXPECT_GT(f.WRCCount, 3);
  EXPECT_GT(f.VoiceCount, 10);
  // The states the frame loop starts from.
  EXPECT_EQ(f.TickState, 9);
  EXPECT_EQ(f.NotShown, 1);
  EXPECT_EQ(f.InTick, 0);
  EXPECT_EQ(f.Cursor, -2);
  EXPECT_EQ(f.ClientWidth(), 640);
  EXPECT_EQ(f.ClientHeight(), 480);
  EXPECT_EQ(f.Caption(), kGameCaption);
  EXPECT_EQ(started.app->GetWindow().Caption(), kGameCaption);
  // Reading these logs also empties them. Nothing may have been shown, because a start with every
  // file present has nothing to report.
  EXPECT_TRUE(ui::TakeShowMessageLog().empty());
  EXPECT_TRUE(platform::TakeMessageBoxLog().empty());
}

// Missing pictures do not stop the start. The archive is rewritten without two members before
// FormCreate runs, and the objects that would have shown them must still exist, only empty.
TEST(Startup, MissingWindowPicturesAndCommandBarLeaveTheirPlacesEmpty) {
  StartedForm started(true, false);
  std::vector<tools::ArcMember> members;
  for (auto& m : tools::SampleArchiveMembers())
    if (m.Name != "Command.mbf" && m.Name != "SUBWINDOW.BMP") members.push_back({m.Name, m.Data, {}, {}});
  started.game.world.Put("inst", "MORVANEL.ARC", tools::WriteArc(members));
  TMainForm& f = *started.form;
  f.FormCreate(&f);
  ASSERT_TRUE(f.StartupFinished);
  ASSERT_EQ(f.DIBBox->GetTxtLayoutCount(), 4);
  EXPECT_GT(f.DIBBox->GetTxtLayout(0)->WindowImages.Items.front()->Image->Width, 0);
  // The second window keeps its image entry with a width of 0, so code that takes the first item
  // still finds one. The first window's picture is a different member and must be unaffected.
  EXPECT_EQ(f.DIBBox->GetTxtLayout(1)->WindowImages.Items.front()->Image->Width, 0);
  ASSERT_TRUE(f.Player->CommandBar);
  EXPECT_EQ(f.Player->CommandBar->GetItemCount(), 0);
}

// After a start that ended at the data files nothing exists; every handler the loop may still
// call leaves it so, and nothing is written.
TEST(Startup, AnAbortedStartLeavesNothingForTheHandlers) {
  StartedForm started(true, false);
  ASSERT_EQ(::unlink(started.game.world.Path("inst", "MORVANEL.BMX").c_str()), 0);
  // Cancelling the box about the missing images is what ends the start; the answer has to be
  // waiting before FormCreate opens it.
  platform::QueueMessageBoxAnswer(platform::MessageAnswer::Cancel);
  TMainForm& f = *started.form;
  f.FormCreate(&f);
  EXPECT_TRUE(started.app->Terminated());
  EXPECT_FALSE(f.DIBBox || f.Player || f.Media || f.ArcFiles);
  bool done = false;
  f.ApplicationEvents1Idle(&f, done);
  // Reporting done tells the loop that there is no idle work, so it can wait for messages instead
  // of calling again at once.
  EXPECT_TRUE(done);
  f.FormShow(&f);
  for (int i = 0; i < 3; ++i) f.ApplicationEvents1Idle(&f, done);
  // A variable, because the key handlers take the key by reference.
  uint16_t key = platform::VK_RETURN;
  f.FormKeyDown(&f, key, 0);
  f.FormKeyUp(&f, key, 0);
  f.FormMouseMove(&f, 0, 10, 10);
  f.FormMouseDown(&f, ui::mbLeft, 0, 10, 10);
  f.FormMouseUp(&f, ui::mbLeft, 0, 10, 10);
  f.FormPaint(&f);
  f.ApplicationEvents1Activate(&f);
  f.ApplicationEvents1Deactivate(&f);
  f.SetCursorMode(2);
  EXPECT_EQ(f.PlayMovie("OP.AVI"), -1);
  ui::TCloseAction action = ui::caHide;
  f.FormClose(&f, action);
  // Without a finished start the write is refused, so an existing record could not be replaced by
  // one that was not fully set up.
  EXPECT_FALSE(f.WriteSettingsFile());
  f.FormDestroy(&f);
  EXPECT_FALSE(platform::FileExists("MorvanelX.SAV"));
}
