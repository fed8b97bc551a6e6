/*
 * Runs the save and load dialog over a fixed set of numbered slot files. Execute sets the mode,
 * fills the list and stays in the modal loop; RefreshList reads the header of each existing file
 * and hands the newest slot to SelectSlot, which sets Slot and FileName and shows the comment and
 * thumbnail. The button handler then gives FileName to the scene player. Header is one shared
 * buffer that ReadHeader overwrites, so its contents belong to the file read last. Mode must be
 * set before SelectSlot runs, since it decides whether the button follows the selected slot.
 */
#include "shell/Saveload.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/Files.h"
#include "platform/Fonts.h"
#include "platform/Text.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"

TSaveLoadForm* SaveLoadForm = nullptr;

namespace {

constexpr const char* kCaption = "\x83\x5a\x81\x5b\x83\x75\x2f\x83\x8d\x81\x5b\x83\x68";  // セーブ/ロード
constexpr const char* kLoad = "\x83\x8d\x81\x5b\x83\x68";                                  // ロード
constexpr const char* kSave = "\x83\x5a\x81\x5b\x83\x75";                                  // セーブ
constexpr const char* kClose = "\x95\xc2\x82\xb6\x82\xe9";                                 // 閉じる
// ゲームのデータをロードします
constexpr const char* kLoadHint =
    "\x83\x51\x81\x5b\x83\x80\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xf0\x83\x8d\x81\x5b\x83\x68\x82\xb5\x82\xdc\x82\xb7";
// ゲームのデータをセーブします
constexpr const char* kSaveHint =
    "\x83\x51\x81\x5b\x83\x80\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xf0\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb7";
// セーブ時のコメントを入力します
constexpr const char* kCommentHint =
    "\x83\x5a\x81\x5b\x83\x75\x8e\x9e\x82\xcc\x83\x52\x83\x81\x83\x93\x83\x67\x82\xf0\x93\xfc\x97\xcd\x82\xb5\x82\xdc"
    "\x82\xb7";
// このデータはロードできません。
constexpr const char* kCannotLoad =
    "\x82\xb1\x82\xcc\x83\x66\x81\x5b\x83\x5e\x82\xcd\x83\x8d\x81\x5b\x83\x68\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
    "\x81\x42";
// セーブできませんでした。
constexpr const char* kCannotSave =
    "\x83\x5a\x81\x5b\x83\x75\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42";

// These take the place of date and chapter in a list line: the first when the slot has no file,
// the second when the header is short or lacks the magic.
constexpr const char* kNoFile = "--/--/-- --:-- ";
constexpr const char* kBadFile = "----/--/-- --:--:-- ";
// Layout of the 324-byte header: the magic in bytes 0 to 3, the chapter in 4 to 67, the comment in
// 68 to 323. The thumbnail follows right after, so these numbers and kHeaderSize must stay in step
// with what the player writes.
constexpr int kChapterAt = 4, kChapterSize = 64;
constexpr int kCommentAt = 68, kCommentSize = 256;

// A field of the header: the bytes up to its NUL, never beyond the field, with a double-byte
// character that a cut left without its second byte dropped.
std::string Field(const uint8_t* header, int at, int size) {
  const char* p = reinterpret_cast<const char*>(header + at);
  std::string s(p, strnlen(p, static_cast<size_t>(size)));
  size_t i = 0, whole = 0;
  // The mark whole moves only past complete characters. For the hex bytes 41 82, where 82 is a
  // lead byte, the first round sets it to 1, the second finds no second byte and stops, and the
  // string is cut to length 1.
  while (i < s.size()) {
    const size_t next = platform::CharNext(s, i);
    if (next > s.size() || (platform::IsLeadByte(static_cast<uint8_t>(s[i])) && next - i < 2)) break;
    whole = i = next;
  }
  s.resize(whole);
  return s;
}

// The file time as a file system with two-second steps keeps it.
int64_t FileAgeSteps(const std::string& name) {
  const int64_t t = platform::FileAge(name);
  // A missing file's negative value passes unchanged; otherwise an odd second is rounded down, so
  // 1001 becomes 1000 and ties with a file of 1000.
  return t < 0 ? t : t - t % 2;
}

std::string FormatDate(int64_t t) {
  const time_t tt = static_cast<time_t>(t);
  tm local{};
  localtime_r(&tt, &local);
  char buf[32];
  // The year is cut to two digits: 2005 is tm_year 105 and prints as 05. The closing space parts
  // the date from the chapter.
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d ", local.tm_year % 100, local.tm_mon + 1, local.tm_mday,
                local.tm_hour, local.tm_min);
  return buf;
}

}  // namespace

TSaveLoadForm::TSaveLoadForm(ui::TComponent* Owner, TMainForm* Main) : ui::TForm(Owner), MainForm(Main) {
  Name = "SaveLoadForm";
  SetCaption(kCaption);
  SetBorderStyle(ui::bsDialog);
  SetClientWidth(436);
  SetClientHeight(277);
  SetColor(ui::clBtnFace);
  Font().SetName(platform::kDefaultFontName);  // ＭＳ Ｐゴシック
  Font().SetHeight(-12);
  Font().SetCharset(ui::SHIFTJIS_CHARSET);
  Font().SetColor(ui::clWindowText);
  Position = ui::poOwnerFormCenter;

  ThumbImage = new ui::TImage(this);
  ThumbImage->SetParent(this);
  ThumbImage->SetBounds(4, 152, kThumbWidth, kThumbHeight);
  FileListBox = new ui::TListBox(this);
  FileListBox->SetParent(this);
  FileListBox->SetBounds(4, 8, 429, 141);
  FileListBox->Font().SetName(platform::kDefaultFontName);
  FileListBox->Font().SetHeight(-12);
  FileListBox->Font().SetPitch(ui::fpFixed);
  FileListBox->SetItemHeight(12);
  FileListBox->TabStop = true;
  FileListBox->TabOrder = 0;
  // Only a placeholder; RefreshList clears the list before Execute shows the dialog.
  FileListBox->Items().Add("FileListBox");
  CommentMemo = new ui::TMemo(this);
  CommentMemo->SetParent(this);
  CommentMemo->SetBounds(172, 152, 261, 93);
  CommentMemo->Font().SetName(platform::kDefaultFontName);
  CommentMemo->Font().SetHeight(-16);
  CommentMemo->Hint = kCommentHint;
  CommentMemo->ShowHint = true;
  CommentMemo->TabStop = true;
  CommentMemo->TabOrder = 1;
  LoadSaveButton = new ui::TButton(this);
  LoadSaveButton->SetParent(this);
  LoadSaveButton->SetBounds(288, 252, 69, 25);
  LoadSaveButton->SetCaption("Load");
  LoadSaveButton->Hint = kLoadHint;
  LoadSaveButton->ShowHint = true;
  LoadSaveButton->SetEnabled(false);
  LoadSaveButton->TabStop = true;
  LoadSaveButton->TabOrder = 2;
  CloseButton = new ui::TButton(this);
  CloseButton->SetParent(this);
  CloseButton->SetBounds(364, 252, 69, 25);
  CloseButton->SetCaption(kClose);
  CloseButton->TabStop = true;
  CloseButton->TabOrder = 3;

  FileListBox->OnClick = Bind<&TSaveLoadForm::FileListBoxClick>(this);
  LoadSaveButton->OnClick = Bind<&TSaveLoadForm::LoadSaveButtonClick>(this);
  CloseButton->OnClick = Bind<&TSaveLoadForm::CloseButtonClick>(this);
  OnShow = Bind<&TSaveLoadForm::FormShow>(this);
  OnClose = Bind<&TSaveLoadForm::FormClose>(this);
  OnDestroy = Bind<&TSaveLoadForm::FormDestroy>(this);

  ThumbBuffer.assign(kThumbSize, 0);
  ThumbBitmap = new ui::TBitmap(kThumbWidth, kThumbHeight);
  ThumbBitmap->SetPixelFormat(ui::pf24bit);
  if (!SaveLoadForm) SaveLoadForm = this;
}

TSaveLoadForm::~TSaveLoadForm() {
  FormDestroy(this);
  if (SaveLoadForm == this) SaveLoadForm = nullptr;
}

// Bound to OnDestroy and also called by the destructor, so it may run twice; the cleared pointer
// turns the second delete into a no-op.
void TSaveLoadForm::FormDestroy(ui::TObject*) {
  ThumbBuffer.clear();
  delete ThumbBitmap;
  ThumbBitmap = nullptr;
}

void TSaveLoadForm::FormClose(ui::TObject*, ui::TCloseAction&) {}

std::string TSaveLoadForm::SlotFileName(int n) const {
  // Without a main form the name has no folder and is relative to the current directory. The
  // number is not padded: slot 7 gives MORVANEL7.Sav.
  return (MainForm ? MainForm->SaveFolder : std::string()) + "MORVANEL" + std::to_string(n) + ".Sav";
}

bool TSaveLoadForm::ReadHeader(const std::string& name) {
  const int h = platform::FileOpen(name);
  if (h < 0) return false;
  // A short read can still overwrite the start of Header, so its contents count only after this
  // returns true.
  const bool whole = platform::FileRead(h, Header, kHeaderSize) == kHeaderSize;
  platform::FileClose(h);
  return whole;
}

// Judges whatever ReadHeader left in Header, so it must follow a successful read.
bool TSaveLoadForm::HeaderGood() const { return std::memcmp(Header, "MOR0", 4) == 0; }

bool TSaveLoadForm::ExecuteLoad() { return Execute(0); }

bool TSaveLoadForm::ExecuteSave() { return Execute(1); }

bool TSaveLoadForm::Execute(int mode) {
  Result = false;
  // Saving may go to any slot; loading waits for a slot that holds a game.
  LoadSaveButton->SetEnabled(mode == 1);
  // SelectSlot, reached through RefreshList, reads Mode, so it is set first. In load mode the
  // button's final state comes from there, in save mode from the call above.
  Mode = mode;
  RefreshList();
  SetCaption(mode == 1 ? kSave : kLoad);
  LoadSaveButton->SetCaption(mode == 1 ? kSave : kLoad);
  LoadSaveButton->Hint = mode == 1 ? kSaveHint : kLoadHint;
  ShowModal();
  return Result;
}

void TSaveLoadForm::FormShow(ui::TObject*) { CenterOnMainForm(); }

void TSaveLoadForm::CenterOnMainForm() {
  ui::TApplication* app = ui::Application();
  ui::TForm* main = app ? app->MainForm() : nullptr;
  if (!main || main == this) return;
  // Lines up the two centres: a main window at 100 and 640 wide with a dialog 440 wide gives 100 +
  // 320 - 220 = 200.
  SetBounds(main->Left() + main->Width() / 2 - Width() / 2, main->Top() + main->Height() / 2 - Height() / 2, Width(),
            Height());
}

void TSaveLoadForm::RefreshList() {
  ui::TStringList& items = FileListBox->Items();
  items.BeginUpdate();
  items.Clear();
  // With no file in any slot this stays 0 and slot 0 is selected.
  int64_t newest = 0;
  int newestSlot = 0;
  for (int n = 0; n < kSlots; ++n) {
    FileName = SlotFileName(n);
    std::string text;
    const int64_t age = FileAgeSteps(FileName);
    if (age < 0) {
      text = kNoFile;
    } else {
      // A file counts for the newest even when its header is bad; on a tie the lower slot wins.
      if (age > newest) {
        newest = age;
        newestSlot = n;
      }
      // The order of the tests matters: HeaderGood may look at Header only after the read has
      // filled it.
      if (!ReadHeader(FileName) || !HeaderGood())
        text = kBadFile;
      else
        text = FormatDate(age) + Field(Header, kChapterAt, kChapterSize);
    }
    char number[8];
    std::snprintf(number, sizeof number, "%2d:", n);
    items.Add(number + text);
  }
  items.EndUpdate();
  SelectSlot(newestSlot);
}

void TSaveLoadForm::SelectSlot(int n) {
  if (n < 0 || n >= kSlots) return;
  Slot = n;
  FileListBox->SetItemIndex(n);
  FileName = SlotFileName(n);
  bool whole = false;
  if (ReadHeader(FileName)) {
    whole = true;
    CommentMemo->SetText(Field(Header, kCommentAt, kCommentSize));
    // A short thumbnail shows black where it has no data, never another slot's picture.
    std::fill(ThumbBuffer.begin(), ThumbBuffer.end(), 0);
    // Opens the file again just past the header, where the pixel rows begin.
    const int h = platform::FileOpenAt(FileName, kHeaderSize);
    if (h >= 0) {
      platform::FileRead(h, ThumbBuffer.data(), kThumbSize);
      platform::FileClose(h);
    }
    // Rows are stored bottom first, pixels blue, green, red.
    for (int i = 0; i < kThumbHeight; ++i) {
      const uint8_t* src = ThumbBuffer.data() + static_cast<size_t>(i) * kThumbWidth * 3;
      uint32_t* dst = ThumbBitmap->ScanLine(kThumbHeight - 1 - i);
      for (int x = 0; x < kThumbWidth; ++x, src += 3) dst[x] = uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
    }
    ThumbBitmap->Changed();
    ThumbImage->SetPicture(*ThumbBitmap);
  } else {
    ui::TBitmap black(kThumbWidth, kThumbHeight);
    black.Canvas().Brush.Color = ui::clBlack;
    black.Canvas().FillRect({0, 0, kThumbWidth, kThumbHeight});
    ThumbImage->SetPicture(black);
    CommentMemo->Clear();
  }
  // Any slot with a whole header is offered for loading; the player refuses one that holds no
  // game, and the dialog says so.
  if (Mode == 0) LoadSaveButton->SetEnabled(whole);
}

void TSaveLoadForm::FileListBoxClick(ui::TObject*) {
  if (FileListBox->ItemIndex() >= 0) SelectSlot(FileListBox->ItemIndex());
}

void TSaveLoadForm::LoadSaveButtonClick(ui::TObject*) {
  TSceanePlayer* player = MainForm ? MainForm->Player : nullptr;
  if (!player) return;
  if (Mode == 1) {
    // RefreshList moves Slot to the newest file, so the slot written is remembered first.
    const int slot = Slot;
    if (player->SaveGame(FileName, CommentMemo->Text()))
      Result = true;
    else
      ui::ShowMessage(kCannotSave);
    RefreshList();
    // The selection stays on the slot just written, whatever the other files' times say.
    SelectSlot(slot);
    // A save leaves the dialog open, so several slots can be written before it is closed.
    return;
  }
  if (!player->LoadGame(FileName)) {
    // The running game goes on; the user may pick another slot.
    ui::ShowMessage(kCannotLoad);
    return;
  }
  // MainForm cannot be null here, as the player was taken from it. The end handler is bound only
  // after a load that worked.
  player->OnScriptEnd = Bind<&TMainForm::ScriptEnded>(MainForm);
  Result = true;
  Close();
}

void TSaveLoadForm::CloseButtonClick(ui::TObject*) { Close(); }

// Stops at the first good slot. It reads into the shared Header, so a header read earlier is lost.
bool TSaveLoadForm::SaveFileExists() {
  for (int n = 0; n < kSlots; ++n)
    if (ReadHeader(SlotFileName(n)) && HeaderGood()) return true;
  return false;
}
