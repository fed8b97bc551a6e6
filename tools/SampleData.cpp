// Puts the sample data set together from its pictures, sounds and scenario.
#include "tools/SampleData.h"

#include <sys/stat.h>

#include <set>

#include "platform/Files.h"
#include "platform/Text.h"
#include "tools/ArchiveWriter.h"
#include "tools/BitmapWriter.h"
#include "tools/MovieWriter.h"
#include "tools/SampleParts.h"
#include "platform/Window.h"

namespace tools {

namespace {

// The voice cues of the compiled scenario, each with the number of characters of the line
// it belongs to.
struct Cue {
  VoiceKey Key;
  int Characters;
};

// Walks the length-prefixed records of each chapter and returns one cue per distinct key, in order
// of first appearance. That order matters, because the caller numbers the voices by it.
std::vector<Cue> VoiceCues(const TScenarioWriter& w) {
  std::vector<Cue> cues;
  std::set<VoiceKey> seen;
  for (const auto& ch : w.Chapters) {
    const auto& r = ch.Records;
    // A record's first byte is its whole length, itself included, so adding it reaches the next
    // record; a zero length ends the chapter.
    for (size_t at = 0; at < r.size() && r[at] != 0; at += r[at]) {
      // A cue is exactly 12 bytes: length, '#' and a 10-byte key. Keys starting with '_' get no
      // voice.
      if (r[at + 1] != '#' || r[at] != 12 || r[at + 2] == '_') continue;
      VoiceKey k;
      std::copy(r.begin() + static_cast<long>(at) + 2, r.begin() + static_cast<long>(at) + 12, k.begin());
      // Stands when no text record follows the cue in its chapter.
      int chars = 10;
      // The search starts after the cue and stops at the first text record. It does not stop at
      // other cues, so two cues ahead of one line both get that line's count.
      for (size_t t = at + r[at]; t < r.size() && r[t] != 0; t += r[t]) {
        if (r[t + 1] != '\t') continue;
        std::string text(reinterpret_cast<const char*>(&r[t + 2]));
        chars = 0;
        // Only two-byte characters count, so single-byte ones add nothing to the length of the
        // voice.
        for (size_t i = 0; i < text.size(); i = platform::CharNext(text, i))
          if (platform::CharNext(text, i) == i + 2) ++chars;
        break;
      }
      // A key used again keeps the character count of its first use.
      if (seen.insert(k).second) cues.push_back({k, chars});
    }
  }
  return cues;
}

void MakeFolders(const std::string& path) {
  // Makes each prefix in turn, parents first: "/a/b" gives "/a", then "/a/b". Starting at 1 skips
  // the empty prefix before a leading slash. Results are ignored because existing folders fail
  // too; a folder that is really missing shows up when a file in it cannot be written.
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

}  // namespace

std::vector<SampleArchiveMember> SampleArchiveMembers() {
  std::vector<SampleArchiveMember> m;
  for (const auto& p : sample::WindowPictures()) m.push_back({p.Name, sample::Record(p)});
  for (const auto& pack : sample::Packs()) {
    std::vector<MbfEntry> entries;
    for (const auto& e : pack.Entries) entries.push_back({e.Name, sample::Record(e)});
    MbfOptions o;
    if (pack.HasBase) o.Base = sample::Record(pack.Base);
    m.push_back({pack.File, WriteMbf(entries, o)});
  }
  for (const auto& s : sample::SpriteSets()) m.push_back({s.File, WriteBal(s.Set)});
  return m;
}

// The scenario must compile first, since the voice pack is derived from its records. On failure,
// files keeps what was finished before: nothing after a scenario error, six files after a movie
// error.
bool BuildSampleDataSet(std::vector<SampleFile>& files, std::string& error) {
  files.clear();
  TScenarioWriter scenario;
  if (!CompileSampleScenario(scenario)) {
    error = "scenario: " + scenario.Error;
    return false;
  }
  files.push_back({"MORVANEL.SCB", scenario.Build()});

  std::vector<ArcMember> members;
  for (auto& m : SampleArchiveMembers()) members.push_back({m.Name, std::move(m.Data), {}, {}});
  files.push_back({"MORVANEL.ARC", WriteArc(members)});

  std::vector<PackItem> pictures;
  for (const auto& p : sample::ArchivePictures()) pictures.push_back({p.Name, sample::Record(p), {}});
  files.push_back({"MORVANEL.BMX", WriteBmx(pictures)});

  std::vector<PackItem> effects;
  for (auto& e : sample::Effects()) effects.push_back({e.Name, std::move(e.Wave), {}});
  files.push_back({"MORVANEL.WRC", WriteWrc(effects)});

  std::vector<VoiceItem> voices;
  uint32_t seed = 1;
  for (const auto& c : VoiceCues(scenario)) {
    // The first four bytes of the key select the speaker.
    std::string who(c.Key.begin(), c.Key.begin() + 4);
    // Every third voice is stored compressed, as voice packs often are.
    voices.push_back({c.Key, sample::Voice(who, c.Characters, seed, seed % 3 == 0), {}});
    // The seed is the cue's one-based position and also picks the compressed voices: 3, 6, 9 and
    // so on. A new cue in the middle of the scenario therefore shifts the seeds of the voices
    // after it.
    ++seed;
  }
  files.push_back({"MORVANEL.vpk", WriteVpk(voices)});

  files.push_back({"MORVANEL.WSM", sample::Music().Build()});

  MovieRecipe movie;  // the moon rising: three seconds at 320 x 240, with a tone
  movie.Width = 320;
  movie.Height = 240;
  movie.FpsNum = 30;
  movie.Frames = 90;
  // The sound settings stay at their defaults, so the tone lasts 90 * 1000 / 30 = 3000 ms.
  movie.Moving = true;
  auto avi = MovieBytes(movie);
  if (avi.empty()) {
    error = "the movie could not be encoded";
    return false;
  }
  files.push_back({"MOONRISE.AVI", std::move(avi)});
  return true;
}

bool WriteSampleDataSet(const std::string& folder, std::string& error) {
  std::vector<SampleFile> files;
  // The whole set is built in memory before the folder is made, so a failed build leaves the disk
  // untouched. A failed write, in contrast, leaves the earlier files in place.
  if (!BuildSampleDataSet(files, error)) return false;
  MakeFolders(folder);
  for (const auto& f : files) {
    std::string path = folder + "/" + f.Name;
    if (!WriteFileBytes(platform::HostPathToName(path), f.Bytes)) {
      error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

bool WriteSamplePictures(const std::string& folder, std::string& error) {
  MakeFolders(folder);
  // Holds pointers into the three collections below, which must stay alive and unchanged until the
  // last PNG is written.
  std::vector<std::pair<std::string, const paint::Canvas*>> all;
  auto pictures = sample::ArchivePictures();
  auto windows = sample::WindowPictures();
  auto packs = sample::Packs();
  for (const auto& p : pictures) all.push_back({p.Name, &p.Image});
  for (const auto& p : windows) all.push_back({p.Name, &p.Image});
  for (const auto& pack : packs) {
    if (pack.HasBase) all.push_back({pack.File + "-base", &pack.Base.Image});
    for (const auto& e : pack.Entries) all.push_back({pack.File + "-" + e.Name, &e.Image});
  }
  for (const auto& [name, c] : all) {
    std::vector<uint8_t> rgb(static_cast<size_t>(c->W()) * c->H() * 3);
    for (int y = 0; y < c->H(); ++y)
      for (int x = 0; x < c->W(); ++x) {
        uint32_t px = c->Get(x, y);
        double a = c->Alpha(x, y);
        // Squares of 8 pixels; (0, 0) falls on the darker grey.
        int bg = ((x / 8 + y / 8) % 2) ? 0x90 : 0x60;
        uint8_t* d = &rgb[(static_cast<size_t>(y) * c->W() + x) * 3];
        // Red comes first (shift 16), as the encoder's RGB rows need. White at alpha 0.5 over 0x90
        // gives 127.5 + 72 = 199.5, cut to 199.
        for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((px >> (16 - 8 * k) & 0xFF) * a + bg * (1 - a));
      }
    std::string path = folder + "/" + platform::ToUtf8(name) + ".png";
    if (!WriteFileBytes(platform::HostPathToName(path), platform::EncodePNG(rgb.data(), c->W(), c->H()))) {
      error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

}  // namespace tools
