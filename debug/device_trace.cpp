// The device-event trace (see device_trace.h).
#include "debug/device_trace.h"

#include "runtime/core/trace/fntrace.h"

// Keeps the newest device event and a running count in s_device, with nothing allocated.
// device_trace_note does the recording and does nothing until device_trace_arm sets the flag;
// disarming leaves the last event and the count readable. The count is also the sequence source,
// so device_trace_reset starts numbering at 0 again without touching the armed flag.
static_assert(sizeof(DeviceTraceRecord) == 32);

namespace {

struct DeviceTrace {
  int armed;
  uint64_t events;
  DeviceTraceRecord last;
};

DeviceTrace s_device;

}  // namespace

int device_trace_arm(int on) { return s_device.armed = on != 0; }

void device_trace_reset(void) {
  s_device.events = 0;
  s_device.last = DeviceTraceRecord{};
}

int device_trace_is_armed(void) { return s_device.armed; }
uint64_t device_trace_total(void) { return s_device.events; }

const char* device_source_str(uint32_t source) {
  static const char* const kNames[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                       "timer2", "sio0",   "sio1",  "spu",  "pio"};
  return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}

uint32_t device_trace_note(int32_t source, int32_t detail) {
  if (!s_device.armed) return 0;
  const uint32_t frame = parity_host_frame();
  // The initialisers run left to right and the increment is postfix: the first event gets seq 0
  // and leaves events at 1.
  s_device.last = DeviceTraceRecord{s_device.events++, parity_host_cycle(), frame, uint32_t(source), uint32_t(detail), {}};
  return frame;
}

int device_trace_get(DeviceTraceRecord* out, int32_t capacity) {
  if (!out || capacity <= 0 || !s_device.events) return 0;
  *out = s_device.last;
  return 1;
}
