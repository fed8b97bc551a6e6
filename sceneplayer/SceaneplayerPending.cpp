// PENDING: stand-ins for members that other parts of the player bring.
#include "sceneplayer/Sceaneplayer.h"

void TSceanePlayer::FlushMessage() {}
void TSceanePlayer::ToggleWindows() {}
void TSceanePlayer::CloseHistory() {}
void TSceanePlayer::Rewind() {}
void TSceanePlayer::FreeLayers() {}
bool TSceanePlayer::IsCGSeen(const std::string&) { return false; }
