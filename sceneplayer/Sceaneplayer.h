// TSceanePlayer: the scenario interpreter and the owner of everything the scenario shows.
// A plain class with public data; the shell creates one, feeds it frames and input, and
// answers its events.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/Dibbox.h"
#include "platform/Memory.h"
#include "platform/Text.h"
#include "sceneplayer/SceaneplayerCompile.h"
#include "sceneplayer/SceaneplayerEvent.h"
#include "sceneplayer/SceaneplayerState.h"
#include "platform/UiControls.h"

class TMenuMan;
struct tagSBUTTON;

// A link word of the page on show, in screen pixels.
struct LINKWORDS {
  std::string Word;
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TSceanePlayer;

// A script button or choice. The player's Buttons list owns it.
struct tagSBUTTON {
  std::string Name;    // layout name; 'M': the pack's tag; 'O', 'A': the set; 'B': "set.cel"
  std::string Label;   // written on text buttons; the key of a delete
  std::string Target;  // where a click jumps
  int X = 0, Y = 0;
  // Hit rectangle, all four edges outside. A register button keeps its cel in Left and the
  // part under the mouse in Right (-1 none).
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Kind = 0;  // kButton...
  int Register = 0;
  tagTXTLAYOUT* Layout = nullptr;
  TDIBUnit* NormalImage = nullptr;  // owned
  TDIBUnit* HoverImage = nullptr;   // owned
  TBal* Bal = nullptr;              // not owned
  SOANM* Anim = nullptr;            // owned
  TMBF* Pack = nullptr;             // registered with the engine, released through it
  // The button holds a record of the saved state block: the records are those of the
  // recorded buttons, in list order, ButtonCount of them.
  bool Recorded = false;
};
enum : int { kButtonText = 0, kButtonCel = 1, kButtonAnim = 2, kButtonRegister = 3, kButtonPair = 4 };

// A return point of a call.
struct tagCALLDATA {
  std::string Scene;      // ChapterName at the call
  int Line = 0;           // text-script mode: NextLine at the call
  int SceneStart = 0;     // SceneStartLine at the call
  size_t Resume = 0;      // compiled mode: offset in the block of the record after the call
};

// Player states, as save files store them.
enum : int {
  psClickWait = 0, psRun = 1, psTyping = 2, psFade = 3, psScroll = 4, psCountedWait = 6,
  psIdle = 10, psClickMark = 11, psPageMark = 12, psTimedWait = 13, psWipe = 14, psMovie = 15,
  psEnded = 99
};

inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kRecordBufferSize = 256;
inline constexpr int kFlagCount = 1024;
inline constexpr int kRegisterCount = 1024;
inline constexpr int kChapterSeenSize = 512;
inline constexpr uint32_t kReadMarkCount = 131072;
inline constexpr uint32_t kMaxTimedWait = 1000000;
inline constexpr int kBacklogLines = 1024;
inline constexpr size_t kLinkWordBytes = 127;
inline constexpr size_t kSpeakerBytes = 63;  // a window record's Speaker, NUL excluded

// A name from the scenario that reaches a file path (a movie, a picture outside the archive):
// a plain file name only, with no folder, drive or "..".
bool PlainFileName(std::string_view name);

using TNotifyEvent = TEvent<void(TSceanePlayer*)>;
using TOpenCGEvent = TEvent<int(const std::string& name, int& cgNumber)>;
// path: when not null, receives the path of the file that holds the member.
using TOpenFileEvent = TEvent<int(const std::string& name, std::string* path)>;
using TStringIntEvent = TEvent<int(const std::string&)>;
using TStringEvent = TEvent<void(const std::string&)>;
using TIntEvent = TEvent<void(int)>;
using TBoolEvent = TEvent<void(bool)>;
using TSoundEvent = TEvent<void(const std::string& name, int volume)>;
using TVoiceEvent = TEvent<int(const uint8_t* cue)>;
using TLoadSourceEvent = TEvent<const platform::StringList*(const std::string& chapter)>;
using TFlagRefEvent = TEvent<uint8_t*(int index)>;
using TRegisterRefEvent = TEvent<int16_t*(int index)>;
using TButtonEvent = TEvent<int(tagSBUTTON*)>;
using TQueryEvent = TEvent<bool(TSceanePlayer*)>;

class TSceanePlayer {
 public:
  TSceanePlayer();
  ~TSceanePlayer();
  TSceanePlayer(const TSceanePlayer&) = delete;
  TSceanePlayer& operator=(const TSceanePlayer&) = delete;

  // --- frame step, waits and skipping ---
  bool Step(bool full);
  void Present();
  void Resume();
  void Advance();
  void Stop();
  void SetSkipMode(bool on);
  void SetSkipActive(bool on);
  void SkipStart();
  void SkipStop();
  void SetMessageSpeed(int n);
  void SetAutoMessageSpeed(int n);
  void SetEffectLevel(int n);
  void AnimateAll();
  void ClickWait();
  void PageWait();
  void ClickCursorPos(const tagTXTLAYOUT* layout, int& x, int& y) const;

  // --- player surfaces and released images ---
  void SetDIBBox(TDIBBox* box);
  void CreateSurfaces();
  void FreeLayers();
  void ReleaseImages();
  // The screen becomes Bg at half brightness.
  void ShowHalfBg();
  // Msg = a copy of the screen, and the surface that sprites erase to.
  void KeepScreenInMsg();

  // --- message windows ---
  void SelectWindow(const std::string& name);
  void ActivateWindow(tagTXTLAYOUT* layout);
  void OpenWindow();
  void ShowWindowFrame();
  void CloseWindow(tagTXTLAYOUT* layout);
  void CloseSubWindow();
  void ToggleWindows();
  void RedrawWindows();
  // A window record's page put back on screen: a novel page typed again (and stored anew),
  // another window's page drawn as it stands.
  void RetypeNovelPage(tagWINDOWDATA& w, tagTXTLAYOUT* layout);
  void DrawWindowPage(tagTXTLAYOUT* layout, const tagWINDOWDATA& w);
  void SyncMouseAnims();
  void ResetMouseAnims();
  // The current window record; null when CurrentWindow names no counted record.
  tagWINDOWDATA* CurrentWindowData();
  // The layout of a window record, null when its index names none.
  tagTXTLAYOUT* WindowLayout(const tagWINDOWDATA& window) const;
  bool IsMainWindow(const tagTXTLAYOUT* layout) const;

  // --- typewriter ---
  void TypeMessage(tagTXTLAYOUT* layout);
  void DrawMessageLine(tagTXTLAYOUT* layout, const uint8_t* record);
  void DrawText(tagTXTLAYOUT* layout, const std::string& text);
  void AddMessageLine(tagWINDOWDATA& window, const uint8_t* entry);
  void ClearLinkWords();
  void FlushMessage();

  // --- backlog ---
  // A text or speaker line: the oldest line goes once there are more than kBacklogLines.
  void AddBacklogLine(std::string line);
  // The empty line of a page mark, added without that test.
  void AddBacklogBreak();
  void Rewind();
  void OpenHistory();
  void CloseHistory();
  void DrawHistory();
  void HistoryChange(platform::ui::TObject* sender);
  void HistoryScroll(platform::ui::TObject* sender, platform::ui::TScrollCode code, int& position);

  // --- filled by the speakers, plates and faces, the command bar and the input ---
  // A '%' record: the speaker of the current window, its plate and backlog line.
  void SetSpeaker(const uint8_t* record);
  // The current window's name plate, when a window opens.
  void DrawNamePlate();
  // The command bar, activated and drawn with the main window.
  void DrawCommandBar();
  // The hover of buttons and link words, tested again at MouseX, MouseY.
  void RefreshHover();

  // --- scenario file, chapters and jumps ---
  bool LoadScenario(std::string_view path);
  void NewGame(const std::string& name);
  void StartChapter(const std::string& name);
  void Jump(const std::string& target);
  void JumpRecord(const uint8_t* record);
  void Return();
  void ClearCallStack();
  int FindChapter(std::string_view name) const;
  void MarkChapterSeen(std::string_view name, int index);
  bool IsChapterSeen(std::string_view name) const;
  std::string HeadChar(std::string_view s) const { return ::HeadChar(s); }
  std::string AfterHead(std::string_view s) const { return ::AfterHead(s); }
  uint8_t HeadCode(std::string_view s) const { return ::HeadCode(FoldTable, s); }
  int FindSceneLine(std::string_view name) const;
  int SkipComments(int line) const;

  // --- record interpreter ---
  void Execute();
  bool ControlStatement(const uint8_t* record);
  void FlagCommand(const uint8_t* record);
  void RegisterCommand(const uint8_t* record);
  void SetWait(const uint8_t* record);
  void HostCommand(const uint8_t* record);
  void SkipToElse();
  void SkipToEndif();
  uint8_t PeekType();
  int PeekWindow();

  // --- music and sound requests ---
  void StopMusic();
  void PlayMusic(int16_t track);
  void FadeMusic();
  void StopSounds();
  void PlaySound(const std::string& name, int volume);

  // --- buttons, link words and choices ---
  void AddButton(const uint8_t* record);
  void AddChoice(const uint8_t* record);
  void AddRegisterButton(const uint8_t* record);
  void ClearButtons();
  void DeleteButton(const std::string& label);
  void FreeButtons();
  void HitTest(int x, int y);
  void ButtonEnter(tagSBUTTON* button);
  void ButtonLeave();
  void LinkWordEnter();
  void LinkWordLeave();
  void ButtonClick();
  void SpecialButtonClick(tagSBUTTON* button);
  void SelectRect();

  // --- player input ---
  void MouseDown(int button, TShiftState shift, int x, int y);
  void MouseMove(TShiftState shift, int x, int y);
  void KeyDown(uint16_t& key, TShiftState shift);
  void KeyUp(uint16_t& key, TShiftState shift);

  // --- command bar and script menus ---
  // path: the file the handle reads (the archive), kept by the pack.
  void CreateCommandBar(int handle, const std::string& path = "");
  void CommandBarClick(int index);
  void CommandBarFocus(int index);
  void CommandBarUnFocus(int index);
  void MenuSelect(int code);
  void SubMenuSelect(int code);
  void MenuFocus(int index);
  void MenuUnFocus(int index);
  void MenuClose(TMenuMan* sender);
  void FilterGalleryMenu();
  void FilterReplayMenu();
  void SelOpen(const std::string& name);
  void SubOpen(const std::string& name);
  void DeleteSelectMenu();
  void DeleteSubMenu();
  // Checks, unchecks ("ALL", "*" and a prefix, or a key) and disables items of the selection
  // menu; false when the statement ends the step.
  bool MenuButtonStatement(uint8_t statement, const std::string& key);
  // Shows the "SKIP" item of the command bar checked or not.
  void ShowSkipChecked(bool on);


  // --- save image ---
  // Builds the image of the running game in SaveMemory (SaveImage, SaveSize). Suspended is
  // set and left set: whoever asked for the save clears it.
  void BuildSaveImage(const std::string& comment);
  // The command bar's quick save, in the folder the host keeps its saves in.
  std::string QuickSaveFile = "MORVANELQ.SAV";
  // False when the file could not be written whole; the file that was there then stays.
  bool SaveGame(const std::string& path, const std::string& comment);
  // Replaces the running game by a saved one. False, with the running game untouched, for a
  // file that cannot be read or does not hold a whole save of this scenario.
  bool LoadGame(const std::string& path);
  // The size of a save image with this many call-stack entries.
  int SaveImageSize(int calls) const;
  // Reads the named chapter block into out (size: its bytes, size field included) without
  // touching the running game; false for a missing chapter or a block that breaks the format.
  bool ReadChapterBlock(std::string_view name, std::vector<uint8_t>& out, size_t& size, int* index = nullptr) const;

  // --- source line compiler ---
  int CompileLine(std::string_view line, uint8_t* buffer);

  // --- pictures, transitions and the CG-seen table ---
  void ShowCG(const uint8_t* record);
  void ApplyWork(const uint8_t* record);
  void ShowOffscreen();
  void FadeStep();
  void ScrollStep();
  void WipeState();
  void WipeStep();
  void EndEffect();
  void ClearCG();
  void MarkCGSeen(const std::string& name, int number);
  bool IsCGSeen(const std::string& name);
  // Keeps a loaded picture as the next layer with its record (name, position). There are
  // more records than layer slots: a picture past the slots keeps only its record, and one
  // past the records is shown and not kept. The picture is deleted when no slot takes it.
  void AddLayer(TDIBUnit* picture, const std::string& name, int x, int y);

  // --- overlays, faces, name plates and the click cursor ---
  void PartsCommand(const uint8_t* record);
  void PartsCel(const std::string& text);
  void PartsAnim(const std::string& text);
  void PartsImage(const std::string& text, uint8_t option);
  void SetFace(const std::string& name);
  // Starts an overlay animation: the sequence of the set (read from its archive member when
  // not registered); null, with nothing kept, when either is missing or start is false.
  SOANM* StartAnimation(const std::string& owner, const std::string& sequence, bool start);
  // Draws every overlay record again (a load): cels and images where they were shown,
  // animations from their first command. A record whose set, pack, image or sequence is
  // missing stays in the block undrawn.
  void RedrawParts();
  void InitCursorParts();
  void FreeAnimations();
  // The "NAMES" pack as the engine holds it now (null when it holds none); NamesPack follows.
  TMBF* FindNamesPack();
  // Erases the face shown in the layout and forgets it (the window record's name too).
  void EraseFace(tagTXTLAYOUT* layout);

  // Folding table and frame flags.
  const uint8_t* FoldTable;
  bool CommandBarShown = false;
  bool SkipThisStep = false;
  int MouseX = 0, MouseY = 0;
  bool HistoryOpen = false;
  bool NovelWindow = false;
  bool WindowsHidden = false;
  bool WindowsDrawn = false;
  bool OffScreen = false;
  uint8_t VoiceCue[63] = {};
  bool CGMode = false;
  bool MemoryMode = false;

  // Events, in the order of their slots.
  TNotifyEvent OnBeforePresent;
  TNotifyEvent OnPresent;
  TNotifyEvent OnWait;
  TNotifyEvent OnLineChange;
  TNotifyEvent OnHistoryClose;
  TNotifyEvent OnStateChange;
  TNotifyEvent OnWindowOpen;
  TNotifyEvent OnScriptEnd;       // Sender is null
  TOpenCGEvent OnOpenCG;
  TOpenFileEvent OnOpenFile;
  TStringIntEvent OnJumpLabel;    // -1 cancels the jump
  TStringIntEvent OnHostCommand;
  TStringIntEvent OnMovie;        // 0: the movie plays
  TIntEvent OnMusic;
  TSoundEvent OnSound;
  TVoiceEvent OnVoice;
  TLoadSourceEvent OnLoadSource;
  TStringEvent OnLinkWordClick;
  TNameIndexEvent OnFlagIndex;
  TNameIndexEvent OnRegisterIndex;
  TStringEvent OnCompileError;
  TFlagRefEvent OnFlagRef;
  TRegisterRefEvent OnRegisterRef;
  TIntEvent OnFlagChanged;
  TIntEvent OnRegisterChanged;
  TStringEvent OnChapter;
  TButtonEvent OnButtonEnter;
  TButtonEvent OnButtonClick;
  TNotifyEvent OnStopVoice;
  TNotifyEvent OnSaveEnable;      // Sender is null
  TQueryEvent OnVoicePlaying;     // Sender is null
  TBoolEvent OnCommandBarVisible;
  TBoolEvent OnWindowsEnable;
  TNameIndexEvent OnMusicIndex;
  TIntEvent OnMode;
  TBoolEvent OnSkipModeChange;

  tagSCENESTATE SceneState = {};
  tagSBUTTON* HitButton = nullptr;
  tagSBUTTON* HoverButton = nullptr;

  // Stepping and timing.
  int WaitCounter = 0;
  int State = 0;
  int EffectReturnState = psRun;  // a scroll before any fade or wipe goes on running
  int MessageSpeed = 0;
  int AutoMessageSpeed = 0;
  const platform::StringList* SourceLines = nullptr;  // not owned
  int SourceLine = -1;
  int SceneStartLine = 0;
  int TypeDelay = 1;
  int TypeCounter = 0;
  int SelectRectCount = 0, SelectedRect = 0;
  RECT SelectRects[4] = {};
  bool AutoMode = false;
  int EffectLevel = 0;
  bool WindowToggleAllowed = true;
  bool SkipRead = false;

  // Cursors, menus and pending displays (their Parts own their use).
  TBal* CursorSet = nullptr;
  TMBF* NamesPack = nullptr;
  // A pack's picture is shared: holding it keeps it alive across the pack's evictions.
  std::shared_ptr<TDIBUnit> PlateImage;
  // The face shown in each layout (by its Index): the layout's own Face pointer is a view of
  // one of these, which keeps the picture alive when the "FACES" pack goes away.
  std::vector<std::shared_ptr<TDIBUnit>> ShownFaces;
  int ClickSeq = 0, PageSeq = 0;
  SOANM* ClickCursor = nullptr;
  SOANM* PageCursor = nullptr;
  TMenuMan* SelectMenu = nullptr;
  TMenuMan* SubMenu = nullptr;
  int16_t ButtonX = 0, ButtonY = 0, ButtonDX = 0, ButtonDY = 0;
  int NextLine = 0;
  int CGX = 0, CGY = 0, ScrollX = 0, ScrollY = 0, ScrollDX = 0, ScrollDY = 0, ScrollToX = 0,
      ScrollToY = 0;
  uint8_t MessageRecord[kRecordBufferSize] = {};

  // Scenario, lists and mode bytes.
  std::vector<tagCALLDATA> CallStack;
  tagTXTLAYOUT* CurrentLayout = nullptr;
  int ChapterCount = 0;
  std::string ScenarioPath;
  std::vector<tagSBUTTON*> Buttons;
  std::vector<SOANM*> Animations;
  platform::StringList Keywords;
  platform::StringList Effects;
  std::vector<uint8_t> Directory;
  uint8_t Header[kHeaderSize] = {};
  std::vector<uint8_t> SectionA, SectionB;
  // The current chapter block: BlockBuffer holds BlockSize bytes of it (size field included).
  std::vector<uint8_t> BlockBuffer;
  size_t BlockSize = 0;
  size_t Cursor = 0;
  bool CompiledMode = false;
  bool Running = false;
  bool SkipActive = false;
  bool SkipLocked = false;
  bool DrawOff = false;
  bool SaveEnabled = false;

  // Display state of the pictures, link words, wipes and the command bar.
  int FadeAlpha = 0, FadeLimit = 0, FadeIncrement = 0, FadeMode = 0;
  bool LinkCollecting = false;
  std::string LinkBuffer;  // at most kLinkWordBytes
  int LinkWritePos = 0;
  LINKWORDS* CurrentLinkWord = nullptr;
  LINKWORDS* HoverLinkWord = nullptr;
  std::vector<LINKWORDS*> LinkWords;
  TDIBUnit* LinkSaveUnder = nullptr;
  std::shared_ptr<TDIBUnit> WipeImage;  // a pack's picture, kept alive while it is wiped in
  int WipeFront = 0, WipeKind = 0;
  TMenuMan* CommandBar = nullptr;
  int32_t MessageNumber = 0;
  bool CommandSeen = false;
  bool ReadMarksWanted = false;
  TDIBUnit* Bg = nullptr;
  TDIBUnit* Msg = nullptr;
  TDIBUnit* Work = nullptr;
  TDIBUnit* Layers[8] = {};
  platform::ui::TScrollBar* HistoryScrollBar = nullptr;

  // Other state.
  bool Dirty = false;
  bool TextRead = false;
  int CurrentMusic = 0;
  bool Suspended = false;
  int Mode = 0;
  int ThumbWidth = 0, ThumbHeight = 0, ThumbSize = 0, ScreenWidth = 0, ScreenHeight = 0;
  int LabelColor = 15, HoverLabelColor = 6;
  uint32_t TimeBase = 0, Deadline = 0;
  TDIBBox* Box = nullptr;
  std::string CompileError;
  std::string ChapterName;
  platform::HGLOBAL SaveMemory = nullptr;
  void* SaveImage = nullptr;
  int SaveSize = 0;
  uint8_t Flags[kFlagCount] = {};
  int16_t Registers[kRegisterCount] = {};
  uint8_t CGSeen[1024] = {};
  uint8_t ChapterSeen[kChapterSeenSize] = {};
  uint8_t ReadMarks[kReadMarkCount / 8] = {};
  platform::StringList Backlog;
  platform::StringList LoadedPacks;

  // The record being run: fixed and zeroed past each record, so reads of a short record
  // (the voice cue's 63 bytes, an unterminated string) stay inside it.
  uint8_t RecordBuffer[kRecordBufferSize] = {};

 private:
  void StartFade();
  void DeleteScriptMenus();
  void ClearSceneButtons();
  void DeactivateCommandBar();
  bool ReadChapter(std::string_view name, bool markSeen);
  bool NextRecord(uint8_t* out);
  bool RunRecord(const uint8_t* rec);
  void EndRecord();
  void TextRecord(const uint8_t* rec);
  void ReadMarkRecord(const uint8_t* rec);
  void MusicRecord(const uint8_t* rec);
  // Reads the markup of a line from CharCount on: typing (paced, the page-start cases and the
  // backlog) or drawing a stored line at once. Every read stays inside the record's length.
  void ReadMarkup(tagTXTLAYOUT* layout, const uint8_t* record, bool typing, int characters);
  void OpenLinkWord(tagTXTLAYOUT* layout);
  void CloseLinkWord(tagTXTLAYOUT* layout);
  bool RemoveWindowRecord(int16_t layoutIndex, tagTXTLAYOUT* closed);
  void EraseWindowImages(tagTXTLAYOUT* layout);
  void MakeSaveUnder(tagTXTLAYOUT* layout);
  void DeleteSurface(TDIBUnit*& unit);
  bool Condition(const uint8_t* rec);
  void SkipTo(bool elseToo);
  void ResumeCommon(bool advance);
  void MarkWait(SOANM* cursor, int autoCount, bool page);
  void StopCursor(SOANM* cursor);
  void LoadPack(const std::string& name);
  void DeletePack(const std::string& name);
  int SourceLineCount() const;
  int NextSourceLine(int line) const;

  // Where a block is read before it replaces BlockBuffer.
  std::vector<uint8_t> Spare;

  TLineCompiler Compiler;
  bool InStep = false;
  bool Flushing = false;  // FlushMessage's one TypeMessage call

  void ReleaseButton(tagSBUTTON* button);
  bool MakeTextButton(tagSBUTTON* button, tagTXTLAYOUT* layout, bool placed);
  bool MakePairButton(tagSBUTTON* button);
  bool MakeBalButton(tagSBUTTON* button);
  void RecordButton(tagSBUTTON* button);
  void PutPairImage(tagSBUTTON* button, int index);
  TMenuMan* OpenScriptMenu(const std::string& name);
  void ShowMenuBackground(TMenuMan* menu);
  void ScriptMenuSelect(TMenuMan* menu);

  // The save image: a file read and checked whole before the running game is touched, and
  // the steps that rebuild the scene from it.
  struct SaveFile;
  bool ReadSaveFile(const std::string& path, SaveFile& file) const;
  int SavedState() const;
  void MakeThumbnail(uint8_t* out) const;
  void ResetForLoad();
  void RebuildLayers();
  void RebuildMenu(const SaveFile& file);
  void RedrawSavedWindows();
  void RebuildButtons();
};
