// game.toml stages of the build's presentation and input defaults: [video],
// [audio] and [controller]. Every text here is matched exactly as written;
// only pad-mode names are compared without regard to case.
#include "config/config_helpers.h"
#include "config/game_config_stages.h"

#include <fmt/format.h>

#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace CorvaneV4::game_toml {
namespace {

using namespace toml_read;

// Throws the text unchanged, so each caller has to name the table and key itself.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

// A ranged integer; the message gets the value as written.
void ranged(const Value& table, const char* key, int64_t lo, int64_t hi, std::string_view message, int32_t& out,
            bool* present = nullptr) {
  const Value* v = find(table, key);
  // An absent key leaves both `out` and `*present` untouched, so the default stays and the flag
  // does not claim a stated value.
  if (!v) return;
  int64_t value = 0;
  // The message arrives as a parameter, so fmt cannot check it at compile time and fmt::runtime is
  // needed. It must hold no more than one {} placeholder, since only one argument is passed; a
  // second would throw a format error in place of the intended message.
  if (!integer_in(*v, lo, hi, value)) fail(fmt::format(fmt::runtime(message), integer_text(*v)));
  out = static_cast<int32_t>(value);
  if (present) *present = true;
}

// An integer that must be one of a few values.
void one_of(const Value& table, const char* key, std::initializer_list<int64_t> allowed, const char* message,
            int32_t& out) {
  const Value* v = find(table, key);
  if (!v) return;
  int64_t value = 0;
  const bool exact = exact_integer(*v, value);
  bool ok = false;
  // A match counts only when the conversion was exact. `value` starts at 0, which is itself an
  // allowed anisotropic_filtering setting, so comparing the number alone could accept one that was
  // never read.
  for (const int64_t a : allowed) ok = ok || (exact && value == a);
  if (!ok) fail(message);
  out = static_cast<int32_t>(value);
}

// A text that must be one of a few names, each giving a number.
void named(const Value& table, const char* key, std::initializer_list<std::pair<const char*, int32_t>> names,
           std::string_view message, int32_t& out) {
  const Value* v = find(table, key);
  if (!v) return;
  const std::string& text = string_of(*v);
  // Compares the contents of the text, case included, so "Nearest" does not match "nearest".
  // Several names may carry the same number, as the vsync list does. Running out of names is the
  // error case, which is why a match returns from inside the loop.
  for (const auto& [name, number] : names) {
    if (text == name) {
      out = number;
      return;
    }
  }
  fail(fmt::format(fmt::runtime(message), text));
}

void read_video(RuntimeConfig& r, const Value& video) {
  ranged(video, "supersampling", 1, 8, "[video] supersampling out of range (1..8): {}", r.supersampling);
  ranged(video, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}", r.window_width);
  if (const Value* v = find(video, "antialiasing")) {
    if (v->is_boolean()) {
      // A boolean is shorthand for the first two names below: false gives 0, like "off", and true
      // gives 1, like "fxaa".
      r.antialiasing = bool_of(*v) ? 1 : 0;
    } else {
      const std::string& mode = string_of(*v);
      const char* const kModes[] = {"off", "fxaa", "smaa", "taa", "msaa", "ssaa"};
      int32_t found = -1;
      // The position in kModes is the number stored, so "msaa" gives 4. Reordering the names would
      // change the meaning of existing settings, and adding one means raising the loop bound of 6
      // as well.
      for (int32_t i = 0; i < 6; ++i) {
        if (mode == kModes[i]) found = i;
      }
      if (found < 0) fail("[video] invalid antialiasing mode: " + mode);
      r.antialiasing = found;
    }
  }
  one_of(video, "antialiasing_factor", {1, 2, 4, 8, 16}, "[video] antialiasing_factor must be 1, 2, 4, 8 or 16",
         r.antialiasing_factor);
  named(video, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}},
        "[video] texture_filtering must be \"nearest\" or \"bilinear\": {}", r.texture_filtering);
  named(video, "sprite_filtering", {{"nearest", 0}, {"bilinear", 1}},
        "[video] sprite_filtering must be \"nearest\" or \"bilinear\": {}", r.sprite_filtering);
  one_of(video, "anisotropic_filtering", {0, 2, 4, 8, 16}, "[video] anisotropic_filtering must be 0, 2, 4, 8 or 16",
         r.anisotropic_filtering);
  named(video, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
        "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", r.renderer);
  read_bool(video, "offer_vulkan", r.offer_vulkan);
  read_bool(video, "geometry_correction", r.geometry_correction);
  read_bool(video, "perspective_texturing", r.perspective_texturing);
  read_bool(video, "dithering", r.dithering);
  read_bool(video, "pgxp_cpu_mode", r.pgxp_cpu_mode);
  if (const Value* v = find(video, "pgxp_tolerance")) r.pgxp_tolerance = float_of(*v);
  named(video, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
        "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", r.crt_filter);
  read_bool(video, "scanlines", r.scanlines);
  if (const Value* v = find(video, "scanline_strength")) {
    const double strength = float_of(*v);
    // NaN has no place between 0 and 1, so the clamp cannot place it.
    if (std::isnan(strength)) fail("[video] scanline_strength must be a number from 0 to 1: nan");
    // Numbers outside the range are pulled to the nearest end instead of being refused: 1.5
    // becomes 1.0, -0.2 becomes 0.0, and the infinities clamp likewise.
    r.scanline_strength = strength < 0.0 ? 0.0 : strength > 1.0 ? 1.0 : strength;
  }
  read_bool(video, "auto_skip_fmv", r.auto_skip_fmv);
  read_bool(video, "offer_skip_fmv", r.offer_skip_fmv);
  if (const Value* v = find(video, "fmv_skip_total_table"))
    r.fmv_skip_total_table = low32(*v, "[video] fmv_skip_total_table");
  if (const Value* v = find(video, "fmv_skip_movie_id")) r.fmv_skip_movie_id = low32(*v, "[video] fmv_skip_movie_id");
  if (const Value* v = find(video, "fmv_skip_end_total"))
    r.fmv_skip_end_total = low32(*v, "[video] fmv_skip_end_total");
  read_bool(video, "fmv_skip_no_xa", r.fmv_skip_no_xa);
  if (const Value* v = find(video, "fmv_skip_no_xa_hold")) {
    int64_t hold = 0;
    if (!integer_in(*v, 4, 3600, hold)) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    r.fmv_skip_no_xa_hold = static_cast<int32_t>(hold);
  }
  read_bool(video, "low_latency_input", r.low_latency_input);
  // Five names share three numbers: "vsync" is another way to write "on", and "immediate" another
  // way to write "off". Only "adaptive" gives a negative value, so code that treats the field as a
  // yes or no must allow for -1.
  named(video, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}},
        "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}", r.vsync);
  one_of(video, "fps", {30, 60, 120, 240}, "[video] fps must be 30, 60, 120, or 240", r.fps);
  read_bool(video, "offer_frame_interpolation", r.offer_frame_interpolation);
  if (const Value* v = find(video, "aspect_ratio")) {
    const std::string& text = string_of(*v);
    // The helper fills the width and height and decides which ratios pass. The message below
    // states the limits in words, so it has to be changed together with them.
    if (!parse_aspect_ratio(text, r.aspect_width, r.aspect_height)) {
      fail(fmt::format(
          "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
          "\"16:9\"): {}",
          text));
    }
  }
}

void read_audio(RuntimeConfig& r, const Value& audio) {
  ranged(audio, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}", r.buffer_ms);
  read_bool(audio, "spu_hq", r.spu_hq);
}

// Later keys overwrite earlier ones, so the order of the reads is the precedence: the defaults for
// both ports come before the per-port keys, and the analog booleans before the named modes. With
// default_analog = true and p2_analog = false, port 1 ends up analog and port 2 digital. A
// default_mode would then replace both.
void read_controller(RuntimeConfig& r, const Value& pad) {
  auto analog = [](bool on) { return on ? kPadModeAnalog : kPadModeDigital; };
  if (const Value* v = find(pad, "default_analog")) {
    r.p1_mode = r.p2_mode = analog(bool_of(*v));
    r.has_pad_modes = true;
  }
  if (const Value* v = find(pad, "p1_analog")) {
    r.p1_mode = analog(bool_of(*v));
    // One flag covers both ports. Setting only port 1 raises it too, and p2_mode then still holds
    // whatever it had before.
    r.has_pad_modes = true;
  }
  if (const Value* v = find(pad, "p2_analog")) {
    r.p2_mode = analog(bool_of(*v));
    r.has_pad_modes = true;
  }
  if (const Value* v = find(pad, "default_mode")) {
    r.p1_mode = r.p2_mode = pad_mode_from_string(string_of(*v), kPadModeAnalog);
    r.has_pad_modes = true;
  }
  if (const Value* v = find(pad, "p1_mode")) {
    r.p1_mode = pad_mode_from_string(string_of(*v), kPadModeAnalog);
    r.has_pad_modes = true;
  }
  if (const Value* v = find(pad, "p2_mode")) {
    r.p2_mode = pad_mode_from_string(string_of(*v), kPadModeAnalog);
    r.has_pad_modes = true;
  }
  if (const Value* v = find(pad, "p1_device")) {
    r.p1_device = string_of(*v);
    // An empty device text is stored but counts as not set.
    r.has_p1_device = !r.p1_device.empty();
  }
  if (const Value* v = find(pad, "p2_device")) {
    r.p2_device = string_of(*v);
    r.has_p2_device = !r.p2_device.empty();
  }
  read_bool(pad, "lock_mode", r.lock_mode);
  read_bool(pad, "lock_device", r.lock_device);
  read_bool(pad, "stick_drives_dpad", r.stick_drives_dpad);
  // 32767 is the largest signed 16-bit value. The flag is passed by address so that it is raised
  // only after the range check has passed.
  ranged(pad, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}", r.deadzone, &r.has_deadzone);
  ranged(pad, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}", r.multitap_port,
         &r.has_multitap_port);
  if (const Value* v = find(pad, "multitap_analog")) {
    r.multitap_analog = bool_of(*v);
    r.has_multitap_analog = true;
  }
  read_bool(pad, "legacy_pad_config", r.legacy_pad_config);
  ranged(pad, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}", r.anti_deadzone,
         &r.has_anti_deadzone);
}

}  // namespace

// Fills the same RuntimeConfig as read_runtime. The three tables are independent and each may be
// missing; their order only decides which error is reported when several tables hold a bad value.
void read_video_audio_controller(Load& load) {
  RuntimeConfig& r = load.config.runtime;
  if (const Value* video = find(load.root, "video")) read_video(r, *video);
  if (const Value* audio = find(load.root, "audio")) read_audio(r, *audio);
  if (const Value* pad = find(load.root, "controller")) read_controller(r, *pad);
}

}  // namespace CorvaneV4::game_toml
