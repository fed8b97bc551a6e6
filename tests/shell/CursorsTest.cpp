// The cursor resources compiled into the program are the writer's five cursors.
#include <gtest/gtest.h>

#include <set>

#include "shell/Cursors.h"
#include "tools/CursorWriter.h"

TEST(ShellCursors, TheFiveCursorsAreCompiledIn) {
  auto drawn = tools::GameCursors();
  ASSERT_EQ(CursorResourceCount, 5);
  std::set<std::vector<uint32_t>> distinct;
  for (const auto& d : drawn) {
    const tagCURSORRES* r = FindCursorResource(d.Name);
    ASSERT_NE(r, nullptr) << d.Name;
    EXPECT_EQ(r->Width, 32);
    EXPECT_EQ(r->Height, 32);
    EXPECT_EQ(std::vector<uint32_t>(r->Pixels, r->Pixels + 32 * 32), d.Pixels) << d.Name;
    EXPECT_EQ(r->HotX, d.HotX);
    EXPECT_EQ(r->HotY, d.HotY);
    ASSERT_TRUE(d.HotX >= 0 && d.HotX < 32 && d.HotY >= 0 && d.HotY < 32) << d.Name;
    // A cursor has a body and a transparent surround, and its hot spot lies on or next to it.
    int opaque = 0, clear = 0;
    for (uint32_t p : d.Pixels) (p >> 24) >= 0xF0 ? ++opaque : (p >> 24) == 0 ? ++clear : 0;
    EXPECT_GT(opaque, 60) << d.Name;
    EXPECT_GT(clear, 300) << d.Name;
    bool near = false;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        int x = d.HotX + dx, y = d.HotY + dy;
        if (x >= 0 && y >= 0 && x < 32 && y < 32 && (d.Pixels[static_cast<size_t>(y) * 32 + x] >> 24) > 0x80) near = true;
      }
    EXPECT_TRUE(near) << d.Name;
    distinct.insert(d.Pixels);
  }
  EXPECT_EQ(distinct.size(), 5u);
  // The names are exact, as the resources are loaded by name.
  EXPECT_EQ(FindCursorResource("heel"), nullptr);
  EXPECT_EQ(FindCursorResource("Heel")->Name, std::string("Heel"));
  EXPECT_EQ(tools::DrawCursor("OTHER").Pixels.size(), 0u);
}
