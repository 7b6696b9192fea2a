// The CPU record's life outside generated code: its reset, the globals of
// the generated-function contract and the savestate CPU section (524 bytes:
// gpr, pending_pc, hi, lo, cop0, gte_data, gte_ctrl as little-endian words).
#include "runtime/core/cpu_context.h"

#include <string.h>

#include "runtime/core/memory/memory.h"

PSX_DEFINE uint32_t g_psx_resume_seed = 0;
PSX_DEFINE uint32_t g_psx_last_fn_entry = 0;
PSX_DEFINE int32_t g_psx_precise_slice = 0;
PSX_DEFINE uint32_t g_debug_last_store_pc = 0;

namespace {

constexpr size_t kStateWords = PSX_CPU_STATE_BYTES / 4;
static_assert(kStateWords == 32 + 3 + 32 + 32 + 32, "CPU section word count");

// The section's words in order, as pointers into the record.
template <typename Ctx, typename Fn>
void for_each_state_word(Ctx* ctx, Fn fn) {
  size_t i = 0;
  for (auto& w : ctx->gpr) fn(i++, w);
  fn(i++, ctx->pending_pc);
  fn(i++, ctx->hi);
  fn(i++, ctx->lo);
  for (auto& w : ctx->cop0) fn(i++, w);
  for (auto& w : ctx->gte_data) fn(i++, w);
  for (auto& w : ctx->gte_ctrl) fn(i++, w);
}

}  // namespace

void psx_cpu_context_reset(PsxCpuContext* ctx) {
  memset(ctx, 0, sizeof *ctx);
  ctx->ld_pending = PSX_LD_NONE;
  ctx->load32 = psx_read_word;
  ctx->store32 = psx_write_word;
  ctx->load16 = psx_read_half;
  ctx->store16 = psx_write_half;
  ctx->load8 = psx_read_byte;
  ctx->store8 = psx_write_byte;
}

void psx_cpu_state_write(const PsxCpuContext* ctx, uint8_t out[PSX_CPU_STATE_BYTES]) {
  for_each_state_word(ctx, [out](size_t i, const uint32_t& w) {
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = uint8_t(w >> (8 * b));
  });
}

int psx_cpu_state_apply(PsxCpuContext* ctx, const uint8_t* data, uint64_t size) {
  if (!ctx || !data || size != PSX_CPU_STATE_BYTES) return 0;
  for_each_state_word(ctx, [data](size_t i, uint32_t& w) {
    const uint8_t* p = data + i * 4;
    w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  });
  return 1;
}
