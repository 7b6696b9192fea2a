// The crash-trace recorders the runtime reports to: word reads of a watched
// RAM range during one armed frame, dispatches to addresses that nothing
// can run (with a per-address count), BIOS calls (with a per-call count),
// and the quiet mode for movie playback. Each keeps fixed rings and tables
// in static storage, so recording never allocates and works whether or not
// the server was started; crash reports and debug commands read them back.
//
// Emulation thread only: recorders and readers run there, unlocked.
#include "debug/crash_traces.h"

#include <stdio.h>
#include <stdlib.h>

#include "debug/debug_server.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/links/host_frame.h"

PSX_DEFINE int32_t g_insn_log_frozen = 0;

namespace {

constexpr uint64_t kRingMask = PSX_UNKNOWN_DISPATCH_RING_ENTRIES - 1;
static_assert((PSX_UNKNOWN_DISPATCH_RING_ENTRIES & kRingMask) == 0, "power of two");

struct UnknownDispatches {
  uint64_t total;
  PsxUnknownDispatchRecord records[PSX_UNKNOWN_DISPATCH_RING_ENTRIES];
  DebugUnknownAddress addresses[DEBUG_UNKNOWN_ADDRESS_SLOTS];
  uint32_t distinct;
};

struct BiosCalls {
  uint64_t total;
  DebugBiosCallRecord records[DEBUG_BIOSCALL_RECORDS];
  DebugBiosCallPair pairs[DEBUG_BIOSCALL_PAIRS];
  uint32_t distinct;
};

// The quiet mode and whether PSX_DEBUG_FMV_QUIET permits it (-1 unread).
struct FmvQuiet {
  int on;
  int permitted = -1;
};

DebugRecordFrame s_record;
UnknownDispatches s_unknown;
BiosCalls s_bios;
FmvQuiet s_quiet;

uint32_t frame_now() { return uint32_t(psx_core::host_frame_count()); }

}  // namespace

DebugRecordFrame& debug_record_frame() { return s_record; }

void debug_record_frame_arm(int64_t frame) {
  s_record.armed_frame = frame < 0 ? -1 : frame;
  s_record.count = 0;
  s_record.overflow = 0;
}

void debug_server_trace_ram_read_watch(uint32_t a, uint32_t value) {
  DebugRecordFrame& r = s_record;
  if (a < r.watch_lo || a >= r.watch_hi) return;
  if (r.armed_frame < 0 || uint64_t(r.armed_frame) != psx_core::host_frame_count()) return;
  if (r.count >= DEBUG_READ_WATCH_RECORDS) {
    ++r.overflow;
    return;
  }
  r.events[r.count++] = DebugRecordEvent{DEBUG_REC_RAMR, a, value, 0, 0, psx_get_cycle_count()};
}

// ---- Unknown dispatches ------------------------------------------------------

namespace {

void count_unknown_address(UnknownDispatches& u, uint32_t phys) {
  for (uint32_t k = 0; k < DEBUG_UNKNOWN_ADDRESS_SLOTS; ++k) {
    DebugUnknownAddress& slot = u.addresses[((phys >> 2) + k) % DEBUG_UNKNOWN_ADDRESS_SLOTS];
    if (slot.phys == phys && slot.count) {
      ++slot.count;
      return;
    }
    if (!slot.count) {
      slot = DebugUnknownAddress{phys, 1};
      ++u.distinct;
      return;
    }
  }
}

}  // namespace

void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
  UnknownDispatches& u = s_unknown;
  const uint64_t seq = u.total++;
  u.records[seq & kRingMask] = PsxUnknownDispatchRecord{
      seq, addr, phys, ra, a0, a1, frame_now(), g_psx_last_fn_entry, g_debug_current_func_addr, g_debug_last_store_pc};
  count_unknown_address(u, phys);
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown.total; }

int crash_trace_unknown_get(PsxUnknownDispatchRecord* out, uint64_t index) {
  if (!out || index >= s_unknown.total || s_unknown.total - index > PSX_UNKNOWN_DISPATCH_RING_ENTRIES) return 0;
  *out = s_unknown.records[index & kRingMask];
  return 1;
}

const DebugUnknownAddress* debug_unknown_addresses() { return s_unknown.addresses; }
uint32_t debug_unknown_distinct() { return s_unknown.distinct; }
DebugUnknownAddress* debug_unknown_addresses_edit() { return s_unknown.addresses; }

void debug_unknown_rebuild() {
  UnknownDispatches& u = s_unknown;
  // A count left without its address would keep its slot taken: both go.
  for (DebugUnknownAddress& slot : u.addresses) slot = DebugUnknownAddress{};
  u.distinct = 0;
  const uint64_t kept = u.total < PSX_UNKNOWN_DISPATCH_RING_ENTRIES ? u.total : PSX_UNKNOWN_DISPATCH_RING_ENTRIES;
  for (uint64_t seq = u.total - kept; seq < u.total; ++seq) count_unknown_address(u, u.records[seq & kRingMask].phys);
}

// Nothing records dispatches: readers see an empty ring.
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }
void debug_server_trace_dispatch(uint32_t) {}

// ---- BIOS calls --------------------------------------------------------------

void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
  BiosCalls& b = s_bios;
  const uint64_t seq = b.total++;
  b.records[seq % DEBUG_BIOSCALL_RECORDS] =
      DebugBiosCallRecord{seq,  table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                          frame_now(), uint8_t(psx_get_in_exception() ? 1 : 0)};
  const uint32_t h = (table >> 2) ^ (index * 0x9E3779B1u);
  for (uint32_t k = 0; k < DEBUG_BIOSCALL_PAIRS; ++k) {
    DebugBiosCallPair& slot = b.pairs[(h + k) % DEBUG_BIOSCALL_PAIRS];
    if (!slot.count) {
      slot = DebugBiosCallPair{table, index, 1};
      ++b.distinct;
      return;
    }
    if (slot.table == table && slot.index == index) {
      ++slot.count;
      return;
    }
  }
}

uint64_t debug_bioscall_total() { return s_bios.total; }
const DebugBiosCallRecord* debug_bioscall_slot(uint64_t seq) { return &s_bios.records[seq % DEBUG_BIOSCALL_RECORDS]; }
const DebugBiosCallPair* debug_bioscall_pairs() { return s_bios.pairs; }
uint32_t debug_bioscall_distinct() { return s_bios.distinct; }

// ---- Function entries, the profile, quiet mode -----------------------------

void debug_server_log_call_entry_fn(uint32_t address) { g_psx_last_fn_entry = address; }

int ce_profile_json(char* buffer, int size) {
  return snprintf(buffer, buffer && size > 0 ? size_t(size) : 0,
                  "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                  "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                  4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
}

int debug_server_set_fmv_quiet(int quiet) {
  if (s_quiet.permitted < 0) {
    const char* v = getenv("PSX_DEBUG_FMV_QUIET");
    s_quiet.permitted = !v || v[0] != '0';
  }
  s_quiet.on = s_quiet.permitted && quiet != 0;
  return s_quiet.on;
}

int debug_server_fmv_quiet(void) { return s_quiet.on; }

// ---- Hooks that record nothing in this system ------------------------------

void debug_server_log_probe(uint32_t, PsxCpuContext*) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, PsxCpuContext*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t) {}
void debug_server_cyc_observe(void) {}
