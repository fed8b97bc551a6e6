// A player on a headless 640x480 engine with its surfaces, pictures of the image archive
// answered from files of a folder, archive members from the same folder, and every present
// flushed to a headless target.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Fixture.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"
#include "tools/BitmapWriter.h"

// Answers OnOpenCG as the shell does from the image archive's index: a handle at the picture's
// record and its CG number, or -1 with the number -1.
struct CGArchive {
  std::string dir;
  std::map<std::string, int> numbers;  // pictures the archive has (CP932 name -> number)
  std::vector<std::string> asked;
  int operator()(const std::string& name, int& number) {
    asked.push_back(name);
    auto it = numbers.find(name);
    number = -1;
    if (it == numbers.end()) return -1;
    int h = platform::FileOpen(dir + "/" + name + ".bmp");
    if (h != -1) number = it->second;
    return h;
  }
};

struct SceneFixture {
  TDIBBox box;
  PlayerFixture f;  // after the engine: the player is destroyed first
  TSceanePlayer& P = f.P;
  CGArchive cg;
  MemberFiles files;
  platform::PresentTarget target{640, 480};
  int presents = 0;

  void Presented(TSceanePlayer*) {
    ++presents;
    box.Flush(&target);
  }

  SceneFixture() {
    box.CreateScreen(640, 480);
    P.SetDIBBox(&box);
    cg.dir = files.dir = f.Dir.path;
    P.OnOpenCG = TOpenCGEvent::Functor(&cg);
    P.OnOpenFile = TOpenFileEvent::Functor(&files);
    P.OnPresent = Bind<&SceneFixture::Presented>(this);
    platform::TakeMessageBoxLog();
  }

  // Writes a picture of the archive under its number.
  void AddPicture(const std::string& name, const tools::BitmapImage& image, int number) {
    ASSERT_TRUE(tools::WriteFileBytes(f.Dir.path + "/" + name + ".bmp", tools::BitmapRecord(image)));
    cg.numbers[name] = number;
  }
  bool Start(const std::string& source, const std::string& chapter = "m") {
    if (!f.Load(source)) return false;
    P.NewGame(chapter);
    return true;
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) P.Step(true);
  }
};

// The bytes of a surface, rows bottom-up as it holds them.
inline std::vector<uint8_t> Pixels(const TDIBUnit* u) {
  return std::vector<uint8_t>(u->Bits, u->Bits + static_cast<size_t>(u->Pitch) * u->Height);
}

// The first pixel where a 24-bit surface differs from the expected bytes, "" when none does.
inline std::string FirstDifference(const TDIBUnit* u, const std::vector<uint8_t>& want) {
  if (want.size() != static_cast<size_t>(u->Pitch) * u->Height) return "size differs";
  for (int y = 0; y < u->Height; ++y)
    for (int x = 0; x < u->Width; ++x) {
      const uint8_t* p = u->PixelAt(x, y);
      const uint8_t* w = want.data() + static_cast<size_t>(u->Pitch) * (u->Height - 1 - y) + x * 3;
      if (std::memcmp(p, w, 3) != 0)
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(p[0]) + "," +
               std::to_string(p[1]) + "," + std::to_string(p[2]) + " not " + std::to_string(w[0]) + "," +
               std::to_string(w[1]) + "," + std::to_string(w[2]);
    }
  return "";
}
