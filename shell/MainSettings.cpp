// The settings record: read from MorvanelX.SAV (or the defaults), shown on the settings page,
// and every change of the page written into the record and applied at once. The file itself
// is written only at a confirmed quit.
#include <algorithm>
#include <cstring>

#include "graphics/Dibbox.h"
#include "media/Mediaplay.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"
#include "shell/Optionfr.h"

namespace {

constexpr const char* kSettingsFile = "MorvanelX.SAV";
constexpr const char* kDefaultFace = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック

constexpr uint8_t kMusicOff = 1, kVoiceOff = 2, kEffectsOff = 4;

// A face name cut to at most limit bytes, never inside a double-byte character.
size_t FaceBytes(const std::string& name, size_t limit) {
  size_t n = 0;
  while (n < name.size()) {
    const size_t next = platform::CharNext(name, n);
    if (next > limit) break;
    n = next;
  }
  return n;
}

// A sound row's OFF sets its bit in the record's sound switches, ON clears it; true for OFF.
bool SoundRowOff(const TRadioStrings& row, uint8_t& soundOff, uint8_t bit) {
  const bool off = row.ItemIndex() != 0;
  soundOff = static_cast<uint8_t>(off ? soundOff | bit : soundOff & ~bit);
  return off;
}

}  // namespace

void TMainForm::ChooseSaveFolder() {
  // The install folder is the current directory.
  if (platform::FolderWritable(".")) {
    SaveFolder.clear();
    return;
  }
  SaveFolder = platform::UserDataFolder();
}

void TMainForm::DefaultSettings() {
  std::memset(&SystemData, 0, sizeof SystemData);
  std::memcpy(SystemData.Magic, "MOR0", 4);
  SystemData.MsgSpeed = 1;
  SystemData.Unused9 = 1;
  SystemData.AutoSpeed = 4;
  std::strcpy(SystemData.FontName, kDefaultFace);
  SystemData.BGMVolume = 90;
  SystemData.SEVolume = 100;
  SystemData.VoiceVolume = 100;
  SystemData.NoSkip = 1;
}

void TMainForm::ReadSettingsFile() {
  ChooseSaveFolder();
  std::memset(&SystemData, 0, sizeof SystemData);
  bool ok = false;
  const int h = platform::FileOpen(SaveFolder + kSettingsFile);
  if (h >= 0) {
    // A short file keeps its bytes and leaves the rest zero; a failed read counts as no file.
    auto* p = reinterpret_cast<uint8_t*>(&SystemData);
    int got = 0;
    ok = true;
    while (got < static_cast<int>(sizeof SystemData)) {
      const int n = platform::FileRead(h, p + got, static_cast<int>(sizeof SystemData) - got);
      if (n < 0) ok = false;
      if (n <= 0) break;
      got += n;
    }
    platform::FileClose(h);
  }
  if (!ok || std::memcmp(SystemData.Magic, "MOR0", 4) != 0) DefaultSettings();
  // The two-state rows can show only 0 or 1: of these bytes the lowest bit is the setting, so
  // the page shows what is in force.
  SystemData.MMX &= 1;
  SystemData.NoOutline &= 1;
  SystemData.NoShadow &= 1;
  SystemData.NoSkip &= 1;
  SystemData.Unused95 = 0;
  // A desktop no larger than the game always shows it full screen.
  if (DesktopWidth <= 640 || DesktopHeight <= 480) SystemData.FullScreen = 1;
}

void TMainForm::BindSettingsPage() {
  TOptionFrame* p = OptionFrame1;
  if (!p) return;
  p->MsgSpeedRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1MsgSpeedRadioStringsChange>(this);
  p->GlyphRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1GlyphRadioStringsChange>(this);
  p->MsgShadowRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1MsgShadowRadioStringsChange>(this);
  p->SkipRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1SkipRadioStringsChange>(this);
  p->BGMRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1BGMRadioStringsChange>(this);
  p->SERadioStrings->OnChange = Bind<&TMainForm::OptionFrame1SERadioStringsChange>(this);
  p->VoiceRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1VoiceRadioStringsChange>(this);
  p->EffectRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1EffectRadioStringsChange>(this);
  p->MMXRadioStrings->OnChange = Bind<&TMainForm::OptionFrame1MMXRadioStringsChange>(this);
  p->BGMSimpleTrackBar->OnChange = Bind<&TMainForm::OptionFrame1BGMSimpleTrackBarChange>(this);
  p->SESimpleTrackBar->OnChange = Bind<&TMainForm::OptionFrame1SESimpleTrackBarChange>(this);
  p->VoiceSimpleTrackBar->OnChange = Bind<&TMainForm::OptionFrame1VoiceSimpleTrackBarChange>(this);
  p->FontLBitmapButton->OnClick = Bind<&TMainForm::OptionFrame1FontLBitmapButtonClick>(this);
  p->FontRBitmapButton->OnClick = Bind<&TMainForm::OptionFrame1FontRBitmapButtonClick>(this);
  // A right press on any control closes the page.
  for (int i = 0; i < p->ControlCount(); ++i) p->Controls(i)->OnMouseDown = Bind<&TMainForm::SettingMouseDown>(this);
}

void TMainForm::SetOutlineRows(bool outlineWorks) {
  if (!OptionFrame1) return;
  if (!outlineWorks) OptionFrame1->GlyphRadioStrings->SetEnabled(false);
  OptionFrame1->MsgShadowRadioStrings->SetItemIndex(SystemData.NoShadow);
}

void TMainForm::FillSettingsPage() {
  TOptionFrame* p = OptionFrame1;
  tagSYSTEMDATA& d = SystemData;
  if (!p) return;
  // Each control raises its change while it is set: the handlers store what it took.
  p->MsgSpeedRadioStrings->SetItemIndex(3 - d.MsgSpeed);
  p->BGMSimpleTrackBar->SetPosition(d.BGMVolume);
  p->BGMRadioStrings->SetItemIndex(d.SoundOff & kMusicOff ? 1 : 0);
  p->SESimpleTrackBar->SetPosition(d.SEVolume);
  p->SERadioStrings->SetItemIndex(d.SoundOff & kEffectsOff ? 1 : 0);
  p->VoiceSimpleTrackBar->SetPosition(d.VoiceVolume);
  p->VoiceRadioStrings->SetItemIndex(d.SoundOff & kVoiceOff ? 1 : 0);
  p->SkipRadioStrings->SetItemIndex(d.NoSkip);
  if (Player) Player->SetSkipMode(d.NoSkip == 0);
  p->GlyphRadioStrings->SetItemIndex(d.NoOutline);
  p->MMXRadioStrings->SetItemIndex(1 - d.MMX);
  if (DIBBox) DIBBox->SetMMX(d.MMX != 0);
  if (d.EffectLevel > 2) d.EffectLevel = 2;
  if (Player) Player->SetEffectLevel(d.EffectLevel);
  p->EffectRadioStrings->SetItemIndex(2 - d.EffectLevel);
}

void TMainForm::OptionFrame1MsgSpeedRadioStringsChange(ui::TObject*) {
  SystemData.MsgSpeed = static_cast<uint8_t>(3 - OptionFrame1->MsgSpeedRadioStrings->ItemIndex());
  if (Player) Player->SetMessageSpeed(SystemData.MsgSpeed);
}

void TMainForm::OptionFrame1GlyphRadioStringsChange(ui::TObject*) {
  const int i = OptionFrame1->GlyphRadioStrings->ItemIndex();
  SystemData.NoOutline = static_cast<uint8_t>(i);
  if (DIBBox) DIBBox->GlyphOutline = i == 0;
}

void TMainForm::OptionFrame1MsgShadowRadioStringsChange(ui::TObject*) {
  const int i = OptionFrame1->MsgShadowRadioStrings->ItemIndex();
  SystemData.NoShadow = static_cast<uint8_t>(i);
  if (DIBBox) DIBBox->TextShadow = i == 0;
}

// Applied when the page closes with its right click.
void TMainForm::OptionFrame1SkipRadioStringsChange(ui::TObject*) {
  SystemData.NoSkip = static_cast<uint8_t>(OptionFrame1->SkipRadioStrings->ItemIndex());
}

void TMainForm::OptionFrame1BGMRadioStringsChange(ui::TObject*) {
  if (Media) Media->SetWSMEnabled(!SoundRowOff(*OptionFrame1->BGMRadioStrings, SystemData.SoundOff, kMusicOff));
}

void TMainForm::OptionFrame1SERadioStringsChange(ui::TObject*) {
  if (Media) Media->WaveEnabled = !SoundRowOff(*OptionFrame1->SERadioStrings, SystemData.SoundOff, kEffectsOff);
}

void TMainForm::OptionFrame1VoiceRadioStringsChange(ui::TObject*) {
  if (Media) Media->VoiceEnabled = !SoundRowOff(*OptionFrame1->VoiceRadioStrings, SystemData.SoundOff, kVoiceOff);
}

void TMainForm::OptionFrame1EffectRadioStringsChange(ui::TObject*) {
  SystemData.EffectLevel = static_cast<uint8_t>(2 - OptionFrame1->EffectRadioStrings->ItemIndex());
  if (Player) Player->SetEffectLevel(SystemData.EffectLevel);
}

void TMainForm::OptionFrame1MMXRadioStringsChange(ui::TObject*) {
  SystemData.MMX = static_cast<uint8_t>(1 - OptionFrame1->MMXRadioStrings->ItemIndex());
  if (DIBBox) DIBBox->SetMMX(SystemData.MMX != 0);
}

void TMainForm::OptionFrame1BGMSimpleTrackBarChange(ui::TObject*) {
  const int v = OptionFrame1->BGMSimpleTrackBar->Position();
  SystemData.BGMVolume = static_cast<uint16_t>(v);
  if (Media) Media->SetWSMVolume(v);
}

void TMainForm::OptionFrame1SESimpleTrackBarChange(ui::TObject*) {
  const int v = OptionFrame1->SESimpleTrackBar->Position();
  SystemData.SEVolume = static_cast<uint16_t>(v);
  if (Media) Media->SetWaveVolume(v);
}

void TMainForm::OptionFrame1VoiceSimpleTrackBarChange(ui::TObject*) {
  const int v = OptionFrame1->VoiceSimpleTrackBar->Position();
  SystemData.VoiceVolume = static_cast<uint16_t>(v);
  if (Media) Media->SetVoiceVolume(v);
}

void TMainForm::OptionFrame1FontLBitmapButtonClick(ui::TObject*) { StepMessageFont(-1); }

void TMainForm::OptionFrame1FontRBitmapButtonClick(ui::TObject*) { StepMessageFont(1); }

void TMainForm::StepMessageFont(int step) {
  if (!FontList || FontList->Count() == 0) return;
  const int n = FontList->Count();
  // Round at both ends of the list.
  FontIndex = FontIndex < 0 || FontIndex >= n ? (step < 0 ? n - 1 : 0) : (FontIndex + step + n) % n;
  MessageFont = (*FontList)[FontIndex];
  OptionFrame1->FontNameGlyphLabel->Font().SetName(MessageFont);
  OptionFrame1->FontNameGlyphLabel->SetCaption(MessageFont);
  ApplyMessageFont();
}

void TMainForm::ApplyMessageFont() {
  // Up to 63 bytes and NULs after them; the field's last byte is left as it was.
  const size_t n = FaceBytes(MessageFont, sizeof SystemData.FontName - 1);
  std::memset(SystemData.FontName, 0, sizeof SystemData.FontName - 1);
  std::memcpy(SystemData.FontName, MessageFont.data(), n);
  if (!DIBBox) return;
  for (int i = 0; i < DIBBox->GetTxtLayoutCount(); ++i)
    if (tagTXTLAYOUT* l = DIBBox->GetTxtLayout(i)) l->Font->Name = MessageFont;
  DIBBox->Font->Name = MessageFont;
  // No glyph of the old face is drawn again.
  DIBBox->ClearFontCash();
}

void TMainForm::SettingMouseDown(ui::TObject*, ui::TMouseButton Button, ui::TShiftState, int, int) {
  if (Button != ui::mbRight || !OptionFrame1) return;
  // The release of this press reaches the main form, which applies the skip setting then.
  OptionFrame1->Hide();
  ApplySkipOnMouseUp = 1;
}

void TMainForm::OptionFrame1BackImageMouseDown(ui::TObject*, ui::TMouseButton Button, ui::TShiftState, int, int) {
  if (Button == ui::mbRight && OptionFrame1) OptionFrame1->Hide();
}
