// A player on a graphics engine set up as the game's start-up sets it up: the message font, the
// main and sub windows with window pictures written as bitmap records and loaded as the shell
// loads them, the two choice layouts, the glyph cache, a photo-like picture in Bg and on the
// screen, and presentation into a headless window.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Fixture.h"
#include "graphics/Dibbox.h"
#include "platform/Files.h"
#include "platform/Window.h"
#include "tools/BitmapWriter.h"

inline const char* const kGothic = "\x82\x6c\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4e";  // ＭＳ ゴシック
inline const std::string kMainName = "\x83\x81\x83\x43\x83\x93";                              // メイン
inline const std::string kSubName = "\x83\x54\x83\x75";                                       // サブ

// The engine lives in a base of its own, so that it is made before the player and goes after it.
struct EngineHolder {
  TDIBBox Box;
};

struct LayoutSpec {
  std::string name;
  int x, y, columns, rows, charSpacing, lineSpacing;
  int picW, picH, picX, picY;  // no picture when picW is 0
};

struct ScreenFixture : EngineHolder, PlayerFixture {
  platform::PresentTarget Target;
  tagTXTLAYOUT* Main = nullptr;
  tagTXTLAYOUT* Sub = nullptr;
  int Presents = 0;

  // The game's screen and layouts; outline picks the anti-aliased style (else plain text
  // with its shadow).
  explicit ScreenFixture(bool outline = true, int w = 640, int h = 480, std::vector<LayoutSpec> layouts = {})
      : Target(w, h) {
    Box.CreateScreen(w, h);
    Box.Font->Name = kGothic;
    Box.Font->Height = -23;
    if (layouts.empty())
      layouts = {{kMainName, 20, 13, 23, 4, -1, 1, 610, 120, 15, 353},
                 {kSubName, 35, 18, 23, 4, -1, 0, 580, 110, 30, 2},
                 {"SELECT1", 22, 8, 22, 1, -1, 0, 532, 40, 54, 184},
                 {"SELECT2", 22, 8, 22, 1, -1, 0, 532, 40, 54, 248}};
    for (const LayoutSpec& s : layouts) AddLayout(s);
    Main = Box.FindTxtLayout(kMainName);
    Sub = Box.FindTxtLayout(kSubName);
    Box.CreateFontCash(1024);
    Box.GlyphOutline = outline ? 1 : 0;
    P.SetDIBBox(&Box);
    PaintPhoto();
    P.OnPresent = TNotifyEvent::Functor(&presenter);
    presenter.f = this;
  }

  // The photo in Bg and on the screen; a new game clears the pictures, so tests that want it
  // behind their text paint it again after NewGame.
  void PaintPhoto() {
    tools::BitmapImage photo = tools::MakePhotoImage(Box.Width, Box.Height, 24, 7);
    std::memcpy(P.Bg->Bits, photo.rows.data(), photo.rows.size());
    Box.Put(nullptr, P.Bg, 0, 0);
  }

  tagTXTLAYOUT* AddLayout(const LayoutSpec& s) {
    tagTXTLAYOUT* l = Box.NewTxtLayout();
    l->Name = s.name;
    l->Font->Name = kGothic;
    l->Font->Height = -23;
    l->X = s.x;
    l->Y = s.y;
    l->Columns = s.columns;
    l->Rows = s.rows;
    l->CharSpacing = s.charSpacing;
    l->LineSpacing = s.lineSpacing;
    if (s.picW > 0) {
      auto* img = new tagWINDOWIMAGE;
      img->X = s.picX;
      img->Y = s.picY;
      img->Image = WindowPicture(s.picW, s.picH, static_cast<uint8_t>(Box.GetTxtLayoutCount() * 40));
      l->WindowImages.Items.push_back(img);
    }
    Box.CalcTxtLayoutRect(l);
    return l;
  }

  // An opaque frame three pixels wide around a half-transparent inside.
  TDIBUnit* WindowPicture(int w, int h, uint8_t shade) {
    tools::BitmapImage img = tools::MakeImage(w, h, 32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool edge = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        if (edge)
          img.Set(x, y, 200, 190, 170, 255);
        else
          img.Set(x, y, static_cast<uint8_t>(90 + shade), 40, 30, 150);
      }
    const std::string path = Dir.path + "/win" + std::to_string(shade) + ".bmp";
    EXPECT_TRUE(tools::WriteFileBytes(path, tools::BitmapRecord(img)));
    auto* u = new TDIBUnit;
    u->LoadFromHandleAndClose(platform::FileOpen(path));
    EXPECT_EQ(u->Width, w);
    return u;
  }

  struct Presenter {
    ScreenFixture* f = nullptr;
    void operator()(TSceanePlayer*) {
      ++f->Presents;
      f->Box.Flush(&f->Target);
    }
  } presenter;

  // Steps until the script idles at a .sleep or ends, advancing every wait as a click does.
  int Play(int limit = 500) {
    int i = 0;
    for (; i < limit && P.Running && P.State != psIdle; ++i) {
      if (P.State == psClickWait || P.State == psClickMark || P.State == psPageMark) P.Advance();
      P.Step(true);
    }
    return i;
  }

  std::vector<uint8_t> Screen() const {
    const TDIBUnit* s = Box.Screen;
    return std::vector<uint8_t>(s->Bits, s->Bits + static_cast<size_t>(s->Pitch) * s->Height);
  }
};

inline std::string Utf8(const std::string& cp932) { return platform::ToUtf8(cp932); }

// The colour bytes of a rectangle of a unit, top row first.
inline std::vector<uint8_t> Area(const TDIBUnit* u, int x, int y, int w, int h) {
  std::vector<uint8_t> out;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const uint8_t* p = u->PixelAt(x + c, y + r);
      out.insert(out.end(), p, p + 3);
    }
  return out;
}

// A frame compared with tests/sceneplayer/reference/<name>.png, our own output looked at and
// committed. A missing reference (or MORVANEL_UPDATE_REFERENCES=1) is written and fails.
inline void ExpectReference(const TDIBUnit* u, int x, int y, int w, int h, const std::string& name) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "reference";
  const auto path = dir / (name + ".png");
  std::vector<uint8_t> rgb;
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const uint8_t* p = u->PixelAt(x + c, y + r);
      rgb.push_back(p[2]);
      rgb.push_back(p[1]);
      rgb.push_back(p[0]);
    }
  const std::vector<uint8_t> now = platform::EncodePNG(rgb.data(), w, h);
  const char* update = std::getenv("MORVANEL_UPDATE_REFERENCES");
  std::ifstream in(path, std::ios::binary);
  if (!in || (update && *update == '1')) {
    std::filesystem::create_directories(dir);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(now.data()), static_cast<std::streamsize>(now.size()));
    ADD_FAILURE() << "wrote reference " << path << "; look at it and commit it";
    return;
  }
  std::vector<uint8_t> ref((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(ref == now) << "frame differs from " << path;
}
