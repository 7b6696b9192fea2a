// Motion entities: one per motion binding of the display recipe, pairing
// the model's motion record of this frame with the one the previous
// presented frame used, bound to the draws that use it, checked for
// conflicts, then evaluated at each phase and projected. Every check that
// switches an entity off leaves a reject record in a ring of 32 that the
// diagnostics read.
//
// Compile thread; phase threads evaluate and project their own copies.
// The reject ring is written under the services mutex when it exists.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/temporal_coverage.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/motion/native_correspond.h"

struct NativeMotionReject {
  const char* reason;
  uint64_t entity_id, sequence, detail;
};
#define NATIVE_MOTION_REJECT_RING 32u

// Adds a record (slot total mod 32).
void native_motion_reject(const char* reason, uint64_t entity_id, uint64_t sequence, uint64_t detail);
// Copies the ring (oldest first, at most 32) and returns the total ever written.
uint64_t native_motion_rejects(NativeMotionReject out[NATIVE_MOTION_REJECT_RING], uint32_t* count);
void native_motion_rejects_reset(void);

// The cached coverage record that continues the current draw's temporal
// binding (through *out), or false.
bool native_publication_history_valid(const NativeRecipe* cached, const NativeRecipe* current, uint64_t temporal_key,
                                      uint32_t temporal_index, TemporalCoverageView* out);
// 1 when the draw's corners lie wholly outside the recipe's target, or it
// has no triangles.
int native_draw_outside_target(const NativeRecipe* r, const NativeRecipeDraw* d);

