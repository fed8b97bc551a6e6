// The headless window: presenting with the overlay, invalid rectangles, the key map, the key
// repeat against the test clock, the shift state and the screen sizes.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "platform/Headless.h"
#include "platform/Window.h"

using namespace platform;

namespace {

using K = InputEvent::Kind;

// A picture of one colour, 3 bytes a pixel.
struct Solid {
  std::vector<uint8_t> bits;
  SurfaceView view;
  Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) : bits(static_cast<size_t>((w * 3 + 3) & ~3) * h) {
    const int pitch = (w * 3 + 3) & ~3;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &bits[static_cast<size_t>(y) * pitch + x * 3];
        p[0] = b, p[1] = g, p[2] = r;
      }
    view = SurfaceView{bits.data(), pitch, w, h, 3, nullptr};
  }
};

// Paints a white square at (10, 10)-(20, 20) and records the areas it was asked for.
struct Square : WindowOverlay {
  std::vector<PresentRect> asked;
  void PaintOverlay(uint32_t* pixels, int stride, const PresentRect& a) override {
    asked.push_back(a);
    for (int y = std::max(a.y, 10); y < std::min(a.y + a.h, 20); ++y)
      for (int x = std::max(a.x, 10); x < std::min(a.x + a.w, 20); ++x) pixels[y * stride + x] = 0xFFFFFF;
  }
};

InputEvent Key(K kind, uint16_t key) {
  InputEvent e;
  e.kind = kind;
  e.key = key;
  return e;
}

InputEvent Mouse(K kind, int x, int y, MouseButton b = mbLeft) {
  InputEvent e;
  e.kind = kind;
  e.x = x, e.y = y;
  e.button = b;
  return e;
}

TEST(Window, APresentShowsTheGamePictureWithTheOverlayOverIt) {
  ScopedHeadless headless(true);
  Window w(64, 48);
  ASSERT_TRUE(w.Open("t"));
  EXPECT_TRUE(w.IsHeadless());
  Square sq;
  w.SetOverlay(&sq);
  Solid red(64, 48, 255, 0, 0);
  w.Target().Blit(0, 0, 16, 16, red.view, 0, 0);
  ASSERT_EQ(sq.asked.size(), 1u);
  EXPECT_EQ(sq.asked[0], (PresentRect{0, 0, 16, 16}));
  EXPECT_EQ(w.ShownPixel(5, 5), 0xFF0000u);
  EXPECT_EQ(w.ShownPixel(12, 12), 0xFFFFFFu);  // the overlay inside the presented area
  EXPECT_EQ(w.ShownPixel(17, 17), 0u);         // outside it nothing was composed yet
  EXPECT_EQ(w.Target().Pixel(12, 12), 0xFF0000u);  // the game's picture keeps its own pixels
  EXPECT_EQ(w.ReadBack()[12 * 64 + 12], 0xFFFFFFu);
}

TEST(Window, InvalidRectanglesThatTouchBecomeOneAndUpdateShowsThem) {
  ScopedHeadless headless(true);
  Window w(64, 48);
  Square sq;
  w.SetOverlay(&sq);
  w.InvalidateOverlay({0, 0, 8, 8});
  w.InvalidateOverlay({8, 0, 8, 8});    // touches the first
  w.InvalidateOverlay({40, 40, 4, 4});  // apart
  w.InvalidateOverlay({44, 44, 30, 10});  // touches the third, clipped to the window
  w.Update();
  EXPECT_FALSE(w.HasInvalid());
  ASSERT_EQ(sq.asked.size(), 2u);
  EXPECT_EQ(sq.asked[0], (PresentRect{0, 0, 16, 8}));
  EXPECT_EQ(sq.asked[1], (PresentRect{40, 40, 24, 8}));
  // Nine apart collapse into their union.
  sq.asked.clear();
  for (int i = 0; i < 9; ++i) w.InvalidateOverlay({i * 7, 0, 2, 2});
  w.Update();
  ASSERT_EQ(sq.asked.size(), 1u);
  EXPECT_EQ(sq.asked[0], (PresentRect{0, 0, 58, 2}));
}

// SDL's key numbers: characters for the plain keys, scancode | 1 << 30 for the others.
constexpr int32_t Sc(int32_t scancode) { return scancode | 1 << 30; }

TEST(Window, KeysMapToTheirVirtualKeys) {
  struct Case {
    const char* name;
    int32_t sym, scancode;
    uint16_t vk;
  } cases[] = {
      {"Return", '\r', 40, VK_RETURN},
      {"keypad Enter", Sc(88), 88, VK_RETURN},
      {"left Ctrl", Sc(224), 224, VK_CONTROL},
      {"right Ctrl", Sc(228), 228, VK_CONTROL},
      {"left Shift", Sc(225), 225, VK_SHIFT},
      {"right Alt", Sc(230), 230, VK_MENU},
      {"Space", ' ', 44, VK_SPACE},
      {"Escape", 27, 41, VK_ESCAPE},
      {"Backspace", 8, 42, VK_BACK},
      {"Tab", 9, 43, VK_TAB},
      {"Up", Sc(82), 82, VK_UP},
      {"Down", Sc(81), 81, VK_DOWN},
      {"Left", Sc(80), 80, VK_LEFT},
      {"Right", Sc(79), 79, VK_RIGHT},
      {"Page Up", Sc(75), 75, VK_PRIOR},
      {"Page Down", Sc(78), 78, VK_NEXT},
      {"Home", Sc(74), 74, VK_HOME},
      {"End", Sc(77), 77, VK_END},
      {"Delete", 127, 76, VK_DELETE},
      {"a", 'a', 4, 'A'},
      {"z", 'z', 29, 'Z'},
      {"7", '7', 36, '7'},
      {"F1", Sc(58), 58, VK_F1},
      {"F12", Sc(69), 69, VK_F1 + 11},
      {"keypad 0", Sc(98), 98, VK_NUMPAD0},
      {"keypad 5", Sc(93), 93, VK_NUMPAD0 + 5},
      {"a letter of another script, by its place", 0x3042, 4, 'A'},
      {"minus", '-', 45, VK_OEM_MINUS},
      {"an unknown key", Sc(300), 300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(VirtualKeyOf(c.sym, c.scancode), c.vk) << c.name;
}

TEST(Window, AHeldKeyRepeatsAfterHalfASecondThenAbout30Times) {
  ScopedHeadless headless(true);
  TestClock clock(1000);
  ScopedClock use(&clock);
  Window w;
  InputEvent e;
  w.Inject(Key(K::KeyDown, VK_CONTROL));
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_FALSE(e.repeat);
  EXPECT_EQ(e.shift, ssCtrl);
  clock.Advance(499);
  EXPECT_FALSE(w.PollEvent(e));
  clock.Advance(1);
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_EQ(e.kind, K::KeyDown);
  EXPECT_EQ(e.key, VK_CONTROL);
  EXPECT_TRUE(e.repeat);
  EXPECT_FALSE(w.PollEvent(e));
  clock.Advance(32);
  EXPECT_FALSE(w.PollEvent(e));
  clock.Advance(1);
  EXPECT_TRUE(w.PollEvent(e) && e.repeat);
  // A slow loop gets one repeat, not the ones it missed.
  clock.Advance(200);
  EXPECT_TRUE(w.PollEvent(e) && e.repeat);
  EXPECT_FALSE(w.PollEvent(e));
  // Waiting sleeps until the next repeat when it is due within the wait.
  const uint32_t before = clock.Now();
  EXPECT_FALSE(w.WaitEvent(e, 10));
  EXPECT_EQ(clock.Now(), before);
  EXPECT_TRUE(w.WaitEvent(e, 100) && e.repeat);
  EXPECT_EQ(clock.Now(), before + kKeyRepeatInterval);
  // The key pressed last repeats; releasing another key leaves it repeating.
  w.Inject(Key(K::KeyDown, VK_RETURN));
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_EQ(e.shift, ssCtrl);
  w.Inject(Key(K::KeyUp, VK_CONTROL));
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_EQ(e.shift, 0);
  clock.Advance(kKeyRepeatDelay);
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_EQ(e.key, VK_RETURN);
  EXPECT_TRUE(e.repeat);
  w.Inject(Key(K::KeyUp, VK_RETURN));
  ASSERT_TRUE(w.PollEvent(e));
  clock.Advance(1000);
  EXPECT_FALSE(w.PollEvent(e));
  // Losing the focus ends the repeat.
  w.Inject(Key(K::KeyDown, VK_SPACE));
  w.Inject(Key(K::FocusLost, 0));
  ASSERT_TRUE(w.PollEvent(e) && w.PollEvent(e));
  EXPECT_FALSE(w.Focused());
  clock.Advance(1000);
  EXPECT_FALSE(w.PollEvent(e));
}

TEST(Window, MouseEventsCarryTheButtonsAndKeysHeldAndKeepThePointer) {
  ScopedHeadless headless(true);
  Window w;
  InputEvent e;
  w.Inject(Key(K::KeyDown, VK_SHIFT));
  w.Inject(Mouse(K::MouseDown, 5, 6));
  w.Inject(Mouse(K::MouseMove, 7, 8));
  w.Inject(Mouse(K::MouseUp, 9, 10));
  ASSERT_TRUE(w.PollEvent(e));
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_EQ(e.shift, ssShift | ssLeft);
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_EQ(e.shift, ssShift | ssLeft);
  EXPECT_EQ(w.CursorX(), 7);
  ASSERT_TRUE(w.PollEvent(e));
  EXPECT_EQ(e.shift, ssShift);
  EXPECT_EQ(w.CursorY(), 10);
}

TEST(Window, TheScreenIsThePictureWhileFullScreenAndTheDesktopOtherwise) {
  ScopedHeadless headless(true);
  Window w;
  Window::SetHeadlessDesktop(1280, 1024);
  int sw = 0, sh = 0;
  w.ScreenSize(sw, sh);
  EXPECT_EQ(sw, 1280);
  EXPECT_EQ(sh, 1024);
  ASSERT_TRUE(w.CanFullScreen());
  w.SetFullScreen(true);
  EXPECT_TRUE(w.FullScreen());
  w.ScreenSize(sw, sh);
  EXPECT_EQ(sw, 640);
  EXPECT_EQ(sh, 480);
  w.SetFullScreen(false);
  Window::SetHeadlessFullScreenAllowed(false);
  w.SetFullScreen(true);
  EXPECT_FALSE(w.FullScreen());
  Window::SetHeadlessFullScreenAllowed(true);
  Window::SetHeadlessDesktop(1024, 768);
}

TEST(Window, InFullScreenThePictureIsScaledKeepingItsShapeWithoutSeams) {
  EXPECT_EQ(FitPicture(640, 480, 640, 480), (PresentRect{0, 0, 640, 480}));
  EXPECT_EQ(FitPicture(640, 480, 1920, 1080), (PresentRect{240, 0, 1440, 1080}));
  EXPECT_EQ(FitPicture(640, 480, 1280, 1024), (PresentRect{0, 32, 1280, 960}));
  EXPECT_EQ(FitPicture(640, 480, 1024, 768), (PresentRect{0, 0, 1024, 768}));
  // A picture of distinct pixels, scaled whole and in pieces: the same output.
  const int w = 64, h = 48, ow = 200, oh = 120;
  std::vector<uint32_t> pic(w * h);
  for (int i = 0; i < w * h; ++i) pic[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  const PresentRect place = FitPicture(w, h, ow, oh);
  EXPECT_EQ(place, (PresentRect{20, 0, 160, 120}));
  std::vector<uint32_t> whole(ow * oh, 0), pieces(ow * oh, 0);
  EXPECT_EQ(ScalePicture(pic.data(), w, h, {0, 0, w, h}, whole.data(), ow, ow, oh, place), place);
  for (int y = 0; y < h; y += 7)
    for (int x = 0; x < w; x += 5)
      ScalePicture(pic.data(), w, h, {x, y, std::min(5, w - x), std::min(7, h - y)}, pieces.data(), ow, ow, oh, place);
  EXPECT_EQ(whole, pieces);
  EXPECT_EQ(whole[0], 0u);  // the border stays as it was
  EXPECT_EQ(whole[20], pic[0]);
  EXPECT_EQ(whole[119 * ow + 179], pic[47 * w + 63]);
  // A small rectangle touches only its own part of the output.
  std::vector<uint32_t> one(ow * oh, 0);
  const PresentRect o = ScalePicture(pic.data(), w, h, {10, 10, 1, 1}, one.data(), ow, ow, oh, place);
  EXPECT_EQ(o, (PresentRect{45, 25, 3, 3}));
}

TEST(Window, TheClipboardKeepsText) {
  ScopedHeadless headless(true);
  Window w;
  w.SetClipboardText("\x82\xa0");  // あ
  EXPECT_EQ(w.ClipboardText(), "\x82\xa0");
}

}  // namespace
