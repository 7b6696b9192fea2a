// Geometry engine registers without the engine: the CPU record's gte_data
// and gte_ctrl words are read and written as plain storage, commands compute
// nothing, and no provenance is kept (the taps and the RAM-store hook have
// nothing to record or drop).
#include "runtime/devices/gte.h"

PSX_DEFINE int32_t g_gte_native_provenance_active = 0;

void gte_execute_at(PsxCpuContext*, uint32_t, uint32_t) {}
uint32_t gte_read_data(PsxCpuContext* ctx, uint32_t reg) { return ctx->gte_data[reg & 31]; }
uint32_t gte_read_ctrl(PsxCpuContext* ctx, uint32_t reg) { return ctx->gte_ctrl[reg & 31]; }
void gte_write_data(PsxCpuContext* ctx, uint32_t reg, uint32_t value) { ctx->gte_data[reg & 31] = value; }
void gte_write_ctrl(PsxCpuContext* ctx, uint32_t reg, uint32_t value) { ctx->gte_ctrl[reg & 31] = value; }
void gte_precision_store_word(uint32_t, uint32_t) {}

void gte_native_provenance_cpu_alu(PsxCpuContext*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_cpu_load(PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_cpu_store(PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_cpu_cop2(PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void gte_native_provenance_invalidate_range(uint32_t, uint32_t) {}
