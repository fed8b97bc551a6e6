// The program entry and TMainForm's life: the form built from its design values, the
// start-up that wires the system together in a fixed order, the quit question with the
// settings write, and the order in which everything is let go.
#include "shell/Main.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "graphics/Dibbox.h"
#include "media/Mediaplay.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/EndRequest.h"
#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/Headless.h"
#include "platform/InstanceLock.h"
#include "platform/MessageBox.h"
#include "platform/UiControls.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Cursors.h"
#include "shell/Menubar.h"
#include "shell/Optionfr.h"
#include "shell/Saveload.h"
#include "shell/ScriptRun.h"
#include "shell/Tarcfiles.h"

namespace {

constexpr const char* kLockName = "Morvanel-Drovik-Game";
constexpr const char* kFormFont = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ Ｐゴシック
constexpr const char* kFallbackFont = "\x82\x6c\x82\x72\x20\x96\xbe\x92\xa9";                     // ＭＳ 明朝
// ゲームを終了します。
constexpr const char* kQuitQuestion =
    "\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42";
// DirectSoundが初期化できません。 / ゲームを起動しますが、BGM、音声は再生されません
constexpr const char* kNoSound =
    "DirectSound\x82\xaa\x8f\x89\x8a\xfa\x89\xbb\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42\n"
    "\x83\x51\x81\x5b\x83\x80\x82\xf0\x8b\x4e\x93\xae\x82\xb5\x82\xdc\x82\xb7\x82\xaa\x81\x41"
    "BGM\x81\x41\x89\xb9\x90\xba\x82\xcd\x8d\xc4\x90\xb6\x82\xb3\x82\xea\x82\xdc\x82\xb9\x82\xf1";

// The cursor resources and where the screen's table takes them.
struct CursorSlot {
  const char* Name;
  int Index;
} const kCursorSlots[] = {{"ARROW", -2}, {"LOOPE", 2}, {"GRAB", 3}, {"GRAB2", 4}, {"Heel", 5}};

}  // namespace

// ---- The form ----

TMainForm::TMainForm(ui::TComponent* Owner) : ui::TForm(Owner) {
  Name = "MainForm";
  SetBorderStyle(ui::bsSingle);
  SetCaption(kGameCaption);
  SetClientWidth(640);
  SetClientHeight(480);
  SetColor(ui::clBlack);
  Font().SetName(kFormFont);
  Font().SetHeight(-12);
  Font().SetCharset(ui::SHIFTJIS_CHARSET);
  Font().SetColor(ui::clWindowText);
  Position = ui::poScreenCenter;

  // The frames are built hidden from their own design values; their events are bound below.
  MenuBarFrame1 = new TMenuBarFrame(this);
  MenuBarFrame1->SetParent(this);
  OptionFrame1 = new TOptionFrame(this);
  OptionFrame1->SetParent(this);
  HistoryScrollBar = new ui::TScrollBar(this);
  HistoryScrollBar->Name = "HistoryScrollBar";
  HistoryScrollBar->SetParent(this);
  HistoryScrollBar->SetKind(ui::sbVertical);
  HistoryScrollBar->SetBounds(625, 0, 15, 477);
  HistoryScrollBar->SetPageSize(0);
  HistoryScrollBar->TabOrder = 2;
  HistoryScrollBar->Hide();

  OnClose = Bind<&TMainForm::FormClose>(this);
  OnCloseQuery = Bind<&TMainForm::FormCloseQuery>(this);
  OnDestroy = Bind<&TMainForm::FormDestroy>(this);
  OnKeyDown = Bind<&TMainForm::FormKeyDown>(this);
  OnKeyUp = Bind<&TMainForm::FormKeyUp>(this);
  OnMouseDown = Bind<&TMainForm::FormMouseDown>(this);
  OnMouseMove = Bind<&TMainForm::FormMouseMove>(this);
  OnMouseUp = Bind<&TMainForm::FormMouseUp>(this);
  OnPaint = Bind<&TMainForm::FormPaint>(this);
  OnShow = Bind<&TMainForm::FormShow>(this);
  BindMenuBar();
  BindSettingsPage();
  if (ui::TApplication* app = ui::Application()) {
    app->OnActivate = Bind<&TMainForm::ApplicationEvents1Activate>(this);
    app->OnDeactivate = Bind<&TMainForm::ApplicationEvents1Deactivate>(this);
    app->OnException = Bind<&TMainForm::ApplicationEvents1Exception>(this);
    app->OnIdle = Bind<&TMainForm::ApplicationEvents1Idle>(this);
    WindowDC = &app->GetWindow().Target();
    Display = new platform::Display(app->GetWindow());
  }

  // No component object model here: nothing to initialise for the thread.
  NotShown = 1;
  InTick = 1;
  ScreenWidth = ui::GetSystemMetrics(ui::SM_CXSCREEN);
  ScreenHeight = ui::GetSystemMetrics(ui::SM_CYSCREEN);
  DesktopWidth = ScreenWidth;
  DesktopHeight = ScreenHeight;
  FontList = new ui::TStringList;
  for (const std::string& family : platform::FixedPitchJapaneseFamilies()) FontList->Add(family);
  ReadInstallFolder();
  GrabMode = ClickFeedback = HeelMode = ApplySkipOnMouseUp = 0;
}

TMainForm::~TMainForm() {
  FormDestroy();
  if (ui::TApplication* app = ui::Application()) {
    if (app->OnIdle.Object() == this) app->OnIdle.Clear();
    if (app->OnActivate.Object() == this) app->OnActivate.Clear();
    if (app->OnDeactivate.Object() == this) app->OnDeactivate.Clear();
    if (app->OnException.Object() == this) app->OnException.Clear();
  }
  delete Display;
  Display = nullptr;
  // The frames and the scroll bar go with the form's own destruction.
}

void TMainForm::LoadCursors() {
  for (const CursorSlot& s : kCursorSlots)
    if (const tagCURSORRES* r = FindCursorResource(s.Name))
      ui::Screen().SetCursorImage(s.Index, r->Pixels, r->Width, r->Height, r->HotX, r->HotY);
  Cursor = -2;
}

void TMainForm::ChooseMessageFont() {
  MessageFont.assign(SystemData.FontName, strnlen(SystemData.FontName, sizeof SystemData.FontName));
  FontIndex = FontList->IndexOf(MessageFont);
  if (FontIndex < 0) {
    // Appended even when the list holds it already: the font arrows show it twice then.
    MessageFont = kFallbackFont;
    FontIndex = FontList->Add(MessageFont);
  }
}

void TMainForm::FormCreate(ui::TObject*) {
  // 1. The cursors.
  LoadCursors();
  // 2. The data files: without them nothing further is made.
  if (!LocateDataFiles()) {
    if (ui::TApplication* app = ui::Application()) app->Terminate();
    return;
  }
  // 3. The settings record.
  ReadSettingsFile();
  // 4. The archive; a failed open leaves it not loaded.
  OpenArchive();
  // 5. The graphics engine.
  DIBBox = new TDIBBox;
  DIBBox->CreateScreen(640, 480);
  if (SystemData.MMX) DIBBox->SetMMX(true);
  // 6. The scene player: it opens archive members and pictures while the scenario loads.
  Player = new TSceanePlayer;
  Player->SetDIBBox(DIBBox);
  Player->QuickSaveFile = SaveFolder + "MORVANELQ.SAV";
  BindPlayerFiles();
  Player->LoadScenario("MORVANEL.SCB");
  // 7.
  BindPlayerEvents();
  Player->HistoryScrollBar = HistoryScrollBar;
  // 8.
  Player->SetMessageSpeed(SystemData.MsgSpeed);
  Player->SetAutoMessageSpeed(SystemData.AutoSpeed);
  Player->SetEffectLevel(SystemData.EffectLevel);
  // 9.
  BindPlayerCommands();
  // 10., 11. The message font and the layouts with their window pictures.
  ChooseMessageFont();
  CreateLayouts();
  // 12. The engine's own font and its glyph cache.
  DIBBox->Font->Name = MessageFont;
  DIBBox->Font->Height = -23;
  DIBBox->CreateFontCash(1024);
  // 13. The command bar; a missing pack gives the player no handle.
  int bar = ArcFiles->OpenMember("Command.mbf") > 0 ? ArcFiles->Handle : -1;
  Player->CreateCommandBar(bar, bar >= 0 ? ArcFiles->Path : std::string());
  // 14. The outline test and the text switches.
  const bool outline = DIBBox->CheckGlyphOutline();
  if (!outline) SystemData.NoOutline = 1;
  SetOutlineRows(outline);
  DIBBox->GlyphOutline = SystemData.NoOutline == 0;
  DIBBox->TextShadow = SystemData.NoShadow == 0;
  // 15. The tables that outlive a game.
  std::memcpy(Player->CGSeen, SystemData.CGSeen, sizeof SystemData.CGSeen);
  std::memcpy(Player->ChapterSeen, SystemData.ChapterSeen, sizeof SystemData.ChapterSeen);
  std::memcpy(Player->ReadMarks, SystemData.ReadMarks, sizeof SystemData.ReadMarks);
  // 16.
  LoadImageIndex();
  // 17.
  FrameStart = platform::TimeGetTime();
  FrameDeadline = 0;
  VoicePlaying.store(0);
  // 18. The settings page; its change handlers run as it is filled, before the media player
  // exists.
  FillSettingsPage();
  // 19.
  TickState = 9;
  IgnoreDeactivate = 0;
  NotShown = 1;
  InTick = 0;
  SetClientWidth(640);
  SetClientHeight(480);
  // 20.
  InitMedia();
  StartupFinished = true;
}

void TMainForm::InitMedia() {
  Media = new TMediaPlay(this);
  if (ui::TApplication* app = ui::Application()) Media->OwnerWindow = Media->CooperativeWindow = app->GetWindow().NativeHandle();
  // "ReadError" is shown as the modal message, which keeps the frame loop running.
  Media->ShowMessage = [this](const std::string& text) { ShowMessage(text); };
  Media->SetDirectSound(true);
  BindVoiceEnd();
  if (!Media->DirectSoundOn) {
    ShowMessage(kNoSound);
    return;
  }
  Media->SetWSMVolume(SystemData.BGMVolume);
  Media->SetWaveVolume(SystemData.SEVolume);
  Media->SetVoiceVolume(SystemData.VoiceVolume);
  Media->SetWSMEnabled((SystemData.SoundOff & 1) == 0);
  Media->VoiceEnabled = (SystemData.SoundOff & 2) == 0;
  Media->WaveEnabled = (SystemData.SoundOff & 4) == 0;
  // After the device exists, so the eight effect channels stay.
  Media->SetMaxWavChannels(6);
  Media->GlobalFocus = SystemData.GlobalFocus != 0;
  if (!WSMPath.empty()) Media->SetWSMFile(WSMPath);
  BindMediaEvents();
  LoadWaveIndex(InstallFolder + "MORVANEL.Wrc");
  LoadVoiceIndex();
}

void TMainForm::FormShow(ui::TObject*) { NotShown = 0; }

void TMainForm::FormCloseQuery(ui::TObject*, bool&) {}

void TMainForm::FormClose(ui::TObject*, ui::TCloseAction& Action) {
  if (Player) Player->SetSkipActive(false);
  // Asked to end from outside (the session ends, a terminal's Ctrl+C): nobody may be there to
  // answer, and the program ends anyway, so it ends as a confirmed quit.
  if (!platform::EndRequested() && !AskOkCancel(kQuitQuestion)) {
    Action = ui::caNone;
    return;
  }
  WriteSettingsFile();
  if (Display) Display->RestoreMode();
}

void TMainForm::ApplicationEvents1Exception(ui::TObject*, const std::exception&) {}

void TMainForm::ReleaseMovie() {
  if (DIBBox) {
    DIBBox->CloseMovie();
    DIBBox->ReleaseDirectDraw();
  }
  if (Media) Media->SetFormat(44100);
}

// Each step only for what exists: an aborted start-up created none of them.
void TMainForm::FormDestroy(ui::TObject*) {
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
  delete FontList;
  FontList = nullptr;
}

bool TMainForm::WriteSettingsFile() {
  if (!StartupFinished) return false;
  if (Player) {
    std::memcpy(SystemData.CGSeen, Player->CGSeen, sizeof SystemData.CGSeen);
    std::memcpy(SystemData.ChapterSeen, Player->ChapterSeen, sizeof SystemData.ChapterSeen);
    std::memcpy(SystemData.ReadMarks, Player->ReadMarks, sizeof SystemData.ReadMarks);
  }
  // A write that fails part way (a full disk, a crash) must not cost the user the old file.
  return platform::ReplaceFile(SaveFolder + "MorvanelX.SAV", &SystemData, sizeof SystemData);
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

// ---- The program ----

namespace {

void Usage(FILE* to) {
  std::fputs(
      "Usage: Morvanel\n"
      "Starts the game in the install folder that the registry line names (default: the\n"
      "program's own folder); one instance runs at a time. Other arguments (such as files a\n"
      "file manager passes) are ignored. For tests only:\n"
      "  --script FILE    feed the game timed input from FILE (see shell/ScriptRun.h)\n"
      "  --record FOLDER  where a scripted run writes its frames, logs and the files the game wrote\n"
      "Exit codes: 0 ended (also when ended by SIGTERM, SIGINT or SIGHUP, as a confirmed quit),\n"
      "1 another instance runs, 2 no window could be opened, 3 a scripted run that did not end\n"
      "the game, 64 a wrong use of the test options.\n",
      to);
}

}  // namespace

int MorvanelMain(int argc, char** argv) {
  std::string scriptFile, recordFolder;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(stdout);
      return 0;
    }
    if (a == "--script" || a == "--record") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "Morvanel: %s needs a value\n", a.c_str());
        return 64;
      }
      (a == "--script" ? scriptFile : recordFolder) = argv[++i];
      continue;
    }
    // The game takes no arguments: a start with some (a file dropped on it) is a plain start.
    std::fprintf(stderr, "Morvanel: ignored argument %s\n", a.c_str());
  }
  if (!recordFolder.empty() && scriptFile.empty()) {
    std::fputs("Morvanel: --record needs --script\n", stderr);
    return 64;
  }
  std::unique_ptr<TScriptRun> script;
  if (!scriptFile.empty()) {
    script = std::make_unique<TScriptRun>();
    std::string error;
    if (!script->LoadFile(scriptFile, recordFolder, error)) {
      std::fprintf(stderr, "Morvanel: %s\n", error.c_str());
      return 64;
    }
  }

  // A signal to end is answered by the loop as a confirmed quit (from here on: a signal during
  // the start-up is answered when the loop begins).
  platform::CatchEndSignals();
  struct Release {
    ~Release() { platform::ReleaseEndSignals(); }
  } release;
  platform::InstanceLock lock;
  switch (lock.Create(kLockName)) {
    case platform::LockResult::Failed:
      return 0;
    case platform::LockResult::AlreadyHeld:
      return 1;
    case platform::LockResult::Created:
      break;
  }
  int code = 0;
  {
    // The scripted run's clock and sound device come before anything uses them.
    if (script) script->Begin();
    ui::TApplication app;
    app.Title = kGameTitle;
    if (!platform::Headless() && !app.GetWindow().Open(kGameCaption)) {
      std::fputs("Morvanel: no window can be opened (no display?); MORVANEL_HEADLESS=1 runs without one\n",
                 stderr);
      code = 2;
    } else {
      try {
        auto* form = app.CreateForm<TMainForm>();
        form->Script = script.get();
        form->FormCreate(form);
        // The save/load dialog lives as long as the program; a start-up that ended early
        // makes none.
        if (!app.Terminated()) app.CreateForm<TSaveLoadForm>(form);
        app.Run();
        if (script && script->TimedOut()) code = 3;
      } catch (const std::exception& e) {
        platform::ShowMessageBox(app.Title, e.what());
      }
    }
    // The lock goes with the loop, before the forms.
    lock.Release();
  }
  if (script) script->Finish();
  return code;
}
