// Filling the launcher's records (see launcher_record.h). The settings block
// and the overlaid settings record carry the same values: what start-up
// settled from game.toml, settings.toml and the environment.
#include "host/startup/launcher/launcher_record.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/osd/osd.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/settings/paths.h"
#include "host/startup/settings/settings_phase.h"
#include "host/startup/images/window_icon.h"
#include "mods/runtime/mod_host.h"
#include "runtime/core/bios_registry.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/disc/bios/bios_resolve.h"
#include "runtime/disc/boot/host_helpers.h"
#include "runtime/disc/boot/launcher_checks.h"

namespace fs = std::filesystem;
using CorvaneV4::UserSettings;

namespace {

// The position is the renderer number used in the settings. Vulkan must stay last, since fill_host
// hides it by passing a count of 2.
const char* const kRendererNames[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// Same order as assist_pads: entry 0 is the held button, entry 1 the toggle.
const char* const kFastForwardLabels[] = {"Fast-forward", "Fast-forward toggle"};

// A longer text is cut to N - 1 characters and the NUL is always written, which is the form
// text_of expects when the choices come back.
template <size_t N>
void copy_text(char (&out)[N], const std::string& text) {
  std::snprintf(out, N, "%s", text.c_str());
}

// The result points into the string itself, so the string must outlive its use and stay unchanged.
// Null stands for "nothing to show".
const char* or_null(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

bool file_exists(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::exists(p, ec);
}

// A language the game doesn't list, or an empty list, gives index 0. take_media turns the index
// back into a code from the same list.
int32_t language_index(const HostStartupState& state) {
  const auto& languages = state.game.languages;
  for (size_t i = 0; i < languages.size(); ++i)
    if (languages[i].code == state.session.language) return int32_t(i);
  return 0;
}

int32_t aspect_index(const HostSessionValues& s, const HostRuntimeSettings& rt) {
  // With a 3:2 stretch in force the 3:2 choice is looked for and the display aspect is not
  // compared, so the launcher shows the choice the player made. If nothing matches, the first
  // choice is shown.
  const bool stretched = rt.display_stretch_num == 3 && rt.display_stretch_den == 2;
  for (int32_t i = 0; i < s.aspect_count; ++i) {
    const HostAspectChoice& a = s.aspects[i];
    if (stretched ? (a.num == 3 && a.den == 2) : (a.num == g_host_presentation.display_aspect_num && a.den == g_host_presentation.display_aspect_den))
      return i;
  }
  return 0;
}

// settings.toml as read again, with every value start-up settled marked
// present; the BIOS is kept only when it still resolves to a file.
void overlay_effective_settings(const HostStartupState& state, const char* program_path, UserSettings& u) {
  // Entries not set here, such as fast_map_load, keep what settings.toml held, and so survive the
  // save after PLAY.
  const HostRuntimeSettings& rt = host_runtime_settings();
  const HostSessionValues& s = state.session;
  u.renderer.set(rt.renderer);
  u.supersampling.set(g_host_presentation.supersampling);
  u.window_width.set(rt.window_width);
  u.antialiasing.set(g_host_presentation.antialiasing_mode);
  u.antialiasing_factor.set(rt.antialiasing_factor);
  u.texture_filtering.set(rt.texture_filtering);
  u.sprite_filtering.set(rt.sprite_filtering);
  u.anisotropic_filtering.set(rt.anisotropic_filtering);
  u.geometry_correction.set(rt.geometry_correction);
  u.perspective_texturing.set(rt.perspective_texturing);
  u.dithering.set(rt.dithering);
  u.crt_filter.set(rt.screen_model);
  u.scanlines.set(rt.scanlines);
  u.scanline_strength.set(rt.scanline_strength);
  u.fullscreen.set(rt.fullscreen);
  u.vsync.set(rt.vsync_mode);
  u.fps.set(rt.fps);
  u.low_latency_input.set(rt.low_latency_input);
  // A stretch in force is recorded as the aspect ratio in place of the display aspect; a numerator
  // of 0 means there is none.
  if (rt.display_stretch_num > 0) u.aspect_ratio.set({rt.display_stretch_num, rt.display_stretch_den});
  else u.aspect_ratio.set({g_host_presentation.display_aspect_num, g_host_presentation.display_aspect_den});
  u.frame_interpolation.set(rt.frame_interpolation != 0);
  u.frame_interpolation_fps.set(rt.frame_interpolation_fps);
  u.volume.set(host_volume_get());
  u.frequency.set(rt.audio_frequency);
  u.spu_hq.set(rt.spu_hq);
  for (int p = 0; p < 2; ++p) {
    u.player_device.set(p, s.device[p]);
    u.player_mode.set(p, s.pad_mode[p]);
    u.player_deadzone.set(p, s.port_deadzone[p]);
  }
  u.deadzone.set(s.deadzone);
  u.multitap.set(s.multitap);
  u.multitap_analog.set(s.multitap_analog);
  u.rewind.set(rt.rewind);
  u.rewind_depth.set(rt.rewind_depth);
  u.rewind_interval.set(rt.rewind_interval);
  u.rewind_pad.set(s.rewind_pad);
  u.fast_forward_pad.set(s.fast_forward_pad);
  u.fast_forward_toggle_pad.set(s.fast_forward_toggle_pad);
  u.memcard_dir.set(s.writable_dir);
  u.memcard_card1.set(s.card_path[0]);
  u.memcard_card2.set(s.card_path[1]);
  u.memcard_enable1.set(s.card_enabled[0]);
  u.memcard_enable2.set(s.card_enabled[1]);
  u.language.set(s.language);
  // The saved BIOS may have been moved or deleted since. Dropping the entry leaves the block's
  // BIOS text empty instead of offering a dead path.
  if (u.bios_path.present) {
    const fs::path bios = psx_resolve_bios_selection(u.bios_path.value.c_str(), program_path);
    if (file_exists(bios)) u.bios_path.set(bios);
    else u.bios_path = {};
  }
  // A BIOS named on the command line is the one in effect: PLAY keeps it.
  if (state.bios_explicit && state.bios_path) {
    // Done after the saved BIOS, so that it replaces it. If the named one resolves to no file, the
    // saved one stands.
    const fs::path bios = psx_resolve_bios_selection(state.bios_path, program_path);
    if (file_exists(bios)) u.bios_path.set(bios);
  }
  // The entry is cleared when the session has no disc; otherwise an old disc from settings.toml
  // would come back through remember_media when the player picks none.
  if (!s.disc_path.empty()) u.disc_path.set(s.disc_path);
  else u.disc_path = {};
}

// The launcher's vsync modes: 1 on, 2 off, 3 adaptive (the host's 1, 0, -1).
int32_t launcher_vsync(int32_t host_vsync) { return host_vsync > 0 ? 1 : host_vsync == 0 ? 2 : 3; }

// A device text that names no particular gamepad travels as an empty GUID.
bool names_a_pad(const std::string& device) {
  // Sources below 2 are no gamepad at all. The rest are compared without regard to case, so "Auto"
  // and "GAMEPAD" also count as unnamed, and any other text is passed on as a particular pad.
  if (CorvaneV4::launcher_source_from_device(device) < 2) return false;
  std::string lower;
  for (char c : device) lower += char(std::tolower(static_cast<unsigned char>(c)));
  return lower != "gamepad" && lower != "auto" && lower != "controller";
}

// The block must arrive zeroed: an unnamed pad or a missing BIOS writes nothing and relies on the
// empty text already there. take_video and its neighbours read these fields back after PLAY, so
// each conversion here must match the one there.
void fill_block(const HostStartupState& state, const UserSettings& u, ValethLauncherCSettings& b) {
  const HostRuntimeSettings& rt = host_runtime_settings();
  const HostSessionValues& s = state.session;
  b.fullscreen_mode = rt.fullscreen;
  b.volume = host_volume_get();
  b.output_frequency = rt.audio_frequency;
  b.stick_deadzone[0] = b.stick_deadzone[1] = host_deadzone_percent(s.deadzone);
  for (int p = 0; p < 2; ++p) {
    b.source_kind[p] = CorvaneV4::launcher_source_from_device(s.device[p]);
    if (names_a_pad(s.device[p])) copy_text(b.pad_guid[p], s.device[p]);
    // Rounded to whole percentages; take_players compares against the same rounding to see whether
    // the player moved it.
    b.pad_deadzone[p] = host_deadzone_percent(s.port_deadzone[p]);
    b.pad_mode[p] = s.pad_mode[p];
  }
  b.view_mode = aspect_index(s, rt);
  b.window_width = rt.window_width;
  b.renderer_index = rt.renderer;
  b.supersampling = g_host_presentation.supersampling;
  b.aa_mode = g_host_presentation.antialiasing_mode;
  b.aa_factor = rt.antialiasing_factor;
  b.texture_filter = rt.texture_filtering;
  b.sprite_filter = rt.sprite_filtering;
  b.anisotropic = rt.anisotropic_filtering;
  b.screen_kind = rt.screen_model;
  b.scanlines = rt.scanlines;
  b.scanline_strength = rt.scanline_strength;
  b.spu_hq = rt.spu_hq;
  b.fast_map_load = cdrom_data_read_policy_enabled();
  b.language = language_index(state);
  if (u.bios_path.present) copy_text(b.bios_path, u.bios_path.value.string());
  for (int c = 0; c < 2; ++c) {
    copy_text(b.memcard_paths[c], s.card_path[c].string());
    b.memcard_enabled[c] = s.card_enabled[c] ? 1 : -1;  // the launcher reads below 0 as off
  }
  // Counted from 1, like the numbers given to the entries of run->discs.
  b.selected_disc = s.disc_selected;
  copy_text(b.player_name, s.player_name);
  b.geometry_correction = rt.geometry_correction;
  b.perspective_textures = rt.perspective_texturing;
  b.dithering = rt.dithering;
  b.multitap = s.multitap;
  b.multitap_analog = s.multitap_analog;
  b.assist_pads[0] = s.fast_forward_pad;
  b.assist_pads[1] = s.fast_forward_toggle_pad;
  b.vsync_mode = launcher_vsync(rt.vsync_mode);
  b.frame_rate = rt.fps;
  b.rewind_enabled = rt.rewind ? 1 : 0;
  b.rewind_depth = rt.rewind_depth;
  b.rewind_interval = rt.rewind_interval;
}

// Most texts and lists are borrowed from run, not copied, so run's strings and vectors must be
// final before this is called, and run must not be copied or moved while the launcher uses the
// record.
void fill_host(const HostStartupState& state, HostLauncherRun& run) {
  const HostGameValues& g = state.game;
  const HostSessionValues& s = state.session;
  ValethLauncherCHost& h = run.host;
  // Starting from an empty record means that an option not named below is not offered.
  h = ValethLauncherCHost{};
  h.title = or_null(run.title);
  h.subtitle = or_null(run.subtitle);
  h.widescreen_offered = g.offer_widescreen;
  h.players = g.players;
  h.platform_name = "PLAYSTATION";
  h.platform_code = "psx";
  h.binds_path = run.config_ini_path.c_str();
  h.binds_path2 = run.keybinds_path.c_str();
  h.input_sources_offered = 1;
  h.pad_mode_offered = !g.lock_mode;
  // Port 1's mode stands for the game here, though take_players applies each port's own locked
  // mode.
  h.fixed_pad_mode = g.pad_mode[0];
  h.controller_page_flag = g.lock_device;
  h.aspect_mask = uint32_t(host_aspect_offer_bits(g.offer_widescreen, g.offer_ultrawide));
  h.window_size_offered = 1;
  h.supersampling_offered = h.antialiasing_offered = h.texture_filter_offered = 1;
  h.screen_model_offered = h.frame_rate_offered = h.spu_hq_offered = 1;
  // The choice is also offered when the registry is empty. take_media gets this flag back as
  // bios_selectable and resolves the BIOS text only if it is set.
  h.bios_select_offered = psx_bios_has_selectable() || psx_bios_registry_count == 0;
  h.deadzone_offered = 1;
  h.media_noun = "Disc";
  h.language_names = run.language_codes.empty() ? nullptr : run.language_codes.data();
  h.language_count = int32_t(run.language_codes.size());
  h.disc_check = psx_launcher_disc_check;
  h.memcard_summary = psx_memcard_summary;
  // Labels keep the order of s.aspects, because the view mode that comes back is used as an index
  // into that list.
  for (int32_t i = 0; i < s.aspect_count; ++i) run.aspect_labels[i] = s.aspects[i].label;
  h.view_mode_names = run.aspect_labels;
  h.view_mode_count = s.aspect_count;
  h.host_view_flag = g.offer_widescreen;
  h.renderer_names = kRendererNames;
  h.renderer_count = g.offer_vulkan ? 3 : 2;
  h.bios_check = psx_launcher_bios_check;
  h.mod_provider = CorvaneV4::mod_runtime_launcher_provider();
  h.dithering_offered = 1;
  // Rewind, like the save states, needs the game's entry address.
  h.rewind_offered = g.entry_pc != 0;
  h.vsync_offered = 1;
  h.hotkeys_offered = 1;
  h.hotkey_names = kFastForwardLabels;
  h.hotkey_count = 2;
  h.discs = run.discs.empty() ? nullptr : run.discs.data();
  h.disc_count = int32_t(run.discs.size());
  h.icon_path = run.icon_path.c_str();
  h.sbi_import = psx_launcher_sbi_import;
  h.sprite_filter_offered = 1;
  h.anisotropic_offered = 1;
  // take_audio_and_speed asks the same question before it records the choice, so an option that
  // wasn't offered isn't saved.
  h.fast_map_load_offered = cdrom_data_read_policy_available();
}

}  // namespace

// Only the prefix counts, in either case and whatever separator follows: "slus-00594" gives
// "(USA)". Ids of one or two characters and unknown prefixes give an empty text, which fill_host
// passes on as a null subtitle.
std::string host_region_from_id(const std::string& id) {
  if (id.size() <= 2) return {};
  std::string upper;
  for (char c : id) upper += char(std::toupper(static_cast<unsigned char>(c)));
  const std::string four = upper.substr(0, 4);
  if (four == "SCUS" || four == "SLUS" || upper.compare(0, 3, "LSP") == 0) return "(USA)";
  if (four == "SCES" || four == "SLES") return "(Europe)";
  if (four == "SCPS" || four == "SLPS" || four == "SLPM") return "(Japan)";
  return {};
}

// Adding 16383, half the divisor, rounds to the nearest percentage: 8000 gives 816383 / 32767 =
// 24, and 32767 gives 100. A percentage of 25 turned back into 8191 by take_players reads as 25
// again.
int32_t host_deadzone_percent(int32_t deadzone) { return (deadzone * 100 + 16383) / 32767; }

// Widescreen adds bit 1 and ultrawide bit 2, and bit 0 joins whenever either is offered: both give
// 7, widescreen alone 3, ultrawide alone 5. With neither the mask is 0, not 1.
int32_t host_aspect_offer_bits(bool widescreen, bool ultrawide) {
  if (widescreen) return ultrawide ? 7 : 3;
  return ultrawide ? 5 : 0;
}

// Returns 1 when the card could be opened, even if it isn't valid, which formatted then tells. On
// 0 nothing has been written to out.
int psx_memcard_summary(const char* card_path, ValethLauncherCMemcardSummary* out) {
  if (!card_path || !*card_path || !out) return 0;
  MemcardSummary summary;
  if (memcard_summary_path(card_path, &summary) != 0 || !summary.opened) return 0;
  out->formatted = summary.valid;
  out->used_count = summary.used_blocks;
  // A memory card has 16 blocks, the first of which holds the directory, so 15 can hold saves.
  for (int b = 0; b < 15; ++b) out->used[b] = summary.block_used[b];
  return 1;
}

// The steps build on each other: the settings are overlaid before the block reads its BIOS from
// them, and the host record comes after every text and list it points to.
void host_fill_launcher_run(const HostStartupState& state, const char* program_path, HostLauncherRun* run) {
  const HostGameValues& g = state.game;
  const fs::path program_dir = psx_executable_dir(program_path);
  run->program_dir = program_dir.string();
  run->title = g.name;
  run->subtitle = g.region.empty() ? host_region_from_id(g.id) : g.region;
  run->window_title = (g.name.empty() ? std::string("PSX") : g.name) + " - Launcher";
  run->config_ini_path = (program_dir / "config.ini").string();
  run->keybinds_path = (program_dir / "keybinds.ini").string();
  run->icon_path = psx_window_icon_path(program_path);

  // Read from the same path that the choices are saved to, so entries the launcher doesn't handle
  // are written back as they were.
  run->settings = CorvaneV4::load_user_settings(host_settings_path());
  overlay_effective_settings(state, program_path, run->settings);
  run->block = ValethLauncherCSettings{};
  fill_block(state, run->settings, run->block);

  run->language_codes.clear();
  // These pointers lead into the state's own language list, so the state must outlive run and keep
  // that list unchanged.
  for (const auto& language : g.languages) run->language_codes.push_back(language.code.c_str());
  run->disc_texts.clear();
  run->discs.clear();
  // A game with fewer than two discs gets no list, and the launcher sees a null pointer with a
  // count of 0.
  if (g.discs.size() >= 2) {
    for (const fs::path& disc : g.discs) run->disc_texts.push_back(disc.empty() ? "" : psx_resolved_disc_path(disc).string());
    // A second loop is needed because a growing disc_texts may move its strings, which would leave
    // pointers taken earlier dangling. The entries are numbered from 1, and a slot without an
    // image keeps its number with an empty text.
    for (size_t i = 0; i < run->disc_texts.size(); ++i)
      run->discs.push_back({int32_t(i + 1), nullptr, run->disc_texts[i].c_str()});
  }
  fill_host(state, *run);
  std::memset(run->chosen_image, 0, sizeof run->chosen_image);
}
