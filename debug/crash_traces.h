// The crash-trace recorders' state, for the debug commands that dump it and
// for debug_server_init, which arms the read watch (see crash_traces.cpp).
#pragma once

#include <stdint.h>

#define DEBUG_READ_WATCH_RECORDS 400000u
#define DEBUG_UNKNOWN_ADDRESS_SLOTS 1024u
#define DEBUG_BIOSCALL_RECORDS 65536u
#define DEBUG_BIOSCALL_PAIRS 2048u

// Kinds of the record-frame events; only reads ("ramr") are recorded here.
enum DebugRecordKind : uint8_t { DEBUG_REC_RAMW, DEBUG_REC_SPW, DEBUG_REC_MMIOW, DEBUG_REC_MMIOR, DEBUG_REC_RAMR };

struct DebugRecordEvent {
  uint8_t kind;
  uint32_t addr, val, pc, ra;
  uint64_t cyc;
};

struct DebugRecordFrame {
  int64_t armed_frame = -1;  // -1 disarmed
  uint32_t count = 0;
  uint32_t overflow = 0;
  uint32_t watch_lo = 0, watch_hi = 0;  // [lo, hi) RAM offsets
  DebugRecordEvent events[DEBUG_READ_WATCH_RECORDS];
};

struct DebugUnknownAddress {
  uint32_t phys;  // 0 = empty
  uint64_t count;
};

struct DebugBiosCallRecord {
  uint64_t seq;
  uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
  uint8_t in_exc;
};

struct DebugBiosCallPair {
  uint32_t table, index;
  uint64_t count;  // 0 = empty
};

DebugRecordFrame& debug_record_frame();
// Arms recording for one frame (-1 disarms) and empties the event list.
void debug_record_frame_arm(int64_t frame);

// The per-address table of unknown dispatches and its distinct count.
const DebugUnknownAddress* debug_unknown_addresses();
uint32_t debug_unknown_distinct();
// The same table for the summary, which zeroes the counts it reports.
DebugUnknownAddress* debug_unknown_addresses_edit();
// Empties the table and counts again the addresses of the records the ring
// still holds, oldest first.
void debug_unknown_rebuild();

// The BIOS-call ring, its total and pair table.
uint64_t debug_bioscall_total();
const DebugBiosCallRecord* debug_bioscall_slot(uint64_t seq);
const DebugBiosCallPair* debug_bioscall_pairs();
uint32_t debug_bioscall_distinct();
