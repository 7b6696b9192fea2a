// What the native GPU worker does with a work item's operations: the set-up
// of its pass targets (carrying the previous frame's pixels in), the walk
// over a range of operations with the running vertex offset, and the
// execution of image writes, quad copies, snapshots and history copies.
//
// The thread that steps the work item, with a native context current, the
// draw program bound with its vertex array and the range's vertices in its
// vertex buffer.
#pragma once

#include <stdint.h>

#include "render/native_gpu/native_work.h"

struct NativeRenderTarget;
struct NativeRasterPrimitive;

// The item's pass targets that its published target sizes name and that do
// not exist yet, taken from the pool at those (scaled) sizes, with depth keys
// when the item asks for them and the previous frame's pixels unless the
// item starts a discontinuity. 0 when a target cannot be had.
int native_work_prepare_targets(NativeWorkItem* item);

// The depth state of a draw of `plane` into `target`, applied to the
// program; depth only when `allowed` and the item and target have keys.
// Returns the bind's depth flags (NATIVE_DEPTH_WRITES, NATIVE_DEPTH_READS).
struct NativeDepthPlane;
uint32_t native_depth_state_apply(const NativeWorkItem* item, const NativeRenderTarget* target,
                                  const NativeDepthPlane* plane, int allowed);

// One draw operation's primitives (its vertices from `first_vertex`), with
// the plan's raster primitives when given; 0 when a target bind fails.
int native_work_draw_primitives(NativeWorkItem* item, const NativeWorkOp* op, uint32_t first_vertex,
                                NativeRenderTarget** bound_target, const NativeRasterPrimitive* raster_primitives);

// One draw, image write, quad copy, quad list or unknown kind (nothing drawn) at
// `first_vertex`; 1 success, 0 failure.
int native_work_execute_op(NativeWorkItem* item, const NativeWorkOp* op, NativeRenderTarget* history,
                           const uint8_t* bytes, const uint16_t* vram_mirror, uint32_t first_vertex,
                           NativeRenderTarget** bound_target, uint32_t vertex_array,
                           const NativeRasterPrimitive* raster_primitives);

// Executes ops [begin, end); *vertex_offset is the first vertex of ops[begin]
// in the uploaded range and moves past every op. Returns the index reached:
// `end`, or the failing op (*failed set), or earlier when `deadline_ns`
// (SDL ticks, 0 none) passed. `base_image` is the item's own base VRAM copy
// that restores read.
uint32_t native_work_execute_ops(NativeWorkItem* item, uint32_t begin, uint32_t end, uint32_t* vertex_offset,
                                 const uint16_t* base_image, uint64_t deadline_ns, bool* failed);

// The item's running occlusion query ends (copies, snapshots, the end of a
// step); one for the run of depth-tested primitives starting or ending at a
// draw when depth statistics are on.
void native_work_end_query(NativeWorkItem* item);
void native_work_switch_query(NativeWorkItem* item, bool depth_tested);
// After the fence: the samples of every query added to the item's total;
// the queries are deleted (also what a cancel or release does, unread).
void native_work_queries_collect(NativeWorkItem* item);
void native_work_queries_delete(NativeWorkItem* item);

// Submission: the item's history targets go back to the history pool.
void native_work_targets_submit(NativeWorkItem* item);
// The item's targets go back to the pools (published) or are released
// (cancelled); the record is freed.
void native_work_targets_release(NativeWorkItem* item, bool to_pools);
// The compile side took the item's results: pass targets 0..64 swap with the
// previous-frame targets.
void native_work_targets_take_results(NativeWorkItem* item);
