// The game native render core as the host's adapters reach it: the
// presentation host's wake-up, one native work operation and the native
// render mode (the VRAM resources' state is in
// vram/vram_resources.h). No presentation host runs and no native work is
// configured in this build, so the host hears back that nothing was done.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Why the presentation host is woken.
typedef struct OdRenderNotify {
  uint32_t reason;
  uint64_t serial;
} OdRenderNotify;

PSX_API void od_render_presentation_host_notify(const OdRenderNotify* notify);
// Wake-ups so far.
PSX_API uint64_t od_render_presentation_host_notifications(void);

// A native target the render authority hands over for one work operation.
typedef struct OdRenderNativeTarget {
  uint32_t kind;
  uint32_t guest_address;
} OdRenderNativeTarget;

// 1 when the operation completed (or there was nothing to do), 0 when it
// failed.
PSX_API int od_render_native_work_operation(const OdRenderNativeTarget* target, uint64_t cycle_count);

// The HD texture runtime as the native work calls it: the replacement of a
// semantic draw it records, and the VRAM events it applies (an upload only
// when it carries its w * h words).
typedef struct GpuSemanticDraw GpuSemanticDraw;
typedef struct HdTextureResolve HdTextureResolve;
typedef struct OdRenderHdTextureHooks {
  int (*resolve_semantic)(const GpuSemanticDraw* draw, HdTextureResolve* out);
  void (*on_upload)(int x, int y, int w, int h, const uint16_t* words);
  void (*on_copy)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
  void (*on_fill)(int x, int y, int w, int h);
} OdRenderHdTextureHooks;
// Stores the table (null removes it).
PSX_API void od_render_native_work_set_hd_texture_hooks(const OdRenderHdTextureHooks* hooks);
PSX_API const OdRenderHdTextureHooks* od_render_native_work_hd_texture_hooks(void);

// The native render mode and its control.
#include "game/native_render/bridge/native_render_mode.h"
