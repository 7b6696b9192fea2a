// The debug server's trace rings and the tables beside them. Every ring has
// one shape: a 64-bit total that is also the sequence number of the next
// record, a power-of-two capacity, the record of sequence n in slot n
// modulo the capacity, and a write position (the slot the next record goes
// to, equal to total modulo capacity). The boot-writes ring fills once and
// then only counts.
//
// Storage: the rings that debug_server_init allocates are anonymous
// mappings made on its first call, so their hundreds of MiB cost nothing
// until written; the rest are static storage, which costs nothing either
// until touched. A reset gives a ring's pages back to the kernel instead of
// writing zeros over them. Every ring may be absent (not yet allocated, or
// its mapping failed): readers check `present`.
//
// The recorder hooks that would append are empty in this system; each ring
// has the append a recorder would use, so tests and later recorders fill
// them the same way. Emulation thread only, no locks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "debug/debug_server.h"

template <typename Record>
struct DebugRing {
  Record* slots = nullptr;
  uint64_t capacity = 0;  // records; a power of two
  uint64_t total = 0;     // records ever appended; the next record's seq
  uint64_t pos = 0;       // slot of the next record
  bool fills_once = false;
  bool present() const { return slots != nullptr; }
  // The slot sequence seq went to (its record may since have been replaced).
  Record* slot(uint64_t seq) const { return slots ? &slots[seq & (capacity - 1)] : nullptr; }
};

// A zeroed record carrying its seq in the next slot; null while the ring is
// absent or, for a ring that fills once, full (the total still counts).
template <typename Record>
Record* debug_ring_append(DebugRing<Record>& ring) {
  if (!ring.slots) return nullptr;
  if (ring.fills_once && ring.total >= ring.capacity) {
    ++ring.total;
    return nullptr;
  }
  Record* r = &ring.slots[ring.pos];
  *r = Record{};
  r->seq = ring.total++;
  ring.pos = (ring.pos + 1) & (ring.capacity - 1);
  return r;
}

// Empties a ring: counters to 0 and its records zeroed by giving the pages
// back (the partial pages at its ends are cleared by hand).
void debug_pages_release(void* start, size_t bytes);
template <typename Record>
void debug_ring_reset(DebugRing<Record>& ring) {
  ring.total = 0;
  ring.pos = 0;
  if (ring.slots) debug_pages_release(ring.slots, ring.capacity * sizeof(Record));
}

// ---- Records ---------------------------------------------------------------

// A store into a watched range (write trace, boot-writes trace).
struct WatchedWriteRecord {
  uint64_t seq;
  uint32_t addr, old_value, new_value, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4,
      s5, frame;
  uint8_t w;
  int8_t dma_ch;
};
static_assert(sizeof(WatchedWriteRecord) == 104);

struct AllWritesRecord {
  uint64_t seq;
  uint32_t addr, value, pc, ra, frame, w;
};
static_assert(sizeof(AllWritesRecord) == 32);

struct LastWriterRecord {
  uint32_t pc, ra;
  uint8_t valid;
};
static_assert(sizeof(LastWriterRecord) == 12);

struct TransitionRecord {
  uint64_t seq;
  uint32_t addr, old_value, new_value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
  uint8_t w;
};
static_assert(sizeof(TransitionRecord) == 72);

// stk* are words at sp plus the offset, obj* words of the guest object at
// obj plus the offset.
struct CallFocusRecord {
  uint64_t seq;
  uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, stk10, stk14, stk18, stk20,
      stk40, obj, obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38, obj3c, obj40,
      obj44, obj45, obj46, obj49, obj4a, obj50, obje0, obje3, obje4, obje5, obje6, obje8, obje9, objea;
};
static_assert(sizeof(CallFocusRecord) == 208);

// A device-register access: the read-register, MMIO and read-statistics rings.
struct RegisterAccessRecord {
  uint64_t seq;
  uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
  uint8_t w;
};
static_assert(sizeof(RegisterAccessRecord) == 80);

struct FnEntryRecord {
  uint64_t seq, exit_seq;
  uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
};
static_assert(sizeof(FnEntryRecord) == 72);

struct FnExitRecord {
  uint64_t seq, entry_seq;
  uint32_t func, v0, v1, depth, frame;
};
static_assert(sizeof(FnExitRecord) == 40);

// One walk of the kernel's event-control blocks (at most 32 blocks).
struct EvcbBlock {
  uint32_t cls, status, spec, mode, fhandler, reserved[2];
};
struct EvcbSnapshotRecord {
  uint64_t seq, fn_entry_seq;
  uint32_t exit;
  uint32_t evcb_base, evcb_total_bytes, entry_count, a0, a1, v0, counter_7514, flag_755a, flag_75c0, frame;
  EvcbBlock blocks[32];
};
static_assert(sizeof(EvcbSnapshotRecord) == 960);

struct SavedRegRecord {
  uint64_t seq;
  uint32_t tcb, func, ra, sp, s0, s1, s2, s3, s4, s5, s6, s7, prev_s0, prev_s1, prev_s2, prev_s3, a0, a1, a2, a3,
      stk10, stk14, stk18, stk1c, stk20, stk28, stk40, task_ptr, task_state, task_mode, task_submode, frame, reason;
};
static_assert(sizeof(SavedRegRecord) == 144);

struct ThreadSwitchRecord {
  uint64_t seq;
  uint32_t kind, current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc, ra,
      sp, a0, a1, a2, a3, s0, s1, s2, s3, sr, epc, saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1,
      saved_s2, saved_s3, saved_sp, saved_ra, saved_pc, saved_sr, task_ptr, task_state, task_mode, task_submode,
      istat, imask, frame;
  uint8_t in_exc;
};
static_assert(sizeof(ThreadSwitchRecord) == 176);

struct RestoreRecord {
  uint64_t seq;
  uint32_t kind, jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, s0, s1, sr, epc,
      istat, imask, frame;
  uint8_t in_exc;
};
static_assert(sizeof(RestoreRecord) == 104);

struct ProbeTraceRecord {
  uint64_t seq;
  uint32_t pc, func, store_pc, byte_seq, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask, frame;
  uint8_t in_exc;
};
static_assert(sizeof(ProbeTraceRecord) == 80);

struct Gp1Record {
  uint64_t seq;
  uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
};
static_assert(sizeof(Gp1Record) == 56);

// s* members are guest words at 0x80000000 plus the named offset.
struct CardManagerRecord {
  uint64_t seq;
  uint32_t src, rep, frame, func, pc, ra, a0, a1, a2, a3, v0, t0, t1, s9f20, s9f24, s9f28, s9f2c, s9f30, s9f34,
      s7258, s725c, s7264, s74bc, s7500, s7504, s7508, s750c, s7510, s7514, s7518, s751c, s7520, s7528, s752c, s7558,
      s7568, s756c;
};
static_assert(sizeof(CardManagerRecord) == 160);

struct SioCtrlRecord {
  uint64_t seq;
  uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
  uint8_t width, in_exc, ctr;
};
static_assert(sizeof(SioCtrlRecord) == 80);

// One frame of the frame history, in the slot frame modulo 36,000.
#define DEBUG_FRAME_HISTORY_RECORDS 36000u
struct FrameHistoryRecord {
  uint32_t frame;
  int32_t verify;  // -1 until set
  uint32_t diff_count;
  uint32_t gpr[32];
  uint32_t hi, lo, cop0_sr, cop0_cause, cop0_epc, i_stat, i_mask;
  uint16_t display_x, display_y, display_w, display_h;
  uint8_t display_disabled;
  uint16_t pad_buttons, sio_stat, sio_ctrl;
  uint32_t dispatch_count;
  uint64_t total_dispatches;
  uint8_t reserved0[32];
  char last_function[64];
  uint32_t snapshot_addr[4];
  uint8_t snapshot[4][128];
  uint8_t reserved1[128];
};

// ---- Tables beside the rings ----------------------------------------------

struct TraceAddressRange {
  uint32_t lo, hi;  // [lo, hi)
};
#define DEBUG_WRITE_RANGES_MAX 64
#define DEBUG_READ_RANGES_MAX 8

struct DebugWatchpoint {
  uint32_t addr;
  uint8_t last_value;
  int32_t enabled;
};

struct DebugSnapshotRegion {
  uint32_t addr;
  int32_t enabled;  // addr != 0
};

// Counters of the function-entry and function-exit rings and the filter.
struct DebugFnTraceState {
  uint64_t entry_total, exit_total;
  int32_t stack_top;
  uint64_t unmatched_returns, stack_overflows, tail_calls, direct_seen, direct_without_cpu, direct_filtered;
  uint32_t filter_lo, filter_hi;
  int32_t filter_active;
};

struct DebugRings {
  DebugRing<WatchedWriteRecord> watched_writes;  // 262,144
  DebugRing<WatchedWriteRecord> boot_writes;     // 262,144, fills once
  DebugRing<AllWritesRecord> all_writes;         // 4,194,304
  LastWriterRecord* ram_writers = nullptr;       // 524,288: one per RAM word
  LastWriterRecord* scratch_writers = nullptr;   // 256: one per scratchpad word
  DebugRing<TransitionRecord> transitions;       // 1,048,576
  DebugRing<FnEntryRecord> fn_entries;           // 262,144
  DebugRing<FnExitRecord> fn_exits;              // 262,144
  DebugRing<CallFocusRecord> call_focus;         // 1,048,576
  DebugRing<EvcbSnapshotRecord> evcb;            // 4,096
  DebugRing<RegisterAccessRecord> mmio;          // 262,144
  DebugRing<RegisterAccessRecord> read_stats;    // 524,288
  DebugRing<RegisterAccessRecord> read_trace;    // 262,144
  DebugRing<SavedRegRecord> saved_regs;          // 262,144
  DebugRing<CardManagerRecord> card_manager;     // 65,536
  DebugRing<SioCtrlRecord> sio_ctrl;             // 65,536
  DebugRing<Gp1Record> gp1;                      // 524,288
  // Static storage, present from the start.
  DebugRing<ThreadSwitchRecord> thread_switches;  // 65,536
  DebugRing<RestoreRecord> restores;              // 65,536
  DebugRing<ProbeTraceRecord> probes;             // 65,536

  FrameHistoryRecord* frame_history = nullptr;  // 36,000, by frame
  uint64_t frame_count_mirror = 0;

  TraceAddressRange write_ranges[DEBUG_WRITE_RANGES_MAX];
  uint32_t write_range_count = 0;
  uint64_t write_pages[8];  // one bit per 4 KiB page of the first 2 MiB
  uint32_t boot_range_switch = 0, transition_range_switch = 0;
  TraceAddressRange read_ranges[DEBUG_READ_RANGES_MAX];
  uint32_t read_range_count = 0;
  uint64_t read_captures = 0;
  DebugWatchpoint watchpoints[8];
  DebugSnapshotRegion snapshots[4];
  DebugFnTraceState fn;
  // Counters of the event-control-block walks.
  uint64_t evcb_entry_count = 0, evcb_exit_count = 0, evcb_unwound_count = 0;
  int32_t evcb_pending_active = 0;
};

DebugRings& debug_rings();

// The name of a thread-switch trace kind ("save", "restore", ...,
// "unknown" for a kind without one).
const char* debug_thread_event_name(uint32_t kind);
// The name of a restore trace kind ("restore_escape", ..., "unknown").
const char* debug_restore_event_name(uint32_t kind);

// debug_server_init's share: allocates the rings on its first call (each one
// whose mapping fails stays absent), resets every counter, zeroes the
// last-writer tables and loads the default ranges, watchpoints and
// snapshot regions.
void debug_rings_init();

// Sets the page map from the write ranges: every 4 KiB page below 2 MiB
// that a range [lo, hi) with lo < hi and lo <= 0x1FFFFF touches.
void debug_rebuild_range_pages();
// 1 when the page of RAM offset a is watched by a write range.
bool debug_write_page_watched(uint32_t a);

// Appends to the all-writes ring and keeps the last-writer tables: an
// aligned RAM word below 2 MiB or a scratchpad word remembers pc and ra.
void debug_all_writes_append(uint32_t addr, uint32_t value, uint32_t pc, uint32_t ra, uint32_t width);
