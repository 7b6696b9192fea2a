// The guest CPU record that every generated guest function, the interpreter
// and the runtime work on, and the globals of the generated-function contract.
//
// Invariants:
// - One record for the whole run, owned by the host's start-up; its layout is
//   part of the binary interface of compiled guest code (overlay shards built
//   apart from the program include this header), so field order, widths and
//   offsets are fixed and checked below.
// - Guest thread only: nothing here is locked, and nothing is cached in host
//   registers across a return to the dispatcher.
// - The savestate CPU section is the first 524 bytes of the record's meaning:
//   gpr, pending_pc, hi, lo, cop0, gte_data, gte_ctrl as little-endian words.
//
// Valid C and C++: generated code and shards include it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

// COP0 register numbers the runtime uses.
#define PSX_COP0_SR 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14

// Scoreboard slot meaning "no register" (ld_count has 33 entries).
#define PSX_LD_NONE 32

typedef uint32_t (*PsxLoadFn)(uint32_t address);
typedef void (*PsxStore32Fn)(uint32_t address, uint32_t value);
typedef void (*PsxStore16Fn)(uint32_t address, uint16_t value);
typedef void (*PsxStore8Fn)(uint32_t address, uint8_t value);

typedef struct PsxCpuContext {
  uint32_t gpr[32];      // r0..r31
  uint32_t pending_pc;   // next guest PC or a resume label; 0 = none
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];     // by register number (12 SR, 13 CAUSE, 14 EPC)
  uint32_t gte_data[32];
  uint32_t gte_ctrl[32];
  // Memory bus entry points; loads return the value zero-extended to 32 bits.
  PsxLoadFn load32;
  PsxStore32Fn store32;
  PsxLoadFn load16;
  PsxStore16Fn store16;
  PsxLoadFn load8;
  PsxStore8Fn store8;
  uint64_t muldiv_ready_cycle;  // cycle at which the last MULT/DIV result is ready
  uint64_t gte_ready_cycle;     // cycle at which the last GTE command's result is ready
  // Load-delay scoreboard (inline helpers, timed loads, interpreter only).
  uint8_t ld_count[33];  // per register: overlap credit left by a retired load; 32 = none
  uint8_t ld_cursor;     // entry the next instruction tick consults
  uint8_t ld_last;       // target of the last load retired into the scoreboard
  uint8_t ld_pending;    // target of the load just issued, not yet retired; 32 = none
  uint32_t ld_delay;     // credit the pending load leaves when it retires
} PsxCpuContext;

PSX_STATIC_ASSERT(offsetof(PsxCpuContext, gpr) == 0, "gpr offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, pending_pc) == 128, "pending_pc offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, hi) == 132, "hi offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, lo) == 136, "lo offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, cop0) == 140, "cop0 offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, gte_data) == 268, "gte_data offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, gte_ctrl) == 396, "gte_ctrl offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, load32) == 528, "load32 offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, store32) == 536, "store32 offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, load16) == 544, "load16 offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, store16) == 552, "store16 offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, load8) == 560, "load8 offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, store8) == 568, "store8 offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, muldiv_ready_cycle) == 576, "muldiv_ready_cycle offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, gte_ready_cycle) == 584, "gte_ready_cycle offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, ld_count) == 592, "ld_count offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, ld_cursor) == 625, "ld_cursor offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, ld_last) == 626, "ld_last offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, ld_pending) == 627, "ld_pending offset");
PSX_STATIC_ASSERT(offsetof(PsxCpuContext, ld_delay) == 628, "ld_delay offset");
PSX_STATIC_ASSERT(sizeof(PsxCpuContext) == 632, "PsxCpuContext size");

// Globals of the generated-function contract (guest thread only).
PSX_DATA uint32_t g_psx_resume_seed;     // resume label for the next entered function; cleared when consumed
PSX_DATA uint32_t g_psx_last_fn_entry;   // last generated function entered at its entry
PSX_DATA int32_t g_psx_precise_slice;    // non-zero: offer every block to the precise-slice runner
PSX_DATA uint32_t g_debug_last_store_pc; // guest PC of the last store, written before every store

// Savestate CPU section (section 1 of a state image): exactly this many bytes.
#define PSX_CPU_STATE_BYTES 524
#define PSX_CPU_STATE_SECTION_ID 1

// Zeroes the record, marks no load pending and points the six memory-access
// functions at the guest memory bus.
PSX_API void psx_cpu_context_reset(PsxCpuContext* ctx);

// Writes the 524-byte CPU section of ctx into out.
PSX_API void psx_cpu_state_write(const PsxCpuContext* ctx, uint8_t out[PSX_CPU_STATE_BYTES]);

// Applies a CPU section to ctx: 1 when size is exactly 524 and the registers
// were replaced, 0 (ctx untouched) for any other size or a null argument.
// Memory pointers, ready-cycle stamps and the scoreboard are not part of it.
PSX_API int psx_cpu_state_apply(PsxCpuContext* ctx, const uint8_t* data, uint64_t size);
