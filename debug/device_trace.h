// The device-event trace: interrupt sources as they fire, for comparing a
// run against a reference run. It keeps only its newest event and a count.
// psx_irq_raise and the VBlank raise feed it while it is armed. Emulation
// thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct DeviceTraceRecord {
  uint64_t seq;  // events before this one
  uint64_t cycle;
  uint32_t frame;
  uint32_t source;  // the interrupt line (I_STAT bit)
  uint32_t detail;
  uint8_t reserved[4];
} DeviceTraceRecord;

// The stored flag (0 or 1).
PSX_API int device_trace_arm(int on);
PSX_API void device_trace_reset(void);
PSX_API int device_trace_is_armed(void);
PSX_API uint64_t device_trace_total(void);
// "vblank", "gpu", "cdrom", "dma", "timer0" to "timer2", "sio0", "sio1",
// "spu", "pio", or "?".
PSX_API const char* device_source_str(uint32_t source);
// Records an event while armed: the frame number then, 0 when disarmed.
PSX_API uint32_t device_trace_note(int32_t source, int32_t detail);
// Copies the last event: 1, or 0 for a null buffer, capacity 0 or none.
PSX_API int device_trace_get(DeviceTraceRecord* out, int32_t capacity);
