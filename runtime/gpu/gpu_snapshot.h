// The GPU's savestate section: the GpuState record serialised field by
// field (386 bytes, packed, little-endian, in the record's order), its
// validating reader, and the capture of a CPU-to-VRAM upload that is still
// receiving words, which the VRAM section needs so that the pixels already
// placed are not lost when VRAM is read back from the renderer.
//
// VRAM itself is the savestate writer's to take (gpu_get_vram_ptr); the
// GPU only says which upload pixels belong to it. Emulation thread only.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// The section grows at its end: the 378-byte form before the texture flip
// bits (E1 bits 12 and 13, the last two fields) still loads, with both off.
#define GPU_SNAPSHOT_BYTES 386u
#define GPU_SNAPSHOT_BYTES_NO_FLIP 378u

PSX_API uint32_t gpu_snapshot_bytes(void);  // 386
// Writes the section from the live state; the byte count (0 for null).
PSX_API uint32_t gpu_snapshot_write(uint8_t* out);
// 1 when the section was valid and now is the live state; 0, with the
// state as it was, for a null buffer, a length of neither form, a flip bit
// other than 0 or 1, or a section whose fields contradict each other (a
// parser state its words cannot be in, an upload or read position outside
// its rectangle, a movie frame without its owner). A restore re-primes the
// renderer's drawing area, dither, mask bits and texture window from the
// loaded state, and makes the widescreen layer forget its retained decision
// and packet tags.
PSX_API int gpu_snapshot_read(const uint8_t* in, uint32_t length);
// The same bytes under the names of the co-simulation checks.
PSX_API uint32_t gpu_cosim_snapshot_bytes(void);
PSX_API uint32_t gpu_cosim_snapshot_write(uint8_t* out);

// The state as one line of text: " <field> <hex value>" for each field in
// section order (the sixteen command words as " gp0_cmd_buf<i> %08x"),
// without the read's pixel count and digest and the 24-bit bookkeeping,
// with movie_frame_target_y after movie_frame_height, then "\n". Stops at the
// first piece that does not fit; nothing for null or a size below 2.
PSX_API void gpu_cosim_dump(char* buffer, size_t size);

// An unfinished CPU-to-VRAM upload: its rectangle and the words (pixels)
// already placed, row by row from (x, y).
typedef struct GpuPendingVramUpload {
  uint16_t x, y, w, h;
  uint64_t count;
} GpuPendingVramUpload;
PSX_STATIC_ASSERT(sizeof(GpuPendingVramUpload) == 16, "GpuPendingVramUpload is 16 bytes");

// Zeroes *upload, then, while an upload is receiving words, fills it and
// returns the count n; with words and a capacity of at least n the n pixels
// are copied out of VRAM. 0 for a null record or when no upload runs.
PSX_API uint64_t gpu_pending_vram_upload_capture(GpuPendingVramUpload* upload, uint16_t* words, uint64_t capacity);
// Lays the upload's count pixels into a 1024 x 512 image (capacity in
// pixels, at least 524,288), wrapping at 1024 columns and 512 rows: 1, or 0
// with nothing written for a missing pointer, an empty rectangle, a count
// beyond it or a short image.
PSX_API int gpu_pending_vram_upload_apply(const GpuPendingVramUpload* upload, const uint16_t* words, uint16_t* vram,
                                          uint64_t capacity);

// Render-transaction checkpoints: begin keeps the state (this section) and
// the per-frame bookkeeping (render oracle, counters, transfer histories,
// display-buffer list, frame and drawing-offset statistics) for an owner
// and two ids; rollback with the same three puts them back through the
// validating reader (the oracle keeps its current VRAM change count) and
// disarms; commit with the same three disarms. Each returns 1 on success
// and 0, changing nothing, for a null owner, a second begin while armed,
// other ids or nothing armed (a rollback whose section is refused keeps
// the checkpoint armed). gpu_init disarms.
PSX_API int gpu_render_transaction_checkpoint_begin(const void* owner, uint64_t a, uint64_t b);
PSX_API int gpu_render_transaction_checkpoint_rollback(const void* owner, uint64_t a, uint64_t b);
PSX_API int gpu_render_transaction_checkpoint_commit(const void* owner, uint64_t a, uint64_t b);
