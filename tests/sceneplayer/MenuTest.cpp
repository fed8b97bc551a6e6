// The image-button menu: items from picture names, the picture each state shows, the hover
// test's edges and the click codes.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "platform/Files.h"
#include "sceneplayer/Tmenuman.h"
#include "tools/MbfWriter.h"

namespace {

using tools::MbfEntry;
using tools::SolidEntry;

struct MenuFixture {
  TempDir Dir;
  TDIBBox Box;
  std::unique_ptr<TMenuMan> Menu = std::make_unique<TMenuMan>(&Box);
  std::vector<std::string> Log;

  MenuFixture() { Box.CreateScreen(640, 480); }

  void Load(const std::vector<MbfEntry>& entries, const tools::MbfOptions& o = {}) {
    const std::string path = Dir.path + "/menu.mbf";
    ASSERT_TRUE(tools::SaveMbf(path, entries, o));
    Menu->Load("menu", platform::FileOpen(path), path);
  }
  void Bind() {
    Menu->OnClick = TMenuCodeEvent::Functor(&click);
    Menu->OnFocus = TMenuCodeEvent::Functor(&focus);
    Menu->OnUnfocus = TMenuCodeEvent::Functor(&unfocus);
  }
  uint32_t Pixel(int x, int y) const {
    const uint8_t* p = Box.Screen->PixelAt(x, y);
    return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
  }
  std::string Take() {
    std::string s;
    for (auto& l : Log) s += (s.empty() ? "" : " ") + l;
    Log.clear();
    return s;
  }

  struct Recorder {
    MenuFixture* f;
    const char* what;
    void operator()(int code) {
      std::string s = std::string(what) + std::to_string(code);
      // A click handler reads the label and the state the menu left.
      if (what[0] == 'C') {
        s += ":" + f->Menu->Label;
        if (code >= 0 && code < f->Menu->GetItemCount())
          s += f->Menu->Items.Items[static_cast<size_t>(code)]->Checked ? "+" : "-";
      }
      f->Log.push_back(s);
    }
  };
  Recorder click{this, "Click"}, focus{this, "Focus"}, unfocus{this, "Unfocus"};
};

// Each item as key:slots, slots being the kinds whose picture is set; "=" after S or F when
// the two share one picture.
std::string Describe(const TMenuMan& m) {
  std::string s;
  for (const tagMENUITEM* it : m.Items.Items) {
    if (!s.empty()) s += " ";
    s += it->Key + ":";
    if (it->ImageS) s += "S";
    if (it->ImageD) s += "D";
    if (it->ImageN) s += "N";
    if (it->ImageF) s += "F";
    if (it->ImageP) s += "P";
    if (it->ImageS && it->ImageS == it->ImageF) s += "=";
  }
  for (const tagPARTSITEM* p : m.Parts.Items) s += " part:" + p->Key + "#" + std::to_string(p->Order);
  return s;
}

}  // namespace

TEST(Menu, LoadTurnsPictureNamesIntoItems) {
  struct Case {
    std::vector<std::string> names;
    const char* items;
  } cases[] = {
      {{"N_a", "F_a", "D_a", "P_a"}, "a:SDNFP="},
      // Names shorter than three bytes and other or lower-case kinds are passed over.
      {{"N", "Nx", "n_a", "X_b", "N_c"}, "c:N"},
      // The separator is not looked at; keys keep the order of their first picture.
      {{"N-b", "N#a", "F.b"}, "b:SNF= a:N"},
      // Keys are compared exactly.
      {{"N_key", "N_KEY"}, "key:N KEY:N"},
      // F and S stand in for each other.
      {{"S_x"}, "x:SF="},
      {{"F_x"}, "x:SF="},
      {{"S_x", "F_x"}, "x:SF"},
      // Parts are collected apart.
      {{"O_p", "N_a", "O_q"}, "a:N part:p#0 part:q#1"},
  };
  for (const Case& c : cases) {
    MenuFixture f;
    std::vector<MbfEntry> e;
    for (const std::string& n : c.names) e.push_back(SolidEntry(n, 4, 4, 0, 0, 0x808080));
    f.Load(e);
    EXPECT_EQ(Describe(*f.Menu), c.items) << c.names.front();
    for (int i = 0; i < f.Menu->GetItemCount(); ++i) EXPECT_EQ(f.Menu->Items.Items[static_cast<size_t>(i)]->Order, i);
    EXPECT_EQ(f.Menu->Name, "menu");
    EXPECT_EQ(f.Menu->Focus, -1);
    EXPECT_EQ(f.Menu->Active, 1);
  }
}

TEST(Menu, LoadKeepsTheLaterPictureOfAKindAndKey) {
  MenuFixture f;
  // The longest name a pack can hold.
  const std::string key(122, 'k');
  f.Load({SolidEntry("N_a", 4, 4, 0, 0, 0x111111), SolidEntry("N_a", 6, 4, 0, 0, 0x222222),
          SolidEntry("N_" + key, 4, 4, 0, 0, 0x333333)});
  ASSERT_EQ(f.Menu->GetItemCount(), 2);
  EXPECT_EQ(f.Menu->Items.Items[0]->ImageN->Width, 6);
  EXPECT_EQ(f.Menu->Items.Items[0]->Flags, static_cast<uint32_t>(mfN));
  EXPECT_EQ(f.Menu->GetItemName(1), key);
  EXPECT_EQ(f.Menu->IndexOfItem(key), 1);
  EXPECT_EQ(f.Menu->GetItemName(2), "");
  EXPECT_EQ(f.Menu->GetItemName(-1), "");
}

TEST(Menu, LoadReadsEveryPackWholeAndAgainFromScratch) {
  MenuFixture f;
  // A stated size over the on-demand threshold: the menu still holds every picture at once.
  tools::MbfOptions big;
  big.TotalSize = std::numeric_limits<uint32_t>::max();
  big.Base = tools::SolidRecord(640, 480, 0, 0, 0x000080);
  std::vector<MbfEntry> e;
  for (int i = 0; i < 8; ++i) e.push_back(SolidEntry("N_" + std::to_string(i), 10, 10, 20 * i, 0, 0x0000FF));
  f.Load(e, big);
  ASSERT_NE(f.Menu->Pack, nullptr);
  EXPECT_FALSE(f.Menu->Pack->Lazy);
  EXPECT_EQ(f.Menu->Pack->Path, f.Dir.path + "/menu.mbf");
  ASSERT_EQ(f.Menu->GetItemCount(), 8);
  for (int pass = 0; pass < 2; ++pass)
    for (const tagMENUITEM* it : f.Menu->Items.Items) EXPECT_EQ(it->ImageN->Width, 10);
  ASSERT_NE(f.Menu->GetBackground(), nullptr);
  EXPECT_EQ(f.Menu->GetBackground()->Width, 640);
  // The menu's pack is its own: the engine's registry does not hold it.
  EXPECT_EQ(f.Box.Packs.Count(), 0);

  // A second load replaces everything.
  f.Load({SolidEntry("N_z", 4, 4, 0, 0, 0x808080), SolidEntry("O_q", 4, 4, 0, 0, 0x808080)});
  EXPECT_EQ(Describe(*f.Menu), "z:N part:q#0");
  EXPECT_EQ(f.Menu->GetBackground(), nullptr);
}

TEST(Menu, UnreadablePackGivesAMenuWithoutItems) {
  for (int variant = 0; variant < 2; ++variant) {
    MenuFixture f;
    if (variant == 0) {
      tools::MbfOptions bad;
      bad.BadMagic = true;
      f.Load({SolidEntry("N_a", 10, 10, 0, 0, 0xFFFFFF)}, bad);
    } else {
      f.Menu->Load("missing", -1);
    }
    f.Bind();
    f.Box.Screen->ResetDirty();
    f.Menu->Draw();
    EXPECT_TRUE(f.Box.Screen->DirtyEmpty()) << variant;
    EXPECT_FALSE(f.Menu->MouseMove(5, 5));
    EXPECT_TRUE(f.Menu->MouseDown(nullptr, mbLeft, 0, 5, 5));
    EXPECT_EQ(f.Take(), "Click100:all");
    EXPECT_EQ(f.Menu->GetItemCount(), 0);
  }
}

TEST(Menu, DrawShowsThePictureOfEachState) {
  // Pictures of the kinds given, all at one place, each of its own colour; P is drawn over.
  struct Case {
    bool enabled, focused, checked, pressed;
    const char* kinds;
    char shown;  // the kind whose colour the screen shows, '-' for none
  } cases[] = {
      {true, false, false, false, "SDNF", 'N'},
      {true, false, true, false, "SDNF", 'S'},
      {true, true, false, false, "SDNF", 'F'},
      {true, true, true, false, "SDNF", 'S'},
      {true, false, false, true, "SDNF", 'S'},
      {false, true, true, true, "SDNF", 'D'},
      {false, false, false, false, "SNF", '-'},
      // Focused without F falls back to N; checked with N only shows nothing unless focused.
      {true, true, false, false, "N", 'N'},
      {true, false, true, false, "N", '-'},
      {true, true, true, false, "N", 'N'},
      {true, true, false, false, "NFP", 'P'},
      {true, false, false, false, "NFP", 'N'},
  };
  const uint32_t colour[] = {0x100000, 0x200000, 0x300000, 0x400000, 0x500000};  // S D N F P
  const std::string order = "SDNFP";
  for (const Case& c : cases) {
    MenuFixture f;
    std::vector<MbfEntry> e;
    for (char k : std::string(c.kinds))
      e.push_back(SolidEntry(std::string(1, k) + "_a", 8, 8, 30, 40, colour[order.find(k)]));
    f.Load(e);
    ASSERT_EQ(f.Menu->GetItemCount(), 1);
    tagMENUITEM& it = *f.Menu->Items.Items[0];
    it.Enabled = c.enabled;
    it.Checked = c.checked;
    it.Pressed = c.pressed;
    f.Menu->Focus = c.focused ? 0 : -1;
    f.Menu->Draw();
    const uint32_t want = c.shown == '-' ? 0 : colour[order.find(c.shown)];
    EXPECT_EQ(f.Pixel(33, 43), want) << c.kinds << " e" << c.enabled << " f" << c.focused << " c" << c.checked
                                     << " p" << c.pressed;
    EXPECT_EQ(it.Focused, c.focused ? 1 : 0);
  }
}

TEST(Menu, DrawPaintsTheBackgroundFirstAndNothingWhileInactive) {
  MenuFixture f;
  tools::MbfOptions o;
  o.Base = tools::SolidRecord(100, 100, 10, 10, 0x0000FF);
  f.Load({SolidEntry("N_a", 10, 10, 50, 50, 0x00FF00), SolidEntry("N_b", 10, 10, 70, 50, 0xFF0000)}, o);
  f.Menu->Items.Items[1]->Visible = 0;
  f.Menu->SetActive(false);
  f.Menu->Draw();
  EXPECT_EQ(f.Pixel(20, 20), 0u);
  f.Menu->SetActive(true);
  f.Menu->Locked = 1;
  f.Menu->Draw();
  EXPECT_EQ(f.Pixel(20, 20), 0u);
  f.Menu->Locked = 0;
  f.Menu->Draw();
  EXPECT_EQ(f.Pixel(20, 20), 0x0000FFu);
  EXPECT_EQ(f.Pixel(55, 55), 0x00FF00u);
  EXPECT_EQ(f.Pixel(75, 55), 0x0000FFu);  // hidden items are not drawn
}

TEST(Menu, HoverIncludesTheLeftAndTopEdges) {
  struct Case {
    int x, y;
    int focus;
  } cases[] = {
      {100, 50, 0}, {139, 69, 0}, {120, 60, 0}, {99, 50, -1}, {100, 49, -1}, {140, 50, -1}, {100, 70, -1},
      // The second item, with only an F picture, lies one pixel right of the first; a disabled
      // third one and a fourth with only a D picture are never hit.
      {141, 60, 1}, {180, 60, 1}, {181, 60, -1}, {225, 60, -1},
  };
  for (const Case& c : cases) {
    MenuFixture f;
    f.Load({SolidEntry("N_a", 40, 20, 100, 50, 0x404040), SolidEntry("F_b", 40, 20, 141, 50, 0x404040),
            SolidEntry("N_c", 40, 20, 181, 50, 0x404040), SolidEntry("D_d", 40, 20, 221, 50, 0x404040)});
    f.Menu->SetItemEnabled(2, false);
    f.Bind();
    const bool changed = f.Menu->MouseMove(c.x, c.y);
    EXPECT_EQ(f.Menu->Focus, c.focus) << c.x << "," << c.y;
    EXPECT_EQ(changed, c.focus != -1) << c.x << "," << c.y;
    EXPECT_EQ(f.Menu->Label, c.focus < 0 ? "" : f.Menu->GetItemName(c.focus));
    EXPECT_EQ(f.Menu->LastX, c.x);
    EXPECT_EQ(f.Menu->LastY, c.y);
  }
}

TEST(Menu, HoverRaisesFocusOnlyWhenTheFocusChanges) {
  MenuFixture f;
  f.Load({SolidEntry("N_a", 10, 10, 0, 0, 0x010101), SolidEntry("F_a", 10, 10, 0, 0, 0x020202),
          SolidEntry("N_b", 10, 10, 20, 0, 0x030303)});
  f.Bind();
  EXPECT_TRUE(f.Menu->MouseMove(5, 5));
  EXPECT_EQ(f.Pixel(5, 5), 0x020202u);
  EXPECT_FALSE(f.Menu->MouseMove(6, 6));
  EXPECT_EQ(f.Menu->Label, "");  // a move that stays empties the label
  EXPECT_TRUE(f.Menu->MouseMove(25, 5));
  EXPECT_EQ(f.Pixel(5, 5), 0x010101u);
  EXPECT_TRUE(f.Menu->MouseMove(300, 300));
  EXPECT_FALSE(f.Menu->MouseMove(301, 300));
  EXPECT_EQ(f.Take(), "Focus0 Focus1 Unfocus-1");
  f.Menu->SetActive(false);
  EXPECT_FALSE(f.Menu->MouseMove(5, 5));
  EXPECT_EQ(f.Menu->Focus, -1);
}

TEST(Menu, ClickCodes) {
  struct Case {
    const char* name;
    int move;  // x of a move before the click, -1 for none
    int button;
    bool cancelOnRight, bound, toggle, active;
    bool taken;
    const char* log;
    int focusAfter;
  } cases[] = {
      {"before any move", -1, mbLeft, false, true, false, true, false, "", -1},
      {"left on an item", 5, mbLeft, false, true, false, true, true, "Click0:a-", -1},
      {"left on the second", 25, mbLeft, false, true, false, true, true, "Click1:b-", -1},
      {"left beside the items", 300, mbLeft, false, true, false, true, false, "", -1},
      {"right without cancel", 5, mbRight, false, true, false, true, false, "", 0},
      {"right cancels", 5, mbRight, true, true, false, true, true, "Click99:CANCEL", -1},
      {"cancel unbound", 5, mbRight, true, false, false, true, true, "", 99},
      {"middle", 5, mbMiddle, true, true, false, true, false, "", 0},
      {"unbound click", 5, mbLeft, false, false, false, true, true, "", 0},
      {"toggle flips before the click", 5, mbLeft, false, true, true, true, true, "Click0:a+", -1},
      {"inactive", 5, mbLeft, false, true, false, false, false, "", 0},
  };
  for (const Case& c : cases) {
    MenuFixture f;
    f.Load({SolidEntry("N_a", 10, 10, 0, 0, 0x010101), SolidEntry("N_b", 10, 10, 20, 0, 0x030303)});
    if (c.bound) f.Bind();
    f.Menu->CancelOnRight = c.cancelOnRight;
    f.Menu->Items.Items[0]->Toggle = c.toggle;
    if (c.move >= 0) f.Menu->MouseMove(c.move, 5);
    f.Log.clear();
    f.Menu->SetActive(c.active);
    EXPECT_EQ(f.Menu->MouseDown(nullptr, c.button, 0, 0, 0), c.taken) << c.name;
    EXPECT_EQ(f.Take(), c.log) << c.name;
    EXPECT_EQ(f.Menu->Focus, c.focusAfter) << c.name;
  }
}

TEST(Menu, AfterAClickTheSameItemFocusesAgain) {
  MenuFixture f;
  f.Load({SolidEntry("N_a", 10, 10, 0, 0, 0x010101)});
  f.Bind();
  f.Menu->MouseMove(5, 5);
  f.Menu->MouseDown(nullptr, mbLeft, 0, 5, 5);
  EXPECT_TRUE(f.Menu->MouseMove(5, 5));
  EXPECT_EQ(f.Take(), "Focus0 Click0:a- Focus0");
  // A cancel left unhandled keeps the focus at 99; a left click then is taken and reports
  // nothing.
  f.Menu->CancelOnRight = 1;
  f.Menu->OnClick.Clear();
  f.Menu->MouseDown(nullptr, mbRight, 0, 5, 5);
  f.Bind();
  EXPECT_TRUE(f.Menu->MouseDown(nullptr, mbLeft, 0, 5, 5));
  EXPECT_EQ(f.Take(), "");
}

TEST(Menu, ItemFlagsIgnoreIndexesOutOfRangeAndDestroyIsReported) {
  auto f = std::make_unique<MenuFixture>();
  f->Load({SolidEntry("N_a", 10, 10, 0, 0, 0x010101)});
  f->Menu->SetItemEnabled(1, false);
  f->Menu->SetItemChecked(-1, true);
  f->Menu->SetItemChecked(0, true);
  EXPECT_EQ(f->Menu->Items.Items[0]->Checked, 1);
  EXPECT_EQ(f->Menu->Items.Items[0]->Enabled, 1);
  int destroyed = 0;
  struct OnDestroy {
    int* n;
    void operator()(TMenuMan* m) {
      // Raised before anything is freed.
      if (m->GetItemCount() == 1) ++*n;
    }
  } d{&destroyed};
  f->Menu->OnDestroy = TMenuNotifyEvent::Functor(&d);
  f->Menu.reset();
  EXPECT_EQ(destroyed, 1);
}
