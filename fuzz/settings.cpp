// The settings file MorvanelX.SAV: the game started on it as the program starts (the record
// read, handed to the engine, the player, the media player and the settings page), then quit
// with its write of the file. The file written keeps the bytes nobody reads and the tables,
// holds the values as the page took them, is the defaults' file for a foreign one, and comes
// back unchanged through a second start and quit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "GameKit.h"
#include "tools/SaveFileWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Starts the game on the settings file in the install folder (none when empty), quits it and
// gives the file the quit wrote.
Bytes StartAndQuit(const Bytes* file) {
  const std::string path = fuzz::GamePath("MorvanelX.SAV");
  std::remove(path.c_str());
  if (file) fuzz::Write("game/MorvanelX.SAV", file->data(), file->size());
  Bytes written;
  {
    fuzz::Game game;
    FUZZ_EXPECT(game.Started() && game.form->WriteSettingsFile());
    written = fuzz::ReadAll(path);
  }
  std::remove(path.c_str());
  FUZZ_EXPECT(written.size() == sizeof(tagSYSTEMDATA) && std::memcmp(written.data(), "MOR0", 4) == 0);
  return written;
}

// What a start without a settings file writes at its quit.
const Bytes& Defaults() {
  static const Bytes d = StartAndQuit(nullptr);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  fuzz::GameFolder();
  Defaults();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes input(data, data + size);
  const Bytes out = StartAndQuit(&input);
  const bool ours = size >= 4 && std::memcmp(data, "MOR0", 4) == 0;
  if (!ours) {
    // Missing, foreign or cut before its magic: the defaults.
    FUZZ_EXPECT(out == Defaults());
    return 0;
  }
  auto in = [&](size_t o) -> uint8_t { return o < size ? data[o] : 0; };
  auto in16 = [&](size_t o) { return static_cast<uint16_t>(in(o) | in(o + 1) << 8); };
  auto out16 = [&](size_t o) { return static_cast<uint16_t>(out[o] | out[o + 1] << 8); };
  for (size_t o = 0; o < out.size(); ++o) {
    // The bytes nobody reads and the three tables are written back as the file held them; the
    // byte zeroed at every start is 0.
    if (o == 95)
      FUZZ_EXPECT(out[o] == 0);
    else if (tools::SettingsByteUnread(o) || o >= 512)
      FUZZ_EXPECT(out[o] == in(o));
  }
  // The face name stays until a font is chosen on the page; the sliders take at most 100,
  // the effect row at most 2; the one-bit settings are 0 or 1.
  for (size_t o = 14; o < 78; ++o)
    FUZZ_EXPECT(out[o] == in(o));
  for (size_t o : {80u, 82u, 84u})
    FUZZ_EXPECT(out16(o) == std::min<uint16_t>(in16(o), 100));
  FUZZ_EXPECT(out[12] == std::min<uint8_t>(in(12), 2));
  for (size_t o : {78u, 92u, 93u, 98u})
    FUZZ_EXPECT(out[o] <= 1);
  // What the game wrote, it reads back to the same settings.
  FUZZ_EXPECT(StartAndQuit(&out) == out);
  return 0;
}
