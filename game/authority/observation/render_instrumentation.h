// Process-wide counters of the render authority's progress: variant
// state-machine results, completed proofs, cold hooks, resets by
// invalidation and flushes of native work with the first failure's details.
// Every counter saturates at the largest u64, counting the saturations.
//
// Any thread may record: one byte spin lock serialises every operation.
//
// Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "runtime/core/export.h"

#define OD_RENDER_INSTRUMENTATION_VERSION 2u

typedef struct RenderInstrumentationVariant {
  uint64_t count;
  uint64_t exact;  // of those, events at the exact PC
} RenderInstrumentationVariant;

typedef struct RenderInstrumentation {
  uint64_t version;
  uint64_t cold_hooks;
  RenderInstrumentationVariant variants[4];  // results 1 armed, 2 entered, 3 called, 4 returned
  uint64_t last_variant_sequence;
  uint64_t last_reset_sequence;
  uint64_t last_proof_sequence;
  uint64_t scene_resets;   // invalidation kind 1
  uint64_t disarm_resets;  // invalidation kind 5
  uint64_t completed_proofs;
  uint64_t flush_attempts;
  uint64_t flush_failures;
  uint64_t first_failure_item;
  uint32_t first_failure_stage;
  uint32_t first_failure_address;
  uint32_t first_failure_detail;
  uint32_t reserved;
  uint64_t saturations;
  uint8_t saturated;
  uint8_t padding[7];
} RenderInstrumentation;

PSX_STATIC_ASSERT(sizeof(RenderInstrumentation) == 23 * 8, "RenderInstrumentation is 23 words");

PSX_API void od_render_instrumentation_reset(void);
// kind1: a scene-boundary reset; else a disarm reset.
PSX_API void od_render_instrumentation_record_reset(bool kind1);
// Kind 1 and 5 count a reset, kind 6 resets the block.
PSX_API void od_render_instrumentation_handle_invalidation(const InvalidationEvent* event);
// Results 1 to 4 count; other codes change nothing.
PSX_API void od_render_instrumentation_record_variant_progress(uint32_t result, bool exact);
PSX_API void od_render_instrumentation_record_completed_proof(void);
PSX_API void od_render_instrumentation_record_cold_hook(void);
PSX_API void od_render_instrumentation_record_flush_attempt(void);
// Only the first failure since the last reset keeps its details.
PSX_API void od_render_instrumentation_record_flush_failure(uint32_t stage, uint64_t item, uint32_t address,
                                                           uint32_t detail);
// Null does nothing.
PSX_API void od_render_instrumentation_snapshot(RenderInstrumentation* out);
