// Events of the scene player: the platform's event type (object plus method, copied before it
// is raised).
#pragma once
#include <cstdint>

#include "platform/Event.h"

// Input as the main form passes it: mouse buttons, the shift state (bits of the keys held and
// of a double click; the player does not read it) and the virtual-key codes the player knows.
enum TMouseButton : int { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
using TShiftState = uint32_t;
inline constexpr uint16_t VK_RETURN = 0x0D;
inline constexpr uint16_t VK_CONTROL = 0x11;
inline constexpr uint16_t VK_SPACE = 0x20;
