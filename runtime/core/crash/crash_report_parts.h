// Pieces the last-run report and the freeze dump share: the CPU record they
// describe, its registers, and peeks at guest memory around it. All of them
// are safe inside a crash handler (they read memory directly, never
// through the bus).
#pragma once

#include "runtime/core/cpu_context.h"
#include "runtime/core/crash/report_text.h"

namespace psx_report {

// The record the run uses: the debug server's, else the scheduler's; null
// when there is none.
const PsxCpuContext* report_cpu();
// "cpu": {pc, hi, lo, sr, cause, epc, iec, im2, gpr}; null without a record
// unless zeros_without (then every value is 0).
void write_cpu(JsonText& j, const PsxCpuContext* cpu, bool zeros_without);
// "ram_peeks": {ra, s0, jal_target, overlay_80165000[, scratchpad]}.
void write_ram_peeks(JsonText& j, const PsxCpuContext* cpu, bool with_scratchpad);

}  // namespace psx_report
