// The GP0 transfer histories: the recent CPU-to-VRAM writes (128, the
// oldest dropped) with the guest context that started each, and the first
// 32 VRAM-to-CPU reads, with the words each moved first. They exist to be
// inspected (debug server) and change nothing the GPU draws; gpu_init
// clears them. Also the GP0 word ring's queries: no ring is recorded.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

namespace psx_gpu {

// At the start of a write, before g_gpu.upload_words (the data words the
// previous write received) returns to 0.
void gpu_history_upload_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// The first four data words of a write (index 0..3); the running count is
// g_gpu.upload_words.
void gpu_history_upload_word(uint32_t index, uint32_t word);
void gpu_history_read_begin(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
void gpu_history_read_word(uint32_t word);
void gpu_history_read_end();
// gpu_init: both histories empty, no transfer in progress.
void gpu_history_reset();
// A render-transaction checkpoint keeps one copy of both histories; put back
// restores them as they were when it was taken.
void gpu_history_checkpoint_take();
void gpu_history_checkpoint_put_back();

}  // namespace psx_gpu

// Queries; an index outside 0..count-1 returns 0 and leaves the outputs
// untouched. Outputs may be null.
PSX_API int gpu_get_a0_count(void);
PSX_API int gpu_get_a0_history(int index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* word0,
                               uint32_t* word1, int32_t* words);
// The guest function current when the write started, sp, ra, s1 and the
// ten words from sp up (40 bytes).
PSX_API int gpu_get_a0_extra(int index, uint32_t* function, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                             uint32_t* stack);
PSX_API int gpu_get_a0_src(int index, uint32_t* s2, uint32_t* a0, uint32_t* a1, int32_t* frame);
PSX_API int gpu_get_c0_count(void);
PSX_API int gpu_get_c0_history(int index, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* function,
                               uint32_t* sp, uint32_t* s1, uint32_t* word0, uint32_t* word1, int32_t* words);

PSX_API uint64_t gpu_gp0_ring_total(void);     // 0
PSX_API uint32_t gpu_gp0_ring_capacity(void);  // 1,048,576
PSX_API uint32_t gpu_gp0_ring_max_words(void); // 12
// One GP0 command as a recorder of the word ring would keep it: its words,
// where it came from and the drawing state it was drawn with.
typedef struct GpuGp0RingRecord {
  uint32_t seq;
  uint8_t command;     // the command byte
  uint8_t word_count;  // command words, of which up to 12 are kept
  uint16_t ot_slot;    // ordering-table slot
  uint32_t source;     // address the words were read from
  uint32_t pc, function, return_address;
  uint32_t words[12];
  uint16_t tpage, clut_x, clut_y;
  uint8_t textured, raw_texture, semi_transparent, shading;
  struct {
    uint16_t texture_page_x, texture_page_y;
    uint8_t semi_transparency, texture_depth, dither;
    uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
    uint16_t area_left, area_top, area_right, area_bottom;
    int16_t offset_x, offset_y;
    uint8_t mask_set, mask_check;
  } draw;
  // For command byte 0x80 (VRAM copy): its source word and six more.
  uint32_t source_word;
  uint32_t further[6];
} GpuGp0RingRecord;
// The records of one frame, at most capacity: 0, as nothing records them.
PSX_API int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingRecord* out, int capacity);
PSX_API void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);       // 0 into each output given
