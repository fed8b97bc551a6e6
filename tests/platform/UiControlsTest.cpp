// The standard controls: the scroll bar's state table, codes and geometry; the list box, the
// edit, the memo, the buttons, the label and the image; the message dialog; and a picture of a
// dialog made of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/UiDesk.h"
#include "platform/Clock.h"
#include "platform/Headless.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

using K = InputEvent::Kind;
using Lines = std::vector<std::string>;

using Desk = UiDesk;

// The names are indexed by the value of the code, so their order must follow that of TScrollCode.
const char* Code(TScrollCode c) {
  static const char* names[] = {"lineup", "linedown", "pageup", "pagedown", "position", "track", "top", "bottom", "end"};
  return names[c];
}

// The backlog's scroll bar: vertical at 625, 0, 15 x 477; its scroll handler caps the position
// at Max + 1 - PageSize, as the backlog's does.
struct Backlog {
  // Made with the main form as its owner; Backlog itself does not delete it.
  TScrollBar* bar;
  Lines log;
  int changes = 0;
  // The handlers are given by address and point back to this object, so a Backlog must not be
  // copied or moved while its bar is in use. They are members declared below, but they are set
  // before this body runs.
  explicit Backlog(Desk& d) : bar(new TScrollBar(d.main)) {
    bar->SetParent(d.main);
    bar->SetKind(sbVertical);
    bar->SetBounds(625, 0, 15, 477);
    bar->OnChange = TNotifyEvent::Functor(&change);
    bar->OnScroll = TScrollEvent::Functor(&scroll);
  }
  struct Change {
    Backlog* b;
    void operator()(TObject*) { ++b->changes; }
  } change{this};
  struct Scroll {
    Backlog* b;
    // The log keeps the position the bar asked for, before the cap. With Max 99 and a page of 15,
    // asking for 89 gives 89 + 14 = 103, so pos becomes 85, and the bar adopts what is left in the
    // reference. With Max 11 the sum 12 - 15 is negative and 0 is used.
    void operator()(TObject*, TScrollCode code, int& pos) {
      b->log.push_back(std::string(Code(code)) + " " + std::to_string(pos));
      if (pos + b->bar->PageSize() - 1 > b->bar->Max()) pos = std::max(b->bar->Max() + 1 - b->bar->PageSize(), 0);
    }
  } scroll{this};
  // Empties the log as it returns it, so each check sees just the events since the one before.
  Lines Take() {
    Lines out;
    out.swap(log);
    return out;
  }
};

TEST(UiScrollBar, PositionStaysInItsRangeAndChangesRaiseOnChangeOnce) {
  Desk d;
  Backlog b(d);
  TScrollBar& s = *b.bar;
  EXPECT_EQ(s.Min(), 0);
  EXPECT_EQ(s.Max(), 100);
  s.SetMax(99);
  s.SetPageSize(15);
  // The steps run in order and each starts from the range and position the last one left, so a row
  // cannot be moved alone. SetMax(-3), for example, finds Min 0 and position 4: Max becomes 0 and
  // the position follows with one change.
  struct Step {
    const char* what;
    std::function<void()> act;
    int min, max, pos, changes;
  } steps[] = {
      {"a start beyond Max - PageSize + 1 is kept", [&] { s.SetPosition(88); }, 0, 99, 88, 1},
      {"the same position again raises nothing", [&] { s.SetPosition(88); }, 0, 99, 88, 0},
      {"above Max clamps", [&] { s.SetPosition(500); }, 0, 99, 99, 1},
      {"Max below the position moves it", [&] { s.SetMax(4); }, 0, 4, 4, 1},
      {"a range smaller than the page is accepted", [&] { s.SetMax(11); }, 0, 11, 4, 0},
      {"Max below Min is taken as Min", [&] { s.SetMax(-3); }, 0, 0, 0, 1},
      {"Min above the position moves it", [&] { s.SetParams(0, 5, 20); }, 5, 20, 5, 1},
  };
  for (auto& st : steps) {
    // Counts anew for each step, so the expected number is that of this step alone.
    b.changes = 0;
    st.act();
    EXPECT_EQ(s.Min(), st.min) << st.what;
    EXPECT_EQ(s.Max(), st.max) << st.what;
    EXPECT_EQ(s.Position(), st.pos) << st.what;
    EXPECT_EQ(b.changes, st.changes) << st.what;
  }
  EXPECT_TRUE(b.Take().empty());  // programmatic changes do not scroll
}

TEST(UiScrollBar, UserActionsGoThroughOnScrollWhichMayRewriteThePosition) {
  Desk d;
  Backlog b(d);
  TScrollBar& s = *b.bar;
  s.SetParams(88, 0, 99);
  s.SetPageSize(15);
  s.LargeChange = 10;
  // Each row starts at the position the row before left. From 88, a line down asks for 89 and is
  // capped to 85; a line up then gives 84, and a page up of LargeChange 10 gives 74. The track
  // value counts for the track and position codes; the other rows leave it 0.
  struct Case {
    TScrollCode code;
    int track;
    const char* asked;
    int pos;
  } cases[] = {
      {scLineDown, 0, "linedown 89", 85},  // capped by the handler
      {scLineUp, 0, "lineup 84", 84},
      {scPageUp, 0, "pageup 74", 74},
      {scTrack, 50, "track 50", 50},
      {scPosition, 3, "position 3", 3},
      {scLineUp, 0, "lineup 2", 2},
      {scTop, 0, "top 0", 0},
      {scLineUp, 0, "lineup 0", 0},  // held at Min
      {scBottom, 0, "bottom 99", 85},
      {scTop, 0, "top 0", 0},
      {scEndScroll, 0, "end 0", 0},
  };
  for (const auto& c : cases) {
    s.DoScroll(c.code, c.track);
    // An event is expected for each action, even where the position cannot move, as for a line up
    // at 0.
    EXPECT_EQ(b.Take(), (Lines{c.asked}));
    EXPECT_EQ(s.Position(), c.pos) << c.asked;
  }
}

TEST(UiScrollBar, TheThumbIsSizedByThePageAndMovesUpToMaxMinusPagePlusOne) {
  Desk d;
  Backlog b(d);
  TScrollBar& s = *b.bar;
  s.SetParams(0, 0, 99);
  s.SetPageSize(15);
  EXPECT_EQ(s.ArrowSize(), 15);
  // The track is the height less two arrows, 477 - 30 = 447, and the range 0 to 99 counts 100
  // lines, so a page of 15 takes 67 pixels after rounding down.
  EXPECT_EQ(s.ThumbLength(), 447 * 15 / 100);  // 67
  EXPECT_EQ(s.ThumbStart(), 15);
  s.SetPosition(85);
  // 85 is 99 - 15 + 1, the first line of the last full page, so the thumb touches the lower arrow
  // there, at pixel 395.
  EXPECT_EQ(s.ThumbStart(), 15 + 447 - 67);
  s.SetPosition(88);  // beyond: the thumb stays at the end
  EXPECT_EQ(s.ThumbStart(), 15 + 447 - 67);
  EXPECT_EQ(s.PositionAtThumb(15 + 447 - 67), 85);
  EXPECT_EQ(s.PositionAtThumb(15), 0);
  // The thumb has 380 pixels to travel over 85 positions; half of that is 42.5 and is rounded up.
  EXPECT_EQ(s.PositionAtThumb(15 + (447 - 67) / 2), 43);
  s.SetMax(11);  // fewer lines than a page: the thumb fills the track
  EXPECT_EQ(s.ThumbLength(), 447);
  s.SetPageSize(0);
  s.SetMax(100);
  EXPECT_EQ(s.ThumbLength(), 15);  // without a page, a square thumb
}

TEST(UiScrollBar, TheMouseScrollsByArrowTrackAndThumbAndRepeatsWhileHeld) {
  Desk d;
  Backlog b(d);
  TScrollBar& s = *b.bar;
  s.SetParams(0, 0, 99);
  s.SetPageSize(15);
  s.LargeChange = 15;
  // The lower arrow, held: a step at once, repeats after 400 ms, then every 50 ms.
  d.Mouse(K::MouseDown, 630, 470);
  EXPECT_EQ(b.Take(), (Lines{"linedown 1"}));
  // Stops one millisecond short of the first repeat, then steps over it, which pins the delay
  // exactly. HandleMessage has to run after each advance for the repeat to be noticed.
  d.clock.Advance(399);
  d.app.HandleMessage();
  EXPECT_TRUE(b.Take().empty());
  d.clock.Advance(1);
  d.app.HandleMessage();
  d.clock.Advance(50);
  d.app.HandleMessage();
  d.Mouse(K::MouseUp, 630, 470);
  EXPECT_EQ(b.Take(), (Lines{"linedown 2", "linedown 3", "end 3"}));
  EXPECT_EQ(s.Position(), 3);
  // The track below the thumb: a page.
  d.Click(630, 300);
  EXPECT_EQ(b.Take(), (Lines{"pagedown 18", "end 18"}));
  // The thumb dragged down by 38 pixels, then released.
  const int top = s.ThumbStart();
  // The thumb is gripped 5 pixels below its start and keeps that grip, so moving the mouse 38
  // pixels moves the start by 38 too. The result is about 26, below the handler's cap of 85.
  d.Mouse(K::MouseDown, 630, top + 5);
  d.Mouse(K::MouseMove, 630, top + 5 + 38);
  d.Mouse(K::MouseUp, 630, top + 5 + 38);
  const int want = s.PositionAtThumb(top + 38);
  EXPECT_EQ(b.Take(), (Lines{"track " + std::to_string(want), "position " + std::to_string(want), "end " + std::to_string(want)}));
  EXPECT_EQ(s.Position(), want);
  // A click does not take the focus from the form.
  EXPECT_FALSE(s.Focused());
}

TEST(UiListBox, ClicksAndKeysSelectAndRaiseOnClickButSettingTheIndexDoesNot) {
  Desk d;
  auto* list = new TListBox(d.main);
  list->SetParent(d.main);
  list->SetBounds(4, 8, 429, 141);
  list->SetItemHeight(12);
  int clicks = 0;
  // The handler is passed by address, so the lambda is a named local that lives as long as the
  // test uses the list.
  auto onClick = [&](TObject*) { ++clicks; };
  list->OnClick = TNotifyEvent::Functor(&onClick);
  for (int i = 0; i < 50; ++i) list->Items().Add(std::to_string(i));
  // Two pixels of border on each side leave 137, and 137 / 12 gives 11 whole rows.
  EXPECT_EQ(list->VisibleRows(), 11);
  EXPECT_TRUE(list->ScrollBar().Visible());  // 50 lines do not fit in 141 pixels
  list->SetItemIndex(49);
  // The list scrolls just far enough to show the last line at the bottom: 49 - 11 + 1 = 39.
  EXPECT_EQ(list->TopIndex(), 39);
  EXPECT_EQ(clicks, 0);
  d.Click(50, 8 + 2 + 12 * 2 + 5);  // the third line shown
  EXPECT_EQ(list->ItemIndex(), 41);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(list->Focused());
  d.Key(VK_DOWN);
  EXPECT_EQ(list->ItemIndex(), 42);
  d.Key(VK_HOME);
  EXPECT_EQ(list->ItemIndex(), 0);
  EXPECT_EQ(list->TopIndex(), 0);
  // The mouse, the down key and Home each moved the selection once.
  EXPECT_EQ(clicks, 3);
  d.Key(VK_UP);  // already at the top: nothing
  EXPECT_EQ(clicks, 3);
  // The scroll bar scrolls the lines.
  list->ScrollBar().DoScroll(scPageDown);  // a page of 10 lines
  EXPECT_EQ(list->TopIndex(), 10);
  list->Items().Clear();
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_FALSE(list->ScrollBar().Visible());
}

TEST(UiEdit, TypingEditingSelectionAndTheClipboard) {
  Desk d;
  TForm dlg(&d.app);
  auto* e = new TEdit(&dlg);
  e->SetParent(&dlg);
  e->SetBounds(12, 20, 221, 20);
  auto* other = new TEdit(&dlg);
  other->SetParent(&dlg);
  other->SetBounds(12, 50, 221, 20);
  other->TabOrder = 1;
  int changes = 0;
  auto onChange = [&](TObject*) { ++changes; };
  // Set on e alone, so typing into the other edit would not be counted.
  e->OnChange = TNotifyEvent::Functor(&onChange);
  Lines seen;
  int step = 0;
  // ShowModal does not return until the dialog ends, so the test acts from the idle handler inside
  // its loop. done = false asks for more idle calls, and the step counter keeps the script from
  // running again before the loop sees ModalResult.
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (step++ > 0) return;
    d.Type("ab\x82\xa0");  // ab あ
    d.Key(VK_BACK);        // the whole double-byte character goes
    seen.push_back(e->Text());
    // Selects the b, copies it, and End drops the selection, so the paste adds to the text and
    // gives abb instead of replacing the b.
    d.Key(VK_LEFT, ssShift);
    seen.push_back(e->SelText());
    d.Key('C', ssCtrl);
    d.Key(VK_END);
    d.Key('V', ssCtrl);
    seen.push_back(e->Text());
    // The limit counts bytes, not characters: abb is 3, a double-byte character would make 5, and
    // z makes 4.
    e->MaxLength = 4;
    d.Type("\x82\xa2z");  // い does not fit (5 bytes): none of it; z does
    seen.push_back(e->Text());
    e->MaxLength = 0;
    e->ReadOnly = true;
    d.Type("x");
    seen.push_back(e->Text());
    e->ReadOnly = false;
    // Focus by Tab selects all of the text; focus by a click does not.
    d.Key(VK_TAB);
    // The first Tab moved to the other edit; this one comes back, and all 4 bytes are then
    // selected.
    d.Key(VK_TAB, ssShift);
    seen.push_back(std::to_string(e->SelLength()));
    // Leaves e again so that the click really brings the focus and does not just move the caret.
    d.Key(VK_TAB);
    const TPoint p = e->ClientToScreen({4, 4});
    d.Click(p.X, p.Y);
    seen.push_back(std::to_string(e->SelLength()));
    dlg.ModalResult = mrOk;
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  dlg.ShowModal();
  // The handler is a local that refers to other locals, so it is taken off before they go out of
  // scope.
  d.app.OnIdle.Clear();
  EXPECT_EQ(seen, (Lines{"ab", "b", "abb", "abbz", "abbz", "4", "0"}));
  EXPECT_EQ(changes, 6);  // a, b, あ, back, paste, z; nothing for the refused input
}

TEST(UiMemo, LinesBreakAtEnterAndWrapAtTheWidth) {
  Desk d;
  TForm dlg(&d.app);
  auto* m = new TMemo(&dlg);
  m->SetParent(&dlg);
  m->SetBounds(172, 152, 261, 93);
  Lines seen;
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (step++ > 0) return;
    // Without the focus the keys below would not reach the memo.
    m->SetFocus();
    d.Type("ab");
    d.Key(VK_RETURN);  // the memo's, not the form's
    d.Type("c");
    seen.push_back(m->Text());
    seen.push_back(std::to_string(m->Lines().Count()));
    d.Key(VK_HOME);
    // The caret stands at the start of the second line, so Backspace removes the whole break, both
    // CR and LF, and leaves abc.
    d.Key(VK_BACK);  // joins the lines again
    seen.push_back(m->Text());
    dlg.ModalResult = mrOk;
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  dlg.ShowModal();
  d.app.OnIdle.Clear();
  EXPECT_EQ(seen, (Lines{"ab\r\nc", "2", "abc"}));
  m->Lines().SetText("one\r\ntwo");
  EXPECT_EQ(m->Text(), "one\r\ntwo");
  // 200 letters without a blank offer no place between words, so wrapping has to break inside the
  // word.
  m->SetText(std::string(200, 'W'));
  EXPECT_GT(m->Rows().size(), 3u);  // wrapped
  for (const auto& r : m->Rows()) EXPECT_LE(r.to - r.from, 200);
}

TEST(UiButtons, AClickSetsTheFormsModalResultAndTheKindsSetThemselvesUp) {
  Desk d;
  TForm dlg(&d.app);
  dlg.SetBounds(0, 0, 300, 200);
  auto* ok = new TBitBtn(&dlg);
  ok->SetParent(&dlg);
  // The kind brings the caption and the Default or Cancel flag with it; the checks below rely on
  // none of them being set by hand.
  ok->SetKind(bkOK);
  ok->SetBounds(68, 48, 75, 25);
  auto* cancel = new TBitBtn(&dlg);
  cancel->SetParent(&dlg);
  cancel->SetKind(bkCancel);
  cancel->SetBounds(148, 48, 93, 25);
  EXPECT_EQ(ok->Caption(), "OK");
  EXPECT_TRUE(ok->Default);
  EXPECT_EQ(cancel->Caption(), "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b");
  EXPECT_TRUE(cancel->Cancel);
  int clicks = 0;
  auto onClick = [&](TObject*) { ++clicks; };
  ok->OnClick = TNotifyEvent::Functor(&onClick);
  int step = 0;
  // Works over two idle calls. In the first the button is disabled and the click must not end the
  // dialog; in the second the same point is clicked with the button enabled. A count of 1 at the
  // end shows that the first click raised nothing.
  auto idle = [&](TObject*, bool& done) {
    done = false;
    // Worked out while the dialog is shown, as the screen point depends on where the form stands.
    const TPoint p = ok->ClientToScreen({10, 10});
    if (step == 0) {
      ok->SetEnabled(false);
      d.Click(p.X, p.Y);  // disabled: the click goes to the form
      ok->SetEnabled(true);
    } else if (step == 1) {
      d.Click(p.X, p.Y);
    }
    ++step;
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(clicks, 1);
  // Space presses the focused button.
  step = 0;
  auto space = [&](TObject*, bool& done) {
    done = false;
    if (step++ == 0) {
      cancel->SetFocus();
      d.Key(VK_SPACE);
    }
  };
  d.app.OnIdle = TIdleEvent::Functor(&space);
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  d.app.OnIdle.Clear();
}

TEST(UiControls, LabelsSizeToTheirTextAndImagesFillTheirParent) {
  Desk d;
  auto* label = new TLabel(d.main);
  label->SetParent(d.main);
  label->SetCaption("WWWW");
  const int w4 = label->Width();
  label->SetCaption("WWWWWWWW");
  EXPECT_GT(label->Width(), w4);
  // With sizing off, the shorter caption must leave the width of the eight letters.
  label->SetAutoSize(false);
  label->SetCaption("W");
  EXPECT_GT(label->Width(), w4);
  auto* frame = new TFrame(d.main);
  frame->SetParent(d.main);
  frame->SetBounds(0, 0, 640, 38);
  auto* image = new TImage(frame);
  image->SetParent(frame);
  // The image fills its parent at once and follows when the frame is resized below, without a call
  // on the image itself.
  image->SetAlign(alClient);
  EXPECT_EQ(image->BoundsRect(), (TRect{0, 0, 640, 38}));
  frame->SetBounds(0, 0, 320, 20);
  EXPECT_EQ(image->BoundsRect(), (TRect{0, 0, 320, 20}));
  // Its canvas draws on its picture, made the size of the image.
  image->Canvas().Brush.Color = clBlack;
  image->Canvas().FillRect({0, 0, 320, 20});
  EXPECT_EQ(image->Picture().Width(), 320);
  EXPECT_EQ(image->Picture().Pixel(5, 5), 0u);
}

TEST(UiControls, TheMessageDialogShowsItsTextUntilOkIsPressed) {
  Desk d;
  d.app.Title = "\x96\xb6\x8c\x8e\x8a\xd9";
  // Throws away messages logged by earlier tests, so the check below sees this one alone.
  TakeShowMessageLog();
  InputEvent e;
  e.kind = K::KeyDown;
  e.key = VK_RETURN;
  // The key is queued before the dialog opens, because ShowMessage does not return until it is
  // closed. Return then presses OK.
  d.window.Inject(e);
  ShowMessage("ReadError");
  EXPECT_EQ(TakeShowMessageLog(), (Lines{"ReadError"}));
}

TEST(UiPictures, ADialogOfTheStandardControls) {
  Desk d;
  // The game's picture behind: a grey field.
  std::vector<uint8_t> grey(640 * 480 * 3, 0x60);
  d.window.Target().SetBits(SurfaceView{grey.data(), 640 * 3, 640, 480, 3, nullptr});
  TForm dlg(&d.app);
  dlg.SetBorderStyle(bsDialog);
  dlg.SetCaption("\x83\x5a\x81\x5b\x83\x75\x2f\x83\x8d\x81\x5b\x83\x68");  // セーブ/ロード
  // Sizes the inside of the dialog, so the control positions below do not depend on the thickness
  // of its border or caption.
  dlg.SetClientWidth(436);
  dlg.SetClientHeight(277);
  dlg.Position = poMainFormCenter;
  auto* list = new TListBox(&dlg);
  list->SetParent(&dlg);
  list->SetBounds(4, 8, 429, 141);
  list->SetItemHeight(12);
  // A fixed pitch keeps the date columns of the rows in line.
  list->Font().SetPitch(fpFixed);
  for (int i = 0; i < 50; ++i) {
    char line[32];
    // The number takes two places, so 3 and 33 start their dates at the same column; a row has 18
    // characters and fits the buffer.
    std::snprintf(line, sizeof line, "%2d:--/--/-- --:-- ", i);
    list->Items().Add(line);
  }
  list->SetItemIndex(3);
  auto* thumb = new TImage(&dlg);
  thumb->SetParent(&dlg);
  thumb->SetBounds(4, 152, 160, 120);
  thumb->Canvas().Brush.Color = clBlack;
  thumb->Canvas().FillRect({0, 0, 160, 120});
  auto* memo = new TMemo(&dlg);
  memo->SetParent(&dlg);
  memo->SetBounds(172, 152, 261, 93);
  memo->Font().SetHeight(-16);
  memo->SetText("\x83\x52\x83\x81\x83\x93\x83\x67\r\nline 2");  // コメント
  auto* save = new TButton(&dlg);
  save->SetParent(&dlg);
  save->SetCaption("\x83\x5a\x81\x5b\x83\x75");  // セーブ
  save->SetBounds(288, 252, 69, 25);
  auto* close = new TButton(&dlg);
  close->SetParent(&dlg);
  close->SetCaption("\x95\xc2\x82\xb6\x82\xe9");  // 閉じる
  close->SetBounds(364, 252, 69, 25);
  // One disabled button is included so that the picture covers the greyed look too.
  close->SetEnabled(false);
  auto* edit = new TEdit(&dlg);
  edit->SetParent(&dlg);
  // The memo runs down to 245, so this edit and the two bit buttons at 226 overlap it. The picture
  // therefore also depends on the order in which the controls are stacked.
  edit->SetBounds(172, 226, 110, 20);
  edit->SetText("abc");
  auto* ok = new TBitBtn(&dlg);
  ok->SetParent(&dlg);
  ok->SetKind(bkOK);
  ok->SetBounds(288, 226, 69, 22);
  auto* cancel = new TBitBtn(&dlg);
  cancel->SetParent(&dlg);
  cancel->SetKind(bkCancel);
  cancel->SetBounds(360, 226, 73, 22);
  // The bar and the label below go on the main form, not on the dialog, so they are drawn by the
  // form behind it.
  auto* bar = new TScrollBar(d.main);
  bar->SetParent(d.main);
  bar->SetKind(sbVertical);
  bar->SetBounds(625, 0, 15, 477);
  // 88 lies beyond the last full page, 85, so the thumb is drawn at the very end of its track.
  bar->SetParams(88, 0, 99);
  bar->SetPageSize(15);
  auto* label = new TLabel(d.main);
  label->SetParent(d.main);
  label->SetTransparent(true);
  label->Font().SetColor(clWhite);
  label->Font().SetHeight(-16);
  label->SetCaption("\x8d\xc5\x8f\xac");  // 最小
  label->SetBounds(344, 187, 32, 16);
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (step++ == 0) {
      list->SetFocus();
      // Lets the pending repaints, the focus change among them, happen before the picture is
      // compared.
      d.app.ProcessMessages();
      // The folder is taken from this source's own path, so the result does not depend on the
      // directory the tests are started from.
      d.Expect(std::filesystem::path(__FILE__).parent_path(), "ui_dialog");
      dlg.ModalResult = mrOk;
    }
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  dlg.ShowModal();
  // Removes the local handler before the controls it refers to are gone.
  d.app.OnIdle.Clear();
}

}  // namespace
