// The debug server's rings and tables (see rings.h). Each ring is an
// anonymous, unreserved mapping made by the first debug_server_init: the
// kernel hands out zero pages as records are written, and a reset gives
// them back.
#include "debug/rings.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "runtime/core/links/host_frame.h"

namespace {

// Keeps the one set of trace rings and tables that debug_rings() hands out. debug_rings_init maps
// what is still missing, rewinds the counters and loads the default ranges, and may run again on
// live storage. The write ranges are condensed into a page bitmap, which debug_write_page_watched
// reads as a cheap first test. debug_all_writes_append feeds both a ring and the last-writer
// tables from one store.
constexpr uint32_t kRamWords = 524288;
constexpr uint32_t kScratchWords = 256;
// Must stay four times kRamWords: addresses are checked against bytes, then index a table sized in
// words (0x1FFFFC >> 2 is 524287, the last slot).
constexpr uint32_t kRamBytes = 0x200000;

// The write ranges armed at start-up: [lo, hi) RAM offsets of the game's
// kernel, task and card-manager variables.
constexpr TraceAddressRange kDefaultWriteRanges[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954},
    {0x1B6810, 0x1B6830}, {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},
    {0x7520, 0x7524},     {0x74A4, 0x74A8},     {0x75C0, 0x75C8},     {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},     {0x66BC0, 0x66BD0},   {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
static_assert(sizeof kDefaultWriteRanges / sizeof kDefaultWriteRanges[0] == 22);

constexpr TraceAddressRange kDefaultReadRanges[] = {
    {0x1F801800, 0x1F801804},  // CD-ROM registers
    {0x1F801070, 0x1F801078},  // interrupt status and mask
};

DebugRings s_rings;

void* map_zeroed(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

// A live mapping is kept at its first size, so a ring needs the same capacity on every call. Old
// records stay in the slots; total at 0 marks them as gone, and an append clears its slot before
// use. A mapping that failed is tried again.
template <typename Record>
void open_ring(DebugRing<Record>& ring, uint64_t capacity, bool fills_once = false) {
  ring.capacity = capacity;
  ring.fills_once = fills_once;
  if (!ring.slots) ring.slots = static_cast<Record*>(map_zeroed(capacity * sizeof(Record)));
  ring.total = 0;
  ring.pos = 0;
}

// Unlike a ring, a table has no total to tell old entries from new, so an existing one must really
// be zeroed.
template <typename Record>
Record* open_table(Record* table, size_t count) {
  if (!table) return static_cast<Record*>(map_zeroed(count * sizeof(Record)));
  debug_pages_release(table, count * sizeof(Record));
  return table;
}

uint32_t frame_now() { return uint32_t(psx_core::host_frame_count()); }

}  // namespace

DebugRings& debug_rings() { return s_rings; }

const char* debug_thread_event_name(uint32_t kind) {
  switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
  }
}

const char* debug_restore_event_name(uint32_t kind) {
  switch (kind) {
    case 1: return "restore_escape";
    case 2: return "rfe_escape";
    case 3: return "restore_resume";
    case 4: return "rfe_resume";
    default: return "unknown";
  }
}

// Rounds inward to whole pages, since madvise would also drop a neighbour's bytes on a shared
// page. With 4 KiB pages, 0x1100 to 0x3100 gives back 0x2000 to 0x3000 and clears the two ends by
// hand. Dropped pages read as zero again only in a private anonymous mapping.
void debug_pages_release(void* start, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t b = reinterpret_cast<uintptr_t>(start), e = b + bytes;
  const uintptr_t inner_b = (b + page - 1) & ~(page - 1), inner_e = e & ~(page - 1);
  // No whole page inside: 0x1100 to 0x1F00 rounds to 0x2000 and 0x1000, and the lengths below
  // would wrap.
  if (inner_b >= inner_e) {
    memset(start, 0, bytes);
    return;
  }
  memset(start, 0, inner_b - b);
  memset(reinterpret_cast<void*>(inner_e), 0, e - inner_e);
  if (madvise(reinterpret_cast<void*>(inner_b), inner_e - inner_b, MADV_DONTNEED) != 0)
    memset(reinterpret_cast<void*>(inner_b), 0, inner_e - inner_b);
}

void debug_rings_init() {
  DebugRings& r = s_rings;
  if (!r.frame_history) r.frame_history = static_cast<FrameHistoryRecord*>(
      map_zeroed(DEBUG_FRAME_HISTORY_RECORDS * sizeof(FrameHistoryRecord)));
  r.frame_count_mirror = 0;
  open_ring(r.watched_writes, 262144);
  open_ring(r.boot_writes, 262144, true);
  open_ring(r.all_writes, 4194304);
  r.ram_writers = open_table(r.ram_writers, kRamWords);
  r.scratch_writers = open_table(r.scratch_writers, kScratchWords);
  open_ring(r.transitions, 1048576);
  open_ring(r.fn_entries, 262144);
  open_ring(r.fn_exits, 262144);
  r.fn = DebugFnTraceState{};
  r.fn.stack_top = -1;
  r.fn.filter_hi = 0xFFFFFFFFu;
  open_ring(r.call_focus, 1048576);
  open_ring(r.evcb, 4096);
  r.evcb_entry_count = r.evcb_exit_count = r.evcb_unwound_count = 0;
  r.evcb_pending_active = 0;
  open_ring(r.saved_regs, 262144);
  open_ring(r.card_manager, 65536);
  open_ring(r.sio_ctrl, 65536);
  open_ring(r.gp1, 524288);
  open_ring(r.thread_switches, 65536);
  open_ring(r.restores, 65536);
  open_ring(r.probes, 65536);

  // The copy has no bounds check, so the defaults must fit DEBUG_WRITE_RANGES_MAX. Ranges and
  // count must both be set before the page map is rebuilt from them.
  memcpy(r.write_ranges, kDefaultWriteRanges, sizeof kDefaultWriteRanges);
  r.write_range_count = sizeof kDefaultWriteRanges / sizeof kDefaultWriteRanges[0];
  r.boot_range_switch = 1;
  r.transition_range_switch = 1;
  debug_rebuild_range_pages();

  open_ring(r.mmio, 262144);
  open_ring(r.read_stats, 524288);
  open_ring(r.read_trace, 262144);
  memset(r.watchpoints, 0, sizeof r.watchpoints);
  memcpy(r.read_ranges, kDefaultReadRanges, sizeof kDefaultReadRanges);
  r.read_range_count = sizeof kDefaultReadRanges / sizeof kDefaultReadRanges[0];
  r.read_captures = 0;
  memset(r.snapshots, 0, sizeof r.snapshots);
}

// Call after any change to the write ranges. Several ranges can share a page bit, so the map is
// cleared and built anew instead of edited.
void debug_rebuild_range_pages() {
  DebugRings& r = s_rings;
  memset(r.write_pages, 0, sizeof r.write_pages);
  for (uint32_t i = 0; i < r.write_range_count; ++i) {
    const TraceAddressRange& range = r.write_ranges[i];
    if (range.lo >= range.hi || range.lo > kRamBytes - 1) continue;
    // hi is exclusive, and the test above has ruled out hi 0, which would wrap here. For {0x79EB0,
    // 0x79EC0} the last byte is 0x79EBF, page 121: bit 57 of word 1.
    const uint32_t last = range.hi - 1 < kRamBytes - 1 ? range.hi - 1 : kRamBytes - 1;
    for (uint32_t page = range.lo >> 12; page <= last >> 12; ++page) r.write_pages[page >> 6] |= 1ull << (page & 63);
  }
}

// True for the whole page, so a hit still needs comparing with the exact ranges: 0x79000 passes
// though its range starts at 0x79EB0. Takes a RAM offset; an address with segment bits gives
// false.
bool debug_write_page_watched(uint32_t a) {
  return a < kRamBytes && (s_rings.write_pages[a >> 18] >> ((a >> 12) & 63) & 1);
}

void debug_all_writes_append(uint32_t addr, uint32_t value, uint32_t pc, uint32_t ra, uint32_t width) {
  DebugRings& r = s_rings;
  AllWritesRecord* rec = debug_ring_append(r.all_writes);
  if (!rec) return;
  rec->addr = addr;
  rec->value = value;
  rec->pc = pc;
  rec->ra = ra;
  rec->frame = frame_now();
  rec->w = width;
  // Drops the segment bits, so 0x80007514 and 0x7514 share slot 0x1D45. A RAM store off a word
  // boundary reaches the ring only, while a scratchpad store at any byte updates its word's slot.
  const uint32_t phys = addr & 0x1FFFFFFFu;
  LastWriterRecord* slot = nullptr;
  if (phys < kRamBytes && !(phys & 3) && r.ram_writers)
    slot = &r.ram_writers[phys >> 2];
  else if (phys >= 0x1F800000u && phys <= 0x1F8003FFu && r.scratch_writers)
    slot = &r.scratch_writers[(phys & 0x3FF) >> 2];
  if (slot) *slot = LastWriterRecord{pc, ra, 1};
}
