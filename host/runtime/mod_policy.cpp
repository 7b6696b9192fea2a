// The mod policy record (see mod_policy.h).
#include "host/runtime/mod_policy.h"

#include "host/runtime/runtime_settings.h"

namespace {
// Holds the one policy record that callers reach by reference, and returns it and the applied
// load-acceleration settings to their defaults.
HostModPolicy s_policy;
}  // namespace

HostModPolicy& host_mod_policy() { return s_policy; }

void host_mod_policy_reset() {
  s_policy = HostModPolicy{};
  HostRuntimeSettings& s = host_runtime_settings();
  s.load_accel = 0;
  s.load_accel_release_frames = 6;
  s.turbo_loads = false;
  // The configured choice has its own field because psx_mod_set_load_acceleration overwrites
  // turbo_audio_sink.
  s.turbo_audio_sink = s.turbo_audio_sink_setting;
}
