// Pipeline stalls of the units that run beside the CPU: the multiply/divide
// unit, busy until HI or LO is read, and the GTE, busy for a command-specific
// number of cycles. Generated code and the interpreter call these at the
// matching instructions; every wait is charged through the clock's add
// operation, so device time moves exactly as it would for executed
// instructions.
//
// Invariants: the ready cycles in the CPU record are committed cycles. The
// GTE functions commit the open batch first; the multiply/divide unit works
// on the committed count alone. Guest thread only.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// DIV and DIVU keep the unit busy this long (generated code passes it).
#define PSX_DIV_LATENCY 37u

// Cycles of a signed / unsigned multiply by the size of its first operand.
PSX_API uint32_t psx_mult_latency_s(uint32_t operand);
PSX_API uint32_t psx_mult_latency_u(uint32_t operand);
// After MULT, MULTU, DIV, DIVU: the result is ready latency cycles from now.
PSX_API void psx_muldiv_set(PsxCpuContext* ctx, uint32_t latency);
// Before MFHI and MFLO: waits for the result.
PSX_API void psx_muldiv_stall(PsxCpuContext* ctx);

// Busy cycles of a GTE command word (by its low 6 bits; 0 for most words
// that name no command).
PSX_API uint32_t psx_gte_cmd_latency(uint32_t command);
// After a command: waits out the previous one, then marks the GTE busy for
// latency cycles from now.
PSX_API void psx_gte_set(PsxCpuContext* ctx, uint32_t latency);
// Before MTC2, CTC2, LWC2 and SWC2: waits until the GTE is idle.
PSX_API void psx_gte_stall(PsxCpuContext* ctx);
// Before MFC2 and CFC2 into CPU register reg: waits like psx_gte_stall and
// hands the wait to the load-delay scoreboard as the pending load of reg.
PSX_API void psx_gte_read(PsxCpuContext* ctx, uint32_t reg);
