// The settings.toml writer. It writes only the present members, in a fixed
// layout meant to be read and edited by hand, and never reads the old file:
// whatever the record does not hold (comments, unknown keys, legacy keys) is
// gone after a save. The text replaces the old file in one rename, so a
// failed save leaves the previous file as it was.
#include <fmt/format.h>

#include "config/settings_names.h"
#include "config/text_escape.h"
#include "config/text_file.h"
#include "config/user_settings.h"

namespace CorvaneV4 {
namespace {

// Builds key lines. A padded key is followed by spaces up to the given column,
// then "= "; a plain key by one space and "= ".
struct Lines {
  // The whole document so far. Text is only appended, so the order of calls is the order in the
  // file.
  std::string text;

  // The value goes in verbatim and must already be valid TOML, quotes included. The pad is a
  // minimum width: "renderer" at 18 gets ten spaces before the "=", while a name of 18 or more
  // characters would get none and is never cut.
  void key(std::string_view name, int pad, std::string_view value) {
    if (pad > 0)
      fmt::format_to(std::back_inserter(text), "{:<{}}= {}\n", name, pad, value);
    else
      fmt::format_to(std::back_inserter(text), "{} = {}\n", name, value);
  }
  // The leading newline puts a blank line between sections. Keys written afterwards belong to this
  // table until the next header.
  void header(std::string_view name) { fmt::format_to(std::back_inserter(text), "\n[{}]\n", name); }
};

// Zero selects the unpadded branch of Lines::key.
constexpr int kPlain = 0;

std::string boolean(bool v) { return v ? "true" : "false"; }
std::string integer(int32_t v) { return fmt::format("{}", v); }
// Six significant digits with the point and trailing zeros kept, so the text
// reads back as a TOML float (32.0 is 32.0000).
std::string real(double v) { return fmt::format("{:#.6g}", v); }
// Adds quotes without escaping, so it suits only fixed words such as the table names. Text that
// comes from the user goes through quoted_text.
std::string quoted_name(std::string_view name) { return fmt::format("\"{}\"", name); }
// Paths in their generic form (repeated slashes become one).
std::string quoted_path(const std::filesystem::path& p) { return quoted_text(p.generic_string()); }

// An absent member writes no line at all, so it is still unset after the next load instead of
// being pinned to some default. The formatter runs only for a present value.
template <class T, class F>
void opt(Lines& out, std::string_view name, int pad, const SettingValue<T>& m, F&& format) {
  if (m.present) out.key(name, pad, format(m.value));
}

// The header is written even when no key follows. It is appended directly rather than through
// Lines::header because the opening comment block already ends with a blank line.
void write_video(Lines& o, const UserSettings& s) {
  o.text += "[video]\n";
  opt(o, "z_buffer", kPlain, s.z_buffer, boolean);
  opt(o, "texture_mipmaps", kPlain, s.texture_mipmaps, boolean);
  opt(o, "wireframe", kPlain, s.wireframe, boolean);
  opt(o, "depth_view", kPlain, s.depth_view, integer);
  opt(o, "backdrop_stretch", kPlain, s.backdrop_stretch, boolean);
  opt(o, "backdrop_stretch_percent", kPlain, s.backdrop_stretch_percent, integer);
  opt(o, "hd_texture_replacements", kPlain, s.hd_texture_replacements, boolean);
  opt(o, "menu_bar_visible", kPlain, s.menu_bar_visible, boolean);
  // The reader accepts only names from the same table, so a number without a name, such as 3, is
  // written as the fallback "software".
  opt(o, "renderer", 18, s.renderer,
      [](int32_t v) { return quoted_name(settings_name_of(kRendererNames, v, "software")); });
  opt(o, "supersampling", 18, s.supersampling, integer);
  opt(o, "window_width", 18, s.window_width, integer);
  // Written as a name in every case, so a file that held the boolean true has "fxaa" after a save.
  opt(o, "antialiasing", 18, s.antialiasing,
      [](int32_t v) { return quoted_name(settings_name_of(kAntialiasingNames, v, "off")); });
  opt(o, "antialiasing_factor", kPlain, s.antialiasing_factor, integer);
  const auto filtering = [](int32_t v) { return quoted_name(settings_name_of(kFilteringNames, v, "bilinear")); };
  opt(o, "texture_filtering", 18, s.texture_filtering, filtering);
  opt(o, "sprite_filtering", 18, s.sprite_filtering, filtering);
  opt(o, "anisotropic_filtering", 22, s.anisotropic_filtering, integer);
  opt(o, "geometry_correction", 22, s.geometry_correction, boolean);
  opt(o, "perspective_texturing", 22, s.perspective_texturing, boolean);
  opt(o, "dithering", 22, s.dithering, boolean);
  opt(o, "crt_filter", 18, s.crt_filter,
      [](int32_t v) { return quoted_name(settings_name_of(kCrtFilterNames, v, "raw")); });
  opt(o, "scanlines", 18, s.scanlines, boolean);
  // The decimal point matters: full strength is written as 1.00000, since the reader ignores an
  // integer 1 for this key.
  opt(o, "scanline_strength", 18, s.scanline_strength, real);
  opt(o, "auto_skip_fmv", 18, s.auto_skip_fmv, boolean);
  opt(o, "fast_map_load", 18, s.fast_map_load, boolean);
  opt(o, "fast_boot", 18, s.fast_boot, boolean);
  opt(o, "bios_hle", 18, s.bios_hle, boolean);
  opt(o, "fullscreen", 18, s.fullscreen, integer);
  opt(o, "low_latency_input", 18, s.low_latency_input, boolean);
  // Zero is tested first, then any negative value counts as adaptive and any positive one as on.
  // The reader's aliases "off" and "vsync" therefore come back as "immediate" and "on".
  opt(o, "vsync", 18, s.vsync, [](int32_t v) {
    return quoted_name(v == 0 ? "immediate" : v < 0 ? "adaptive" : "on");
  });
  opt(o, "fps", 18, s.fps, integer);
  opt(o, "frame_interpolation", kPlain, s.frame_interpolation, boolean);
  opt(o, "frame_interpolation_fps", kPlain, s.frame_interpolation_fps, integer);
  // Quoted because the reader takes the ratio as a string: the pair 16 and 9 becomes "16:9".
  opt(o, "aspect_ratio", 18, s.aspect_ratio, [](const std::pair<int32_t, int32_t>& r) {
    return fmt::format("\"{}:{}\"", r.first, r.second);
  });
  opt(o, "adaptive_view", 18, s.adaptive_view, boolean);
  opt(o, "rewind", 18, s.rewind, boolean);
  opt(o, "rewind_depth", 18, s.rewind_depth, integer);
  opt(o, "rewind_interval", 18, s.rewind_interval, integer);
}

// The camera members have no presence flags of their own. One flag covers the section, so a file
// with a single camera key, or an empty [camera] table, is saved with all of them, using whatever
// values the record holds.
void write_camera(Lines& o, const UserSettings& s) {
  if (!s.camera_present) return;
  o.header("camera");
  o.key("enabled", kPlain, boolean(s.camera_enabled));
  o.key("fly_keys", kPlain, boolean(s.camera_fly_keys));
  o.key("capture_input", kPlain, boolean(s.camera_capture_input));
  o.key("mouse_look", kPlain, boolean(s.camera_mouse_look));
  o.key("invert_y", kPlain, boolean(s.camera_invert_y));
  o.key("wheel_dolly", kPlain, boolean(s.camera_wheel_dolly));
  o.key("pan", kPlain, boolean(s.camera_pan));
  o.key("fly_speed", kPlain, real(s.camera_fly_speed));
  o.key("rotation_speed", kPlain, real(s.camera_rotation_speed));
  o.key("look_sensitivity", kPlain, real(s.camera_look_sensitivity));
  o.key("wheel_step", kPlain, real(s.camera_wheel_step));
  // Rounding to six digits also keeps limits readable: 0.0002 stored as a float is slightly below
  // 0.0002, and written in full it would fail the reader's lower bound. Written as 0.000200000 it
  // passes.
  o.key("pan_factor", kPlain, real(s.camera_pan_factor));
}

void write_controller(Lines& o, const UserSettings& s) {
  // Collects whether any key will follow, so that an empty [controller] header is never written. A
  // new key in this section must be added to this test too, or it is lost when it is the only one
  // set.
  bool any = s.deadzone.present || s.multitap.present || s.multitap_analog.present;
  for (int p = 0; p < kSettingsPlayers; ++p)
    any = any || s.player_device.present[p] || s.player_mode.present[p] || s.player_deadzone.present[p];
  if (!any) return;
  o.header("controller");
  for (int p = 0; p < kSettingsPlayers; ++p) {
    // Players count from 0 in the record and from 1 in the file, as in the reader: index 0 gives
    // "p1".
    const std::string n = fmt::format("p{}", p + 1);
    if (s.player_device.present[p]) o.key(n + "_device", kPlain, quoted_text(s.player_device.value[p]));
    // Only mode 2 is written as "digital"; every other number becomes "analog". The mode always
    // goes out under this key, so a legacy pN_analog switch is converted by a save.
    if (s.player_mode.present[p])
      o.key(n + "_mode", 10, quoted_name(s.player_mode.value[p] == 2 ? "digital" : "analog"));
    // The reader copies a shared dead zone to each player without one, so a file holding only
    // deadzone = 8000 is saved with a line for every player as well.
    if (s.player_deadzone.present[p]) o.key(n + "_deadzone", kPlain, integer(s.player_deadzone.value[p]));
  }
  opt(o, "multitap", 10, s.multitap, boolean);
  opt(o, "multitap_analog", kPlain, s.multitap_analog, boolean);
  // The shared dead zone follows player 1's own when that is set.
  if (s.player_deadzone.present[0])
    o.key("deadzone", 10, integer(s.player_deadzone.value[0]));
  else if (s.deadzone.present)
    o.key("deadzone", 10, integer(s.deadzone.value));
}

}  // namespace

// Builds the complete text in memory and touches no file. Optional sections are guarded by the
// presence of their keys, while [video] and [audio] always appear.
std::string format_user_settings(const UserSettings& s) {
  Lines o;
  o.text =
      "# corvane user settings - written by the launcher. Safe to hand-edit.\n"
      "# Overrides the bundled game.toml; the command line overrides this file.\n"
      "\n";
  // Must come first, because it relies on the blank line that ends the text above.
  write_video(o, s);
  write_camera(o, s);

  o.header("audio");
  opt(o, "volume", kPlain, s.volume, integer);
  opt(o, "frequency", kPlain, s.frequency, integer);
  opt(o, "spu_hq", kPlain, s.spu_hq, boolean);

  // Each guard like this one has to list every key of its section; a key left out would not be
  // saved when it is the only one present.
  if (s.rewind_pad.present || s.fast_forward_pad.present || s.fast_forward_toggle_pad.present) {
    o.header("hotkeys");
    opt(o, "rewind_pad", kPlain, s.rewind_pad, integer);
    opt(o, "fast_forward_pad", kPlain, s.fast_forward_pad, integer);
    opt(o, "fast_forward_toggle_pad", kPlain, s.fast_forward_toggle_pad, integer);
  }
  if (s.skip_launcher.present) {
    o.header("launcher");
    o.key("skip_launcher", kPlain, boolean(s.skip_launcher.value));
  }
  // Empty strings count as absent, matching the reader, which ignores them. Testing this before
  // the header avoids a [netplay] table with no keys.
  const bool name = s.player_name.present && !s.player_name.value.empty();
  const bool lobby = s.lobby_url.present && !s.lobby_url.value.empty();
  if (name || lobby) {
    o.header("netplay");
    if (name) o.key("player_name", kPlain, quoted_text(s.player_name.value));
    if (lobby) o.key("lobby_url", kPlain, quoted_text(s.lobby_url.value));
  }
  if (s.bios_path.present) {
    o.header("bios");
    o.key("path", kPlain, quoted_path(s.bios_path.value));
  }
  if (s.disc_path.present || s.disc_selected.present) {
    o.header("disc");
    opt(o, "path", kPlain, s.disc_path, quoted_path);
    opt(o, "selected", kPlain, s.disc_selected, integer);
  }
  // The two enable switches count as well: a record with only enable2 set still needs the header,
  // or its line would land in the previous table.
  if (s.memcard_dir.present || s.memcard_card1.present || s.memcard_card2.present ||
      s.memcard_enable1.present || s.memcard_enable2.present) {
    o.header("memcard");
    opt(o, "dir", 8, s.memcard_dir, quoted_path);
    opt(o, "card1", 8, s.memcard_card1, quoted_path);
    opt(o, "card2", 8, s.memcard_card2, quoted_path);
    opt(o, "enable1", 8, s.memcard_enable1, boolean);
    opt(o, "enable2", 8, s.memcard_enable2, boolean);
  }
  // Decides for itself whether its section appears, so no guard is needed here.
  write_controller(o, s);
  if (s.language.present) {
    o.header("localization");
    o.key("language", kPlain, quoted_text(s.language.value));
  }
  if (s.timing_mode.present || s.timing_extra_early.present || s.timing_extra_late.present) {
    o.header("lumetta_timing");
    opt(o, "mode", kPlain, s.timing_mode, quoted_text);
    opt(o, "extra_early", kPlain, s.timing_extra_early, integer);
    opt(o, "extra_late", kPlain, s.timing_extra_late, integer);
  }
  // A member of a local is not moved implicitly on return; without std::move the whole text would
  // be copied.
  return std::move(o.text);
}

// Returns what the atomic write reports. parse_failed is not consulted: a record loaded from an
// unreadable file would replace that file, so set_aside_settings_file has to run before the save
// if the old text is to be kept.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings) {
  return write_text_file_atomic(path, format_user_settings(settings));
}

}  // namespace CorvaneV4
