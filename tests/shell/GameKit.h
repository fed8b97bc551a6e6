// The whole game in a test: the sample data set installed in a temporary world, the program's
// entry run in this process with a script of timed input, what the run recorded read back,
// and frames compared with reference pictures of our own (stored compressed).
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ShellKit.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/Sound.h"
#include "platform/UiControls.h"
#include "shell/Main.h"
#include "tools/SampleData.h"

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadText(path));
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The data set, once per test program: writing it takes a while.
inline const std::vector<tools::SampleFile>& SampleFiles() {
  static std::vector<tools::SampleFile> files = [] {
    std::vector<tools::SampleFile> f;
    std::string error;
    EXPECT_TRUE(tools::BuildSampleDataSet(f, error)) << error;
    return f;
  }();
  return files;
}

// The sample game installed in a world of its own: its lock folder, its registry line.
struct SampleGame {
  World world;
  std::string record;
  explicit SampleGame(bool install = true) {
    record = world.dir.path + "/record";
    platform::SetLockFolder(world.dir.path + "/run");
    ::mkdir((world.dir.path + "/run").c_str(), 0700);
    if (install)
      for (const auto& f : SampleFiles()) world.Put("inst", f.Name, f.Bytes);
    world.SetInstPath(world.inst);
  }
  ~SampleGame() { platform::SetLockFolder(""); }
  // Runs the program with the script; the exit code.
  int Run(const std::string& script, std::vector<std::string> extra = {}) {
    const std::string file = world.dir.path + "/script.txt";
    std::ofstream(file, std::ios::trunc) << script;
    std::vector<std::string> args = {"Morvanel", "--script", file, "--record", record};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return MorvanelMain(static_cast<int>(args.size()), argv.data());
  }
  std::vector<std::string> Log(const std::string& name) const { return ReadLines(record + "/" + name); }
  std::string Written(const std::string& name) const { return ReadText(record + "/files/" + name); }
  // Lines of a log that contain the text.
  int Count(const std::string& log, const std::string& text) const {
    int n = 0;
    for (const auto& l : Log(log)) n += l.find(text) != std::string::npos;
    return n;
  }
};

// ---- Pictures ----

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

inline void PutBE(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// An 8-bit RGB picture as PNG, deflated.
inline std::vector<uint8_t> CompressedPng(const Picture& p) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < p.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), p.rgb.begin() + y * p.width * 3, p.rgb.begin() + (y + 1) * p.width * 3);
  }
  uLongf zn = compressBound(raw.size());
  std::vector<uint8_t> z(zn);
  compress2(z.data(), &zn, raw.data(), raw.size(), 9);
  z.resize(zn);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    PutBE(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBE(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<uint8_t> ihdr;
  PutBE(ihdr, static_cast<uint32_t>(p.width));
  PutBE(ihdr, static_cast<uint32_t>(p.height));
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

// Reads the 8-bit RGB PNG files of this project (rows of filter 0); false for anything else.
inline bool ReadPng(const std::string& path, Picture& p) {
  const std::string s = ReadText(path);
  if (s.size() < 8 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  auto be = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
           static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
  };
  std::string z;
  for (size_t at = 8; at + 8 <= s.size();) {
    const uint32_t n = be(at);
    const std::string type = s.substr(at + 4, 4);
    if (at + 12 + n > s.size()) return false;
    if (type == "IHDR") {
      p.width = static_cast<int>(be(at + 8));
      p.height = static_cast<int>(be(at + 12));
      if (s[at + 16] != 8 || s[at + 17] != 2) return false;
    } else if (type == "IDAT") {
      z += s.substr(at + 8, n);
    }
    at += 12 + n;
  }
  const size_t row = static_cast<size_t>(p.width) * 3 + 1;
  std::vector<uint8_t> raw(row * static_cast<size_t>(p.height));
  uLongf rn = raw.size();
  if (p.width <= 0 || uncompress(raw.data(), &rn, reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK ||
      rn != raw.size())
    return false;
  p.rgb.clear();
  for (int y = 0; y < p.height; ++y) {
    if (raw[row * static_cast<size_t>(y)] != 0) return false;
    p.rgb.insert(p.rgb.end(), raw.begin() + static_cast<ptrdiff_t>(row * y + 1),
                 raw.begin() + static_cast<ptrdiff_t>(row * (y + 1)));
  }
  return true;
}

// A frame the run wrote, against tests/shell/reference/<name>.png. A missing reference (or
// MORVANEL_UPDATE_REFERENCES=1) is written and the test fails, to be looked at first.
inline void ExpectFrame(const std::string& frameFile, const std::string& name) {
  Picture got;
  ASSERT_TRUE(ReadPng(frameFile, got)) << frameFile;
  const std::filesystem::path ref = std::filesystem::path(MORVANEL_SHELL_TESTS) / "reference" / (name + ".png");
  Picture want;
  const char* update = std::getenv("MORVANEL_UPDATE_REFERENCES");
  if ((update && *update == '1') || !ReadPng(ref, want)) {
    std::filesystem::create_directories(ref.parent_path());
    auto bytes = CompressedPng(got);
    std::ofstream(ref, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    ADD_FAILURE() << "wrote reference " << ref << "; look at it and commit it";
    return;
  }
  if (got.width != want.width || got.height != want.height || got.rgb != want.rgb) {
    const auto keep = std::filesystem::temp_directory_path() / (name + ".got.png");
    std::filesystem::copy_file(frameFile, keep, std::filesystem::copy_options::overwrite_existing);
    size_t differ = 0;
    for (size_t i = 0; i < std::min(got.rgb.size(), want.rgb.size()); i += 3)
      differ += got.rgb[i] != want.rgb[i] || got.rgb[i + 1] != want.rgb[i + 1] || got.rgb[i + 2] != want.rgb[i + 2];
    ADD_FAILURE() << "frame differs from " << ref << " in " << differ << " pixels; this run's is " << keep;
  }
}

// ---- The form as start-up leaves it ----

// The main form of an application on the headless window, on the sample game, made and
// started as the program does (FormCreate), on a pumped sound device and a test clock.
struct StartedForm {
  SampleGame game;
  platform::TestClock clock{1000};
  platform::ScopedClock useClock{&clock};
  platform::SoundDevice* dev = platform::SoundDevice::CreateManual();
  std::unique_ptr<ui::TApplication> app;
  TMainForm* form = nullptr;
  explicit StartedForm(bool sound = true, bool create = true) {
    dev->Faults.FailCreate = !sound;
    platform::SoundDevice::InstallTestDevice(dev);
    platform::TakeMessageBoxLog();
    ui::TakeShowMessageLog();
    app = std::make_unique<ui::TApplication>();
    app->Title = kGameTitle;
    form = app->CreateForm<TMainForm>();
    if (create) form->FormCreate(form);
  }
  ~StartedForm() {
    app.reset();
    platform::SoundDevice::InstallTestDevice(nullptr);
    dev->Release();
    platform::TakeMessageBoxLog();
    ui::TakeShowMessageLog();
  }
  // Shows the form as the application's loop does first.
  void Show() { form->Show(); }
};
