// The shell's answers to the words the scenario sends it, and to the player's own change of
// the skip mode.
#include "media/Mediaplay.h"
#include "platform/Files.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"

int TMainForm::SystemCommand(const std::string& text) {
  if (text == "Close") {
    Close();
  } else if (text == "Qload") {
    if (Player && platform::FileExists("MORVANELQ.SAV")) {
      Player->LoadGame("MORVANELQ.SAV");
      TickState = 6;
      Player->Suspended = false;
    }
  } else if (text == "MenuFocus") {
    if (GrabMode) ShowCursor(3);
  } else if (text == "MenuUnFocus") {
    if (GrabMode) ShowCursor(2);
    else if (!HeelMode) ShowCursor(-2);
  } else if (text.size() == 7 && text.compare(0, 6, "Volume") == 0 && text[6] >= '1' && text[6] <= '5') {
    SystemData.BGMVolume = static_cast<uint16_t>((text[6] - '0') * 20);
    if (Media) Media->SetWSMVolume(SystemData.BGMVolume);
  }
  return 0;
}

void TMainForm::SkipModeChanged(bool on) { SystemData.NoSkip = on ? 0 : 1; }
