// fuzzseeds OUTDIR: writes the seed corpus of every fuzz target, OUTDIR/<target>/<n>, with the
// writers of tools/: small well-formed files of each format, so that the fuzzer starts from
// inputs that reach deep into the readers.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GameKit.h"
#include "platform/Codecs.h"
#include "platform/Text.h"
#include "tools/ArchiveWriter.h"
#include "tools/AviWriter.h"
#include "tools/BalWriter.h"
#include "tools/BitmapWriter.h"
#include "tools/MbfWriter.h"
#include "tools/MovieWriter.h"
#include "tools/SaveFileWriter.h"
#include "tools/ScenarioWriter.h"
#include "tools/WaveWriter.h"
#include "tools/WsmWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_out;
bool g_failed = false;

void Seed(const std::string& target, const Bytes& bytes) {
  static std::map<std::string, int> counts;
  int& n = counts[target];
  const std::string dir = g_out + "/" + target;
  ::mkdir(g_out.c_str(), 0755);
  ::mkdir(dir.c_str(), 0755);
  const std::string path = dir + "/" + std::to_string(n++);
  if (bytes.empty() || !tools::WriteFileBytes(path, bytes)) {
    std::fprintf(stderr, "fuzzseeds: no seed %s\n", path.c_str());
    g_failed = true;
  }
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Le16(const std::vector<int16_t>& v) {
  Bytes b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// ---- Scenarios and source lines ----

const char* const kScenarios[] = {
    // Text, choices, flags, registers, music, a call and a return across chapters.
    "~flag metGuide 1\n~register visits 0\n~music theme 1\n"
    "~chapter start\nWM#theme\nG hall,fade\nL \xe3\x83\xa1\xe3\x82\xa4\xe3\x83\xb3\n"
    "%\xe6\xa1\x88\xe5\x86\x85\xe4\xba\xba\n\t\xe3\x82\x88\xe3\x81\x86\xe3\x81\x93\xe3\x81\x9d\xe3\x80\x82\n"
    "F[metGuide]+\nR[visits]+1\n?stay,@stay\n?leave,leave\n.sleep\n:leave\nWM>\n!@ending\n"
    "~chapter stay\n.if F[metGuide]+\n\tquiet.\n.endif\nC 3\n!!@sub\n!@ending\n"
    "~chapter sub\n>in-sub\n@\n"
    "~chapter ending\n.exit\n",
    // Conditions on registers, else branches, timed waits, host words, voices, effects.
    "~chapter main\nR[5]=3\n.if R[5]>2\n>big\n.else\n>small\n.endif\n.ifn F[7]+\n>unset\n.endif\n"
    ".timereset\n.timewait 120\nWV door,60\nWV\n#ABCD_1_2_3\n\tline\n.saveoff\n.saveon\n"
    ".menuoff\n.menuon\n.mode 2\n.memory on\n.memexit\n.ifsceane main\n>seen\n.endif\n"
    ".movie opening.avi\n/kept\n$go,@main:here,M\n$\nB set.cel,@main,label,[4]\n:here\n.exit\n",
    // Read marks, labels, a jump within the chapter, packs and pictures.
    "~readmarks on\n~chapter a\n\tone\n>x\n\ttwo\nPO cel:1\nPA anim\nPM pack.img\nPF face\n"
    ".load pack.mbf\n.delete pack.mbf\n!lab\n>skipped\n:lab\n!!@b\n.exit\n"
    "~chapter b\n.cgmode on\n.cgmode off\n.drawoff\n.drawon\n.selopen\n.selclose\n@\n",
    // Raw records, a chapter without its end, an empty chapter name.
    "~chapter\n>empty-name\n~chapter raw\n~raw 05 3E 61 62 00\n~raw 04 2E 05 00\n~noend\n",
};

std::vector<std::string> Cp932Lines(const std::string& utf8) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '~') continue;
    std::string sj;
    if (platform::Utf8ToCp932(line, sj)) out.push_back(sj);
  }
  return out;
}

void Scenarios() {
  for (const char* s : kScenarios) {
    TScenarioWriter w;
    if (!w.Compile(s)) {
      std::fprintf(stderr, "fuzzseeds: scenario: %s\n", w.Error.c_str());
      g_failed = true;
      continue;
    }
    Seed("scenario", w.Build());
  }
}

void SourceLines() {
  for (const char* s : kScenarios) {
    std::string joined;
    for (const std::string& l : Cp932Lines(s)) joined += l + "\n";
    Seed("compiler", Text(joined));
  }
  // Full-width command letters and brackets, a comment after the arguments.
  Seed("compiler", Text(platform::ToCp932("\xef\xbc\xa7 hall,quick,10,20\n\xef\xbc\xa6[3]+\n"
                                          "R[2]-4;note\n?a,b\xef\xbc\x9b" "after\n")));
}

// ---- Pictures, packs and sprite sets ----

void Bitmaps() {
  for (int bits : {8, 16, 24, 32}) Seed("bitmap", tools::BitmapRecord(tools::MakePhotoImage(5, 3, bits, bits)));
  Seed("bitmap", tools::CompressedBitmapRecord(tools::MakePhotoImage(9, 4, 24, 1)));
  Seed("bitmap", tools::CompressedBitmapRecord(tools::MakePhotoImage(6, 5, 32, 2), tools::Tx0Mode::Literal));
  // Two records back to back, as packs hold them.
  Bytes two = tools::BitmapRecord(tools::MakePhotoImage(3, 2, 24, 3));
  Bytes more = tools::CompressedBitmapRecord(tools::MakePhotoImage(4, 4, 32, 4));
  two.insert(two.end(), more.begin(), more.end());
  Seed("bitmap", two);
  // A bare TX0 stream of a few rows with repeats.
  Bytes rows(40 * 3);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i % 7 < 4 ? 1 : i);
  Seed("bitmap", tools::EncodeTX0(rows.data(), 40, 3, tools::Tx0Mode::Match));
}

void Packs() {
  std::vector<tools::MbfEntry> entries = {
      {"one", tools::BitmapRecord(tools::MakePhotoImage(4, 3, 24, 1))},
      {"two", tools::CompressedBitmapRecord(tools::MakePhotoImage(5, 2, 32, 2))},
      {"three", tools::BitmapRecord(tools::MakePhotoImage(2, 2, 8, 3))},
  };
  Seed("mbf", tools::WriteMbf(entries));
  tools::MbfOptions base;
  base.Base = tools::BitmapRecord(tools::MakePhotoImage(3, 3, 16, 4));
  Seed("mbf", tools::WriteMbf(entries, base));
  // On demand: the header's size at the threshold, six entries for the four-slot cache.
  std::vector<tools::MbfEntry> six;
  for (int i = 0; i < 6; ++i)
    six.push_back({"e" + std::to_string(i), tools::BitmapRecord(tools::MakePhotoImage(2 + i, 2, 24, 10 + i))});
  tools::MbfOptions lazy;
  lazy.TotalSize = 4718592;
  Seed("mbf", tools::WriteMbf(six, lazy));
  // A pack seven bytes into its file, as the target also reads it.
  tools::MbfOptions inside;
  inside.EmbedOffset = 7;
  Seed("mbf", tools::WriteMbf(entries, inside));
}

tools::BalSet SpriteSet(int anmVersion, int dbVersion) {
  auto part8 = [](int w, int h) {
    auto im = tools::MakeImage(w, h, 8);
    im.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) *im.At(x, y) = static_cast<uint8_t>((x + y) % 4);
    return tools::BitmapRecord(im);
  };
  auto part32 = [](int w, int h) {
    auto im = tools::MakeImage(w, h, 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) im.Set(x, y, 200, 100, 50, static_cast<uint8_t>(x * 60));
    return tools::BitmapRecord(im);
  };
  tools::BalSet s;
  s.AnmVersion = anmVersion;
  s.DbVersion = dbVersion;
  s.Parts = {{2, 1, 0, true, part8(4, 3)}, {0, 0, 0x30, true, part8(3, 2)}, {1, 1, 0, true, part32(3, 2)}};
  s.Cels = {{"cel0", {{0, 0, 0}, {1, 4, 2}}}, {"cel1", {{2, -3, 5}}}};
  auto cmd = [](uint16_t op, uint16_t param, uint16_t wait) {
    return tools::BalCommand{op, param, wait, {4096, 4096, 0, 0, 0}};
  };
  // Parts, cels, jumps, halts, waits, random waits, erases and a stop.
  s.Sequences = {{"walk", {cmd(1, 0, 2), cmd(2, 1, 1), cmd(7, 0, 0), cmd(3, 0, 0)}},
                 {"idle", {cmd(5, 0, 3), cmd(6, 4, 0), cmd(2, 0, 1), cmd(4, 0, 0), cmd(1, 2, 0), cmd(0, 0, 0)}}};
  return s;
}

void SpriteSets() {
  for (auto [anm, db] : {std::pair{4, 1}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}) Seed("bal", tools::WriteBal(SpriteSet(anm, db)));
}

// ---- Sound, music and movies ----

void Waves() {
  const auto sine = tools::Sine16(400, 1, 8000);
  Seed("wave", tools::PcmWave(8000, 16, 1, Le16(sine)));
  Seed("wave", tools::PcmWave(11025, 8, 2, tools::Ramp8(300, 2)));
  const auto stereo = tools::Sine16(1200, 2, 22050);
  for (uint16_t tag : {2, 0x11, 0x31, 0x55, 6, 7}) {
    const uint32_t rate = tag == 0x55 ? 22050 : 8000;
    const uint16_t channels = tag == 0x31 ? 1 : 2;
    const auto samples = channels == 1 ? tools::Sine16(1200, 1, rate) : stereo;
    Bytes image = tools::EncodedWave(tag, rate, channels, samples);
    if (!image.empty()) Seed("wave", image);
    // The same payload as a bare format block and its data, for the codecs on their own.
    platform::EncodedWave raw;
    if (platform::EncodeWave(tag, rate, channels, samples, &raw)) {
      Bytes b = raw.Format;
      b.insert(b.end(), raw.Data.begin(), raw.Data.end());
      Seed("wave", b);
    }
  }
  // Chunks around the format and the data, an odd-sized one with its pad byte.
  tools::WaveLayout l;
  l.Format = tools::PcmFormatChunk(8000, 16, 1);
  l.Data = Le16(tools::Sine16(100, 1, 8000));
  l.Before = {{0x5453494C /* LIST */, {1, 2, 3}}};
  l.After = {{0x20747563 /* cut  */, {9, 9}}};
  Seed("wave", tools::WriteWave(l));
}

void Music() {
  // 0.1 s tracks: one PCM, one IMA ADPCM, one disabled, one sharing the first wave.
  tools::WsmFile f;
  f.waves.emplace_back(tools::WsmPcmFormat(1, 8000, 16), Le16(tools::Sine16(800, 1, 8000)));
  const auto pcm = tools::Sine16(2000, 2, 11025);
  f.waves.emplace_back(tools::WsmImaAdpcmFormat(2, 11025, 256), tools::EncodeImaAdpcm(pcm.data(), 2000, 2, 256), 6);
  f.tracks = {{"pcm", 0}, {"ima", 1}, {"off", 1, false}, {"again", 0}};
  Seed("wsm", f.Build());
  tools::WsmFile g;
  g.waves.emplace_back(tools::WsmPcmFormat(2, 11025, 8), tools::Ramp8(600, 2));
  g.tracks = {{"eight", 0}};
  g.leadGap = 5;
  Seed("wsm", g.Build());
  tools::WsmFile h;
  h.waves.emplace_back(tools::WsmImaAdpcmFormat(1, 8000, 256), tools::EncodeImaAdpcm(pcm.data(), 1000, 1, 256));
  h.waves.emplace_back(tools::WsmPcmFormat(1, 8000, 16), Le16(tools::Sine16(500, 1, 8000)));
  h.tracks = {{"second", 1}, {"first", 0}};
  h.wavesReversed = true;
  Seed("wsm", h.Build());
}

void Movies() {
  tools::MovieRecipe a;
  a.Width = 32;
  a.Height = 24;
  a.Frames = 3;
  a.SoundRate = 8000;
  a.SoundChannels = 1;
  Seed("movie", tools::MovieBytes(a));
  tools::MovieRecipe b = a;
  b.Video = platform::MovieClip::Codec::Mjpeg;
  b.SoundRate = 0;
  b.Moving = true;
  Seed("movie", tools::MovieBytes(b));
  Seed("avi", tools::MovieBytes(a));

  tools::AviMovie m;
  m.width = 16;
  m.height = 12;
  m.frames = 4;
  Seed("avi", m.Build());
  const auto pcm = tools::Sine16(2000, 2, 8000);
  m.audioFormat = tools::WsmPcmFormat(2, 8000, 16);
  m.audio = Le16(pcm);
  Seed("avi", m.Build());
  m.audioFormat = tools::WsmImaAdpcmFormat(2, 8000, 256);
  m.audio = tools::EncodeImaAdpcm(pcm.data(), 2000, 2, 256);
  Seed("avi", m.Build());
  Seed("movie", m.Build());
}

// ---- The registry ----

void Registry() {
  Seed("registry", Text("[Software\\Varn\\Morvanel]\nInstPath=/games/morvanel\n"));
  Seed("registry", Text("; hand-written\r\n[Software\\Varn]\r\n\r\n[software\\varn\\morvanel]\r\n"
                        "InstPath = /home/me/\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0\r\nOther=1\r\n"
                        "[Software\\Varn\\Morvanel\\Sub]\r\ninstpath=x\r\n"));
  Seed("registry", Text("[Software\\Varn\\Morvanel]\n[Software\\Varn\\Morvanel]\nInstPath=\n=no key\n#c\n[]\n"));
}

// ---- The archive and the indexes ----

void Archives() {
  // Small members of each kind the game asks for: the command bar, a window picture, a menu
  // with a base picture, a sprite set, an image pack, other bytes; an empty member and one
  // whose directory entry points past the file.
  std::vector<tools::MbfEntry> menu = {tools::SolidEntry("N_go", 8, 6, 10, 10, 0x00C000),
                                       tools::SolidEntry("F_go", 8, 6, 10, 10, 0x00FFFF),
                                       tools::SolidEntry("S_back", 6, 6, 30, 10, 0xFF0000),
                                       tools::SolidEntry("O_deco", 4, 4, 2, 2, 0x808080)};
  tools::MbfOptions withBase;
  withBase.Base = tools::SolidRecord(16, 12, 0, 0, 0x402010);
  const auto pack = [](const std::vector<tools::MbfEntry>& e, const tools::MbfOptions& o = {}) {
    return tools::WriteMbf(e, o);
  };
  std::vector<tools::ArcMember> members = {
      {"Command.mbf", pack(tools::CommandBarEntries()), {}, {}},
      {"MAINWINDOW.BMP", tools::BitmapRecord(tools::MakePhotoImage(12, 4, 32, 5)), {}, {}},
      {"TITLE.mbf", pack(menu, withBase), {}, {}},
      {"MOON.bal", tools::WriteBal(SpriteSet(4, 1)), {}, {}},
      {"ITEMS.mbf", pack({tools::SolidEntry("key", 5, 4, 100, 100, 0x10E0F0)}), {}, {}},
      {"notes.txt", Text("a member of other bytes"), {}, {}},
  };
  Seed("archive", tools::WriteArc(members));
  std::vector<tools::ArcMember> odd = {
      {"empty.bin", {}, {}, {}},
      {"past.bin", Text("xx"), uint32_t{1000000}, {}},
      {"ABCDEFGHIJKLMNOPQRST", Text("twenty bytes of name"), {}, {}},
      {"selection.bmp", tools::CompressedBitmapRecord(tools::MakePhotoImage(6, 3, 24, 6)), {}, {}},
      {"SELECTION.BMP", Text("a second entry of the same name"), {}, {}},
  };
  Seed("archive", tools::WriteArc(odd, {.Gap = 3}));
  Seed("archive", tools::WriteArc(odd, {.Count = 9}));
}

void Indexes() {
  std::vector<tools::PackItem> pictures = {
      {"BG_HALL", tools::CompressedBitmapRecord(tools::MakePhotoImage(8, 6, 24, 7)), {}},
      {"st_mio", tools::BitmapRecord(tools::MakePhotoImage(4, 5, 32, 8)), {}},
      {"BG_HALL", tools::BitmapRecord(tools::MakePhotoImage(2, 2, 8, 9)), {}},
      {"far", tools::BitmapRecord(tools::MakePhotoImage(2, 2, 24, 10)), uint32_t{5000000}},
  };
  Seed("indexes", tools::WriteBmx(pictures));
  Seed("indexes", tools::WriteBmx(pictures, {.Count = 40}));
  const auto pcm = Le16(tools::Sine16(300, 1, 8000));
  const auto adpcm = tools::EncodedWave(0x11, 8000, 1, tools::Sine16(500, 1, 8000));
  std::vector<tools::PackItem> effects = {
      {"door", tools::PcmWave(8000, 16, 1, pcm), {}}, {"Step", adpcm, {}}, {"wind", tools::PcmWave(11025, 8, 1, tools::Ramp8(200, 1)), {}}};
  Seed("indexes", tools::WriteWrc(effects));
  std::vector<tools::VoiceItem> voices = {
      {tools::MakeVoiceKey("HAZU", 1, 1, 1), tools::PcmWave(8000, 16, 1, pcm), {}},
      {tools::MakeVoiceKey("SAKA", 1, 2, 1), adpcm, {}},
      {tools::MakeVoiceKey("HAZU", 1, 1, 1), tools::PcmWave(8000, 16, 1, pcm), uint32_t{3}},
  };
  Seed("indexes", tools::WriteVpk(voices));
  Seed("indexes", tools::WriteVpk(voices, {.IndexSize = 50}));
}

// ---- Saves and settings: what the game itself writes ----

// Saves the game makes while a player clicks through chapters of the sample game: the title
// with its menu and the prologue's call, the chapters with pictures, message windows, faces,
// animations, overlays, choices, buttons and menus, the gallery and the replay menu. A save is
// made whenever the scene holds a mix of things no save before held, a few for each chapter.
// Stored as the save target takes them (without thumbnail and tail).
void Saves(fuzz::Game& game) {
  TSceanePlayer& p = *game.form->Player;
  const std::string path = fuzz::GamePath("seed.sav");
  const char* const chapters[] = {
      "\x83\x58\x83\x5e\x81\x5b\x83\x67",          // スタート
      "\x91\xe6\x88\xea\x8f\xcd",                      // 第一章
      "\x91\xe6\x93\xf1\x8f\xcd",                      // 第二章
      "\x91\xe6\x8e\x4f\x8f\xcd",                      // 第三章
      "\x83\x4d\x83\x83\x83\x89\x83\x8a\x81\x5b",  // ギャラリー
      "\x89\xf1\x91\x7a",                                // 回想
  };
  std::set<std::vector<int>> seen;
  auto mix = [&] {
    const tagSCENESTATE& s = p.SceneState;
    return std::vector<int>{s.CGCount > 0, s.WindowCount, s.PartsCount > 0, s.ButtonCount > 0,
                            static_cast<int>(p.CallStack.size()), p.SelectMenu != nullptr, p.State};
  };
  for (const char* chapter : chapters) {
    p.NewGame(chapter);
    int saves = 0;
    for (int round = 0; round < 40 && saves < 5 && p.State != psEnded; ++round) {
      fuzz::PlaySteps(p, 30, 120, [&] { return !seen.count(mix()); });
      if (!seen.insert(mix()).second) continue;
      if (!p.SaveGame("seed.sav", "")) {
        std::fprintf(stderr, "fuzzseeds: no save in %s\n", chapter);
        g_failed = true;
        break;
      }
      p.Suspended = false;
      ++saves;
      Seed("save", fuzz::InputFromSaveFile(fuzz::ReadAll(path), static_cast<size_t>(p.ThumbSize)));
    }
  }
  std::remove(path.c_str());
}

void Settings(fuzz::Game& game) {
  // What a quit writes after a first start.
  const std::string path = fuzz::GamePath("MorvanelX.SAV");
  game.form->WriteSettingsFile();
  Seed("settings", fuzz::ReadAll(path));
  std::remove(path.c_str());
  tools::SettingsRecord r{.MsgSpeed = 3, .EffectLevel = 1, .SoundOff = 5, .BGMVolume = 40, .NoOutline = 1, .MMX = 1,
                          .Unread = 0xA5};
  r.CGSeen.assign(1024, 0x11);
  r.ChapterSeen.assign(512, 0x22);
  r.ReadMarks.assign(1024, 0x33);
  Seed("settings", tools::SettingsFileBytes(r));
  // Out of range, a face no font carries, a face name without its NUL, a short file.
  Seed("settings", tools::SettingsFileBytes({.MsgSpeed = 7, .FullScreen = 2, .EffectLevel = 9, .FontName = "Nowhere",
                                             .SoundOff = 0xFF, .BGMVolume = 300, .SEVolume = 65535, .NoSkip = 3}));
  Seed("settings", tools::SettingsFileBytes({.FontName = std::string(70, 'F'), .FontNameTerminated = false}));
  Seed("settings", tools::SettingsFileBytes({.MsgSpeed = 0, .Length = 100}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: fuzzseeds OUTDIR\n  writes the seed corpus of each fuzz target into OUTDIR/<target>/\n");
    return 2;
  }
  g_out = argv[1];
  Scenarios();
  SourceLines();
  Bitmaps();
  Packs();
  SpriteSets();
  Waves();
  Music();
  Movies();
  Registry();
  Archives();
  Indexes();
  {
    fuzz::Setup();
    fuzz::Game game;
    if (!game.Started()) {
      std::fprintf(stderr, "fuzzseeds: the game does not start\n");
      return 1;
    }
    Settings(game);
    Saves(game);
  }
  return g_failed ? 1 : 0;
}
