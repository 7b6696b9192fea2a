// The per-frame render baseline as the GPU and the DMA controller feed it:
// while it is armed, the material of every drawing command and every node of
// the ordering tables walked by DMA are folded into the frame's digests. An
// invalid record drops (disarms) the baseline.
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

// One node of an ordering-table walk.
typedef struct NativeRenderBaselineOtNode {
  uint32_t address;
  uint32_t next;     // next pointer (0xFFFFFF ends the list)
  uint32_t words;
  uint32_t visited;  // nodes visited so far, this one included
} NativeRenderBaselineOtNode;
// Starts a walk; a list address that is not a RAM word address drops the
// baseline.
PSX_API void native_render_baseline_ot_begin(uint32_t list);
// More than 4,096 nodes, or more than 256 words in a node, drop it.
PSX_API void native_render_baseline_ot_node(const NativeRenderBaselineOtNode* node);
// A truncated or unterminated walk drops it.
PSX_API void native_render_baseline_ot_end(int truncated);
PSX_API uint64_t native_render_baseline_ot_digest(void);
