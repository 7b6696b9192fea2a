// Test seams of the native stream: a counter close to its top, so that the
// saturated state can be reached, a full reset (the saturated state
// otherwise lasts for the process), and the road a host otherwise takes
// only when it lacks AVX2: the kept draws go 32 or 16 bytes at a time (false
// when this host lacks the road asked for; the host's own is
// host_chunk_bytes). keep_older_entries makes activation leave the entries
// of older visuals that share its commands, which no sequence of calls does
// otherwise, so that two active visuals can hold one command.
#pragma once

#include <stdint.h>

void guest_render_native_stream_seam_set_staged_total(uint64_t value);
void guest_render_native_stream_seam_reset(void);
bool guest_render_native_stream_seam_set_chunk_bytes(uint32_t bytes);
uint32_t guest_render_native_stream_seam_host_chunk_bytes(void);
void guest_render_native_stream_seam_keep_older_entries(bool keep);
