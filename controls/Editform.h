// The text prompt's form: a caption over an edit box, with OK and cancel buttons, built from its
// design values; it opens centred on the mouse pointer, kept inside the screen from the left and
// top first.
#pragma once
#include <string>

#include "platform/Ui.h"
#include "platform/UiControls.h"

class TEditDialogForm : public ui::TForm {
 public:
  explicit TEditDialogForm(ui::TComponent* Owner);
  ui::TLabel* CaptionLabel;
  ui::TEdit* TextEdit;
  ui::TBitBtn* OkBitBtn;
  ui::TBitBtn* CancelBitBtn;
  std::string FTitle;
  void FormShow(ui::TObject* Sender);
};
