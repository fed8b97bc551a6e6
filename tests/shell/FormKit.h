// The shell's forms on the headless window: the main form made as the program makes it (the
// game window, with its menu bar and settings page) in a temporary install folder, input sent
// as the window delivers it, and pictures compared with the references of tests/shell.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ShellKit.h"
#include "graphics/Dibbox.h"
#include "sceneplayer/Sceaneplayer.h"
#include "common/Reference.h"
#include "platform/Clock.h"
#include "platform/Display.h"
#include "platform/Headless.h"
#include "platform/MessageBox.h"
#include "platform/Ui.h"
#include "platform/UiControls.h"
#include "shell/Main.h"
#include "shell/Menubar.h"
#include "shell/Optionfr.h"

struct ShellDesk {
  using K = platform::InputEvent::Kind;
  platform::ScopedHeadless headless{true};
  World world;
  platform::TestClock clock{1000};
  platform::ScopedClock use{&clock};
  platform::Window window;
  ui::TApplication app{&window};
  TMainForm* form = nullptr;
  ShellDesk() {
    platform::Window::SetHeadlessDesktop(1024, 768);
    platform::Display::SetFake({});
    world.SetInstPath(world.inst);
    form = app.CreateForm<TMainForm>();
    form->Show();
    app.ProcessMessages();
  }
  ~ShellDesk() {
    // The messages a test showed are not the next test's.
    ui::TakeShowMessageLog();
    platform::TakeMessageBoxLog();
    platform::Display::SetFake({});
    platform::Window::SetHeadlessDesktop(1024, 768);
  }
  // An engine and a player that can save, owned by the form from now on.
  TSceanePlayer& Player() {
    if (!form->Player) {
      form->DIBBox = new TDIBBox;
      form->DIBBox->CreateScreen(640, 480);
      form->Player = new TSceanePlayer;
      form->Player->SetDIBBox(form->DIBBox);
    }
    return *form->Player;
  }
  TOptionFrame& Page() { return *form->OptionFrame1; }
  TMenuBarFrame& Bar() { return *form->MenuBarFrame1; }
  void Mouse(K kind, int x, int y, platform::MouseButton b = platform::mbLeft) {
    platform::InputEvent e;
    e.kind = kind;
    e.x = x, e.y = y;
    e.button = b;
    window.Inject(e);
    app.ProcessMessages();
  }
  void Click(int x, int y, platform::MouseButton b = platform::mbLeft) {
    Mouse(K::MouseDown, x, y, b);
    Mouse(K::MouseUp, x, y, b);
  }
  void Focus(bool gained) {
    platform::InputEvent e;
    e.kind = gained ? K::FocusGained : K::FocusLost;
    window.Inject(e);
    app.ProcessMessages();
  }
  // The game's picture behind the forms: one colour.
  void Backdrop(uint32_t rgb) {
    std::vector<uint8_t> bits(640 * 480 * 3);
    for (size_t i = 0; i < bits.size(); i += 3)
      bits[i] = static_cast<uint8_t>(rgb), bits[i + 1] = static_cast<uint8_t>(rgb >> 8),
      bits[i + 2] = static_cast<uint8_t>(rgb >> 16);
    window.Target().SetBits(platform::SurfaceView{bits.data(), 640 * 3, 640, 480, 3, nullptr});
  }
  // Runs open (which shows a modal form) with the idle event doing one step a pass instead of
  // the frame loop; once the steps are done the headless loop has nothing to wait for, and a
  // modal form still open ends as cancelled.
  void Modal(std::vector<std::function<void()>> steps, const std::function<void()>& open) {
    const ui::TIdleEvent saved = app.OnIdle;
    size_t next = 0;
    auto idle = [&](ui::TObject*, bool& done) {
      done = next >= steps.size();
      if (!done) steps[next++]();
    };
    app.OnIdle = ui::TIdleEvent::Functor(&idle);
    open();
    app.OnIdle = saved;
  }
  // A click at a point of a control, in window coordinates.
  void ClickOn(ui::TControl* c, int x = 4, int y = 4) {
    const ui::TPoint p = c->ClientToScreen({x, y});
    Click(p.X, p.Y);
  }
  void Expect(const std::string& name, int x = 0, int y = 0, int w = 640, int h = 480) {
    app.ProcessMessages();
    ExpectPicture(std::filesystem::path(__FILE__).parent_path(), name, window.Shown() + y * 640 + x, w, h, 640);
  }
};
