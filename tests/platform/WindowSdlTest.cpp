// The SDL form of the window on a display (CI runs these under Xvfb): open, present, read back
// what the display holds, close. Without a display they are skipped, unless
// MORVANEL_REQUIRE_DISPLAY is set, which turns the skip into a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/Headless.h"
#include "platform/Sound.h"
#include "platform/Window.h"

using namespace platform;

namespace {

bool DisplayWanted() {
  const char* r = std::getenv("MORVANEL_REQUIRE_DISPLAY");
  return r && *r && *r != '0';
}

// A 640x480 picture, 4 bytes a pixel, a different colour in each 64x64 tile.
struct Tiles {
  std::vector<uint8_t> bits = std::vector<uint8_t>(640 * 480 * 4);
  SurfaceView view{bits.data(), 640 * 4, 640, 480, 4, nullptr};
  static uint32_t Colour(int x, int y) {
    return static_cast<uint32_t>((x / 64) * 25) << 16 | static_cast<uint32_t>((y / 64) * 36) << 8 | 0x40;
  }
  Tiles() {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        uint8_t* p = &bits[static_cast<size_t>(479 - y) * 640 * 4 + x * 4];  // bottom-up rows
        const uint32_t c = Colour(x, y);
        p[0] = static_cast<uint8_t>(c), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c >> 16);
      }
  }
};

struct Marker : WindowOverlay {
  void PaintOverlay(uint32_t* pixels, int stride, const PresentRect& a) override {
    for (int y = std::max(a.y, 100); y < std::min(a.y + a.h, 110); ++y)
      for (int x = std::max(a.x, 100); x < std::min(a.x + a.w, 110); ++x) pixels[y * stride + x] = 0xFFFF00;
  }
};

TEST(WindowSdl, OpensPresentsAFrameReadsItBackAndCloses) {
  if (Headless() || !(std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
    if (DisplayWanted()) FAIL() << "a display was required";
    GTEST_SKIP() << "no display";
  }
  Window w;
  ASSERT_TRUE(w.Open("\x96\xb6\x8c\x8e\x8a\xd9"));  // 霧月館
  EXPECT_FALSE(w.IsHeadless());
  Marker m;
  w.SetOverlay(&m);
  Tiles t;
  w.Target().SetBits(t.view);
  std::vector<uint32_t> back = w.ReadBack();
  ASSERT_EQ(back.size(), 640u * 480u);
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool marked = x >= 100 && x < 110 && y >= 100 && y < 110;
      if (back[y * 640 + x] != (marked ? 0xFFFF00u : Tiles::Colour(x, y))) ++wrong;
    }
  EXPECT_EQ(wrong, 0);

  // A dirty rectangle reaches the display by itself.
  std::vector<uint8_t> white(64 * 64 * 4, 0xFF);
  w.Target().Blit(320, 240, 64, 64, SurfaceView{white.data(), 64 * 4, 64, 64, 4, nullptr}, 0, 0);
  back = w.ReadBack();
  EXPECT_EQ(back[240 * 640 + 320], 0xFFFFFFu);
  EXPECT_EQ(back[303 * 640 + 383], 0xFFFFFFu);
  EXPECT_EQ(back[304 * 640 + 384], Tiles::Colour(384, 304));

  // Full screen and back: the window shows the picture again.
  ASSERT_TRUE(w.CanFullScreen());
  w.SetFullScreen(true);
  int sw = 0, sh = 0;
  w.ScreenSize(sw, sh);
  EXPECT_EQ(sw, 640);
  w.Target().SetBits(t.view);
  w.SetFullScreen(false);
  InputEvent e;
  for (int i = 0; i < 100 && w.PollEvent(e);) ++i;  // the window's own events pass without harm
  w.Target().SetBits(t.view);
  back = w.ReadBack();
  EXPECT_EQ(back[300 * 640 + 500], Tiles::Colour(500, 300));
  w.Close();
  EXPECT_FALSE(w.IsOpen());
}

TEST(WindowSdl, TheFocusChangesOfASystemMessageBoxAreNotTheApplications) {
  if (Headless() || !(std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
    if (DisplayWanted()) FAIL() << "a display was required";
    GTEST_SKIP() << "no display";
  }
  Window w;
  ASSERT_TRUE(w.Open("focus"));
  // The sound device follows SDL's focus events; what the window lets through reaches it.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SoundDevice* dev = SoundDevice::Create();
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_NE(dev, nullptr);
  Window::NoteSystemModal(true);  // a box is up
  SoundDevice::PushFocusEvent(false);
  EXPECT_TRUE(dev->WindowActive());
  Window::NoteSystemModal(false);
  SoundDevice::PushFocusEvent(false);  // queued while it was up
  SoundDevice::PushFocusEvent(true);   // the window has the focus back
  EXPECT_TRUE(dev->WindowActive());
  SoundDevice::PushFocusEvent(false);  // a real change afterwards
  EXPECT_FALSE(dev->WindowActive());
  SoundDevice::PushFocusEvent(true);
  EXPECT_TRUE(dev->WindowActive());
  dev->Release();
  w.Close();
}

}  // namespace
