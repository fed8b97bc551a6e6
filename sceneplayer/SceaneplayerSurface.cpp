// The player's own surfaces in the graphics engine: Bg (the scene without windows, which
// sprites erase to), Msg (the screen with its windows, kept before something covers them),
// Work (a picture being prepared), and the eight picture layers.
#include "sceneplayer/Sceaneplayer.h"

void TSceanePlayer::SetDIBBox(TDIBBox* box) {
  if (Box || !box) return;
  Box = box;
  ScreenWidth = box->Width;
  ScreenHeight = box->Height;
  ThumbWidth = ScreenWidth / 4;
  ThumbHeight = ScreenHeight / 4;
  ThumbSize = ThumbWidth * ThumbHeight * 3;
  CreateSurfaces();
}

void TSceanePlayer::CreateSurfaces() {
  if (!Box) return;
  // The surfaces are never replaced: other parts of the player keep them, and assigning one
  // to another is a copy of pixels.
  if (!Bg) Bg = Box->NewUnit(Box->Width, Box->Height, "Bg");
  if (!Msg) Msg = Box->NewUnit(Box->Width, Box->Height, "Msg");
  if (!Work) Work = Box->NewUnit(Box->Width, Box->Height, "Work");
  FreeLayers();
  Box->Background = Bg;
  CurrentLayout = Box->CurrentLayout;
}

void TSceanePlayer::FreeLayers() {
  if (Box) {
    for (TDIBUnit*& layer : Layers) {
      if (!layer) continue;
      if (Box->Background == layer) Box->Background = Bg;
      Box->DeleteUnit(layer);
      layer = nullptr;
    }
  }
  SceneState.CGCount = 0;
}

void TSceanePlayer::ShowHalfBg() {
  if (Box && Bg) Box->PutHalf(nullptr, Bg, 0, 0);
}

void TSceanePlayer::KeepScreenInMsg() {
  if (!Box || !Msg) return;
  Box->CopyUnit(Msg, nullptr);
  Box->Background = Msg;
}

void TSceanePlayer::DeleteSurface(TDIBUnit*& unit) {
  if (!unit) return;
  if (Box) {
    if (Box->Background == unit) Box->Background = Bg;
    Box->DeleteUnit(unit);
  }
  unit = nullptr;
}
