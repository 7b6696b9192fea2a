// The game's native render stream, its diagnostics and the render
// transactions as the GPU and the DMA controller reach them.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/bridge/render_transaction.h"
#include "runtime/core/export.h"

