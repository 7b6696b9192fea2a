// The runtime entry points a compiled overlay shard receives through its
// overlay_init export (OverlayServiceTable, 48 pointer-sized slots; with
// overlay_abi 26 the slot order is the shard ABI), the entries that exist
// only for shards, and the interrupt gating of native overlay code: by
// default every check is made; environment switches thin them out, delay
// them by a cycle budget, keep the CD-ROM interrupt out, or add a check
// after every native call. Inside a call unit (the interpreter running
// native code as one unit) no check is made.
//
// Guest thread only. Valid C and C++: shards include it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define OVERLAY_SERVICE_SLOTS 48

typedef struct OverlayServiceTable {
  void* slot[OVERLAY_SERVICE_SLOTS];
} OverlayServiceTable;

// Slot numbers of the entries shards use most.
enum {
  OVERLAY_SVC_CALL_GUEST = 0,
  OVERLAY_SVC_IRQ_CHECK = 1,
  OVERLAY_SVC_IRQ_CHECK_AT = 2,
  OVERLAY_SVC_ADD_CYCLES = 3,
  OVERLAY_SVC_GTE_EXECUTE = 4,
  OVERLAY_SVC_SYSCALL = 5,
  OVERLAY_SVC_UNKNOWN_DISPATCH = 6,
  OVERLAY_SVC_NOTE_EXECUTION = 7,
  OVERLAY_SVC_BAD_ENTRY = 16,
};

// The widescreen hooks' slots (ws_hooks.h).
enum {
  OVERLAY_SVC_WS_BACKDROP_X = 12,
  OVERLAY_SVC_WS_X_MARGIN = 13,
  OVERLAY_SVC_WS_SPRITE_TAG = 14,
  OVERLAY_SVC_WS_BACKDROP_VALUE = 15,
  OVERLAY_SVC_WS_PLAYER_X_BOUND = 34,
  OVERLAY_SVC_WS_DEPTH_BOUND = 36,
  OVERLAY_SVC_WS_PLANE_NX = 37,
  OVERLAY_SVC_WS_XCLIP_BOUND = 38,
  OVERLAY_SVC_WS_CULL_KEEP_RESULT = 41,
  OVERLAY_SVC_WS_ASPECT_CONE_RESULT = 42,
  OVERLAY_SVC_WS_ANGLE_WIDEN = 43,
  OVERLAY_SVC_WS_SCREEN_X_BOUND = 46,
};

// Slot 45 holds the address of the PGXP routine table (pgxp.h): load,
// store, ALU, multiply/divide and COP2 taps, then a null entry.
enum { OVERLAY_SVC_PGXP_ROUTINES = 45 };

// The table as overlay_loader_init filled it.
PSX_API const OverlayServiceTable* overlay_service_table(void);

PSX_API void overlay_service_call_guest(PsxCpuContext* ctx, uint32_t target, uint32_t return_pc);
PSX_API void overlay_service_irq_check(PsxCpuContext* ctx);
PSX_API int overlay_service_irq_check_at(PsxCpuContext* ctx, uint32_t target);
PSX_API void overlay_service_add_cycles(uint32_t n);
PSX_API void overlay_service_gte_execute(PsxCpuContext* ctx, uint32_t command, uint32_t pc);
PSX_API void overlay_service_note_execution(PsxCpuContext* ctx, uint32_t address);

PSX_API void overlay_loader_set_irq_suppress(int32_t on, uint32_t rate);
PSX_API void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* rate, uint64_t* suppressed);
// Interrupt-check outcomes: in-unit, suppressed, no-pending, masked,
// not-needed, delivered.
PSX_API void overlay_loader_get_ci_skip_diag(uint64_t* in_unit, uint64_t* suppressed, uint64_t* no_pending,
                                             uint64_t* masked, uint64_t* not_needed, uint64_t* delivered);
// PSX_OVERLAY_UNIT_DEFER, read once: on unless it starts with 0, n or N.
PSX_API int overlay_unit_defer_enabled(void);
