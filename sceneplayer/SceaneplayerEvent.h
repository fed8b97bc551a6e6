// Events of the scene player: the platform's event type (object plus method, copied before it
// is raised). Input as the main form passes it: the window's mouse buttons, its shift state
// (bits of the keys held and of a double click; the player does not read it) and the
// virtual-key codes the player knows.
#pragma once
#include <cstdint>

#include "platform/Event.h"
#include "platform/Window.h"

using TMouseButton = platform::MouseButton;
using platform::mbLeft, platform::mbRight, platform::mbMiddle;
using TShiftState = platform::ShiftState;
using platform::VK_RETURN, platform::VK_CONTROL, platform::VK_SPACE;
