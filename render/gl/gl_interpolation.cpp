// The renderer's interpolation settings (see gl_interpolation.h). A change
// of state or rates, and a change of the suspension, restart the schedule.
#include "render/gl/gl_interpolation.h"

namespace {
GlInterpolationDiag s_interp{};
}  // namespace

void gl_renderer_set_interpolation(int enabled, int blend_mode, double panel_hz, double output_fps,
                                   double guest_fps) {
  const int on = enabled ? 1 : 0;
  const int blend = blend_mode == 1 ? 1 : 0;
  if (on != s_interp.enabled || blend != s_interp.blend_mode || panel_hz != s_interp.panel_hz ||
      output_fps != s_interp.output_fps || guest_fps != s_interp.guest_fps)
    ++s_interp.resets;
  s_interp.enabled = on;
  s_interp.blend_mode = blend;
  s_interp.panel_hz = panel_hz;
  s_interp.output_fps = output_fps;
  s_interp.guest_fps = guest_fps;
}

void gl_renderer_set_interpolation_suspended(int32_t suspended) {
  const int32_t s = suspended ? 1 : 0;
  if (s != s_interp.suspended) ++s_interp.resets;
  s_interp.suspended = s;
}

void gl_renderer_interpolation_diag(GlInterpolationDiag* out) {
  if (out) *out = s_interp;
}
