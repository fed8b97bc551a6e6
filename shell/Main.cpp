// TMainForm's life: what it owns and the order in which it lets it go.
#include "shell/Main.h"

#include <cstring>

#include "platform/Files.h"

#include "graphics/Dibbox.h"
#include "media/Mediaplay.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Tarcfiles.h"

TMainForm::TMainForm() = default;

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::ReleaseMovie() {
  if (DIBBox) {
    DIBBox->CloseMovie();
    DIBBox->ReleaseDirectDraw();
  }
  if (Media) Media->SetFormat(44100);
}

// Each step only for what exists: an aborted start-up created none of them.
void TMainForm::FormDestroy() {
  ReleaseMovie();
  BMXIndex.clear();
  BMXCount = 0;
  WRCIndex.clear();
  WRCCount = 0;
  // The player still draws through the engine and raises events that reach the media player
  // while it goes.
  delete Player;
  Player = nullptr;
  delete DIBBox;
  DIBBox = nullptr;
  delete ArcFiles;
  ArcFiles = nullptr;
  delete Media;
  Media = nullptr;
  FreeIndexes();
}

bool TMainForm::WriteSettingsFile() {
  if (!StartupFinished) return false;
  if (Player) {
    std::memcpy(SystemData.CGSeen, Player->CGSeen, sizeof SystemData.CGSeen);
    std::memcpy(SystemData.ChapterSeen, Player->ChapterSeen, sizeof SystemData.ChapterSeen);
    std::memcpy(SystemData.ReadMarks, Player->ReadMarks, sizeof SystemData.ReadMarks);
  }
  // A write that fails part way (a full disk, a crash) must not cost the user the old file.
  static constexpr const char* kFile = "MorvanelX.SAV";
  static constexpr const char* kTemp = "MorvanelX.SAV.new";
  int h = platform::FileCreate(kTemp);
  if (h < 0) return false;
  bool ok = platform::FileWrite(h, &SystemData, sizeof SystemData) == static_cast<int>(sizeof SystemData) &&
            platform::FileFlush(h);
  platform::FileClose(h);
  if (!ok || !platform::RenameFile(kTemp, kFile)) {
    platform::DeleteFile(kTemp);
    return false;
  }
  return true;
}

// The four message-window layouts of the game, in order: the first is the main window.
struct tagTXTLAYOUTDEF {
  const char* Name;
  int Height, X, Y, Columns, Rows, CharSpacing, LineSpacing, Align;
  const char* Picture;
  int PictureX, PictureY;
};
static constexpr tagTXTLAYOUTDEF TxtLayoutDefs[] = {
    {"\x83\x81\x83\x43\x83\x93", 23, 20, 13, 23, 4, -1, 1, 0, "MAINWINDOW.BMP", 15, 353},  // メイン
    {"\x83\x54\x83\x75", 23, 35, 18, 23, 4, -1, 0, 0, "SUBWINDOW.BMP", 30, 2},             // サブ
    {"SELECT1", 23, 22, 8, 22, 1, -1, 0, 0, "Selection.BMP", 54, 184},
    {"SELECT2", 23, 22, 8, 22, 1, -1, 0, 0, "Selection.BMP", 54, 248},
    {nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0},
};

void TMainForm::OpenArchive() {
  ArcFiles = new TArcFiles;
  // A failed open leaves the archive not loaded: every request of the player then fails.
  ArcFiles->Open(InstallFolder + "MORVANEL.arc");
}

void TMainForm::CreateLayouts() {
  if (!DIBBox) return;
  for (const tagTXTLAYOUTDEF* d = TxtLayoutDefs; d->Name; ++d) {
    tagTXTLAYOUT* l = DIBBox->NewTxtLayout();
    l->Name = d->Name;
    l->Font->Name = MessageFont;
    l->Font->Height = -d->Height;
    l->X = d->X;
    l->Y = d->Y;
    l->Rows = d->Rows;
    l->Columns = d->Columns;
    l->LineSpacing = d->LineSpacing;
    l->CharSpacing = d->CharSpacing;
    l->Align = d->Align;
    auto* w = new tagWINDOWIMAGE;
    w->X = d->PictureX;
    w->Y = d->PictureY;
    w->Image = new TDIBUnit;
    // A picture the archive does not deliver leaves the unit empty.
    if (ArcFiles && ArcFiles->OpenMember(d->Picture) > 0) w->Image->LoadFromHandleAndClose(ArcFiles->Handle);
    l->WindowImages.Items.push_back(w);
    DIBBox->CalcTxtLayoutRect(l);
  }
}
