// Reference pictures of our own output: a picture is compared byte for byte with
// <folder>/reference/<name>.png. A missing reference (or MORVANEL_UPDATE_REFERENCES=1) writes
// it and fails, to be looked at before it is committed.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Window.h"

inline void ExpectPicture(const std::filesystem::path& folder, const std::string& name, const uint32_t* pixels,
                          int width, int height, int stride) {
  const auto dir = folder / "reference";
  const auto path = dir / (name + ".png");
  const std::vector<uint8_t> now = platform::EncodePNG(pixels, width, height, stride);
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
  if (ref != now) {
    const auto got = std::filesystem::temp_directory_path() / (name + ".got.png");
    std::ofstream out(got, std::ios::binary);
    out.write(reinterpret_cast<const char*>(now.data()), static_cast<std::streamsize>(now.size()));
    ADD_FAILURE() << "picture differs from " << path << "; this run's is " << got;
  }
}
