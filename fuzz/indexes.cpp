// The three indexes the game keeps in memory: one file read as the image archive's index, as
// the sound-effect container's and as the voice pack's (each takes its count and table from
// its own offsets), then every entry looked up by its name or key as the scene player asks
// for it: pictures opened at their offset in the image archive and read as the player reads
// them, effects and voices played from their offset through the media player. No index holds
// more entries than were read whole, and no handle stays open.
#include <cstring>
#include <string>

#include "FuzzKit.h"
#include "MediaKit.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "shell/Main.h"

namespace {

// The form as the game has it, without its window: the indexes and the media player.
TMainForm* Form() {
  static TMainForm* form = [] {
    auto* f = new TMainForm;
    f->Media = fuzz::Sound().Media().release();
    return f;
  }();
  return form;
}

std::string Field(const char* p, size_t n) { return std::string(p, strnlen(p, n)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  platform::SetRegistryFolder(fuzz::PathOf("config"));
  fuzz::Screen();
  Form();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("MORVANEL.BMX", data, size);
  TMainForm& f = *Form();
  const int before = fuzz::OpenDescriptors();
  f.FreeIndexes();
  f.BMXPath = path;
  f.LoadImageIndex();
  f.LoadWaveIndex(path);
  f.VoicePackPath = path;
  f.LoadVoiceIndex();
  const size_t entries32 = size > 16 ? (size - 16) / 32 : 0, entries20 = size > 32 ? (size - 32) / 20 : 0;
  FUZZ_EXPECT(f.BMXCount == static_cast<int>(f.BMXIndex.size()) && static_cast<size_t>(f.BMXCount) <= entries32);
  FUZZ_EXPECT(f.WRCCount == static_cast<int>(f.WRCIndex.size()) && static_cast<size_t>(f.WRCCount) <= entries32);
  FUZZ_EXPECT(f.VoiceCount >= 0 && static_cast<size_t>(f.VoiceCount) <= entries20);
  FUZZ_EXPECT(f.VoiceCount == 0 || f.VoiceIndex != nullptr);

  for (int i = 0; i < f.BMXCount && i < 8; ++i) {
    const std::string name = Field(f.BMXIndex[static_cast<size_t>(i)].Name, sizeof(tagPACKENTRY::Name));
    // The name as the scenario may send it, and behind a bracketed prefix in other letter case;
    // the prefixed one finds this entry or an earlier one of the same name.
    std::string folded = name;
    for (char& c : folded)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (int k = 0; k < 2; ++k) {
      const std::string asked = k == 0 ? name : "[face]" + folded;
      int number = -1;
      const int h = f.OpenImageEntry(asked, number);
      if (h < 0) continue;
      FUZZ_EXPECT(number >= 0 && (k == 0 || number <= i));
      TDIBUnit* pic = fuzz::Screen()->LoadUnit(h, "PIC");
      platform::FileClose(h);
      fuzz::Screen()->DeleteUnit(pic);
    }
  }
  for (int i = 0; i < f.WRCCount && i < 4; ++i) {
    const std::string name = Field(f.WRCIndex[static_cast<size_t>(i)].Name, sizeof(tagPACKENTRY::Name));
    f.PlaySE(name + ".wav", 80);
    fuzz::Sound().Play(30);
  }
  f.PlaySE("0", 0);
  for (int i = 0; i < f.VoiceCount && i < 4; ++i) {
    // A voice cue: its length, its kind, then the ten bytes of the key.
    uint8_t cue[12] = {12, 0};
    std::memcpy(cue + 2, f.VoiceIndex[i].Key, sizeof(tagVOICEENTRY::Key));
    f.PlayLineVoice(cue);
    fuzz::Sound().Play(30);
    f.StopVoice(nullptr);
  }
  fuzz::Sound().Play(10);
  FUZZ_EXPECT(fuzz::OpenDescriptors() == before);
  return 0;
}
