// The parity trace, for comparing a run against a reference run: guest
// control transfers (dispatches, scheduler yields) with the current BIOS
// thread, two words of a chosen thread's control block, up to six watched
// guest words and who last wrote each of them. It keeps only its newest
// event and read, with their counts, and freezes at a trigger address.
//
// The host arms it at start-up from its environment switches; the BIOS
// dispatch loop, the scheduler's yield and the memory bus's RAM stores feed
// it. The bus calls parity_trace_note_write only while the trace holds its
// store-observer bit: arming sets the bit, disarming and freezing clear it.
// Emulation thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PARITY_TRACE_MAX_WATCH 6

typedef enum ParityKind {
  PARITY_KIND_DISPATCH = 0,
  PARITY_KIND_CHANGETHREAD = 1,
  PARITY_KIND_RFE = 2,
  PARITY_KIND_YIELD = 3,
  PARITY_KIND_SAVE = 4,
  PARITY_KIND_RESTORE = 5,
  PARITY_KIND_TRIGGER = 6,
} ParityKind;

typedef struct ParityTraceRecord {
  uint64_t seq;  // events (or reads) before this one
  uint32_t frame;
  uint32_t kind;
  uint64_t cycle;
  uint32_t current_tcb;
  uint32_t pc, ra, sp;
  uint32_t tcb_word_a, tcb_word_b;  // words of the filtered TCB; 0 without a filter
  uint32_t target;
  uint32_t watched[PARITY_TRACE_MAX_WATCH];
  uint32_t writer_pc[PARITY_TRACE_MAX_WATCH];
  uint64_t write_cycle[PARITY_TRACE_MAX_WATCH];
  uint32_t write_frame[PARITY_TRACE_MAX_WATCH];
  uint32_t write_tcb[PARITY_TRACE_MAX_WATCH];
} ParityTraceRecord;

// What the trace was configured with: the TCB whose switches are followed
// (0 any), the target that freezes the trace (0 none), the two TCB word
// offsets and the watched guest words.
typedef struct ParityTraceConfig {
  uint32_t thread_filter, trigger;
  int32_t tcb_offset_a, tcb_offset_b;
  uint32_t watch[PARITY_TRACE_MAX_WATCH];
  uint32_t watch_count;
} ParityTraceConfig;

// Keeps the filter, trigger and offsets and the first count (clamped to
// 0..6) watch addresses (none for a null list); clears the watches' last
// writes and the read count. Arming, freezing and the events stay.
PSX_API void parity_trace_config(int32_t thread_filter, int32_t trigger, int32_t tcb_offset_a, int32_t tcb_offset_b,
                                 const uint32_t* watch, int32_t count);
PSX_API const ParityTraceConfig* parity_trace_config_get(void);
// The stored flag (0 or 1).
PSX_API int parity_trace_arm(int on);
// Events, reads and last writes cleared, and the trace unfrozen.
PSX_API void parity_trace_reset(void);
PSX_API int parity_trace_is_armed(void);
// The stored flag itself (0 or 1; parity_trace_arm sets it), for the
// per-dispatch test that must cost one load while the trace is off.
PSX_DATA int32_t g_parity_trace_armed;
PSX_API int parity_trace_is_frozen(void);
PSX_API uint64_t parity_trace_total(void);
PSX_API uint64_t parity_trace_reads_total(void);
// "dispatch", "changethread", "rfe", "yield", "save", "restore",
// "trigger", or "?".
PSX_API const char* parity_kind_str(uint32_t kind);

// Reads a guest word for the recorder (the context passed along).
typedef uint32_t (*ParityWordReader)(void* ctx, uint32_t address);
// A control transfer of the given kind while armed and not frozen: the
// current TCB (through the word at 0x108) and the watched words are read
// through reader.
PSX_API void parity_trace_record(int32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                                 ParityWordReader reader, void* ctx);
// A guest store of width bytes at address by writer_pc: the watches it
// overlaps remember the writer.
PSX_API void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t writer_pc);
// A guest word read of a watched address (no caller in this system).
PSX_API void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t reader_pc);
// Copy the last event or read record: 1, or 0 for a null buffer, a
// capacity of 0 or none recorded.
PSX_API int parity_trace_get(ParityTraceRecord* out, int32_t capacity);
PSX_API int parity_trace_reads_get(ParityTraceRecord* out, int32_t capacity);
