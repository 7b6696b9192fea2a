// The [video] table of settings.toml: picture, window, pacing and rewind
// choices. Each key is read once, in a fixed order, inside the forgiving frame
// of the settings reader (settings_read.h).
#include <cstdlib>
#include <string>

#include "config/config_helpers.h"
#include "config/settings_names.h"
#include "config/settings_read.h"

namespace CorvaneV4::settings_read {

// Adapts a name table to the lookup that read_named expects. The index -1 for unknown text must
// become kUnnamed here, because read_named ignores nothing else and would store -1. The returned
// lambda refers to the table instead of copying it, so the table must outlive it; the constexpr
// tables do.
template <size_t N>
static auto by_name(const std::string_view (&names)[N]) {
  return [&names](const std::string& text) {
    int32_t i = settings_name_index(names, text);
    return i < 0 ? kUnnamed : i;
  };
}

// The candidate nearest to v; on a tie, or outside the candidates, the first
// of the nearest in ascending order.
template <size_t N>
static int32_t snap(int32_t v, const int32_t (&candidates)[N]) {
  int32_t best = candidates[0];
  // Widened to 64 bits because v can be any int32: INT32_MIN minus a positive candidate would
  // overflow in 32.
  int64_t best_distance = std::abs(int64_t(v) - best);
  for (size_t i = 1; i < N; ++i) {
    int64_t d = std::abs(int64_t(v) - candidates[i]);
    // The strict comparison keeps the earlier candidate on a tie, so the lists must be ascending
    // for the lower one to win: 125 is 25 away from both 100 and 150 and gives 100.
    if (d < best_distance) {
      best = candidates[i];
      best_distance = d;
    }
  }
  return best;
}

// Exact membership. Unlike snap, a value that is not in the set is refused, and the setting stays
// unset.
template <size_t N>
static bool one_of(int32_t v, const int32_t (&set)[N]) {
  for (int32_t x : set)
    if (x == v) return true;
  return false;
}

// The argument must be a table, since with_key calls as_table outside its try block; section()
// checks that first.
void read_video(const TomlValue& t, UserSettings& s) {
  read_bool(t, "z_buffer", s.z_buffer);
  read_bool(t, "texture_mipmaps", s.texture_mipmaps);
  read_bool(t, "wireframe", s.wireframe);
  read_bool(t, "backdrop_stretch", s.backdrop_stretch);
  read_bool(t, "hd_texture_replacements", s.hd_texture_replacements);
  read_bool(t, "menu_bar_visible", s.menu_bar_visible);
  read_int32(t, "depth_view", s.depth_view, [](int32_t v) { return v >= 0 && v <= 3; });
  read_int32(t, "backdrop_stretch_percent", s.backdrop_stretch_percent,
             [](int32_t v) { return v >= 0 && v <= 100; });
  read_named(t, "renderer", s.renderer, by_name(kRendererNames));
  // The full 64-bit number is tested, so 4294967298 is refused here rather than narrowed to 2.
  read_int64_range(t, "supersampling", s.supersampling, 1, 8);
  read_int64_range(t, "window_width", s.window_width, 640, 7680);  // the run-time setter's range
  // Takes a boolean as well as a name: true means index 1 ("fxaa") and false index 0 ("off"). For
  // other types as_string throws, and with_key leaves the setting unset.
  with_key(t, "antialiasing", [&](const TomlValue& v) {
    if (v.is_boolean()) {
      s.antialiasing.set(v.as_boolean() ? 1 : 0);
    } else {
      int32_t i = settings_name_index(kAntialiasingNames, as_string(v));
      if (i >= 0) s.antialiasing.set(i);
    }
  });
  read_int32(t, "antialiasing_factor", s.antialiasing_factor,
             [](int32_t v) { return one_of(v, {1, 2, 4, 8, 16}); });
  read_named(t, "texture_filtering", s.texture_filtering, by_name(kFilteringNames));
  read_named(t, "sprite_filtering", s.sprite_filtering, by_name(kFilteringNames));
  read_int32(t, "anisotropic_filtering", s.anisotropic_filtering,
             [](int32_t v) { return one_of(v, {0, 2, 4, 8, 16}); });
  read_bool(t, "geometry_correction", s.geometry_correction);
  read_bool(t, "perspective_texturing", s.perspective_texturing);
  read_bool(t, "dithering", s.dithering);
  read_named(t, "crt_filter", s.crt_filter, by_name(kCrtFilterNames));
  read_bool(t, "scanlines", s.scanlines);
  with_key(t, "scanline_strength", [&](const TomlValue& v) {
    double d = as_float(v);
    // Out-of-range strengths are clamped, not dropped: 1.7 is stored as 1.0 and -0.2 as 0.0. An
    // integer such as 1 never gets here, because as_float throws for it.
    s.scanline_strength.set(d < 0.0 ? 0.0 : d > 1.0 ? 1.0 : d);
  });
  read_bool(t, "auto_skip_fmv", s.auto_skip_fmv);
  read_bool(t, "fast_map_load", s.fast_map_load);
  read_bool(t, "turbo_loads", s.turbo_loads);
  read_bool(t, "fast_boot", s.fast_boot);
  read_bool(t, "bios_hle", s.bios_hle);
  with_key(t, "fullscreen", [&](const TomlValue& v) {
    int32_t x = as_int32(v);
    // An integer outside 0 to 2 is stored as 0 and marks the key present, where most keys here
    // would stay unset.
    s.fullscreen.set(x >= 0 && x <= 2 ? x : 0);
  });
  read_bool(t, "low_latency_input", s.low_latency_input);
  // Here -1 is a real value (adaptive), which is why unknown text needs the separate kUnnamed
  // marker.
  read_named(t, "vsync", s.vsync, [](const std::string& text) {
    if (text == "on" || text == "vsync") return 1;
    if (text == "off" || text == "immediate") return 0;
    if (text == "adaptive") return -1;
    return kUnnamed;
  });
  read_int32(t, "fps", s.fps, [](int32_t v) { return one_of(v, {30, 60, 120, 240}); });
  read_bool(t, "frame_interpolation", s.frame_interpolation);
  read_int32(t, "frame_interpolation_fps", s.frame_interpolation_fps,
             [](int32_t v) { return v == 0 || v >= 90; });
  with_key(t, "aspect_ratio", [&](const TomlValue& v) {
    int w = 0, h = 0;
    if (parse_aspect_ratio(as_string(v), w, h)) s.aspect_ratio.set({w, h});
  });
  read_bool(t, "adaptive_view", s.adaptive_view);
  read_bool(t, "rewind", s.rewind);
  with_key(t, "rewind_depth", [&](const TomlValue& v) {
    // Any integer yields a stored depth: 0 becomes 50, 120 becomes 100 and 1000 becomes 200.
    s.rewind_depth.set(snap(as_int32(v), {50, 100, 150, 200}));
  });
  with_key(t, "rewind_interval", [&](const TomlValue& v) {
    s.rewind_interval.set(snap(as_int32(v), {1, 4, 8, 12, 15}));
  });
}

}  // namespace CorvaneV4::settings_read
