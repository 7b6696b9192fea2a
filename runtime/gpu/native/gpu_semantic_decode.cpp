// Packet decoding into semantic draws. No decoder is linked into this
// build: every packet answers 0 (nothing decoded) and the output record is
// left as it was, so with a native-work draw hook installed the publisher
// stops the run at the first draw, as it does for any undecodable packet.
// The rectangle test of quads is live: the polygon handlers use it.
#include "runtime/gpu/native/gpu_semantic.h"

int gpu_native_semantic_from_gp0(const uint32_t*, int, const GpuNativeEnvironment*, GpuSemanticDraw*) { return 0; }
int gpu_native_line_semantic_from_gp0(const uint32_t*, uint64_t, const GpuNativeEnvironment*, GpuSemanticDraw*) {
  return 0;
}
uint8_t gpu_native_semantic_classify(uint8_t, const GpuSemanticDraw*, const GpuGp0Source*) { return 0; }
void gpu_native_field_wave_tag(GpuSemanticDraw*) {}

int gpu_quad_is_axis_rect(const int32_t x[4], const int32_t y[4]) {
  int32_t xl = x[0], xh = x[0], yl = y[0], yh = y[0];
  for (int i = 1; i < 4; ++i) {
    xl = x[i] < xl ? x[i] : xl;
    xh = x[i] > xh ? x[i] : xh;
    yl = y[i] < yl ? y[i] : yl;
    yh = y[i] > yh ? y[i] : yh;
  }
  unsigned corners = 0;
  for (int i = 0; i < 4; ++i) {
    // The minimum is tried first, so a set of zero width or height names
    // only two corners.
    int cx = x[i] == xl ? 0 : x[i] == xh ? 1 : -1, cy = y[i] == yl ? 0 : y[i] == yh ? 1 : -1;
    if (cx < 0 || cy < 0) return 0;
    corners |= 1u << (cy * 2 + cx);
  }
  return corners == 15 ? 1 : 0;
}
