/* The markers past the 4:3 view's edges (edge.h): two on each side within
   a 16:9 view's margin of 53 pixels, and one on each side beyond it, which
   every view culls. */
#include "edge.h"

#include "gfx.h"

uint32_t demo_edge_kept;

static const int16_t s_marker_x[EDGE_MARKERS] = {-100, -40, -24, 344, 360, 420};

void edge_markers(int depth) {
  uint32_t kept = 0;
  for (int i = 0; i < EDGE_MARKERS; ++i) {
    if (!edge_visible(s_marker_x[i])) continue;
    kept |= 1u << i;
    gfx_rect(depth, s_marker_x[i] - 8, 112, 16, 16, rgb(255, 160, 32));
  }
  demo_edge_kept = kept;
}
