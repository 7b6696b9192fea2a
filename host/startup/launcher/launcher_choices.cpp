// Taking the player's launcher choices (see launcher_choices.h). Each choice
// goes into the settings record with its present flag and into the value the
// run uses; the BIOS and disc choices are also remembered in bios.cfg and
// disc.cfg, and the record is saved where settings.toml was read from.
#include "host/startup/launcher/launcher_choices.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "config/controller_key_edit.h"
#include "host/osd/osd.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/game_config/game_config_apply.h"
#include "host/startup/game_config/game_config_phase.h"
#include "host/startup/settings/paths.h"
#include "host/startup/settings/settings_phase.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/disc/bios/bios_resolve.h"
#include "runtime/disc/set/disc_set.h"
#include "runtime/disc/boot/host_helpers.h"
#include "runtime/disc/boot/path_files.h"
#include "state/netplay/netplay_config.h"

namespace fs = std::filesystem;
using CorvaneV4::UserSettings;

namespace {

// Texts of the block are NUL-terminated within their arrays.
template <size_t N>
std::string text_of(const char (&field)[N]) {
  // The bound on N comes first, so an array filled to its last byte yields N characters and
  // nothing past it is read.
  size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::string(field, n);
}

// The error_code form keeps exists() from throwing: a path that can't be examined counts as
// absent.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

// The disc slot a picked image belongs to: its serial's slot, else the chosen
// disc's, at least the first.
int slot_for(const fs::path& image, int32_t selected) {
  // Slots count from 0 and the launcher's discs from 1: with no slot found by serial, disc 2 gives
  // slot 1, and a selection of 0 gives slot 0.
  const int slot = CorvaneV4::disc_set_index_for_path(image);
  return slot >= 0 ? slot : std::max(0, selected - 1);
}

// A picked image becomes the record's disc for any game. The rest applies to sets of two or more
// discs with a valid choice, and only a picked image changes the set's list and disc.cfg.
void take_discs(const ValethLauncherCSettings& b, const char* picked, HostStartupState* state, UserSettings& u,
                const char* program_path) {
  if (b.disc_picked) u.disc_path.set(fs::path(picked));
  std::vector<fs::path>& discs = state->game.discs;
  if (discs.size() <= 1 || b.selected_disc < 1) return;
  u.disc_selected.set(b.selected_disc);
  state->session.disc_selected = b.selected_disc;
  if (!b.disc_picked) return;
  const fs::path image(picked);
  const int slot = slot_for(image, b.selected_disc);
  // The serial can place the image beyond the known discs: slot 3 in a set of two grows the list
  // to four, leaving slot 2 as an empty path.
  if (size_t(slot) >= discs.size()) discs.resize(size_t(slot) + 1);
  discs[size_t(slot)] = image;
  psx_disc_cfg_write(program_path, slot, image);
}

void take_players(const ValethLauncherCSettings& b, HostStartupState* state, UserSettings& u) {
  HostSessionValues& s = state->session;
  const HostModPolicy& policy = host_mod_policy();
  for (int p = 0; p < 2; ++p) {
    // A gamepad choice without a GUID keeps the port's earlier device text if that already meant a
    // gamepad; a port that was "none" or "keyboard" becomes the generic "gamepad". So a player who
    // changes nothing keeps a setting such as "auto".
    const std::string name = text_of(b.pad_guid[p]);
    if (b.source_kind[p] == 1) s.device[p] = "keyboard";
    else if (b.source_kind[p] == 0) s.device[p] = "none";
    else if (!name.empty()) s.device[p] = name;
    else if (CorvaneV4::launcher_source_from_device(s.device[p]) < 2) s.device[p] = "gamepad";
    u.player_device.set(p, s.device[p]);

    // A mod's override wins over the game's locked mode, which wins over the player's choice; a
    // negative override means none. The record gets the mode in force, not the one asked for.
    if (policy.pad_type_override[p] >= 0) s.pad_mode[p] = policy.pad_type_override[p];
    else if (state->game.lock_mode) s.pad_mode[p] = state->game.pad_mode[p];
    else s.pad_mode[p] = b.pad_mode[p];
    u.player_mode.set(p, s.pad_mode[p]);

    // The block carries whole percentages: an unchanged one keeps the exact
    // value it was rounded from.
    if (b.pad_deadzone[p] != host_deadzone_percent(s.port_deadzone[p]))
      s.port_deadzone[p] = b.pad_deadzone[p] * 32767 / 100;
    // For example, 8000 is shown as 24 percent. Left at 24 it stays 8000, where converting back
    // would give 7864; changed to 25 it becomes 25 * 32767 / 100 = 8191.
    u.player_deadzone.set(p, s.port_deadzone[p]);
  }
}

// Most lines assign the running value inside the call to set(), so the run and the saved record
// get the same value. A new option needs both halves, or the choice is lost either now or at the
// next start.
void take_video(const ValethLauncherCSettings& b, const HostSessionValues& s, UserSettings& u) {
  HostRuntimeSettings& rt = host_runtime_settings();
  u.renderer.set(rt.renderer = b.renderer_index);
  g_host_presentation.antialiasing_mode = b.aa_mode;
  // In mode 3 a factor of 5 or more is cut to 4, so 8 becomes 4; in the other modes 8 stays 8. The
  // record below takes the cut value.
  rt.antialiasing_factor = b.aa_mode == 3 && b.aa_factor >= 5 ? 4 : b.aa_factor;
  u.antialiasing.set(g_host_presentation.antialiasing_mode);
  u.antialiasing_factor.set(rt.antialiasing_factor);
  u.supersampling.set(g_host_presentation.supersampling = b.supersampling);
  u.texture_filtering.set(rt.texture_filtering = b.texture_filter);
  u.sprite_filtering.set(rt.sprite_filtering = b.sprite_filter);
  u.anisotropic_filtering.set(rt.anisotropic_filtering = b.anisotropic);
  u.geometry_correction.set(rt.geometry_correction = b.geometry_correction != 0);
  u.perspective_texturing.set(rt.perspective_texturing = b.perspective_textures != 0);
  u.dithering.set(rt.dithering = b.dithering != 0);
  u.crt_filter.set(rt.screen_model = b.screen_kind);
  // Without scanlines_set the block's scanline values are ignored, and both the run and the record
  // keep what they had.
  if (b.scanlines_set) {
    u.scanlines.set(rt.scanlines = b.scanlines != 0);
    u.scanline_strength.set(rt.scanline_strength = b.scanline_strength);
  }
  u.fullscreen.set(rt.fullscreen = b.fullscreen_mode);
  // A width of 0 or less is stored and saved like any other but doesn't count as chosen. The flag
  // is only raised here, so an earlier choice is not withdrawn.
  rt.window_width = b.window_width;
  if (rt.window_width > 0) rt.window_width_chosen = true;
  u.window_width.set(rt.window_width);

  host_apply_frame_rate(b.frame_rate);
  // Read back after host_apply_frame_rate, so the record holds the rate the run settled on rather
  // than the block's raw number.
  u.fps.set(rt.fps);
  // The view mode is an index into the host's own aspect choices.
  if (b.view_mode >= 0 && b.view_mode < s.aspect_count) {
    // The same list gave the launcher its view mode names, so the index needs no translation. An
    // index outside the list leaves the aspect as it was.
    const HostAspectChoice& a = s.aspects[b.view_mode];
    g_host_presentation.display_aspect_num = a.num;
    g_host_presentation.display_aspect_den = a.den;
    u.aspect_ratio.set({a.num, a.den});
    host_apply_display_stretch_rule();
  }
}

// Offered only for a game whose entry address is known (save states and
// rewind need it). The values go as the launcher gives them: the runtime
// and the next reading of settings.toml snap them.
void take_rewind(const ValethLauncherCSettings& b, const HostStartupState& state, UserSettings& u) {
  // The record then keeps the rewind values it was filled with before the launcher ran.
  if (!state.game.entry_pc) return;
  HostRuntimeSettings& rt = host_runtime_settings();
  u.rewind.set(rt.rewind = b.rewind_enabled != 0);
  u.rewind_depth.set(rt.rewind_depth = b.rewind_depth);
  u.rewind_interval.set(rt.rewind_interval = b.rewind_interval);
}

void take_audio_and_speed(const ValethLauncherCSettings& b, HostStartupState* state, UserSettings& u) {
  HostSessionValues& s = state->session;
  HostRuntimeSettings& rt = host_runtime_settings();
  u.fast_forward_pad.set(s.fast_forward_pad = host_pad_hotkey_code(b.assist_pads[0], 1528));
  u.fast_forward_toggle_pad.set(s.fast_forward_toggle_pad = host_pad_hotkey_code(b.assist_pads[1], 0));
  u.frequency.set(rt.audio_frequency = b.output_frequency);
  u.spu_hq.set(rt.spu_hq = b.spu_hq != 0);
  host_volume_set(b.volume);
  // Taken from host_volume_get, as the record's volume was before the launcher ran, so it holds
  // what the host reports and not the block's number.
  u.volume.set(host_volume_get());
  // Mods own frame interpolation, turbo loads and movie skipping.
  rt.frame_interpolation = rt.frame_interpolation_fps = 0;
  // Assigning {} replaces the whole entry, present flag included, where set(0) would mark a zero
  // as the player's setting. overlay_effective_settings had marked both entries present.
  u.frame_interpolation = {};
  u.frame_interpolation_fps = {};
  rt.turbo_loads = false;
  rt.auto_skip_fmv = false;
  cdrom_set_data_read_policy_enabled(b.fast_map_load);
  // Where the policy isn't available the record keeps what settings.toml said, so playing such a
  // game doesn't overwrite the preference.
  if (cdrom_data_read_policy_available()) u.fast_map_load.set(b.fast_map_load != 0);
}

void take_media(const ValethLauncherCSettings& b, HostStartupState* state, UserSettings& u, bool bios_selectable,
                const char* program_path) {
  HostSessionValues& s = state->session;
  const HostGameValues& g = state->game;
  const std::string bios = text_of(b.bios_path);
  // When this is skipped, the record keeps the block's raw text, which host_apply_launcher_choices
  // put there first.
  if (bios_selectable && !bios.empty()) {
    const fs::path resolved = psx_resolve_bios_selection(bios.c_str(), program_path);
    if (file_exists(resolved)) {
      std::error_code ec;
      fs::path canonical = fs::weakly_canonical(resolved, ec);
      // If the links can't be resolved, a plain absolute path still makes the saved BIOS
      // independent of the working directory.
      if (ec) canonical = fs::absolute(resolved, ec);
      u.bios_path.set(canonical);
    } else {
      // A choice that resolves to no file is kept as given, so remember_media still treats it as
      // the explicit BIOS.
      u.bios_path.set(fs::path(bios));
    }
  }

  // A game that locks both ports to pad mode 2 gets no analog multitap, whatever the block says,
  // and its game.toml is left untouched below. One port in another mode is enough to let the
  // choice through.
  const bool fixed_digital = g.lock_mode && g.pad_mode[0] == 2 && g.pad_mode[1] == 2;
  s.multitap_analog = b.multitap_analog != 0 && !fixed_digital;
  u.multitap_analog.set(s.multitap_analog);
  sio_set_multitap_analog(s.multitap_analog);
  if (state->game_arg_given && g_active_config_path && !fixed_digital)
    CorvaneV4::upsert_game_toml_controller_bool(g_active_config_path, "multitap_analog", s.multitap_analog);

  for (int c = 0; c < 2; ++c) {
    const std::string card = text_of(b.memcard_paths[c]);
    // An empty text means no change, not "no card": the earlier path stays in the session and in
    // the record.
    if (card.empty()) continue;
    s.card_path[c] = card;
    (c == 0 ? u.memcard_card1 : u.memcard_card2).set(fs::path(card));
  }
  // The index refers to the game's own list, so the code is what gets saved: the same index may
  // mean another language in another game. An index outside the list changes nothing.
  if (b.language >= 0 && size_t(b.language) < g.languages.size()) {
    s.language = g.languages[size_t(b.language)].code;
    u.language.set(s.language);
  }
}

void take_netplay(const ValethLauncherCSettings& b, HostStartupState* state) {
  PsxNetplayConfig& net = state->netplay;
  // Without a launcher session only this mark is cleared. The other fields, enabled among them,
  // keep their values, so netplay set up by other means survives the launcher.
  if (!b.net_session) {
    net.launcher_session = 0;
    return;
  }
  net.enabled = 1;
  net.launcher_session = 1;
  net.slot = b.net_slot;
  net.slots = b.net_slots;
  net.mask = b.net_mask;
  net.delay = b.net_delay;
  net.session_id = b.net_session_id;
  // Only the lowest flag bit counts: flags of 3 give 1, flags of 2 give 0.
  net.launcher_relay = b.net_flags & 1;
  psx_netplay_copy_address(net.bind, text_of(b.net_bind).c_str());
  psx_netplay_copy_address(net.peer, text_of(b.net_peer).c_str());
  std::printf("corvane: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", net.slot,
              net.slots, unsigned(net.mask), net.bind, net.peer, net.session_id);
}

// The BIOS and the disc the run boots, remembered for the next run.
void remember_media(HostStartupState* state, const UserSettings& u, const char* program_path) {
  // Being present isn't enough: host_apply_launcher_choices sets this entry even from an empty
  // text, and that must lead to the default BIOS below.
  if (u.bios_path.present && !u.bios_path.value.empty()) {
    // bios_path is a bare pointer, so argument_store owns the text. The stored string must stay in
    // place as long as the pointer is used.
    state->argument_store.push_back(u.bios_path.value.string());
    state->bios_path = state->argument_store.back().c_str();
    state->bios_explicit = true;
    psx_write_path_cfg(program_path, "bios.cfg", u.bios_path.value);
  } else {
    // An empty path replaces the remembered BIOS, so an older choice doesn't return at the next
    // start.
    psx_write_path_cfg(program_path, "bios.cfg", fs::path());
    state->bios_path = "bios/openbios.bin";
    state->bios_explicit = false;
  }
  if (!u.disc_path.present || u.disc_path.value.empty()) return;
  HostSessionValues& s = state->session;
  s.disc_path = psx_resolved_disc_path(u.disc_path.value);
  // A set writes only the slot of the disc being booted. If the serial gives no slot,
  // disc_selected does: disc 2 goes to slot 1.
  if (state->game.discs.size() <= 1) psx_write_path_cfg(program_path, "disc.cfg", s.disc_path);
  else psx_disc_cfg_write(program_path, slot_for(s.disc_path, s.disc_selected), s.disc_path);
}

}  // namespace

// The order matters. The raw BIOS text goes in before take_media, which may replace it with a
// resolved path; take_discs settles the disc before remember_media reads it; and the record is
// saved last, so that it holds every step's result. The run must have been filled by
// host_fill_launcher_run, since steps that don't apply leave its earlier values to be saved.
void host_apply_launcher_choices(HostLauncherRun* run, HostStartupState* state, const char* program_path) {
  const ValethLauncherCSettings& b = run->block;
  UserSettings& u = run->settings;
  u.bios_path.set(fs::path(text_of(b.bios_path)));
  take_discs(b, run->chosen_image, state, u, program_path);
  take_players(b, state, u);
  take_video(b, state->session, u);
  take_audio_and_speed(b, state, u);
  take_rewind(b, *state, u);
  take_media(b, state, u, run->host.bios_select_offered != 0, program_path);
  take_netplay(b, state);
  remember_media(state, u, program_path);
  // A failed save costs only the memory of the choices: the message is printed and this run still
  // uses them.
  if (!CorvaneV4::save_user_settings(host_settings_path(), u))
    std::fprintf(stderr, "corvane: cannot save settings to %s\n", host_settings_path().c_str());
}
