// TSaveLoadForm: the modal dialog in which the user saves the game into one of 50 slots or
// loads one. It lists the slots with the date of their file and the chapter they were saved
// in, shows the selected slot's thumbnail and comment, and has the scene player write and read
// the files. One instance lives as long as the program (SaveLoadForm).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Ui.h"
#include "platform/UiControls.h"

class TMainForm;

class TSaveLoadForm : public ui::TForm {
 public:
  // The main form gives the player, the folder of the save files and the answer to the end of
  // the scenario.
  explicit TSaveLoadForm(ui::TComponent* Owner, TMainForm* Main = nullptr);
  ~TSaveLoadForm() override;

  ui::TImage* ThumbImage;
  ui::TListBox* FileListBox;
  ui::TMemo* CommentMemo;
  ui::TButton* LoadSaveButton;
  ui::TButton* CloseButton;

  void FormShow(ui::TObject* Sender);
  void FormDestroy(ui::TObject* Sender);
  void FileListBoxClick(ui::TObject* Sender);
  void LoadSaveButtonClick(ui::TObject* Sender);
  void CloseButtonClick(ui::TObject* Sender);
  void FormClose(ui::TObject* Sender, ui::TCloseAction& Action);
  // Whether some slot holds a file with a whole header and the magic.
  bool SaveFileExists();

  // Open the dialog modally; true when a game was loaded or saved while it was open.
  bool ExecuteLoad();
  bool ExecuteSave();
  // The 50 lines anew, the newest slot selected.
  void RefreshList();
  // Selects the slot and shows its thumbnail and comment.
  void SelectSlot(int n);
  void CenterOnMainForm();
  // The file of slot n: "MORVANEL" + n + ".Sav" in the save folder.
  std::string SlotFileName(int n) const;

  static constexpr int kSlots = 50;
  static constexpr int kHeaderSize = 324;
  static constexpr int kThumbWidth = 160, kThumbHeight = 120;
  static constexpr int kThumbSize = kThumbWidth * kThumbHeight * 3;

  TMainForm* MainForm;
  std::vector<uint8_t> ThumbBuffer;
  ui::TBitmap* ThumbBitmap;
  std::string FileName;
  int Mode = 0;  // 0 load, 1 save
  bool Result = false;
  uint8_t Header[kHeaderSize] = {};
  // The slot selected last.
  int Slot = 0;

 private:
  bool Execute(int mode);
  // Reads the header of a slot file into Header; false when the file is missing or shorter.
  bool ReadHeader(const std::string& name);
  bool HeaderGood() const;
};

// The dialog, once the program has made it.
extern TSaveLoadForm* SaveLoadForm;
