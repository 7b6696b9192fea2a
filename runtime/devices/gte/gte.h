// The geometry engine (coprocessor 2) as generated code, the interpreter and
// the rest of the runtime reach it. The GTE has no I/O addresses and no state
// of its own that the guest can see: its 64 registers are the CPU record's
// gte_data and gte_ctrl words, saved with the CPU.
//
// Invariants: after every transfer and every command the words are in
// canonical form (16-bit registers sign- or zero-extended as the console
// reads them, SXYP equal to SXY2, IRGB and ORGB the packed IR colour, LZCR
// the count of LZCS, FLAG bits 0-11 zero). Guest thread only.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// ---- Register transfers (MFC2/SWC2, CFC2, MTC2/LWC2, CTC2) ----------------
// Reads use the low 8 bits of reg; numbers 32-255 read as 0. Writes to
// numbers 32 and above are ignored.
PSX_API uint32_t gte_read_data(PsxCpuContext* ctx, uint32_t reg);
PSX_API uint32_t gte_read_ctrl(PsxCpuContext* ctx, uint32_t reg);
PSX_API void gte_write_data(PsxCpuContext* ctx, uint32_t reg, uint32_t value);
PSX_API void gte_write_ctrl(PsxCpuContext* ctx, uint32_t reg, uint32_t value);
// Brings every GTE word of ctx into canonical form (after a savestate load
// replaced them) and invalidates the precision records kept beside them.
PSX_API void gte_canonicalize_cpu_state(PsxCpuContext* ctx);

// ---- Commands -------------------------------------------------------------
// A COP2 command word (bits 0-5 the opcode) run on the context's registers,
// then handed to the GTE timing as busy time. The tier (0-3) states how the
// guest code runs and is only recorded by attribution: gte_execute has no
// guest PC and tier 0, gte_execute_at tier 1.
PSX_API void gte_execute(PsxCpuContext* ctx, uint32_t command);
PSX_API void gte_execute_at(PsxCpuContext* ctx, uint32_t command, uint32_t pc);
PSX_API void gte_execute_at_tier(PsxCpuContext* ctx, uint32_t command, uint32_t pc, uint32_t tier);
// Commands executed since start-up (replayed ones excluded).
PSX_API uint64_t gte_get_exec_count(void);
// Brackets the replay of recorded guest code: commands in between are not
// counted, attributed or traced into the side channels. begin returns 0 when
// a replay is already open, else 1.
PSX_API int gte_replay_side_effects_begin(void);
PSX_API void gte_replay_side_effects_end(void);

// Word that no command answers to: executed without effect on any register
// (the busy time of its opcode is still charged). Counted here.
PSX_API void gte_get_unknown_command_stats(uint64_t* count, uint32_t* last_command, uint32_t* last_pc);

// ---- Precise winding of NCLIP ---------------------------------------------
// 1 when a branch-if-less-than-zero on value is taken: the precise sign when
// value is the last NCLIP result and a precise sign is known, else bit 31.
PSX_API int gte_nclip_precise_bltz(uint32_t value);
// Precise tests made, tests that fell back to the integer result, sign
// disagreements; a null pointer skips its value.
PSX_API void gte_nclip_precise_stats(uint64_t* tests, uint64_t* fallbacks, uint64_t* disagreements);

// ---- Precision timeline ---------------------------------------------------
// Everything remembered about GTE results beyond the registers: provenance
// records of projected vertices in RAM words, CPU registers and screen-FIFO
// slots, the geometry-correction grid, the PGXP tables and the precise
// winding of NCLIP.
//
// Forgets all of it at once (epochs advance, RAM-word pages are freed);
// inside a speculative window only marks the request, which the outermost
// end performs.
PSX_API void gte_precision_timeline_invalidate(void);
// Speculative windows nest around guest code run tentatively: while one is
// open nothing is recorded, the CPU taps do nothing, geometry lookups fail
// and precise word loads answer 0. Each holds one PGXP suppression level and
// one RAM-provenance speculative level. end does nothing at depth 0.
PSX_API void gte_precision_speculative_begin(void);
PSX_API void gte_precision_speculative_end(void);
// PGXP on or off.
PSX_API void gte_precision_tracking_set(int on);
// After an SWC2 stored data register reg at address: PGXP follows the word,
// and with the provenance data flow on the slot's record is copied to the
// RAM word (aligned RAM addresses only).
PSX_API void gte_precision_store_word(uint32_t address, uint32_t reg);
PSX_API void gte_precision_invalidate_word(void);  // does nothing
// The precise position and depth PGXP holds for a RAM word that still holds
// expected: 1 when a depth is known (0 inside a speculative window).
PSX_API int gte_precision_load_word(uint32_t address, uint32_t expected, int32_t* x, int32_t* y, uint16_t* depth);

// Savestate section 19 ("GTP1"): the precision timeline (projection
// counter, the precise winding of the last NCLIP, provenance records, grid
// cells) with the precise vertex block ("PGX1") at its end.
// bytes: the exact size, 0 when it cannot be written now (a speculative
// window, PGXP suppressed). write: 1 when exactly size bytes were written.
// prepare: 1 with a restore that commit makes live (or cancel drops), 0 and
// null, changing nothing, for a section that does not belong to this RAM
// size or contradicts itself. Records of a layer that is off are dropped at
// commit; commit and cancel free the restore and ignore null.
typedef struct GtePrecisionRestore GtePrecisionRestore;
PSX_API uint32_t gte_precision_snapshot_bytes(void);
PSX_API int gte_precision_snapshot_write(uint8_t* buffer, uint32_t size);
PSX_API int gte_precision_snapshot_prepare(const uint8_t* data, uint32_t size, GtePrecisionRestore** out);
PSX_API void gte_precision_snapshot_commit(GtePrecisionRestore* restore);
PSX_API void gte_precision_snapshot_cancel(GtePrecisionRestore* restore);

// ---- Native provenance -------------------------------------------------------
// Follows each projected vertex from the screen FIFO through CPU registers
// and RAM words, so that the native render path can recover, from a GPU
// packet's XY word, the projection that produced it.
typedef struct GteProjectedVertex {
  int32_t precise_x, precise_y;   // 16.16
  int32_t view_x, view_y, view_z;
  int32_t ofx, ofy;
  uint64_t projection_id;
  uint32_t value;
  int16_t h;
  uint16_t sz;
  uint8_t in_range;
} GteProjectedVertex;

// On (with RAM): the tracked word count becomes RAM size / 4; a change of
// the enabled state frees every RAM-word record. Sets the data flow too.
PSX_API void gte_native_provenance_set_enabled(int on);
PSX_API int gte_native_provenance_enabled(void);
// The CPU taps, the SWC2 copy, the range invalidation and the load work
// only with data flow on (and provenance enabled).
PSX_API void gte_native_provenance_set_dataflow(int on);
// A host predicate over guest PCs: non-zero where NCLIP takes the sign of
// the sub-pixel cross product. Null removes it.
typedef int (*GteNclipFilter)(uint32_t pc);
PSX_API void gte_native_provenance_set_render_nclip_filter(GteNclipFilter filter);

// Non-zero: generated code calls the provenance taps.
PSX_DATA int32_t g_gte_native_provenance_active;
// After ALU instructions, loads (the value as extended into the register),
// stores and COP2 transfers (value moved, guest address or 0 for moves).
PSX_API void gte_native_provenance_cpu_alu(PsxCpuContext* ctx, uint32_t insn, uint32_t result, uint32_t rs_value,
                                           uint32_t rt_value);
PSX_API void gte_native_provenance_cpu_load(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void gte_native_provenance_cpu_store(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void gte_native_provenance_cpu_cop2(PsxCpuContext* ctx, uint32_t insn, uint32_t value, uint32_t address);
// Drops provenance of RAM bytes written by other means than CPU stores; the
// bus calls it before a RAM store while MEMORY_OBSERVE_GTE_PROVENANCE is
// registered (with data flow on).
PSX_API void gte_native_provenance_invalidate_range(uint32_t address, uint32_t length);
// 1 with the projection when the aligned RAM word still holds expected and
// carries an X and a Y of one projection; in_range stays 1 only for an X in
// bits 0-15 and a Y in bits 16-31 of an unsaturated projection.
PSX_API int gte_native_provenance_load(uint32_t address, uint32_t expected, GteProjectedVertex* out);

// The projection tap: projections issued from up to 16 guest code ranges
// [start, end) are remembered by screen XY word for the current and the
// previous tap frame. A count outside 1..16 switches it off.
typedef struct GteCodeRange {
  uint32_t start, end;
} GteCodeRange;
PSX_API void gte_native_projection_tap_configure(const GteCodeRange* ranges, int32_t count);
PSX_API void gte_native_projection_tap_advance(void);
PSX_API int gte_native_projection_tap_lookup(uint32_t sxy, GteProjectedVertex* out);
