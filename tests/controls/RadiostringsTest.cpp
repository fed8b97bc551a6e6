// The radio row: the layout table with a measurer of our own, the hit rules, selection and
// hover, the own flags, and a row painted before its items are measured.
#include <gtest/gtest.h>

#include "Kit.h"
#include "controls/Radiostrings.h"

using namespace kit;
using namespace platform::ui;

namespace {

// Every text is 44 pixels wide and 22 high.
platform::TextSize Fixed44(std::string_view) { return {44, 22}; }

struct Row {
  Desk d;
  TRadioStrings* r;
  Lines log;
  struct Change {
    Row* row;
    void operator()(TObject*) { row->log.push_back("change " + std::to_string(row->r->ItemIndex())); }
  } change{this};
  struct Down {
    Row* row;
    void operator()(TObject*, TMouseButton b, TShiftState, int, int) { row->log.push_back("down " + std::to_string(b)); }
  } down{this};
  struct Click {
    Row* row;
    void operator()(TObject*) { row->log.push_back("click"); }
  } click{this};
  Row(int width, int items) : r(new TRadioStrings(d.main)) {
    r->SetParent(d.main);
    r->Measure = Fixed44;
    r->SetBounds(0, 0, width, 25);
    r->Font().SetHeight(-22);
    for (int i = 0; i < items; ++i) r->Items().Add("item" + std::to_string(i));
    r->OnChange = TNotifyEvent::Functor(&change);
    r->OnMouseDown = TMouseEvent::Functor(&down);
    r->OnClick = TNotifyEvent::Functor(&click);
  }
  Lines Take() {
    Lines out;
    out.swap(log);
    return out;
  }
};

TEST(RadioStrings, SpreadsItsItemsEvenlyFrom8PixelsIn) {
  struct Case {
    int width, items, itemWidth, pitch;
    std::vector<int> lefts;
  } cases[] = {
      {237, 4, 59, 54, {8, 62, 116, 170}},  // Free -15: the rectangles overlap by 5 pixels
      {173, 2, 59, 98, {8, 106}},
      {173, 1, 59, 0, {8}},
  };
  for (const auto& c : cases) {
    Row row(c.width, c.items);
    EXPECT_EQ(row.r->ItemWidth(), c.itemWidth);
    EXPECT_EQ(row.r->Pitch(), c.pitch);
    ASSERT_EQ(row.r->ItemRects().size(), c.lefts.size());
    for (size_t i = 0; i < c.lefts.size(); ++i) {
      EXPECT_EQ(row.r->ItemRects()[i], (TRect{c.lefts[i], 0, c.lefts[i] + c.itemWidth, 22})) << c.width << " " << i;
      EXPECT_EQ(row.r->Extents()[i].cx, 44);
    }
  }
  // An emptied list keeps the old layout; a new font height moves the bottoms.
  Row row(237, 4);
  row.r->Items().Clear();
  EXPECT_EQ(row.r->ItemRects().size(), 4u);
  row.r->Items().Add("a");
  row.r->Font().SetHeight(-16);
  EXPECT_EQ(row.r->ItemRects()[0].Bottom, 16);
  // A resize lays the items out again.
  Row wide(173, 2);
  wide.r->SetWidth(237);
  EXPECT_EQ(wide.r->ItemRects()[1].Left, 8 + (237 - 16 - 118) + 59);
}

TEST(RadioStrings, ALeftPressPicksTheFirstItemHeldEdgesIncludedThatIsNotSelected) {
  Row row(237, 4);
  TRadioStrings& r = *row.r;
  EXPECT_EQ(r.ItemIndex(), 0);
  row.d.Click(62 + 59, 22);  // item 1's right and bottom edges
  EXPECT_EQ(r.ItemIndex(), 1);
  EXPECT_EQ(row.Take(), (Lines{"down 0", "change 1", "click"}));
  row.d.Click(64, 5);  // the overlap of items 0 and 1: the first, not selected
  EXPECT_EQ(r.ItemIndex(), 0);
  row.d.Click(64, 5);  // item 0 is selected now: the second
  EXPECT_EQ(r.ItemIndex(), 1);
  row.Take();
  row.d.Click(80, 5);  // the selected item: nothing
  row.d.Click(7, 5);   // beside every item: nothing
  row.d.Click(200, 23);  // below the rectangles: nothing
  row.d.Click(120, 5, mbRight);  // the right button never selects
  EXPECT_EQ(r.ItemIndex(), 1);
  EXPECT_EQ(row.Take(), (Lines{"down 0", "click", "down 0", "click", "down 0", "click", "down 1"}));
}

TEST(RadioStrings, SetItemIndexRaisesOnChangeOnEveryValidCall) {
  Row row(237, 4);
  row.r->SetItemIndex(2);
  row.r->SetItemIndex(2);
  row.r->SetItemIndex(-1);
  row.r->SetItemIndex(4);
  EXPECT_EQ(row.Take(), (Lines{"change 2", "change 2"}));
  EXPECT_EQ(row.r->ItemIndex(), 2);
  row.r->SetFocusItem(7);  // out of range: ignored
  row.r->SetFocusItem(-1);
  EXPECT_EQ(row.r->FocusItem(), -1);
  row.r->SetFocusItem(3);
  EXPECT_EQ(row.r->FocusItem(), 3);
}

TEST(RadioStrings, HoverFollowsTheMouseAndEndsWhenItLeaves) {
  Row row(237, 4);
  row.d.Mouse(K::MouseMove, 130, 10);
  EXPECT_EQ(row.r->FocusItem(), 2);
  row.d.Mouse(K::MouseMove, 120, 10);  // the overlap: the first of the two
  EXPECT_EQ(row.r->FocusItem(), 1);
  row.d.Mouse(K::MouseMove, 236, 24);  // inside the control, beside the items
  EXPECT_EQ(row.r->FocusItem(), -1);
  row.d.Mouse(K::MouseMove, 180, 10);
  EXPECT_EQ(row.r->FocusItem(), 3);
  row.d.Mouse(K::MouseMove, 300, 300);  // off the control
  EXPECT_EQ(row.r->FocusItem(), -1);
}

TEST(RadioStrings, OwnFlagsGatePaintingAndReactionsButNotTheMouseEvents) {
  Row row(237, 4);
  row.d.Backdrop(0x404040);
  TRadioStrings& r = *row.r;
  r.Measure = nullptr;
  r.Font().SetColor(clWhite);
  r.CalcPitch();
  r.SetItemIndex(1);
  r.SetFocusItem(2);
  row.Take();
  auto count = [&](uint32_t colour) {
    int n = 0;
    for (int y = 0; y < 25; ++y)
      for (int x = 0; x < 237; ++x) n += row.d.At(x, y) == colour;
    return n;
  };
  EXPECT_GT(count(0xFF0000), 0);  // the selection's bar
  EXPECT_GT(count(0x0000FF), 0);  // the hover's bar
  r.SetEnabled(false);
  EXPECT_EQ(count(0xFF0000), 0);  // no bars while disabled
  EXPECT_EQ(count(0x0000FF), 0);
  EXPECT_EQ(count(0xFFFFFF), 0);  // and grey text
  EXPECT_GT(count(0x808080), 0);
  row.d.Click(180, 10);
  row.d.Mouse(K::MouseMove, 10, 10);
  EXPECT_EQ(r.ItemIndex(), 1);
  EXPECT_EQ(r.FocusItem(), 2);
  EXPECT_EQ(row.Take(), (Lines{"down 0", "click"}));
  EXPECT_TRUE(r.TControl::Enabled());
  r.SetEnabled(true);
  r.SetVisible(false);
  EXPECT_EQ(count(0x404040), 237 * 25);  // nothing drawn
  row.d.Click(180, 10);
  EXPECT_EQ(r.ItemIndex(), 1);
  EXPECT_EQ(row.Take(), (Lines{"down 0", "click"}));
}

TEST(RadioStrings, ARowPaintsNothingUntilItsItemsAreMeasured) {
  Row row(237, 0);
  row.d.Backdrop(0x404040);
  row.r->Measure = nullptr;
  row.r->Font().SetColor(clWhite);
  // Items arrive while the list defers its change notice: no layout for them yet.
  row.r->Items().BeginUpdate();
  row.r->Items().Add("a");
  row.r->Items().Add("b");
  row.r->Items().Add("c");
  row.r->Invalidate();
  row.d.app.ProcessMessages();
  EXPECT_TRUE(row.r->ItemRects().empty());
  bool any = false;
  for (int x = 0; x < 237; ++x) any = any || row.d.window.ShownPixel(x, 10) != 0x404040;
  EXPECT_FALSE(any);
  row.d.Click(20, 10);  // and the mouse does nothing
  EXPECT_EQ(row.r->ItemIndex(), 0);
  row.r->Items().EndUpdate();
  EXPECT_EQ(row.r->ItemRects().size(), 3u);
  for (int x = 0; x < 237; ++x) any = any || row.d.At(x, 10) != 0x404040;
  EXPECT_TRUE(any);
}

}  // namespace
