// The hand-off of game.toml at start-up (see game_config_apply.h), in the
// order the owners expect: identity and discs first, then localization, CD
// and load values, the guest core's switches, video, frame rate, widescreen,
// audio, controller, boot and the overlay region, and last the overlay
// capture, cache and autocompile set-up (overlay_setup.cpp).
#include "host/startup/game_config/game_config_apply.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config/config_helpers.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/boot/overlay_setup.h"
#include "mods/runtime/xlate/text_xlate.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/util/run_switches.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/core/kernel/vsync_query_hle.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/disc/boot/boot_media.h"
#include "runtime/disc/set/disc_set.h"
#include "runtime/disc/boot/path_files.h"

namespace fs = std::filesystem;
using CorvaneV4::GameConfig;
using CorvaneV4::RuntimeConfig;

namespace {

int32_t clamp_players(int32_t players) { return players < 1 ? 1 : (players > 2 ? 2 : players); }

// Netplay expectations and the disc set; the host keeps its own copy of the
// slots for the launcher and disc.cfg.
void build_discs(const GameConfig& c, HostGameValues& game, const char* program_path) {
  CorvaneV4::DiscSetConfig set;
  set.discs = c.discs;
  set.disc_serials = c.disc_serials;  // empty entries keep their disc's place; the set skips them
  set.required_disc_fps = c.required_disc_fps;
  set.netplay.require_cue = c.require_cue;
  set.netplay.required_tracks = c.required_tracks;
  set.netplay.check_leadout = c.has_required_leadout_lba;
  set.netplay.required_leadout_lba = uint32_t(c.required_leadout_lba);
  set.netplay.required_disc_fp = c.required_disc_fp;
  CorvaneV4::disc_set_build(set, psx_disc_cfg_read(program_path));

  game.disc_serials = set.disc_serials;
  game.discs = c.discs;
  if (game.disc_serials.size() >= 2 && game.discs.size() < game.disc_serials.size())
    game.discs.resize(game.disc_serials.size());
  for (int n = 1; n <= psx_disc_count(); ++n) game.discs[size_t(n - 1)] = psx_disc_path(n);
  if (game.discs.size() == 1) game.first_disc = game.discs[0];
}

void apply_load_values(const RuntimeConfig& r) {
  if (r.has_turbo_loads || r.has_offer_turbo_loads) {
    const bool both = r.has_turbo_loads && r.has_offer_turbo_loads;
    std::printf(
        "corvane: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless the "
        "player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
        r.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "", r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
  }
  HostRuntimeSettings& rt = host_runtime_settings();
  if (r.turbo_audio_sink) {
    rt.turbo_audio_sink = rt.turbo_audio_sink_setting = true;
    std::printf("corvane: turbo_audio_sink enabled (opt-in)\n");
  }
  if (const char* env = std::getenv("PSX_IDLE_SKIP")) {
    g_idle_skip_enabled = env[0] == '1' ? 1 : 0;
    std::printf("corvane: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled", " (environment override)");
  } else {
    g_idle_skip_enabled = r.idle_skip ? 1 : 0;
    std::printf("corvane: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled", "");
  }
}

void apply_video(const RuntimeConfig& r) {
  HostRuntimeSettings& rt = host_runtime_settings();
  g_host_presentation.supersampling = r.supersampling;
  if (r.window_width > 0) {
    rt.window_width = r.window_width;
    rt.window_width_chosen = true;
  }
  g_host_presentation.antialiasing_mode = r.antialiasing;
  rt.antialiasing_factor = r.antialiasing_factor;
  rt.texture_filtering = r.texture_filtering;
  rt.sprite_filtering = r.sprite_filtering;
  rt.anisotropic_filtering = r.anisotropic_filtering;
  rt.renderer = r.renderer;
  rt.geometry_correction = r.geometry_correction;
  rt.perspective_texturing = r.perspective_texturing;
  rt.dithering = r.dithering;
  rt.pgxp_cpu_mode = r.pgxp_cpu_mode;
  rt.pgxp_tolerance = float(r.pgxp_tolerance);
  rt.screen_model = r.crt_filter;
  rt.scanlines = r.scanlines;
  rt.scanline_strength = float(r.scanline_strength);
  g_host_presentation.display_aspect_num = r.aspect_width;
  g_host_presentation.display_aspect_den = r.aspect_height;
  rt.low_latency_input = r.low_latency_input;
  rt.vsync_mode = r.vsync;

  host_apply_frame_rate(r.fps);
  rt.fmv_skip_total_table = r.fmv_skip_total_table;
  rt.fmv_skip_movie_id = r.fmv_skip_movie_id;
  if (r.fmv_skip_end_total != 0) rt.fmv_skip_end_total = r.fmv_skip_end_total;
  rt.fmv_skip_no_xa = r.fmv_skip_no_xa;
  rt.fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;
}

void apply_controller(const RuntimeConfig& r) {
  HostRuntimeSettings& rt = host_runtime_settings();
  rt.stick_drives_dpad = r.stick_drives_dpad;
  if (r.has_anti_deadzone) {
    rt.has_anti_deadzone = true;
    rt.anti_deadzone = r.anti_deadzone;
  }
  if (r.has_multitap_port) sio_set_multitap_port(r.multitap_port == 2);
  if (r.has_multitap_analog) sio_set_multitap_analog(r.multitap_analog);
  sio_set_legacy_cfg(r.legacy_pad_config);
}

}  // namespace

void host_apply_frame_rate(int32_t fps) {
  HostRuntimeSettings& rt = host_runtime_settings();
  rt.fps = fps >= 30 && fps <= 240 ? fps : 30;
  rt.native_presenter_fps = rt.fps > 60 ? rt.fps : 60;
  psx_smooth_60fps_set(rt.fps >= 60);
}

void host_keep_game_values(const GameConfig& c, HostGameValues* game) {
  const RuntimeConfig& r = c.runtime;
  HostGameValues& g = *game;
  g.project_root = c.project_root;
  g.name = c.name;
  g.id = c.id;
  g.region = c.region;
  g.players = clamp_players(c.players);
  g.has_disc_crc = c.has_disc_crc;
  g.disc_crc = c.disc_crc;
  g.discs = c.discs;
  if (r.has_window_title) g.window_title = r.window_title;
  g.language = r.language;
  g.languages = r.languages;
  if (r.has_pad_modes) {
    g.pad_mode[0] = r.p1_mode;
    g.pad_mode[1] = r.p2_mode;
  }
  if (r.has_controller) g.pad_mode[0] = g.pad_mode[1] = r.controller == "digital" ? 2 : 1;
  if (r.has_p1_device) g.device[0] = r.p1_device;
  if (r.has_p2_device) g.device[1] = r.p2_device;
  if (r.has_deadzone) g.deadzone = r.deadzone;
  g.lock_mode = r.lock_mode;
  g.lock_device = r.lock_device;
  if (r.has_multitap_analog) g.multitap_analog = r.multitap_analog;
  g.has_disc_speed = r.has_disc_speed;
  g.disc_speed = r.disc_speed;
  g.instant_max_per_frame = r.has_instant_max_per_frame ? r.instant_max_per_frame : 0;
  g.warm_cd_routes = r.warm_cd_routes;
  g.exe_path = c.exe_path;
  g.load_address = c.load_address;
  g.entry_pc = c.entry_pc;
  g.fast_boot = r.fast_boot;
  g.bios_hle = r.bios_hle;
  g.keep_intro = r.bios_hle_keep_intro;
  g.prefers_builtin_bios = r.openbios;
  g.has_memcard_dir = r.has_memcard_dir;
  g.memcard_dir = r.memcard_dir;
  g.render_mode = r.render_mode;
  g.offer_widescreen = c.offer;
  g.offer_ultrawide = c.offer_ultrawide;
  g.offer_vulkan = c.offer_vulkan || r.offer_vulkan;
}

void host_set_overlay_region(const GameConfig& c) {
  const uint32_t end = (c.load_address + c.text_size) & 0x1FFFFFFF;
  if (end > 0x10000) g_overlay_region_floor = end;
  const uint32_t low = c.load_address & 0x1FFFFFFF;
  if (low > 0x10000 && low < g_overlay_region_floor) g_text_image_lo = low;
  const auto take_floor = [](uint64_t floor) {
    if (floor & 0x1FFF0000) g_overlay_region_floor = uint32_t(floor) & 0x1FFFFFFF;
  };
  if (c.runtime.has_overlay_region_floor) take_floor(c.runtime.overlay_region_floor);
  if (const char* env = std::getenv("PSX_OVERLAY_REGION_FLOOR"); env && *env) {
    errno = 0;
    const unsigned long long v = std::strtoull(env, nullptr, 0);
    if (errno == 0 && env[0] != '-') take_floor(v);
  }
  std::printf("corvane: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
              g_overlay_region_floor, g_text_image_lo);
}

void host_apply_game_config(const GameConfig& c, HostStartupState* state, const char* program_path) {
  const RuntimeConfig& r = c.runtime;
  HostGameValues& game = state->game;
  HostRuntimeSettings& rt = host_runtime_settings();
  host_keep_game_values(c, &game);
  game.configured = true;

  // Identity: the launcher's disc check reads these.
  rt.players = game.players;
  CorvaneV4::BootMediaFacts facts = CorvaneV4::boot_media_facts();
  facts.game_name = c.name;
  facts.game_id = c.id;
  facts.has_disc_crc = c.has_disc_crc;
  facts.disc_crc = c.disc_crc;
  facts.prefers_openbios = r.openbios;
  CorvaneV4::boot_media_set_facts(facts);

  g_host_presentation.netplay_split_layout = c.local_viewport == "vertical_split";
  rt.local_viewport_aspect = c.local_viewport_aspect == "16:9"       ? 1
                             : c.local_viewport_aspect == "21:9"     ? 2
                             : c.local_viewport_aspect == "adaptive" ? 3
                                                                     : 0;
  build_discs(c, game, program_path);

  text_xlate_init(c.project_root.string().c_str(), r.language.c_str());
  apply_load_values(r);

  psx_precise_slice_init_from_env();
  for (uint32_t site : c.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
  for (uint32_t site : c.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(site);

  apply_video(r);
  host_hand_over_widescreen(c);
  rt.spu_hq = r.spu_hq;
  rt.auto_skip_fmv = r.auto_skip_fmv;
  apply_controller(r);
  if (psx_env_switch_on("PSX_GL_FORCE_CPU_PRESENT")) g_host_present_roads.netplay_dual_raster_allowed = 0;

  psx_hle_scheduler_set_default(r.hle_scheduler);
  host_set_overlay_region(c);
  if (r.overlay_cache) host_setup_overlays(c, program_path);
}
