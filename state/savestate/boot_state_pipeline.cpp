// The CPU's pipeline timing, savestate section 24 (version 11): what a
// restore needs so that the instructions after it cost what they cost in
// the saved run. A multiply, a divide or a GTE command still under way, or
// a load whose delay the next instructions still overlap, makes them stall
// or overlap; without it a state taken there resumes a few cycles out of
// step, and the guest's own timing loops see it.
//
// Layout, little-endian, 48 bytes: u32 cycles until the multiply/divide
// result is ready (0 when it is), u32 the same for the GTE, the 33
// load-delay credits, the cursor, the targets of the last retired load and
// of the pending one (32 none), and u32 the pending load's credit. The
// ready stamps are stored relative to the cycle count.
#include <string.h>

#include "state/savestate/boot_state_internal.h"

namespace boot_state {

namespace {

// Longer than any multiply, divide or GTE command takes.
constexpr uint32_t kMaxStall = 0xFFFF;
constexpr size_t kCredits = 8, kCursor = 41, kLast = 42, kPending = 43, kDelay = 44;
static_assert(kCredits + sizeof(PsxCpuContext::ld_count) == kCursor, "the credits end at the cursor");
static_assert(kDelay + 4 == kPipelineBytes, "the pending load's credit ends the section");

uint32_t ahead(uint64_t ready, uint64_t now) { return ready > now ? uint32_t(ready - now) : 0; }

}  // namespace

void pipeline_write(const PsxCpuContext& ctx, uint64_t now, uint8_t* out) {
  const uint32_t muldiv = ahead(ctx.muldiv_ready_cycle, now), gte = ahead(ctx.gte_ready_cycle, now);
  memcpy(out, &muldiv, 4);  // little-endian host
  memcpy(out + 4, &gte, 4);
  memcpy(out + kCredits, ctx.ld_count, sizeof ctx.ld_count);
  out[kCursor] = ctx.ld_cursor;
  out[kLast] = ctx.ld_last;
  out[kPending] = ctx.ld_pending;
  memcpy(out + kDelay, &ctx.ld_delay, 4);
}

bool pipeline_apply(PsxCpuContext& ctx, uint64_t now, const uint8_t* in, uint32_t size) {
  if (size != kPipelineBytes) return false;
  const uint32_t muldiv = get_u32(in), gte = get_u32(in + 4), delay = get_u32(in + kDelay);
  if (muldiv > kMaxStall || gte > kMaxStall || in[kCursor] > PSX_LD_NONE || in[kLast] > PSX_LD_NONE ||
      in[kPending] > PSX_LD_NONE || delay > 0xFF)
    return false;
  ctx.muldiv_ready_cycle = now + muldiv;
  ctx.gte_ready_cycle = now + gte;
  memcpy(ctx.ld_count, in + kCredits, sizeof ctx.ld_count);
  ctx.ld_cursor = in[kCursor];
  ctx.ld_last = in[kLast];
  ctx.ld_pending = in[kPending];
  ctx.ld_delay = delay;
  return true;
}

void pipeline_reset(PsxCpuContext& ctx, uint64_t now) {
  ctx.muldiv_ready_cycle = ctx.gte_ready_cycle = now;
  memset(ctx.ld_count, 0, sizeof ctx.ld_count);
  ctx.ld_cursor = 0;
  ctx.ld_last = ctx.ld_pending = PSX_LD_NONE;
  ctx.ld_delay = 0;
}

}  // namespace boot_state
