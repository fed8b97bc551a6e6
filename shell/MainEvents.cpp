// The form's answers to the scene player's events and to the media player's end of a voice:
// names become open handles and byte offsets in the data files, requests go to the media
// player and the graphics engine.
#include "graphics/Dibbox.h"
#include "media/Mediaplay.h"
#include "platform/Drives.h"
#include "platform/Files.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"
#include "shell/Tarcfiles.h"

void TMainForm::BindPlayerFiles() {
  if (!Player) return;
  Player->OnOpenCG = Bind<&TMainForm::OpenImageEntry>(this);
  Player->OnOpenFile = Bind<&TMainForm::OpenArcEntry>(this);
}

void TMainForm::BindPlayerEvents() {
  if (!Player) return;
  Player->OnVoice = Bind<&TMainForm::PlayLineVoice>(this);
  Player->OnVoicePlaying = Bind<&TMainForm::IsVoicePlaying>(this);
  Player->OnStopVoice = Bind<&TMainForm::StopVoice>(this);
  Player->OnPresent = Bind<&TMainForm::UpdateScreen>(this);
}

void TMainForm::BindPlayerCommands() {
  if (!Player) return;
  Player->OnHostCommand = Bind<&TMainForm::SystemCommand>(this);
  Player->OnMode = Bind<&TMainForm::SetCursorMode>(this);
  Player->OnMovie = Bind<&TMainForm::PlayMovie>(this);
  Player->OnSkipModeChange = Bind<&TMainForm::SkipModeChanged>(this);
}

// Music and effects only with a working sound device: unset, the player skips them.
void TMainForm::BindMediaEvents() {
  if (!Player) return;
  Player->OnMusic = Bind<&TMainForm::PlayBGM>(this);
  Player->OnSound = Bind<&TMainForm::PlaySE>(this);
}

// Always set, with or without a sound device; the end comes on a worker thread.
void TMainForm::BindVoiceEnd() {
  if (Media) Media->OnVoiceEnd = [this](void* data) { VoiceEnded(data); };
}

void TMainForm::UpdateScreen(TSceanePlayer*) {
  if (Media && Media->AVIPlaying) return;
  if (DIBBox && WindowDC) DIBBox->Flush(WindowDC);
}

int TMainForm::OpenImageEntry(const std::string& name, int& number) {
  int i = FindImage(name);
  if (i < 0) return -1;
  // An offset past the end of the archive is no picture.
  int h = platform::FileOpenAt(BMXPath, BMXIndex[static_cast<size_t>(i)].Offset);
  if (h < 0) return -1;
  number = i;
  return h;
}

int TMainForm::OpenArcEntry(const std::string& name, std::string* path) {
  if (!ArcFiles || ArcFiles->OpenMember(name) <= 0) return -1;
  if (path) *path = ArcFiles->Path;
  return ArcFiles->Handle;
}

bool TMainForm::MovieAllowed(const std::string& path) const {
  if (!platform::FileExists(path)) return false;
  if (platform::PathInside(path, InstallFolder)) return true;
  for (const auto& d : platform::Drives())
    if (d.Type == platform::DriveType::CdRom && platform::PathInside(path, std::string(1, d.Letter) + ":\\"))
      return true;
  return false;
}

int TMainForm::PlayMovie(const std::string& name) {
  if (name == "0") {
    if (DIBBox) {
      DIBBox->StopMovie();
      DIBBox->ReleaseDirectDraw();
    }
    if (Media) Media->SetFormat(44100);
    return 0;
  }
  // The name comes from the scenario: only a plain file of the game's own folders reaches
  // the decoder.
  std::string path = LocateFile(name);
  if (path.empty() || !MovieAllowed(path)) return -1;
  if (MenuBarFrame1) MenuBarFrame1->Hide();
  if (DIBBox) {
    DIBBox->InitDirectDraw(WindowDC, 640, 480);
    DIBBox->OpenMovie(path);
    DIBBox->PlayMovie();
  }
  return 0;
}

void TMainForm::PlayBGM(int track) {
  if (!Media) return;
  if (track == 0) {
    Media->StopWSM();
  } else if (track == -1) {
    Media->FadeWSM(2);
  } else {
    Media->SetWSMVolume(SystemData.BGMVolume);
    Media->PlayWSM(track);
  }
}

void TMainForm::PlaySE(const std::string& name, int volume) {
  if (!Media) return;
  if (name == "0") {
    Media->StopWaveAll();
    return;
  }
  int i = FindWave(name);
  if (i >= 0) Media->PlayWave(WRCPath, WRCIndex[static_cast<size_t>(i)].Offset, volume);
}

int TMainForm::PlayLineVoice(const uint8_t* cue) {
  if (!cue || VoiceCount == 0 || static_cast<int8_t>(cue[0]) < 8 || !Media || !Media->VoiceEnabled ||
      cue[2] == '_')
    return 0;
  int i = FindVoice(cue + 2);
  if (i < 0) return 1;
  if (!Media->PlayVoice(VoicePackPath, VoiceIndex[i].Offset)) return 1;
  // The end of a voice replaced inside PlayVoice has come and gone by now; this voice's own
  // end comes only after its buffer stopped. A voice that already ended before the flag was
  // set would never clear it, so look once more after setting it.
  VoicePlaying.store(1);
  if (!Media->CheckVoice()) VoicePlaying.store(0);
  return 0;
}

void TMainForm::StopVoice(TSceanePlayer*) {
  if (!Media) return;
  Media->StopVoice();
  VoicePlaying.store(0);
}

bool TMainForm::IsVoicePlaying(TSceanePlayer*) {
  if (!Media || !Media->VoiceEnabled) return false;
  return VoicePlaying.load() != 0;
}

void TMainForm::VoiceEnded(void*) { VoicePlaying.store(0); }

void TMainForm::SetCursorMode(int mode) {
  switch (mode) {
    case 0:
      ShowCursor(-2);
      ClickFeedback = 0;
      GrabMode = 0;
      break;
    case 1:
      HeelMode = 1;
      ClickFeedback = 0;
      ShowCursor(5);
      break;
    case 2:
      GrabMode = 1;
      ClickFeedback = 0;
      ShowCursor(2);
      break;
    default:
      break;
  }
}
