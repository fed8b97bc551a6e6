// A component that asks for one line of text: Execute shows a small modal form with a prompt,
// an edit box holding Text, and OK and cancel buttons, centred on the mouse pointer, and takes
// the edited text back when the user confirms.
#pragma once
#include <string>

#include "controls/Editform.h"
#include "platform/Ui.h"

class TEditDialog : public ui::TComponent {
 public:
  explicit TEditDialog(ui::TComponent* Owner);
  std::string Text;
  std::string Caption;
  std::string Title;  // empty: the main form's caption
  // True when the user confirmed with OK; Text then holds the edited text. Any failure is false.
  bool Execute();
};
