// The parity and device-event traces (see parity_trace.h): the arming state
// and the configuration; the recording hooks have no recorder to feed yet.
#include "debug/parity_trace.h"

#include <string.h>

namespace {

struct TraceState {
  ParityTraceConfig config;
  int parity_armed;
  int device_armed;
};
TraceState s_trace;

}  // namespace

void parity_trace_config(uint32_t thread_filter, uint32_t trigger, uint32_t frame_window, uint32_t reserved,
                         const uint32_t* watch, uint32_t count) {
  ParityTraceConfig& c = s_trace.config;
  memset(&c, 0, sizeof c);
  c.thread_filter = thread_filter;
  c.trigger = trigger;
  c.frame_window = frame_window;
  c.reserved = reserved;
  c.watch_count = watch ? (count < PARITY_TRACE_MAX_WATCH ? count : PARITY_TRACE_MAX_WATCH) : 0;
  if (c.watch_count) memcpy(c.watch, watch, c.watch_count * sizeof *watch);
}

const ParityTraceConfig* parity_trace_config_get(void) { return &s_trace.config; }
void parity_trace_arm(int on) { s_trace.parity_armed = on != 0; }
int parity_trace_is_armed(void) { return s_trace.parity_armed; }
void device_trace_arm(int on) { s_trace.device_armed = on != 0; }
int device_trace_is_armed(void) { return s_trace.device_armed; }

void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void device_trace_note(uint32_t, uint32_t) {}
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, ParityWordReader, void*) {}
