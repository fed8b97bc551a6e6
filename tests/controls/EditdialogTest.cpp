// The text prompt: its form's layout, its place around the pointer, OK against the ways of
// cancelling, the title, and a picture of it.
#include <gtest/gtest.h>

#include <functional>

#include "Kit.h"
#include "controls/Editdialog.h"

using namespace kit;
using namespace platform::ui;

namespace {

// Rectangles are given as left, top, right, bottom, so the edit is 233 - 12 = 221 pixels wide and
// 40 - 20 = 20 high.
TEST(EditDialog, TheFormIsLaidOutFromItsDesign) {
  Desk d;
  TEditDialogForm f(&d.app);
  EXPECT_EQ(f.ClientWidth(), 246);
  EXPECT_EQ(f.ClientHeight(), 79);
  EXPECT_EQ(f.BorderStyle(), bsDialog);
  EXPECT_EQ(f.TextEdit->BoundsRect(), (TRect{12, 20, 233, 40}));
  EXPECT_EQ(f.OkBitBtn->BoundsRect(), (TRect{68, 48, 143, 73}));
  EXPECT_EQ(f.CancelBitBtn->BoundsRect(), (TRect{148, 48, 241, 73}));
  EXPECT_EQ(f.CaptionLabel->Left(), 8);
  EXPECT_EQ(f.CaptionLabel->Top(), 4);
  EXPECT_EQ(f.OkBitBtn->ModalResult, mrOk);
  EXPECT_EQ(f.CancelBitBtn->ModalResult, mrCancel);
}

TEST(EditDialog, ItOpensCentredOnThePointerKeptInsideFromTheLeftAndTopFirst) {
  Desk d;
  struct Case {
    int px, py, width, height, left, top;
  } cases[] = {
      {320, 240, 252, 103, 320 - 126, 240 - 51},
      {0, 0, 252, 103, 0, 0},
      {639, 479, 252, 103, 640 - 252, 480 - 103},
      {10, 10, 700, 500, 640 - 700, 480 - 500},  // larger than the screen: negative
  };
  // Half the size is an integer division: 103 / 2 = 51. In the last row 10 - 350 = -340 is first
  // raised to 0, then pulled back to 640 - 700 = -60 so that the right edge fits; the other order
  // would end at 0.
  for (const auto& c : cases) {
    d.Mouse(K::MouseMove, c.px, c.py);
    TEditDialogForm f(&d.app);
    f.SetBounds(0, 0, c.width, c.height);
    f.FTitle = "t";
    // Called by hand, so the placing is tested without a modal loop. The size has to be set first,
    // as the position is worked out from it.
    f.FormShow(&f);
    EXPECT_EQ(f.Left(), c.left) << c.px << "," << c.py;
    EXPECT_EQ(f.Top(), c.top) << c.px << "," << c.py;
    EXPECT_EQ(f.Caption(), "t");
  }
}

// Runs Execute with the input given to the dialog once it is up.
bool Prompt(Desk& d, TEditDialog& dlg, const std::function<void()>& input) {
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    // The counter goes up before the input runs, so an idle call made while that input is being
    // processed cannot send it a second time.
    if (step++ == 0) input();
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  const bool ok = dlg.Execute();
  // The event was given the address of a local lambda, so it must be cleared before this function
  // returns.
  d.app.OnIdle.Clear();
  return ok;
}

TEST(EditDialog, OkTakesTheEditedTextAndEveryOtherWayOutLeavesIt) {
  Desk d;
  d.main->SetCaption("\x96\xb6\x8c\x8e\x8a\xd9 Ver 1.03");
  TEditDialog dlg(d.main);
  dlg.Text = "old";
  dlg.Caption = "name";
  std::string title;
  EXPECT_TRUE(Prompt(d, dlg, [&] {
    TForm* f = d.app.ActiveForm();
    title = f->Caption();
    d.Key(platform::VK_END);
    d.Type("er");
    d.Key(platform::VK_RETURN);  // the OK button is the default
  }));
  EXPECT_EQ(dlg.Text, "older");
  EXPECT_EQ(title, "\x96\xb6\x8c\x8e\x8a\xd9 Ver 1.03");  // an empty title takes the main form's caption
  // Each way out types an x first: the edit then differs from dlg.Text, and a cancel that copied
  // the text back would show.
  struct {
    const char* how;
    std::function<void()> input;
  } cancels[] = {
      {"Escape", [&] { d.Type("x"), d.Key(platform::VK_ESCAPE); }},
      {"the cancel button", [&] {
         TForm* f = d.app.ActiveForm();
         auto* e = static_cast<TEditDialogForm*>(f);
         const TPoint p = e->CancelBitBtn->ClientToScreen({5, 5});
         d.Type("x");
         d.Click(p.X, p.Y);
       }},
      {"the close box", [&] {
         TForm* f = d.app.ActiveForm();
         const TRect box = f->CloseBoxRect();
         d.Type("x");
         // The box is relative to the form's corner, while Click wants window coordinates.
         d.Click(f->Left() + box.Left + 3, f->Top() + box.Top + 3);
       }},
      {"the window's own close", [&] {
         d.Type("x");
         platform::InputEvent e;
         e.kind = K::CloseRequest;
         d.window.Inject(e);
       }},
  };
  for (const auto& c : cancels) {
    dlg.Title = "prompt";
    EXPECT_FALSE(Prompt(d, dlg, c.input)) << c.how;
    EXPECT_EQ(dlg.Text, "older") << c.how;
  }
  // The close request reached the window while the prompt was up, and must have ended only the
  // prompt.
  EXPECT_FALSE(d.app.Terminated());
}

TEST(EditDialogPictures, ThePromptOverTheGame) {
  Desk d;
  d.Backdrop(0x203040);
  d.Mouse(K::MouseMove, 320, 240);
  TEditDialogForm f(&d.app);
  f.FTitle = "\x96\xb6\x8c\x8e\x8a\xd9";
  f.CaptionLabel->SetCaption("\x96\xbc\x91\x4f\x82\xf0\x93\xfc\x82\xea\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2");  // 名前を入れてください
  f.TextEdit->SetText("Morvanel");
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (step++ == 0) {
      // A margin of 4 pixels on each side adds 8 to both sizes. Expect does not clip, so the form
      // has to stand at least that far inside the window, which the centred pointer sees to.
      d.Expect("editdialog", f.Left() - 4, f.Top() - 4, f.Width() + 8, f.Height() + 8);
      f.ModalResult = mrCancel;
    }
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  f.ShowModal();
  d.app.OnIdle.Clear();
}

}  // namespace
