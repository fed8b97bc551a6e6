// Stand-ins for the surfaces, windows and link words, until they are built: the layers are
// freed as the surfaces will free them; the windows and link words do nothing yet.
#include "sceneplayer/Sceaneplayer.h"

void TSceanePlayer::FreeLayers() {
  for (TDIBUnit*& u : Layers) {
    if (u && Box) Box->DeleteUnit(u);
    u = nullptr;
  }
  SceneState.CGCount = 0;
}

void TSceanePlayer::ClearLinkWords() {}
void TSceanePlayer::RedrawWindows() {}
void TSceanePlayer::CloseSubWindow() {}
