// Precise vertex tracking (PGXP): the sub-pixel coordinates the GTE
// computed, kept beside the 32-bit values that carry screen positions.
// Nothing switches it on in this build yet: it stays disabled, keeps no
// tables and answers every lookup with "nothing known". What it already has
// is its savestate block, the end of section 19:
//
//   "PGX1", u32 version 1, u32 RAM word count, u32 record count K, then K
//   records of 20 bytes: u32 index, s32 low precise, s32 high precise,
//   u16 depth, u16 flags, u32 value. Indices: a RAM word, then RAM word
//   count + i for scratchpad word i (0-255), + 256 + r for CPU record r
//   (0-33), + 290 + n for GTE data register n (0-31), strictly increasing.
//
// Guest thread only.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define PGXP_BLOCK_HEADER_BYTES 16u
#define PGXP_BLOCK_RECORD_BYTES 20u

typedef struct PgxpPreparedBlock PgxpPreparedBlock;

// The block's size: 0 while suppressed, 16 (no records) while disabled.
PSX_API uint32_t pgxp_snapshot_bytes(void);
// 1 when exactly size bytes were written; 0 for a null buffer, a size below
// 16 or another size, or while suppressed.
PSX_API int pgxp_snapshot_write(uint8_t* buffer, uint32_t size);
// 1 with a prepared block, 0 and null for a block of another RAM size, a
// length that does not match its count, indices out of order or range, or a
// record without a valid half.
PSX_API int pgxp_snapshot_prepare(const uint8_t* data, uint32_t size, PgxpPreparedBlock** out);
// Makes every record stale and writes the saved ones back (when tracking);
// frees the block. Null does nothing.
PSX_API void pgxp_snapshot_commit(PgxpPreparedBlock* block);
PSX_API void pgxp_snapshot_cancel(PgxpPreparedBlock* block);
// The generation that makes records current; a commit advances it.
PSX_API uint32_t pgxp_test_generation(void);
