// Semantic draws of the midpoint frames and the background tracker (see
// gl_midpoint.h).
#include "render/gl/midpoint/gl_midpoint.h"

GlWaveTracker g_glwave;


void gl_wave_tracker_clear(void) {
  GlWaveTracker& w = g_glwave;
  for (int32_t& n : w.row_count) n = 0;
  w.armed = 0;
  w.key = w.slot = -1;
  g_glwavecap.capturing = g_glwavecap.complete = 0;
}
