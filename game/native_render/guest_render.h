// The game's native render stream and render transactions as the GPU and the
// DMA controller reach them.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/bridge/guest_render_bridge.h"
#include "runtime/core/export.h"

// Diagnostic event kinds the GPU reports (0..16 exist).
#define GUEST_RENDER_DIAG_ORIGINAL_DRAW 7
#define GUEST_RENDER_DIAG_GP0_UNIMPLEMENTED 14
#define GUEST_RENDER_DIAG_GP1_UNKNOWN 15
#define GUEST_RENDER_DIAG_KINDS 17

typedef struct GuestRenderDiagnosticRecord {
  uint32_t code;            // 0xFC for GP0 events, 120 for the GP1 event
  uint32_t source_address;  // the command's guest source
  uint32_t store_pc;        // last guest store PC
  uint32_t function;        // current guest function
  uint32_t return_address;  // guest r31
  uint32_t source_kind;     // GpuGp0Source kind
  uint32_t command;         // opcode or GP1 word
} GuestRenderDiagnosticRecord;

// 1 while the native render stream is on (GP0 words then go to native
// submission instead of the GP0 parser). The flag holds the same answer for
// the per-word test of the GP0 port.
PSX_API int guest_render_native_stream_enabled(void);
PSX_DATA int32_t g_guest_render_native_stream_on;
PSX_API int guest_render_native_stream_shared_packet_bindings_enabled(void);
PSX_API void guest_render_native_stream_clear(void);
PSX_API void guest_render_native_stream_release_reservation(uint32_t reservation_id);
// 0 counted, 1 stream disabled (kinds 7, 14 and 15 are counted even then),
// 2 unknown kind, 8 the kind's counter is saturated. The first record of each
// kind is kept.
PSX_API int guest_render_native_stream_note_diagnostic_event(uint32_t kind, const GuestRenderDiagnosticRecord* record);
PSX_API uint64_t guest_render_native_stream_diagnostic_count(uint32_t kind);
PSX_API void guest_render_native_stream_note_original_draw(uint32_t opcode);
// Counts a native display list executed outside the stream.
PSX_API void guest_render_native_stream_note_native_list(void);

// Transaction states of the snapshot.
#define GUEST_RENDER_TX_IDLE 0
#define GUEST_RENDER_TX_ACTIVE 1
#define GUEST_RENDER_TX_COMMITTED 2
#define GUEST_RENDER_TX_FINISHED 3

typedef struct GuestRenderTransactionSnapshot {
  uint32_t state;
  uint32_t observation_reason;
  uint32_t result_code;
  uint32_t detail0;
  uint32_t detail1;
} GuestRenderTransactionSnapshot;

PSX_DATA uint32_t g_guest_render_transaction_deferred_active;

// 3 for a null record; otherwise fills it and returns 0.
PSX_API int guest_render_transaction_snapshot(GuestRenderTransactionSnapshot* out);
// 2 abandoned so the guest may observe, 4 none executing, 3 reason outside 1..19.
PSX_API int guest_render_transaction_abort_before_observation(uint32_t reason);
// 0 the deferred transaction becomes a retry at the sequence, 4 discarded.
PSX_API int guest_render_transaction_seal_deferred_retry(uint64_t sequence);
PSX_API void guest_render_transaction_invalidate_deferred(void);

// The transaction builder's pending staged draws: two identifiers and the
// number of draws pending.
typedef struct GuestRenderTransactionPending {
  uint64_t id0;
  uint64_t id1;
  uint64_t pending;
} GuestRenderTransactionPending;
// 0 with the set filled; 3 for a null record.
PSX_API int guest_render_transaction_pending_snapshot(GuestRenderTransactionPending* out);
// Drops the pending staged draws.
PSX_API void guest_render_transaction_clear_pending(void);

// The native stream's staging store as native GP0 submission and the
// preflight reach it. Records are the GPU's (runtime/gpu/native/).
typedef struct GpuSemanticDraw GpuSemanticDraw;
typedef struct GpuNativePacketIdentity GpuNativePacketIdentity;

// The native stream's answer about the last reservation attempt.
typedef struct GuestRenderReserveDiagnostic {
  uint64_t identity_matches;
  uint64_t staged_entries;
  uint64_t draw_matches;
  uint64_t key[2];  // of the entry found
} GuestRenderReserveDiagnostic;

// The drawing state after an E1-E6 packet, as native submission reports it.
typedef struct GuestRenderNativeState {
  uint32_t command;
  int64_t source_address;  // -1 none
  uint32_t texpage;
  uint32_t draw_left, draw_top, draw_right, draw_bottom;
  int32_t offset_x, offset_y;
  uint32_t texture_window;
  uint32_t dither, draw_to_display, texture_disable;
  uint32_t set_mask, check_mask;
} GuestRenderNativeState;

// The writer stamp the stream's source-writer observer gives the address
// (0 without one or while the stream is off); out gets the pair.
PSX_API uint64_t guest_render_native_stream_source_writer(uint32_t address, uint64_t out[2], uint64_t second);
// 0 reserved (handle and staged draw copied out), 1 stream off, 2 bad
// arguments, 3 over 4,096 entries, 6 no staged entry matches, 8 faulted.
PSX_API int guest_render_native_stream_reserve_exact(uint64_t reservation_id, const GpuNativePacketIdentity* identity,
                                                     const GpuSemanticDraw* decoded, uint64_t out_handle[2],
                                                     GpuSemanticDraw* out_draw);
// Non-zero when the miss resolver produced a draw for an unreserved packet.
PSX_API int guest_render_native_stream_resolve_active_miss(const GpuNativePacketIdentity* identity,
                                                           const GpuSemanticDraw* decoded, uint64_t out_handle[2],
                                                           GpuSemanticDraw* out_draw);
// 1 when exactly one staged, unreserved entry matches; its key is copied out.
PSX_API int guest_render_native_stream_match_exact(const GpuNativePacketIdentity* identity,
                                                   const GpuSemanticDraw* decoded, uint64_t out_key[2]);
// 0 consumed (draw copied out), 1 off or bad arguments, 6 not found, 8 faulted.
PSX_API int guest_render_native_stream_consume_exact(const uint64_t key[2], uint32_t guest_address,
                                                     GpuSemanticDraw* out_draw);
// 0 found with a draw equal to expected (copied out), 6 not found, 8 faulted.
PSX_API int guest_render_native_stream_consume_reserved(uint64_t reservation_id, const uint64_t handle[2],
                                                        const uint64_t key[2], const GpuSemanticDraw* expected,
                                                        GpuSemanticDraw* out_draw);
// 0 accepted, 1 off, 2 invalid, 5 already consumed.
PSX_API int guest_render_native_stream_note_resolved_consumed(const uint64_t handle[2], const uint64_t key[2],
                                                              uint32_t guest_address, const GpuSemanticDraw* draw);
PSX_API void guest_render_native_stream_reserve_diagnostic(GuestRenderReserveDiagnostic* out);
PSX_API void guest_render_native_stream_note_gte_binding(uint32_t command, uint32_t bound, uint32_t precise,
                                                         uint32_t vertices, int complete);
PSX_API void guest_render_native_stream_note_native_packet_attribution(uint32_t command, int had_draw,
                                                                       int performed, int64_t source_address,
                                                                       uint32_t store_pc, uint32_t function,
                                                                       uint32_t return_address);
PSX_API void guest_render_native_stream_note_native_draw_source(uint32_t command, int staged);
PSX_API void guest_render_native_stream_note_native_state(const GuestRenderNativeState* state);
PSX_API void guest_render_native_stream_note_rasterized(uint64_t key0, uint64_t key1, uint32_t guest_address,
                                                        const GpuSemanticDraw* draw);
PSX_API void guest_render_native_stream_note_native_line_segment(void);

// A block of guest commands offered to the transaction builder as one
// guest command list: one record per packet, the words read once.
typedef struct GuestRenderCommandRecord {
  uint32_t kind;  // GUEST_RENDER_RECORD_*
  uint64_t block_start;
  uint32_t guest_address;
  uint64_t list_head;
  uint64_t previous;  // all ones for the first
  uint64_t next;      // all ones for the last
  uint64_t index;
  uint64_t first_word;  // in the offer's word buffer
  uint64_t word_count;
} GuestRenderCommandRecord;

#define GUEST_RENDER_RECORD_LIST 0u
#define GUEST_RENDER_RECORD_BLOCK 1u

typedef struct GuestRenderTransactionOffer GuestRenderTransactionOffer;
struct GuestRenderTransactionOffer {
  uint64_t id0, id1;  // of the pending set
  uint64_t vram_serial;
  uint32_t start_address;
  const GuestRenderCommandRecord* records;
  uint64_t record_count;
  const uint32_t* words;
  uint64_t word_count;
  // The GPU's render-transaction checkpoint (1 done, 0 refused).
  int (*checkpoint_begin)(const void* owner, uint64_t a, uint64_t b);
  int (*checkpoint_rollback)(const void* owner, uint64_t a, uint64_t b);
  int (*checkpoint_commit)(const void* owner, uint64_t a, uint64_t b);
  // One record's words to GP0 with its draw material captured (48 bytes
  // and a seen flag out); 1 done.
  int (*captured_replay)(const GuestRenderCommandRecord* record, const uint32_t* words, uint64_t count,
                         uint8_t* material, uint8_t* seen);
  // One record's words to GP0 with drawing suppressed; 1 done.
  int (*suppressed_replay)(const GuestRenderCommandRecord* record, const uint32_t* words, uint64_t count);
  // Hands a record's 48-byte material to the render baseline.
  void (*note_material)(const GuestRenderCommandRecord* record, const uint8_t* material);
  // Every record to GP0 in order; 1 when all were replayed.
  int (*fallback_replay)(const GuestRenderTransactionOffer* offer);
};

// The limits of one offered command list: 32,768 words, 4,096 commands.
PSX_API uint32_t guest_render_transaction_word_capacity(void);
PSX_API uint32_t guest_render_transaction_command_capacity(void);
// Executes the pending staged draws against the offered list: 0 consumed,
// 9 replay wanted, other codes the builder's.
PSX_API int guest_render_transaction_execute_pending(const GuestRenderTransactionOffer* offer);
PSX_API int guest_render_transaction_replay_material_capture_active(void);
// Records one replayed command's material (at most 4,096); 1 kept.
PSX_API int guest_render_transaction_note_replay_material(const GuestRenderCommandRecord* record,
                                                          const uint8_t* material);
