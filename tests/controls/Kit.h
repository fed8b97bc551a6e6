// The custom controls' tests: the headless desk, reference pictures of this folder, and the
// writers' form pictures loaded as a form's design would hold them.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/UiDesk.h"
#include "platform/UiControls.h"
#include "tools/FormPictures.h"

namespace kit {

using K = platform::InputEvent::Kind;
using Lines = std::vector<std::string>;

struct Desk : UiDesk {
  void Expect(const std::string& name, int x = 0, int y = 0, int w = 640, int h = 480) {
    UiDesk::Expect(std::filesystem::path(__FILE__).parent_path(), name, x, y, w, h);
  }
};

inline void Load(ui::TBitmap& b, const tools::FormPicture& p) {
  const std::vector<uint8_t> file = tools::BmpFile(p);
  ASSERT_TRUE(b.LoadFromMemory(file.data(), file.size()));
}

}  // namespace kit
