// The headless window with an application and its shown main form, for tests of the toolkit and
// of the controls built on it: input sent as the window would deliver it, and what it shows.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/Reference.h"
#include "platform/Clock.h"
#include "platform/Headless.h"
#include "platform/Ui.h"

struct UiDesk {
  using K = platform::InputEvent::Kind;
  platform::ScopedHeadless headless{true};
  platform::TestClock clock{1000};
  platform::ScopedClock use{&clock};
  platform::Window window;
  ui::TApplication app{&window};
  ui::TForm* main;
  UiDesk() {
    main = app.CreateForm<ui::TForm>();
    main->Show();
    app.ProcessMessages();
  }
  // One event, then what follows from it.
  void Send(K kind, int x = 0, int y = 0, platform::MouseButton b = platform::mbLeft, platform::ShiftState s = 0) {
    platform::InputEvent e;
    e.kind = kind;
    e.x = x, e.y = y;
    e.button = b;
    e.shift = s;
    window.Inject(e);
    app.ProcessMessages();
  }
  void Mouse(K kind, int x, int y, platform::MouseButton b = platform::mbLeft, platform::ShiftState s = 0) {
    Send(kind, x, y, b, s);
  }
  void Click(int x, int y, platform::MouseButton b = platform::mbLeft) {
    Send(K::MouseDown, x, y, b);
    Send(K::MouseUp, x, y, b);
  }
  // A key going down or up.
  void Press(K kind, uint16_t key, platform::ShiftState s = 0) {
    platform::InputEvent e;
    e.kind = kind;
    e.key = key;
    e.shift = s;
    window.Inject(e);
    app.ProcessMessages();
  }
  // A key pressed and let go.
  void Key(uint16_t key, platform::ShiftState s = 0) {
    Press(K::KeyDown, key, s);
    Press(K::KeyUp, key, s);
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
  // Compares a part of what the window shows with a reference picture of a test folder.
  void Expect(const std::filesystem::path& folder, const std::string& name, int x = 0, int y = 0, int w = 640, int h = 480) {
    app.ProcessMessages();
    ExpectPicture(folder, name, window.Shown() + y * 640 + x, w, h, 640);
  }
};
