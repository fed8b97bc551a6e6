// Stand-ins for the windows and link words, until they are built: they do nothing yet.
#include "sceneplayer/Sceaneplayer.h"

void TSceanePlayer::ClearLinkWords() {}
void TSceanePlayer::RedrawWindows() {}
void TSceanePlayer::CloseSubWindow() {}
