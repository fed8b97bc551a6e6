// wsmwrite: writes a sample music file of four looping tracks of generated tunes (16-bit PCM
// and IMA ADPCM, one wave shared by two tracks, one track disabled).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Files.h"
#include "tools/CommandLine.h"
#include "tools/WsmWriter.h"

namespace {

// The help is for a terminal, so the track names are in UTF-8 here: オープニング, 静かな夜.
const tools::ProgramUsage kUsage = {
    "wsmwrite", "OUT.WSM",
    "Writes a sample music file (WSM2, the format of MORVANEL.WSM) of four looping tracks\n"
    "of generated tunes, about 1.2 MB:\n"
    "  1  \"\xe3\x82\xaa\xe3\x83\xbc\xe3\x83\x97\xe3\x83\x8b\xe3\x83\xb3\xe3\x82\xb0\" (opening)  6 s, 44100 Hz 16-bit stereo PCM\n"
    "  2  \"\xe9\x9d\x99\xe3\x81\x8b\xe3\x81\xaa\xe5\xa4\x9c\" (quiet night)  8 s, 22050 Hz stereo IMA ADPCM\n"
    "  3  \"opening (again)\"  the wave of track 1 once more\n"
    "  4  \"unused\"  the wave of track 2, disabled\n"
    "\n"
    "  OUT.WSM   the music file to write; an existing file is replaced\n"
    "\n"
    "Example:\n"
    "  wsmwrite MORVANEL.WSM\n"};

// A few seconds of a simple tune: notes of a scale with a soft attack, stereo.
std::vector<int16_t> Tune(int rate, double seconds, const std::vector<int>& notes) {
  const int frames = static_cast<int>(rate * seconds);
  const int perNote = frames / static_cast<int>(notes.size());
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    const int n = std::min(i / perNote, static_cast<int>(notes.size()) - 1);
    const double hz = 220.0 * std::pow(2.0, notes[n] / 12.0);
    const double t = static_cast<double>(i) / rate;
    const double inNote = static_cast<double>(i % perNote) / perNote;
    const double env = std::min(1.0, inNote * 20) * (1.0 - 0.6 * inNote);
    const double v = env * (0.6 * std::sin(2 * M_PI * hz * t) + 0.2 * std::sin(4 * M_PI * hz * t));
    pcm[2 * i] = static_cast<int16_t>(9000 * v);
    pcm[2 * i + 1] = static_cast<int16_t>(9000 * v * 0.8);
  }
  return pcm;
}

std::vector<uint8_t> Bytes(const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> b(pcm.size() * 2);
  std::memcpy(b.data(), pcm.data(), b.size());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (int rc = tools::ReadCommandLine(argc, argv, kUsage, args); rc >= 0) return rc;
  if (args.size() != 1) return tools::UsageError(kUsage, "expects one output file");
  tools::WsmFile f;
  std::vector<int16_t> opening = Tune(44100, 6.0, {0, 4, 7, 12, 7, 4, 0, -5});
  std::vector<int16_t> night = Tune(22050, 8.0, {0, 3, 7, 10, 7, 3});
  f.waves.emplace_back(tools::WsmPcmFormat(2, 44100, 16), Bytes(opening));
  f.waves.emplace_back(tools::WsmImaAdpcmFormat(2, 22050, 1024),
                       tools::EncodeImaAdpcm(night.data(), night.size() / 2, 2, 1024), 12);
  f.tracks = {
      {"\x83\x49\x81\x5b\x83\x76\x83\x6a\x83\x93\x83\x4f", 0},  // オープニング
      {"\x90\xc3\x82\xa9\x82\xc8\x96\xe9", 1},                  // 静かな夜
      {"opening (again)", 0},
      {"unused", 1, false},
  };
  if (!f.Save(platform::HostPathToName(args[0]))) {
    std::fprintf(stderr, "wsmwrite: cannot write %s\n", args[0].c_str());
    return 1;
  }
  return 0;
}
