// The policies that mod plugins choose while they are activated: load
// acceleration, the CD speed, a pad type and a controller presentation per
// player, and the frame-interpolation blend. Start-up resets them before the
// plugins run and applies what they chose afterwards. Main thread only.
#pragma once

#include <stdint.h>

#include "host/input/controller_policy.h"

struct HostModPolicy {
  int32_t load_accel_factor = -1;  // -1 none, 0 uncapped, n: n-times load speed
  int32_t release_frames = -1;     // frames acceleration runs on after a load
  int32_t disc_speed_divisor = -1; // replaces the game's CD speed
  int32_t instant_read_budget = -1;
  int32_t pad_type_override[2] = {-1, -1};
  PsxControllerPolicy controller[2];  // by port
  int32_t frame_interpolation_blend = 0;
};

HostModPolicy& host_mod_policy();
// The policies above, and the applied load acceleration back to off (6
// release frames) with turbo loads off and the turbo audio sink at its
// configured setting.
void host_mod_policy_reset();
