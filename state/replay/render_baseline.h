// The native render baseline: a fingerprint of one window of the game's
// rendering during an input replay. Once armed with a producer entry, a VBlank
// budget and the game digest, it folds every ordering-table walk of GPU DMA,
// every drawing material, the GPU counters, the whole VRAM, the displayed
// rectangle, the audio counters, the guest cycles, the producer's entries and
// one host framebuffer into digests; finalise checks that every part was seen
// and folds the whole record into normalized_digest. Any failed check leaves
// a reason code and disarms. Emulation thread only; callers test
// g_native_render_baseline_armed before they report.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu_material.h"

PSX_DATA int32_t g_native_render_baseline_armed;

// The copied-out record; its fields print under these names, in this order.
typedef struct NativeRenderBaselineState {
  uint32_t schema_version;  // 2
  uint32_t enabled;
  uint32_t complete;
  uint32_t overflow;
  uint32_t invalid_ot;
  uint32_t cyclic_ot;
  uint32_t reason;  // NATIVE_RENDER_BASELINE_* below
  uint64_t field_completeness_mask;
  uint64_t required_field_mask;  // 0x7FF
  uint64_t visual_scene_epoch;
  uint64_t visual_state_sequence;
  uint32_t requested_render_mode;
  uint32_t effective_render_mode;
  uint32_t fallback_reason;
  uint64_t fallback_count;
  uint64_t producer_count;
  uint64_t producer_binding_count;
  uint64_t interpreter_calls;
  uint64_t native_calls;
  uint64_t gte_total_count;
  uint64_t gte_inside_producer_count;
  uint64_t gte_outside_producer_count;
  uint64_t gte_tier_counts[4];
  uint32_t gte_overflow_reason;
  uint32_t gte_blocked;
  uint64_t ot_lists;
  uint64_t ot_nodes;
  uint64_t ot_words;
  uint64_t ot_digest;
  uint64_t topology_digest;
  uint64_t material_samples;
  uint64_t material_digest;
  uint64_t gp0_writes;
  uint64_t gp1_writes;
  uint64_t vram_mutations;
  uint64_t global_vram_mutation_serial;
  uint32_t global_vram_serial_overflowed;
  uint64_t vram_digest;
  uint64_t gpu_digest;
  uint64_t display_samples;
  uint64_t display15_digest;
  uint64_t display_digest;
  uint64_t host_framebuffer_samples;
  uint64_t host_framebuffer_digest;
  uint64_t audio_frames;
  uint64_t audio_events;
  uint64_t vblank_delta;
  uint64_t guest_cycle_delta;
  uint64_t cycles_per_vblank;
  uint64_t cycle_digest;
  uint64_t audio_digest;
  uint64_t game_digest;
  uint64_t camera_actor_digest;
  uint64_t normalized_digest;
} NativeRenderBaselineState;

enum {
  NATIVE_RENDER_BASELINE_COMPLETE = 0,
  NATIVE_RENDER_BASELINE_NOT_ARMED = 1,
  NATIVE_RENDER_BASELINE_BAD_REQUEST = 2,
  NATIVE_RENDER_BASELINE_NO_GAME_DIGEST = 3,
  NATIVE_RENDER_BASELINE_PRODUCER_NEVER_RAN = 4,
  NATIVE_RENDER_BASELINE_INVALID_OT = 5,
  NATIVE_RENDER_BASELINE_CYCLIC_OT = 6,
  NATIVE_RENDER_BASELINE_OVERFLOW = 7,
  NATIVE_RENDER_BASELINE_DISPLAY_UNUSABLE = 8,
  NATIVE_RENDER_BASELINE_NO_CAMERA_ACTOR = 9,
  NATIVE_RENDER_BASELINE_INCOMPLETE = 10,
  NATIVE_RENDER_BASELINE_NO_IDENTITY = 11,
  NATIVE_RENDER_BASELINE_GTE_OVERFLOW = 12,
  NATIVE_RENDER_BASELINE_VRAM_JOURNAL_OVERFLOW = 13,
  NATIVE_RENDER_BASELINE_MASK_MISMATCH = 14,
};

// The arm request: the producer entry's guest address, the VBlank budget and
// the game digest.
typedef struct NativeRenderBaselineRequest {
  uint32_t producer_entry;
  uint32_t vblank_budget;
  uint64_t game_digest;
} NativeRenderBaselineRequest;

// One node of an ordering-table walk.
typedef struct NativeRenderBaselineOtNode {
  uint32_t address;
  uint32_t next;   // 24-bit next pointer; 0xFFFFFF ends the list
  uint32_t words;
  uint32_t index;  // position within the walk, from 0
} NativeRenderBaselineOtNode;

// fold(x, v) = (x ^ v) * 0x100000001B3, from 0x14650FB0739D0383.
#define NATIVE_RENDER_BASELINE_SEED 0x14650FB0739D0383ull
static inline uint64_t native_render_baseline_fold(uint64_t x, uint64_t v) { return (x ^ v) * 0x100000001B3ull; }

PSX_API void native_render_baseline_reset(void);
// 1 armed; 0 refused with reason 2, 3 or 12.
PSX_API int native_render_baseline_arm(const NativeRenderBaselineRequest* request);
PSX_API void native_render_baseline_set_auto_finalize_vblanks(uint32_t vblanks);
PSX_API void native_render_baseline_note_camera_actor_digest(uint64_t digest);
// kind 1 interpreter, 2 compiled code.
PSX_API void native_render_baseline_note_execution_impl(uint32_t pc, int kind);
// The first 48 bytes are the material head; source_class is the source
// kind; the source address and word index stand for its token.
PSX_API void native_render_baseline_note_material(const GpuMaterialRecord* material);
PSX_API void native_render_baseline_ot_begin(uint32_t head);
PSX_API void native_render_baseline_ot_node(const NativeRenderBaselineOtNode* node);
// status 0 ended, 1 invalid, 2 cyclic.
PSX_API void native_render_baseline_ot_end(int status);
PSX_API int native_render_baseline_host_framebuffer_capture_due(void);
PSX_API void native_render_baseline_note_host_framebuffer_digest(uint64_t digest);
PSX_API void native_render_baseline_observe_vblank_impl(void);
// 1 complete, 0 not.
PSX_API int native_render_baseline_finalize(void);
PSX_API void native_render_baseline_snapshot(NativeRenderBaselineState* out);
