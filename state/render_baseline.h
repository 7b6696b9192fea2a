// The per-frame render baseline as the GPU feeds it: while it is armed, the
// material of every drawing command is folded into the frame's digest.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu_material.h"

PSX_DATA int32_t g_native_render_baseline_armed;

// 1 when a valid material was folded into the digest; 0 when the baseline is
// not armed, and 0 for an invalid material, which drops the baseline
// (disarms it).
PSX_API int native_render_baseline_note_material(const GpuMaterialRecord* material);
PSX_API uint64_t native_render_baseline_material_digest(void);
