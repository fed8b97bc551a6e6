// The headless window with an application and its shown main form, for the custom controls'
// tests: input sent as the window would deliver it, and pictures read from what it shows.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Reference.h"
#include "platform/Clock.h"
#include "platform/Headless.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"
#include "tools/FormPictures.h"

namespace kit {

using K = platform::InputEvent::Kind;
using Lines = std::vector<std::string>;

struct Desk {
  platform::ScopedHeadless headless{true};
  platform::TestClock clock{1000};
  platform::ScopedClock use{&clock};
  platform::Window window;
  ui::TApplication app{&window};
  ui::TForm* main;
  Desk() {
    main = app.CreateForm<ui::TForm>();
    main->Show();
    app.ProcessMessages();
  }
  void Mouse(K kind, int x, int y, platform::MouseButton b = platform::mbLeft, platform::ShiftState s = 0) {
    platform::InputEvent e;
    e.kind = kind;
    e.x = x, e.y = y;
    e.button = b;
    e.shift = s;
    window.Inject(e);
    app.ProcessMessages();
  }
  void Click(int x, int y, platform::MouseButton b = platform::mbLeft) {
    Mouse(K::MouseDown, x, y, b);
    Mouse(K::MouseUp, x, y, b);
  }
  void Key(uint16_t key, platform::ShiftState s = 0) {
    platform::InputEvent e;
    e.kind = K::KeyDown;
    e.key = key;
    e.shift = s;
    window.Inject(e);
    e.kind = K::KeyUp;
    window.Inject(e);
    app.ProcessMessages();
  }
  void Type(std::string text) {
    platform::InputEvent e;
    e.kind = K::Text;
    e.text = std::move(text);
    window.Inject(e);
    app.ProcessMessages();
  }
  // The game's picture behind the forms: one colour.
  void Backdrop(uint32_t rgb) {
    std::vector<uint8_t> bits(640 * 480 * 3);
    for (size_t i = 0; i < bits.size(); i += 3)
      bits[i] = static_cast<uint8_t>(rgb), bits[i + 1] = static_cast<uint8_t>(rgb >> 8), bits[i + 2] = static_cast<uint8_t>(rgb >> 16);
    window.Target().SetBits(platform::SurfaceView{bits.data(), 640 * 3, 640, 480, 3, nullptr});
  }
  uint32_t At(int x, int y) {
    app.ProcessMessages();
    return window.ShownPixel(x, y);
  }
  // Compares a part of what the window shows with a reference picture of tests/controls.
  void Expect(const std::string& name, int x = 0, int y = 0, int w = 640, int h = 480) {
    app.ProcessMessages();
    ExpectPicture(std::filesystem::path(__FILE__).parent_path(), name, window.Shown() + y * 640 + x, w, h, 640);
  }
};

// A bitmap of a form picture, as a form's design would hold it.
inline void Load(ui::TBitmap& b, const tools::FormPicture& p) {
  const std::vector<uint8_t> file = tools::BmpFile(p);
  ASSERT_TRUE(b.LoadFromMemory(file.data(), file.size()));
}

}  // namespace kit
