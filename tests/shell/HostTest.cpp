// The words the scenario sends the shell, as one table of words and what they change, and the
// menu bar's buttons: the enabled states the words and the loads leave, a disabled button that
// ignores clicks, the main menu, the settings page, quitting, and the skip setting that the
// page's closing click applies at its release.
#include <gtest/gtest.h>

#include "FormKit.h"
#include "GameKit.h"
#include "graphics/Dibbox.h"
#include "media/MediaTestKit.h"
#include "platform/MessageBox.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Saveload.h"
#include "tools/SaveFileWriter.h"

namespace {

// The desk of most tests here: the form with its settings read and its settings page filled, plus
// the save and load dialog. Neither button is switched on here, so a test that needs Save or Main
// enabled sends SaveOn or MainMenuOn first.
struct Host : ShellDesk {
  TMainForm& f = *form;
  TSaveLoadForm* dialog = app.CreateForm<TSaveLoadForm>(form);
  Host() {
    f.ReadSettingsFile();
    f.SetOutlineRows(true);
    f.FillSettingsPage();
  }
  // A test may lend the form a media object declared after the Host, which is destroyed first.
  // Clearing the pointer here keeps the form's own teardown, which follows, from reaching a dead
  // object.
  ~Host() { f.Media = nullptr; }
  bool SaveOn() { return Bar().SaveBitmapButton->Enabled(); }
  bool MainOn() { return Bar().MainBitmapButton->Enabled(); }
};

}  // namespace

// Each row sends one word to a fresh form. Case and trailing spaces count: "saveon" and "SaveOn "
// leave Save disabled. Volume words set twenty times their digit, so Volume3 gives 60, while
// Volume0 and Volume6 fall outside 1 to 5 and leave 90.
TEST(ShellHost, EachWordActsExactlyAsWrittenAndEveryOtherTextDoesNothing) {
  struct Case {
    const char* word;
    bool grab, heel;
    bool save, main;  // the buttons after the word, both starting as given
    // The grab and heel flags decide the pointer: MenuFocus gives 3 only under grab. MenuUnFocus
    // gives 2 under grab, -2 with neither flag, and leaves 7 alone under heel.
    int cursor;       // after the word, starting at 7
    int volume;       // the music slider after the word, starting at 90
  } cases[] = {
      {"SaveOn", false, false, true, false, 7, 90},
      {"SaveOff", false, false, false, false, 7, 90},
      {"MainMenuOn", false, false, false, true, 7, 90},
      {"MainMenuOff", false, false, false, false, 7, 90},
      {"saveon", false, false, false, false, 7, 90},
      {"SaveOn ", false, false, false, false, 7, 90},
      {"MAINMENUON", false, false, false, false, 7, 90},
      {"Volume1", false, false, false, false, 7, 20},
      {"Volume3", false, false, false, false, 7, 60},
      {"Volume5", false, false, false, false, 7, 100},
      {"Volume0", false, false, false, false, 7, 90},
      {"Volume6", false, false, false, false, 7, 90},
      {"volume3", false, false, false, false, 7, 90},
      {"MenuFocus", true, false, false, false, 3, 90},
      {"MenuFocus", false, false, false, false, 7, 90},
      {"menufocus", true, false, false, false, 7, 90},
      {"MenuUnFocus", true, false, false, false, 2, 90},
      {"MenuUnFocus", false, false, false, false, -2, 90},
      {"MenuUnFocus", false, true, false, false, 7, 90},
      {"MenuClose", true, false, false, false, 7, 90},
      {"ComFocus", true, false, false, false, 7, 90},
      {"ComUnFocus", true, false, false, false, 7, 90},
      {"", false, false, false, false, 7, 90},
      {"Qload", false, false, false, false, 7, 90},  // no quick save: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.word + "\" grab " + std::to_string(c.grab) + " heel " + std::to_string(c.heel));
    // A new Host for each row, so no button, cursor or volume left by one word can pass for the
    // effect of the next.
    Host h;
    MediaRig rig;
    auto media = rig.Media();
    h.f.Media = media.get();
    h.f.GrabMode = c.grab;
    h.f.HeelMode = c.heel;
    h.f.Cursor = 7;
    EXPECT_EQ(h.f.SystemCommand(c.word), 0);
    EXPECT_EQ(h.SaveOn(), c.save);
    EXPECT_EQ(h.MainOn(), c.main);
    EXPECT_EQ(h.f.Cursor, c.cursor);
    // The slider, the settings record and the media player each hold the music volume and must
    // agree; after Volume5 all three read 100.
    EXPECT_EQ(h.Page().BGMSimpleTrackBar->Position(), c.volume);
    EXPECT_EQ(h.f.SystemData.BGMVolume, c.volume);
    EXPECT_EQ(media->WSMVolume, c.volume);
    EXPECT_EQ(h.f.TickState, 0);
  }
}

// CellShown tells the drawn state apart from the enabled flag: 0 is a plain enabled button, 1 a
// disabled one, 2 one under the pointer.
TEST(ShellHost, TheMenuBarShowsTheStatesTheWordsLeaveAndADisabledSaveIgnoresClicks) {
  Host h;
  TSceanePlayer& p = h.Player();
  h.Mouse(ShellDesk::K::MouseMove, 300, 100);
  h.Mouse(ShellDesk::K::MouseMove, 300, 20);
  ASSERT_TRUE(h.Bar().Visible());
  EXPECT_EQ(h.Bar().SaveBitmapButton->CellShown(), 1);
  EXPECT_EQ(h.Bar().MainBitmapButton->CellShown(), 1);
  EXPECT_EQ(h.Bar().LoadBitmapButton->CellShown(), 0);
  int shown = 0;
  auto onShow = [&](ui::TObject*) { ++shown; };
  // The event is given the address of the local lambda, so the lambda has to be a named variable
  // that outlives the clicks.
  h.dialog->OnShow = ui::TNotifyEvent::Functor(&onShow);
  // Set by hand as a marker. A dialog that opens and closes would clear it, so finding it still
  // true shows that the disabled button ran nothing.
  p.Suspended = true;
  h.Modal({}, [&] { h.ClickOn(h.Bar().SaveBitmapButton); });
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(p.Suspended);
  h.f.SystemCommand("SaveOn");
  h.f.SystemCommand("MainMenuOn");
  h.app.ProcessMessages();
  EXPECT_EQ(h.Bar().SaveBitmapButton->CellShown(), 2);  // hot: the pointer is still on it
  EXPECT_EQ(h.Bar().MainBitmapButton->CellShown(), 0);
  // Now the click opens the dialog; closing it without a save still resumes the player.
  h.Modal({}, [&] { h.ClickOn(h.Bar().SaveBitmapButton); });
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(p.Suspended);
}

// The slot files exist but cannot be loaded, so what is tried here is a failed load, not a missing
// file. Buttons, TickState and the running chapter must stay as they were.
TEST(ShellHost, ALoadOrQuickLoadThatFailsEnablesNothingAndTheGameGoesOn) {
  Host h;
  TSceanePlayer& p = h.Player();
  p.ChapterName = "Running";
  h.world.Put("inst", "MORVANELQ.SAV", tools::SlotFileBytes({.Chapter = "X"}));
  h.world.Put("inst", "MORVANEL0.Sav", tools::SlotFileBytes({.Chapter = "X"}));
  // Empties the log so that the count at the end covers only this test's loads.
  ui::TakeShowMessageLog();
  h.f.SystemCommand("Qload");
  EXPECT_FALSE(h.SaveOn());
  EXPECT_FALSE(h.MainOn());
  EXPECT_EQ(h.f.TickState, 0);
  EXPECT_EQ(p.ChapterName, "Running");
  // "Load" and the menu bar's Load: the dialog tells of the failure and stays open.
  for (int way = 0; way < 2; ++way) {
    h.Modal({[&] { h.dialog->SelectSlot(0); }, [&] { h.ClickOn(h.dialog->LoadSaveButton); }}, [&] {
      if (way == 0)
        h.f.SystemCommand("Load");
      else
        h.f.MenuBarFrame1LoadBitmapButtonClick(nullptr);
    });
    EXPECT_FALSE(h.SaveOn());
    EXPECT_FALSE(h.MainOn());
    EXPECT_EQ(h.f.TickState, 0);
    EXPECT_EQ(p.ChapterName, "Running");
  }
  // Two messages for three failed loads: the two made through the dialog tell the player, the
  // quick load fails silently.
  EXPECT_EQ(ui::TakeShowMessageLog().size(), 2u);
}

TEST(ShellHost, ALoadOrQuickLoadThatWorksEnablesSaveAndMainAndResumesTheLoadedGame) {
  StartedForm started;
  TMainForm& f = *started.form;
  TSaveLoadForm* dialog = started.app->CreateForm<TSaveLoadForm>(&f);
  started.Show();
  for (int i = 0; i < 30; ++i) f.Tick();
  ASSERT_EQ(f.TickState, 6);
  // Both files are written by the running game itself, so they hold a state that can really be
  // loaded.
  ASSERT_TRUE(f.Player->SaveGame(f.SaveFolder + "MORVANELQ.SAV", "q"));
  ASSERT_TRUE(f.Player->SaveGame(dialog->SlotFileName(4), "slot"));
  const char* ways[] = {"Qload", "Load", "the menu bar's Load"};
  for (const char* way : ways) {
    SCOPED_TRACE(way);
    // Every value checked below is first set to its opposite, so that each way has to restore it
    // itself and cannot pass on what the previous one left.
    f.MenuBarFrame1->SaveBitmapButton->SetEnabled(false);
    f.MenuBarFrame1->MainBitmapButton->SetEnabled(false);
    f.TickState = 0;
    f.Player->Suspended = true;
    f.Player->OnScriptEnd.Clear();
    // The dialog opens on the newest slot, 4; its button loads it.
    bool clicked = false;
    // The first idle call reports itself unfinished and presses the dialog's button; a later call
    // finds the click made and reports done, so the button is pressed only once.
    auto idle = [&](ui::TObject*, bool& done) {
      done = clicked;
      if (!clicked) dialog->LoadSaveButtonClick(nullptr), clicked = true;
    };
    const ui::TIdleEvent saved = started.app->OnIdle;
    started.app->OnIdle = ui::TIdleEvent::Functor(&idle);
    if (way == ways[0])
      f.SystemCommand("Qload");
    else if (way == ways[1])
      f.SystemCommand("Load");
    else
      f.MenuBarFrame1LoadBitmapButtonClick(nullptr);
    // Put back before the lambda goes out of scope at the end of the pass, as the handler holds
    // its address.
    started.app->OnIdle = saved;
    EXPECT_TRUE(f.MenuBarFrame1->SaveBitmapButton->Enabled());
    EXPECT_TRUE(f.MenuBarFrame1->MainBitmapButton->Enabled());
    EXPECT_EQ(f.TickState, 6);
    EXPECT_FALSE(f.Player->Suspended);
    EXPECT_TRUE(f.Player->Running);
    // A load through the dialog answers the end of the scenario again.
    EXPECT_EQ(f.Player->OnScriptEnd.Object() == &f, way != ways[0]);
  }
}

TEST(ShellHost, SaveWhileAMessageIsTypedDrawsItWholeBeforeTheDialogOpens) {
  StartedForm started;
  TMainForm& f = *started.form;
  TSaveLoadForm* dialog = started.app->CreateForm<TSaveLoadForm>(&f);
  started.Show();
  // Ticks until a message is partly typed; the limit of 300 keeps a game that never gets there
  // from hanging the test, and the assertion below then fails.
  for (int i = 0; i < 300 && !(f.TickState == 6 && f.Player->State == psTyping); ++i) f.Tick();
  ASSERT_EQ(f.Player->State, psTyping);
  const int typed = f.DIBBox->GetTxtLayout(0)->CharCount;
  f.SystemCommand("SaveOn");
  int stateAtShow = -1, charsAtShow = -1;
  // Runs as the dialog is shown, so it records what the player and the text had reached by then,
  // not after the dialog closed.
  auto onShow = [&](ui::TObject*) {
    stateAtShow = f.Player->State;
    charsAtShow = f.DIBBox->GetTxtLayout(0)->CharCount;
  };
  dialog->OnShow = ui::TNotifyEvent::Functor(&onShow);
  // Closes the dialog at the first idle moment; otherwise the click handler below would not
  // return.
  auto idle = [&](ui::TObject*, bool& done) {
    done = true;
    dialog->Close();
  };
  const ui::TIdleEvent saved = started.app->OnIdle;
  started.app->OnIdle = ui::TIdleEvent::Functor(&idle);
  f.MenuBarFrame1SaveBitmapButtonClick(nullptr);
  started.app->OnIdle = saved;
  EXPECT_NE(stateAtShow, psTyping);
  EXPECT_GT(charsAtShow, typed);
  // Closed without a save: the player resumes.
  EXPECT_FALSE(f.Player->Suspended);
}

TEST(ShellHost, TheMainButtonStartsTheMainMenuAndDisablesSaveAndMain) {
  Host h;
  TSceanePlayer& p = h.Player();
  // Both buttons are enabled first, so that finding them disabled afterwards is the Main button's
  // doing.
  h.f.SystemCommand("SaveOn");
  h.f.SystemCommand("MainMenuOn");
  h.f.MenuBarFrame1MainBitmapButtonClick(nullptr);
  EXPECT_FALSE(h.SaveOn());
  EXPECT_FALSE(h.MainOn());
  EXPECT_EQ(h.f.TickState, 6);
  EXPECT_TRUE(p.OnScriptEnd);
}

TEST(ShellHost, TheSystemButtonShowsThePageWithTheMessageFont) {
  Host h;
  h.f.MessageFont = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";  // ＭＳ 明朝
  // A skip change left pending from before; opening the page must drop it.
  h.f.ApplySkipOnMouseUp = 1;
  h.f.MenuBarFrame1SystemBitmapButtonClick(nullptr);
  EXPECT_TRUE(h.Page().Visible());
  EXPECT_EQ(h.Page().FontNameGlyphLabel->Caption(), h.f.MessageFont);
  EXPECT_EQ(h.Page().FontNameGlyphLabel->Font().Name(), h.f.MessageFont);
  EXPECT_EQ(h.f.ApplySkipOnMouseUp, 0);
}

// The row and the record change at once, but the player's SkipRead follows only when the right
// button that closed the page is released.
TEST(ShellHost, TheSkipSettingTakesEffectAtTheReleaseOfThePagesClosingClick) {
  Host h;
  TSceanePlayer& p = h.Player();
  p.SetSkipMode(false);
  h.f.MenuBarFrame1SystemBitmapButtonClick(nullptr);
  h.app.ProcessMessages();
  // ON on the skip row: stored, not applied while the page is open.
  h.Click(420, 128);
  EXPECT_EQ(h.Page().SkipRadioStrings->ItemIndex(), 0);
  // The record stores the opposite sense: row 0 is ON and gives NoSkip 0, row 1 gives NoSkip 1.
  EXPECT_EQ(h.f.SystemData.NoSkip, 0);
  EXPECT_FALSE(p.SkipRead);
  h.Mouse(ShellDesk::K::MouseDown, 420, 128, platform::mbRight);
  EXPECT_FALSE(h.Page().Visible());
  EXPECT_FALSE(p.SkipRead);
  h.Mouse(ShellDesk::K::MouseUp, 420, 128, platform::mbRight);
  EXPECT_TRUE(p.SkipRead);
  EXPECT_EQ(h.f.ApplySkipOnMouseUp, 0);
}

TEST(ShellHost, ThePlayersOwnSkipChangeMovesTheRowAndTheRecord) {
  Host h;
  int changes = 0;
  // Counts the row's changes and passes them on to the form's own handler, which this functor
  // replaces. Two calls must give two changes, so moving the row may not set off another.
  auto counted = [&](ui::TObject* sender) {
    ++changes;
    h.f.OptionFrame1SkipRadioStringsChange(sender);
  };
  h.Page().SkipRadioStrings->OnChange = ui::TNotifyEvent::Functor(&counted);
  h.f.SkipModeChanged(true);
  EXPECT_EQ(h.f.SystemData.NoSkip, 0);
  EXPECT_EQ(h.Page().SkipRadioStrings->ItemIndex(), 0);
  h.f.SkipModeChanged(false);
  EXPECT_EQ(h.f.SystemData.NoSkip, 1);
  EXPECT_EQ(h.Page().SkipRadioStrings->ItemIndex(), 1);
  EXPECT_EQ(changes, 2);
}

TEST(ShellHost, CloseAndExitAskAndAConfirmedQuitWritesTheSettings) {
  for (bool word : {true, false}) {
    Host h;
    h.f.StartupFinished = true;
    platform::TakeMessageBoxLog();
    // Only the first question gets a queued answer. The second finds none waiting and counts as
    // confirmed, which is why the same action then quits.
    platform::QueueMessageBoxAnswer(platform::MessageAnswer::Cancel);
    if (word)
      h.f.SystemCommand("Close");
    else
      h.f.MenuBarFrame1ExitBitmapButtonClick(nullptr);
    EXPECT_FALSE(h.app.Terminated());
    // A cancelled quit writes no settings; the file may appear only after the confirmed one.
    EXPECT_FALSE(platform::FileExists("MorvanelX.SAV"));
    if (word)
      h.f.SystemCommand("Close");
    else
      h.f.MenuBarFrame1ExitBitmapButtonClick(nullptr);
    EXPECT_TRUE(h.app.Terminated());
    EXPECT_TRUE(platform::FileExists("MorvanelX.SAV"));
    EXPECT_EQ(platform::TakeMessageBoxLog().size(), 2u);
  }
}
