// The free camera's settings and suspension (see free_camera.h). With no
// camera flying, suspending has nothing to thaw.
#include "game/authority/free_camera.h"

#include <cmath>

namespace {

// Keeps one settings record, starting from these defaults, and lets a caller copy it out or
// replace it. Floats pass through a range check first, so a bad value cannot displace a good one;
// suspending does nothing.
constexpr psx_free_camera_settings kDefaults{0, 1, 1, 1, 0, 1, 1, 0, 32.0f, 0.05f, 0.005f, 64.0f, 0.002f};

psx_free_camera_settings g_settings = kDefaults;

void take(float* field, float value, float lo, float hi) {
  // NaN and infinity fail isfinite. A fly speed of 4096 is above 2048, so the former speed stays.
  if (std::isfinite(value) && value >= lo && value <= hi) *field = value;
}

}  // namespace

void psx_free_camera_suspend(void) {}

void psx_free_camera_get_settings(psx_free_camera_settings* out) {
  if (out) *out = g_settings;
}

void psx_free_camera_set_settings(const psx_free_camera_settings* in) {
  if (!in) return;
  psx_free_camera_settings& s = g_settings;
  // The flags are copied unchecked, and the reserved byte is left alone.
  s.enabled = in->enabled, s.fly_keys = in->fly_keys, s.capture_input = in->capture_input;
  s.mouse_look = in->mouse_look, s.invert_y = in->invert_y, s.wheel_dolly = in->wheel_dolly, s.pan = in->pan;
  take(&s.fly_speed, in->fly_speed, 1.0f, 2048.0f);
  take(&s.rotation_speed, in->rotation_speed, 0.0f, 0.5f);
  take(&s.look_sensitivity, in->look_sensitivity, 0.0005f, 0.02f);
  take(&s.wheel_step, in->wheel_step, 4.0f, 512.0f);
  take(&s.pan_factor, in->pan_factor, 0.0002f, 0.01f);
}
