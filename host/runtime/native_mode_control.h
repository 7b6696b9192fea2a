// The native render mode control the host owns (one per process): start-up
// initialises it with the host's hooks, the render authority's boundaries
// switch presentation through it, and the run-time settings pass the
// player's interpolation requests to it.
#pragma once

#include "game/native_render/bridge/native_render_mode.h"

NativeRenderModeControl& host_native_mode_control();
