// The interpreter's precision taps (see interp_precision.h): each hands the
// instruction to the native provenance taps while the data flow is on
// (bit 0 of g_interp_precision_taps) and to PGXP while it is active (bit 1).
#include "runtime/core/cpu/interp_precision.h"

#include "runtime/devices/gte/gte.h"

namespace {
inline bool provenance() { return g_interp_precision_taps & 1; }
inline bool pgxp() { return g_interp_precision_taps & 2; }
}  // namespace

void interp_tap_alu(PsxCpuContext* ctx, uint32_t w, uint32_t result, uint32_t a, uint32_t b) {
  if (provenance()) gte_native_provenance_cpu_alu(ctx, w, result, a, b);
  if (pgxp()) psx_pgxp_alu(ctx, w, result, a, b);
}

void interp_tap_load(PsxCpuContext* ctx, uint32_t w, uint32_t address, uint32_t value) {
  if (provenance()) gte_native_provenance_cpu_load(ctx, w, address, value);
  if (pgxp()) psx_pgxp_load(ctx, w, address, value);
}

void interp_tap_store(PsxCpuContext* ctx, uint32_t w, uint32_t address, uint32_t value) {
  if (provenance()) gte_native_provenance_cpu_store(ctx, w, address, value);
  if (pgxp()) psx_pgxp_store(ctx, w, address, value);  // reports to RAM provenance itself
  else ram_provenance_note_cpu_store(w, address, value);
}

void interp_tap_cop2(PsxCpuContext* ctx, uint32_t w, uint32_t value, uint32_t address) {
  if (provenance()) gte_native_provenance_cpu_cop2(ctx, w, value, address);
  if (pgxp()) psx_pgxp_cop2(ctx, w, value, address);
  else ram_provenance_note_cpu_store(w, address, value);
}

void interp_tap_muldiv(PsxCpuContext* ctx, uint32_t w) {
  if (pgxp()) psx_pgxp_muldiv(ctx, w, ctx->hi, ctx->lo);
}
