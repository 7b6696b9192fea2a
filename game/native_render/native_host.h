// The game native render core as the host's adapters reach it: why the
// presentation host is woken (the host is presentation/presentation_host.h),
// native work (native_work/native_work.h) and the native render mode (the VRAM
// resources' state is in vram/vram_resources.h).
#pragma once

#include <stdint.h>

#include "game/native_render/native_work/native_work.h"
#include "runtime/core/export.h"

// Why the presentation host is woken.
typedef struct OdRenderNotify {
  uint32_t reason;
  uint64_t serial;
} OdRenderNotify;

// The native render mode and its control.
#include "game/native_render/bridge/native_render_mode.h"
