/* The native stream's diagnostics: what the GPU, the host frame and the
 * render submission report about each guest GP0 command (replaced, drawn by
 * the original path, replayed, presented), the diagnostic events with the
 * payload of their first occurrence, per-opcode histograms and the guest
 * source pages of native packets. Nothing here changes what is drawn.
 *
 * Every counter saturates; saturating one that is not an event counter puts
 * the stream into its saturated state (every status becomes 8). Notes do
 * nothing while the stream is disabled, except the events of kinds 7, 14
 * and 15. Guest thread only. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/native_stream_snapshot.h"
#include "runtime/core/export.h"

#define GUEST_RENDER_DIAG_KINDS 17
/* The kind recorded for the saturation of a counter that is no event. */
#define GUEST_RENDER_DIAG_NOT_AN_EVENT 17
/* Kinds the GPU reports. */
#define GUEST_RENDER_DIAG_ORIGINAL_DRAW 7
#define GUEST_RENDER_DIAG_GP0_UNIMPLEMENTED 14
#define GUEST_RENDER_DIAG_GP1_UNKNOWN 15
#define GUEST_RENDER_NATIVE_STREAM_DIAGNOSTICS_VERSION 1u
#define GUEST_RENDER_NATIVE_STREAM_SOURCE_PAGES 64
#define GUEST_RENDER_NATIVE_STREAM_HISTOGRAMS 10
#define GUEST_RENDER_NATIVE_STREAM_FIRST_VALUE_TABLES 5

/* An event's payload: seven words given by the reporter. The GPU names its
 * words as below; other reporters use them as opaque words. */
typedef struct GuestRenderDiagnosticRecord {
  uint64_t code;           /* 0xFC for GP0 events, 120 for the GP1 event */
  uint64_t source_address; /* the command's guest source */
  uint64_t store_pc;       /* last guest store PC */
  uint64_t function;       /* current guest function */
  uint64_t return_address; /* guest r31 */
  uint64_t source_kind;    /* GpuGp0Source kind */
  uint64_t command;        /* opcode or GP1 word */
} GuestRenderDiagnosticRecord;

typedef struct GuestRenderNativeStreamDiagnostics {
  uint32_t version;
  uint32_t size;
  uint64_t reset_count;
  uint64_t events[GUEST_RENDER_DIAG_KINDS];
  uint64_t saturation_count;
  uint32_t first_saturated_kind;
  uint8_t reserved0[4];
  GuestRenderDiagnosticRecord first_saturation;
  GuestRenderDiagnosticRecord first_payload[GUEST_RENDER_DIAG_KINDS];
  uint8_t saturation_seen;
  uint8_t reserved1[7];
} GuestRenderNativeStreamDiagnostics;

PSX_STATIC_ASSERT(sizeof(GuestRenderNativeStreamDiagnostics) == 1184, "native stream diagnostics are 1,184 bytes");
PSX_STATIC_ASSERT(offsetof(GuestRenderNativeStreamDiagnostics, events) == 16, "event counters at 16");
PSX_STATIC_ASSERT(offsetof(GuestRenderNativeStreamDiagnostics, first_saturation) == 168, "saturation payload at 168");
PSX_STATIC_ASSERT(offsetof(GuestRenderNativeStreamDiagnostics, saturation_seen) == 1176, "saturation flag at 1176");

/* The drawing state after an E1-E6 packet, as native submission reports it. */
typedef struct GuestRenderNativeDrawState {
  uint32_t command;
  int64_t source_address; /* -1 none */
  uint32_t texpage;
  uint32_t draw_left, draw_top, draw_right, draw_bottom;
  int32_t offset_x, offset_y;
  uint32_t texture_window;
  uint32_t dither, draw_to_display, texture_disable;
  uint32_t set_mask, check_mask;
} GuestRenderNativeDrawState;

/* The per-opcode histograms, in the snapshot's order. */
#define GUEST_RENDER_HIST_NATIVE_PACKETS 0
#define GUEST_RENDER_HIST_DRAW_STATES 1
#define GUEST_RENDER_HIST_ATTRIBUTED 2
#define GUEST_RENDER_HIST_WITH_SOURCE 3
#define GUEST_RENDER_HIST_WITHOUT_SOURCE 4
#define GUEST_RENDER_HIST_GTE_FORCED 5
#define GUEST_RENDER_HIST_GTE_FIRST_ZERO 6
#define GUEST_RENDER_HIST_GTE_FIRST_SHORT 7
#define GUEST_RENDER_HIST_GTE_SECOND_SHORT 8
#define GUEST_RENDER_HIST_PLAIN 9

/* 0 counted, 8 its counter saturated, 2 a kind above 16, 1 disabled (kinds 7,
 * 14 and 15 count even then). A kind-8 note also counts kind 9. */
PSX_API uint32_t guest_render_native_stream_note_diagnostic_event(uint32_t kind,
                                                                 const GuestRenderDiagnosticRecord* payload);
/* 2 for a null record or a size below 1,184, 7 for a version other than 1;
 * else 0 (8 once a saturation was seen). */
PSX_API uint32_t guest_render_native_stream_diagnostics_snapshot(uint32_t version,
                                                                 GuestRenderNativeStreamDiagnostics* out,
                                                                 uint64_t size);
PSX_API uint32_t guest_render_native_stream_diagnostics_reset(void);
/* The count of one event kind (0 for a kind above 16). */
PSX_API uint64_t guest_render_native_stream_diagnostic_count(uint32_t kind);
PSX_API void guest_render_native_stream_note_original_draw(uint32_t opcode);
PSX_API void guest_render_native_stream_note_parser_replay_command(uint32_t opcode);
PSX_API void guest_render_native_stream_note_native_line_segment(void);
PSX_API void guest_render_native_stream_note_ui_ot_adapter(void);
PSX_API void guest_render_native_stream_note_guest_gp0_command(void);
PSX_API void guest_render_native_stream_note_shared_vram_present(void);
PSX_API void guest_render_native_stream_note_independent_vram_present(void);
PSX_API void guest_render_native_stream_note_native_list(void);
PSX_API void guest_render_native_stream_note_shared_fmv_present(uint32_t width, uint32_t height, uint32_t value);
PSX_API void guest_render_native_stream_note_independent_fmv_present(uint32_t width, uint32_t height,
                                                                     uint32_t value);
PSX_API void guest_render_native_stream_note_native_draw_source(uint32_t opcode, bool has_source);
PSX_API void guest_render_native_stream_note_gte_binding(uint32_t opcode, uint8_t first_count, uint8_t second_count,
                                                         uint8_t vertex_count, bool forced);
PSX_API void guest_render_native_stream_note_native_state(const GuestRenderNativeDrawState* state);
PSX_API void guest_render_native_stream_note_native_packet_attribution(uint32_t opcode, bool resolved,
                                                                       bool count_only, uint32_t address,
                                                                       uint32_t store_address, uint32_t caller0,
                                                                       uint32_t caller1);
PSX_API void guest_render_native_stream_note_native_packet_source(uint32_t opcode, bool resolved, bool count_only,
                                                                  uint32_t address);
PSX_API void guest_render_native_stream_note_native_packet(uint32_t opcode, bool resolved, bool count_only);
