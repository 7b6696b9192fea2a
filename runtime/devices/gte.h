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
// After an SWC2 stored data register reg at address.
PSX_API void gte_precision_store_word(uint32_t address, uint32_t reg);
// Forgets every precision record kept about GTE results.
PSX_API void gte_precision_timeline_invalidate(void);

// Savestate section 19 ("GTP1"): the precision timeline (projection
// counter, the precise winding of the last NCLIP, provenance records, grid
// cells) with the precise vertex block ("PGX1") at its end.
// bytes: the exact size, 0 when it cannot be written now. write: 1 when
// exactly size bytes were written. prepare: 1 with a restore that commit
// makes live (or cancel drops), 0 and null, changing nothing, for a section
// that does not belong to this RAM size or contradicts itself. Records of a
// layer that is not tracking are dropped at commit; commit and cancel free
// the restore and ignore null.
typedef struct GtePrecisionRestore GtePrecisionRestore;
PSX_API uint32_t gte_precision_snapshot_bytes(void);
PSX_API int gte_precision_snapshot_write(uint8_t* buffer, uint32_t size);
PSX_API int gte_precision_snapshot_prepare(const uint8_t* data, uint32_t size, GtePrecisionRestore** out);
PSX_API void gte_precision_snapshot_commit(GtePrecisionRestore* restore);
PSX_API void gte_precision_snapshot_cancel(GtePrecisionRestore* restore);

// ---- Native provenance taps -----------------------------------------------
// Non-zero: generated code and the interpreter call the provenance taps.
PSX_DATA int32_t g_gte_native_provenance_active;
PSX_API void gte_native_provenance_cpu_alu(PsxCpuContext* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
PSX_API void gte_native_provenance_cpu_load(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void gte_native_provenance_cpu_store(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void gte_native_provenance_cpu_cop2(PsxCpuContext* ctx, uint32_t insn, uint32_t a, uint32_t b);
// Drops provenance of overwritten RAM bytes; the bus calls it before a RAM
// store while MEMORY_OBSERVE_GTE_PROVENANCE is registered.
PSX_API void gte_native_provenance_invalidate_range(uint32_t address, uint32_t length);

// ---- Widescreen ------------------------------------------------------------
// The dome call sites of the widescreen correction: at most 32, stored
// masked to their physical form. gte_ws_dome_site_count reports how many.
// RTPS and RTPT report their projections to the widescreen layer's frame
// state while this is on (start-up turns it on once the layer is configured).
PSX_API void gte_ws_count_projections(int on);
PSX_API void gte_ws_configure_dome_sites(const uint32_t* addresses, int32_t count);
PSX_API int32_t gte_ws_dome_site_count(void);
PSX_API uint32_t gte_ws_dome_site(int32_t index);  // 0 outside the stored sites
