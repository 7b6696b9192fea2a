// The capture profile (see capture_profile.h).
#include "game/authority/observation/capture_profile.h"

#include <time.h>

#include "game/authority/routing/route_router.h"

namespace {

using Counter = std::atomic<uint64_t>;
// The build stops on a platform where either width would need a hidden lock, because the guest
// thread writes these values while the debug server's thread reads them.
static_assert(std::atomic<uint32_t>::is_always_lock_free && Counter::is_always_lock_free);

struct CaptureProfile {
  std::atomic<uint8_t> enabled;
  Counter calls[OD_RENDER_CAPTURE_PROFILE_SLOTS];
  Counter total_ns[OD_RENDER_CAPTURE_PROFILE_SLOTS];
  Counter results[OD_RENDER_CAPTURE_PROFILE_SLOTS][3];
  od_render_capture_sample ring[OD_RENDER_CAPTURE_PROFILE_RING];
  Counter ring_count;
};

CaptureProfile g_profile;  // zero-initialised

constexpr auto kRelaxed = std::memory_order_relaxed;
// The longest duration that still fits 25 bits of 100 ns units: 3355443199 / 100 gives 33554431,
// which is 0x1FFFFFF. One nanosecond more would need a 26th bit and spill into the result bits.
constexpr uint64_t kSaturatedNs = 0xC7FFFFFFull;
constexpr uint32_t kSaturatedUnits = 0x1FFFFFFu;

uint64_t monotonic_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}

// Only the guest thread writes samples, so a load and a store add without a
// locked instruction.
void add(Counter& c, uint64_t v) { c.store(c.load(kRelaxed) + v, kRelaxed); }

void record(uint32_t slot, uint32_t result, uint64_t start) {
  const uint64_t now = monotonic_ns();
  // The subtraction is unsigned, so a clock reading that has not moved past the start counts as 0
  // instead of wrapping to a huge duration.
  const uint64_t ns = now > start ? now - start : 0;
  add(g_profile.calls[slot], 1);
  add(g_profile.total_ns[slot], ns);
  add(g_profile.results[slot][result], 1);
  // The count keeps growing and only the index wraps: sample 16384 lands at index 0 over the
  // oldest entry. The entry is stored before the count, but relaxed order does not promise a
  // reader on another thread that sequence.
  const uint64_t count = g_profile.ring_count.load(kRelaxed);
  g_profile.ring[count % OD_RENDER_CAPTURE_PROFILE_RING].store(od_render_capture_profile_pack(slot, result, ns),
                                                               kRelaxed);
  g_profile.ring_count.store(count + 1, kRelaxed);
}

}  // namespace

uint32_t od_render_capture_profile_pack(uint32_t slot, uint32_t result, uint64_t ns) {
  // Whole units are truncated, so anything under 100 ns packs as 0. For slot 24, result 1 and 1234
  // ns the word is 0xC0000000 | 0x02000000 | 12 = 0xC200000C.
  const uint32_t units = ns > kSaturatedNs ? kSaturatedUnits : uint32_t(ns / 100);
  const uint32_t bits = result == 1 ? 1u << 25 : result >= 2 ? 1u << 26 : 0u;
  return (slot & 0x1Fu) << 27 | bits | units;
}

uint64_t od_render_capture_profile_begin(void) {
  // The 0 doubles as the mark for "not sampled". A span begun while sampling was off is therefore
  // dropped by the end call even if sampling came on meanwhile, while one begun with sampling on
  // is still counted after it goes off.
  if (!g_profile.enabled.load(kRelaxed)) return 0;
  return monotonic_ns();
}

void od_render_capture_profile_end(uint32_t slot, uint32_t result, uint64_t start) {
  if (start == 0 || slot >= OD_RENDER_CAPTURE_PROFILE_SLOTS) return;
  // The clamp keeps the result inside the three result counters, since record() indexes with it
  // unchecked.
  record(slot, result > 2 ? 2 : result, start);
}

void od_render_capture_profile_control(bool enabled, bool clear) {
  if (clear) {
    for (uint32_t s = 0; s < OD_RENDER_CAPTURE_PROFILE_SLOTS; ++s) {
      g_profile.calls[s].store(0, kRelaxed);
      g_profile.total_ns[s].store(0, kRelaxed);
      for (Counter& r : g_profile.results[s]) r.store(0, kRelaxed);
    }
    for (od_render_capture_sample& e : g_profile.ring) e.store(0, kRelaxed);
    g_profile.ring_count.store(0, kRelaxed);
  }
  g_profile.enabled.store(enabled ? 1 : 0, kRelaxed);
}

bool od_render_capture_profile_read(uint32_t slot, uint64_t* calls, uint64_t* total_ns, uint64_t results[3]) {
  // Everything is checked before the first write, so a refused read leaves the outputs untouched.
  if (slot >= OD_RENDER_CAPTURE_PROFILE_SLOTS || !calls || !total_ns || !results) return false;
  *calls = g_profile.calls[slot].load(kRelaxed);
  *total_ns = g_profile.total_ns[slot].load(kRelaxed);
  for (int r = 0; r < 3; ++r) results[r] = g_profile.results[slot][r].load(kRelaxed);
  return true;
}

uint64_t od_render_capture_profile_ring(const od_render_capture_sample** ring, uint32_t* capacity) {
  // Hands out the live ring, not a copy, so entries can change while the caller walks it.
  if (ring) *ring = g_profile.ring;
  if (capacity) *capacity = OD_RENDER_CAPTURE_PROFILE_RING;
  return g_profile.ring_count.load(kRelaxed);
}

uint32_t od_render_route_router_profiled(PsxCpuContext* ctx, const od_render_route_event* event) {
  if (!g_profile.enabled.load(kRelaxed)) return od_render_route_router(ctx, event);
  const uint64_t start = monotonic_ns();
  const uint32_t result = od_render_route_router(ctx, event);
  // The router has already run and its result is returned unchanged; only the sample depends on an
  // event. Family 30 is timed in slot 23, and a result of 3 is recorded as 0 here, whereas the end
  // call would record it as 2.
  if (start != 0 && event) {
    const uint32_t slot =
        event->family > OD_RENDER_CAPTURE_SLOT_LAST_FAMILY ? OD_RENDER_CAPTURE_SLOT_LAST_FAMILY : event->family;
    record(slot, result == 1 || result == 2 ? result : 0, start);
  }
  return result;
}
