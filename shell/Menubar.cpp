/*
 * Builds the menu strip at the top of the window from a table. The constructor hides the frame,
 * sizes it, lays the picture in first and then walks kButtons, making one button a row and storing
 * it through the row's member pointer. Positions, pictures and starting states therefore change in
 * the table alone.
 */
#include "shell/Menubar.h"

#include "shell/FormResources.h"

namespace {

struct tagMENUBUTTONDEF {
  TBitmapButton* TMenuBarFrame::*Field;
  int Left, Top;
  const char* Glyph;
  int NumGlyph;
  bool Enabled;
};

// Each button is one cell of its strip: 153 x 21 in 3, 150 x 21 in 2, 309 x 21 in 3, ...
constexpr tagMENUBUTTONDEF kButtons[] = {
    {&TMenuBarFrame::SaveBitmapButton, 31, 5, "MenuSave", 3, false},
    {&TMenuBarFrame::LoadBitmapButton, 123, 5, "MenuLoad", 3, true},
    {&TMenuBarFrame::SystemBitmapButton, 207, 5, "MenuSystem", 2, true},
    {&TMenuBarFrame::MainBitmapButton, 318, 5, "MenuMain", 3, false},
    {&TMenuBarFrame::ScreenBitmapButton, 450, 5, "MenuScreen", 3, true},
    {&TMenuBarFrame::ExitBitmapButton, 560, 5, "MenuExit", 2, true},
};

}  // namespace

TMenuBarFrame::TMenuBarFrame(ui::TComponent* Owner) : ui::TFrame(Owner) {
  Name = "MenuBarFrame1";
  SetVisible(false);
  SetBounds(0, 0, 640, kHeight);
  TabOrder = 0;
  // The picture first: it lies behind the buttons.
  BarImage = new ui::TImage(this);
  BarImage->SetParent(this);
  BarImage->SetAlign(ui::alClient);
  LoadFormPicture(BarImage->Picture(), "MenuBar");
  for (const auto& d : kButtons) {
    auto* b = new TBitmapButton(this);
    b->SetParent(this);
    // The table gives only the position; the size handed back is the one the button has before its
    // glyph is loaded.
    b->SetBounds(d.Left, d.Top, b->Width(), b->Height());
    ui::TBitmap glyph;
    LoadFormPicture(glyph, d.Glyph);
    b->SetGlyph(&glyph);
    b->SetNumGlyph(d.NumGlyph);
    b->SetTransparent(false);
    b->SetEnabled(d.Enabled);
    this->*d.Field = b;
  }
}
