// Members the windows and the typewriter call whose work belongs to the speakers, name plates
// and faces, the command bar and the input. Each does nothing until that work is built; the
// one who builds it moves the member into its own file.
#include "sceneplayer/Sceaneplayer.h"

void TSceanePlayer::DrawCommandBar() {}
void TSceanePlayer::RefreshHover() {}
