// Test seams of the native stream: a counter close to its top, so that the
// saturated state can be reached, and a full reset (the saturated state
// otherwise lasts for the process).
#pragma once

#include <stdint.h>

void guest_render_native_stream_seam_set_staged_total(uint64_t value);
void guest_render_native_stream_seam_reset(void);
