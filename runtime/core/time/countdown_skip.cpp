// Countdown loops and poll loops made at once (see countdown_skip.h).
#include "runtime/core/time/countdown_skip.h"

#include <string.h>

#include "runtime/core/memory/memory.h"

PSX_DEFINE int32_t g_psx_poll_skip_enabled = 1;
PSX_DEFINE uint32_t g_psx_poll_noted = 0;
PSX_DEFINE uint64_t g_psx_poll_passes_made = 0;

namespace {

// The state at a poll loop's back edge, after a pass: what a pass reads and
// changes, and the deadlines it ran under.
struct PollEdge {
  uint32_t head;
  uint32_t epoch;
  uint64_t at, next_service, ask, io_quiet;  // ask: the host's next question
  int32_t quiet;
  uint64_t mmio, shadow_hits, stores;
  uint32_t stat, mask;
  bool fetches_alike;
  uint32_t gpr[32];
  uint8_t ld_count[sizeof(PsxCpuContext::ld_count)];
  uint32_t board[4];
};

// The last two edges noted, the newer at s_newer (filled in place: a
// pass that is not made at once pays for one note).
PollEdge s_edges[2];
int s_newer;

// Will each pass of the n words from head fetch as the last one did?
bool fetches_alike(uint32_t head, uint32_t n) {
  return head > 0x9FFFFFFFu || psx_icache_words_cached(head, n);  // uncached: every fetch the same road
}

void note_edge(PollEdge& e, const PsxCpuContext* ctx, uint32_t head, uint32_t n, const uint32_t board[4]) {
  e.head = head;
  e.fetches_alike = fetches_alike(head, n);
  e.epoch = g_psx_irq_epoch;
  e.at = psx_cycle_count;
  e.next_service = psx_next_service_cycle;
  e.ask = g_psx_irq_ask_cycle;
  e.io_quiet = g_psx_io_quiet_until;
  e.quiet = g_psx_irq_quiet_left;
  e.mmio = g_mmio_access_count;
  e.shadow_hits = g_shadow_mmio_hits;
  e.stores = g_guest_store_count;
  e.stat = i_stat;
  e.mask = i_mask;
  memcpy(e.gpr, ctx->gpr, sizeof e.gpr);
  memcpy(e.ld_count, ctx->ld_count, sizeof e.ld_count);
  memcpy(e.board, board, sizeof e.board);
}

// Did the pass from a to b run as the next ones would: the same loop, only
// quiet checks and no device between (a host question answered by refusal
// on the way is one: it moves the question's cycle, not the pass's cycles
// or its count), one I/O access (the poll load) and no store, the interrupt
// registers unchanged, every register but the spin
// register alike and that one lower by one, the same scoreboard?
bool alike(const PollEdge& a, const PollEdge& b, uint32_t spin) {
  if (a.head != b.head || a.epoch != b.epoch || a.next_service != b.next_service || a.io_quiet != b.io_quiet ||
      b.at <= a.at || b.quiet >= a.quiet || b.mmio != a.mmio + 1 || b.stores != a.stores || a.stat != b.stat || a.mask != b.mask || !a.fetches_alike || !b.fetches_alike)
    return false;
  if (b.gpr[spin] + 1 != a.gpr[spin]) return false;
  for (uint32_t r = 0; r < 32; ++r)
    if (r != spin && a.gpr[r] != b.gpr[r]) return false;
  return memcmp(a.ld_count, b.ld_count, sizeof a.ld_count) == 0 && memcmp(a.board, b.board, sizeof a.board) == 0;
}

}  // namespace

uint32_t psx_poll_skip(PsxCpuContext* ctx, uint32_t head, uint32_t n, uint32_t spin, const uint32_t board[4]) {
  const PollEdge& last = s_edges[s_newer];
  s_newer ^= 1;
  PollEdge& now = s_edges[s_newer];
  note_edge(now, ctx, head, n, board);
  const bool noted = g_psx_poll_noted == head;
  g_psx_poll_noted = head;
  if (!noted || !alike(last, now, spin) || !psx_irq_quiet_inputs(ctx, now.at))
    return 0;
  const uint64_t cycles = now.at - last.at;
  const uint32_t checks = uint32_t(last.quiet - now.quiet);
  const uint64_t shadow_hits = now.shadow_hits - last.shadow_hits;
  // The k-th further pass ends at now + k * cycles, every step of it before
  // that: all of them must come before each deadline.
  uint64_t end = now.next_service < now.ask ? now.next_service : now.ask;
  if (now.io_quiet < end) end = now.io_quiet;
  if (end <= now.at + cycles) return 0;
  uint64_t passes = (end - 1 - now.at) / cycles;
  if (passes > uint64_t(now.quiet) / checks) passes = uint64_t(now.quiet) / checks;
  // Pass k leaves the spin register at spin - k; its branch is taken while
  // that is not 0.
  const uint32_t left = now.gpr[spin];
  if (passes > left - 1u) passes = left - 1u;
  if (passes == 0) return 0;
  ctx->gpr[spin] = left - uint32_t(passes);
  psx_cycle_count += passes * cycles;
  g_psx_irq_quiet_left -= int32_t(passes * checks);
  g_mmio_access_count += passes;
  g_psx_poll_passes_made += passes;
  g_shadow_mmio_hits += passes * shadow_hits;
  // The edge as the last pass made leaves it, for the pass that follows:
  // only what the passes move differs from the one noted.
  now.gpr[spin] = ctx->gpr[spin];
  now.at = psx_cycle_count;
  now.quiet = g_psx_irq_quiet_left;
  now.mmio = g_mmio_access_count;
  now.shadow_hits = g_shadow_mmio_hits;
  return uint32_t(passes);
}
