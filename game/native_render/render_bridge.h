// The guest render bridge and the native stream's material observer, as the
// render baseline uses them.
#pragma once

#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/native_stream.h"
