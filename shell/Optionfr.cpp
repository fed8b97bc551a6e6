/*
 * Lays out the settings page from tables of positions, captions and starting values. The
 * constructor hides the frame, puts the background picture in first, and then runs one loop a
 * table for captions, radio rows, sliders and scale labels, storing each of these controls through
 * its row's member pointer. The font name and the two arrow buttons are made outside the tables.
 * No event handler is attached here and no setting is read, so what the controls show at first are
 * the fixed values of this code.
 */
#include "shell/Optionfr.h"

#include <vector>

#include "platform/Fonts.h"
#include "shell/FormResources.h"

namespace {

constexpr const char* kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

// Gives the white Shift-JIS face shared by the captions, the font name and the radio rows. It sets
// the name too, so a caller that wants another face must set it after this call, as the font name
// label does.
void PageFont(ui::TFont& f, int height) {
  f.SetName(platform::kDefaultFontName);  // ＭＳ Ｐゴシック
  f.SetHeight(height);
  f.SetCharset(ui::SHIFTJIS_CHARSET);
  f.SetColor(ui::clWhite);
}

struct tagLABELDEF {
  TGlyphLabel* TOptionFrame::*Field;
  int Left, Top, Width, Height;
  const char* Caption;
};

constexpr tagLABELDEF kLabels[] = {
    {&TOptionFrame::MsgSpeedGlyphLabel, 40, 12, 140, 25, "\x83\x81\x83\x62\x83\x5a\x81\x5b\x83\x57\x91\xac\x93\x78"},  // メッセージ速度
    {&TOptionFrame::GlyphGlyphLabel, 36, 47, 129, 25, "\x95\xb6\x8e\x9a\x82\xcc\x89\x8f\x8e\xe6\x82\xe8"},  // 文字の縁取り
    {&TOptionFrame::ShadowGlyphLabel, 36, 82, 91, 25, "\x95\xb6\x8e\x9a\x82\xcc\x89\x65"},                  // 文字の影
    {&TOptionFrame::SkipGlyphLabel, 36, 117, 188, 25,
     "\x8a\xf9\x93\xc7\x95\xb6\x8f\xcd\x82\xcc\x83\x58\x83\x4c\x83\x62\x83\x76"},                           // 既読文章のスキップ
    {&TOptionFrame::BGMGlyphLabel, 40, 152, 58, 25, "\x82\x61\x82\x66\x82\x6c"},                           // ＢＧＭ
    {&TOptionFrame::BGMVolGlyphLabel, 40, 187, 124, 25, "\x82\x61\x82\x66\x82\x6c\x82\xcc\x89\xb9\x97\xca"},  // ＢＧＭの音量
    {&TOptionFrame::SEGlyphLabel, 40, 222, 28, 25, "SE"},
    {&TOptionFrame::SEVolGlyphLabel, 40, 257, 94, 25, "\x53\x45\x82\xcc\x89\xb9\x97\xca"},                   // SEの音量
    {&TOptionFrame::VoiceGlyphLabel, 40, 292, 60, 25, "\x83\x7b\x83\x43\x83\x58"},                         // ボイス
    {&TOptionFrame::VoiceVolGlyphLabel, 40, 327, 126, 25, "\x83\x7b\x83\x43\x83\x58\x82\xcc\x89\xb9\x97\xca"},  // ボイスの音量
    {&TOptionFrame::GlyphLabel12, 36, 362, 91, 25, "\x89\xe6\x96\xca\x8c\xf8\x89\xca"},                     // 画面効果
    {&TOptionFrame::MMXGlyphLabel, 40, 397, 114, 25, "\x4d\x4d\x58\x82\xcc\x8e\x67\x97\x70"},               // MMXの使用
    {&TOptionFrame::FontGlyphLabel, 40, 432, 70, 25, "\x83\x74\x83\x48\x83\x93\x83\x67"},                   // フォント
};

// Items is a vector, which is why the table of these rows is const and built at run time, while
// the other tables are constexpr.
struct tagRADIODEF {
  TRadioStrings* TOptionFrame::*Field;
  int Left, Top, Width, Height;
  std::vector<const char*> Items;
  int Index;
};

// The last number picks the starting entry, counted from 0: the message speed's 2 is the third of
// four. In the two-state rows 0 is kOnText and 1 is kOffText, so outline, skipping and MMX start
// off while shadow, music, effects and voices start on.
const tagRADIODEF kRadios[] = {
    {&TOptionFrame::MsgSpeedRadioStrings, 348, 12, 237, 25,
     {"\x92\x78\x82\xa2", "\x95\x81\x92\xca", "\x91\xac\x82\xa2", "\x8d\xc5\x91\xac"}, 2},  // 遅い 普通 速い 最速
    {&TOptionFrame::GlyphRadioStrings, 388, 47, 173, 26, {kOnText, kOffText}, 1},
    {&TOptionFrame::MsgShadowRadioStrings, 388, 82, 173, 27, {kOnText, kOffText}, 0},
    {&TOptionFrame::SkipRadioStrings, 388, 117, 173, 24, {kOnText, kOffText}, 1},
    {&TOptionFrame::BGMRadioStrings, 388, 152, 173, 29, {kOnText, kOffText}, 0},
    {&TOptionFrame::SERadioStrings, 388, 222, 173, 29, {kOnText, kOffText}, 0},
    {&TOptionFrame::VoiceRadioStrings, 388, 292, 173, 29, {kOnText, kOffText}, 0},
    {&TOptionFrame::EffectRadioStrings, 352, 362, 237, 25,
     {"\x8f\xc8\x97\xaa", "\x8d\x82\x91\xac", "\x92\xca\x8f\xed"}, 2},  // 省略 高速 通常
    {&TOptionFrame::MMXRadioStrings, 388, 397, 173, 28, {kOnText, kOffText}, 1},
};

struct tagSLIDERDEF {
  TSimpleTrackBar* TOptionFrame::*Field;
  int Left, Top;
};

constexpr tagSLIDERDEF kSliderDefs[] = {
    {&TOptionFrame::BGMSimpleTrackBar, 380, 187},
    {&TOptionFrame::SESimpleTrackBar, 384, 257},
    {&TOptionFrame::VoiceSimpleTrackBar, 384, 327},
};

struct tagSCALEDEF {
  ui::TLabel* TOptionFrame::*Field;
  int Left, Top;
  const char* Caption;
};

constexpr const char* kLeast = "\x8d\xc5\x8f\xac";  // 最小
constexpr const char* kMost = "\x8d\xc5\x91\xe5";   // 最大
// A slider starts at x 380 or 384 and is 161 wide, so it ends at 541 or 545. That leaves it
// between the left labels, which end at 376, and the right ones, which start at 552.
constexpr tagSCALEDEF kScales[] = {
    {&TOptionFrame::Label4, 344, 187, kLeast}, {&TOptionFrame::Label5, 344, 257, kLeast},
    {&TOptionFrame::Label6, 344, 327, kLeast}, {&TOptionFrame::Label1, 552, 187, kMost},
    {&TOptionFrame::Label2, 552, 257, kMost},  {&TOptionFrame::Label3, 552, 327, kMost},
};

}  // namespace

TOptionFrame::TOptionFrame(ui::TComponent* Owner) : ui::TFrame(Owner) {
  Name = "OptionFrame1";
  SetVisible(false);
  SetBounds(0, 0, 640, 480);
  SetColor(ui::clActiveCaption);
  TabOrder = 1;
  // The background first: every control lies over it.
  BackImage = new ui::TImage(this);
  BackImage->SetParent(this);
  BackImage->SetBounds(0, 0, 640, 480);
  LoadFormPicture(BackImage->Picture(), "SettingsBack");

  for (const auto& d : kLabels) {
    auto* l = new TGlyphLabel(this);
    l->SetParent(this);
    l->SetBounds(d.Left, d.Top, d.Width, d.Height);
    // The font has to be set before the caption is measured below, as the extent depends on face
    // and height.
    PageFont(l->Font(), -22);
    l->SetAutoSize(false);
    l->SetCaption(d.Caption);
    // The widths were made for the captions in the original faces; where ours run wider the
    // label grows, so that no glyph is cut.
    const int need = l->Canvas().TextExtent(d.Caption).cx + 3;
    // With a table width of 129, a text 130 wide needs 133 and the label grows to that; a text 120
    // wide needs 123 and the label keeps 129. Only the right edge moves.
    if (need > d.Width) l->SetBounds(d.Left, d.Top, need, d.Height);
    this->*d.Field = l;
  }
  FontNameGlyphLabel = new TGlyphLabel(this);
  FontNameGlyphLabel->SetParent(this);
  FontNameGlyphLabel->SetBounds(376, 436, 197, 29);
  PageFont(FontNameGlyphLabel->Font(), -24);
  // PageFont has just set the default face, so this label's own face must come after it. The
  // caption is the name of that same face.
  FontNameGlyphLabel->Font().SetName(kGothic);
  FontNameGlyphLabel->SetAutoSize(false);
  FontNameGlyphLabel->SetCaption(kGothic);

  for (const auto& d : kRadios) {
    auto* g = new TRadioStrings(this);
    g->SetParent(this);
    g->SetBounds(d.Left, d.Top, d.Width, d.Height);
    PageFont(g->Font(), -22);
    g->SetFocusColor(ui::clBlue);
    g->SetSelectColor(ui::clRed);
    std::vector<std::string> items(d.Items.begin(), d.Items.end());
    g->Items().Assign(items);
    g->SetItemIndex(d.Index);
    g->SetVisible(true);
    g->SetEnabled(true);
    this->*d.Field = g;
  }

  ui::TBitmap pointer;
  LoadFormPicture(pointer, "TrackPointer");
  for (const auto& d : kSliderDefs) {
    auto* t = new TSimpleTrackBar(this);
    t->SetParent(this);
    t->SetBounds(d.Left, d.Top, 161, 16);
    t->SetThumbLength(2);
    t->SetThumbShadow(ui::clGray);
    t->SetThumbHighlight(ui::clWhite);
    t->SetMax(100);
    t->SetPosition(90);
    t->SetPositionFormat("0");
    t->SetTrackPointer(&pointer);
    this->*d.Field = t;
  }

  for (const auto& d : kScales) {
    auto* l = new ui::TLabel(this);
    l->SetParent(this);
    l->SetAutoSize(false);
    l->SetTransparent(true);
    l->Font().SetName(platform::kDefaultFontName);
    l->Font().SetHeight(-16);
    l->Font().SetColor(ui::clWhite);
    l->SetBounds(d.Left, d.Top, 32, 16);
    l->SetCaption(d.Caption);
    this->*d.Field = l;
  }

  // False makes the left arrow at x 336, true the right one at 572. The conditional at the end of
  // the loop yields the member itself, so the assignment stores into the matching field.
  for (bool right : {false, true}) {
    auto* b = new TBitmapButton(this);
    b->SetParent(this);
    b->SetBounds(right ? 572 : 336, 432, 32, 32);
    ui::TBitmap glyph;
    LoadFormPicture(glyph, right ? "FontRight" : "FontLeft");
    b->SetGlyph(&glyph);
    b->SetNumGlyph(4);
    (right ? FontRBitmapButton : FontLBitmapButton) = b;
  }
}
