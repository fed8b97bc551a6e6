// TOptionFrame: the settings page, covering the whole window. Its rows: message speed, text
// outline and shadow, skipping of read text, music, effects and voices on or off with a volume
// slider each, the effect level, the MMX switch and the message font with its two arrows. It is
// built hidden, from its design values; the main form fills it from the settings record and
// answers its changes.
#pragma once
#include "controls/Bitmapbutton.h"
#include "controls/Glyphlabel.h"
#include "controls/Radiostrings.h"
#include "controls/Simpletrackbar.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"

class TOptionFrame : public ui::TFrame {
 public:
  explicit TOptionFrame(ui::TComponent* Owner);

  TGlyphLabel* MsgSpeedGlyphLabel;
  TRadioStrings* MsgSpeedRadioStrings;
  TGlyphLabel* GlyphGlyphLabel;
  TRadioStrings* GlyphRadioStrings;
  TGlyphLabel* ShadowGlyphLabel;
  TRadioStrings* MsgShadowRadioStrings;
  TGlyphLabel* SkipGlyphLabel;
  TRadioStrings* SkipRadioStrings;
  TGlyphLabel* BGMGlyphLabel;
  TRadioStrings* BGMRadioStrings;
  TGlyphLabel* BGMVolGlyphLabel;
  TSimpleTrackBar* BGMSimpleTrackBar;
  TGlyphLabel* SEGlyphLabel;
  TRadioStrings* SERadioStrings;
  TGlyphLabel* SEVolGlyphLabel;
  TSimpleTrackBar* SESimpleTrackBar;
  TGlyphLabel* VoiceGlyphLabel;
  TRadioStrings* VoiceRadioStrings;
  TGlyphLabel* VoiceVolGlyphLabel;
  TSimpleTrackBar* VoiceSimpleTrackBar;
  TGlyphLabel* FontGlyphLabel;
  TGlyphLabel* FontNameGlyphLabel;
  TBitmapButton* FontLBitmapButton;
  TBitmapButton* FontRBitmapButton;
  ui::TLabel* Label1;
  ui::TLabel* Label2;
  ui::TLabel* Label3;
  ui::TLabel* Label4;
  ui::TLabel* Label5;
  ui::TLabel* Label6;
  TGlyphLabel* GlyphLabel12;
  TRadioStrings* EffectRadioStrings;
  TGlyphLabel* MMXGlyphLabel;
  TRadioStrings* MMXRadioStrings;
  ui::TImage* BackImage;
};

// The texts of the page's two-state rows: index 0 and index 1.
inline constexpr const char* kOnText = "\x82\x6e\x81\x40\x82\x6d";   // Ｏ　Ｎ
inline constexpr const char* kOffText = "\x82\x6e\x82\x65\x82\x65";  // ＯＦＦ
