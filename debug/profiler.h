// The sampling profiler: a detached thread that, every millisecond, notes
// what the emulation thread is doing (interpreting, running an overlay
// shard, compiled code, GPU work, inside an exception) into 64 one-second
// buckets, and counts the guest address of native and compiled code in two
// hot-address tables. The phase_profile and phase_hot commands read it.
//
// Only the profiler thread writes; readers on the emulation thread accept
// stale values. Every counter is a relaxed atomic, and the emulation
// thread's phase word and last function entry are read with relaxed loads.
#pragma once

#include <stdint.h>

#include <atomic>

#define DEBUG_PROFILE_BUCKETS 64
#define DEBUG_PROFILE_HOT_SLOTS 4096
#define DEBUG_PROFILE_HOT_PROBES 16

// Execution phases (g_exec_phase).
enum DebugExecPhase { DEBUG_PHASE_INTERP = 1, DEBUG_PHASE_NATIVE = 2, DEBUG_PHASE_STATIC = 3, DEBUG_PHASE_GPU = 4 };

struct DebugProfileBucket {
  std::atomic<uint64_t> second{0};  // tag: the second this bucket counts
  std::atomic<uint32_t> samples{0}, interp{0}, native{0}, static_code{0}, gpu{0}, exc{0};
};

struct DebugHotSlot {
  std::atomic<uint32_t> addr{0};  // 0 = empty
  std::atomic<uint64_t> count{0};
};

struct DebugHotTable {
  DebugHotSlot slots[DEBUG_PROFILE_HOT_SLOTS];
  std::atomic<uint64_t> drops{0};
};

struct DebugProfiler {
  DebugProfileBucket buckets[DEBUG_PROFILE_BUCKETS];
  std::atomic<uint64_t> samples_total{0}, interp_total{0}, native_total{0}, static_total{0};
  DebugHotTable native, static_code;
};

DebugProfiler& debug_profiler();

// One sample at a monotonic time in milliseconds: the phase, the address of
// the native code in progress and of the last compiled function entered (0
// for none), and whether a guest exception handler runs.
void debug_profiler_sample(DebugProfiler& profiler, uint64_t now_ms, int phase, uint32_t native_pc, uint32_t static_pc,
                           bool in_exception);
// Counts an address in a hot table (linear probing of 16 slots).
void debug_profiler_count(DebugHotTable& table, uint32_t address);

// Starts the profiler thread once per process; false when it could not.
bool debug_profiler_start();

// The counts of the window of whole seconds before now_second (the
// current, incomplete second left out): a bucket counts only while its tag
// is the second asked for.
struct DebugProfileSums {
  uint64_t samples, interp, native, static_code, gpu, exc;
};
DebugProfileSums debug_profile_window(const DebugProfiler& profiler, uint64_t now_second, int window);

// The n (at most 64) largest counts of a hot table in descending order;
// among equal counts the earlier slot first. The number kept.
struct DebugHotEntry {
  uint32_t addr;
  uint64_t count;
};
int debug_profile_top(const DebugHotTable& table, int n, DebugHotEntry* out);
