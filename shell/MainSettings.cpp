// The settings record: read from MorvanelX.SAV at start-up (or the defaults), and applied to
// the player and the engine. The settings page that shows and changes it joins here.
#include <cstring>

#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "sceneplayer/Sceaneplayer.h"
#include "shell/Main.h"

namespace {
constexpr const char* kDefaultFont = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
}  // namespace

void TMainForm::DefaultSettings() {
  SystemData = tagSYSTEMDATA{};
  std::memcpy(SystemData.Magic, "MOR0", 4);
  SystemData.MsgSpeed = 1;
  SystemData.Unused9 = 1;
  SystemData.AutoSpeed = 4;
  std::strncpy(SystemData.FontName, kDefaultFont, sizeof SystemData.FontName - 1);
  SystemData.BGMVolume = 90;
  SystemData.SEVolume = 100;
  SystemData.VoiceVolume = 100;
  SystemData.NoSkip = 1;
}

void TMainForm::ReadSettingsFile() {
  SystemData = tagSYSTEMDATA{};
  int h = platform::FileOpen("MorvanelX.SAV", platform::fmOpenRead);
  if (h >= 0) {
    // A short file leaves the rest of the record zero.
    platform::FileRead(h, &SystemData, sizeof SystemData);
    platform::FileClose(h);
  }
  if (std::memcmp(SystemData.Magic, "MOR0", 4) != 0) DefaultSettings();
}

void TMainForm::SetOutlineRows(bool) {}

void TMainForm::FillSettingsPage() {
  // What the page's controls accept is what the record keeps: volumes up to 100, the switches
  // as 0 or 1, the effect level up to 2.
  for (uint16_t* v : {&SystemData.BGMVolume, &SystemData.SEVolume, &SystemData.VoiceVolume})
    if (*v > 100) *v = 100;
  SystemData.NoSkip &= 1;
  SystemData.NoOutline &= 1;
  SystemData.NoShadow &= 1;
  SystemData.MMX &= 1;
  if (Player) Player->SetSkipMode(SystemData.NoSkip == 0);
  if (DIBBox) DIBBox->SetMMX(SystemData.MMX != 0);
  if (SystemData.EffectLevel > 2) SystemData.EffectLevel = 2;
  if (Player) Player->SetEffectLevel(SystemData.EffectLevel);
}
