// The player's settings.toml as a plain value record, with its reader and
// writer.
//
// Nearly every member is a SettingValue: a flag that says whether the file (or
// a caller) set the key, followed by the value, which holds the default while
// the flag is clear. Start-up applies only present members and the writer
// writes back only present members, so a key the player never chose keeps
// following the game build's default. The reader never fails: a value of the
// wrong type or out of range leaves its member unset, and a file that is not
// TOML comes back as defaults with `parse_failed` set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace CorvaneV4 {

template <class T>
struct SettingValue {
  bool present = false;
  T value{};

  void set(T v) {
    value = std::move(v);
    present = true;
  }
  bool operator==(const SettingValue&) const = default;
};

inline constexpr int kSettingsPlayers = 5;

// One setting per player (index 0 is player 1): the five flags, then the five
// values.
template <class T>
struct PlayerSettingValues {
  bool present[kSettingsPlayers] = {};
  T value[kSettingsPlayers] = {};

  void set(int player, T v) {
    value[player] = std::move(v);
    present[player] = true;
  }
  bool operator==(const PlayerSettingValues&) const = default;
};

struct UserSettings {
  bool parse_failed = false;  // the file exists but could not be read as TOML

  // [camera]: one flag for the whole table.
  bool camera_present = false;
  bool camera_enabled = false;
  bool camera_fly_keys = true;
  bool camera_capture_input = true;
  bool camera_mouse_look = true;
  bool camera_invert_y = false;
  bool camera_wheel_dolly = true;
  bool camera_pan = true;
  float camera_fly_speed = 32.0f;
  float camera_rotation_speed = 0.05f;
  float camera_look_sensitivity = 0.005f;
  float camera_wheel_step = 64.0f;
  float camera_pan_factor = 0.002f;

  // [video]
  SettingValue<int32_t> renderer{false, 1};  // 0 software, 1 opengl, 2 vulkan
  SettingValue<int32_t> supersampling{false, 1};
  SettingValue<int32_t> window_width{false, 1280};
  SettingValue<int32_t> antialiasing{false, 1};  // 0 off, 1 fxaa, 2 smaa, 3 taa, 4 msaa, 5 ssaa
  SettingValue<int32_t> antialiasing_factor{false, 4};
  SettingValue<int32_t> texture_filtering{false, 0};  // 0 nearest, 1 bilinear
  SettingValue<int32_t> sprite_filtering{false, 0};
  SettingValue<int32_t> anisotropic_filtering{false, 0};
  SettingValue<bool> geometry_correction{false, false};
  SettingValue<bool> perspective_texturing{false, false};
  SettingValue<bool> dithering{false, true};
  SettingValue<int32_t> crt_filter{false, 0};  // 0 raw, 1 crt, 2 composite, 3 trinitron
  SettingValue<bool> z_buffer{false, true};
  SettingValue<bool> texture_mipmaps{false, false};
  SettingValue<bool> wireframe{false, false};
  SettingValue<int32_t> depth_view{false, 0};
  SettingValue<bool> backdrop_stretch{false, false};
  SettingValue<int32_t> backdrop_stretch_percent{false, 100};
  SettingValue<bool> hd_texture_replacements{false, true};
  SettingValue<bool> menu_bar_visible{false, true};
  SettingValue<bool> scanlines{false, false};
  SettingValue<double> scanline_strength{false, 0.5};
  SettingValue<bool> auto_skip_fmv{false, false};
  SettingValue<bool> turbo_loads{false, false};  // legacy: read, never written
  SettingValue<bool> fast_map_load{false, true};
  SettingValue<bool> fast_boot{false, false};
  SettingValue<bool> bios_hle{false, false};
  SettingValue<int32_t> fullscreen{false, 0};
  SettingValue<bool> low_latency_input{false, true};
  SettingValue<int32_t> vsync{false, 1};  // 1 on, 0 immediate, -1 adaptive
  SettingValue<int32_t> fps{false, 30};
  SettingValue<bool> frame_interpolation{false, false};
  SettingValue<int32_t> frame_interpolation_fps{false, 0};

  // [launcher], [netplay]
  SettingValue<bool> skip_launcher{false, false};
  SettingValue<std::string> player_name;
  SettingValue<std::string> lobby_url;

  // [video], continued
  SettingValue<std::pair<int32_t, int32_t>> aspect_ratio{false, {4, 3}};  // width, height
  SettingValue<bool> adaptive_view{false, false};
  SettingValue<bool> rewind{false, false};
  SettingValue<int32_t> rewind_depth{false, 50};
  SettingValue<int32_t> rewind_interval{false, 15};

  // [hotkeys]
  SettingValue<int32_t> rewind_pad{false, 1272};
  SettingValue<int32_t> fast_forward_pad{false, 1528};
  SettingValue<int32_t> fast_forward_toggle_pad{false, 0};

  // [audio]
  SettingValue<bool> spu_hq{false, false};
  SettingValue<int32_t> volume{false, 100};
  SettingValue<int32_t> frequency{false, 44100};

  // [bios], [disc], [memcard]
  SettingValue<std::filesystem::path> bios_path;
  SettingValue<std::filesystem::path> disc_path;
  SettingValue<int32_t> disc_selected{false, 1};
  SettingValue<std::filesystem::path> memcard_dir;
  SettingValue<std::filesystem::path> memcard_card1;
  SettingValue<std::filesystem::path> memcard_card2;
  SettingValue<bool> memcard_enable1{false, true};
  SettingValue<bool> memcard_enable2{false, true};

  // [controller]
  PlayerSettingValues<std::string> player_device{{}, {"keyboard", "none", "none", "none", "none"}};
  PlayerSettingValues<int32_t> player_mode{{}, {1, 1, 1, 1, 1}};  // 1 analog, 2 digital
  PlayerSettingValues<int32_t> player_deadzone{{}, {3277, 3277, 3277, 3277, 3277}};
  SettingValue<int32_t> deadzone{false, 3277};
  SettingValue<bool> multitap{false, true};
  SettingValue<bool> multitap_analog{false, true};

  // [localization], [lumetta_timing]
  SettingValue<std::string> language{false, "en"};
  SettingValue<std::string> timing_mode{false, "stock"};
  SettingValue<int32_t> timing_extra_early{false, 0};
  SettingValue<int32_t> timing_extra_late{false, 0};

  bool operator==(const UserSettings&) const = default;
};

// The largest settings.toml that is read (1 MiB, hundreds of times what the
// writer writes); a larger one counts as broken.
inline constexpr size_t kSettingsFileLimit = 1048576;

// Reads settings.toml. A missing file or an empty path gives the defaults;
// the reader prints nothing and never throws for the file's content. With
// `parse_failed` set, `problem` (when given) says why, naming the file: it
// is a folder, larger than 1 MiB, unreadable (the system's reason) or not
// TOML (the parser's text, or the shape check's line).
UserSettings load_user_settings(const std::filesystem::path& path, std::string* problem = nullptr);

// Writes the present members in the fixed hand-editable layout. Returns false
// when the file could not be written; the old file is then left as it was.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// The settings text that save_user_settings writes.
std::string format_user_settings(const UserSettings& settings);

// Moving a settings file that could not be read out of the way, so that the
// player's broken file is kept and the next save writes a fresh one.
struct SettingsSetAside {
  bool moved = false;          // the file now lives at `kept_at`
  std::filesystem::path kept_at;  // where the broken file is now
};

// Renames the file to "<path>.bad", or to the first of "<path>.bad.1",
// "<path>.bad.2", ... that is free when earlier copies hold the names; an
// earlier copy is never replaced.
SettingsSetAside set_aside_settings_file(const std::filesystem::path& path);

// The warning that start-up prints as "<title>: <message>" after a set-aside:
// why the file could not be read (the reader's problem) and where it is now.
inline constexpr const char* kSettingsIgnoredTitle = "Settings file ignored";
std::string settings_ignored_message(const SettingsSetAside& result, const std::string& problem);

}  // namespace CorvaneV4
