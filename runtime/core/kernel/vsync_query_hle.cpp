// VSync-query HLE (see vsync_query_hle.h). The host routine follows the
// guest function's own layout: instruction lines fetched at F, F+16, F+32,
// F+48, F+64, F+304 and F+320, its loads timed into the load scoreboard,
// its three saved registers stored on the stack, interrupt checks where the
// guest code has block ends.
#include "runtime/core/kernel/vsync_query_hle.h"

#include <stdio.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/cpu/icache.h"
#include "runtime/core/memory/load_store_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/memory/timed_load.h"
#include "runtime/devices/cdrom/cdrom.h"

// Calls arrive with the configured function or with five values of their own, and both ways meet
// in one decision that either leaves the guest function untouched or replays it in full. The
// replay ticks 26 instructions over seven line fetches and writes the guest registers as it goes,
// so it can stop at a block end with the guest state of that point. Call sites found by return
// address may first skip the clock ahead. Settings, site lists and counters share one static
// state.
PSX_DEFINE uint32_t g_psx_vsync_query_hle_func = 0;

namespace {

constexpr int kHorizonSiteCapacity = 48;
constexpr uint32_t kGpuStat = 0x1F801814, kTimer1Count = 0x1F801110;
constexpr uint32_t kHorizonMin = 65, kHorizonMax = 1200000;

struct HorizonSites {
  uint32_t address[kHorizonSiteCapacity];
  int count;
  uint64_t hits, cycles;

  void add(uint32_t a) {
    // Zero, repeats and additions past the 48th are dropped silently, so the count is the only
    // sign that a site was taken.
    if (a == 0 || count >= kHorizonSiteCapacity || holds(a)) return;
    address[count++] = a;
  }
  bool holds(uint32_t a) const {
    for (int i = 0; i < count; ++i)
      if (address[i] == a) return true;
    return false;
  }
};

struct Config {
  // The order matters: both users fill this by position.
  uint32_t func, counter, gpustat_ptr, timer1_ptr, timer1_cache;
};

struct VsyncQueryState {
  Config config;
  int enabled = 1, horizon = 1, extra_horizon = 1, horizon_any = 0;
  // The lists have no initializers of their own; static storage starts their counts at zero.
  HorizonSites main, extra;
  uint64_t calls, handled, fallback_mode, fallback_diagnostic, fallback_layout;
};

VsyncQueryState s_v;

// Register sets are passed to the timing calls as masks: v0 and v1 together give 0xC.
constexpr uint32_t bit(uint32_t r) { return 1u << r; }
enum : uint32_t { kV0 = 2, kV1 = 3, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31 };

// One line of guest instructions: its fetch, then one tick per instruction.
void line(PsxCpuContext* ctx, uint32_t pc) { psx_icache_fetch(ctx, pc); }
void tick(PsxCpuContext* ctx, uint32_t mask) { psx_cyc_tick(ctx, mask); }

// A load's instruction tick belongs to its timing when load timing is on.
uint32_t load(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  // With load timing on, ticking here as well would charge the instruction twice.
  if (!psx_load_delay_enabled()) tick(ctx, bit(rt) | mask);
  return psx_cyc_load_word_slow(ctx, address, rt, mask);
}

void load_timing_only(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (!psx_load_delay_enabled()) tick(ctx, bit(rt) | mask);
  psx_cyc_load_word_timing_only(ctx, address, rt, mask);
}

void store(PsxCpuContext* ctx, uint32_t pc, uint32_t address, uint32_t value, uint32_t mask) {
  tick(ctx, mask);
  g_debug_last_store_pc = pc;
  psx_write_word(address, value);
}

// The end of a guest block: cycles committed, then the interrupt check.
int block_end(PsxCpuContext* ctx, uint32_t next) {
  // Batched cycles must reach the clock first, or the interrupt check would work from an old time.
  psx_cyc_flush();
  return psx_check_interrupts_at(ctx, next);
}

void event_horizon(PsxCpuContext* ctx, int kind) {
  if (!s_v.horizon || !cdrom_load_in_progress()) return;
  // Kind 0 is an unlisted site and passes only with horizon_any, which also overrides a disabled
  // extra list.
  if (!(s_v.horizon_any || kind == 1 || (kind == 2 && s_v.extra_horizon))) return;
  uint32_t h = cycles_to_next_event();
  if (h <= 64) {
    // An event at most 64 cycles away is not worth a skip, so the CD-ROM interrupt is tried
    // instead. With h = 40 and irq = 5000 the clock moves 5000 cycles. An irq from -1 to 64 gives
    // up; anything below -1 turns into a huge unsigned value that the upper limit rejects.
    const int32_t irq = int32_t(cdrom_cycles_to_irq(0xFFFFFFFFu));
    if (irq >= -1 && irq <= 64) return;
    h = uint32_t(irq);
  }
  if (h < kHorizonMin || h > kHorizonMax) return;
  psx_cyc_flush();
  psx_cyc_add(h);
  psx_cyc_flush();
  // Skips from unlisted sites are counted under main.
  HorizonSites& list = kind == 2 ? s_v.extra : s_v.main;
  ++list.hits;
  list.cycles += h;
  (void)ctx;
}

int body(PsxCpuContext* ctx, const Config& c) {
  // Checked before any register, stack or clock change, so a 0 here lets the guest function run
  // from its start.
  if (ctx->load32(c.gpustat_ptr) != kGpuStat || ctx->load32(c.timer1_ptr) != kTimer1Count) {
    ++s_v.fallback_layout;
    return 0;
  }
  ++s_v.handled;
  uint32_t* r = ctx->gpr;
  const uint32_t f = c.func, site = r[kRa];
  // A site in both lists counts as main.
  const int kind = s_v.main.holds(site) ? 1 : s_v.extra.holds(site) ? 2 : 0;
  event_horizon(ctx, kind);

  line(ctx, f);
  r[kV0] = load(ctx, c.gpustat_ptr, kV0, 0);
  r[kV1] = load(ctx, c.timer1_ptr, kV1, 0);
  tick(ctx, 0);
  tick(ctx, 0);

  line(ctx, f + 16);
  tick(ctx, bit(kSp));
  r[kSp] -= 32;
  store(ctx, f + 20, r[kSp] + 24, r[kRa], bit(kSp) | bit(kRa));
  store(ctx, f + 24, r[kSp] + 20, r[kS1], bit(kSp) | bit(kS1));
  store(ctx, f + 28, r[kSp] + 16, r[kS0], bit(kSp) | bit(kS0));

  line(ctx, f + 32);
  // Only the timing of the two hardware reads is kept; their results are taken as 0.
  load_timing_only(ctx, kGpuStat, kS0, bit(kV0));
  r[kS0] = 0;
  load_timing_only(ctx, kTimer1Count, kV0, bit(kV1));
  r[kV0] = 0;
  r[kV1] = load(ctx, c.timer1_cache, kV1, 0);
  tick(ctx, 0);

  line(ctx, f + 48);
  tick(ctx, bit(kV0) | bit(kV1));
  // The timer value counts as 0, so a cached 0x10 gives v0 = 0xFFFFFFF0 and s1 = 0xFFF0.
  r[kV0] = r[kV0] - r[kV1];
  tick(ctx, bit(kS1) | bit(kV0));
  r[kS1] = r[kV0] & 0xFFFF;
  tick(ctx, 0);
  tick(ctx, 0);
  // Leaving here is still "handled": sp stays lowered and the saved registers are on the stack, as
  // the guest code at f + 64 expects. The counter is loaded only after this check.
  if (block_end(ctx, f + 64)) return 1;

  line(ctx, f + 64);
  r[kV0] = load(ctx, c.counter, kV0, 0);
  tick(ctx, 0);
  tick(ctx, 0);
  tick(ctx, 0);
  if (block_end(ctx, f + 304)) return 1;

  line(ctx, f + 304);
  // The return address comes back from the stack, and sp is raised only after the three loads that
  // use it.
  r[kRa] = load(ctx, r[kSp] + 24, kRa, bit(kSp));
  r[kS1] = load(ctx, r[kSp] + 20, kS1, bit(kSp));
  r[kS0] = load(ctx, r[kSp] + 16, kS0, bit(kSp));
  tick(ctx, bit(kSp));
  r[kSp] += 32;

  line(ctx, f + 320);
  tick(ctx, bit(kRa));  // JR ra
  tick(ctx, 0);         // its delay slot
  // When the check reports a diversion, pending_pc must not be overwritten with the return
  // address.
  if (!block_end(ctx, r[kRa])) ctx->pending_pc = r[kRa];
  return 1;
}

int decide(PsxCpuContext* ctx, const Config& c) {
  ++s_v.calls;
  if (s_v.enabled && ctx->gpr[4] == 0xFFFFFFFFu) {
    if (g_precise_mode) {
      ++s_v.fallback_diagnostic;
      return 0;
    }
    return body(ctx, c);
  }
  // Also counts calls made while the HLE is disabled.
  ++s_v.fallback_mode;
  return 0;
}

}  // namespace

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  s_v.config = Config{func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr};
  // Callers compare against this copy, so it must change together with the config.
  g_psx_vsync_query_hle_func = func;
}

int psx_vsync_query_hle_try(PsxCpuContext* ctx, uint32_t pc) {
  // An unset function rejects even pc 0, and a mismatch is not counted as a call.
  if (!s_v.config.func || s_v.config.func != pc) return 0;
  return decide(ctx, s_v.config);
}

int psx_vsync_query_hle_enter(PsxCpuContext* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
  return decide(ctx, Config{func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr});
}

void psx_vsync_query_hle_set_enabled(int on) { s_v.enabled = on ? 1 : 0; }
void psx_vsync_query_hle_set_horizon_enabled(int on) { s_v.horizon = on ? 1 : 0; }
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) { s_v.extra_horizon = on ? 1 : 0; }
void psx_vsync_query_hle_set_horizon_any(int on) { s_v.horizon_any = on ? 1 : 0; }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t address) { s_v.main.add(address); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address) { s_v.extra.add(address); }
int psx_vsync_query_hle_event_horizon_site_count(int extra) { return extra ? s_v.extra.count : s_v.main.count; }

int psx_vsync_query_hle_stats_json(char* buffer, size_t size) {
  if (!buffer || !size) return 0;
  const int n = snprintf(
      buffer, size,
      "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
      "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
      "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
      "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
      s_v.enabled, s_v.horizon, s_v.extra_horizon, s_v.horizon_any, (unsigned long long)s_v.calls,
      (unsigned long long)s_v.handled, (unsigned long long)s_v.fallback_mode,
      (unsigned long long)s_v.fallback_diagnostic, (unsigned long long)s_v.fallback_layout, unsigned(s_v.main.count),
      (unsigned long long)s_v.main.hits, (unsigned long long)s_v.main.cycles, unsigned(s_v.extra.count),
      (unsigned long long)s_v.extra.hits, (unsigned long long)s_v.extra.cycles);
  // snprintf returns the full length even when it cuts the text: 400 characters into 100 bytes
  // reports 99.
  return n < 0 ? 0 : (size_t(n) < size ? n : int(size - 1));
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
  if (hits) *hits = s_v.main.hits + s_v.extra.hits;
  if (cycles) *cycles = s_v.main.cycles + s_v.extra.cycles;
}
