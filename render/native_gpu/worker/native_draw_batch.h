// The draw batch of the interlock path: consecutive primitives of one
// target go out in one glMultiDrawArrays, their state in the parameter
// buffer (a buffer texture the program reads by primitive number) instead
// of uniforms. Every other GL user of the worker flushes it first.
//
// The thread that steps a work item.
#pragma once

#include <stdint.h>

#define NATIVE_BATCH_LIMIT 1024u
#define NATIVE_PRIMITIVE_TEXELS 14u
#define NATIVE_SHARED_TEXELS 6u

// One primitive's record (texels of four u32): 0 state, 1 page, 2 depth
// state, 3 sample limits, 4 depth plane, 5 attribute origin (float bits),
// 6 uv gradient (float bits), 7 (aa_exempt, texture_filter, anisotropy, 0),
// 8 (texture depth, depth origin x, depth origin y, shared record index),
// 9..13 the five attributes (plane as float bits, or the step triple).
struct NativePrimitiveRecord {
  uint32_t t[NATIVE_PRIMITIVE_TEXELS][4];
};
// State that runs of primitives share: 0 flags, 1 window, 2 depth view,
// 3 size (float bits), 4 constant colour (float bits), 5 (texture depth,
// origin x, origin y, filter strength as float bits).
struct NativeSharedRecord {
  uint32_t t[NATIVE_SHARED_TEXELS][4];
};

struct NativeDrawBatch {
  // The upload: primitive records, then (moved there at the flush) the
  // shared records, one block for the parameter buffer.
  NativePrimitiveRecord primitives[NATIVE_BATCH_LIMIT];
  NativeSharedRecord room[NATIVE_BATCH_LIMIT];
  NativeSharedRecord shared[NATIVE_BATCH_LIMIT];
  int32_t firsts[NATIVE_BATCH_LIMIT];
  int32_t counts[NATIVE_BATCH_LIMIT];
  uint32_t base;  // primitive number (first vertex / 3) of record 0
  uint32_t primitive_count, shared_count, draw_count;
};
extern NativeDrawBatch g_native_batch;

// Stages primitive number `index` (its first vertex / 3; a line drawn as two
// triangles takes n = 2 numbers and its record twice) with its shared
// state, flushing first when it cannot join the pending batch.
void native_draw_batch_append(uint32_t index, uint32_t n, const NativePrimitiveRecord& record,
                              const NativeSharedRecord& shared, int32_t first_vertex, int32_t vertex_count);
// Issues the pending draws (nothing when none are pending).
void native_draw_batch_flush(void);
// Uploads the staged records and issues the multi-draw; callers test for
// pending draws first.
void native_upload_draw_buffer(void);
// Empties the staging without drawing (the program was rebuilt or the
// worker ends).
void native_draw_batch_clear(void);
// A test replaces the upload (null: the GL one) to look at each batch.
typedef void (*NativeBatchUpload)(const NativeDrawBatch& batch);
void native_draw_batch_set_upload(NativeBatchUpload upload);
