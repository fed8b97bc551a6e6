// The settings page as its design lays it out, built in code from its design values with the
// writers' pictures: labels, radio rows, sliders and font arrows together, compared with a
// reference picture. The page is filled in the order a form is built: design values, pictures,
// items, indexes, and only then the events.
#include <gtest/gtest.h>

#include "Kit.h"
#include "controls/Bitmapbutton.h"
#include "controls/Glyphlabel.h"
#include "controls/Radiostrings.h"
#include "controls/Simpletrackbar.h"

using namespace kit;
using namespace platform::ui;

namespace {

// Captions are spelled as Shift-JIS bytes, matching the charset PageFont sets. The full-width
// space in the middle makes ON three double-byte characters long, the same as OFF.
constexpr const char* kOn = "\x82\x6e\x81\x40\x82\x6d";  // Ｏ　Ｎ
constexpr const char* kOff = "\x82\x6e\x82\x65\x82\x65";  // ＯＦＦ

// Changes the given font in place, so a caller wanting another face has to set it afterwards. As
// in GDI, a negative height asks for character height rather than cell height.
void PageFont(TFont& f, int height) {
  f.SetName(platform::kDefaultFontName);  // ＭＳ Ｐゴシック
  f.SetHeight(height);
  f.SetCharset(SHIFTJIS_CHARSET);
  f.SetColor(clWhite);
}

TEST(SettingsPicture, TheSettingsPageWithEveryKindOfItsControls) {
  Desk d;
  auto* page = new TFrame(d.main);
  page->SetParent(d.main);
  page->SetBounds(0, 0, 640, 480);
  page->SetColor(clActiveCaption);
  auto* back = new TImage(page);  // at the back of the page
  back->SetParent(page);
  back->SetBounds(0, 0, 640, 480);
  Load(back->Picture(), tools::SettingsBackground());

  // Rows are 35 pixels apart: tops run from 12 to 432, and each control further down reuses the
  // top of the label it belongs to, or one close to it.
  struct LabelRow {
    int left, top, width, height;
    const char* text;
  } labels[] = {
      {40, 12, 140, 25, "\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x91\xac\x93\x78"},
      {36, 47, 129, 25, "\x95\xb6\x8e\x9a\x82\xcc\x89\x8f\x8e\xe6\x82\xe8"},
      {36, 82, 91, 25, "\x95\xb6\x8e\x9a\x82\xcc\x89\x65"},
      {36, 117, 188, 25, "\x8a\xf9\x93\xc7\x95\xb6\x8f\xcd\x82\xcc\x83\x58\x83\x4c\x83\x62\x83\x76"},
      {40, 152, 58, 25, "\x82\x61\x82\x66\x82\x6c"},
      {40, 187, 124, 25, "\x82\x61\x82\x66\x82\x6c\x82\xcc\x89\xb9\x97\xca"},
      {40, 222, 28, 25, "SE"},
      {40, 257, 94, 25, "\x53\x45\x82\xcc\x89\xb9\x97\xca"},
      {40, 292, 60, 25, "\x83\x7b\x83\x43\x83\x58"},
      {40, 327, 126, 25, "\x83\x7b\x83\x43\x83\x58\x82\xcc\x89\xb9\x97\xca"},
      {36, 362, 91, 25, "\x89\xe6\x96\xca\x8c\xf8\x89\xca"},
      {40, 397, 114, 25, "\x4d\x4d\x58\x82\xcc\x8e\x67\x97\x70"},
      {40, 432, 70, 25, "\x83\x74\x83\x48\x83\x93\x83\x67"},
  };
  for (const auto& l : labels) {
    auto* g = new TGlyphLabel(page);
    g->SetParent(page);
    g->SetBounds(l.left, l.top, l.width, l.height);
    PageFont(g->Font(), -22);
    g->SetCaption(l.text);
  }
  auto* fontName = new TGlyphLabel(page);
  fontName->SetParent(page);
  fontName->SetBounds(376, 436, 197, 29);
  PageFont(fontName->Font(), -24);
  // Has to follow PageFont, which would put the default face back; height, charset and colour stay
  // as set there.
  fontName->Font().SetName("\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");  // ＭＳ ゴシック
  fontName->SetCaption("\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e");

  // The index counts from zero within items: 2 in the first row picks the third of four speeds,
  // and 1 in an ON/OFF row picks OFF. Tops 187, 257 and 327 are left out because sliders stand
  // there.
  struct RadioRow {
    int left, top, width, height;
    std::vector<std::string> items;
    int index;
  } rows[] = {
      {348, 12, 237, 25, {"\x92\x78\x82\xa2", "\x95\x81\x92\xca", "\x91\xac\x82\xa2", "\x8d\xc5\x91\xac"}, 2},
      {388, 47, 173, 26, {kOn, kOff}, 0},
      {388, 82, 173, 27, {kOn, kOff}, 0},
      {388, 117, 173, 24, {kOn, kOff}, 1},
      {388, 152, 173, 29, {kOn, kOff}, 0},
      {388, 222, 173, 29, {kOn, kOff}, 0},
      {388, 292, 173, 29, {kOn, kOff}, 1},
      {352, 362, 237, 25, {"\x8f\xc8\x97\xaa", "\x8d\x82\x91\xac", "\x92\xca\x8f\xed"}, 2},
      {388, 397, 173, 28, {kOn, kOff}, 1},
  };
  std::vector<TRadioStrings*> radios;
  for (const auto& r : rows) {
    auto* g = new TRadioStrings(page);
    g->SetParent(page);
    g->SetBounds(r.left, r.top, r.width, r.height);
    PageFont(g->Font(), -22);
    g->Items().Assign(r.items);
    // The items go in first, so that the index refers to an entry that exists.
    g->SetItemIndex(r.index);
    radios.push_back(g);
  }
  radios[1]->SetEnabled(false);  // the outline row when the face has no outlines

  TBitmap pointer;
  Load(pointer, tools::TrackPointerPicture());
  struct Slider {
    int left, top, position;
  } sliders[] = {{380, 187, 90}, {384, 257, 100}, {384, 327, 35}};
  for (const auto& s : sliders) {
    auto* t = new TSimpleTrackBar(page);
    t->SetParent(page);
    t->SetBounds(s.left, s.top, 161, 16);
    t->SetThumbLength(2);
    t->SetThumbShadow(clGray);
    t->SetThumbHighlight(clWhite);
    t->SetMax(100);
    t->SetTrackPointer(&pointer);
    // The position is clamped to the maximum, so the range is set before it. The pointer's centre
    // travels 145 pixels starting 8 from the bar's left: 90 gives 130 after truncation, so it
    // lands at 380 + 8 + 130 = 518.
    t->SetPosition(s.position);
  }
  // Each slider gets a minimum label on its left and a maximum label on its right; 187 + 70 * i
  // yields the slider tops 187, 257 and 327.
  for (int i = 0; i < 3; ++i) {
    for (int side = 0; side < 2; ++side) {
      auto* l = new TLabel(page);
      l->SetParent(page);
      // With automatic sizing on, the caption could replace the 32 x 16 bounds set below.
      l->SetAutoSize(false);
      l->SetTransparent(true);
      l->Font().SetHeight(-16);
      l->Font().SetColor(clWhite);
      l->SetBounds(side ? 552 : 344, 187 + 70 * i, 32, 16);
      l->SetCaption(side ? "\x8d\xc5\x91\xe5" : "\x8d\xc5\x8f\xac");  // 最大, 最小
    }
  }
  std::vector<TBitmapButton*> arrows;
  // False comes first, so arrows[0] is the left arrow and arrows[1] the right one, on either side
  // of the font name.
  for (bool right : {false, true}) {
    auto* b = new TBitmapButton(page);
    b->SetParent(page);
    b->SetBounds(right ? 572 : 336, 432, 32, 32);
    TBitmap g;
    Load(g, tools::FontArrowGlyph(right));
    b->SetGlyph(&g);
    b->SetNumGlyph(4);
    arrows.push_back(b);
  }
  // Neither the glyph nor its count of four may have resized the button from the 32 pixels it was
  // given.
  EXPECT_EQ(arrows[0]->Width(), 32);
  d.Mouse(K::MouseMove, 500, 160);  // hovers the BGM row's OFF item
  // Called on the button itself after the hover, with no release before the picture is compared,
  // so both states show in it.
  arrows[1]->MouseDown(mbLeft, 0, 5, 5);  // the right arrow held down
  d.Expect("settings");
}

}  // namespace
