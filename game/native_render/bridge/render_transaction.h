/* Render transactions: one guest GPU command list (what one DMA channel 2
 * transfer hands the GPU) run as one renderer transaction. Commands with a
 * staged native draw are drawn natively, the others the original way
 * through the caller, with an ordering barrier before every command and
 * after the last. The result commits only at present and swap; when the
 * guest observes the GPU first the transaction is rolled back, the caller's
 * checkpoint restored and the list replayed originally, so the guest sees
 * what the original rendering gives. A GPUSTAT abort may keep the rendered
 * result as a deferred candidate that the next present commits when the
 * visual and the VRAM serial are unchanged.
 *
 * Results: 0 success, 1 committed, 2 aborted before observation, 3 invalid,
 * 4 wrong state, 5 capacity, 6 word layout, 7 index, 8 chain or repeated id,
 * 9 no match, 10 ambiguous match, 11 visual id, 12 VRAM serial, 13 renderer,
 * 14 original command, 15 native command, 16 swap, 17 checkpoint begin,
 * 18 checkpoint rollback, 19 checkpoint commit, 20 original replay,
 * 21 committed with saturated counters, 22 renderer rollback.
 *
 * Guest thread only; static storage. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"

typedef struct GrPresentRequest GrPresentRequest;

#define GUEST_RENDER_TRANSACTION_COMMANDS 4096
#define GUEST_RENDER_TRANSACTION_WORDS 32768
#define GUEST_RENDER_TRANSACTION_DRAWS 4096
/* The material fields of a GpuSemanticDraw: texture page word to check mask. */
#define GUEST_RENDER_TRANSACTION_MATERIAL_BYTES 48

typedef enum GuestRenderObservationReason {
  GUEST_RENDER_OBSERVE_NONE = 0,
  GUEST_RENDER_OBSERVE_GP1 = 1,
  GUEST_RENDER_OBSERVE_GPUSTAT = 2,
  GUEST_RENDER_OBSERVE_GPUREAD = 3,
  GUEST_RENDER_OBSERVE_DMA2_GPU_TO_RAM = 4,
  GUEST_RENDER_OBSERVE_DELAYED_COMPLETION = 5,
  GUEST_RENDER_OBSERVE_IRQ = 6,
  GUEST_RENDER_OBSERVE_LATE_MMIO = 7,
  GUEST_RENDER_OBSERVE_SECOND_LIST = 8,
  GUEST_RENDER_OBSERVE_LATE_COMMAND = 9,
  GUEST_RENDER_OBSERVE_VISUAL_ID_CHANGED = 10,
  GUEST_RENDER_OBSERVE_VRAM_SERIAL_CHANGED = 11,
  GUEST_RENDER_OBSERVE_COMPATIBILITY_FAILURE = 12,
  GUEST_RENDER_OBSERVE_TARGET_SIDE_EFFECTS_FAILURE = 13,
  GUEST_RENDER_OBSERVE_BACKEND_FAILURE = 14,
  GUEST_RENDER_OBSERVE_BACKEND_PRESENT_FAILURE = 15,
  GUEST_RENDER_OBSERVE_CHECKPOINT_BEGIN_FAILURE = 16,
  GUEST_RENDER_OBSERVE_CHECKPOINT_ROLLBACK_FAILURE = 17,
  GUEST_RENDER_OBSERVE_CHECKPOINT_COMMIT_FAILURE = 18,
  GUEST_RENDER_OBSERVE_CALLER_ABORT = 19,
  GUEST_RENDER_OBSERVE_BACKEND_ROLLBACK_FAILURE = 20,
} GuestRenderObservationReason;

/* Command kinds; the DMA paths give list (1) or block (2). */
#define GUEST_RENDER_RECORD_LIST 1u
#define GUEST_RENDER_RECORD_BLOCK 2u

typedef struct GuestRenderTransactionCommand {
  uint32_t kind; /* at most 2 */
  uint64_t list_base;
  uint64_t command_id; /* the first word's guest address; unique in the list */
  uint64_t block_base;
  uint64_t previous_id; /* all ones for the first */
  uint64_t next_id;     /* all ones for the last */
  uint64_t index;
  uint64_t word_offset;
  uint64_t word_count;
} GuestRenderTransactionCommand;

typedef struct GuestRenderTransactionCommandList {
  uint64_t scene_id, state_id;
  uint64_t vram_serial;
  uint64_t list_base;
  const GuestRenderTransactionCommand* commands;
  uint64_t command_count;
  const uint32_t* words;
  uint64_t word_count;
  uint8_t complete;
} GuestRenderTransactionCommandList;

typedef bool (*GuestRenderTransactionMatcher)(const GuestRenderTransactionCommand* command);

typedef struct GuestRenderTransactionDraw {
  GuestRenderTransactionMatcher matcher; /* or a command id, never both */
  GpuSemanticDraw draw;
  uint8_t has_command_id;
  uint64_t command_id;
} GuestRenderTransactionDraw;

typedef struct GuestRenderTransactionReplay {
  uint64_t scene_id, state_id;
  uint64_t vram_serial;
  uint64_t list_base;
  const GuestRenderTransactionCommand* commands;
  uint64_t command_count;
  const uint32_t* words;
  uint64_t word_count;
} GuestRenderTransactionReplay;

typedef bool (*GuestRenderOriginalCommandFn)(const GuestRenderTransactionCommand* command, const uint32_t* words,
                                             uint64_t word_count, uint8_t* out_material, bool* out_produced,
                                             void* user);
typedef bool (*GuestRenderNativeCommandFn)(const GuestRenderTransactionCommand* command, const uint32_t* words,
                                           uint64_t word_count, void* user);
typedef void (*GuestRenderMaterialFn)(const GuestRenderTransactionCommand* command, const uint8_t* material,
                                      void* user);
/* resume is 1 when a deferred transaction resumes. */
typedef bool (*GuestRenderCheckpointBeginFn)(uint64_t scene_id, uint64_t state_id, uint64_t vram_serial, void* user,
                                             bool resume);
typedef bool (*GuestRenderCheckpointFn)(uint64_t scene_id, uint64_t state_id, uint64_t vram_serial, void* user);
typedef bool (*GuestRenderOriginalReplayFn)(const GuestRenderTransactionReplay* replay, void* user);

/* The caller's callbacks of one transaction. */
typedef struct GuestRenderTransactionCallbacks {
  GuestRenderOriginalCommandFn original_command; /* needed only for commands without a draw */
  void* original_command_user;
  GuestRenderNativeCommandFn native_command;
  void* native_command_user;
  GuestRenderMaterialFn material;
  void* material_user;
  GuestRenderCheckpointBeginFn checkpoint_begin;
  GuestRenderCheckpointFn checkpoint_rollback;
  GuestRenderCheckpointFn checkpoint_commit;
  void* checkpoint_user;
  GuestRenderOriginalReplayFn original_replay;
  void* original_replay_user;
} GuestRenderTransactionCallbacks;

typedef struct GuestRenderTransactionPendingRequest {
  const GuestRenderTransactionCommandList* list;
  uint64_t scene_id, state_id, vram_serial; /* must equal the list's */
  GuestRenderTransactionCallbacks callbacks;
} GuestRenderTransactionPendingRequest;

typedef struct GuestRenderTransactionRequest {
  const GuestRenderTransactionCommandList* list;
  const GuestRenderTransactionDraw* draws;
  uint64_t draw_count;
  uint64_t scene_id, state_id, vram_serial;
  GuestRenderTransactionCallbacks callbacks;
} GuestRenderTransactionRequest;

typedef struct GuestRenderTransactionStageResult {
  uint32_t result;
  uint64_t offset; /* byte offset of the staged record in the pending builder */
} GuestRenderTransactionStageResult;

typedef struct GuestRenderTransactionPending {
  uint64_t scene_id, state_id;
  uint64_t count;
} GuestRenderTransactionPending;

typedef struct GuestRenderTransactionDeferred {
  uint64_t scene_id, state_id;
  uint64_t sealed_serial;
  uint64_t staged_draws;
  uint8_t valid; /* only once sealed */
} GuestRenderTransactionDeferred;

/* Snapshot states. */
#define GUEST_RENDER_TX_IDLE 0
#define GUEST_RENDER_TX_ACTIVE 1
#define GUEST_RENDER_TX_COMMITTED 2
#define GUEST_RENDER_TX_FINISHED 3

typedef struct GuestRenderTransactionSnapshot {
  uint32_t state;
  uint32_t ending_reason;
  uint32_t result;
  uint32_t last_renderer_status;
  uint32_t last_rollback_status;
  uint64_t scene_id, state_id;
  uint64_t vram_serial;
  uint64_t command_count;
  uint64_t bound_draws;
  uint64_t committed_transactions;
  uint64_t committed_draws;
} GuestRenderTransactionSnapshot;

/* 1 while a transaction is executed and waits for present, or a deferred
 * one is resumed: the GP0 port's per-word test. */
PSX_DATA uint32_t g_guest_render_transaction_deferred_active;

PSX_API GuestRenderTransactionStageResult guest_render_transaction_stage_exact(uint64_t scene_id, uint64_t state_id,
                                                                               uint64_t command_id,
                                                                               const GpuSemanticDraw* draw);
PSX_API uint32_t guest_render_transaction_pending_snapshot(GuestRenderTransactionPending* out);
PSX_API void guest_render_transaction_clear_pending(void);
PSX_API uint32_t guest_render_transaction_execute(const GuestRenderTransactionRequest* request);
PSX_API uint32_t guest_render_transaction_execute_pending(const GuestRenderTransactionPendingRequest* request);
/* 2 aborted, 4 nothing executed, 3 a reason outside 1..19. */
PSX_API uint32_t guest_render_transaction_abort_before_observation(uint32_t reason);
/* The caller of execute_pending, right after a run that left the transaction
   waiting for its present: the VRAM serial the list's own commands brought
   the GPU to. The present then compares the host's serial with it, so only
   a VRAM change after the list ends the transaction. 0, or 4 when no run is
   waiting (or a deferred transaction was resumed). */
PSX_API uint32_t guest_render_transaction_note_run_serial(uint64_t vram_serial);
PSX_API uint32_t guest_render_transaction_seal_deferred_retry(uint64_t vram_serial);
PSX_API uint32_t guest_render_transaction_deferred_snapshot(GuestRenderTransactionDeferred* out);
PSX_API void guest_render_transaction_invalidate_deferred(void);
PSX_API uint32_t guest_render_transaction_begin_deferred(uint64_t scene_id, uint64_t state_id, uint64_t vram_serial);
PSX_API uint32_t guest_render_transaction_present(uint64_t scene_id, uint64_t state_id, uint64_t vram_serial,
                                                  const GrPresentRequest* present);
PSX_API uint32_t guest_render_transaction_post_swap_success(void);
PSX_API uint32_t guest_render_transaction_post_swap_failure(bool rollback_handled);
PSX_API bool guest_render_transaction_note_replay_material(const GuestRenderTransactionCommand* command,
                                                           const uint8_t* material);
PSX_API bool guest_render_transaction_replay_material_capture_active(void);
PSX_API uint32_t guest_render_transaction_snapshot(GuestRenderTransactionSnapshot* out);
PSX_API const GuestRenderTransactionCommandList* guest_render_transaction_process_owner(void);
PSX_API uint32_t guest_render_transaction_command_capacity(void);
PSX_API uint32_t guest_render_transaction_word_capacity(void);
PSX_API uint32_t guest_render_transaction_binding_capacity(void);
PSX_API uint32_t guest_render_transaction_pending_capacity(void);
PSX_API const char* guest_render_transaction_observation_reason_name(uint32_t reason);
