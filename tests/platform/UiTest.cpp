// The toolkit's core on the headless window: owners, the canvas's pixel rules, mouse routing
// with capture, enter and leave, the keys and the focus, modal loops against system message
// boxes, activation, exceptions, checked formatting.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/UiDesk.h"
#include "platform/Clock.h"
#include "platform/Headless.h"
#include "platform/MessageBox.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"

using namespace platform;
using namespace platform::ui;

namespace {

using K = InputEvent::Kind;

using Desk = UiDesk;

// A control that writes down what reaches it.
template <class Base>
struct Probe : Base {
  // Owned by the test and shared by its probes, so that one list shows the order of events between
  // controls.
  std::vector<std::string>* log;
  std::string name;
  // The rectangle gives edges, not a size: {80, 80, 130, 130} makes a control 50 pixels wide and
  // high. The parent and the bounds are set here, so a probe is ready for the mouse once built.
  Probe(TComponent* owner, TControl* parent, std::string n, std::vector<std::string>* l, TRect r)
      : Base(owner), log(l), name(std::move(n)) {
    this->SetParent(parent);
    this->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  }
  void Note(const std::string& s) { log->push_back(name + " " + s); }
  void MouseDown(TMouseButton b, TShiftState s, int x, int y) override {
    // Noted before the base class runs, so whatever a handler sets off from there is logged after
    // the press itself.
    Note(std::string(s & ssDouble ? "double " : "") + "down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    Base::MouseDown(b, s, x, y);
  }
  void MouseMove(TShiftState s, int x, int y) override {
    Note("move " + std::to_string(x) + "," + std::to_string(y));
    Base::MouseMove(s, x, y);
  }
  void MouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    Note("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    Base::MouseUp(b, s, x, y);
  }
  // Enter, leave and double click are only noted. Unlike Click, they do not go on to the base, so
  // a probe skips whatever the base does for them.
  void MouseEnter() override { Note("enter"); }
  void MouseLeave() override { Note("leave"); }
  void Click() override { Note("click"); Base::Click(); }
  void DblClick() override { Note("dblclick"); }
};

using GProbe = Probe<TGraphicControl>;
using WProbe = Probe<TFrame>;

std::vector<std::string> Take(std::vector<std::string>& log) {
  std::vector<std::string> out;
  // The swap leaves the shared log empty, so the next Take returns only what arrived since this
  // one.
  out.swap(log);
  return out;
}

using Lines = std::vector<std::string>;

// ---- Owners ----

struct Tracked : TComponent {
  // Shared by the whole tree of components and declared outside it, since the destructors still
  // write to it.
  std::vector<std::string>* log;
  std::string name;
  Tracked(TComponent* o, std::string n, std::vector<std::string>* l) : TComponent(o), log(l), name(std::move(n)) {}
  void BeforeDestruction() override { log->push_back(name + " before"); }
  ~Tracked() override { log->push_back(name + " gone"); }
};

TEST(Ui, OwnersDestroyWhatTheyOwnLastFirstAndForgetWhatWentBefore) {
  std::vector<std::string> log;
  auto* root = new Tracked(nullptr, "root", &log);
  new Tracked(root, "a", &log);
  auto* b = new Tracked(root, "b", &log);
  new Tracked(root, "c", &log);
  // Owned by b and not by root, so it is missing from root's count of 3 and goes only when b does.
  new Tracked(b, "b1", &log);
  EXPECT_EQ(root->ComponentCount(), 3);
  delete root->Components(2);  // c leaves its owner's list
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->FindComponent("x"), nullptr);
  // Drops the lines c wrote when it was deleted. If root still held c, its name would turn up
  // again in the list below.
  log.clear();
  Free(root);
  // Each goes after its own destructor's body, before its base's, which takes what it owns.
  EXPECT_EQ(log, (Lines{"root before", "root gone", "b before", "b gone", "b1 before", "b1 gone", "a before", "a gone"}));
}

TEST(Ui, AControlLeavesItsParentAndTakesItsChildrenWithIt) {
  Desk d;
  auto* frame = new TFrame(d.main);
  frame->SetParent(d.main);
  // The label has no owner, so its parent is the only one left to delete it. The frame has both an
  // owner and a parent in the main form and has to leave both lists.
  auto* inner = new TLabel(nullptr);
  inner->SetParent(frame);
  EXPECT_EQ(frame->ControlCount(), 1);
  delete frame;  // also deletes the label it holds
  EXPECT_EQ(d.main->ControlCount(), 0);
  EXPECT_EQ(d.main->ComponentCount(), 0);
}

// ---- Canvas ----

struct Paper {
  // Declared before the reference below, which is bound to this bitmap's canvas; members are
  // initialised in the order of their declaration.
  TBitmap b{20, 12};
  TCanvas& c = b.Canvas();
  Paper() {
    c.Brush.Color = clWhite;
    c.FillRect({0, 0, 20, 12});
  }
  // A row as '#' for the colour and '.' for white.
  std::string Row(int y, TColor col = clBlack, int from = 0, int to = 20) {
    std::string s;
    // Every colour other than the one asked for shows as '.', not just white. A row with two
    // colours is therefore read once for each.
    for (int x = from; x < to; ++x) s += b.Pixel(x, y) == PixelOf(col) ? '#' : '.';
    return s;
  }
};

TEST(UiCanvas, RectanglesLeaveOutTheirRightAndBottomEdgesAndLinesTheirEndPoint) {
  Paper p;
  p.c.Brush.Color = clBlack;
  p.c.FillRect({2, 1, 5, 3});
  EXPECT_EQ(p.Row(0, clBlack, 0, 7), ".......");
  EXPECT_EQ(p.Row(1, clBlack, 0, 7), "..###..");
  EXPECT_EQ(p.Row(2, clBlack, 0, 7), "..###..");
  EXPECT_EQ(p.Row(3, clBlack, 0, 7), ".......");
  p.c.Pen.Color = clRed;
  p.c.MoveTo(8, 5);
  // Each line starts where the pen was left, on the end point the line before did not draw. Row 5
  // thus shows five pixels: 8 to 11 from this line and 12 from the start of the next.
  p.c.LineTo(12, 5);  // 8..11
  p.c.LineTo(12, 8);  // 5..7 at column 12
  EXPECT_EQ(p.Row(5, clRed, 7, 14), ".#####.");
  EXPECT_EQ(p.Row(7, clRed, 11, 14), ".#.");
  EXPECT_EQ(p.Row(8, clRed, 11, 14), "...");
  EXPECT_EQ(p.c.PenPos(), (TPoint{12, 8}));
}

TEST(UiCanvas, RoundRectCutsOneCornerPixelWith4By4Corners) {
  Paper p;
  p.c.Pen.Color = clBlack;
  p.c.Brush.Color = clBlack;
  // Pen and brush share a colour, so only the shape is tested: the first and last rows run over
  // columns 2 to 9, the rows between over 1 to 10.
  p.c.RoundRect(1, 1, 11, 7, 4, 4);  // columns 1..10, rows 1..6
  EXPECT_EQ(p.Row(0, clBlack, 0, 12), "............");
  EXPECT_EQ(p.Row(1, clBlack, 0, 12), "..########..");
  EXPECT_EQ(p.Row(2, clBlack, 0, 12), ".##########.");
  EXPECT_EQ(p.Row(5, clBlack, 0, 12), ".##########.");
  EXPECT_EQ(p.Row(6, clBlack, 0, 12), "..########..");
  EXPECT_EQ(p.Row(7, clBlack, 0, 12), "............");
  // A pen in one colour, a brush in another: the outline and the inside.
  Paper q;
  q.c.Pen.Color = clBlack;
  q.c.Brush.Color = clRed;
  // Covers columns 0 to 4 and rows 0 to 3. The pen takes the outermost pixel on each side and
  // leaves columns 1 to 3 of row 1 to the brush.
  q.c.Rectangle(0, 0, 5, 4);
  EXPECT_EQ(q.Row(0, clBlack, 0, 6), "#####.");
  EXPECT_EQ(q.Row(1, clBlack, 0, 6), "#...#.");
  EXPECT_EQ(q.Row(1, clRed, 0, 6), ".###..");
  EXPECT_EQ(q.Row(3, clBlack, 0, 6), "#####.");
}

TEST(UiCanvas, DrawLeavesOutTheBottomLeftColourOfATransparentBitmap) {
  Paper p;
  TBitmap b(3, 2);
  b.Canvas().SetPixel(0, 0, clRed);
  b.Canvas().SetPixel(1, 0, clBlack);
  b.Canvas().SetPixel(2, 0, clRed);
  // The key is matched by colour, not by place, so the red pixels of the top row drop out as well
  // and only the black one at column 1 is drawn.
  b.Canvas().SetPixel(0, 1, clRed);  // the key
  b.Canvas().SetPixel(1, 1, clBlue);
  b.Canvas().SetPixel(2, 1, clRed);
  b.Transparent = true;
  p.c.Draw(4, 4, b);
  EXPECT_EQ(p.Row(4, clBlack, 3, 8), "..#..");
  EXPECT_EQ(p.Row(4, clRed, 3, 8), ".....");
  EXPECT_EQ(p.Row(5, clBlue, 3, 8), "..#..");
  b.Transparent = false;
  // Without the transparency the same bitmap puts its red pixels at columns 10 and 12.
  p.c.Draw(10, 4, b);
  EXPECT_EQ(p.Row(4, clRed, 9, 14), ".#.#.");
  // An empty bitmap has no key and draws nothing.
  TBitmap none;
  none.Transparent = true;
  uint32_t key = 0;
  // There is no bottom left pixel to read, so the answer is false and the draw that follows must
  // cope without a key.
  EXPECT_FALSE(none.KeyPixel(key));
  p.c.Draw(0, 0, none);
}

TEST(UiCanvas, CopyRectReadsOnlyInsideItsSource) {
  Paper p;
  TBitmap src(4, 2);
  src.Canvas().Brush.Color = clBlack;
  src.Canvas().FillRect({0, 0, 4, 2});
  // The source rectangle runs 4 columns past the source: those leave the target alone.
  p.c.CopyRect({0, 0, 8, 2}, src.Canvas(), {0, 0, 8, 2});
  EXPECT_EQ(p.Row(0, clBlack, 0, 9), "####.....");
  // The source starts 2 columns before its bitmap. Target columns 0 and 1 would read from -2 and
  // -1 and stay white; columns 2 and 3 get source columns 0 and 1.
  p.c.CopyRect({0, 5, 4, 7}, src.Canvas(), {-2, 0, 2, 2});
  EXPECT_EQ(p.Row(5, clBlack, 0, 5), "..##.");
}

TEST(UiCanvas, DrawTextStaysInsideItsRectangleAndTheClip) {
  Paper p;
  p.c.Font.SetHeight(-12);
  p.c.SetBkTransparent(true);
  p.c.SetTextColor(clBlack);
  // Columns 2 to 7 and rows 2 to 6, too small for four letters at this height, so the text has to
  // be cut on the right and at the bottom.
  TRect r{2, 2, 8, 7};
  p.c.DrawText("WWWW", r, DT_NOPREFIX);
  // Counts the black pixels, since a text that drew nothing would pass the check on the rectangle.
  int inside = 0;
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x)
      if (p.b.Pixel(x, y) == 0) {
        EXPECT_TRUE(r.Contains(x, y)) << x << "," << y;
        ++inside;
      }
  EXPECT_GT(inside, 0);
  // Measuring needs no surface.
  TCanvas loose;
  loose.Font.SetHeight(-12);
  // The longer string begins with the shorter one, so it has to measure wider.
  EXPECT_GT(loose.TextExtent("\x82\xa0\x82\xa2").cx, loose.TextExtent("\x82\xa0").cx);
}

TEST(UiCanvas, AFixedPitchAskedOfAProportionalFaceDrawsInItsFixedTwin) {
  // The save dialog's slot list: "ＭＳ Ｐゴシック" at a fixed pitch keeps its columns.
  TCanvas c;
  c.Font.SetName(kDefaultFontName);
  c.Font.SetHeight(-12);
  const int narrow = c.TextWidth("1"), wide = c.TextWidth("W");
  // Shows that the face is proportional to begin with; otherwise the equal widths below would
  // prove nothing about the pitch.
  EXPECT_LT(narrow, wide);
  c.Font.SetPitch(fpFixed);
  EXPECT_EQ(c.Font.Name(), kDefaultFontName);  // the name stays as set
  EXPECT_EQ(c.TextWidth("1"), c.TextWidth("W"));
  // Three characters on each side, so a one-digit number padded with a space lines up with a
  // two-digit one.
  EXPECT_EQ(c.TextWidth(" 1:"), c.TextWidth("10:"));
  TFont gothic;
  gothic.SetName("\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");  // ＭＳ ゴシック
  gothic.SetHeight(-12);
  // The font files are compared because the name, which stays as set, does not tell which face is
  // really used.
  EXPECT_EQ(FontFile(c.Font.Handle()), FontFile(gothic.Handle()));
  // A face that is fixed already keeps itself.
  gothic.SetPitch(fpFixed);
  EXPECT_EQ(FontName(gothic.Handle()), gothic.Name());
}

// ---- Mouse ----

TEST(UiMouse, TheTopmostControlUnderThePointerGetsTheMouseWithEnterAndLeave) {
  Desk d;
  std::vector<std::string> log;
  auto* a = new GProbe(d.main, d.main, "a", &log, {0, 0, 100, 100});
  // Made before b and still above it. At 90,90 all three controls overlap and this one gets the
  // move, at 90 - 80 = 10 in its own coordinates.
  auto* w = new WProbe(d.main, d.main, "w", &log, {80, 80, 130, 130});  // windowed: above b
  auto* b = new GProbe(d.main, d.main, "b", &log, {50, 50, 150, 150});
  d.Send(K::MouseMove, 10, 10);
  d.Send(K::MouseMove, 60, 60);
  d.Send(K::MouseMove, 90, 90);
  EXPECT_EQ(Take(log), (Lines{"a move 10,10", "a enter", "b move 10,10", "a leave", "b enter", "w move 10,10", "b leave",
                              "w enter"}));
  // A control disabled by the platform passes the mouse to what lies under it.
  b->SetEnabled(false);
  // Hidden while the pointer still counts as inside it. Its leave is therefore logged with the
  // next event, after that event's own move and before the enter of a.
  w->SetVisible(false);
  d.Send(K::MouseMove, 60, 60);
  EXPECT_EQ(Take(log), (Lines{"a move 60,60", "w leave", "a enter"}));
  (void)a;
}

TEST(UiMouse, EnterAndLeaveFollowControlsThatAppearOrVanishUnderAStillPointer) {
  Desk d;
  std::vector<std::string> log;
  new GProbe(d.main, d.main, "a", &log, {0, 0, 100, 100});
  auto* bar = new GProbe(d.main, d.main, "bar", &log, {0, 0, 640, 38});
  // Hidden before the first move, so the pointer at 20,20 enters a although the bar covers that
  // point too.
  bar->SetVisible(false);
  d.Send(K::MouseMove, 20, 20);
  Take(log);
  bar->SetVisible(true);
  // No mouse event is sent here: the pass over the messages alone finds that another control now
  // lies under the pointer.
  d.app.ProcessMessages();
  EXPECT_EQ(Take(log), (Lines{"a leave", "bar enter"}));
  bar->SetVisible(false);
  d.app.ProcessMessages();
  EXPECT_EQ(Take(log), (Lines{"bar leave", "a enter"}));
  d.Send(K::PointerLeft, -1, -1);
  EXPECT_EQ(Take(log), (Lines{"a leave"}));
}

TEST(UiMouse, ALeftPressCapturesTheMouseUntilItsRelease) {
  Desk d;
  std::vector<std::string> log;
  new GProbe(d.main, d.main, "a", &log, {0, 0, 100, 100});
  d.Send(K::MouseDown, 10, 10);
  d.Send(K::MouseMove, 300, 200);  // off the control: still to it, in its coordinates
  // The release still goes to the control that was pressed, but it lies outside it, so no click is
  // logged.
  d.Send(K::MouseUp, 300, 200);
  // Enter and leave follow each event.
  EXPECT_EQ(Take(log), (Lines{"a down 0 10,10", "a enter", "a move 300,200", "a leave", "a up 0 300,200"}));
  EXPECT_EQ(d.app.CaptureControl(), nullptr);
  // Released inside, the press is a click.
  d.Send(K::MouseDown, 10, 10);
  // The click comes before the release is reported, and a small move between press and release
  // does not spoil it.
  d.Send(K::MouseUp, 11, 11);
  EXPECT_EQ(Take(log), (Lines{"a down 0 10,10", "a enter", "a click", "a up 0 11,11"}));
}

TEST(UiMouse, ARightPressHoldsNoCaptureSoItsReleaseReachesWhateverIsUnderThePointer) {
  Desk d;
  std::vector<std::string> log;
  auto* page = new WProbe(d.main, d.main, "page", &log, {0, 0, 640, 480});
  auto* item = new GProbe(d.main, page, "item", &log, {10, 10, 60, 40});
  std::vector<std::string> formLog;
  auto formUp = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
    formLog.push_back("form up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  d.main->OnMouseUp = TMouseEvent::Functor(&formUp);
  // The page hides itself on a right press, as the settings page does.
  auto hide = [&](TObject*, TMouseButton b, TShiftState, int, int) {
    if (b == mbRight) page->Hide();
  };
  item->OnMouseDown = TMouseEvent::Functor(&hide);
  // The item's handler hides the page during the press. By the release neither the page nor the
  // item is there to take it, and the form below gets it at the same point.
  d.Send(K::MouseDown, 20, 20, mbRight);
  d.Send(K::MouseUp, 20, 20, mbRight);
  EXPECT_EQ(formLog, (Lines{"form up 1 20,20"}));
  // A left press whose control vanishes before the release: the release goes where the
  // pointer is.
  page->Show();
  auto hideLeft = [&](TObject*, TMouseButton, TShiftState, int, int) { page->Hide(); };
  item->OnMouseDown = TMouseEvent::Functor(&hideLeft);
  formLog.clear();
  d.Send(K::MouseDown, 20, 20);
  d.Send(K::MouseUp, 20, 20);
  EXPECT_EQ(formLog, (Lines{"form up 0 20,20"}));
}

TEST(UiMouse, EveryPressOfADoubleClickArrives) {
  Desk d;
  std::vector<std::string> log;
  new GProbe(d.main, d.main, "a", &log, {0, 0, 100, 100});
  d.Send(K::MouseDown, 5, 5);
  d.Send(K::MouseUp, 5, 5);
  // The shift state marks the second press. The double-click event is logged ahead of that press,
  // and its release still brings a click of its own.
  d.Send(K::MouseDown, 5, 5, mbLeft, ssDouble);
  d.Send(K::MouseUp, 5, 5);
  EXPECT_EQ(Take(log), (Lines{"a down 0 5,5", "a enter", "a click", "a up 0 5,5", "a dblclick", "a double down 0 5,5",
                              "a click", "a up 0 5,5"}));
  // A right double click is two presses, the second marked, and no double-click event.
  d.Send(K::MouseDown, 5, 5, mbRight);
  d.Send(K::MouseUp, 5, 5, mbRight);
  d.Send(K::MouseDown, 5, 5, mbRight, ssDouble);
  d.Send(K::MouseUp, 5, 5, mbRight);
  EXPECT_EQ(Take(log), (Lines{"a down 1 5,5", "a up 1 5,5", "a double down 1 5,5", "a up 1 5,5"}));
}

TEST(UiMouse, AModalFormTakesAllTheInput) {
  Desk d;
  std::vector<std::string> log;
  new GProbe(d.main, d.main, "behind", &log, {0, 0, 640, 480});
  d.Send(K::MouseMove, 5, 5);
  Take(log);
  TForm dlg(&d.app);
  // With the client area at 103,121, the move to 110,130 reaches the probe as 110 - 103 = 7 and
  // 130 - 121 = 9.
  dlg.SetBounds(100, 100, 200, 150);
  auto* inside = new GProbe(&dlg, &dlg, "inside", &log, {0, 0, 50, 50});  // client area at 103,121
  (void)inside;
  // The modal loop calls the idle handler again and again, so each pass can play one step of the
  // user's part while ShowModal has not yet returned.
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    switch (step++) {
      // The pointer is over the control behind, which logs no press: its only line is the leave,
      // since the modal form shuts it out.
      case 0: d.Send(K::MouseDown, 5, 5); d.Send(K::MouseUp, 5, 5); break;        // the main form: blocked
      case 1: d.Send(K::MouseMove, 110, 130); break;                              // the dialog's client area
      default: dlg.ModalResult = mrOk; break;
    }
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  d.app.OnIdle.Clear();
  EXPECT_EQ(Take(log), (Lines{"behind leave", "inside move 7,9", "inside enter"}));
}

// ---- Keys and focus ----

TEST(UiKeys, KeysGoToTheFocusedControlAndTabEnterAndEscapeToTheForm) {
  Desk d;
  TForm dlg(&d.app);
  dlg.SetBounds(0, 0, 300, 200);
  auto* a = new TEdit(&dlg);
  a->SetParent(&dlg);
  a->SetBounds(10, 10, 100, 20);
  auto* b = new TEdit(&dlg);
  b->SetParent(&dlg);
  b->SetBounds(10, 40, 100, 20);
  // Tab follows this order, from the first field, which keeps its initial value, to this one and
  // then the buttons.
  b->TabOrder = 1;
  auto* ok = new TButton(&dlg);
  ok->SetParent(&dlg);
  ok->Default = true;
  ok->ModalResult = mrOk;
  ok->TabOrder = 2;
  auto* cancel = new TButton(&dlg);
  cancel->SetParent(&dlg);
  cancel->Cancel = true;
  cancel->ModalResult = mrCancel;
  cancel->TabOrder = 3;
  std::vector<std::string> seen;
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    switch (step++) {
      case 0:
        d.Type("ab");
        d.Press(K::KeyDown, VK_TAB);  // to b
        d.Type("c");
        seen.push_back(a->Text() + "|" + b->Text());
        // The focus is in the second field, not on a button. Return still reaches the default
        // button, whose ModalResult ends the loop with mrOk.
        d.Press(K::KeyDown, VK_RETURN);  // the default button
        break;
      default:
        break;
    }
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  EXPECT_EQ(dlg.ShowModal(), mrOk);
  EXPECT_EQ(seen, (Lines{"ab|c"}));
  step = 1;
  auto esc = [&](TObject*, bool& done) {
    done = false;
    // Escape reaches the button marked Cancel in the same way. The form is shown a second time
    // here, so the first run must have left it hidden and ready for reuse.
    d.Press(K::KeyDown, VK_ESCAPE);
  };
  d.app.OnIdle = TIdleEvent::Functor(&esc);
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  d.app.OnIdle.Clear();
}

TEST(UiKeys, TheMainFormGetsTheKeysWhenNothingHasTheFocus) {
  Desk d;
  std::vector<std::string> got;
  auto down = [&](TObject*, uint16_t& key, TShiftState s) { got.push_back("down " + std::to_string(key) + " " + std::to_string(s)); };
  auto up = [&](TObject*, uint16_t& key, TShiftState) { got.push_back("up " + std::to_string(key)); };
  d.main->OnKeyDown = TKeyEvent::Functor(&down);
  d.main->OnKeyUp = TKeyEvent::Functor(&up);
  d.Press(K::KeyDown, VK_CONTROL);
  // The key is still held, so moving the clock on by the delay makes the next pass send the press
  // again. The test needs no real waiting.
  d.clock.Advance(kKeyRepeatDelay);
  d.app.ProcessMessages();  // the repeat
  d.Press(K::KeyUp, VK_CONTROL);
  EXPECT_EQ(got, (Lines{"down 17 4", "down 17 4", "up 17"}));
}

// ---- Modal loops and system message boxes ----

TEST(UiLoop, TheIdleEventRunsOnUnderAModalFormAndStopsUnderASystemMessageBox) {
  // One counter runs through both loops. Pass 3 opens the modal form and does not return until
  // pass 10 sets its result; pass 12 shows the box and pass 14 ends the application.
  Desk d;
  TForm dlg(&d.app);
  int idles = 0;
  int whenModalEnded = 0, duringBox = -1, afterBox = -1;
  bool keyBeforeBoxEnded = false, keySeen = false;
  auto key = [&](TObject*, uint16_t&, TShiftState) { keySeen = true; };
  d.main->OnKeyDown = TKeyEvent::Functor(&key);
  // Runs while the box is up, so the count it takes can be compared with the one after the box.
  // Equal counts mean no idle pass came in between.
  SetHeadlessMessageBoxHook([&] {
    duringBox = idles;
    // The user takes a while, and presses a key meanwhile: nothing runs until the box is gone.
    d.clock.Advance(5000);
    InputEvent e;
    e.kind = K::KeyDown;
    e.key = 'A';
    // Puts the key in the window's queue only. The flag read right after shows that no handler has
    // run for it yet.
    d.window.Inject(e);
    keyBeforeBoxEnded = keySeen;
  });
  auto idle = [&](TObject*, bool& done) {
    done = false;
    ++idles;
    if (idles == 3) {
      // A modal form opened from inside a pass of the loop, as a handler of the game does.
      dlg.ShowModal();
      whenModalEnded = idles;
    } else if (idles == 10) {
      dlg.ModalResult = mrOk;
    } else if (idles == 12) {
      d.app.MessageBox("q", "t", MB_OKCANCEL);
      afterBox = idles;
    } else if (idles == 14) {
      d.app.Terminate();
    }
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  d.app.Run();
  // The hook refers to locals of this test, so it has to go before they do. Taking the log as well
  // keeps this box out of what a later test reads.
  SetHeadlessMessageBoxHook({});
  TakeMessageBoxLog();
  EXPECT_EQ(whenModalEnded, 10);  // the idle event went on inside the modal loop
  EXPECT_EQ(duringBox, 12);
  EXPECT_EQ(afterBox, 12);  // and not inside the box
  EXPECT_FALSE(keyBeforeBoxEnded);
  EXPECT_TRUE(keySeen);  // the key pressed meanwhile arrived afterwards
  EXPECT_EQ(idles, 14);
}

TEST(UiLoop, ClosingAModalFormAsksItAndItsButtonsSetTheResult) {
  Desk d;
  TForm dlg(&d.app);
  bool allow = false;
  int asked = 0;
  auto query = [&](TObject*, bool& can) { ++asked; can = allow; };
  dlg.OnCloseQuery = TCloseQueryEvent::Functor(&query);
  int step = 0;
  auto idle = [&](TObject*, bool& done) {
    done = false;
    if (step == 0) dlg.Close();  // refused: stays open
    // The second question is answered yes, so the form closes. No button set a result, and
    // ShowModal returns mrCancel.
    if (step == 1) allow = true, dlg.Close();
    ++step;
  };
  d.app.OnIdle = TIdleEvent::Functor(&idle);
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(dlg.Visible());
  // A visible form cannot be made modal.
  dlg.Show();
  EXPECT_THROW(dlg.ShowModal(), EInvalidOperation);
  // Needed for the last call below, which would throw as well if the form were still visible.
  dlg.Hide();
  // Headless, a loop that would wait for input that cannot come ends.
  d.app.OnIdle.Clear();
  dlg.OnCloseQuery.Clear();
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
}

TEST(UiLoop, TheWindowsCloseBoxClosesTheTopModalFormElseTheMainForm) {
  Desk d;
  int closes = 0;
  auto onClose = [&](TObject*, TCloseAction& a) {
    ++closes;
    // Set through the reference, this keeps the main form open and the application running. Once
    // the handler is cleared, the same request ends the application.
    a = caNone;  // the quit question answered Cancel
  };
  d.main->OnClose = TCloseEvent::Functor(&onClose);
  d.Send(K::CloseRequest);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(d.app.Terminated());
  d.main->OnClose.Clear();
  d.Send(K::CloseRequest);
  EXPECT_TRUE(d.app.Terminated());
}

TEST(UiLoop, FocusChangesOfTheWindowActivateAndDeactivateTheApplication) {
  Desk d;
  Lines got;
  auto act = [&](TObject*) { got.push_back("activate"); };
  auto deact = [&](TObject*) { got.push_back("deactivate"); };
  d.app.OnActivate = TNotifyEvent::Functor(&act);
  d.app.OnDeactivate = TNotifyEvent::Functor(&deact);
  d.Send(K::FocusLost);
  // The application is inactive already, so a second loss in a row brings no second event.
  d.Send(K::FocusLost);
  d.Send(K::FocusGained);
  EXPECT_EQ(got, (Lines{"deactivate", "activate"}));
  EXPECT_TRUE(d.app.Active());
}

TEST(UiLoop, ExceptionsFromHandlersAndPaintingGoToTheExceptionEvent) {
  Desk d;
  Lines got;
  auto onEx = [&](TObject*, const std::exception& e) { got.push_back(e.what()); };
  d.app.OnException = TExceptionEvent::Functor(&onEx);
  struct Bad : TGraphicControl {
    using TGraphicControl::TGraphicControl;
    // Throws each time the control is painted, so "paint" may be logged more than once. That is
    // why the test asks for at least two entries and searches for "click" rather than comparing
    // the whole list.
    void Paint() override { throw std::runtime_error("paint"); }
  };
  auto* bad = new Bad(d.main);
  bad->SetParent(d.main);
  bad->SetBounds(0, 0, 10, 10);
  auto click = [&](TObject*) { throw std::runtime_error("click"); };
  bad->OnClick = TNotifyEvent::Functor(&click);
  // Paints the control before any mouse input, which puts "paint" first in the list.
  d.app.ProcessMessages();
  d.Send(K::MouseDown, 5, 5);
  d.Send(K::MouseUp, 5, 5);
  // An assertion and not an expectation: with an empty list the test has to stop here, before
  // front() is called on it.
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.front(), "paint");
  EXPECT_NE(std::find(got.begin(), got.end(), "click"), got.end());
}

TEST(UiLoop, TimersRunOnTheLoopByTheClock) {
  Desk d;
  int fired = 0;
  auto tick = [&](TObject*) { ++fired; };
  const int id = d.app.SetTimer(100, TNotifyEvent::Functor(&tick), nullptr);
  // No time has passed on the test's clock, so the timer is not due. It fires once the clock has
  // moved the full 100.
  d.app.HandleMessage();
  EXPECT_EQ(fired, 0);
  d.clock.Advance(100);
  d.app.HandleMessage();
  EXPECT_EQ(fired, 1);
  d.app.KillTimer(id);
  // Five intervals go by, and the count stays at 1 because the timer is gone.
  d.clock.Advance(500);
  d.app.HandleMessage();
  EXPECT_EQ(fired, 1);
}

// ---- Formatting ----

TEST(UiFormat, OneIntegerIsFormattedAndAnyOtherDirectiveRefused) {
  // A text without a directive, such as "00", is returned as it is and the value ignored. The
  // lowest int is written as a subtraction because 2147483648 itself does not fit an int.
  struct {
    const char* format;
    int value;
    const char* want;
  } ok[] = {{"%d", 90, "90"}, {"%3d%%", 7, "  7%"}, {"%-4d|", 5, "5   |"}, {"%.3d", 5, "005"},
            {"vol %x", 255, "vol ff"}, {"00", 9, "00"}, {"%d", -2147483647 - 1, "-2147483648"}};
  for (const auto& c : ok) EXPECT_EQ(FormatInt(c.format, c.value), c.want) << c.format;
  // With a single int to pass on, each of these would make a printf-style call read an argument of
  // another type or one that is not there, or, with "%n", write through it. They have to be
  // refused before any formatting.
  for (const char* bad : {"%s", "%n", "%d %d", "%", "%f", "%*d", "%ld", "%p"})
    EXPECT_THROW(FormatInt(bad, 1), EConvertError) << bad;
}

}  // namespace
