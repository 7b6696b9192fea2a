// The settings phase (see settings_phase.h). Precedence, lowest first:
// built-in defaults, game.toml, settings.toml, the environment; options of the
// command line that touch the same values are applied after the launcher.
#include "host/startup/settings/settings_phase.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <vector>

#include "config/game_options.h"
#include "config/game_options_store.h"
#include "config/text_file.h"
#include "host/osd/osd.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/game_config/game_config_apply.h"
#include "host/startup/game_config/game_config_phase.h"
#include "host/startup/settings/paths.h"
#include "host/startup/settings/runtime_state.h"
#include "mods/runtime/disc_identity_cache.h"
#include "mods/runtime/mod_host.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/disc/set/disc_set.h"

namespace fs = std::filesystem;
using CorvaneV4::UserSettings;

namespace {

// Builds the settings a run starts with by layering sources over one another and storing the
// result in the start-up state, the runtime settings and the presentation globals. Game values go
// in first, the keys present in settings.toml replace them, a settling step enforces what the game
// allows, and environment variables come last. The writable directory is settled after that,
// because the game options file and the memory cards depend on it. The path kept here is shared
// with the code that later saves settings, and is set before the file is read.
fs::path s_settings_path;

// Start-up goes on whatever state the file is in: a load that throws or a file that does not parse
// both end in a default record, with a message on standard error.
CorvaneV4::UserSettings read_settings(const fs::path& path) {
  // What a killed save of the settings left beside them.
  CorvaneV4::remove_stale_temporaries_of(path);
  CorvaneV4::UserSettings settings;
  std::string problem;
  try {
    settings = CorvaneV4::load_user_settings(path, &problem);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: settings file %s ignored: %s\n", path.c_str(), e.what());
    return {};
  }
  if (!settings.parse_failed) return settings;
  // A file that does not parse is handed over to be set aside before defaults are returned, and
  // the message tells the player what became of it.
  const CorvaneV4::SettingsSetAside moved = CorvaneV4::set_aside_settings_file(path);
  std::fprintf(stderr, "%s: %s\n", CorvaneV4::kSettingsIgnoredTitle,
               CorvaneV4::settings_ignored_message(moved, problem).c_str());
  return {};
}

// The pad set-up as game.toml left it.
void start_from_game(HostStartupState* state) {
  const HostGameValues& g = state->game;
  HostSessionValues& s = state->session;
  for (int p = 0; p < 2; ++p) {
    s.device[p] = g.device[p];
    s.pad_mode[p] = g.pad_mode[p];
    // A negative dead zone means the game gave none, so the session's own defaults stay. Zero is a
    // real value and is copied.
    if (g.deadzone >= 0) s.port_deadzone[p] = g.deadzone;
  }
  if (g.deadzone >= 0) s.deadzone = g.deadzone;
  s.multitap_analog = g.multitap_analog;
  s.language = g.language;
  s.disc_path = g.first_disc;
  if (g.has_memcard_dir) s.writable_dir = g.memcard_dir;
}

// Keys that are absent change nothing, which is how values from game.toml survive. The values land
// in three places: the runtime settings, the presentation globals and the start-up state.
void apply_video_keys(const UserSettings& u, HostStartupState* state) {
  HostRuntimeSettings& rt = host_runtime_settings();
  if (u.renderer.present) {
    rt.renderer = u.renderer.value;
    // Renderer 2 is Vulkan and 1 is OpenGL. The check sits inside the key's own block, so it
    // judges just a choice that came from settings.toml.
    if (rt.renderer == 2 && !state->game.offer_vulkan) {
      std::printf(
          "corvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL.\n");
      rt.renderer = 1;
    }
  }
  if (u.player_name.present) state->session.player_name = u.player_name.value;
  if (u.lobby_url.present) state->session.lobby_url = u.lobby_url.value;
  if (u.supersampling.present) g_host_presentation.supersampling = u.supersampling.value;
  if (u.antialiasing.present) g_host_presentation.antialiasing_mode = u.antialiasing.value;
  if (u.antialiasing_factor.present) rt.antialiasing_factor = u.antialiasing_factor.value;
  if (u.texture_filtering.present) rt.texture_filtering = u.texture_filtering.value;
  if (u.sprite_filtering.present) rt.sprite_filtering = u.sprite_filtering.value;
  if (u.anisotropic_filtering.present) rt.anisotropic_filtering = u.anisotropic_filtering.value;
  if (u.geometry_correction.present) rt.geometry_correction = u.geometry_correction.value;
  if (u.perspective_texturing.present) rt.perspective_texturing = u.perspective_texturing.value;
  if (u.dithering.present) rt.dithering = u.dithering.value;
  if (u.crt_filter.present) rt.screen_model = u.crt_filter.value;
  if (u.scanlines.present) rt.scanlines = u.scanlines.value;
  if (u.scanline_strength.present) rt.scanline_strength = float(u.scanline_strength.value);
  if (u.auto_skip_fmv.present) rt.auto_skip_fmv = u.auto_skip_fmv.value;
  if (u.window_width.present) {
    rt.window_width = u.window_width.value;
    // A width of zero or less is stored but does not count as chosen by the player.
    if (rt.window_width > 0) rt.window_width_chosen = true;
  }
  // Mode 3 caps the factor at 4, so 8 becomes 4 and 2 stays. This has to follow the assignment of
  // the factor above, or a larger value from the file would replace the capped one. The cap also
  // reaches a factor that was set before this phase.
  if (u.antialiasing.present && u.antialiasing.value == 3) rt.antialiasing_factor = std::min(rt.antialiasing_factor, 4);
  if (u.turbo_loads.present && u.turbo_loads.value) {
    std::printf(
        "corvane: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast Loading "
        "(host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
  }
  if (u.fast_boot.present) state->game.fast_boot = u.fast_boot.value;
  if (u.bios_hle.present) state->game.bios_hle = u.bios_hle.value;
  if (u.fullscreen.present) rt.fullscreen = u.fullscreen.value;
  if (u.aspect_ratio.present) {
    g_host_presentation.display_aspect_num = u.aspect_ratio.value.first;
    g_host_presentation.display_aspect_den = u.aspect_ratio.value.second;
  }
  if (u.frequency.present) rt.audio_frequency = u.frequency.value;
  if (u.spu_hq.present) rt.spu_hq = u.spu_hq.value;
  if (u.volume.present) host_volume_set(u.volume.value);
  if (u.rewind.present) rt.rewind = u.rewind.value;
  if (u.rewind_depth.present) rt.rewind_depth = u.rewind_depth.value;
  if (u.rewind_interval.present) rt.rewind_interval = u.rewind_interval.value;
}

void apply_media_keys(const UserSettings& u, HostStartupState* state) {
  HostSessionValues& s = state->session;
  // The second argument is the code used when the stored one is not acceptable; for the toggle it
  // is 0.
  if (u.rewind_pad.present) s.rewind_pad = host_pad_hotkey_code(u.rewind_pad.value, 1272);
  if (u.fast_forward_pad.present) s.fast_forward_pad = host_pad_hotkey_code(u.fast_forward_pad.value, 1528);
  if (u.fast_forward_toggle_pad.present)
    s.fast_forward_toggle_pad = host_pad_hotkey_code(u.fast_forward_toggle_pad.value, 0);
  // A BIOS already marked explicit wins over settings.toml. bios_path is a bare pointer into the
  // string kept in argument_store, so that entry must stay unchanged for as long as the pointer is
  // used.
  if (u.bios_path.present && !state->bios_explicit) {
    state->argument_store.push_back(u.bios_path.value.string());
    state->bios_path = state->argument_store.back().c_str();
    state->bios_explicit = true;
  }
  // A disc given as an argument wins. Otherwise the named file is first resolved to the image that
  // will be mounted, so a track file and its cue sheet can lead to the same disc.
  if (u.disc_path.present && !state->disc_arg) {
    s.disc_path = psx_resolved_disc_path(u.disc_path.value);
    std::vector<fs::path>& discs = state->game.discs;
    if (discs.size() >= 2) {
      const int slot = CorvaneV4::disc_set_index_for_path(s.disc_path);
      // In a set of two or more discs, the chosen image also replaces the entry at its own
      // position, so the list and the session name the same file. An index outside the list is
      // ignored.
      if (slot >= 0 && size_t(slot) < discs.size()) discs[size_t(slot)] = s.disc_path;
    }
  }
  if (u.disc_selected.present) {
    // The upper bound is at least 1 because clamp needs its bounds in order, even when the disc
    // list is empty. With three discs, 5 becomes 3 and 0 becomes 1; with none, the answer is 1.
    const int32_t slots = std::max<int32_t>(1, int32_t(state->game.discs.size()));
    s.disc_selected = std::clamp(u.disc_selected.value, 1, slots);
  }
  if (u.memcard_dir.present) s.writable_dir = u.memcard_dir.value;
  if (u.memcard_card1.present) s.card_path[0] = u.memcard_card1.value;
  if (u.memcard_card2.present) s.card_path[1] = u.memcard_card2.value;
  if (u.memcard_enable1.present) s.card_enabled[0] = u.memcard_enable1.value;
  if (u.memcard_enable2.present) s.card_enabled[1] = u.memcard_enable2.value;
  if (u.multitap.present) s.multitap = u.multitap.value;
  if (u.multitap_analog.present) {
    s.multitap_analog = u.multitap_analog.value;
    // The pad code keeps its own copy of this switch, so it has to be told as well as the session.
    sio_set_multitap_analog(s.multitap_analog);
  }
  if (u.language.present) s.language = u.language.value;
  for (int p = 0; p < 2; ++p) {
    if (u.player_device.present[p]) s.device[p] = u.player_device.value[p];
    if (u.player_mode.present[p]) s.pad_mode[p] = u.player_mode.value[p];
    if (u.player_deadzone.present[p]) s.port_deadzone[p] = u.player_deadzone.value[p];
  }
  // The general dead zone does not spread to the ports: a file that sets just this key leaves the
  // port values as they were.
  if (u.deadzone.present) s.deadzone = u.deadzone.value;
}

void apply_timing_keys(const UserSettings& u) {
  HostRuntimeSettings& rt = host_runtime_settings();
  if (u.low_latency_input.present) rt.low_latency_input = u.low_latency_input.value;
  if (u.vsync.present) rt.vsync_mode = u.vsync.value;
  if (u.fps.present) host_apply_frame_rate(u.fps.value);
  if (u.frame_interpolation.present) rt.frame_interpolation = u.frame_interpolation.value ? 1 : 0;
  if (u.frame_interpolation_fps.present) rt.frame_interpolation_fps = u.frame_interpolation_fps.value;
}

// A decimal environment value; false when the variable is unset.
bool env_decimal(const char* name, long* out) {
  // A variable that is set but holds no number reads as 0, so "on" gives 0 while "60fps" gives 60.
  // When it is unset, the caller's variable keeps its old value.
  const char* v = std::getenv(name);
  if (!v) return false;
  *out = std::strtol(v, nullptr, 10);
  return true;
}

// Later choices win: the folder under the runtime-state directory replaces the one from the
// settings, --memcard-dir replaces both, and the program's directory is used when nothing else
// named one. A failure to create the --memcard-dir folder stops start-up.
bool settle_writable_dir(HostStartupState* state, const fs::path& program_dir, std::string* error) {
  HostSessionValues& s = state->session;
  if (!s.runtime_state_dir.empty()) {
    s.writable_dir = s.runtime_state_dir / "memcards";
    // Card files named in settings.toml are dropped, as they would otherwise keep pointing at
    // cards apart from this run's directory.
    s.card_path[0].clear();
    s.card_path[1].clear();
  }
  if (state->memcard_dir_arg) {
    fs::path dir(state->memcard_dir_arg);
    if (dir.is_relative()) dir = program_dir / dir;
    // This works on the text alone: /data/run/../cards becomes /data/cards without a look at the
    // disk, so a symbolic link before the two dots is not followed.
    dir = dir.lexically_normal();
    s.writable_dir = dir;
    s.card_path[0].clear();
    s.card_path[1].clear();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // A directory that already exists is not an error here.
    if (ec) {
      if (error) *error = "corvane: cannot create --memcard-dir " + dir.string() + ": " + ec.message();
      return false;
    }
    std::printf("corvane: CLI writable-state directory = %s\n", dir.c_str());
  }
  if (s.writable_dir.empty()) s.writable_dir = program_dir;
  return true;
}

// Reads the option fields described beside the active game config and passes them on as parallel
// arrays, in which one index stands for one option. A game without options leaves the feature off,
// and a bad file costs just this feature.
void arm_game_options(const HostStartupState& state) {
  if (!g_active_config_path) return;
  try {
    const fs::path file = fs::path(g_active_config_path).parent_path() / "game_options.toml";
    const std::vector<CorvaneV4::GameOption> options = CorvaneV4::load_game_options(file);
    if (options.empty()) return;
    std::vector<uint32_t> addrs;
    std::vector<int32_t> sizes, mins, maxs;
    // These pointers lead into the strings of options, so that vector must stay alive and
    // unchanged until the configure call has returned.
    std::vector<const char*> names;
    for (const CorvaneV4::GameOption& o : options) {
      addrs.push_back(o.addr);
      sizes.push_back(o.size);
      names.push_back(o.name.c_str());
      // An option without a range gets the full 32-bit limits, so a comparison against them
      // rejects nothing.
      mins.push_back(o.has_range ? int32_t(o.min) : INT32_MIN);
      maxs.push_back(o.has_range ? int32_t(o.max) : INT32_MAX);
    }
    // Without a game id the values go to game.options, which games lacking an id would share when
    // they use the same directory.
    const std::string id = state.game.id.empty() ? "game" : state.game.id;
    const fs::path values = state.session.writable_dir / (id + ".options");
    game_options_configure(values.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                           int32_t(options.size()));
    std::printf("corvane: game options persistence armed (%d field(s)) -> %s\n", int(options.size()), values.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane: game_options.toml ignored: %s\n", e.what());
  }
}

}  // namespace

const fs::path& host_settings_path() { return s_settings_path; }
void host_set_settings_path(const fs::path& path) { s_settings_path = path; }

// Accepts 0, 1 to 26, 100 to 111 and everything above 1000. Other codes give the fallback: 50,
// 1000 and negative numbers are refused, while 1001 passes.
int32_t host_pad_hotkey_code(int32_t code, int32_t fallback) {
  const bool accepted = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
  return accepted ? code : fallback;
}

void host_apply_settings_keys(const UserSettings& u, HostStartupState* state) {
  if (u.fast_map_load.present && cdrom_data_read_policy_available())
    cdrom_set_data_read_policy_enabled(u.fast_map_load.value);
  // Unlike the other keys, this one is assigned even when absent, so a value set earlier does not
  // survive the call.
  state->session.skip_launcher = u.skip_launcher.present && u.skip_launcher.value;
  apply_video_keys(u, state);
  apply_media_keys(u, state);
  apply_timing_keys(u);
}

// Fills the choices from the start of the array, so aspects needs room for four entries. The first
// two are offered for every game, and the positions of the wide ones depend on what the game
// offers: 21:9 sits at index 2 when 16:9 is missing and at index 3 otherwise.
void host_build_aspect_choices(const HostGameValues& game, HostSessionValues* session) {
  int32_t n = 0;
  session->aspects[n++] = {"4:3", 4, 3};
  session->aspects[n++] = {"3:2 (stretched)", 3, 2};
  if (game.offer_widescreen) session->aspects[n++] = {"16:9", 16, 9};
  if (game.offer_ultrawide) session->aspects[n++] = {"21:9", 21, 9};
  session->aspect_count = n;
}

// 3:2 is not a view of its own but a 4:3 picture stretched to 3:2, so the view becomes 4:3 and the
// stretch 3:2. The view no longer reads 3:2 afterwards, so a second call without a newly set
// aspect takes the other branch and clears the stretch. The match is on the exact pair; 6:4 is not
// recognised.
void host_apply_display_stretch_rule() {
  HostRuntimeSettings& rt = host_runtime_settings();
  if (g_host_presentation.display_aspect_num == 3 && g_host_presentation.display_aspect_den == 2) {
    g_host_presentation.display_aspect_num = 4;
    g_host_presentation.display_aspect_den = 3;
    rt.display_stretch_num = 3;
    rt.display_stretch_den = 2;
  } else {
    rt.display_stretch_num = rt.display_stretch_den = 0;
  }
}

// Enforces what the game permits after the player's keys are in, so it has to run after
// host_apply_settings_keys. The legacy values cleared here cannot come back from settings.toml,
// but the environment, applied afterwards, can still set frame interpolation.
void host_settle_settings(HostStartupState* state) {
  HostRuntimeSettings& rt = host_runtime_settings();
  HostSessionValues& s = state->session;
  const HostGameValues& g = state->game;
  rt.players = g.players;
  if (g.lock_mode) {
    s.pad_mode[0] = g.pad_mode[0];
    s.pad_mode[1] = g.pad_mode[1];
    // When both ports are locked to mode 2, analog multitap is turned off in the session and in
    // the pad code alike.
    if (s.pad_mode[0] == 2 && s.pad_mode[1] == 2) {
      s.multitap_analog = false;
      sio_set_multitap_analog(0);
    }
  }
  if (rt.auto_skip_fmv) {
    std::printf("corvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    rt.auto_skip_fmv = false;
  }
  if (rt.turbo_loads) {
    std::printf("corvane: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    rt.turbo_loads = false;
  }
  if (rt.frame_interpolation || rt.frame_interpolation_fps) {
    std::printf("corvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    rt.frame_interpolation = rt.frame_interpolation_fps = 0;
  }
  host_build_aspect_choices(g, &s);
  // The stretch rule has to come before the clamp below. A stored 3:2 turns into a 4:3 view and
  // passes; tested first, it would count as wide in a game without widescreen and lose its
  // stretch.
  host_apply_display_stretch_rule();
  // Cross-multiplying compares the ratios without division, so 8:6 also counts as 4:3, since both
  // products are 24.
  const bool four_three = g_host_presentation.display_aspect_num * 3 == g_host_presentation.display_aspect_den * 4;
  if (!g.offer_widescreen && !four_three) {
    std::printf("corvane: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                g_host_presentation.display_aspect_num, g_host_presentation.display_aspect_den);
    g_host_presentation.display_aspect_num = 4;
    g_host_presentation.display_aspect_den = 3;
  } else if (g.offer_widescreen && !g.offer_ultrawide && g_host_presentation.display_aspect_num * 9 == g_host_presentation.display_aspect_den * 21) {
    // This case catches just the ratio 21:9, including multiples such as 42:18. Other wide ratios
    // are left alone when the game offers widescreen.
    std::printf("corvane: 21:9 is not offered for this title; clamping to %s\n", "16:9");
    g_host_presentation.display_aspect_num = 16;
    g_host_presentation.display_aspect_den = 9;
  }
}

bool host_apply_environment_overrides(std::string* error) {
  HostRuntimeSettings& rt = host_runtime_settings();
  // The first character decides: a value starting with 0 turns the policy off, and anything else,
  // even an empty value, turns it on.
  if (const char* v = std::getenv("OD_FAST_MAP_READS")) cdrom_set_data_read_policy_enabled(v[0] != '0');
  long n = 0;
  if (env_decimal("PSX_LOW_LATENCY_INPUT", &n)) rt.low_latency_input = n != 0;
  if (env_decimal("PSX_VSYNC", &n)) rt.vsync_mode = int32_t(n);
  if (env_decimal("PSX_SMOOTH_60FPS", &n)) psx_smooth_60fps_set(n != 0);
  if (env_decimal("PSX_NATIVE_INTERPOLATION_FPS", &n)) {
    // An unlisted rate stops start-up instead of being rounded. Text without a number reads as 0
    // and is refused too.
    if (n != 30 && n != 60 && n != 120 && n != 240) {
      if (error) *error = "corvane: PSX_NATIVE_INTERPOLATION_FPS must be 30, 60, 120, or 240";
      return false;
    }
    rt.native_presenter_fps = int32_t(n);
  }
  if (env_decimal("PSX_FRAME_INTERPOLATION", &n)) rt.frame_interpolation = n != 0;
  // Rates from 1 to 89 are ignored and leave the earlier value in place, while 0 and rates from 90
  // up are taken.
  if (env_decimal("PSX_FRAME_INTERPOLATION_FPS", &n) && (n == 0 || n >= 90))
    rt.frame_interpolation_fps = int32_t(n);
  return true;
}

// Runs the whole phase in a fixed order. False comes back with a message for a refused environment
// value or a writable directory that cannot be created, and the steps after the failing one are
// then not done.
bool host_apply_user_settings(HostStartupState* state, const char* program_path, std::string* error) {
  const fs::path program_dir = psx_executable_dir(program_path);
  HostSessionValues& s = state->session;
  s.runtime_state_dir = host_runtime_state_dir(*state, program_dir);
  // Without a runtime-state directory the settings stay next to the program.
  s.settings_path = (s.runtime_state_dir.empty() ? program_dir : s.runtime_state_dir) / "settings.toml";
  s_settings_path = s.settings_path;

  // The game's values go in first, because the keys from settings.toml are meant to overwrite
  // them.
  start_from_game(state);
  s.settings = read_settings(s.settings_path);
  host_apply_settings_keys(s.settings, state);
  host_settle_settings(state);
  if (!host_apply_environment_overrides(error)) return false;
  if (!settle_writable_dir(state, program_dir, error)) return false;
  // The option values are stored in the writable directory, so this has to wait until that
  // directory is settled.
  arm_game_options(*state);

  // Disc identities are remembered beside settings.toml: in the runtime-state
  // folder when one is named, else in the program's folder.
  CorvaneV4::disc_identity_cache_set_folder(s.settings_path.parent_path());
  std::string why;
  // Mods are optional for a start: a failure is reported and the phase still succeeds.
  if (!CorvaneV4::mod_runtime_initialize(program_dir / "mods", state->game.id, state->game.entry_pc,
                                         state->game.exe_path, &why))
    std::fprintf(stderr, "corvane: mods unavailable: %s\n", why.c_str());
  return true;
}
