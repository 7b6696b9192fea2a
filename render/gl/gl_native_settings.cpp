// The native view's settings (see gl_native_settings.h).
#include "render/gl/gl_native_settings.h"

namespace {

struct NativeViewSettings {
  int on = 0, num = 4, den = 3;
  int depth_test = 0;
};
NativeViewSettings s_native;

}  // namespace


int gl_renderer_configure_native_view(int on, int num, int den, int base_w, int base_h) {
  // Checked before anything is stored, so a refused call leaves the previous settings whole.
  // Switching off skips the check and accepts zeros.
  if (on && (num <= 0 || den <= 0 || base_w <= 0 || base_h <= 0)) return 0;
  s_native.on = on ? 1 : 0;
  // Switching off keeps the last ratio: after 16 and 9, a call with on 0 still reports 16 and 9.
  if (on) {
    s_native.num = num;
    s_native.den = den;
  }
  return 1;
}
int gl_renderer_native_view_configured(int* num, int* den) {
  if (num) *num = s_native.num;
  if (den) *den = s_native.den;
  return s_native.on;
}

void gl_renderer_set_native_depth_test(int on) { s_native.depth_test = on ? 1 : 0; }
int gl_renderer_native_depth_test(void) { return s_native.depth_test; }
