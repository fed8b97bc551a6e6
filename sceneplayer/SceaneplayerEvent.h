// Events of the scene player: the platform's event type (object plus method, copied before it
// is raised).
#pragma once
#include "platform/Event.h"
