// The player's surfaces in the graphics engine.
#include <gtest/gtest.h>

#include "Fixture.h"
#include "graphics/Dibbox.h"

// SetDIBBox takes its sizes from the engine's screen and adds three units to the engine, in the
// order Bg, Msg, Work. The player keeps pointers to those same units, so the order in Units is
// part of what is checked.
TEST(Surfaces, AttachingTheEngineMakesTheSurfacesOnce) {
  TDIBBox box;
  box.CreateScreen(640, 480);
  TSceanePlayer p;
  p.SetDIBBox(&box);
  EXPECT_EQ(p.Box, &box);
  EXPECT_EQ(p.ScreenWidth, 640);
  EXPECT_EQ(p.ScreenHeight, 480);
  EXPECT_EQ(p.ThumbWidth, 160);
  EXPECT_EQ(p.ThumbHeight, 120);
  // 640 / 4 = 160 and 480 / 4 = 120; at 3 bytes per pixel that makes 160 * 120 * 3 = 57600.
  EXPECT_EQ(p.ThumbSize, 57600);
  ASSERT_EQ(box.Units.size(), 3u);
  EXPECT_EQ(box.Units[0]->Name, "Bg");
  EXPECT_EQ(box.Units[1]->Name, "Msg");
  EXPECT_EQ(box.Units[2]->Name, "Work");
  EXPECT_EQ(p.Bg, box.Units[0]);
  EXPECT_EQ(p.Msg, box.Units[1]);
  EXPECT_EQ(p.Work, box.Units[2]);
  for (TDIBUnit* u : box.Units) {
    EXPECT_EQ(u->Width, 640);
    EXPECT_EQ(u->Height, 480);
    EXPECT_EQ(u->BytesPerPixel, 3);
  }
  EXPECT_EQ(box.Background, p.Bg);
  EXPECT_EQ(p.CurrentLayout, &box.DefaultLayout);

  // A second engine changes nothing.
  TDIBBox other;
  other.CreateScreen(320, 200);
  p.SetDIBBox(&other);
  EXPECT_EQ(p.Box, &box);
  EXPECT_EQ(p.ThumbSize, 57600);
  EXPECT_TRUE(other.Units.empty());
  EXPECT_EQ(other.Background, nullptr);
}

TEST(Surfaces, OddScreenSizesRoundTheThumbnailDown) {
  TDIBBox box;
  box.CreateScreen(643, 479);
  TSceanePlayer p;
  p.SetDIBBox(&box);
  EXPECT_EQ(p.ThumbWidth, 160);
  // 479 / 4 = 119.75 is cut to 119, just as 643 / 4 = 160.75 gives 160.
  EXPECT_EQ(p.ThumbHeight, 119);
  EXPECT_EQ(p.ThumbSize, 160 * 119 * 3);
}

TEST(Surfaces, FreeLayersDeletesTheFilledSlots) {
  TDIBBox box;
  box.CreateScreen(64, 48);
  TSceanePlayer p;
  p.SetDIBBox(&box);
  p.Layers[0] = box.NewUnit(8, 8, "PIC");
  p.Layers[5] = box.NewUnit(8, 8, "PIC");
  // Set by hand because the slots were filled directly; FreeLayers has to bring it back to 0.
  p.SceneState.CGCount = 2;
  p.FreeLayers();
  // Covers the slots that were never filled too, so FreeLayers must cope with null entries.
  for (TDIBUnit* l : p.Layers) EXPECT_EQ(l, nullptr);
  EXPECT_EQ(p.SceneState.CGCount, 0);
  EXPECT_EQ(box.Units.size(), 3u);  // Bg, Msg and Work stay
}

TEST(Surfaces, HalfBrightBgAndTheKeptScreen) {
  TDIBBox box;
  box.CreateScreen(16, 8);
  TSceanePlayer p;
  p.SetDIBBox(&box);
  std::memset(p.Bg->Bits, 0xC8, static_cast<size_t>(p.Bg->Pitch) * 8);
  // Starts with no dirty area, so the one found below can only come from ShowHalfBg.
  box.Screen->ResetDirty();
  p.ShowHalfBg();
  // 0xC8 is 200, and half of it is 100, or 0x64.
  EXPECT_EQ(box.Screen->PixelAt(3, 4)[1], 0x64);
  EXPECT_FALSE(box.Screen->DirtyEmpty());  // the whole screen is to be shown again
  p.KeepScreenInMsg();
  // The last pixel of the 16 by 8 screen shows that the copy reaches the far corner.
  EXPECT_EQ(p.Msg->PixelAt(15, 7)[2], 0x64);
  EXPECT_EQ(box.Background, p.Msg);
}

TEST(Surfaces, DestructionLeavesTheEngineWithoutTheSurfaces) {
  TDIBBox box;
  box.CreateScreen(32, 32);
  {
    // The inner scope destroys the player while the engine still exists, so its units can be
    // checked afterwards.
    TSceanePlayer p;
    p.SetDIBBox(&box);
    p.Layers[2] = box.NewUnit(8, 8, "PIC");
  }
  EXPECT_TRUE(box.Units.empty());
  EXPECT_EQ(box.Background, nullptr);
}
