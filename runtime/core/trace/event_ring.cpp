// The event ring keeps one slot, the latest event, and a running total of
// every event recorded. Guest thread only; reports read it without locks.
#include "runtime/core/trace/event_ring.h"

#include <stdio.h>

#include "runtime/core/time/clock.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/cpu/dirty_ram_dispatch.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"

namespace {
// Keeps the most recent event with the processor state around it and prints it as JSON into a
// buffer or a file. Recording overwrites the single slot and advances the total, which serves both
// as the next sequence number and as the test for an empty ring. Both dumps use one formatter, so
// their event objects look the same.
struct EventRing {
  EventRingRecord latest;
  uint64_t total;
};
EventRing s_ring;

constexpr uint8_t kModeStatic = 1, kModeOverlay = 2, kModeInterp = 3;

const char* kind_name(uint16_t kind) {
  // The kind is the index, so the order follows the EVENT_RING_ constants: kind 5 gives DMA_KICK.
  // A new kind needs an entry here and a higher bound below.
  static const char* const names[] = {"NONE",   "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                      "ISTAT_CHANGE", "DMA_KICK", "DMA_DONE", "MODE",
                                      "DMA_SCHED", "ENQ", "DEQ"};
  return kind <= 10 ? names[kind] : "NONE";
}

const char* mode_name(uint8_t mode) {
  return mode == kModeStatic ? "STATIC" : mode == kModeOverlay ? "NATIVE_OVERLAY" : mode == kModeInterp ? "INTERP" : "UNKNOWN";
}

int format_event(char* out, size_t size, const EventRingRecord& e) {
  return snprintf(out, size,
                  "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                  "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                  "\"detail\":%u,\"aux\":\"0x%08X\"}",
                  (unsigned long long)e.sequence, (unsigned long long)e.cycle, kind_name(e.kind), mode_name(e.mode),
                  e.pc, e.function, e.overlay, e.i_stat, e.i_mask, e.detail, e.aux);
}
}  // namespace

void event_ring_record_aux(uint16_t kind, uint32_t detail, uint32_t aux) {
  EventRingRecord& e = s_ring.latest;
  // The old total becomes the sequence: the first event gets 0 and leaves a total of 1.
  e.sequence = s_ring.total++;
  e.cycle = psx_get_cycle_count();
  e.pc = g_debug_last_store_pc;
  e.function = g_debug_current_func_addr;
  e.overlay = overlay_loader_get_inprogress();
  e.i_stat = i_stat;
  e.i_mask = i_mask;
  e.aux = aux;
  e.kind = kind;
  // An overlay load wins over the interpreter: with both in progress the mode is 2.
  e.mode = e.overlay ? kModeOverlay : dirty_ram_interp_is_active() ? kModeInterp : kModeStatic;
  e.detail = uint8_t(detail);
}

void event_ring_record(uint16_t kind, uint32_t detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) { s_ring = EventRing{}; }

// The event is added only while more than 600 bytes remain after the header; in a smaller buffer
// the list stays empty although total counts the event.
size_t event_ring_dump_json(char* buffer, size_t size, int max_count) {
  if (!buffer || size == 0) return 0;
  if (max_count < 1) max_count = 256;
  size_t n = size_t(snprintf(buffer, size, "{\"total\":%llu,\"events\":[", (unsigned long long)s_ring.total));
  // snprintf returns the length it wanted, so here the header was cut and size - 1 characters are
  // held.
  if (n >= size) return size - 1;
  // One event is retained, below any bound of max_count.
  if (s_ring.total && n + 600 < size) n += size_t(format_event(buffer + n, size - n, s_ring.latest));
  if (n + 3 > size) return n;  // no room to close the text
  return n + size_t(snprintf(buffer + n, size - n, "]}"));
}

int event_ring_dump_file(const char* path) {
  FILE* f = fopen(path ? path : "event_ring.json", "w");
  if (!f) return -1;
  int written = 0;
  fputs("[", f);
  if (s_ring.total) {
    char line[640];
    format_event(line, sizeof line, s_ring.latest);
    fputs(line, f);
    written = 1;
  }
  fputs("]\n", f);
  fclose(f);
  return written;
}
