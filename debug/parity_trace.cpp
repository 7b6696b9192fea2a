// The parity trace (see parity_trace.h). One module record holds the
// configuration, the watches' last writes, the newest event and read and
// their counts. While armed and not frozen the trace holds the memory bus's
// parity store-observer bit, so RAM stores reach parity_trace_note_write
// only then.
#include "debug/parity_trace.h"

#include <string.h>

#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"

PSX_DEFINE int32_t g_parity_trace_armed = 0;

namespace {

constexpr uint32_t kPhys = 0x1FFFFFFFu;
// The kernel's pointer to the current-thread pointer.
constexpr uint32_t kCurrentThreadPointer = 0x108;

struct WatchWrite {
  uint32_t pc;
  uint64_t cycle;
  uint32_t frame;
  uint32_t tcb;
};

struct ParityTrace {
  int frozen;
  ParityTraceConfig config;
  WatchWrite writes[PARITY_TRACE_MAX_WATCH];
  uint32_t last_tcb;
  uint64_t events;
  uint64_t reads;
  ParityTraceRecord event;
  ParityTraceRecord read;
};

ParityTrace s_trace;

void update_observer() { memory_set_store_observer(MEMORY_OBSERVE_PARITY, g_parity_trace_armed && !s_trace.frozen); }

void copy_write(ParityTraceRecord& r, int i) {
  const WatchWrite& w = s_trace.writes[i];
  r.writer_pc[i] = w.pc;
  r.write_cycle[i] = w.cycle;
  r.write_frame[i] = w.frame;
  r.write_tcb[i] = w.tcb;
}

bool live() { return g_parity_trace_armed && !s_trace.frozen; }

}  // namespace

void parity_trace_config(int32_t thread_filter, int32_t trigger, int32_t tcb_offset_a, int32_t tcb_offset_b,
                         const uint32_t* watch, int32_t count) {
  ParityTraceConfig& c = s_trace.config;
  c.thread_filter = uint32_t(thread_filter);
  c.trigger = uint32_t(trigger);
  c.tcb_offset_a = tcb_offset_a;
  c.tcb_offset_b = tcb_offset_b;
  c.watch_count = uint32_t(count < 0 ? 0 : count > PARITY_TRACE_MAX_WATCH ? PARITY_TRACE_MAX_WATCH : count);
  for (uint32_t i = 0; i < PARITY_TRACE_MAX_WATCH; ++i) c.watch[i] = watch && i < c.watch_count ? watch[i] : 0;
  memset(s_trace.writes, 0, sizeof s_trace.writes);
  s_trace.reads = 0;
}

const ParityTraceConfig* parity_trace_config_get(void) { return &s_trace.config; }

int parity_trace_arm(int on) {
  g_parity_trace_armed = on != 0;
  update_observer();
  return g_parity_trace_armed;
}

void parity_trace_reset(void) {
  s_trace.events = 0;
  s_trace.event = ParityTraceRecord{};
  s_trace.frozen = 0;
  s_trace.read = ParityTraceRecord{};
  s_trace.reads = 0;
  memset(s_trace.writes, 0, sizeof s_trace.writes);
  s_trace.last_tcb = 0;
  update_observer();
}

int parity_trace_is_armed(void) { return g_parity_trace_armed; }
int parity_trace_is_frozen(void) { return s_trace.frozen; }
uint64_t parity_trace_total(void) { return s_trace.events; }
uint64_t parity_trace_reads_total(void) { return s_trace.reads; }

const char* parity_kind_str(uint32_t kind) {
  static const char* const kNames[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "?";
}

void parity_trace_record(int32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         ParityWordReader reader, void* ctx) {
  if (!live() || !reader) return;
  ParityTrace& t = s_trace;
  const ParityTraceConfig& c = t.config;
  uint32_t tcb = reader(ctx, kCurrentThreadPointer);
  if (tcb) tcb = reader(ctx, tcb);
  t.last_tcb = tcb;
  if (c.thread_filter && tcb != c.thread_filter) return;
  ParityTraceRecord& r = t.event;
  r = ParityTraceRecord{};
  r.seq = t.events;
  r.frame = parity_host_frame();
  r.kind = uint32_t(kind);
  r.cycle = parity_host_cycle();
  r.current_tcb = tcb;
  r.pc = pc;
  r.ra = ra;
  r.sp = sp;
  r.target = target;
  if (c.thread_filter) {
    r.tcb_word_a = reader(ctx, c.thread_filter + uint32_t(c.tcb_offset_a));
    r.tcb_word_b = reader(ctx, c.thread_filter + uint32_t(c.tcb_offset_b));
  }
  for (int i = 0; i < PARITY_TRACE_MAX_WATCH; ++i) {
    if (uint32_t(i) < c.watch_count && c.watch[i]) r.watched[i] = reader(ctx, c.watch[i]);
    copy_write(r, i);
  }
  ++t.events;
  if (c.trigger && c.trigger == target) {
    r.kind = PARITY_KIND_TRIGGER;
    t.frozen = 1;
    update_observer();
  }
}

void parity_trace_note_write(uint32_t address, uint32_t width, uint32_t writer_pc) {
  if (!live()) return;
  ParityTrace& t = s_trace;
  const uint32_t a = address & kPhys, w = width ? width : 1;
  for (uint32_t i = 0; i < t.config.watch_count; ++i) {
    const uint32_t watched = t.config.watch[i] & kPhys;
    if (!watched || a >= watched + 4 || watched >= a + w) continue;
    t.writes[i] = WatchWrite{writer_pc, parity_host_cycle(), parity_host_frame(), t.last_tcb};
  }
}

void parity_trace_note_read(uint32_t address, uint32_t value, uint32_t reader_pc) {
  if (!live()) return;
  ParityTrace& t = s_trace;
  const uint32_t a = address & kPhys;
  for (uint32_t i = 0; i < t.config.watch_count; ++i) {
    const uint32_t watched = t.config.watch[i] & kPhys;
    if (!watched || a >= watched + 4 || watched >= a + 4) continue;
    ParityTraceRecord& r = t.read;
    r = ParityTraceRecord{};
    r.seq = t.reads;
    r.frame = parity_host_frame();
    r.kind = 0;
    r.cycle = parity_host_cycle();
    r.pc = reader_pc;
    r.tcb_word_a = address;
    r.target = value;
    r.watched[i] = value;
    copy_write(r, int(i));
    ++t.reads;
    return;
  }
}

int parity_trace_get(ParityTraceRecord* out, int32_t capacity) {
  if (!out || capacity <= 0 || !s_trace.events) return 0;
  *out = s_trace.event;
  return 1;
}

int parity_trace_reads_get(ParityTraceRecord* out, int32_t capacity) {
  if (!out || capacity <= 0 || !s_trace.reads) return 0;
  *out = s_trace.read;
  return 1;
}
