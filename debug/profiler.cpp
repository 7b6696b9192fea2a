// The sampling profiler (see profiler.h).
#include "debug/profiler.h"

#include <pthread.h>
#include <time.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/overlays/overlay_loader.h"

namespace {

// Turns each wake-up of a detached thread into one call of debug_profiler_sample, which updates a
// one-second bucket and, in two of the phases, a hot table. The buckets form a ring indexed by the
// second modulo 64, and the tag in each tells a current bucket from one left by an earlier lap.
// The query functions read the same atomics without a lock, so a sum can mix values from
// neighbouring samples.
DebugProfiler s_profiler;
std::atomic<bool> s_started{false};

// The profiler thread is the only writer: a relaxed load and store adds
// without a locked instruction.
template <typename T>
void bump(std::atomic<T>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

uint64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void* profiler_thread(void*) {
  const timespec period{0, 1000000};
  for (;;) {
    nanosleep(&period, nullptr);
    const int phase = __atomic_load_n(&g_exec_phase, __ATOMIC_RELAXED);
    const uint32_t native_pc = phase == DEBUG_PHASE_NATIVE ? overlay_loader_native_inprogress() : 0;
    const uint32_t static_pc = phase == DEBUG_PHASE_STATIC ? __atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED) : 0;
    debug_profiler_sample(s_profiler, monotonic_ms(), phase, native_pc, static_pc, psx_get_in_exception() != 0);
  }
  return nullptr;
}

}  // namespace

DebugProfiler& debug_profiler() { return s_profiler; }

void debug_profiler_count(DebugHotTable& table, uint32_t address) {
  const uint32_t home = ((address >> 2) * 0x9E3779B1u) & (DEBUG_PROFILE_HOT_SLOTS - 1);
  for (uint32_t k = 0; k < DEBUG_PROFILE_HOT_PROBES; ++k) {
    DebugHotSlot& slot = table.slots[(home + k) & (DEBUG_PROFILE_HOT_SLOTS - 1)];
    const uint32_t held = slot.addr.load(std::memory_order_relaxed);
    if (held == address) {
      bump(slot.count);
      return;
    }
    // Entries are never removed, so the first empty slot proves the address is not held further
    // along. Address 0 marks that emptiness, which is why the sampler never counts it.
    if (held == 0) {
      slot.count.store(1, std::memory_order_relaxed);
      slot.addr.store(address, std::memory_order_relaxed);
      return;
    }
  }
  bump(table.drops);
}

void debug_profiler_sample(DebugProfiler& p, uint64_t now_ms, int phase, uint32_t native_pc, uint32_t static_pc,
                           bool in_exception) {
  const uint64_t second = now_ms / 1000;
  DebugProfileBucket& b = p.buckets[second % DEBUG_PROFILE_BUCKETS];
  // Second 130 maps to bucket 2, last used for second 66: the differing tag means the old counts
  // must be cleared before this sample is added.
  if (b.second.load(std::memory_order_relaxed) != second) {
    b.second.store(second, std::memory_order_relaxed);
    for (std::atomic<uint32_t>* c : {&b.samples, &b.interp, &b.native, &b.static_code, &b.gpu, &b.exc})
      c->store(0, std::memory_order_relaxed);
  }
  bump(b.samples);
  bump(p.samples_total);
  switch (phase) {
    case DEBUG_PHASE_INTERP:
      bump(b.interp);
      bump(p.interp_total);
      break;
    case DEBUG_PHASE_NATIVE:
      bump(b.native);
      bump(p.native_total);
      if (native_pc) debug_profiler_count(p.native, native_pc);
      break;
    case DEBUG_PHASE_STATIC:
      bump(b.static_code);
      bump(p.static_total);
      if (static_pc) debug_profiler_count(p.static_code, static_pc);
      break;
    case DEBUG_PHASE_GPU:
      // GPU and unlisted phases have no running total; they show there only as samples_total minus
      // the other three.
      bump(b.gpu);
      break;
    default:
      break;
  }
  // Counted on top of the phase, so exc overlaps the phase counts.
  if (in_exception) bump(b.exc);
}

bool debug_profiler_start() {
  if (s_started.load()) return true;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, profiler_thread, nullptr) != 0) return false;
  pthread_detach(thread);
  // Set only once the thread exists, so a failed start can be tried again.
  s_started.store(true);
  return true;
}

DebugProfileSums debug_profile_window(const DebugProfiler& p, uint64_t now_second, int window) {
  DebugProfileSums sums{};
  for (int k = 1; k <= window && uint64_t(k) <= now_second; ++k) {
    const uint64_t second = now_second - uint64_t(k);
    const DebugProfileBucket& b = p.buckets[second % DEBUG_PROFILE_BUCKETS];
    // Skips seconds that got no sample and, in windows over 64, those whose bucket a later second
    // has reused.
    if (b.second.load(std::memory_order_relaxed) != second) continue;
    sums.samples += b.samples.load(std::memory_order_relaxed);
    sums.interp += b.interp.load(std::memory_order_relaxed);
    sums.native += b.native.load(std::memory_order_relaxed);
    sums.static_code += b.static_code.load(std::memory_order_relaxed);
    sums.gpu += b.gpu.load(std::memory_order_relaxed);
    sums.exc += b.exc.load(std::memory_order_relaxed);
  }
  return sums;
}

int debug_profile_top(const DebugHotTable& table, int n, DebugHotEntry* out) {
  int kept = 0;
  for (const DebugHotSlot& slot : table.slots) {
    const uint32_t addr = slot.addr.load(std::memory_order_relaxed);
    if (!addr) continue;
    const uint64_t count = slot.count.load(std::memory_order_relaxed);
    int at = 0;
    while (at < kept && out[at].count >= count) ++at;
    if (at >= n) continue;
    // With n = 3 and counts 9, 5 kept, a 7 gets at = 1 and last = 2: the 5 moves down and 7 takes
    // its place. Once the list is full, the smallest entry falls off.
    const int last = kept < n ? kept : n - 1;
    for (int i = last; i > at; --i) out[i] = out[i - 1];
    out[at] = DebugHotEntry{addr, count};
    if (kept < n) ++kept;
  }
  return kept;
}
