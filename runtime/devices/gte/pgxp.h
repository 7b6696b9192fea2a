// Precise vertex tracking (PGXP): the sub-pixel coordinates the GTE
// computed, kept beside every 32-bit value that may carry a projected
// screen position, so that the GPU can draw the vertex where the GTE put it
// (geometry correction) and texture it in perspective (its depth).
//
// A record per RAM word (2,097,152 of them, 40 MiB, allocated zeroed on the
// first enable and kept), per scratchpad word (256), per CPU register (r0
// to r31, HI, LO) and per GTE data register (SXY0-SXYP are 12-15): the 16.16
// coordinates of its low and high halves, the depth SZ3, valid flags (bit 0
// low half, bit 1 high half, bit 2 depth), the value it describes and the
// generation it was written in. A record counts only in the current
// generation; advancing it makes every record stale at once, and only its
// wrap clears the tables. A half stays precise only while its 16 bits are
// unchanged.
//
// The values travel through the GTE transfers and the SWC2 hook (generated
// code and the interpreter), and through CPU registers and ALU operations
// only in the interpreter, which calls the five CPU taps below. With CPU
// mode off only plain copies carry precision; with it on, immediate adds,
// shifts by 16 and OR/ADD/SUB combinations of halves do too.
//
// Savestate block (the end of section 19): "PGX1", u32 version 1, u32 RAM
// word count, u32 record count K, then K records of 20 bytes: u32 index,
// s32 low precise, s32 high precise, u16 depth, u16 flags, u32 value.
// Indices: a RAM word, then RAM word count + i for scratchpad word i
// (0-255), + 256 + r for CPU record r (0-33), + 290 + n for GTE data
// register n (0-31), strictly increasing.
//
// Guest thread only. Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#define PGXP_BLOCK_HEADER_BYTES 16u
#define PGXP_BLOCK_RECORD_BYTES 20u

// The interpreter's one test before its precision taps: bit 0 the
// provenance data flow, bit 1 PGXP active (enabled and not suppressed).
PSX_DATA int32_t g_interp_precision_taps;

// On allocates the RAM table (when that fails PGXP stays off); a change
// advances the generation (deferred while suppressed).
PSX_API void pgxp_set_enabled(int on);
PSX_API int pgxp_enabled(void);
PSX_API int pgxp_set_cpu_mode(int on);  // returns the stored 0 or 1
PSX_API int pgxp_cpu_mode(void);
// The largest fraction a precise position may be from its integer vertex;
// negative switches the check off.
PSX_API void pgxp_set_tolerance(float tolerance);
PSX_API float pgxp_tolerance(void);
// Suppression levels nest; while one is open the taps do nothing and an
// invalidation waits for the last end.
PSX_API void pgxp_suppress_begin(void);
PSX_API void pgxp_suppress_end(void);
PSX_API void pgxp_invalidate_all(void);
// Ten counters, in this order: vertex queries, PGXP hits, geometry hits,
// misses, record mismatches, position mismatches, tolerance rejects, hits
// with depth, SXY pushes, GTE stores to memory. Null does nothing.
PSX_API void pgxp_get_stats(uint64_t out[10]);

// The CPU taps of the interpreter (instruction word and its operands: for
// ALU instructions the result, then rs and rt, except shifts, which pass the
// shifted rt value first and the shift amount second).
PSX_API void psx_pgxp_load(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void psx_pgxp_store(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void psx_pgxp_cop2(PsxCpuContext* ctx, uint32_t insn, uint32_t value, uint32_t address);
PSX_API void psx_pgxp_alu(PsxCpuContext* ctx, uint32_t insn, uint32_t result, uint32_t rs_value, uint32_t rt_value);
PSX_API void psx_pgxp_muldiv(PsxCpuContext* ctx, uint32_t insn, uint32_t hi, uint32_t lo);

// The GTE's side: a projection pushed into the screen FIFO (16.16, clamped
// to -0x10000000..0x0FFFFFFF), a plain value written into a data register,
// and an SWC2 of a data register to address.
PSX_API void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t sz3, uint32_t sxy2);
PSX_API void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
PSX_API void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
// The precise position of SXY0-SXYP (index 0-3) when both halves are known;
// with check on the record must describe expected.
PSX_API int pgxp_get_gte_sxy(int index, int32_t* x, int32_t* y);
PSX_API int pgxp_get_gte_sxy_checked(int index, uint32_t expected, int check, int32_t* x, int32_t* y);
// The position of a GPU vertex word read from address (0xFFFFFFFF when not
// known) with integer position (x, y): 2 from PGXP (with its depth), 1 from
// the geometry grid, 0 the integer position (x << 16, y << 16). A candidate
// must round to (x, y) and lie within the tolerance.
PSX_API int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x,
                                    int32_t* out_y, uint16_t* out_depth);
// The precise position of a RAM or scratchpad word that holds expected:
// writes it and returns 1 when its depth is known (0 with the position alone);
// 0 without writing when nothing matches.
PSX_API int pgxp_load_precise_word(uint32_t address, uint32_t expected, int32_t* x, int32_t* y, uint16_t* depth);

typedef struct PgxpPreparedBlock PgxpPreparedBlock;
// The block's size: 0 while suppressed, 16 (no records) while disabled.
PSX_API uint32_t pgxp_snapshot_bytes(void);
// 1 when exactly size bytes were written; 0 for a null buffer, a size below
// 16 or another size, or while suppressed.
PSX_API int pgxp_snapshot_write(uint8_t* buffer, uint32_t size);
// 1 with a prepared block, 0 and null for a block of another RAM size, a
// length that does not match its count, indices out of order or range, a
// record without a valid half, or while suppressed.
PSX_API int pgxp_snapshot_prepare(const uint8_t* data, uint32_t size, PgxpPreparedBlock** out);
// Makes every record stale and writes the saved ones back (while enabled);
// frees the block. Null does nothing.
PSX_API void pgxp_snapshot_commit(PgxpPreparedBlock* block);
PSX_API void pgxp_snapshot_cancel(PgxpPreparedBlock* block);

// For tests: a screen-FIFO record written directly (flags 7 with a depth,
// else 3; current generation when current is on, else 0) and read back
// (valid: current with a half bit); the generation, suppression depth and
// active flag.
PSX_API void pgxp_test_seed_gte_sxy(int index, uint32_t value, int32_t x, int32_t y, uint16_t depth, int current);
PSX_API int pgxp_test_get_gte_sxy(int index, uint32_t* value, int32_t* x, int32_t* y, uint16_t* depth, int* valid);
PSX_API uint32_t pgxp_test_generation(void);
PSX_API void pgxp_test_set_generation(uint32_t generation);
PSX_API uint32_t pgxp_test_suppress_depth(void);
PSX_API int pgxp_test_active(void);
