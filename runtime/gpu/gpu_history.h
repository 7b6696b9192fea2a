// The GP0 transfer histories as the transfer paths feed them: the recent
// CPU-to-VRAM writes and the first VRAM-to-CPU reads, with the words each
// moved first.
#pragma once

#include <stdint.h>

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

}  // namespace psx_gpu
