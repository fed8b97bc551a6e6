// A player on a headless screen: the game's window and choice layouts with window pictures of
// their own, archive members answered from files of a folder, and a present target that keeps
// every frame shown.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fixture.h"
#include "ScreenFixture.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "platform/Window.h"
#include "sceneplayer/Tmenuman.h"
#include "tools/MbfWriter.h"

struct ButtonScene {
  struct Present {
    ButtonScene* f;
    void operator()(TSceanePlayer*);
  };

  // What the player's events reach outlives the player: its destructor still raises some.
  TempDir Dir;
  TDIBBox Box;
  Recorder R;
  MemberFiles Open;
  platform::PresentTarget Target{640, 480};
  std::vector<uint8_t> Bytes;
  int Frames = 0;
  Present present{this};
  TSceanePlayer P;
  static constexpr uint32_t kBgColour = 0x204060;

  // Choice layouts as the game's table places them; their window pictures are 400 x 40.
  static constexpr int kSelectX = 54, kSelect1Y = 184, kSelect2Y = 248, kSelectW = 400, kSelectH = 40;

  ButtonScene() {
    Open.dir = Dir.path;
    Box.CreateScreen(640, 480);
    Box.Font->Name = kGothic;
    Box.Font->Height = -23;
    AddLayout(kMainName, 15, 353, 610, 120, 0x80000000u);
    AddLayout("SELECT1", kSelectX, kSelect1Y, kSelectW, kSelectH, 0xC0303030u);
    AddLayout("SELECT2", kSelectX, kSelect2Y, kSelectW, kSelectH, 0xC0303030u);
    P.SetDIBBox(&Box);
    Fill(P.Bg, kBgColour);
    Box.CopyUnit(Box.Screen, P.Bg);
    P.OnOpenFile = TOpenFileEvent::Functor(&Open);
  }

  // A layout whose one window picture is a 32-bit plane of one colour (0xAARRGGBB).
  tagTXTLAYOUT* AddLayout(const std::string& name, int x, int y, int w, int h, uint32_t argb) {
    tagTXTLAYOUT* l = Box.NewTxtLayout();
    l->Name = name;
    l->Font->Name = kGothic;
    l->Font->Height = -23;
    l->X = 16;
    l->Y = 8;
    l->Columns = 16;
    l->Rows = 1;
    auto* wi = new tagWINDOWIMAGE;
    wi->X = x;
    wi->Y = y;
    wi->Image = new TDIBUnit;
    wi->Image->Create(w, h, 32);
    wi->Image->HasAlpha = 1;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        uint8_t* p = wi->Image->PixelAt(col, row);
        p[0] = static_cast<uint8_t>(argb);
        p[1] = static_cast<uint8_t>(argb >> 8);
        p[2] = static_cast<uint8_t>(argb >> 16);
        p[3] = static_cast<uint8_t>(argb >> 24);
      }
    l->WindowImages.Items.push_back(wi);
    Box.CalcTxtLayoutRect(l);
    return l;
  }

  static void Fill(TDIBUnit* u, uint32_t rgb) {
    for (int y = 0; y < u->Height; ++y)
      for (int x = 0; x < u->Width; ++x) {
        uint8_t* p = u->PixelAt(x, y);
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
      }
  }

  bool Load(const std::string& source) {
    R.BindScript(P);
    P.OnPresent = TNotifyEvent::Functor(&present);
    return P.LoadScenario(WriteScenario(Dir, source, &Bytes));
  }
  void Start(const std::string& chapter) {
    P.NewGame(chapter);
    // A new game clears the pictures: the scene gets its colour again.
    Fill(P.Bg, kBgColour);
    Box.CopyUnit(Box.Screen, P.Bg);
    // The window's first paint: the whole screen.
    Box.Draw(&Target, nullptr);
  }
  int RunSteps(int n) {
    int i = 0;
    while (i < n) {
      ++i;
      if (!P.Step(true)) break;
    }
    return i;
  }
  void Click(int x, int y, int button = mbLeft) {
    P.MouseMove(0, x, y);
    P.MouseDown(button, 0, x, y);
  }
  bool SavePack(const std::string& name, const std::vector<tools::MbfEntry>& entries, const tools::MbfOptions& o = {}) {
    return tools::SaveMbf(Dir.path + "/" + name, entries, o);
  }
  // 0xRRGGBB of the screen, or of another unit.
  uint32_t Pixel(int x, int y, const TDIBUnit* u = nullptr) const {
    const uint8_t* p = (u ? u : Box.Screen)->PixelAt(x, y);
    return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
  }
};

inline void ButtonScene::Present::operator()(TSceanePlayer*) {
  f->Box.Flush(&f->Target);
  ++f->Frames;
}
