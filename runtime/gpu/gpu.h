// The GPU: the GP0 and GP1 ports as the memory bus and the DMA controller
// reach them, the GPUSTAT and GPUREAD registers, the drawing environment and
// the display geometry that renderers and the native layer read.
//
// The GPU core owns the 1024 x 512 VRAM image (16-bit pixels, row-major,
// pixel (x, y) at y * 1024 + x; bits 0-4 red, 5-9 green, 10-14 blue, bit 15
// the mask bit) and hands it to the renderer at its initialisation. Every
// function runs on the emulation thread; nothing here is locked.
//
// Valid C and C++: generated code and compiled shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Where the next GP0 words come from.
#define GPU_GP0_SOURCE_CPU 1u
#define GPU_GP0_SOURCE_DMA_BLOCK 2u
#define GPU_GP0_SOURCE_DMA_LIST 3u
#define GPU_GP0_SOURCE_DMA_BURST 4u

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512
#define GPU_VRAM_PIXELS (GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT)

typedef struct GpuGp0Source {
  uint32_t kind;           // GPU_GP0_SOURCE_*, 0 none
  uint32_t guest_address;  // 0xFFFFFFFF none
  uint64_t word_index;
  uint64_t node;           // linked-list node address / 4
} GpuGp0Source;

// The display geometry derived from the GP1 display registers.
typedef struct GpuDisplayInfo {
  int32_t vram_x, vram_y;   // display start in VRAM
  int32_t width, height;    // picture size in VRAM pixels and lines
  int32_t frame_height;
  int32_t top;              // first picture line inside a frame of frame_height lines
  int32_t skipped_lines;    // lines of the vertical range above the visible area
  int32_t center_offset;    // vertical offset of the range's centre from the standard centre
  int32_t is_24bit;
  int32_t interlaced;
  int32_t display_disabled;
} GpuDisplayInfo;

// The drawing state as renderers read it (19 bytes).
#pragma pack(push, 1)
typedef struct GpuDrawState {
  uint16_t draw_left, draw_top, draw_right, draw_bottom;  // inclusive
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  uint8_t dither, set_mask, check_mask;  // 0 or 1
} GpuDrawState;
#pragma pack(pop)
PSX_STATIC_ASSERT(sizeof(GpuDrawState) == 19, "GpuDrawState is 19 bytes");

typedef struct GpuDrawArea {
  int32_t left, top, right, bottom, offset_x, offset_y;
} GpuDrawArea;

// VRAM event kinds.
#define GPU_VRAM_EVENT_UPLOAD 0
#define GPU_VRAM_EVENT_READBACK 1
#define GPU_VRAM_EVENT_COPY 2
#define GPU_VRAM_EVENT_FILL 3
#define GPU_VRAM_EVENT_DRAW 4
#define GPU_VRAM_EVENT_WHOLE 5
#define GPU_VRAM_EVENT_DISPLAY_FRAME 6

// What the VRAM event hook receives. Fields an event kind does not fill are 0.
typedef struct GpuVramEvent {
  uint32_t kind;
  uint16_t x, y;
  uint32_t detail32;    // upload: decoder-output candidate flag
  uint16_t w, h;
  uint64_t detail64;    // upload: provenance receipt
  const uint16_t* pixels;
  uint64_t count;       // words concerned
  uint64_t data0;       // upload: provenance format; readback: content digest
  uint64_t data1;       // upload: oracle capture sequence; readback: colour digest; fill: command word
  uint64_t mutation_serial;
  // Guest attribution, when the current command has a guest source address.
  uint32_t source_address;
  uint32_t store_pc;
  uint32_t function;
  uint32_t return_address;
  uint32_t producer;    // the source kind
  uint8_t command;      // first command byte
  uint8_t attributed;   // 1 when the five fields above are filled
  uint32_t pixel_format;  // 3 15-bit display data, 2 24-bit
  uint32_t movie_frame_number;
  uint16_t movie_frame_width, movie_frame_height;
  uint8_t movie_info;
  uint32_t owner_kind;
  uint64_t owner_receipt;
} GpuVramEvent;

// Start-up: clears the GPU record and performs the full reset with VRAM
// cleared (the renderer is re-initialised on the image).
PSX_API void gpu_init(void);

// Ports.
PSX_API void gpu_set_gp0_source(const GpuGp0Source* source);  // null is ignored
PSX_API void gpu_write_gp0(uint32_t word);
// 0, or the render bridge's answer when it keeps an open transaction.
PSX_API int gpu_write_gp1(uint32_t word);
PSX_API uint32_t gpu_read_gpustat(void);   // 32-bit reads of 0x1F801814
PSX_API uint32_t gpu_read_gpuread(void);   // 32-bit reads of 0x1F801810
// 1 when the CPU may observe or feed the GPU now; 0 drops the access. The
// bus passes 7 for GP0 stores.
PSX_API int gpu_render_transaction_observation_guard(uint32_t reason);

// GP0 command table and parser, for the DMA look-ahead.
PSX_API int32_t gpu_gp0_command_word_count(uint8_t opcode);  // -1 polylines, never 0
PSX_API int gpu_gp0_polyline_terminates(uint8_t opcode, uint64_t words_so_far, uint32_t word);
PSX_API int gpu_gp0_parser_is_idle(void);
PSX_API void gpu_set_gp0_linked_list_node(uint32_t address, int is_terminator);

// VRAM.
PSX_API uint16_t gpu_vram_peek(uint32_t x, uint32_t y);  // 0 outside VRAM
PSX_API uint16_t* gpu_get_vram_ptr(void);
PSX_API uint32_t gpu_get_vram_bytes(void);  // 1048576

// Drawing environment and display.
PSX_API void gpu_get_draw_state(GpuDrawState* out);  // null does nothing
PSX_API void gpu_get_draw_area(GpuDrawArea* out);
PSX_API void gpu_get_display_info(GpuDisplayInfo* out);
PSX_API void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                                uint32_t* hres2);
// The display-buffer x positions GP1(05) has shown, oldest first (at most
// four); copies min(count, capacity) and returns the count.
PSX_API uint32_t gpu_get_display_buffers(uint32_t* out, uint32_t capacity);
PSX_API void gpu_note_draw_area_split(void);
PSX_API int gpu_ws_netplay_viewport_geometry(int32_t* local_left_x, int32_t* half_width, int32_t* widened_width,
                                             int32_t* extra_per_side);
// The executor's per-frame geometry statistics the widescreen layer reads.
PSX_API int64_t gpu_last_gouraud_frame(void);
PSX_API int64_t gpu_offscreen_geometry_frame(void);

// Counters.
PSX_API uint64_t gpu_get_gp0_count(void);
PSX_API uint64_t gpu_get_gp1_count(void);
PSX_API uint32_t gpu_get_opcode_count(uint32_t opcode);  // opcode taken modulo 256
// No-op/cache, fill, draw, environment and transfer commands, in that order.
PSX_API void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* environment,
                               uint64_t* transfer);
// GP1 words with a command the GPU does not know: accepted and ignored.
PSX_API uint64_t gpu_get_gp1_unknown_count(void);
PSX_API uint32_t gpu_get_gp1_last_unknown(void);  // the last such word

// Drawing-offset statistics of the running frame and of the last frame that
// had an E5 command (the VBlank tick rolls them over).
PSX_DATA int32_t g_doff_min_this, g_doff_max_this, g_doff_cnt_this;
PSX_DATA int32_t g_doff_min_last, g_doff_max_last, g_doff_cnt_last;
// VBlank interrupts raised by the GPUSTAT poll shortcut.
PSX_DATA uint64_t g_pollhack_vblank_count;

// Settings and small queries.
PSX_API int gpu_dithering_set(int on);  // returns the stored flag
PSX_API int gpu_dithering_enabled(void);
// Texture correction (perspective-correct texturing from PGXP depths); each
// change re-derives whether PGXP runs, as gpu_pgxp_rederive_enable does: on
// while texture correction, GTE geometry correction or the widescreen
// layer's precise NCLIP is on.
PSX_API void gpu_texture_correction_set(int on);
PSX_API void gpu_pgxp_rederive_enable(void);
PSX_API int gpu_texture_correction_enabled(void);
// Triangles the software backend drew with perspective correction armed.
PSX_API uint32_t gpu_texture_correction_hits(void);
PSX_API void gpu_texture_correction_stats(uint64_t* seen, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                          uint64_t* lookup_failed);
PSX_API int psx_mod_texture_banks_supported(void);
PSX_API uint64_t gpu_render_vram_mutation_serial(void);
PSX_API int gpu_render_vram_mutation_overflowed(void);
