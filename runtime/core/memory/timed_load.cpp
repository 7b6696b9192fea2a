// Timed loads: the memory wait states of each region, charged to the guest
// clock together with the load-delay scoreboard, step for step like the
// inline load helpers of generated code (guest_inline.h), then the read
// through the memory bus.
//
// Wait states (cycles) by region and width:
//   RAM 5/5/5 (LWC2 4); scratchpad none; the I/O window's regions as
//   PSX_IO_WAIT_ROWS gives them (timed_load.h), the rest of the window, and
//   every I/O address with PSX_MMIO_WAIT=0, 2 (1); ROM and the rest 2 (1).
// A load that follows no pending load pays 2 more.
//
// The three environment decisions (PSX_LOAD_DELAY, PSX_MMIO_WAIT,
// PSX_POLL_PROOF) are made once per process. Guest thread only.
#include "runtime/core/memory/timed_load.h"

#include "runtime/core/util/env_switch.h"
#include "runtime/core/guest_inline.h"
#include "runtime/core/io_poll.h"
#include "runtime/devices/dma/dma.h"

PSX_DEFINE int32_t g_psx_load_delay = -1;
PSX_DEFINE int32_t g_psx_mmio_wait = -1;

namespace {

enum LoadKind { kWord, kHalf, kByte, kLwc2 };

struct TimedLoadState {
  int64_t poll_proof = -1;  // -1 undecided
};
TimedLoadState s_load;

struct WaitRow {
  uint32_t lo, hi;         // physical range, inclusive
  uint8_t wait[4];         // by LoadKind
};

// I/O rows in lookup order (timed_load.h).
#define PSX_IO_WAIT_ROW(lo, hi, w, h, b, c) {lo, hi, {w, h, b, c}},
constexpr WaitRow kIoWaits[] = {PSX_IO_WAIT_ROWS(PSX_IO_WAIT_ROW)};
#undef PSX_IO_WAIT_ROW
constexpr uint8_t kDefaultWait[4] = {2, 2, 2, 1};
constexpr uint8_t kRamWait[4] = {5, 5, 5, 4};
constexpr uint32_t kIoLo = 0x1F801000, kIoHi = 0x1F802FFF;

// The row of each 4-byte granule of the I/O window (every row starts and
// ends on a granule), kNoRow for the rest: one look-up instead of a scan.
constexpr uint32_t kIoRows = sizeof(kIoWaits) / sizeof(kIoWaits[0]), kNoRow = kIoRows;
struct IoRowTable {
  uint8_t row[(kIoHi - kIoLo + 1) / 4];
};
constexpr IoRowTable make_io_rows() {
  IoRowTable t{};
  for (uint32_t g = 0; g < sizeof(t.row); ++g) {
    uint32_t p = kIoLo + g * 4, r = 0;
    while (r < kIoRows && !(p >= kIoWaits[r].lo && p + 3 <= kIoWaits[r].hi)) ++r;
    t.row[g] = uint8_t(r);
  }
  return t;
}
constexpr IoRowTable kIoRowOf = make_io_rows();

bool mmio_wait_on() {
  if (g_psx_mmio_wait < 0) g_psx_mmio_wait = psx_env_switch_default_on("PSX_MMIO_WAIT");
  return g_psx_mmio_wait != 0;
}

uint32_t poll_proof_cycles() {
  if (s_load.poll_proof < 0) {
    int64_t n = psx_env_integer("PSX_POLL_PROOF", 0);
    s_load.poll_proof = n > 0 && n <= 0xFFFFFFFF ? n : 0;
  }
  return uint32_t(s_load.poll_proof);
}

inline bool is_ram(uint32_t address) { return (address & 0x1F800000u) == 0; }
inline bool is_scratchpad(uint32_t address) {
  uint32_t p = address & 0x1FFFFFFF;
  return p >= 0x1F800000 && p <= 0x1F8003FF;
}

uint32_t wait_states(uint32_t address, LoadKind kind) {
  if (is_ram(address)) return kRamWait[kind];
  uint32_t p = address & 0x1FFFFFFF;
  if (p < kIoLo || p > kIoHi || !mmio_wait_on()) return kDefaultWait[kind];
  uint32_t r = kIoRowOf.row[(p - kIoLo) >> 2];
  return r == kNoRow ? kDefaultWait[kind] : kIoWaits[r].wait[kind];
}

// Extra cycles a RAM load pays while poll-proofing is configured.
void charge_poll_proof(uint32_t address) {
  uint32_t n = poll_proof_cycles();
  if (n == 0 || !is_ram(address) || g_ls_mode == PSX_LS_REPLAYING) return;
  if (!g_event_step_conservative && g_psx_cyc_batch == 0 && g_psx_cycle_fast_limit != 0 &&
      psx_cycle_count + n <= g_psx_cycle_fast_limit) {
    psx_cycle_count += n;
    return;
  }
  psx_cyc_commit(n);
}

// Steps 2 to 7 of a timed load: tick, mask, retirement, wait states. While
// the batch only grows, the load's own cycle joins its wait states in the
// one commit (the same sum reaches the clock at the same point).
void load_timing(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask, LoadKind kind) {
  const uint8_t c = ctx->ld_cursor;
  uint32_t own = 0;
  if (ctx->ld_count[c]) ctx->ld_count[c]--;
  else if (psx_cyc_batch_open(1)) own = 1;
  else psx_cyc_count_one();
  if (mask > 1) psx_ld_clear_named(ctx, mask);
  psx_ld_retire_for_load(ctx, rt, c);
  if (is_scratchpad(address)) {
    g_psx_cyc_batch += own;
    ctx->ld_delay = 0;
    ctx->ld_pending = uint8_t(rt);
    return;
  }
  const uint32_t w = wait_states(address, kind);
  ctx->ld_delay = w;
  const uint32_t n = ctx->ld_last == PSX_LD_NONE ? w + 2 : w;
  if (own && uint64_t(g_psx_cyc_batch) + 1 + n <= 0xFFFFFFFFu) {
    psx_cyc_commit(n + 1);
  } else {
    g_psx_cyc_batch += own;
    psx_cyc_commit(n);
  }
  ctx->ld_pending = uint8_t(rt);
  charge_poll_proof(address);
}

bool timing_on() { return psx_load_delay_enabled() != 0; }

// RAM may be read directly when nothing else must see the access.
inline bool direct_ram_read_ok(uint32_t address, uint32_t width) {
  return g_ls_mode == PSX_LS_OFF && g_dma_exec_depth <= 0 && address <= 0xBFFFFFFF && !g_ds_recording &&
         !g_ram_read_watch_active && is_ram(address) && (address & g_psx_ram_mask) <= g_psx_ram_size - width &&
         g_psx_ram != nullptr;
}

// A poll register read while no device event is due takes the direct road
// of io_poll.h: what the bus would read and count, without the bus (which
// would first flush a batch, so there must be none).
inline bool poll_read(uint32_t address, uint32_t width, uint32_t* value) {
  if (!(address & 0x1F800000u) || address > 0xBFFFFFFFu || g_psx_cyc_batch != 0 ||
      psx_cycle_count >= g_psx_io_quiet_until || !psx_io_poll_plain_bus() ||
      !psx_io_poll_value(address & 0x1FFFFFFFu, width, value))
    return false;
  psx_io_count_access();
  return true;
}

}  // namespace

int32_t psx_load_delay_enabled(void) {
  if (g_psx_load_delay < 0) g_psx_load_delay = psx_env_switch_default_on("PSX_LOAD_DELAY");
  return g_psx_load_delay;
}

uint32_t psx_cyc_load_word_slow(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (timing_on()) load_timing(ctx, address, rt, mask, kWord);
  uint32_t v;
  if (poll_read(address, 4, &v)) return v;
  return psx_read_word(address);
}

uint32_t psx_cyc_load_half_slow(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (timing_on()) load_timing(ctx, address, rt, mask, kHalf);
  uint32_t v;
  if (poll_read(address, 2, &v)) return v;
  return psx_read_half(address);
}

uint32_t psx_cyc_load_byte(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (timing_on()) load_timing(ctx, address, rt, mask, kByte);
  if (direct_ram_read_ok(address, 1)) return g_psx_ram[address & g_psx_ram_mask];
  uint32_t v;
  if (poll_read(address, 1, &v)) return v;
  return psx_read_byte(address);
}

void psx_cyc_load_word_timing_only(PsxCpuContext* ctx, uint32_t address, uint32_t rt, uint32_t mask) {
  if (timing_on()) load_timing(ctx, address, rt, mask, kWord);
}

uint32_t psx_cyc_lwc2_read(PsxCpuContext* ctx, uint32_t address) {
  ctx->ld_count[ctx->ld_cursor] = 0;
  ctx->ld_cursor = 0;
  if (is_scratchpad(address)) {
    ctx->ld_delay = 0;
  } else {
    uint32_t w = wait_states(address, kLwc2);
    ctx->ld_delay = w;
    psx_cyc_commit(ctx->ld_last == PSX_LD_NONE ? w + 2 : w);
  }
  ctx->ld_pending = PSX_LD_NONE;
  charge_poll_proof(address);
  if (direct_ram_read_ok(address, 4)) {
    uint32_t v;
    memcpy(&v, g_psx_ram + (address & g_psx_ram_mask), 4);
    return v;
  }
  return psx_read_word(address);
}
