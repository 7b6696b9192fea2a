// Seam of the authority scene for its tests: the number the next trace
// record takes (the sequence starts at 1 in a process).
#pragma once

#include <stdint.h>

void od_render_auth_trace_seed(uint64_t next_sequence);
