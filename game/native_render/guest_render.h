// The game's native render stream, its diagnostics and the render
// transactions as the GPU and the DMA controller reach them.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "runtime/core/export.h"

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
