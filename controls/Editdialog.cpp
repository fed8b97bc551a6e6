/*
 * Each Execute call builds a fresh form, copies the component's strings in, shows it modally and
 * reads the edit box back only on OK, so cancelling leaves Text as it was.
 */
#include "controls/Editdialog.h"

#include <memory>

using namespace platform::ui;

TEditDialog::TEditDialog(TComponent* Owner) : TComponent(Owner) {}

bool TEditDialog::Execute() {
  try {
    TApplication* app = Application();
    if (!app) return false;
    // The deleter frees the form on every way out, exceptions included.
    std::unique_ptr<TEditDialogForm, void (*)(TEditDialogForm*)> form(new TEditDialogForm(app),
                                                                      [](TEditDialogForm* f) { Free(f); });
    form->TextEdit->SetText(Text);
    form->CaptionLabel->SetCaption(Caption);
    form->FTitle = !Title.empty() ? Title : (app->MainForm() ? app->MainForm()->Caption() : std::string());
    const bool ok = form->ShowModal() == mrOk;
    if (ok) Text = form->TextEdit->Text();
    return ok;
  } catch (...) {
    return false;
  }
}
