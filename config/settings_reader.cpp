// The settings.toml reader: the reading frame and every section but [video]
// (settings_video.cpp).
//
// The reader is forgiving by design. It never throws and prints nothing: a
// missing file is the first-run case and gives the defaults, a file that
// cannot be read as TOML (or is larger than any settings text: reading it
// whole would hold up every start) gives the defaults with `parse_failed`
// set and says why to a caller that asks, and a key whose value has the
// wrong type or lies outside its range is left unset.
// A section name that holds something other than a table is skipped like an
// unknown section.
#include <cctype>
#include <fmt/format.h>
#include <string>

#include "config/config_helpers.h"
#include "config/settings_read.h"
#include "config/text_file.h"
#include "config/toml_file.h"
#include "config/user_settings.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

using namespace settings_read;

void read_camera(const TomlValue& t, UserSettings& s) {
  s.camera_present = true;
  const auto flag = [&](const char* key, bool& member) {
    with_key(t, key, [&](const TomlValue& v) { member = as_bool(v); });
  };
  const auto ranged = [&](const char* key, float& member, double lo, double hi) {
    with_key(t, key, [&](const TomlValue& v) {
      double d = as_float(v);
      if (d >= lo && d <= hi) member = float(d);
    });
  };
  flag("enabled", s.camera_enabled);
  flag("fly_keys", s.camera_fly_keys);
  flag("capture_input", s.camera_capture_input);
  flag("mouse_look", s.camera_mouse_look);
  flag("invert_y", s.camera_invert_y);
  flag("wheel_dolly", s.camera_wheel_dolly);
  flag("pan", s.camera_pan);
  ranged("fly_speed", s.camera_fly_speed, 1.0, 2048.0);
  ranged("rotation_speed", s.camera_rotation_speed, 0.0, 0.5);
  ranged("look_sensitivity", s.camera_look_sensitivity, 0.0005, 0.02);
  ranged("wheel_step", s.camera_wheel_step, 4.0, 512.0);
  ranged("pan_factor", s.camera_pan_factor, 0.0002, 0.01);
}

void read_audio(const TomlValue& t, UserSettings& s) {
  read_int32(t, "volume", s.volume, [](int32_t v) { return v >= 0 && v <= 100; });
  read_int32(t, "frequency", s.frequency,
             [](int32_t v) { return v == 32000 || v == 32040 || v == 44100 || v == 48000; });
  read_bool(t, "spu_hq", s.spu_hq);
}

// Pad hotkey codes; their meaning is checked where they are applied.
constexpr int64_t kMaxPadHotkey = 0x2003E7;

void read_hotkeys(const TomlValue& t, UserSettings& s) {
  read_int64_range(t, "rewind_pad", s.rewind_pad, 0, kMaxPadHotkey);
  read_int64_range(t, "fast_forward_pad", s.fast_forward_pad, 0, kMaxPadHotkey);
  read_int64_range(t, "fast_forward_toggle_pad", s.fast_forward_toggle_pad, 0, kMaxPadHotkey);
}

void read_disc(const TomlValue& t, UserSettings& s) {
  read_nonempty_path(t, "path", s.disc_path);
  with_key(t, "selected", [&](const TomlValue& v) {
    int32_t n = as_int32(v);
    s.disc_selected.set(n <= 0 ? 1 : n);
  });
}

void read_memcard(const TomlValue& t, UserSettings& s) {
  read_nonempty_path(t, "dir", s.memcard_dir);
  read_nonempty_path(t, "card1", s.memcard_card1);
  read_nonempty_path(t, "card2", s.memcard_card2);
  read_bool(t, "enable1", s.memcard_enable1);
  read_bool(t, "enable2", s.memcard_enable2);
}

void read_timing(const TomlValue& t, UserSettings& s) {
  with_key(t, "mode", [&](const TomlValue& v) {
    std::string mode = as_string(v);
    for (char& c : mode) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {"stock", "off", "medium", "permissive", "easy", "custom"})
      if (mode == known) s.timing_mode.set(mode);
  });
  read_int64_range(t, "extra_early", s.timing_extra_early, 0, 60);
  read_int64_range(t, "extra_late", s.timing_extra_late, 0, 60);
}

constexpr int64_t kMaxDeadzone = 32767;

void read_controller(const TomlValue& t, UserSettings& s) {
  for (int p = 0; p < kSettingsPlayers; ++p) {
    const std::string n = fmt::format("p{}", p + 1);
    with_key(t, (n + "_device").c_str(), [&](const TomlValue& v) {
      const std::string& device = as_string(v);
      if (!device.empty()) s.player_device.set(p, device);
    });
    // The legacy switch first, so that pN_mode wins when both are present.
    with_key(t, (n + "_analog").c_str(), [&](const TomlValue& v) {
      s.player_mode.set(p, as_bool(v) ? kPadModeAnalog : kPadModeDigital);
    });
    with_key(t, (n + "_mode").c_str(), [&](const TomlValue& v) {
      s.player_mode.set(p, pad_mode_from_settings_string(as_string(v), kPadModeAnalog));
    });
    with_key(t, (n + "_deadzone").c_str(), [&](const TomlValue& v) {
      int64_t x = as_int64(v);
      if (x >= 0 && x <= kMaxDeadzone) s.player_deadzone.set(p, int32_t(x));
    });
  }
  read_bool(t, "multitap", s.multitap);
  read_bool(t, "multitap_analog", s.multitap_analog);
  with_key(t, "deadzone", [&](const TomlValue& v) {
    int64_t x = as_int64(v);
    if (x < 0 || x > kMaxDeadzone) return;
    s.deadzone.set(int32_t(x));
    for (int p = 0; p < kSettingsPlayers; ++p)
      if (!s.player_deadzone.present[p]) s.player_deadzone.set(p, int32_t(x));
  });
}

// Calls `read` with the section when the root holds it as a table.
template <class F>
void section(const TomlValue& root, const char* name, F&& read) {
  const auto& t = root.as_table();
  auto it = t.find(name);
  if (it != t.end() && it->second.is_table()) read(it->second);
}

// The file's TOML, or false with why it has none: it is a folder, too
// large, unreadable, or its text is not TOML.
bool read_settings_toml(const fs::path& path, const fs::file_status& status, TomlValue& root, std::string& problem) {
  const std::string name = path.string();
  if (fs::is_directory(status)) {
    problem = name + " is a folder";
    return false;
  }
  std::string text, error;
  switch (read_text_file(path, text, &error, kSettingsFileLimit)) {
    case TextFileRead::ok: break;
    case TextFileRead::too_large:
      problem = fmt::format("{} is larger than {} MiB", name, kSettingsFileLimit >> 20);
      return false;
    default:
      problem = "cannot read " + error;
      return false;
  }
  try {
    root = toml_read::parse_plain(text, name);
  } catch (const toml::syntax_error& e) {
    problem = fmt::format("TOML syntax error in {}: {}", name, e.what());
    return false;
  } catch (const std::exception& e) {
    problem = e.what();
    return false;
  }
  return true;
}

}  // namespace

UserSettings load_user_settings(const fs::path& path, std::string* problem) {
  UserSettings s;
  if (path.empty()) return s;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return s;

  TomlValue root;
  std::string why;
  if (!read_settings_toml(path, st, root, why)) {
    s.parse_failed = true;
    if (problem) *problem = std::move(why);
    return s;
  }
  if (!root.is_table()) return s;

  section(root, "video", [&](const TomlValue& t) { read_video(t, s); });
  section(root, "camera", [&](const TomlValue& t) { read_camera(t, s); });
  section(root, "audio", [&](const TomlValue& t) { read_audio(t, s); });
  section(root, "hotkeys", [&](const TomlValue& t) { read_hotkeys(t, s); });
  section(root, "launcher", [&](const TomlValue& t) { read_bool(t, "skip_launcher", s.skip_launcher); });
  section(root, "netplay", [&](const TomlValue& t) {
    read_nonempty_string(t, "player_name", s.player_name);
    read_nonempty_string(t, "lobby_url", s.lobby_url);
  });
  section(root, "bios", [&](const TomlValue& t) { read_nonempty_path(t, "path", s.bios_path); });
  section(root, "disc", [&](const TomlValue& t) { read_disc(t, s); });
  section(root, "memcard", [&](const TomlValue& t) { read_memcard(t, s); });
  section(root, "localization", [&](const TomlValue& t) { read_nonempty_string(t, "language", s.language); });
  section(root, "lumetta_timing", [&](const TomlValue& t) { read_timing(t, s); });
  section(root, "controller", [&](const TomlValue& t) { read_controller(t, s); });
  return s;
}

}  // namespace CorvaneV4
