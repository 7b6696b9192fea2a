// Building the launcher model (see launcher_model.h). launcher_model_init
// zeroes the record, copies the host's fields, takes the settings block and
// corrects every setting the host does not offer or that lies outside the
// values the pages accept, then runs the first image, card and BIOS checks.
// Corrections never fail: a bad value becomes the nearest accepted one.
#include "launcher/core/launcher_model.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/netplay/netplay_ops.h"

namespace {

// Indexed by the view number, so the order must follow the LAUNCHER_VIEW_ values;
// launcher_view_name takes its bound from this array's length.
const char* const kViewNames[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                  "Mods",      "Assist Tools", "Credits", "Lobby"};
const char* const kDefaultKeyLabels[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                           "S",  "A",    "D",    "C",     "Enter", "RShift"};

// Compares instead of casting, because the result is one byte wide: a host value of 256 cast to
// uint8_t would become 0 and switch the feature off, while here it gives 1.
uint8_t flag(int32_t v) { return v != 0; }

// Expects lo <= hi. With a count of 0, clamp(5, 0, count - 1) would return -1, which is why the
// callers that clamp an index test the count first.
int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool one_of(int32_t v, std::initializer_list<int32_t> values) {
  for (int32_t x : values)
    if (v == x) return true;
  return false;
}

// The array is taken by reference so that N is its real size; a plain pointer does not compile
// here. A null text becomes an empty one, and a long text is cut at N - 1 characters and still
// terminated.
template <size_t N>
void copy_text(char (&out)[N], const char* text) {
  snprintf(out, N, "%s", text ? text : "");
}

// Texts, name lists and callbacks are taken over as pointers, so the host must keep them alive as
// long as the model is used. Only the default settings are copied by value. The function relies on
// the record being zeroed before: a branch that is skipped leaves its fields null or 0.
void copy_host(LauncherModel* m, const ValethLauncherCHost* h) {
  m->title = h->title ? h->title : "Unknown Game";
  m->subtitle = h->subtitle ? h->subtitle : "";
  m->platform_name = h->platform_name;
  m->widescreen_capable = flag(h->widescreen_offered);
  m->has_msu1 = flag(h->msu1_offered);
  m->msu1_reserved = h->msu1_reserved;
  m->msu1_patch_path = h->msu1_patch_path;
  m->has_sram_import = h->battery_save_path != nullptr;
  m->battery_save_path = h->battery_save_path;
  m->has_solar = flag(h->solar_offered);
  m->has_integer_scale = flag(h->integer_scale_offered);
  m->has_hd_textures = flag(h->hdpack_offered);
  m->password_files = h->password_files;
  m->password_files2 = h->password_files2;
  m->password_extra = h->password_extra;
  m->has_light_gun = flag(h->light_gun_offered);

  m->disc_check = h->disc_check;
  m->sbi_import = h->sbi_import;
  m->memcard_summary = h->memcard_summary;
  m->bios_check = h->bios_check;
  m->save_selection = h->save_selection;
  m->save_disc_set = h->save_disc_set;
  m->save_selection_user = h->save_selection_user;
  // Without this gate the callbacks inside stay null, even when the host filled them in.
  if (h->build_jobs_available) {
    auto& j = m->jobs;
    j.prepare_disc = h->prepare_disc;
    j.prepare_texts = h->job_pair1;
    j.rebuild_after_prepare = h->job_flag1;
    j.build_texts = h->job_pair2;
    j.prepare_disc_progress = h->prepare_disc_progress;
    j.rebuild = h->rebuild;
    j.relaunch_after_build = h->job_flag2;
    j.mandatory_prepare = h->job_flag3;
    j.setup_step_name = h->setup_step_name;
    j.setup_step_help = h->setup_step_help;
    j.setup_step_button = h->setup_step_button;
    j.setup_prepare_uses_disc = (h->setup_flags & VALETH_SETUP_PREPARE_USES_DISC) != 0;
    j.disc_mount_check = (h->setup_flags & VALETH_SETUP_DISC_MOUNT_CHECK) != 0;
    j.toolchain_step_offered = h->toolchain_step_offered;
    j.toolchain_present = h->toolchain_present;
    j.ensure_toolchain = h->ensure_toolchain;
    j.toolchain_versions = h->toolchain_versions;
    j.toolchain_status_text = h->toolchain_status_text;
    j.setup_required = h->setup_required;
  }
  // The optimisation jobs are not behind the build-job gate.
  m->jobs.pgo_optimize = h->pgo_optimize;
  m->jobs.pgo_texts = h->job_pair3;
  m->jobs.fmv_timing = h->fmv_timing;
  m->jobs.fmv_texts = h->job_pair4;

  m->box_art_path = h->box_art_path;
  m->transfer_pak_ports = clamp(h->tpak_ports, 0, 4);
  m->tpak_check = h->tpak_check;

  m->audio_devices = h->audio_device_names;
  m->audio_device_count = h->audio_device_count;
  m->renderer_names = h->renderer_names;
  m->renderer_count = h->renderer_count;
  m->reserved_flag2 = flag(h->reserved_flag2);
  m->mouse_available = flag(h->mouse_offered);
  m->gyro_offered = flag(h->gyro_offered);
  m->has_scaling_filter = flag(h->sharp_fractional_offered);
  m->has_affine_filter = flag(h->affine_filter_offered);
  m->has_frame_blend = flag(h->frame_blend_offered);
  m->has_run_ahead = flag(h->run_ahead_offered);
  m->has_shader_presets = flag(h->shader_preset_offered);
  // Set only when the ops table is there as well, so code that has tested this flag may use the
  // table, as auto_open_netplay does. The table pointer itself is copied without regard to the
  // offer.
  m->netplay_enabled = h->netplay_offered && h->netplay_ops;
  m->setup_jobs_available = flag(h->build_jobs_available);
  m->netplay_ops = h->netplay_ops;
  m->mod_provider = h->mod_provider;

  m->rom_patch_supported = flag(h->rom_patch_offered);
  m->rom_patch_reserved = h->rom_patch_reserved;
  m->rom_patch_cache_dir = h->rom_patch_cache_dir;
  m->rom_patch_expected_sha1 = h->rom_patch_sha1;

  m->aspect_choices = h->view_mode_names;
  // A missing list or a negative count gives 0, so a count above 0 also proves that the list
  // exists. The display layouts and languages further down follow the same rule.
  m->aspect_choice_count = h->view_mode_names ? (h->view_mode_count > 0 ? h->view_mode_count : 0) : 0;
  m->host_view_flag = flag(h->host_view_flag);
  m->extra_pair = h->extra_pair;
  m->has_adaptive_view = flag(h->adaptive_view_offered);
  m->display_layouts = h->display_layout_names;
  m->display_layout_count = h->display_layout_names ? (h->display_layout_count > 0 ? h->display_layout_count : 0) : 0;
  m->assist_available = flag(h->assist_offered);
  m->assist_data = h->assist_data;
  m->virtual_stylus_offered = flag(h->virtual_stylus_offered);
  m->hotkeys_offered = flag(h->hotkeys_offered);
  m->assist_names = h->hotkey_names;
  m->assist_count = clamp(h->hotkey_count, 0, 8);
  m->credits_text = h->credits_text;
  // A minimum below 1 becomes 2, not 1. The maximum is compared with the corrected minimum, so the
  // order of the two lines matters: a host giving 0 and 1 ends up with the range 2..2, never an
  // inverted one.
  m->ff_speed_min = h->ff_speed_min < 1 ? 2 : h->ff_speed_min;
  m->ff_speed_max = h->ff_speed_max < m->ff_speed_min ? m->ff_speed_min : h->ff_speed_max;

  // 0 means the host did not say and gives two players; other values are clamped, so -1 gives 1
  // and 12 gives 8. launcher_model_init lowers the result further to the platform's maximum.
  m->game_players = h->players == 0 ? 2 : clamp(h->players, 1, 8);
  m->expected_crc = h->expected_crc;
  m->expected_crc_present = h->expected_crc_present != 0;
  m->known_sha256 = h->known_sha256;
  m->known_sha256_count = h->known_sha256_count;
  m->known_sha1 = h->known_sha1;
  m->known_sha1_count = h->known_sha1_count;

  m->input_sources_offered = flag(h->input_sources_offered);
  m->pad_mode_selectable = flag(h->pad_mode_offered);
  m->fixed_pad_mode = clamp(h->fixed_pad_mode, 0, 2);
  m->hide_bindings = flag(h->controller_page_flag);
  m->aspect_flags = h->aspect_mask;
  m->has_window_size = flag(h->window_size_offered);
  m->has_renderer = flag(h->renderer_offered);
  m->has_supersampling = flag(h->supersampling_offered);
  m->has_antialiasing = flag(h->antialiasing_offered);
  m->has_texture_filter = flag(h->texture_filter_offered);
  m->has_sprite_filter = flag(h->sprite_filter_offered);
  m->has_anisotropic = flag(h->anisotropic_offered);
  m->has_fmv_filter = flag(h->fmv_filter_offered);
  m->has_screen_model = flag(h->screen_model_offered);
  m->has_fps = flag(h->frame_rate_offered);
  m->has_spu_hq = flag(h->spu_hq_offered);
  m->has_rewind = flag(h->rewind_offered);
  m->has_vsync = flag(h->vsync_offered);
  m->has_skip_fmv = flag(h->skip_fmv_offered);
  m->reserved_flag = flag(h->reserved_flag);
  m->has_fast_map_load = flag(h->fast_map_load_offered);
  m->has_perspective_textures = flag(h->perspective_offered);
  m->has_dithering = flag(h->dithering_offered);
  m->has_bios_select = flag(h->bios_select_offered);
  m->has_deadzone = flag(h->deadzone_offered);
  m->page_flag = flag(h->page_flag);
  m->page_data = h->page_data;
  m->media_noun = h->media_noun ? h->media_noun : "ROM";
  m->language_names = h->language_names;
  m->language_count = h->language_names ? (h->language_count > 0 ? h->language_count : 0) : 0;

  if (h->discs && h->disc_count >= 1) {
    m->discs = h->discs;
    m->disc_count = clamp(h->disc_count, 0, 8);
  }
  if (h->default_settings) {
    m->default_settings = *h->default_settings;
    m->defaults_available = 1;
  }
}

// Rewind depth and interval: corrected at init and after a restore of the
// defaults alike (an interval of 30 chosen in a run is not kept).
void normalise_rewind(ValethLauncherCSettings& s) {
  // A value off the list falls back to a fixed one, not to its neighbour: a depth of 140 becomes
  // 50, and an interval of 2 becomes 15.
  if (!one_of(s.rewind_depth, {50, 100, 150, 200})) s.rewind_depth = 50;
  if (!one_of(s.rewind_interval, {1, 4, 8, 12, 15})) s.rewind_interval = 15;
}

// Never returns less than 1, so the caller can clamp to this count minus one. Four kinds are
// assumed when the profile brings no names of its own.
int32_t screen_kind_count(const LauncherModel* m) {
  const LauncherPlatformProfile* p = m->platform_info;
  return p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
}

// The host's own list of names takes precedence over the aspect mask. With the mask, mode 1 needs
// bit 1 and mode 2 needs bit 2, while mode 0 is accepted without a bit. Mask 2 with stored mode 2
// tests 2 & 4, finds nothing and falls back to mode 1; mask 4 with mode 1 falls back to 0. With
// neither list nor mask the setting stays as stored.
void validate_view_mode(LauncherModel* m) {
  ValethLauncherCSettings& s = m->settings_block;
  if (m->aspect_choice_count > 0) {
    s.view_mode = clamp(s.view_mode, 0, m->aspect_choice_count - 1);
  } else if (m->aspect_flags) {
    s.view_mode = clamp(s.view_mode, 0, 2);
    if (s.view_mode > 0 && !(m->aspect_flags & (1u << s.view_mode))) s.view_mode = (m->aspect_flags & 2) ? 1 : 0;
  }
}

void validate_renderer(LauncherModel* m) {
  ValethLauncherCSettings& s = m->settings_block;
  if (m->renderer_names && m->renderer_count >= 1) {
    // An index inside the list is kept whatever it names. Otherwise the first name containing
    // "OpenGL" is taken, null names are skipped, and 0 remains when none matches. Without a list
    // the setting is only a 0 or 1 switch.
    if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
      s.renderer_index = 0;
      for (int32_t i = 0; i < m->renderer_count; ++i)
        if (m->renderer_names[i] && strstr(m->renderer_names[i], "OpenGL")) {
          s.renderer_index = i;
          break;
        }
    }
  } else {
    s.renderer_index = s.renderer_index != 0;
  }
}

// An empty player name takes the lobby service's (cut at 63 characters).
void take_service_player_name(LauncherModel* m) {
  const auto* ops = static_cast<const ValethLauncherCNetOps*>(m->netplay_ops);
  // A reference to the array, not a pointer, so that copy_text sees the full size of the field.
  char(&name)[sizeof m->settings_block.player_name] = m->settings_block.player_name;
  if (name[0] || !ops || !ops->player_name) return;
  copy_text(name, ops->player_name(ops->user_data));
}

// Step 11: the netplay view opened at start, and the host's lobby with the
// service's lobby flag and player limit once the service is connected.
void auto_open_netplay(LauncherModel* m, const ValethLauncherCHost* h) {
  // Must run after launcher_model_init has set the dashboard view and the default lobby texts,
  // since it overwrites them. The netplay view opens even when the service is not connected; only
  // the lobby values below wait for the connection.
  if (!h || !h->netplay_auto_open || !m->netplay_enabled) return;
  m->view = LAUNCHER_VIEW_NETPLAY;
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  void* u = ops->user_data;
  if (!ops->is_connected || !ops->is_connected(u)) return;
  if (h->netplay_lobby_name) copy_text(m->host_lobby_name, h->netplay_lobby_name);
  if (ops->lobby_flag_a) m->lobby_flag_a_value = ops->lobby_flag_a(u) != 0;
  if (ops->seat_limit) {
    const int limit = ops->seat_limit(u);
    // A limit below 2 is no usable lobby size and becomes 6.
    m->lobby_max_players = limit < 2 ? 6 : limit;
  }
}

// Step 4: every setting against what the host offers.
void validate(LauncherModel* m, const ValethLauncherCHost* h) {
  ValethLauncherCSettings& s = m->settings_block;
  normalise_rewind(s);
  if (m->has_run_ahead) s.run_ahead = clamp(s.run_ahead, 0, 4);
  if (m->rom_patch_supported) {
    // The two flags count only as a pair: if either is 0, both are cleared. The patch's path,
    // source and hash are emptied in any case, so a stored patch file is not carried into this
    // run.
    if (!(s.rom_patch_enabled && s.rom_patch_present)) s.rom_patch_enabled = s.rom_patch_present = 0;
  }
  s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = '\0';
  s.ff_speed = s.ff_speed <= 0 ? m->ff_speed_min : clamp(s.ff_speed, m->ff_speed_min, m->ff_speed_max);
  // Both default lists are needed. The defaults are recorded for the full set of hotkeys, but
  // settings are filled in only for those the host uses. A stored 0 counts as not set and takes
  // the default. Without the lists, the bindings as stored serve as the defaults.
  if (h && h->default_hotkey_keys && h->default_hotkey_buttons) {
    for (int i = 0; i < VALETH_LAUNCHER_HOTKEYS; ++i) {
      m->default_assist_keys[i] = h->default_hotkey_keys[i];
      m->default_assist_pads[i] = h->default_hotkey_buttons[i];
      if (i < m->assist_count && s.assist_keys[i] == 0) s.assist_keys[i] = h->default_hotkey_keys[i];
      if (i < m->assist_count && s.assist_pads[i] == 0) s.assist_pads[i] = h->default_hotkey_buttons[i];
    }
  } else {
    memcpy(m->default_assist_keys, s.assist_keys, sizeof s.assist_keys);
    memcpy(m->default_assist_pads, s.assist_pads, sizeof s.assist_pads);
  }
  if (m->has_scaling_filter) {
    s.linear_filter = s.linear_filter != 0;
    // Linear filtering wins: with both stored as on, sharp scaling is turned off. The line above
    // has already reduced linear_filter to 0 or 1.
    s.sharp_fractional = s.linear_filter ? 0 : s.sharp_fractional != 0;
  }
  if (m->has_frame_blend) s.frame_blend = s.frame_blend != 0;
  // A connection stored with the settings is dropped, so a run starts without an old session.
  memset(&s.net_session, 0, VALETH_LAUNCHER_NET_CONNECTION_BYTES);
  take_service_player_name(m);
  s.adaptive_view = m->has_adaptive_view ? s.adaptive_view != 0 : 0;
  // Only a negative value turns a slot off here; 0 counts as on. After this line the field holds 1
  // or 0.
  for (int c = 0; c < 2; ++c) s.memcard_enabled[c] = s.memcard_enabled[c] >= 0 ? 1 : 0;
  validate_view_mode(m);
  s.display_layout = m->display_layout_count > 0 ? clamp(s.display_layout, 0, m->display_layout_count - 1) : 0;
  if (m->has_window_size && !one_of(s.window_width, {960, 1280, 1600, 1920})) s.window_width = 960;
  if (m->has_supersampling) s.supersampling = clamp(s.supersampling, 1, 8);
  if (m->platform_info && strcmp(m->platform_info->code, "psx") == 0) {
    if (s.aa_mode > 5) s.aa_mode = 0;
    if (!one_of(s.aa_factor, {1, 2, 4, 8, 16})) s.aa_factor = 4;
    // Mode 3 goes no higher than a factor of 4, so a stored 8 or 16, valid for the other modes, is
    // lowered here.
    if (s.aa_mode == 3 && s.aa_factor > 4) s.aa_factor = 4;
  }
  if (m->has_screen_model) s.screen_kind = clamp(s.screen_kind, 0, screen_kind_count(m) - 1);
  if (m->has_texture_filter) s.texture_filter = s.texture_filter != 0;
  if (m->has_sprite_filter) s.sprite_filter = s.sprite_filter != 0;
  if (m->has_anisotropic && !one_of(s.anisotropic, {0, 2, 4, 8, 16})) s.anisotropic = 0;
  if (m->has_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
  if (m->has_renderer) validate_renderer(m);
  if (m->has_fps && !one_of(s.frame_rate, {30, 60, 75, 120, 144, 165, 240})) s.frame_rate = 30;
  if (m->has_vsync && (s.vsync_mode < 1 || s.vsync_mode > 3)) s.vsync_mode = 1;
  if (m->language_count > 0) s.language = clamp(s.language, 0, m->language_count - 1);
  if (m->has_deadzone) {
    // The integer division rounds down to steps of five before the clamp: 23 gives 20, and 57
    // gives 55 and then 50. Both sticks take the first one's value, so what was stored for the
    // second is ignored.
    const int32_t dz = clamp(s.stick_deadzone[0] / 5 * 5, 0, 50);
    s.stick_deadzone[0] = s.stick_deadzone[1] = dz;
  }
  if (m->mouse_available) {
    // A sensitivity of 0 or less marks mouse settings that were never filled in, and the whole
    // group gets its start values. Setting source_kind[0] to 1 matters beyond this block:
    // validate_pad_modes reads it later and may give the first player mode 2 because of it. A
    // positive value keeps the group and is only limited to 0.01..0.5.
    if (s.mouse_sensitivity <= 0.0f) {
      s.source_kind[0] = 1;
      s.mouse_enabled = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_binds[0] = 1;
      s.mouse_binds[1] = 0;
      s.mouse_binds[2] = 2;
      s.mouse_device_id = -1;
    } else {
      s.mouse_sensitivity = clampf(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  if (m->gyro_offered)
    s.gyro_sensitivity = s.gyro_sensitivity > 0.0f ? clampf(s.gyro_sensitivity, 0.25f, 4.0f) : 1.0f;
  if (m->platform_info && m->platform_info->widescreen_cells)
    s.widescreen_cells = s.widescreen_cells == 0 ? 8 : clamp(s.widescreen_cells, 1, 16);
}

// Step 5: the profile by name, else by what the host offers.
const LauncherPlatformProfile* choose_profile(const ValethLauncherCHost* h) {
  const LauncherPlatformProfile* rows = launcher_profiles();
  const LauncherPlatformProfile* snes = &rows[1];
  if (!h) return snes;
  if (const LauncherPlatformProfile* p = launcher_profile_by_name(h->platform_name)) return p;
  if (h->input_sources_offered || h->window_size_offered || h->renderer_offered || h->bios_select_offered)
    return &rows[0];
  return h->supersampling_offered ? &rows[0] : snes;
}

// Step 6: the per-player pad modes.
void validate_pad_modes(LauncherModel* m) {
  if (!m->input_sources_offered) return;
  ValethLauncherCSettings& s = m->settings_block;
  const LauncherPlatformProfile* p = m->platform_info;
  for (int i = 0; i < VALETH_LAUNCHER_PLAYERS; ++i) {
    int32_t& mode = s.pad_mode[i];
    // Three cases: a host with fixed modes gives each player the same one; a profile with a mode
    // table replaces an id it does not list by its first; without a table, 0 becomes 1, and a
    // source kind of 1 forces mode 2 whatever was stored.
    if (!m->pad_mode_selectable) {
      mode = m->fixed_pad_mode;
    } else if (p && p->pad_modes && p->pad_mode_count > 0) {
      bool known = false;
      for (int32_t k = 0; k < p->pad_mode_count; ++k) known |= p->pad_modes[k].id == mode;
      if (!known) mode = p->pad_modes[0].id;
    } else {
      if (mode == 0) mode = 1;
      if (s.source_kind[i] == 1) mode = 2;
    }
  }
}

// Step 13: the default key labels and the empty gamepad labels.
void default_labels(LauncherModel* m) {
  const LauncherPlatformProfile* p = m->platform_info;
  int64_t rows = p ? p->button_count : 12;
  if (rows > VALETH_LAUNCHER_BUTTONS) rows = VALETH_LAUNCHER_BUTTONS;
  // Only the label texts are set here, not the bindings. The row count is capped because the
  // profile's button_count may exceed the label arrays. Rows from 12 on have no default key name
  // and show "(unbound)".
  for (int r = 0; r < rows; ++r) {
    copy_text(m->key_labels[0][r], r < 12 ? kDefaultKeyLabels[r] : "(unbound)");
    copy_text(m->key_labels[1][r], "(unbound)");
    copy_text(m->pad_labels[0][r], "(unbound)");
    copy_text(m->pad_labels[1][r], "(unbound)");
  }
  memset(m->device_slots, 0, sizeof m->device_slots);
}

}  // namespace

// The order of the steps matters: host fields first, then settings, profile, corrections and file
// checks. settings must not point into the model itself, because the memset clears the record
// before the block is read. With null settings the corrections start from a zeroed block.
void launcher_model_init(LauncherModel* m, const ValethLauncherCSettings* settings, const ValethLauncherCHost* h,
                         const char* initial_image) {
  if (!m) return;
  memset(m, 0, sizeof *m);
  if (h) {
    copy_host(m, h);
  } else {
    m->title = "Unknown Game";
    m->subtitle = "";
    m->media_noun = "ROM";
    m->game_players = 2;
  }
  if (settings) m->settings_block = *settings;

  ValethLauncherCSettings& s = m->settings_block;
  if (m->disc_count == 0) m->disc_selected = -1;
  else m->disc_selected = s.selected_disc <= 0 ? 0 : clamp(s.selected_disc - 1, 0, m->disc_count - 1);

  // The profile decides the antialiasing modes, screen kinds and cells the
  // corrections check, so it is chosen first.
  m->platform_info = choose_profile(h);
  validate(m, h);
  m->game_players = clamp(m->game_players, 1, m->platform_info->max_players);
  // Comes after validate, which may have switched the first player's source to the mouse.
  validate_pad_modes(m);
  launcher_media_check_tpaks(m, m->transfer_pak_ports);  // step 7

  launcher_model_set_rom(m, initial_image);
  launcher_model_password_reload(m);
  for (int slot = 0; slot < 2; ++slot)
    if (s.memcard_paths[slot][0]) {
      // The path goes through a local copy because the setter stores a path for the same slot;
      // handing it the slot's own buffer would make source and destination overlap. The memcpy
      // needs the stored field to be at least 512 bytes long.
      char path[512];
      memcpy(path, s.memcard_paths[slot], sizeof path);
      launcher_model_set_memcard_path(m, slot, path);
    }

  m->view = LAUNCHER_VIEW_DASHBOARD;
  m->exit_code = LAUNCHER_EXIT_NONE;
  m->capture_player = 0;
  launcher_model_refresh_bios_status(m);

  // The netplay texts start as the lobby views expect them; the auto-open
  // may then put the host's lobby in their place.
  copy_text(m->host_port_text, "7777");
  copy_text(m->public_ip_text, "Detecting...");
  copy_text(m->direct_host, "127.0.0.1");
  copy_text(m->direct_port, "7777");
  // Uses the player name that validate may have taken from the lobby service, so it has to come
  // after it. The name "Player1" gives "Player1's Lobby".
  snprintf(m->host_lobby_name, sizeof m->host_lobby_name, "%s's Lobby", s.player_name);
  m->input_delay_frames = 6;
  m->input_prediction_frames = 10;
  // A lobby needs two seats even for a one-player game; a four-player game gives 4.
  m->lobby_max_players = m->game_players <= 1 ? 2 : clamp(m->game_players, 2, 8);
  m->lobby_selected = -1;
  auto_open_netplay(m, h);

  launcher_model_init_toolchain(m);
  default_labels(m);
}

void launcher_model_commit(const LauncherModel* m, ValethLauncherCSettings* settings) {
  if (!m || !settings) return;
  *settings = m->settings_block;
  // The stored copy of this field is replaced by whether a disc is loaded now, so the caller gets
  // the present state and not the one the settings came in with.
  settings->disc_picked = m->disc_loaded;
}

void launcher_model_set_view(LauncherModel* m, int view) {
  if (!m || view < 0 || view >= LAUNCHER_VIEW_COUNT) return;
  // Leaving the netplay view drops a waiting connect request, so it cannot act later on another
  // page. Selecting the netplay view again while it is open keeps the request.
  if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) m->lobby_connect_requested = 0;
  m->view = uint32_t(view);
}

void launcher_model_open_config(LauncherModel* m, int player) {
  if (!m) return;
  m->view = LAUNCHER_VIEW_CONTROLLER;
  // A player number out of range is moved to the nearest valid one instead of being refused: 9
  // opens the page for index 7.
  m->capture_player = clamp(player, 0, 7);
}

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->defaults_available ? 1 : 0; }

// Restoring takes two steps: this only raises restore_pending, and the settings stay unchanged
// until launcher_model_restore_defaults runs. The cancel function lowers the flag again.
void launcher_model_request_restore_defaults(LauncherModel* m) {
  if (m && m->defaults_available) m->restore_pending = 1;
}

void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m || !m->defaults_available) return;
  // Replaces the whole block, so choices made in this run are lost. Only the rewind values and
  // run_ahead are corrected again; the rest is taken as the host gave it, without another pass
  // through validate.
  m->settings_block = m->default_settings;
  normalise_rewind(m->settings_block);
  m->settings_block.run_ahead = clamp(m->settings_block.run_ahead, 0, 4);
  m->restore_pending = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
  if (m) m->restore_pending = 0;
}

// An index outside the table gives "?" rather than null, so the result can be printed without a
// test.
const char* launcher_view_name(int index) {
  return index >= 0 && index < int(sizeof kViewNames / sizeof *kViewNames) ? kViewNames[index] : "?";
}
