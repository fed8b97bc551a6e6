// The numeric edit: the value rules, Enter and the minus sign, the character filter, steps that
// stop at the ends of the 32-bit range, read-only and editor-off, the minimum height.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "Kit.h"
#include "controls/Numedit.h"

using namespace kit;
using namespace platform::ui;

namespace {

// A dialog holding one numeric edit with the focus; the body runs inside its modal loop.
void WithEdit(Desk& d, const std::function<void(TNumEdit&)>& body) {
  TForm dlg(&d.app);
  dlg.SetBounds(0, 0, 300, 120);
  // Created with the dialog as its owner and not deleted here, so the body must not keep the
  // reference it is given.
  auto* e = new TNumEdit(&dlg);
  e->SetParent(&dlg);
  e->SetBounds(10, 10, 120, 24);
  e->TabStop = true;
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (step++ == 0) {
      e->SetFocus();
      body(*e);
    }
    // The body has returned before the modal loop looks at this again, so the dialog closes only
    // after all of the body's input.
    dlg.ModalResult = mrOk;
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  dlg.ShowModal();
  d.app.OnIdle.Clear();
}

TEST(NumEdit, TheValueRules) {
  Desk d;
  TNumEdit e(d.main);
  EXPECT_EQ(e.Text(), "0");
  EXPECT_EQ(e.Increment, 1);
  EXPECT_TRUE(e.EditorEnabled);
  // The steps share one edit, each starting from the text and bounds the last one left, so their
  // order matters. Setting Max to 10 lifts -7 to 0; a Max of -5 then becomes 0, equal to Min, and
  // the 10 in the text stays because equal bounds do not clamp.
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* text;
    int32_t min, max;
  } steps[] = {
      {"no bounds keep any number", [&] { e.SetValue(-7); }, "-7", 0, 0},
      {"bounds clamp the old value", [&] { e.SetMaxValue(10); }, "0", 0, 10},
      {"above the bounds", [&] { e.SetValue(15); }, "10", 0, 10},
      {"a Max below Min becomes Min, which lifts the bounds", [&] { e.SetMaxValue(-5); }, "10", 0, 0},
      {"no bounds again", [&] { e.SetValue(-300); }, "-300", 0, 0},
      {"Min above Max becomes Max", [&] { e.SetMaxValue(20), e.SetMinValue(30); }, "0", 20, 20},
      {"equal bounds are no bounds", [&] { e.SetValue(99); }, "99", 20, 20},
      {"text that is no number reads as MinValue", [&] { e.SetText("abc"), e.GetValue(); }, "20", 20, 20},
      {"an empty text too", [&] { e.SetText(""), e.GetValue(); }, "20", 20, 20},
  };
  // In the step with Min above Max, the new Max of 20 first clamps -300 to 0. Min 30 is then cut
  // to 20, which makes the bounds equal, so the text stays 0 instead of rising to 20.
  for (auto& s : steps) {
    s.act();
    EXPECT_EQ(e.Text(), s.text) << s.what;
    EXPECT_EQ(e.MinValue(), s.min) << s.what;
    EXPECT_EQ(e.MaxValue(), s.max) << s.what;
  }
  // The bounds are still 20 and 20 here, so even the lowest number passes unchanged.
  EXPECT_EQ(e.CheckValue(INT_MIN), INT_MIN);
}

TEST(NumEdit, EnterConvertsTheTextAndAMinusAwayFromTheStartIsSwallowed) {
  Desk d;
  std::vector<std::string> seen;
  int beeps = 0;
  WithEdit(d, [&](TNumEdit& e) {
    e.SetMaxValue(10);
    e.SetText("12");
    d.Key(platform::VK_RETURN);  // clamped, and no line break
    seen.push_back(e.Text());
    e.SetText("x");
    // Text that is no number becomes MinValue, here 0.
    d.Key(platform::VK_RETURN);
    seen.push_back(e.Text());
    // Max equal to Min lifts the bounds; with 0 to 10 still set, the -5 typed below would be out
    // of range.
    e.SetMaxValue(0);
    e.SetText("5");
    e.SetSelStart(1);
    // Throws away the beeps counted so far, so that the next count covers the typed minus alone.
    TakeMessageBeeps();
    d.Type("-");
    beeps = TakeMessageBeeps();
    seen.push_back(e.Text());
    e.SetSelStart(0);
    d.Type("-");
    seen.push_back(e.Text());
  });
  EXPECT_EQ(seen, (Lines{"10", "0", "5", "-5"}));
  EXPECT_EQ(beeps, 0);  // swallowed without a sound
}

TEST(NumEdit, TheFilterLetThroughOnlyWhatCanMakeANumber) {
  Desk d;
  struct Case {
    const char* typed;
    bool kept;
  } cases[] = {{"7", true}, {"+", true}, {".", true}, {"a", false}, {" ", false}, {"!", false},
               {"/", false}, {"\x82\x50", false}, {"\xb1", false}};  // １ (full width), a half-width kana
  WithEdit(d, [&](TNumEdit& e) {
    for (const auto& c : cases) {
      e.SetText("1");
      e.SetSelStart(1);
      TakeMessageBeeps();
      d.Type(c.typed);
      // The filter judges single characters, not the whole text: "1+" is kept although it is no
      // number yet.
      EXPECT_EQ(e.Text(), c.kept ? std::string("1") + c.typed : "1") << c.typed;
      EXPECT_EQ(TakeMessageBeeps() > 0, !c.kept) << c.typed;
    }
    // Backspace still edits.
    e.SetText("12");
    e.SetSelStart(2);
    d.Key(platform::VK_BACK);
    EXPECT_EQ(e.Text(), "1");
    // With the editor off nothing is typed, and the clipboard does nothing.
    e.EditorEnabled = false;
    d.Type("3");
    d.Key(platform::VK_BACK);
    EXPECT_EQ(e.Text(), "1");
    // The clipboard differs from the text, and everything is selected before the cut, so a paste
    // or cut that got through would change the "1".
    d.app.GetWindow().SetClipboardText("44");
    d.Key('V', platform::ssCtrl);
    e.SelectAll();
    d.Key('X', platform::ssCtrl);
    EXPECT_EQ(e.Text(), "1");
    // The buttons still step.
    e.UpButton()->Click();
    EXPECT_EQ(e.Text(), "2");
  });
}

TEST(NumEdit, StepsStopAtTheEndsOfTheRangeAndReadOnlyOnlyBeeps) {
  Desk d;
  WithEdit(d, [&](TNumEdit& e) {
    // No bounds are set, so only the 32-bit range itself can stop the step.
    e.SetValue(INT_MAX);
    d.Key(platform::VK_UP);
    EXPECT_EQ(e.Text(), "2147483647");
    e.SetValue(INT_MIN);
    e.DownButton()->Click();
    EXPECT_EQ(e.Text(), "-2147483648");
    e.Increment = INT_MAX;
    e.SetValue(-5);
    e.UpClick(&e);
    // -5 + 2147483647 = 2147483642 still fits, so a huge increment is taken in full.
    EXPECT_EQ(e.Text(), "2147483642");
    e.Increment = 1;
    // This also clamps the old value, 2147483642, to 3.
    e.SetMaxValue(3);  // 0 to 3
    e.SetValue(3);
    d.Key(platform::VK_UP);
    EXPECT_EQ(e.Text(), "3");
    e.SetValue(0);
    d.Key(platform::VK_DOWN);
    EXPECT_EQ(e.Text(), "0");
    e.ReadOnly = true;
    TakeMessageBeeps();
    d.Key(platform::VK_UP);
    e.UpButton()->Click();
    EXPECT_EQ(e.Text(), "0");
    // One beep for the key and one for the button. The paste comes after the count and is not part
    // of it.
    EXPECT_EQ(TakeMessageBeeps(), 2);
    d.app.GetWindow().SetClipboardText("2");
    d.Key('V', platform::ssCtrl);
    EXPECT_EQ(e.Text(), "0");
  });
}

TEST(NumEdit, LeavingClampsAndAnEditTooLowIsRaisedToItsMinimumHeight) {
  Desk d;
  TForm dlg(&d.app);
  auto* e = new TNumEdit(&dlg);
  e->SetParent(&dlg);
  e->TabStop = true;
  auto* other = new TEdit(&dlg);
  other->SetParent(&dlg);
  other->SetTop(60);
  // Places the second edit after the numeric one, so that Tab has somewhere to move the focus.
  other->TabOrder = 1;
  std::string after;
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (step++ == 0) {
      e->SetFocus();
      e->SetMinValue(1);
      e->SetMaxValue(5);
      // SetText does not clamp, so the 9 stands until the focus leaves.
      e->SetText("9");  // typed beyond the bounds
      d.Key(platform::VK_TAB);
      after = e->Text();
    }
    dlg.ModalResult = mrOk;
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  dlg.ShowModal();
  d.app.OnIdle.Clear();
  EXPECT_EQ(after, "5");
  const int min = e->GetMinHeight();
  // The exact minimum is not fixed here; the test asks only for more than 12 and then compares
  // with what GetMinHeight returned.
  EXPECT_GT(min, 12);
  e->SetBounds(0, 0, 120, 4);
  EXPECT_EQ(e->Height(), min);
  e->SetBounds(0, 0, 150, 30);
  // The up button lies at the right end and the down button at the left, each 15 wide. Both
  // measures lose 4 pixels: 150 - 4 = 146 for the right edge and 30 - 4 = 26 for the height.
  EXPECT_EQ(e->UpButton()->BoundsRect(), (TRect{150 - 15 - 4, 0, 150 - 4, 26}));
  EXPECT_EQ(e->DownButton()->BoundsRect(), (TRect{0, 0, 15, 26}));
}

TEST(NumEditPictures, TheEditWithItsButtons) {
  Desk d;
  d.Backdrop(0xC8D0D4);
  TNumEdit e(d.main);
  e.SetParent(d.main);
  e.SetBounds(8, 8, 100, 24);
  e.SetMaxValue(100);
  e.SetValue(42);
  // The edit with 8 pixels of backdrop around it: 100 + 16 by 24 + 16.
  d.Expect("numedit", 0, 0, 116, 40);
}

}  // namespace
