// The compiled main executable: the generated glue that finds the generated
// function for a guest address in the executable's text and runs it, but
// only while the code belongs to the loaded game (identity gate) and its
// bytes in RAM are unchanged. Each build's glue instantiates PsxGameCompiled
// with its own tables; a build without game code has empty tables and
// declines every address.
//
// Tables: an entry index of u16 per guest word from index_lo (0 = no
// compiled entry, else a 1-based row number); rows in ascending address
// order, one per function entry (label 0) and per resume label (label =
// address); one code range per generated function, shared by its rows.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu/call_memo.h"
#include "runtime/core/code_range.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/export.h"
#include "runtime/core/kernel/vsync_query_hle.h"
#include "runtime/disc/game_identity.h"

typedef struct PsxGameEntryRow {
  uint32_t addr;         // guest address (KSEG0)
  uint32_t label;        // 0 for a function entry, else the resume label
  uint32_t first_range;  // first PsxCodeRange guarding the entry
  uint32_t range_count;  // 0 = never dispatched
  PsxGuestFn fn;
} PsxGameEntryRow;

PSX_STATIC_ASSERT(sizeof(PsxGameEntryRow) == 24, "game entry row is 24 bytes");

// Exported by the generated glue.
PSX_API int psx_game_address_in_text(uint32_t address);
PSX_API int psx_game_is_function_entry(uint32_t address);
PSX_API int psx_game_text_native_ok(uint32_t address);
PSX_API int psx_game_text_native_ok_full(uint32_t address);
// 1 = handled (the function ran, or an interrupt was delivered instead), 0 =
// not compiled or not allowed.
PSX_API int psx_dispatch_game_compiled(PsxCpuContext* ctx, uint32_t address);
// The same, for a caller that has just had psx_game_text_native_ok(address)
// answer 1 with nothing run since: the text guard is not asked again.
PSX_API int psx_dispatch_game_compiled_text_ok(PsxCpuContext* ctx, uint32_t address);

// The identity the compiled code was translated for, and the executable text
// it was translated from: its KSEG0 address, size (0 without a game) and
// SHA-256, so that a different revision of the game can be refused.
PSX_DATA const PsxGameIdentity psx_game_compiled_identity;
PSX_DATA const uint32_t psx_game_compiled_text_address;
PSX_DATA const uint32_t psx_game_compiled_text_size;
PSX_DATA const uint8_t psx_game_compiled_text_sha256[32];

#ifdef __cplusplus
// T: text_lo and text_size (physical text window), index_lo (physical) and
// index_count, index, rows, ranges.
template <class T>
struct PsxGameCompiled {
  static int address_in_text(uint32_t a) { return (a & 0x1FFFFFFFu) - T::text_lo < T::text_size; }

  // 1-based row number of an aligned address, 0 for none.
  static uint32_t row_number(uint32_t a) {
    const uint32_t off = (a & 0x1FFFFFFFu) - T::index_lo;
    if ((a & 3) || off >= T::index_count * 4u) return 0;
    return T::index[off >> 2];
  }

  static int is_function_entry(uint32_t a) { return row_number(a) != 0; }

  static const PsxGameEntryRow* guarded_row(uint32_t a) {
    if (!address_in_text(a)) return nullptr;
    const uint32_t n = row_number(a);
    if (!n || !T::rows[n - 1].range_count) return nullptr;
    return &T::rows[n - 1];
  }

  static int text_native_ok(uint32_t a) {
    const PsxGameEntryRow* r = guarded_row(a);
    return r ? dirty_ram_text_native_ok_ranges_from(a, T::ranges + r->first_range, r->range_count) : 0;
  }

  static int text_native_ok_full(uint32_t a) {
    const PsxGameEntryRow* r = guarded_row(a);
    return r ? dirty_ram_text_native_ok_ranges(T::ranges + r->first_range, r->range_count) : 0;
  }

  // The compiled record binds to the build identity and then passes the gate
  // for good (the reference never changes once bound), so one success is
  // remembered.
  static int identity_ok() {
    static int ok = 0;
    if (PSX_LIKELY(ok)) return 1;
    ok = psx_game_identity_bind_static(&psx_game_compiled_identity) &&
         psx_game_identity_gate(&psx_game_compiled_identity);
    return ok;
  }

  static int dispatch(PsxCpuContext* ctx, uint32_t a) { return dispatch_row(ctx, a, true); }

  // text_native_ok(a) has just answered 1: it asked about the same ranges.
  static int dispatch_text_ok(PsxCpuContext* ctx, uint32_t a) { return dispatch_row(ctx, a, false); }

  static int dispatch_row(PsxCpuContext* ctx, uint32_t a, bool ask_guard) {
    const uint32_t n = row_number(a);
    if (!n) return 0;
    if (!identity_ok()) return 0;
    const PsxGameEntryRow& r = T::rows[n - 1];
    if (!r.range_count) return 0;
    if (ask_guard && !dirty_ram_text_native_ok_ranges_from(a, T::ranges + r.first_range, r.range_count)) return 0;
    // Allowed: the dispatcher loop may remember it while nothing changes.
    const uint32_t slot = (a >> 2) & (PSX_CALL_MEMO_SLOTS - 1);
    if ((g_psx_call_memo[slot].pc != a || g_psx_call_memo[slot].epoch != g_psx_call_memo_epoch) &&
        dirty_ram_code_pages_clean(a & 0x1FFFFFFFu, T::ranges + r.first_range, r.range_count))
      psx_call_memo_note(a, r.fn, r.label);
    // Identity and RAM first: an interrupt is delivered at a compiled entry
    // only when the entry would otherwise run; the label is stored after, so
    // a delivery leaves none behind.
    if (psx_check_interrupts_dispatch_entry_quick(ctx, a)) return 1;
    ctx->pending_pc = r.label;
    if (!psx_vsync_query_hle_try(ctx, a)) r.fn(ctx);
    return 1;
  }
};
#endif
