// The game native render core as the host's adapters reach it: the
// presentation host's wake-up, the native target the render authority hands
// over, native work (native_work/native_work.h) and the native render mode
// (the VRAM resources' state is in vram/vram_resources.h). No presentation
// host runs in this build, so a wake-up is only counted.
#pragma once

#include <stdint.h>

#include "game/native_render/native_work/native_work.h"
#include "runtime/core/export.h"

// Why the presentation host is woken.
typedef struct OdRenderNotify {
  uint32_t reason;
  uint64_t serial;
} OdRenderNotify;

PSX_API void od_render_presentation_host_notify(const OdRenderNotify* notify);
// Wake-ups so far.
PSX_API uint64_t od_render_presentation_host_notifications(void);

// A native target the render authority hands over: one native work
// operation, appended as it is (native_work/native_work.h).
typedef struct OdRenderNativeTarget {
  SourceCommitNativeOperation operation;
} OdRenderNativeTarget;

// The native render mode and its control.
#include "game/native_render/bridge/native_render_mode.h"
