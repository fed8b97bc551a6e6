// The registry ini: a damaged or hand-edited file read for the install folder, a value written
// into it and read back, and the file read once more after the write.
#include <string>

#include "FuzzKit.h"
#include "platform/Registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  platform::SetRegistryFolder(fuzz::TheFolder().Path());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Write("registry.ini", data, size);
  const char* key = "Software\\Varn\\Morvanel";
  {
    platform::RegIniFile reg(key);
    reg.ReadString("", "InstPath", "");
    reg.ReadString("Sub", "InstPath", "none");
    const std::string value = "/games/morvanel";
    if (reg.Ok() && reg.WriteString("", "InstPath", value)) {
      // What was written is what is read, whatever else the file holds.
      FUZZ_EXPECT(reg.ReadString("", "InstPath", "") == value);
    }
  }
  platform::RegIniFile again("Software\\Varn");
  again.ReadString("Morvanel", "InstPath", "");
  return 0;
}
