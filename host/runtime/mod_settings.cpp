// The mod-owned run-time settings (see mod_settings.h). Load acceleration
// lands both in the mod policy record, which start-up reads back after the
// plugins ran, and in the applied settings, so a later call takes effect at
// the next frame. The disc speed reaches the CD-ROM at once.
#include "host/runtime/mod_settings.h"

#include <cstdio>

#include "host/frame/pacing_state.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/runtime_settings.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/devices/cdrom/cdrom.h"

namespace {

// Checks each mod request in full before storing anything, so a refused call leaves the settings
// as they were. Accepted values go to the run-time settings, the pacing periods or the mod policy
// record, depending on who reads them. Some requests carry others with them: frame interpolation
// and bezel artwork also select the OpenGL renderer, and several rate choices turn vsync off. When
// two calls touch the same field, the later one wins. The last function only reads, and reports
// the movie-skip values to a debug caller.
constexpr int kRendererOpenGl = 1;

// 0 passes as a special value: uncapped for the VBlank rate, the display's refresh for
// interpolation. 1 to 59 is refused; 60 and 1000 are both accepted.
bool mod_rate_valid(uint32_t fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

}  // namespace

int32_t psx_mod_set_native_vblank_rate(uint32_t fps) {
  if (!mod_rate_valid(fps)) {
    std::fprintf(stderr, "corvane: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return 0;
  }
  HostRuntimeSettings& rt = host_runtime_settings();
  if (fps == 0) {
    // Zero stands for no pacing. This case returns before the division below, which would give an
    // infinite period for 0.
    pacing_period_ms = guest_period_ms = 0.0;
    rt.vsync_mode = 0;
    std::printf("corvane: mod selected uncapped native guest VBlank pacing\n");
    return 1;
  }
  // The guest and the pacer get the same period in milliseconds: 60 gives 16.6667, 144 gives
  // 6.9444.
  pacing_period_ms = guest_period_ms = 1000.0 / double(fps);
  // At exactly the guest's own rate the driver may still pace the frames.
  if (fps > 60) rt.vsync_mode = 0;
  std::printf("corvane: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, pacing_period_ms);
  return 1;
}

int32_t psx_mod_set_frame_interpolation(uint32_t fps) {
  if (!mod_rate_valid(fps)) {
    std::fprintf(stderr, "corvane: mod rejected invalid interpolated frame rate %u FPS\n", fps);
    return 0;
  }
  HostRuntimeSettings& rt = host_runtime_settings();
  // Only the presentation rate is stored. The pacing periods are left alone, which keeps the
  // guest's timing unchanged.
  rt.frame_interpolation_fps = int32_t(fps);
  rt.renderer = kRendererOpenGl;
  rt.vsync_mode = 0;
  rt.frame_interpolation = 1;
  if (fps > 0)
    std::printf("corvane: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                "stock (no motion vectors)\n",
                fps);
  else
    std::printf("corvane: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                "stock (no motion vectors)\n");
  return 1;
}

int32_t psx_mod_set_frame_interpolation_blend(uint32_t blend) {
  if (blend > 1) {
    std::fprintf(stderr, "corvane: mod rejected invalid frame-interpolation blend %u\n", blend);
    return 0;
  }
  host_mod_policy().frame_interpolation_blend = int32_t(blend);
  std::printf("corvane: frame-interpolation blend = %s\n", blend ? "motion-adaptive clarity" : "linear crossfade");
  return 1;
}

int32_t psx_mod_set_auto_skip_fmv(uint32_t value) {
  if (value > 1) {
    std::fprintf(stderr, "corvane: mod rejected invalid auto-skip-FMV value %d\n", int32_t(value));
    return 0;
  }
  host_runtime_settings().auto_skip_fmv = value != 0;
  std::printf("corvane: mod %s automatic FMV skipping\n", value ? "enabled" : "disabled");
  return 1;
}

int32_t psx_mod_set_bezel_artwork(const char* path) {
  if (!path || !path[0]) {
    std::fprintf(stderr, "corvane: mod rejected empty bezel artwork path\n");
    return 0;
  }
  HostRuntimeSettings& rt = host_runtime_settings();
  // The setting is a std::string, so the text is copied and the caller's buffer may go away after
  // the call.
  rt.bezel_artwork_path = path;
  rt.renderer = kRendererOpenGl;
  std::printf("corvane: mod selected bezel artwork %s\n", path);
  return 1;
}

int32_t psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
  // Both limits are inclusive. The arguments are unsigned, so a negative value passed by a caller
  // arrives as a huge one and is refused here.
  if (multiplier > 1024 || release_frames > 60) {
    std::fprintf(stderr, "corvane: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                 release_frames);
    return 0;
  }
  HostModPolicy& policy = host_mod_policy();
  policy.load_accel_factor = int32_t(multiplier);
  policy.release_frames = int32_t(release_frames);
  HostRuntimeSettings& rt = host_runtime_settings();
  // A multiplier of 1 is the console's own speed: nothing to accelerate.
  rt.turbo_loads = rt.turbo_audio_sink = multiplier != 1;
  rt.load_accel = int32_t(multiplier);
  rt.load_accel_release_frames = int32_t(release_frames);
  return 1;
}

int32_t psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  // The budget is checked only for divisor 0, the one case that uses it: (0, 0) is refused, while
  // (2, 5000) passes and its budget is ignored.
  if (divisor > 1024 || (divisor == 0 && (instant_budget < 1 || instant_budget > 256))) {
    std::fprintf(stderr, "corvane: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                 instant_budget);
    return 0;
  }
  HostModPolicy& policy = host_mod_policy();
  policy.disc_speed_divisor = int32_t(divisor);
  // -1 is the record's value for no choice, so a divisor of 4 with a budget of 8 is kept as 4 and
  // -1. It also clears a budget left by an earlier call with divisor 0.
  policy.instant_read_budget = divisor == 0 ? int32_t(instant_budget) : -1;
  cdrom_set_game_speed(int32_t(divisor));
  // Before the game has started only the game speed is set; once it runs, the current drive speed
  // has to be changed as well.
  if (fntrace_is_game_started()) cdrom_set_speed(int32_t(divisor));
  if (divisor == 0) cdrom_set_instant_rate(int32_t(instant_budget));
  return 1;
}

int32_t psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
  // The player check also bounds the index into the two-entry override array below.
  if (player > 1 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "corvane: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
  }
  host_mod_policy().pad_type_override[player] = int32_t(mode);
  return 1;
}

int32_t psx_mod_set_controller_presentation_policy(uint32_t port, PsxControllerPolicyFn callback,
                                                   uint32_t initial_mode, int32_t config_capable) {
  if (port > 1 || !callback || (initial_mode != 1 && initial_mode != 2)) {
    std::fprintf(stderr, "corvane: mod rejected controller-presentation policy (player %u, initial mode %u)\n", port,
                 initial_mode);
    return 0;
  }
  // Replaces the port's whole entry, so a second registration drops the first callback. Any
  // non-zero config_capable is stored as 1.
  host_mod_policy().controller[port] = {callback, initial_mode, config_capable != 0 ? 1u : 0u};
  return 1;
}

void debug_get_fmv_config(int32_t* auto_skip, uint32_t* total_table, uint32_t* movie_id, int32_t* no_xa_hold,
                          const char** config_path) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  if (auto_skip) *auto_skip = rt.auto_skip_fmv ? 1 : 0;
  if (total_table) *total_table = uint32_t(rt.fmv_skip_total_table);
  if (movie_id) *movie_id = uint32_t(rt.fmv_skip_movie_id);
  if (no_xa_hold) *no_xa_hold = rt.fmv_skip_no_xa_hold;
  // Hands out the pointer itself, not a copy, so the text lasts only as long as the active path
  // does.
  if (config_path) *config_path = g_active_config_path ? g_active_config_path : "(null)";
}
