// The resource archive "ARC0": its directory read, every member of it asked for by its own
// name (and in other letter case), each delivered member read from the handle the archive
// hands out as the game uses it (image packs as menus and as packs, sprite sets, window
// pictures, anything else as bytes), and names it does not hold asked for too. No handle of
// a member that is not delivered, nor of one that was, stays open.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzKit.h"
#include "graphics/Bal.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "sceneplayer/Tmenuman.h"
#include "shell/Tarcfiles.h"

namespace {

bool EndsWith(const std::string& name, const char* ext) {
  const size_t n = std::strlen(ext);
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ext[i]) return false;
  return true;
}

// The member as the game reads it; the handle is closed either way.
void UseMember(TArcFiles& arc, const std::string& name, int size) {
  const int h = arc.Handle;
  arc.Handle = -1;
  if (EndsWith(name, ".mbf")) {
    // A menu (which closes the handle), then the same member as an image pack on demand.
    {
      TMenuMan menu(fuzz::Screen());
      menu.Load(name, h, arc.Path);
      menu.MouseMove(320, 240);
      menu.Draw();
    }
    if (arc.OpenMember(name) > 0) {
      TMBF pack;
      pack.LazyThreshold = 0;
      pack.Load(arc.Path, arc.Handle);
      arc.Handle = -1;
      for (int i = 0; i < pack.GetCount() && i < 16; ++i) pack.GetUnit(i);
    }
  } else if (EndsWith(name, ".bal")) {
    auto* bal = new TBal;
    if (bal->Load(h)) fuzz::Screen()->DrawBalCelIndex(nullptr, bal, 0, 10, 10);
    bal->Release();
    platform::FileClose(h);
  } else if (EndsWith(name, ".bmp")) {
    TDIBUnit unit;
    unit.LoadFromHandleAndClose(h);
  } else {
    // A delivered member lies inside the file: all its bytes can be read.
    const int want = size < (1 << 20) ? size : (1 << 20);
    std::vector<uint8_t> bytes(static_cast<size_t>(want));
    FUZZ_EXPECT(platform::FileRead(h, bytes.data(), want) == want);
    platform::FileClose(h);
  }
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  fuzz::Screen();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::Write("MORVANEL.arc", data, size);
  const int before = fuzz::OpenDescriptors();
  {
    TArcFiles arc;
    if (!arc.Open(path)) {
      FUZZ_EXPECT(!arc.Loaded && arc.OpenMember("Command.mbf") == -1);
    } else {
      // No more entries than the file holds whole.
      FUZZ_EXPECT(arc.Count == static_cast<int>(arc.Directory.size()) && 16 + static_cast<size_t>(arc.Count) * 32 <= size);
      for (int i = 0; i < arc.Count && i < 16; ++i) {
        const tagARCENTRY& e = arc.Directory[static_cast<size_t>(i)];
        const std::string name(e.Name, strnlen(e.Name, sizeof e.Name));
        // The first entry of a name is found whatever the letter case of the request.
        const int first = arc.IndexOf(name);
        FUZZ_EXPECT(first >= 0 && first <= i && arc.IndexOf(Upper(name)) == first);
        const int got = arc.OpenMember(name);
        if (got > 0) {
          UseMember(arc, name, got);
        } else {
          FUZZ_EXPECT(got == 0 && arc.Handle == -1);
        }
      }
      for (const char* missing : {"", "no such member", "MAINWINDOW.BMP", "Command.mbf"}) {
        const int got = arc.OpenMember(missing);
        if (got > 0) UseMember(arc, missing, got);
      }
    }
  }
  FUZZ_EXPECT(fuzz::OpenDescriptors() == before);
  return 0;
}
