// TMainForm: the game's main form, which is the game window. It owns the engine objects
// (graphics engine, scene player, media player, archive reader), finds the data files and
// keeps their indexes, starts the game, runs the frame loop, feeds the player the mouse and
// the keys, and answers the scene player's and the media player's events.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Memory.h"
#include "platform/Ui.h"
#include "shell/Menubar.h"
#include "shell/Optionfr.h"

class TDIBBox;
class TSceanePlayer;
class TMediaPlay;
class TArcFiles;
class TScriptRun;
namespace platform {
class PresentTarget;
class Display;
}
namespace platform::ui {
class TScrollBar;
}

// An entry of the image-archive and sound-effect indexes.
struct tagPACKENTRY {
  char Name[28];  // Shift-JIS, NUL-terminated when shorter
  uint32_t Offset;
};
static_assert(sizeof(tagPACKENTRY) == 32);

// An entry of the voice index.
struct tagVOICEENTRY {
  uint8_t Key[10];
  uint8_t Reserved1[2];
  uint32_t Offset;
  uint8_t Reserved2[4];
};
static_assert(sizeof(tagVOICEENTRY) == 20);

// The settings record, kept whole in MorvanelX.SAV. Bytes that nothing reads keep what the
// file held.
struct tagSYSTEMDATA {
  char Magic[4];  // "MOR0"
  uint8_t Unused4[4];
  uint8_t MsgSpeed;
  uint8_t Unused9;
  uint8_t FullScreen;
  uint8_t Unused11;
  uint8_t EffectLevel;
  uint8_t AutoSpeed;
  char FontName[64];
  uint8_t NoShadow;
  uint8_t SoundOff;  // bit 0 music, bit 1 voices, bit 2 effects
  uint16_t BGMVolume;
  uint16_t SEVolume;
  uint16_t VoiceVolume;
  uint8_t Unused86[6];
  uint8_t NoOutline;
  uint8_t NoSkip;
  uint8_t GlobalFocus;
  uint8_t Unused95;
  uint8_t Unused96[2];
  uint8_t MMX;
  uint8_t Unused99[413];
  uint8_t CGSeen[1024];
  uint8_t ChapterSeen[512];
  uint8_t ReadMarks[1024];
};
static_assert(sizeof(tagSYSTEMDATA) == 3072);
static_assert(offsetof(tagSYSTEMDATA, FontName) == 14 && offsetof(tagSYSTEMDATA, BGMVolume) == 80);
static_assert(offsetof(tagSYSTEMDATA, MMX) == 98 && offsetof(tagSYSTEMDATA, CGSeen) == 512);
static_assert(offsetof(tagSYSTEMDATA, ChapterSeen) == 1536 && offsetof(tagSYSTEMDATA, ReadMarks) == 2048);

// The window's caption and the application's title.
inline constexpr const char* kGameTitle = "\x96\xb6\x8c\x8e\x8a\xd9";  // 霧月館
inline constexpr const char* kGameCaption = "\x96\xb6\x8c\x8e\x8a\xd9 Ver 1.03";  // 霧月館 Ver 1.03
// Chapters a game starts at: the opening, and the main menu.
inline constexpr const char* kStartChapter = "\x83\x58\x83\x5e\x81\x5b\x83\x67";          // スタート
inline constexpr const char* kMainMenuChapter = "\x83\x58\x83\x5e\x81\x5b\x83\x67\x82\x51";  // スタート２

class TMainForm : public ui::TForm {
 public:
  // Builds the form from its design values and reads what start-up needs before FormCreate:
  // the screen size, the fonts offered for messages, the install folder (made the current
  // directory). Without an application (tests of its parts) it has no window.
  explicit TMainForm(ui::TComponent* Owner = nullptr);
  ~TMainForm() override;

  // Children of the form.
  TMenuBarFrame* MenuBarFrame1 = nullptr;  // the menu bar, hidden
  TOptionFrame* OptionFrame1 = nullptr;    // the settings page, hidden
  ui::TScrollBar* HistoryScrollBar = nullptr;  // lent to the player's backlog

  // Fields, in the form's order.
  int BMXCount = 0;
  std::vector<tagPACKENTRY> BMXIndex;
  uint8_t NotShown = 1;
  uint8_t InTick = 1;
  uint8_t GrabMode = 0;
  uint8_t ClickFeedback = 0;
  int FeedbackCount = 0;
  uint8_t HeelMode = 0;
  platform::HGLOBAL VoiceIndexMemory = nullptr;
  tagVOICEENTRY* VoiceIndex = nullptr;
  int VoiceCount = 0;
  // The one datum a worker thread writes: cleared when the voice ends.
  std::atomic<uint8_t> VoicePlaying{0};
  uint8_t IgnoreDeactivate = 0;
  ui::TStringList* FontList = nullptr;  // owned
  std::string MessageFont;
  int FontIndex = 0;
  uint8_t ApplySkipOnMouseUp = 0;
  std::string BMXPath, WSMPath, VoicePackPath, WRCPath;
  std::string InstallFolder;  // ends with a separator
  int WRCCount = 0;
  std::vector<tagPACKENTRY> WRCIndex;
  TDIBBox* DIBBox = nullptr;
  TSceanePlayer* Player = nullptr;
  TMediaPlay* Media = nullptr;
  TArcFiles* ArcFiles = nullptr;
  int ScreenWidth = 640, ScreenHeight = 480;
  int DesktopWidth = 640, DesktopHeight = 480;
  uint8_t FullScreenMode = 0;
  int TickState = 0;
  uint32_t FrameStart = 0;
  uint32_t FrameDeadline = 0;
  tagSYSTEMDATA SystemData{};
  // The frame's work is done and its rest is being slept out.
  bool Resting = false;

  // The form's device context: where the engine presents the screen and plays movies (the
  // window's picture; none without an application).
  platform::PresentTarget* WindowDC = nullptr;
  // The install folder could be made the current directory.
  bool InstallFolderFound = true;
  // Start-up ran to its end: only then does the settings record hold the user's settings.
  bool StartupFinished = false;
  // A scripted run that feeds the window timed input and records what it shows (tests).
  TScriptRun* Script = nullptr;

  // ---- Start-up and shutdown (Main.cpp) ----
  void FormCreate(ui::TObject* Sender);
  void InitMedia();
  void FormShow(ui::TObject* Sender);
  void FormClose(ui::TObject* Sender, ui::TCloseAction& Action);
  void FormCloseQuery(ui::TObject* Sender, bool& CanClose);
  // Releases what exists, in the order the engine objects need: movie, indexes, player,
  // graphics engine, archive, media player, voice index, font list. Safe to call again.
  void FormDestroy(ui::TObject* Sender = nullptr);
  void ApplicationEvents1Exception(ui::TObject* Sender, const std::exception& E);
  // The five cursors of the program in the screen's cursor table.
  void LoadCursors();
  // The resource archive in the install folder.
  void OpenArchive();
  // The message font from the record's face name, or the fallback face appended to the list.
  void ChooseMessageFont();
  // The four message-window layouts in MessageFont, with their window pictures from the archive.
  void CreateLayouts();
  // The quit's write of MorvanelX.SAV: the player's seen tables and read marks copied into the
  // record, the record written whole to a new file that then replaces the old one. Nothing is
  // written after a start-up that did not finish; false when nothing was written.
  bool WriteSettingsFile();

  // ---- The frame loop, the tick and input (MainLoop.cpp) ----
  void ApplicationEvents1Idle(ui::TObject* Sender, bool& Done);
  void Tick();
  void StartGame();
  void StartScript(const std::string& label);
  void ScriptEnded(TSceanePlayer* Sender);
  void FormMouseMove(ui::TObject* Sender, ui::TShiftState Shift, int X, int Y);
  void FormMouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);
  void FormMouseUp(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);
  void FormKeyDown(ui::TObject* Sender, uint16_t& Key, ui::TShiftState Shift);
  void FormKeyUp(ui::TObject* Sender, uint16_t& Key, ui::TShiftState Shift);
  void FormPaint(ui::TObject* Sender);
  // Shows a cursor of the table on the form (and at once in the window).
  void ShowCursor(int index);

  // ---- Install folder and data files (MainData.cpp) ----
  // Reads the install folder from the registry (default: the program's own folder) and makes
  // it the current directory.
  void ReadInstallFolder();
  bool LocateDataFiles();
  // "E:\" of the first CD-ROM drive whose root holds the file, or "".
  std::string FindOnCDROM(std::string_view name);
  // A name under which the file exists (as given, in the install folder, on a disc), or "".
  std::string LocateFile(std::string_view name);
  void LoadImageIndex();
  void LoadWaveIndex(const std::string& path);
  void LoadVoiceIndex();
  void FreeIndexes();
  // Index positions, or -1.
  int FindImage(std::string_view name) const;
  int FindWave(std::string_view name) const;
  int FindVoice(const uint8_t* key) const;
  // The modal message (captioned with the title; the frame loop runs on) and the OK/Cancel
  // system message box (the frame loop stands still).
  void ShowMessage(std::string_view text);
  bool AskOkCancel(std::string_view text);

  // ---- Answers to the events (MainEvents.cpp) ----
  // Binds the scene player's events this part answers.
  void BindPlayerFiles();
  // The voice, the present and the scroll bar (start-up step 7).
  void BindPlayerEvents();
  // Host commands, the cursor, movies and the skip mode (start-up step 9).
  void BindPlayerCommands();
  void BindMediaEvents();
  void BindVoiceEnd();
  void UpdateScreen(TSceanePlayer* sender);
  int OpenImageEntry(const std::string& name, int& number);
  int OpenArcEntry(const std::string& name, std::string* path);
  int PlayMovie(const std::string& name);
  void PlayBGM(int track);
  void PlaySE(const std::string& name, int volume);
  int PlayLineVoice(const uint8_t* cue);
  void StopVoice(TSceanePlayer* sender);
  bool IsVoicePlaying(TSceanePlayer* sender);
  void VoiceEnded(void* data);
  void SetCursorMode(int mode);
  void ReleaseMovie();
  // A movie path that may reach the decoder: a plain file inside the install folder or
  // under the root of a CD-ROM drive.
  bool MovieAllowed(const std::string& path) const;

  // ---- Settings record and page (MainSettings.cpp) ----
  // Where the settings file and the save files live: "" for the install folder (the current
  // directory), else the user's data folder when the install folder cannot be written.
  std::string SaveFolder;
  void ChooseSaveFolder();
  // MorvanelX.SAV (in the save folder, chosen first) into SystemData, or the defaults when it is
  // missing, unreadable or foreign; the one-bit settings taken by their lowest bit, the byte
  // zeroed at every start cleared, full screen set on a desktop no larger than 640x480.
  void ReadSettingsFile();
  // The record's defaults over a zeroed record.
  void DefaultSettings();
  // The page's change, click and mouse-down events bound to the handlers below.
  void BindSettingsPage();
  // The page's outline row disabled when the engine cannot outline; its shadow row shows the
  // record's no-shadow byte.
  void SetOutlineRows(bool outlineWorks);
  // Every control of the settings page from the record, the skip, MMX and effect settings
  // applied.
  void FillSettingsPage();
  void OptionFrame1MsgSpeedRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1GlyphRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1MsgShadowRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1SkipRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1BGMRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1SERadioStringsChange(ui::TObject* Sender);
  void OptionFrame1VoiceRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1EffectRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1MMXRadioStringsChange(ui::TObject* Sender);
  void OptionFrame1BGMSimpleTrackBarChange(ui::TObject* Sender);
  void OptionFrame1SESimpleTrackBarChange(ui::TObject* Sender);
  void OptionFrame1VoiceSimpleTrackBarChange(ui::TObject* Sender);
  void OptionFrame1FontLBitmapButtonClick(ui::TObject* Sender);
  void OptionFrame1FontRBitmapButtonClick(ui::TObject* Sender);
  // The face a step back (-1) or on (1) in FontList, shown and applied.
  void StepMessageFont(int step);
  void ApplyMessageFont();
  void SettingMouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X, int Y);
  void OptionFrame1BackImageMouseDown(ui::TObject* Sender, ui::TMouseButton Button, ui::TShiftState Shift, int X,
                                      int Y);

  // ---- Screen modes (MainScreen.cpp) ----
  // The display that full screen switches (over the application's window; none without one).
  platform::Display* Display = nullptr;
  // False when the display refuses the mode or the switch fails: then nothing changed.
  bool EnterFullScreen();
  void LeaveFullScreen();
  void ApplicationEvents1Activate(ui::TObject* Sender);
  void ApplicationEvents1Deactivate(ui::TObject* Sender);
  void MenuBarFrame1ScreenBitmapButtonClick(ui::TObject* Sender);

  // ---- The menu bar, host commands and the skip-mode answer (MainHost.cpp) ----
  void BindMenuBar();
  void MenuBarFrame1SaveBitmapButtonClick(ui::TObject* Sender);
  void MenuBarFrame1LoadBitmapButtonClick(ui::TObject* Sender);
  void MenuBarFrame1SystemBitmapButtonClick(ui::TObject* Sender);
  void MenuBarFrame1MainBitmapButtonClick(ui::TObject* Sender);
  void MenuBarFrame1ExitBitmapButtonClick(ui::TObject* Sender);
  // What follows a load that worked: Save and Main enabled, the game running and resumed.
  void GameLoaded();
  int SystemCommand(const std::string& text);
  void SkipModeChanged(bool on);
};

// The effect name without its extension: the text from the last full stop after the last
// backslash or colon is dropped.
std::string StripSoundExtension(std::string_view name);
// The picture name without a leading "[...]" prefix; false when a "[" is never closed.
bool StripImagePrefix(std::string_view name, std::string& out);

// The program: the single-instance lock, the application and its forms, the message loop.
// Returns the exit code: 1 when another instance runs, 0 otherwise.
int MorvanelMain(int argc, char** argv);
