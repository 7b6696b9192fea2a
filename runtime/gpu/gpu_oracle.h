// The render oracle: for a bounded stretch of emulation, one event per GP0
// and GP1 command the GPU processes (what the command was, how its words
// arrived, which VRAM rectangle it touched and the GPU state around it), so
// that captures can be compared between renderers or runs.
//
// The GPU reports to its own context; every report first tests whether a
// capture is enabled, and nothing in the program starts one, so the reports
// cost one test each. Tools drive a capture through the gpu_render_oracle_
// capture_* functions. The context also holds the GPU's VRAM mutation serial.
//
// Results of every oracle function: 0 done, 1 capture not enabled, 2 missing
// argument or invalid parsed command, 3 wrong state or phase, 4 index out of
// range, 5 capture not ended, 6 overflow or fault.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define GPU_ORACLE_EVENTS 64

// Command kinds.
#define GPU_ORACLE_DRAW 1
#define GPU_ORACLE_FILL 2
#define GPU_ORACLE_COPY 3
#define GPU_ORACLE_UPLOAD 4
#define GPU_ORACLE_READBACK 5
#define GPU_ORACLE_LINES 6
#define GPU_ORACLE_ENV_E1 7  // 7..12 for E1..E6

// Event types.
#define GPU_ORACLE_EV_COMPLETE 0
#define GPU_ORACLE_EV_BEGIN 2
#define GPU_ORACLE_EV_WORD_OVERFLOW 3
#define GPU_ORACLE_EV_ABORT 4
#define GPU_ORACLE_EV_POLYLINE_BEGIN 5
#define GPU_ORACLE_EV_POLYLINE_SEGMENT 6
#define GPU_ORACLE_EV_POLYLINE_END 7
#define GPU_ORACLE_EV_TRUNCATION 8

// The drawing state a caller gives with a completion or a segment.
typedef struct GpuOracleState {
  uint16_t draw_left, draw_top, draw_right, draw_bottom;
  int16_t offset_x, offset_y;
  uint8_t window_mask_x, window_mask_y, window_offset_x, window_offset_y;
  const void* data;    // a segment's or transfer's data, or null
  uint32_t mode_bits;  // bits 0-3 page x, 4 page y, 5-6 semi mode, 7-8 depth, 9 dither, 10 set, 11 check mask
  int16_t detail;
} GpuOracleState;

// The display state a GP1 command leaves.
typedef struct GpuOracleDisplay {
  uint16_t x, y;            // display start
  uint16_t h_x1, h_x2, v_y1, v_y2;
  uint16_t width, height;
  int16_t flags;            // bit 0 24-bit, bit 1 interlaced
} GpuOracleDisplay;

// A transfer's rectangle, given with its completion.
typedef struct GpuOracleTransfer {
  uint32_t kind;  // the command kind (4 upload, 5 readback)
  uint16_t x, y, w, h;
  const void* data;
  uint64_t pixels;
} GpuOracleTransfer;

// The open command: how its words arrived.
typedef struct GpuOracleCommand {
  uint32_t source_kinds;  // bit 1 << k for every GP0 source kind k seen
  uint8_t discontinuous;  // a source word did not follow the previous one
  uint64_t first_word_index, last_word_index;
  const void* first_source;
  const void* last_source;
  uint64_t source_words;
} GpuOracleCommand;

typedef struct GpuOracleEvent {
  uint64_t sequence;
  uint64_t mutation_serial;
  uint32_t type;  // GPU_ORACLE_EV_*
  uint32_t arg, arg2;
  GpuOracleCommand command;
  uint8_t command_byte;  // the kind's canonical command byte
  uint8_t command_class; // 1 drawing, 2 VRAM operation, 3 transfer, 4 environment
  uint32_t state_flags;
  uint64_t source_words;
  uint8_t vertex_count;
  uint8_t vram_operation;
  uint16_t state_values[4];
  uint64_t parsed;
  GpuOracleState state;
  GpuOracleDisplay display;
  GpuOracleTransfer transfer;
  uint8_t transfer_wraps;
  int32_t segment[4];  // a polyline segment event: x0, y0, x1, y1
  uint8_t reserved[20];
} GpuOracleEvent;
PSX_STATIC_ASSERT(sizeof(GpuOracleEvent) == 248, "oracle event is 248 bytes");

typedef struct GpuOracleSnapshot {
  uint32_t state;  // 0 off, 1 enabled, 2 capturing, 3 ended
  uint64_t events, completions, dropped;
  int32_t fault_code;
  uint8_t overflow, fault;
} GpuOracleSnapshot;

typedef struct GpuRenderOracle {
  uint8_t enabled;
  uint32_t state;
  uint8_t overflow;
  uint8_t phase;  // 0 none, 1 command open, 2 upload words, 3 GPUREAD words, 4 polyline
  uint32_t kind;
  uint64_t next_sequence;
  uint64_t dropped;
  uint8_t fault;
  uint64_t event_count;
  uint64_t completions_after_overflow;
  uint64_t transfer_words;
  uint32_t current_event;  // 64 = none
  int32_t fault_code;
  GpuOracleCommand command;
  uint64_t parsed;
  GpuOracleState last_state;
  GpuOracleDisplay last_display;
  GpuOracleEvent events[GPU_ORACLE_EVENTS];
  uint64_t mutation_serial;  // VRAM changes counted by the GPU
  uint8_t mutation_overflowed;
} GpuRenderOracle;

PSX_API void gpu_render_oracle_device_init(GpuRenderOracle* o);
PSX_API int gpu_render_oracle_capture_enabled(const GpuRenderOracle* o);
PSX_API int gpu_render_oracle_capture_set_enabled(GpuRenderOracle* o, int on);
PSX_API int gpu_render_oracle_device_capture_begin(GpuRenderOracle* o);
PSX_API int gpu_render_oracle_device_capture_end(GpuRenderOracle* o);
PSX_API int gpu_render_oracle_device_capture_snapshot(const GpuRenderOracle* o, GpuOracleSnapshot* out);
PSX_API int gpu_render_oracle_device_event_get(const GpuRenderOracle* o, uint32_t index, GpuOracleEvent* out);
PSX_API int gpu_render_oracle_event_is_metadata_only(const GpuOracleEvent* e);

PSX_API int gpu_render_oracle_gp0_begin(GpuRenderOracle* o, uint32_t kind, uint32_t source_kind);
// parsed: bits 0-7 command byte, 8-15 flag (0/1), 16-31 signed word count, 32-47 form 1..4.
PSX_API int gpu_render_oracle_gp0_begin_parsed(GpuRenderOracle* o, uint32_t kind, uint32_t source_kind,
                                               uint64_t parsed);
PSX_API int gpu_render_oracle_gp0_source_word(GpuRenderOracle* o, uint64_t word_index, const void* source);
PSX_API int gpu_render_oracle_upload_word(GpuRenderOracle* o);
PSX_API int gpu_render_oracle_gpuread_word(GpuRenderOracle* o);
PSX_API int gpu_render_oracle_polyline_segment(GpuRenderOracle* o, const GpuOracleState* state, int32_t x0, int32_t y0,
                                              int32_t x1, int32_t y1);
PSX_API int gpu_render_oracle_polyline_end(GpuRenderOracle* o);
// completion_kind 0 fits any command; otherwise it must equal the command kind.
PSX_API int gpu_render_oracle_gp0_complete(GpuRenderOracle* o, uint32_t completion_kind, const GpuOracleState* state,
                                           const GpuOracleTransfer* transfer);
PSX_API int gpu_render_oracle_gp0_abort(GpuRenderOracle* o);
PSX_API int gpu_render_oracle_gp1_complete(GpuRenderOracle* o, const GpuOracleDisplay* display);

// The same on the GPU's own context (begin also enables).
PSX_API int gpu_render_oracle_capture_begin(void);
PSX_API int gpu_render_oracle_capture_end(void);
PSX_API int gpu_render_oracle_capture_snapshot(GpuOracleSnapshot* out);
PSX_API int gpu_render_oracle_capture_read_event(uint32_t index, GpuOracleEvent* out);
// The GPU's own context.
PSX_API GpuRenderOracle* gpu_render_oracle(void);
// Sequence number of the last event of the GPU's capture (0 none).
PSX_API uint64_t gpu_render_oracle_capture_sequence(void);
