// The event ring keeps one slot, the latest event, and a running total. No
// overlay load or interpreter runs in this build, so every event is recorded
// in mode 1 (static code) with no overlay address.
#include "runtime/core/event_ring.h"

#include <stdio.h>

#include "runtime/core/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/memory.h"

namespace {
struct EventRing {
  EventRingRecord latest;
  uint64_t total;
};
EventRing s_ring;

const char* kind_name(uint16_t kind) {
  static const char* const names[] = {"NONE",   "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                      "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE", "MODE",
                                      "DMA_SCHED", "ENQ", "DEQ"};
  return kind <= 10 ? names[kind] : "NONE";
}

const char* mode_name(uint8_t mode) {
  return mode == 1 ? "STATIC" : mode == 2 ? "NATIVE_OVERLAY" : mode == 3 ? "INTERP" : "UNKNOWN";
}
}  // namespace

void event_ring_record_aux(uint16_t kind, uint32_t detail, uint32_t aux) {
  EventRingRecord& e = s_ring.latest;
  e.sequence = s_ring.total++;
  e.cycle = psx_get_cycle_count();
  e.pc = g_debug_last_store_pc;
  e.function = g_debug_current_func_addr;
  e.overlay = 0;
  e.i_stat = i_stat;
  e.i_mask = i_mask;
  e.aux = aux;
  e.kind = kind;
  e.mode = 1;
  e.detail = uint8_t(detail);
}

void event_ring_record(uint16_t kind, uint32_t detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) { s_ring = EventRing{}; }

size_t event_ring_dump_json(char* buffer, size_t size, int max_count) {
  if (!buffer || size == 0) return 0;
  (void)max_count;  // one event is retained, below any bound
  size_t n = size_t(snprintf(buffer, size, "{\"total\":%llu,\"events\":[", (unsigned long long)s_ring.total));
  if (n >= size) return size - 1;
  if (s_ring.total && n + 600 < size) {
    const EventRingRecord& e = s_ring.latest;
    n += size_t(snprintf(buffer + n, size - n,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                         "\"detail\":%u,\"aux\":\"0x%08X\"}",
                         (unsigned long long)e.sequence, (unsigned long long)e.cycle, kind_name(e.kind),
                         mode_name(e.mode), e.pc, e.function, e.overlay, e.i_stat, e.i_mask, e.detail, e.aux));
  }
  if (n + 3 > size) return n;  // no room to close the text
  return n + size_t(snprintf(buffer + n, size - n, "]}"));
}
