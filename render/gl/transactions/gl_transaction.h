// Render transactions of the OpenGL renderer: a checkpoint of VRAM and the
// renderer state that the game's native layer draws semantic draws into
// and then commits (rendered into a ready frame the present path swaps) or
// rolls back; and the deferred candidate, a copy of the VRAM image taken
// inside one transaction that a later one presents instead of the live
// target. At most one of each exists.
//
// Results: 0 done (commit 1), 2 unsupported now, 3 bad argument, 4 no
// transaction or wrong state, 6 identity, serial or busy, 7 invalid
// request, 8 GL error or resource failure, 9 context not current or raster
// not ready.
//
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/render/gr_backend.h"

// The framebuffer drawing goes to while a transaction is open and not yet
// ready (the VRAM target), else 0.
extern uint32_t g_gltx_target;
inline uint32_t gl_transaction_target(void) { return g_gltx_target; }

// Table slots 54-61.
int gl_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial);
int gl_ordering_barrier(uint64_t id_a, uint64_t id_b);
int gl_draw_semantic(uint64_t id_a, uint64_t id_b, const GpuSemanticDraw* draw);
int gl_commit_validate(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, const GrPresentRequest* request);
int gl_rollback(uint64_t id_a, uint64_t id_b);
int gl_deferred_candidate_capture(uint64_t id_a, uint64_t id_b, uint64_t* out_handle);
int gl_deferred_candidate_discard(uint64_t handle);
int gl_deferred_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, uint64_t handle);

// 1 when a ready transaction was cancelled (its checkpoint restored; no new
// transaction begins until an ordinary present).
PSX_API int gl_renderer_cancel_ready_transaction(void);
// The checkpoint put back: 0 when GL was restored too, 1 when GL is left to
// be re-staged from the restored CPU copy.
int gl_transaction_restore(void);
// A transaction is open / its frame is ready / a ready frame was lost.
int gl_transaction_open(void);
int gl_transaction_ready(void);
int gl_transaction_lost(void);
// An ordinary present happened: transactions may begin again.
void gl_transaction_note_present(void);
// The raster release: an open transaction restored and ended, the
// candidate discarded.
void gl_transaction_release(void);
