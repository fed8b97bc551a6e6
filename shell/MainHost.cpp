// The menu bar's buttons, the words the scenario sends the shell, and the answer to the
// player's own change of the skip mode.
#include "media/Mediaplay.h"
#include "platform/Files.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"
#include "shell/Menubar.h"
#include "shell/Optionfr.h"
#include "shell/Saveload.h"

void TMainForm::BindMenuBar() {
  TMenuBarFrame* m = MenuBarFrame1;
  if (!m) return;
  m->SaveBitmapButton->OnClick = Bind<&TMainForm::MenuBarFrame1SaveBitmapButtonClick>(this);
  m->LoadBitmapButton->OnClick = Bind<&TMainForm::MenuBarFrame1LoadBitmapButtonClick>(this);
  m->SystemBitmapButton->OnClick = Bind<&TMainForm::MenuBarFrame1SystemBitmapButtonClick>(this);
  m->MainBitmapButton->OnClick = Bind<&TMainForm::MenuBarFrame1MainBitmapButtonClick>(this);
  m->ScreenBitmapButton->OnClick = Bind<&TMainForm::MenuBarFrame1ScreenBitmapButtonClick>(this);
  m->ExitBitmapButton->OnClick = Bind<&TMainForm::MenuBarFrame1ExitBitmapButtonClick>(this);
}

void TMainForm::MenuBarFrame1SaveBitmapButtonClick(ui::TObject*) {
  // The message being typed is drawn whole first, so the save shows it.
  if (Player) Player->FlushMessage();
  if (SaveLoadForm) SaveLoadForm->ExecuteSave();
  if (Player) Player->Suspended = false;
}

void TMainForm::MenuBarFrame1LoadBitmapButtonClick(ui::TObject*) {
  if (SaveLoadForm && SaveLoadForm->ExecuteLoad()) GameLoaded();
}

void TMainForm::MenuBarFrame1SystemBitmapButtonClick(ui::TObject*) {
  if (!OptionFrame1) return;
  OptionFrame1->FontNameGlyphLabel->SetCaption(MessageFont);
  OptionFrame1->FontNameGlyphLabel->Font().SetName(MessageFont);
  OptionFrame1->Show();
  ApplySkipOnMouseUp = 0;
}

void TMainForm::MenuBarFrame1MainBitmapButtonClick(ui::TObject*) {
  // No question asked: the game goes back to its main menu at once.
  if (Player) Player->Stop();
  if (MenuBarFrame1) {
    MenuBarFrame1->SaveBitmapButton->SetEnabled(false);
    MenuBarFrame1->MainBitmapButton->SetEnabled(false);
  }
  StartScript(kMainMenuChapter);
  TickState = 6;
}

void TMainForm::MenuBarFrame1ExitBitmapButtonClick(ui::TObject*) { Close(); }

void TMainForm::GameLoaded() {
  if (MenuBarFrame1) {
    MenuBarFrame1->SaveBitmapButton->SetEnabled(true);
    MenuBarFrame1->MainBitmapButton->SetEnabled(true);
  }
  TickState = 6;
  if (Player) Player->Suspended = false;
}

int TMainForm::SystemCommand(const std::string& text) {
  // Exact words, letter case counting, first match acts.
  if (text == "Close") {
    Close();
  } else if (text == "Load") {
    if (SaveLoadForm && SaveLoadForm->ExecuteLoad()) GameLoaded();
  } else if (text == "Qload") {
    // A quick save that does not load leaves the running game as it was.
    const std::string quick = SaveFolder + "MORVANELQ.SAV";
    if (Player && platform::FileExists(quick) && Player->LoadGame(quick)) GameLoaded();
  } else if (text == "MenuFocus") {
    if (GrabMode) ShowCursor(3);
  } else if (text == "MenuUnFocus") {
    if (GrabMode)
      ShowCursor(2);
    else if (!HeelMode)
      ShowCursor(-2);
  } else if (text == "MenuClose") {
  } else if (text == "SaveOn" || text == "SaveOff") {
    if (MenuBarFrame1) MenuBarFrame1->SaveBitmapButton->SetEnabled(text == "SaveOn");
  } else if (text == "MainMenuOn" || text == "MainMenuOff") {
    if (MenuBarFrame1) MenuBarFrame1->MainBitmapButton->SetEnabled(text == "MainMenuOn");
  } else if (text.size() == 7 && text.compare(0, 6, "Volume") == 0 && text[6] >= '1' && text[6] <= '5') {
    // The slider's change stores the volume and gives it to the music.
    if (OptionFrame1) OptionFrame1->BGMSimpleTrackBar->SetPosition((text[6] - '0') * 20);
  }
  return 0;
}

void TMainForm::SkipModeChanged(bool on) {
  SystemData.NoSkip = on ? 0 : 1;
  // The row's change stores the same value again.
  if (OptionFrame1) OptionFrame1->SkipRadioStrings->SetItemIndex(SystemData.NoSkip);
}
