// Test seams of the batched projection: the lanes it projects at once (8
// where the host has AVX-512, else 1), and the road a host otherwise takes
// only when it lacks the wider one (false when this host lacks the road
// asked for; the host's own is host_lanes).
#pragma once

#include <stdint.h>

uint32_t od_host_3d_batch_lanes(void);
uint32_t od_host_3d_batch_host_lanes(void);
bool od_host_3d_seam_set_batch_lanes(uint32_t lanes);
