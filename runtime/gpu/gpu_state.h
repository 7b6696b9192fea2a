// The GPU core's module state, shared by the files of the GPU core (GP0
// port, transfers, executor, environment, GP1, display, VBlank).
//
// GpuState is the record the state dump and the savestate section describe
// field by field (names as printed). GpuCore adds what the GPU keeps next to
// it: the GP0 sources, counters, the executor's per-frame statistics, the
// split-screen and deferred-present bookkeeping. gpu_init clears GpuCore
// whole (counters included); the GPU core reset only puts the port and the
// drawing state to their power-on values. The hooks live in gpu_hooks.cpp
// and survive gpu_init. Emulation thread only.
#pragma once

#include <stdint.h>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/gpu_oracle.h"
#include "runtime/gpu/gpu_vblank.h"
#include "state/replay/render_baseline.h"

// The host shell's frame counter, advanced once per VBlank by the host frame.
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace psx_gpu {

constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr uint64_t kDigestSeed = 0x14650FB0739D0383ull;
constexpr uint64_t kDigestPrime = 0x100000001B3ull;

enum Gp0State : uint32_t {
  kGp0Idle = 0,
  kGp0Collecting = 1,
  kGp0Upload = 2,
  kGp0FlatPolyline = 3,
  kGp0ShadedPolyline = 4,
};

struct GpuState {
  // Drawing mode (E1, E2, E6) and GP1(08) bit 7.
  uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display,
      texture_disable, texture_window_value, set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
  // E1 bits 12 and 13: textured rectangles run their texture backwards
  // along x, along y.
  uint32_t texture_flip_x, texture_flip_y;
  // Drawing area (E3, E4; inclusive, 10 bits each) and offset (E5).
  uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
  int32_t draw_offset_x, draw_offset_y;
  // Display control (GP1).
  uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled, irq1_flag,
      dma_direction, lcf, display_area_x, display_area_y;
  uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
  uint32_t gpuread_latch;
  // GP0 parser.
  uint32_t gp0_state;
  uint32_t gp0_cmd_buf[16];
  int32_t gp0_words_collected, gp0_words_needed;
  uint32_t gp0_next_source_addr, gp0_cmd_source_addr;
  // Polyline.
  uint16_t polyline_color;
  int32_t polyline_prev_x, polyline_prev_y;
  uint16_t polyline_prev_c;
  uint32_t polyline_semi_trans, polyline_has_prev;
  // CPU-to-VRAM write.
  uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
  uint32_t vram_write_remaining;
  uint64_t vram_write_source_receipt;
  uint32_t vram_write_source_format, vram_write_source_words, vram_write_source_valid;
  // Movie frames.
  uint32_t mdec_scanout_candidate, movie_frame_number;
  uint16_t movie_frame_width, movie_frame_height;
  uint32_t movie_frame_complete, movie_pending_owner_kind;
  uint64_t movie_pending_owner_receipt;
  uint32_t movie_active_owner_kind, movie_active_owner_callback_target;
  uint64_t movie_active_owner_receipt, movie_owner_receipt_counter;
  // VRAM-to-CPU read.
  uint32_t vram_read_active;
  uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
  uint64_t vram_read_pixels, vram_read_digest;
  // 24-bit display bookkeeping.
  uint32_t depth24_upload_span;
  int32_t depth24_present_hold;
  uint32_t depth24_last_height;
  uint16_t movie_frame_target_y;
};

// Per-frame statistics of the executor; frames are the host frame counter.
struct GpuFrameStats {
  int64_t last_command_frame;     // -1 initially
  uint32_t gouraud_this_frame;
  int64_t last_gouraud_frame;     // -1000 initially
  uint32_t offscreen_count;       // in offscreen_frame
  uint32_t offscreen_prev_count;  // of the frame before it, when consecutive
  int64_t offscreen_frame;        // -1 initially
  int64_t offscreen_over3_frame;  // last frame with more than 3; -1000 initially
  int64_t offscreen_geometry_frame;  // -1000 initially
};

struct GpuSplit {
  // Raised by drawing-area changes within the running frame.
  uint8_t left_flag, right_flag;
  uint16_t width, height;  // the display the flags were computed for
  // Frames since each half was last seen (255 never), and the display they count for.
  uint8_t left_frames, right_frames;
  uint16_t count_width, count_height;
};

struct GpuCore {
  GpuState st;
  GpuGp0Source source;      // of the next GP0 word
  GpuGp0Source cmd_source;  // latched at a command's first word
  uint64_t vram_read_color_digest;
  uint32_t upload_words;    // data words the current CPU-to-VRAM write received

  // Counters.
  uint64_t gp0_words, gp1_words;
  uint32_t opcode_count[256];
  uint64_t nop_commands, fill_commands, draw_commands, environment_commands, transfer_commands;
  uint64_t gp1_unknown;
  uint32_t gp1_last_unknown;
  uint32_t gpustat_reads;
  int32_t pollhack;  // -1 undecided, 0 off, 1 on

  // Display-buffer x positions seen by GP1(05), oldest first.
  uint32_t display_buffers[4];
  uint32_t display_buffer_count;

  GpuFrameStats frame;
  GpuSplit split;

  // A fill or copy prepares this; the executor's epilogue sends it.
  uint32_t vram_event_pending;
  GpuVramEvent pending_event;

  // Settings.
  uint32_t dithering, texture_correction;
  uint64_t tc_seen, tc_corrected, tc_off, tc_no_source, tc_lookup_failed;
};

extern GpuCore g_gpu;
extern uint16_t g_vram[GPU_VRAM_PIXELS];
extern uint16_t g_staging[GPU_VRAM_PIXELS];

// The installed hooks (gpu_hooks.cpp).
struct GpuHookSet {
  GpuSubmissionHook submission;
  GpuOrderingTableSubmissionHook ordering_table_submission;
  GpuOrderingTableCompletionHook ordering_table_completion;
  GpuSemanticCurrentHook semantic_current;
  GpuNativeWorkDrawHook native_work_draw;
  GpuNativeWorkEnvironmentHook native_work_environment;
  GpuBoundaryHook source_boundary;
  GpuBoundaryHook host_quantum_boundary;
  GpuVramUploadCommitHook vram_upload_commit;
  GpuVramReadbackCompleteHook vram_readback_complete;
  GpuVramMoveCompleteHook vram_move_complete;
  GpuVramClearCompleteHook vram_clear_complete;
  GpuVramEventHook vram_event;
};
extern GpuHookSet g_hooks;

// The host side of VBlank (gpu_vblank.cpp): survives gpu_init except the
// fail-closed flag, which gpu_init and a new source-boundary hook clear.
struct GpuPresent {
  GpuVblankCallback callback;
  int32_t pending;       // deferred presents owed
  uint32_t flush_guard;
  uint32_t fail_closed;  // the source-boundary hook is not called
};
extern GpuPresent g_present;

// The GPU's render-oracle context (gpu_oracle.cpp).
extern GpuRenderOracle g_oracle;
inline bool oracle_on() { return PSX_UNLIKELY(g_oracle.enabled != 0); }

inline uint32_t vram_index(uint32_t x, uint32_t y) { return ((y & 511) << 10) | (x & 1023); }

// 24-bit command colour to BGR555, bit 15 clear.
inline uint16_t bgr555(uint32_t c) {
  return uint16_t(((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10));
}

inline int32_t sign_extend11(uint32_t v) { return int32_t(v << 21) >> 21; }

// The current texture page as E1 bits 0-8 give it (page x, page y,
// semi-transparency mode, colour depth); GPUSTAT shows the same bits.
inline uint32_t texpage_bits(const GpuState& s) {
  return (s.texpage_x & 0xF) | (s.texpage_y & 1) << 4 | (s.semi_transparency & 3) << 5 | (s.texpage_colors & 3) << 7;
}

// The page word textured rectangles draw with: the page and the flip bits
// in their E1 places (GR_TEXPAGE_FLIP_X, GR_TEXPAGE_FLIP_Y). Polygons take
// their page from their own packet and never flip.
inline uint32_t rect_texpage_bits(const GpuState& s) {
  return texpage_bits(s) | (s.texture_flip_x & 1) << 12 | (s.texture_flip_y & 1) << 13;
}

// The drawing area, offset, texture window, dither and mask bits as
// gpu_get_draw_state reports them.
inline GpuDrawState draw_state_of(const GpuState& s) {
  const uint32_t tw = s.texture_window_value;
  GpuDrawState d;
  d.draw_left = uint16_t(s.draw_area_left);
  d.draw_top = uint16_t(s.draw_area_top);
  d.draw_right = uint16_t(s.draw_area_right);
  d.draw_bottom = uint16_t(s.draw_area_bottom);
  d.offset_x = int16_t(s.draw_offset_x);
  d.offset_y = int16_t(s.draw_offset_y);
  d.window_mask_x = uint8_t(tw & 0x1F);
  d.window_mask_y = uint8_t((tw >> 5) & 0x1F);
  d.window_offset_x = uint8_t((tw >> 10) & 0x1F);
  d.window_offset_y = uint8_t((tw >> 15) & 0x1F);
  d.dither = s.dither_enabled ? 1 : 0;
  d.set_mask = s.set_mask_bit ? 1 : 0;
  d.check_mask = s.check_mask_bit ? 1 : 0;
  return d;
}

// The host frame counter (0 in programs without a host shell, which do not
// define s_frame_count).
inline int64_t host_frame() { return &s_frame_count ? int64_t(s_frame_count) : 0; }

// GPU core reset: full = 1 also clears VRAM and reports it replaced.
void core_reset(int full);
// gpu_init: no render-transaction checkpoint armed (gpu_checkpoint.cpp).
void checkpoint_reset();

// Executor and its helpers (gpu_executor.cpp, gpu_environment.cpp).
void gp0_execute();
void execute_environment(uint8_t opcode, uint32_t word);

// Transfers (gpu_transfer.cpp; the data-word path is gpu_upload.h).
void upload_start();
void readback_start();

// Reports a diagnostic event of the GP0 or GP1 port to the native stream,
// with the command source and the guest context.
void note_diagnostic(uint32_t kind, uint32_t code, uint32_t command);
// Sends the whole VRAM image to the VRAM event hook (kind 5).
void send_whole_vram_event(uint32_t owner_kind, uint64_t owner_receipt);

// Fills the guest attribution of an event from the command source.
void attribute_event(GpuVramEvent* e);
// Sends an event to the VRAM event hook, stamped with the mutation serial.
void send_vram_event(GpuVramEvent* e);
// Counts one VRAM change in the mutation serial.
void note_vram_mutation();

// Whether a command's material goes anywhere (capture or render baseline);
// gpu_material_note is only called then.
extern uint32_t g_material_capture_active;
inline bool material_wanted() { return g_material_capture_active || g_native_render_baseline_armed; }

// Polyline words (gpu_gp0_port.cpp).
void polyline_word(uint32_t word);
// Native submission's road into the executor (gpu_gp0_port.cpp): one whole
// command of up to 16 words with its source, as the parser would run it
// (an upload command leaves the parser in its upload state), and one upload
// data word with its own source (null: a word of no source).
void execute_whole(const uint32_t* words, uint32_t count, const GpuGp0Source* source);
void upload_data_word(uint32_t word, const GpuGp0Source* source);

// The drawing state as the render oracle records it (gpu_environment.cpp).
GpuOracleState oracle_state();

}  // namespace psx_gpu
