// The drawing material of GP0 commands, and the bounded byte cursors the
// GPU's savestate sections are written, measured and read with.
//
// Material note: for every command the executor finishes (and every
// polyline the port ends), the material of a drawing command (0x20-0x7F)
// goes either into the one-shot material capture or, while the render
// baseline is armed, to the baseline.
//
// Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct GpuMaterialRecord {
  // The same fields, order and widths as the head of GpuSemanticDraw.
  uint16_t texpage;  // bits 0-8: page x, page y, semi mode, depth
  int16_t page_x, page_y;
  int16_t clut_x, clut_y;  // textured commands only, else 0
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_x, offset_y;
  uint32_t depth;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint32_t gouraud;
  uint8_t textured, raw_texture, semi_transparent;
  uint32_t semi_mode;
  uint8_t dither, set_mask, check_mask;
  // Where the command came from.
  uint32_t source_class;  // 3 CPU store, 2 DMA block or burst, 1 DMA list, 0 none
  uint32_t source_address;
  uint64_t source_word_index;
  uint64_t source_node;
  uint64_t source_word_index_again;
  uint64_t word_count;
} GpuMaterialRecord;

#define GPU_MATERIAL_HEAD_BYTES 48
PSX_STATIC_ASSERT(offsetof(GpuMaterialRecord, source_class) == GPU_MATERIAL_HEAD_BYTES, "material head");

PSX_API void gpu_material_note(uint8_t command, uint64_t word_count);
// One-shot capture of the last drawing command's material: begin returns 1
// when a capture starts (0 while one is active); end copies the 48 head
// bytes and the captured flag and deactivates (1 when a capture was active
// and both outputs are given).
PSX_API int gpu_render_material_capture_begin(void);
PSX_API int gpu_render_material_capture_end(uint8_t* material, uint8_t* captured);
// The GPU core reset ends an active capture without a result.
PSX_API void gpu_material_capture_abort(void);

// Byte writer: with a null position it only counts (measuring a section).
typedef struct GpuSectionWriter {
  uint8_t* pos;
  uint8_t* end;
  uint64_t total;
} GpuSectionWriter;
// Byte reader.
typedef struct GpuSectionReader {
  const uint8_t* pos;
  const uint8_t* end;
} GpuSectionReader;

// 1 on success, 0 when the buffer is too short (nothing changes then).
PSX_API int gpu_section_write_bytes(GpuSectionWriter* w, const void* bytes, size_t n);
PSX_API int gpu_section_write_u64(GpuSectionWriter* w, uint64_t v);
PSX_API int gpu_section_write_u32(GpuSectionWriter* w, uint32_t v);
// 1 on success (the value stored when out is given), 0 when too few bytes
// remain or there is no buffer.
PSX_API int gpu_section_read_u32(GpuSectionReader* r, uint32_t* out);
PSX_API int gpu_section_read_u16(GpuSectionReader* r, uint16_t* out);
PSX_API int gpu_section_read_u64(GpuSectionReader* r, uint64_t* out);
