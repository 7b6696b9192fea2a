// Render transactions of the OpenGL renderer: a checkpoint of VRAM and the
// drawing state that the game's native layer draws into and then commits
// or rolls back. No transaction can be opened yet: the table's transaction
// operations answer as a backend without them, so no transaction target is
// ever bound.
//
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/gpu/render/gr_backend.h"

// The framebuffer of the open transaction drawing is redirected to; 0 none.
inline uint32_t gl_transaction_target(void) { return 0; }

// Table slots 54-61.
int gl_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial);
int gl_ordering_barrier(uint64_t id_a, uint64_t id_b);
int gl_draw_semantic(uint64_t id_a, uint64_t id_b, const GpuSemanticDraw* draw);
int gl_commit_validate(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, const GrPresentRequest* request);
int gl_rollback(uint64_t id_a, uint64_t id_b);
int gl_deferred_candidate_capture(uint64_t id_a, uint64_t id_b, uint64_t* out_handle);
int gl_deferred_candidate_discard(uint64_t handle);
int gl_deferred_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, uint64_t handle);
