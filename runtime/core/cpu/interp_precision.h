// The interpreter's precision taps: after ALU instructions, loads, stores,
// multiplies and divides and COP2 transfers, the native provenance taps and
// the PGXP CPU taps are told what the instruction did. The interpreter makes
// one test of g_interp_precision_taps per instruction (inline, below); the
// work is out of line in interp_precision.cpp. Stores report to RAM
// provenance exactly once, through the PGXP tap while it is on.
//
// For shifts the shifted value comes first and the shift amount second, as
// generated code passes them. Guest thread only; C++ only.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/devices/gte/pgxp.h"

void interp_tap_alu(PsxCpuContext* ctx, uint32_t w, uint32_t result, uint32_t a, uint32_t b);
void interp_tap_load(PsxCpuContext* ctx, uint32_t w, uint32_t address, uint32_t value);
void interp_tap_store(PsxCpuContext* ctx, uint32_t w, uint32_t address, uint32_t value);
void interp_tap_cop2(PsxCpuContext* ctx, uint32_t w, uint32_t value, uint32_t address);
void interp_tap_muldiv(PsxCpuContext* ctx, uint32_t w);

namespace interp_precision {

// PGXP alone (the usual case once it is on) goes to its tap directly.
constexpr int32_t kPgxpOnly = 2;

inline void alu(PsxCpuContext* ctx, uint32_t w, uint32_t r, uint32_t a, uint32_t b) {
  if (PSX_UNLIKELY(g_interp_precision_taps)) {
    if (g_interp_precision_taps == kPgxpOnly) psx_pgxp_alu(ctx, w, r, a, b);
    else interp_tap_alu(ctx, w, r, a, b);
  }
}
inline void load(PsxCpuContext* ctx, uint32_t w, uint32_t address, uint32_t v) {
  if (PSX_UNLIKELY(g_interp_precision_taps)) {
    if (g_interp_precision_taps == kPgxpOnly) psx_pgxp_load(ctx, w, address, v);
    else interp_tap_load(ctx, w, address, v);
  }
}
inline void store(PsxCpuContext* ctx, uint32_t w, uint32_t address, uint32_t v) {
  if (PSX_UNLIKELY(g_interp_precision_taps)) {
    if (g_interp_precision_taps == kPgxpOnly) psx_pgxp_store(ctx, w, address, v);
    else interp_tap_store(ctx, w, address, v);
  } else {
    ram_provenance_note_cpu_store(w, address, v);
  }
}
// note: the transfer is one RAM provenance records (MFC2 and SWC2 are told).
inline void cop2(PsxCpuContext* ctx, uint32_t w, uint32_t v, uint32_t address, bool note) {
  if (PSX_UNLIKELY(g_interp_precision_taps)) interp_tap_cop2(ctx, w, v, address);
  else if (note) ram_provenance_note_cpu_store(w, address, v);
}
inline void muldiv(PsxCpuContext* ctx, uint32_t w) {
  if (PSX_UNLIKELY(g_interp_precision_taps)) interp_tap_muldiv(ctx, w);
}

}  // namespace interp_precision
