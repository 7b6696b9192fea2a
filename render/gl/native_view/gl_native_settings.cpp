// The native view's settings (see gl_native_settings.h).
#include "render/gl/native_view/gl_native_settings.h"

#include <stdint.h>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_slots.h"

namespace {

// Keeps one static record that the setters fill and the getters read back. Configuring tears the
// old view down first and sets the record on only once the new width is accepted, so a request
// refused there leaves the view off. The depth test flag is independent of this.
struct NativeViewSettings {
  int on = 0, num = 4, den = 3;
  int height = 240, single_present = 0;
  int depth_test = 0;
};
NativeViewSettings s_native;

}  // namespace


// The native width follows the aspect over the base height, rounded, and
// keeps an even margin on both sides of the guest picture.
int gl_renderer_configure_native_view(int on, int num, int den, int base_w, int base_h) {
  // Without a ready raster and current context nothing changes, and only switching off counts as
  // success.
  if (!g_glr.raster_ready || !gl_context_current()) return on ? 0 : 1;
  gl_flush_batches();
  gl_native_view_release();
  gl_wide_slots_configure(0, g_glr.nw_source_width, 0, 0);
  s_native.on = 0;
  s_native.height = 240;
  if (!on) return 1;
  // Cross-multiplied in 64 bits; an aspect narrower than the base is refused.
  if (num <= 0 || den <= 0 || base_w <= 0 || base_h <= 0 || (int64_t)num * base_h < (int64_t)base_w * den) return 0;
  // 16:9 over 320 x 240 rounds to 427; the odd difference of 107 lowers it to 426, giving margins
  // of 53.
  int64_t width = ((int64_t)base_h * num + den / 2) / den;
  if ((width - base_w) & 1) --width;
  if (width < base_w || width > 1024) return 0;
  gl_wide_slots_configure((int)width, base_w, (int)(width - base_w) / 2, 1);
  s_native.on = 1;
  s_native.num = num;
  s_native.den = den;
  s_native.height = base_h;
  s_native.single_present = 0;
  return 1;
}
int gl_renderer_native_view_configured(int* num, int* den) {
  if (num) *num = s_native.num;
  if (den) *den = s_native.den;
  return s_native.on;
}

int gl_native_view_height(void) { return s_native.on ? s_native.height : 0; }
int gl_native_view_single_present(void) { return s_native.single_present; }

void gl_renderer_set_native_depth_test(int on) { s_native.depth_test = on ? 1 : 0; }
int gl_renderer_native_depth_test(void) { return s_native.depth_test; }
