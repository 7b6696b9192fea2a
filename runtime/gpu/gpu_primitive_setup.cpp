// What the primitive cases share: the rejection test against the drawing
// area (with the native-wide widening of its horizontal extent), the
// precision and perspective set-up of triangles, and the shaded-quad
// capture. The precise positions come from PGXP or the geometry-correction
// grid, the depths from the precision timeline.
#include "runtime/gpu/gpu_primitives.h"

#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace psx_gpu {
namespace {

// Holds quads in drawing order until the array is full. gp0_polygon adds the drawing offset and
// applies the rejection test before it records one, so the stored coordinates are final and a
// rejected quad takes no slot.
struct ShadedQuadCapture {
  bool armed;
  uint32_t count;
  GpuShadedQuad items[GPU_SHADED_QUAD_CAPTURE];
};
ShadedQuadCapture s_capture;

// A vertex word's guest address, or none.
bool word_address(int32_t word, uint32_t* address) {
  // Word numbers count from the command word, so vertex word 4 of a command at address A is at A +
  // 16.
  uint32_t a = g_gpu.st.gp0_cmd_source_addr;
  if (a == kNoAddress) return false;
  *address = a + 4u * uint32_t(word);
  return true;
}

// The 16.16 position recorded for a vertex word.
bool precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* fx, int32_t* fy) {
  return pgxp_get_precise_vertex(address, word, x, y, fx, fy, nullptr) > 0;
}

// The depth the precision timeline holds for a vertex word.
bool precision_depth(uint32_t address, uint32_t word, float* z) {
  // The position is loaded but dropped. A recorded depth of zero still returns true, so the caller
  // has to reject it before dividing.
  int32_t x, y;
  uint16_t depth = 0;
  if (!gte_precision_load_word(address, word, &x, &y, &depth)) return false;
  *z = float(depth);
  return true;
}

}  // namespace

// Reads element 0 unconditionally, so n must be at least 1. Both ends are coordinates that occur
// in the input.
Extent extent_of(const int32_t* x, const int32_t* y, int n) {
  Extent e{x[0], x[0], y[0], y[0]};
  for (int i = 1; i < n; ++i) {
    e.x_lo = x[i] < e.x_lo ? x[i] : e.x_lo;
    e.x_hi = x[i] > e.x_hi ? x[i] : e.x_hi;
    e.y_lo = y[i] < e.y_lo ? y[i] : e.y_lo;
    e.y_hi = y[i] > e.y_hi ? y[i] : e.y_hi;
  }
  return e;
}

bool outside_draw_area(int32_t x_lo, int32_t x_hi, int32_t y_lo, int32_t y_hi) {
  int32_t left, right;
  gpu_draw_clip_x_range(&left, &right);
  const GpuState& s = g_gpu.st;
  // The limits are inclusive: a shape that only touches the edge column or row is kept.
  return x_hi < left || x_lo > right || y_hi < int32_t(s.draw_area_top) || y_lo > int32_t(s.draw_area_bottom);
}

void capture_shaded_quad(const int32_t x[4], const int32_t y[4], const uint32_t color[4]) {
  if (!s_capture.armed || s_capture.count >= GPU_SHADED_QUAD_CAPTURE) return;
  GpuShadedQuad& q = s_capture.items[s_capture.count++];
  for (int i = 0; i < 4; ++i) {
    q.x[i] = x[i];
    q.y[i] = y[i];
    q.color[i] = color[i] & 0xFFFFFF;
  }
}

}  // namespace psx_gpu

using namespace psx_gpu;

// Gives the horizontal limits used for rejection, widened when the drawing area belongs to a shown
// picture in widescreen mode 2. Either pointer may be null.
void gpu_draw_clip_x_range(int32_t* left, int32_t* right) {
  const GpuState& s = g_gpu.st;
  int32_t l = int32_t(s.draw_area_left), r = int32_t(s.draw_area_right);
  if (gpu_ws_mode() == 2 && !ws_frame_suppressed()) {
    int32_t x, m = ws_native_half_extra();
    bool shown = ws_draw_area_in_local_viewport(&x) || ws_draw_area_in_display(&x);
    uint32_t buffers[4];
    uint32_t n = gpu_get_display_buffers(buffers, 4);
    for (uint32_t i = 0; i < n && i < 4 && !shown; ++i) shown = buffers[i] == s.draw_area_left;
    if (shown && m > 0) {
      // Must be computed before l moves. With l = 0, r = 319, m = 53 and a display width of 320,
      // the range becomes -53 to 372.
      int32_t wide_right = l + m + ws_display_width() - 1;
      l -= m;
      r = r > wide_right ? r : wide_right;
    }
  }
  if (left) *left = l;
  if (right) *right = r;
}

int gpu_triangle_outside_draw_area(const int32_t x[3], const int32_t y[3]) {
  Extent e = extent_of(x, y, 3);
  return outside_draw_area(e.x_lo, e.x_hi, e.y_lo, e.y_hi) ? 1 : 0;
}

void gpu_precise_triangle_setup(const int32_t words[3], const int32_t x[3], const int32_t y[3]) {
  // Clears the previous triangle's weights, so gpu_perspective_triangle_setup has to run after
  // this function, as its weights would be lost otherwise.
  gr_set_perspective_triangle(0, 0, 0, 0);
  if (!gte_geometry_correction_enabled()) {
    gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    return;
  }
  const GpuState& s = g_gpu.st;
  int32_t px[3], py[3];
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    uint32_t word = s.gp0_cmd_buf[words[i] & 15], address;
    if (!word_address(words[i], &address)) address = kNoAddress;
    int32_t raw_x = sign_extend11(word), raw_y = sign_extend11(word >> 16), fx, fy;
    // The final position keeps the drawing offset and any widescreen shift.
    if (precise_vertex(address, word, raw_x, raw_y, &fx, &fy)) {
      // Swaps only the raw part for the recorded one. Raw 10 drawn at 330 with a recorded 10.25
      // gives 320 * 65536 + 671744, which is 330.25.
      px[i] = (x[i] - raw_x) * 65536 + fx;
      py[i] = (y[i] - raw_y) * 65536 + fy;
      any = true;
    } else {
      px[i] = x[i] * 65536;
      py[i] = y[i] * 65536;
    }
  }
  // One recorded vertex is enough; the others then take part at whole-pixel positions.
  if (any) gr_set_precise_triangle(1, px[0], py[0], px[1], py[1], px[2], py[2]);
  else gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

// Correction is all or nothing: one vertex without a usable depth leaves it off for the triangle.
// Each call raises tc_seen and exactly one of the outcome counters.
void gpu_perspective_triangle_setup(const int32_t words[3]) {
  gr_set_perspective_triangle(0, 0, 0, 0);
  ++g_gpu.tc_seen;
  if (!g_gpu.texture_correction) {
    ++g_gpu.tc_off;
    return;
  }
  float z[3];
  for (int i = 0; i < 3; ++i) {
    uint32_t address;
    if (!word_address(words[i], &address)) {
      ++g_gpu.tc_no_source;
      return;
    }
    uint32_t word = g_gpu.st.gp0_cmd_buf[words[i] & 15];
    if (!precision_depth(address & 0x1FFFFC, word, &z[i]) || !(z[i] != 0)) {
      ++g_gpu.tc_lookup_failed;
      return;
    }
  }
  // Scales the reciprocal depths so that the nearest vertex weighs 1: depths 100, 200 and 400 give
  // 1, 0.5 and 0.25.
  float inv[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
  float top = inv[0] > inv[1] ? inv[0] : inv[1];
  top = top > inv[2] ? top : inv[2];
  if (!(top > 0)) {
    ++g_gpu.tc_lookup_failed;
    return;
  }
  ++g_gpu.tc_corrected;
  gr_set_perspective_triangle(1, inv[0] / top, inv[1] / top, inv[2] / top);
}

void gpu_arm_shaded_quad_capture(void) {
  s_capture.armed = true;
  s_capture.count = 0;
}

// Reading also disarms, even with a null items. The pointer refers to static storage that the next
// armed capture overwrites.
uint32_t gpu_get_shaded_quad_capture(const GpuShadedQuad** items) {
  s_capture.armed = false;
  if (items) *items = s_capture.items;
  return s_capture.count;
}
