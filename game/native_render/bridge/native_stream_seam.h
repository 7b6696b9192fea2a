// Test seams of the native stream: a counter close to its top, so that the
// saturated state can be reached, a full reset (the saturated state
// otherwise lasts for the process), and the 16-byte road of the kept draws
// and of the rule-field comparison, which a host with AVX2 otherwise never
// takes (true asks for the 32-byte road again, which only such a host
// takes).
#pragma once

#include <stdint.h>

void guest_render_native_stream_seam_set_staged_total(uint64_t value);
void guest_render_native_stream_seam_reset(void);
void guest_render_native_stream_seam_set_wide_chunks(bool wide);
