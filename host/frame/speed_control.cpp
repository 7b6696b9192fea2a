// Fast forward, load acceleration and the movie skip (see speed_control.h).
//
// Load acceleration waits for the fourth consecutive loading frame, so that
// the short reads of ordinary play are not sped up, and runs on for the
// release frames after the load ends so the scene settles before the speed
// returns. A movie with XA sound keeps START pressed for three frames after
// its last picture; a silent movie only when the game asks for it.
#include "host/frame/speed_control.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL.h>

#include "host/frame/runtime_diag.h"
#include "host/osd/osd.h"
#include "host/runtime/runtime_settings.h"
#include "runtime/core/kernel/bios_hle.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/pad.h"


namespace {

constexpr int32_t kStreakCap = 1048576;
constexpr int32_t kThinEvery = 30;
constexpr int32_t kXaHold = 4;
constexpr int32_t kMessageMs = 900;

HostSpeedState s_speed;

bool load_acceleration(HostSpeedState& s, const HostSpeedInputs& in) {
  if (!in.turbo_loads || in.excluded) {
    s.streak = s.release = 0;
    return in.bios_turbo;
  }
  bool on;
  if (!in.loading) {
    s.streak = 0;
    on = s.release > 0;
    if (on) --s.release;
  } else {
    if (s.streak < kStreakCap) ++s.streak;
    on = !(s.streak < 4 && s.release < 1);
    if (on) s.release = in.release_frames;
  }
  return on || in.bios_turbo;
}

bool fmv_skip(HostSpeedState& s, const HostSpeedInputs& in) {
  if (in.excluded || !in.auto_skip_fmv) return false;
  const bool picture = in.decode_count != s.last_decode;
  s.last_decode = in.decode_count;
  if (picture && in.xa) {
    s.hold = kXaHold;
    return true;
  }
  if (picture && in.no_xa) {
    s.hold = in.no_xa_hold;
    return s.hold > 0;
  }
  if (s.hold > 0) {
    --s.hold;
    return s.hold > 0 && (in.xa || in.no_xa);
  }
  return false;
}

void speed_text(char* out, size_t size, const char* format_n, const char* max_text, int32_t speed) {
  if (speed < 0) std::snprintf(out, size, "%s", max_text);
  else std::snprintf(out, size, format_n, speed);
}

}  // namespace

HostSpeedState& host_speed_state() { return s_speed; }

int32_t host_fast_forward_speed_parse(const char* text) {
  if (!text || !text[0]) return 4;
  if (!std::strcmp(text, "max") || !std::strcmp(text, "MAX") || !std::strcmp(text, "0")) return -1;
  if (!std::isdigit(static_cast<unsigned char>(text[0]))) return 4;
  const long v = std::strtol(text, nullptr, 10);
  return v >= 2 && v <= 16 ? int32_t(v) : 4;
}

int32_t fast_forward_speed() {
  static int32_t speed = -2;
  if (speed == -2) speed = host_fast_forward_speed_parse(std::getenv("PSX_FAST_FORWARD_SPEED"));
  return speed;
}

void host_fast_forward_toggle(HostSpeedState& s, int32_t speed, char* message, int size) {
  s.ff_lock = !s.ff_lock;
  if (!s.ff_lock) std::snprintf(message, size_t(size), "Fast forward: off");
  else speed_text(message, size_t(size), "Fast forward: %dx (locked)", "Fast forward: max (locked)", speed);
}

void toggle_fast_forward_lock() {
  char text[40];
  host_fast_forward_toggle(s_speed, fast_forward_speed(), text, int(sizeof text));
  host_osd_push(text, kMessageMs);
}

HostSpeedFrame host_speed_frame(HostSpeedState& s, const HostSpeedInputs& in) {
  HostSpeedFrame f;
  f.accelerated = load_acceleration(s, in);
  if (f.accelerated) ++g_turbo_loads_frames;
  f.fmv_acts = fmv_skip(s, in);
  return f;
}

HostSinkStep host_audio_sink_step(HostSpeedState& s, const HostSpeedFrame& f, bool sink_enabled) {
  HostSinkStep step;
  if (f.accelerated && sink_enabled) {
    step.active = 1;
    const int32_t reason = f.fmv_acts ? 1 : 2;
    if (reason != s.sink_reason) {
      step.event = 5;
      step.arg = reason == 1 ? 0 : 2;
    }
    s.sink_reason = reason;
    return step;
  }
  if (f.fmv_acts) {
    if (s.sink_reason != 1) {
      step.event = 5;
      step.arg = 0;
    }
    s.sink_reason = 1;
  } else if (s.sink_reason != 0) {
    // The sound returns: fade it in instead of starting at full level.
    step.fade_in = true;
    step.event = 6;
    step.arg = kHostSinkFadeFrames;
    s.sink_reason = 0;
  }
  return step;
}

double host_guest_time_scale(const HostTimeScaleInputs& in) {
  if (in.fmv_acts || in.headless || in.resimulating) return 0.0;
  double scale = 1.0;
  if (in.accelerated) scale = in.load_multiplier < 2 ? 0.0 : double(in.load_multiplier);
  if (in.ff_key_held) {
    if (in.speed < 0) scale = 0.0;
    else if (in.speed > 1) scale *= double(in.speed);
  }
  return scale;
}

HostThinStep host_fast_forward_step(HostSpeedState& s, bool held, int32_t speed, double period_ms) {
  HostThinStep step;
  if (!held) {
    s.ff_counter = 0;
    s.ff_active = false;
    return step;
  }
  const int32_t divider = uint32_t(speed) < 5 ? 2 : 4;
  if (!s.ff_active && !s.ff_lock)
    speed_text(step.message, sizeof step.message, "Fast forward: %dx", "Fast forward: max", speed);
  s.ff_active = true;
  if (speed > 1 && period_ms > 0) step.pace_ms = period_ms / speed;
  step.paced = true;
  s.ff_counter = (s.ff_counter + 1) % divider;
  step.present = s.ff_counter == 0;
  return step;
}

HostThinStep host_load_accel_step(HostSpeedState& s, int32_t multiplier, double period_ms) {
  HostThinStep step;
  if (multiplier > 1 && period_ms > 0) {
    step.pace_ms = period_ms / multiplier;
    step.paced = true;
  }
  s.load_counter = (s.load_counter + 1) % kThinEvery;
  step.present = s.load_counter == 0;
  return step;
}

bool host_fmv_thin_present(HostSpeedState& s) {
  s.fmv_counter = (s.fmv_counter + 1) % kThinEvery;
  return s.fmv_counter == 0;
}

bool host_netplay_movie_present(HostSpeedState& s, bool movie, int32_t divider) {
  if (!movie) {
    s.net_counter = 0;
    return true;
  }
  if (divider >= 2 && s.net_counter > 0) {
    --s.net_counter;
    return false;
  }
  s.net_counter = divider - 1;
  return true;
}

int32_t host_netplay_movie_divider_parse(const char* text) {
  unsigned v = 0;
  if (!text || !text[0] || std::sscanf(text, "%u", &v) != 1 || v < 1 || v > 8) return 2;
  return int32_t(v);
}

// Step 19 with the devices' answers; a skip that acts presses START on port
// 0, or ends the movie through the game's table of movie lengths.
HostSpeedFrame host_speed_frame_live(bool excluded) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  HostSpeedInputs in;
  in.loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
  in.turbo_loads = rt.turbo_loads;
  in.excluded = excluded;
  in.bios_turbo = psx_bios_hle_boot_turbo_active() && !rt.native_render_mode;
  in.release_frames = rt.load_accel_release_frames;
  in.auto_skip_fmv = rt.auto_skip_fmv;
  if (in.auto_skip_fmv && !excluded) {
    in.decode_count = mdec_get_decode_count();
    in.xa = cdrom_xa_stream_active() != 0;
  }
  in.no_xa = rt.fmv_skip_no_xa;
  in.no_xa_hold = rt.fmv_skip_no_xa_hold;
  const HostSpeedFrame f = host_speed_frame(host_speed_state(), in);
  load_transition_note(psx_core::host_frame_count(), uint32_t(SDL_GetTicks()), cdrom_data_read_active(), in.loading,
                       f.accelerated, host_speed_state().streak);
  if (f.fmv_acts) {
    if (rt.fmv_skip_total_table == 0) {
      sio_set_pad_state_slot(0, 0xFFF7);
    } else {
      const uint32_t movie = psx_read_byte(uint32_t(rt.fmv_skip_movie_id));
      psx_write_half(uint32_t(rt.fmv_skip_total_table) + 2 * movie, uint16_t(rt.fmv_skip_end_total));
    }
  }
  return f;
}
