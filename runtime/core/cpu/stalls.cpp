// Multiply/divide and GTE stalls (see stalls.h).
//
// A multiply's time depends on the highest set bit of its first operand
// (with small negative signed operands as fast as small positive ones): 7
// cycles below bit 11, 10 up to bit 19, 14 from bit 20. A read of HI or LO
// one cycle before the result is ready costs nothing; a longer wait also
// uses up the overlap credit of an outstanding load. A GTE wait is
// committed to the clock at once, so a command issued after it starts its
// own latency where the previous one ended.
#include "runtime/core/cpu/stalls.h"

#include "runtime/core/guest_inline.h"

namespace {

struct GteLatency {
  uint8_t command, cycles;
};
constexpr GteLatency kGteLatencies[] = {
    {0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7},  {0x13, 18},
    {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},
    {0x29, 7},  {0x2A, 16}, {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
};

struct GteTable {
  uint8_t cycles[64];
  constexpr GteTable() : cycles() {
    for (const GteLatency& l : kGteLatencies) cycles[l.command] = l.cycles;
  }
};
constexpr GteTable kGteTable;

inline uint32_t clamp_u32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// Commits the cycles until the GTE is idle; returns how many.
uint32_t wait_for_gte(PsxCpuContext* ctx) {
  psx_cyc_flush();
  uint64_t now = psx_cycle_count;
  if (ctx->gte_ready_cycle <= now) return 0;
  uint32_t d = clamp_u32(ctx->gte_ready_cycle - now);
  psx_cyc_commit(d);
  return d;
}

}  // namespace

uint32_t psx_mult_latency_u(uint32_t operand) {
  uint32_t p = 31 - uint32_t(__builtin_clz(operand | 0x400));
  return p >= 20 ? 14 : p >= 11 ? 10 : 7;
}

uint32_t psx_mult_latency_s(uint32_t operand) {
  uint32_t sign = uint32_t(int32_t(operand) >> 31);
  return psx_mult_latency_u(operand ^ sign);
}

void psx_muldiv_set(PsxCpuContext* ctx, uint32_t latency) { ctx->muldiv_ready_cycle = psx_cycle_count + latency; }

void psx_muldiv_stall(PsxCpuContext* ctx) {
  uint64_t now = psx_cycle_count, ready = ctx->muldiv_ready_cycle;
  if (now >= ready) return;
  if (ready == now + 1) {
    ctx->muldiv_ready_cycle = now;
    return;
  }
  uint32_t c = clamp_u32(ready - now);
  uint8_t& credit = ctx->ld_count[ctx->ld_cursor];
  credit = credit > c ? uint8_t(credit - c) : 0;
  psx_cyc_commit(c);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return kGteTable.cycles[command & 0x3F]; }

void psx_gte_set(PsxCpuContext* ctx, uint32_t latency) {
  wait_for_gte(ctx);
  ctx->gte_ready_cycle = psx_cycle_count + latency;
}

void psx_gte_stall(PsxCpuContext* ctx) { wait_for_gte(ctx); }

void psx_gte_read(PsxCpuContext* ctx, uint32_t reg) {
  uint32_t d = wait_for_gte(ctx);
  ctx->ld_delay = d;
  ctx->ld_pending = uint8_t(reg < PSX_LD_NONE ? reg : PSX_LD_NONE);
}
