// The shell's forms on the headless window: an application with a shown main form standing for
// the game window, the shell's main form object beside it with its settings page and menu bar
// on that window, input sent as the window delivers it, and pictures compared with the
// references of tests/shell.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ShellKit.h"
#include "common/Reference.h"
#include "controls/Kit.h"
#include "shell/Main.h"
#include "shell/Menubar.h"
#include "shell/Optionfr.h"

struct ShellDesk : kit::Desk {
  World world;
  TMainForm form;
  ShellDesk() {
    form.OptionFrame1 = new TOptionFrame(main);
    form.OptionFrame1->SetParent(main);
    form.FontList = new ui::TStringList;
    form.BindSettingsPage();
  }
  ~ShellDesk() {
    delete form.FontList;
    form.FontList = nullptr;
  }
  void ExpectShell(const std::string& name, int x = 0, int y = 0, int w = 640, int h = 480) {
    app.ProcessMessages();
    ExpectPicture(std::filesystem::path(__FILE__).parent_path(), name, window.Shown() + y * 640 + x, w, h, 640);
  }
};
