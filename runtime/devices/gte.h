// The geometry engine as generated code and the memory bus reach it. The
// CPU record's gte_data and gte_ctrl words are the registers.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Non-zero: generated code and the interpreter call the provenance taps.
PSX_DATA int32_t g_gte_native_provenance_active;

PSX_API void gte_execute_at(PsxCpuContext* ctx, uint32_t command, uint32_t pc);
PSX_API uint32_t gte_read_data(PsxCpuContext* ctx, uint32_t reg);
PSX_API uint32_t gte_read_ctrl(PsxCpuContext* ctx, uint32_t reg);
PSX_API void gte_write_data(PsxCpuContext* ctx, uint32_t reg, uint32_t value);
PSX_API void gte_write_ctrl(PsxCpuContext* ctx, uint32_t reg, uint32_t value);
// After an SWC2 stored data register reg at address.
PSX_API void gte_precision_store_word(uint32_t address, uint32_t reg);

// Provenance taps (called only while g_gte_native_provenance_active).
PSX_API void gte_native_provenance_cpu_alu(PsxCpuContext* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
PSX_API void gte_native_provenance_cpu_load(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void gte_native_provenance_cpu_store(PsxCpuContext* ctx, uint32_t insn, uint32_t address, uint32_t value);
PSX_API void gte_native_provenance_cpu_cop2(PsxCpuContext* ctx, uint32_t insn, uint32_t a, uint32_t b);
// Drops provenance of overwritten RAM bytes; the bus calls it before a RAM
// store while MEMORY_OBSERVE_GTE_PROVENANCE is registered.
PSX_API void gte_native_provenance_invalidate_range(uint32_t address, uint32_t length);
