// The data words of a CPU-to-VRAM write (GP0 state 2), inline in the GP0
// port: this is the bulk of GP0 traffic. Each word is two pixels stored
// straight into the VRAM image with the mask rules; the completion, the
// provenance lookups and the histories are out of line.
#pragma once

#include "runtime/gpu/gpu_history.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vram_dirty.h"

namespace psx_gpu {

// gpu_transfer.cpp.
void upload_complete();
void provenance_check();

// Whether this data word keeps the upload a single decoder output: every
// word must come from DMA and carry the first word's provenance.
inline void upload_provenance_step() {
  GpuState& s = g_gpu.st;
  uint32_t kind = g_gpu.source.kind;
  if (kind < GPU_GP0_SOURCE_DMA_BLOCK || kind > GPU_GP0_SOURCE_DMA_BURST) {
    s.vram_write_source_valid = 0;
    return;
  }
  if (s.vram_write_source_words != 0xFFFFFFFFu) ++s.vram_write_source_words;
  if (s.vram_write_source_valid) provenance_check();
}

// One pixel: skipped over a masked pixel when check-mask is on, bit 15
// forced when set-mask is on. Positions are already wrapped.
inline void upload_pixel(const GpuState& s, uint32_t x, uint32_t y, uint16_t px) {
  if (PSX_UNLIKELY(s.check_mask_bit) && (gr_vram_read(int(x), int(y)) & 0x8000)) return;
  g_vram[(y << 10) | x] = uint16_t(px | (s.set_mask_bit ? 0x8000 : 0));
  if (PSX_UNLIKELY(g_psx_vram_dirty_tracking)) gpu_vram_dirty_mark_row_impl(y);
}

inline void upload_word(uint32_t word) {
  GpuState& s = g_gpu.st;
  upload_provenance_step();
  if (oracle_on()) {
    gpu_render_oracle_gp0_source_word(&g_oracle, g_gpu.source.word_index,
                                      reinterpret_cast<const void*>(uintptr_t(g_gpu.source.guest_address)));
    gpu_render_oracle_upload_word(&g_oracle);
  }
  uint32_t index = g_gpu.upload_words++;
  if (PSX_UNLIKELY(index < 4)) gpu_history_upload_word(index, word);
  // The position lives in locals: stores into VRAM could otherwise alias it.
  uint32_t col = s.vram_write_col, row = s.vram_write_row, w = s.vram_write_w, h = s.vram_write_h;
  uint32_t x0 = s.vram_write_x, y = (s.vram_write_y + row) & 0x1FF;
  bool done = false;
  for (int half = 0; half < 2 && !done; ++half) {
    upload_pixel(s, (x0 + col) & 0x3FF, y, uint16_t(word >> (16 * half)));
    if (++col == w) {
      col = 0;
      done = ++row == h;  // the rest of the word is dropped
      y = (y + 1) & 0x1FF;
    }
  }
  s.vram_write_col = uint16_t(col);
  s.vram_write_row = uint16_t(row);
  if (done || --s.vram_write_remaining == 0) upload_complete();
}

}  // namespace psx_gpu
