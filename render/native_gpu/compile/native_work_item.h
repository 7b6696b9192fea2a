// Work item creation, growth and release. Compile thread only until the item
// is published.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"
#include "render/native_gpu/native_work.h"

// A new item for the copy's commit, or null (a resolution factor above 8, an
// allocation failure). `base` is the item compiled before this one, if any.
NativeWorkItem* native_work_item_create(uint64_t handle, const NativeSourceCopy& copy, const NativeHistory& history,
                                        uint32_t previous_factor, const NativeWorkItem* base, bool look_ahead);
void native_work_item_free(NativeWorkItem* item);
// The depth-view and wireframe values the last compile recorded; the compile
// updates them, creation only compares.
void native_work_item_note_settings(uint32_t depth_view, uint32_t wireframe);
// The staging targets a published item leaves with the worker (its pass
// targets 0 to 64 become the previous frame's): items created later carry
// them instead of staging them again. Null forgets them (the worker's
// targets went, or the services restart).
void native_work_item_hold_targets(const NativeWorkItem* published);
// Capacities the next item allocates up front.
void native_work_item_set_capacity_hints(uint32_t ops, uint64_t bytes);
// Frees the operation array and byte buffer kept from the last item freed
// for the next one (services shutdown). Any thread.
void native_work_item_release_spares(void);

// A zeroed operation of `kind` appended to the item, or null.
NativeWorkOp* native_work_push_op(NativeWorkItem* item, uint32_t kind);
// A draw-primitives operation holding a copy of the draw, the rest zeroed.
NativeWorkOp* native_work_push_draw_op(NativeWorkItem* item, const SourceCommitDraw& draw);
// Appends bytes (zeros when data is null) and returns their offset.
bool native_byte_buffer_append(NativeWorkItem* item, const void* data, uint64_t length, uint32_t* out_offset);
// Test seam: the next `n` allocations of growth fail.
void native_work_fail_allocations(uint32_t n);
