// The settings accessors: each cycle's order and its value for anything
// outside it, the guards of the host's offers, and the labels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/launcher_accessors.h"

namespace {

// A model of a PlayStation host that offers everything the accessors guard.
LauncherModel psx_model(bool offered = true) {
  // Value-initialising leaves the offers not named below at zero. The one argument moves the
  // listed offers together: psx_model() is a host with them on, psx_model(false) one with them
  // off.
  ValethLauncherCHost h{};
  h.platform_name = "PLAYSTATION";
  h.widescreen_offered = h.adaptive_view_offered = h.rewind_offered = h.vsync_offered = offered;
  h.frame_blend_offered = h.affine_filter_offered = h.sharp_fractional_offered = offered;
  h.anisotropic_offered = h.fmv_filter_offered = h.run_ahead_offered = h.renderer_offered = offered;
  h.shader_preset_offered = offered;
  LauncherModel m;
  launcher_model_init(&m, nullptr, &h, nullptr);
  return m;
}

// One row of the cycle table: step is called once for each value in from, and the field must then
// hold the value at the same index in to. The two lists need the same length, since only the size
// of from bounds the loop.
struct Cycle {
  const char* name;
  std::function<void(LauncherModel*)> step;
  // Null marks the dead zone row: its value is an element of the stick_deadzone array, which a
  // pointer to an int32_t member cannot name.
  int32_t ValethLauncherCSettings::*field;
  std::vector<int32_t> from, to;
};

TEST(LauncherAccessors, Cycles) {
  using S = ValethLauncherCSettings;
  // Values outside a cycle follow different rules. Frequency 22050 goes to the first step, 32000.
  // Frame rate 50 counts as 30 and moves on to 60. Supersampling 0 counts as 1 and gives 2, but
  // scale 0 gives 1. Anisotropic 3 gives 0, not the 2 that follows 0. The vsync toggle swaps 1 and
  // 2 and sends 3 to 2, while the vsync cycle sends 3 to 1.
  const Cycle cycles[] = {
      {"scale", launcher_model_cycle_scale, &S::ff_factor, {1, 5, 6, 0, 9}, {2, 6, 1, 1, 1}},
      {"freq", launcher_model_cycle_freq, &S::output_frequency, {32000, 44100, 48000, 32040, 22050},
       {44100, 48000, 32040, 32000, 32000}},
      {"window size", launcher_model_cycle_window_size, &S::window_width, {960, 1920, 1000}, {1280, 960, 1280}},
      {"supersampling", launcher_model_cycle_supersampling, &S::supersampling, {1, 7, 8, 0, 12}, {2, 8, 1, 2, 1}},
      {"aa (PlayStation)", launcher_model_cycle_aa, &S::aa_mode, {0, 3, 5, 1, 9}, {5, 2, 4, 0, 5}},
      {"anisotropic", launcher_model_cycle_anisotropic_filtering, &S::anisotropic, {0, 8, 16, 3}, {2, 16, 0, 0}},
      {"fmv filter", launcher_model_cycle_fmv_filter, &S::fmv_filter, {1, 4, 0}, {2, 1, 1}},
      {"screen kind", launcher_model_cycle_screen_kind, &S::screen_kind, {0, 3, -2}, {1, 0, 1}},
      {"fps", launcher_model_cycle_fps, &S::frame_rate, {30, 165, 240, 50}, {60, 240, 30, 60}},
      {"rewind depth", launcher_model_cycle_rewind_depth, &S::rewind_depth, {50, 200, 70}, {100, 50, 100}},
      {"rewind interval", launcher_model_cycle_rewind_interval, &S::rewind_interval, {15, 30, 2}, {30, 1, 30}},
      {"vsync", launcher_model_cycle_vsync, &S::vsync_mode, {1, 3, 0}, {2, 1, 2}},
      {"fullscreen", launcher_model_cycle_fullscreen, &S::fullscreen_mode, {0, 2, -1, 5}, {1, 0, 1, 0}},
      {"dead zone", launcher_model_cycle_deadzone_pct, nullptr, {0, 47, 50, 80}, {5, 50, 0, 0}},
      {"toggle vsync", launcher_model_toggle_vsync, &S::vsync_mode, {2, 1, 3}, {1, 2, 2}},
      {"toggle fullscreen", launcher_model_toggle_fullscreen, &S::fullscreen_mode, {0, 1, 2}, {1, 0, 0}},
      {"toggle renderer (no names)", launcher_model_toggle_renderer, &S::renderer_index, {0, 1}, {1, 0}},
  };
  for (const Cycle& c : cycles) {
    for (size_t i = 0; i < c.from.size(); ++i) {
      // A new model for each pair keeps the side effects of one step out of the next: an
      // antialiasing step, for one, can also change aa_factor.
      LauncherModel m = psx_model();
      int32_t& v = c.field ? m.settings_block.*c.field : m.settings_block.stick_deadzone[0];
      v = c.from[i];
      c.step(&m);
      EXPECT_EQ(v, c.to[i]) << c.name << " from " << c.from[i];
      if (!c.field) {
        // Only element 0 was seeded, so over the four values of the row this holds only if the
        // step writes the same percentage for both sticks.
        EXPECT_EQ(m.settings_block.stick_deadzone[1], c.to[i]);
      }
    }
  }
}

TEST(LauncherAccessors, GuardsOfTheHostsOffers) {
  LauncherModel m = psx_model(false);
  ValethLauncherCSettings& s = m.settings_block;
  // An unguarded step would move these values, vsync 1 to 2 and rewind depth 50 to 100, so a lost
  // guard shows up in the expectations.
  s.vsync_mode = 1;
  s.anisotropic = 2;
  s.rewind_depth = 50;
  s.run_ahead = 1;
  launcher_model_cycle_vsync(&m);
  launcher_model_toggle_vsync(&m);
  launcher_model_set_vsync(&m, 3);
  launcher_model_cycle_anisotropic_filtering(&m);
  launcher_model_cycle_rewind_depth(&m);
  launcher_model_toggle_widescreen(&m);
  launcher_model_toggle_frame_blend(&m);
  launcher_model_toggle_affine_filter(&m);
  launcher_model_toggle_adaptive_view(&m);
  launcher_model_toggle_rewind_enabled(&m);
  // 3 is a valid run-ahead, below the limit of 4 that SettersAndQueries shows, so the refusal
  // comes from the offer and not from the range.
  launcher_model_set_run_ahead(&m, 3);
  launcher_model_set_renderer(&m, 1);
  launcher_model_set_shader_path(&m, "crt.glslp");
  launcher_model_cycle_scaling_filter(&m);
  EXPECT_EQ(s.vsync_mode, 1);
  EXPECT_EQ(s.anisotropic, 2);
  EXPECT_EQ(s.rewind_depth, 50);
  EXPECT_EQ(s.widescreen_on | s.frame_blend | s.affine_filter | s.adaptive_view | s.rewind_enabled, 0);
  EXPECT_EQ(s.run_ahead, 1);
  EXPECT_EQ(s.renderer_index, 0);
  EXPECT_STREQ(s.shader_path, "");
  EXPECT_EQ(s.linear_filter + s.sharp_fractional, 0);

  // With the offers on, a shader path brings two other settings along: output_mode becomes 2 and
  // renderer_index 1. After clearing, only the path is checked, so nothing here promises that the
  // other two go back.
  LauncherModel on = psx_model();
  launcher_model_set_shader_path(&on, "crt.glslp");
  EXPECT_STREQ(on.settings_block.shader_path, "crt.glslp");
  EXPECT_EQ(on.settings_block.output_mode, 2);
  EXPECT_EQ(on.settings_block.renderer_index, 1);
  launcher_model_clear_shader_path(&on);
  EXPECT_STREQ(on.settings_block.shader_path, "");
}

TEST(LauncherAccessors, AntialiasingFactorAndScalingFilter) {
  LauncherModel m = psx_model();
  ValethLauncherCSettings& s = m.settings_block;
  // The top of the factor cycle depends on the mode. In mode 3 a factor of 4 wraps to 1; in mode
  // 0, further down, 8 still moves on to 16 and only then wraps.
  s.aa_mode = 3;
  s.aa_factor = 4;
  launcher_model_cycle_aa_factor(&m);
  EXPECT_EQ(s.aa_factor, 1);  // TAA stops at 4
  s.aa_mode = 4;
  // 16 is beyond the top factor of mode 3, so the mode step has to bring it down to 4 itself, or
  // the settings would hold a pair that the factor cycle cannot reach.
  s.aa_factor = 16;
  launcher_model_cycle_aa(&m);  // MSAA -> TAA lowers the factor
  EXPECT_EQ(s.aa_mode, 3);
  EXPECT_EQ(s.aa_factor, 4);
  s.aa_mode = 0;
  s.aa_factor = 8;
  launcher_model_cycle_aa_factor(&m);
  EXPECT_EQ(s.aa_factor, 16);
  launcher_model_cycle_aa_factor(&m);
  EXPECT_EQ(s.aa_factor, 1);

  // The fourth entry repeats the first, which proves the wrap and leaves the model on Linear. The
  // single step after the loop relies on that to land on sharp fractional.
  const char* const order[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
  for (const char* want : order) {
    launcher_model_cycle_scaling_filter(&m);
    EXPECT_STREQ(launcher_model_scaling_filter_label(&m), want);
  }
  launcher_model_cycle_scaling_filter(&m);  // sharp fractional on
  launcher_model_toggle_filter(&m);         // linear on clears it
  EXPECT_EQ(s.linear_filter, 1);
  EXPECT_EQ(s.sharp_fractional, 0);

  // Other consoles: the antialiasing steps are sample counts.
  ValethLauncherCHost h{};
  // The platform name picks the meaning of aa_mode. No offer is set here, yet the antialiasing
  // cycle still moves, so it does not wait for one.
  h.platform_name = "SUPER NINTENDO";
  LauncherModel snes;
  launcher_model_init(&snes, nullptr, &h, nullptr);
  // The first entry spells out the tuple type and the other braces convert to it. 8 is the last
  // step and wraps to off; 5 is not a step and goes to off as well.
  for (const auto& [from, to, label] : {std::tuple{0, 2, "2x"}, {8, 0, "Off"}, {5, 0, "Off"}}) {
    snes.settings_block.aa_mode = from;
    launcher_model_cycle_aa(&snes);
    EXPECT_EQ(snes.settings_block.aa_mode, to);
    EXPECT_STREQ(launcher_model_aa_label(&snes), label);
  }
  snes.settings_block.aa_mode = 3;
  EXPECT_STREQ(launcher_model_aa_label(&snes), "On");
  snes.settings_block.aa_factor = 2;
  launcher_model_cycle_aa_factor(&snes);
  EXPECT_EQ(snes.settings_block.aa_factor, 2);  // PlayStation only
  EXPECT_EQ(launcher_model_has_aa_modes(&snes), 0);
  EXPECT_EQ(launcher_model_has_aa_modes(&m), 1);
}

TEST(LauncherAccessors, Labels) {
  LauncherModel m = psx_model();
  ValethLauncherCSettings& s = m.settings_block;
  // The rows share one model through captured references and run in order, so a setting written by
  // one row is still there in the next. A label that depends on several settings needs them set
  // together, as the window size rows do with the width and the view mode.
  struct Case {
    std::function<void()> set;
    std::function<const char*()> label;
    // Sizes follow from the settings: 1280 wide at 21:9 is 1280 * 9 / 21 = 548.57, cut to 548, and
    // 3x supersampling is 3 * 1024 by 3 * 512. Values out of range either stop at an end, as dead
    // zone 70 reads 50%, or fall to a default, as anisotropic 3 reads Off.
    const char* want;
  } cases[] = {
      {[&] { s.window_width = 1280, s.view_mode = 2; }, [&] { return launcher_model_window_size_label(&m); },
       "1280 \u00d7 548"},
      {[&] { s.window_width = 0, s.view_mode = -1; }, [&] { return launcher_model_window_size_label(&m); },
       "960 \u00d7 720"},
      {[&] { s.window_width = 1600, s.view_mode = 1; }, [&] { return launcher_model_window_size_label(&m); },
       "1600 \u00d7 900"},
      {[&] { s.supersampling = 3; }, [&] { return launcher_model_supersampling_label(&m); }, "3x (3072x1536)"},
      {[&] { s.supersampling = 0; }, [&] { return launcher_model_supersampling_label(&m); }, "1x (1024x512)"},
      {[&] { s.ff_factor = 0; }, [&] { return launcher_model_scale_label(&m); }, "1x"},
      {[&] { s.aa_mode = 3; }, [&] { return launcher_model_aa_label(&m); }, "TAA"},
      {[&] { s.aa_mode = 6; }, [&] { return launcher_model_aa_label(&m); }, "Off"},
      {[&] { s.anisotropic = 16; }, [&] { return launcher_model_anisotropic_filtering_label(&m); }, "16x"},
      {[&] { s.anisotropic = 3; }, [&] { return launcher_model_anisotropic_filtering_label(&m); }, "Off"},
      {[&] { s.fmv_filter = 9; }, [&] { return launcher_model_fmv_filter_label(&m); }, "Bicubic"},
      {[&] { s.vsync_mode = 3; }, [&] { return launcher_model_vsync_label(&m); }, "Adaptive"},
      {[&] { s.vsync_mode = 7; }, [&] { return launcher_model_vsync_label(&m); }, "On"},
      {[&] { s.fullscreen_mode = 9; }, [&] { return launcher_model_fullscreen_label(&m); }, "Exclusive"},
      {[&] { s.frame_rate = 30; }, [&] { return launcher_model_fps_label(&m); }, "Original"},
      {[&] { s.frame_rate = 144; }, [&] { return launcher_model_fps_label(&m); }, "144 FPS"},
      {[&] { s.frame_rate = 50; }, [&] { return launcher_model_fps_label(&m); }, "Original"},
      {[&] { s.rewind_interval = 30; }, [&] { return launcher_model_rewind_interval_label(&m); }, "30"},
      {[&] { s.rewind_interval = 2; }, [&] { return launcher_model_rewind_interval_label(&m); }, "15"},
      {[&] { s.rewind_depth = 7; }, [&] { return launcher_model_rewind_depth_label(&m); }, "50"},
      {[&] { s.output_frequency = 44100; }, [&] { return launcher_model_freq_label(&m); }, "44100 Hz"},
      {[&] { s.screen_kind = -4; }, [&] { return launcher_model_screen_kind_label(&m); }, "Raw"},
      {[&] { s.screen_kind = 9; }, [&] { return launcher_model_screen_kind_label(&m); }, "Trinitron"},
      {[&] { s.stick_deadzone[0] = 70; }, [&] { return launcher_model_deadzone_pct_label(&m); }, "50%"},
      {[&] { s.widescreen_cells = 0; }, [&] { return launcher_model_ws_cells_label(&m); }, "8 cells"},
      {[&] { s.texture_filter = 1; }, [&] { return launcher_model_texture_filter_label(&m); }, "Bilinear"},
      {[&] { s.renderer_index = 1; }, [&] { return launcher_model_renderer_label(&m); }, "OpenGL"},
      {[] {}, [&] { return launcher_model_display_layout_label(&m); }, "Default"},
      {[] {}, [&] { return launcher_model_language_label(&m); }, ""},
      {[] {}, [] { return launcher_model_fps_label_at(0); }, "Original"},
      {[] {}, [] { return launcher_model_fps_label_at(6); }, "240 FPS"},
      {[] {}, [] { return launcher_button_name(11); }, "Select"},
      {[] {}, [] { return launcher_button_name(12); }, "?"},
      {[] {}, [] { return launcher_hotkey_name(15); }, "Save states menu"},
      {[] {}, [] { return launcher_hotkey_name(-1); }, "?"},
      {[] {}, [] { return launcher_model_scaling_filter_label(nullptr); }, "Nearest"},
      {[] {}, [] { return launcher_model_fmv_filter_label(nullptr); }, "Bicubic"},
      {[] {}, [] { return launcher_model_vsync_label(nullptr); }, "On"},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_STREQ(c.label(), c.want);
  }
  // There are seven rates, so 7 is the first index past the end. It gives null, where the button
  // and hotkey lookups give a question mark.
  EXPECT_EQ(launcher_model_fps_label_at(7), nullptr);
  s.frame_rate = 165;
  EXPECT_EQ(launcher_model_fps_index(&m), 5);
  EXPECT_EQ(launcher_model_fps_count(), 7);
  // The setter takes an index, not a rate: 3 selects 120. Index 7 is ignored and leaves 120 in
  // place, unlike the scale setter, which clamps.
  launcher_model_set_fps(&m, 3);
  EXPECT_EQ(s.frame_rate, 120);
  launcher_model_set_fps(&m, 7);
  EXPECT_EQ(s.frame_rate, 120);
  EXPECT_EQ(launcher_model_renderer_count(&m), 2);
  EXPECT_EQ(launcher_model_renderer_count(nullptr), 0);
}

TEST(LauncherAccessors, SettersAndQueries) {
  LauncherModel m = psx_model();
  ValethLauncherCSettings& s = m.settings_block;
  // Setters treat a value out of range in two ways. Scale, run-ahead, renderer and fullscreen stop
  // at the nearest end, so scale 9 becomes 6 and fullscreen 7 becomes 2. Vsync 4 goes back to 1
  // and not to 3.
  launcher_model_set_scale(&m, 0);
  EXPECT_EQ(s.ff_factor, 1);
  launcher_model_set_scale(&m, 9);
  EXPECT_EQ(s.ff_factor, 6);
  launcher_model_set_scale(nullptr, 3);
  launcher_model_set_run_ahead(&m, 9);
  EXPECT_EQ(s.run_ahead, 4);
  launcher_model_set_renderer(&m, 5);
  EXPECT_EQ(s.renderer_index, 1);
  launcher_model_set_vsync(&m, 4);
  EXPECT_EQ(s.vsync_mode, 1);
  launcher_model_set_fullscreen(&m, 7);
  EXPECT_EQ(s.fullscreen_mode, 2);
  s.volume = 95;
  // The return value is the new volume, held to 0..100: 95 + 10 gives 100, and from there -120
  // gives 0.
  EXPECT_EQ(launcher_model_volume_delta(&m, 10), 100);
  EXPECT_EQ(launcher_model_volume_delta(&m, -120), 0);
  EXPECT_EQ(launcher_model_ws_cells_delta(&m, 3), 3);  // no widescreen cells on this profile
  EXPECT_EQ(launcher_model_toggle_spu_hq(&m), 1);
  EXPECT_EQ(launcher_model_toggle_spu_hq(&m), 0);
  EXPECT_EQ(launcher_model_toggle_dithering(&m), 1);
  s.geometry_correction = 1;
  s.supersampling = 1;
  EXPECT_EQ(launcher_model_geometry_correction_inert(&m), 1);
  s.supersampling = 2;
  EXPECT_EQ(launcher_model_geometry_correction_inert(&m), 0);

  // Players' sources.
  s.source_kind[0] = 1;
  EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Keyboard");
  s.source_kind[7] = 0;
  EXPECT_STREQ(launcher_model_player_src_label(&m, 12), "None");
  s.source_kind[2] = 2;
  EXPECT_STREQ(launcher_model_player_src_label(&m, 2), "Gamepad");
  std::strcpy(m.pad_name[2], "DualSense");
  EXPECT_STREQ(launcher_model_player_src_label(&m, 2), "DualSense");
  m.mouse_available = 1;
  s.mouse_enabled = 1;
  EXPECT_STREQ(launcher_model_player_src_label(&m, 0), "Keyboard + Mouse");

  // Host lists.
  const char* const renderers[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
  m.renderer_names = renderers;
  m.renderer_count = 3;
  s.renderer_index = 2;
  // With host names the toggle steps through the whole list, so index 2 of three wraps to 0;
  // without names it swaps 0 and 1.
  launcher_model_toggle_renderer(&m);
  EXPECT_EQ(s.renderer_index, 0);
  EXPECT_STREQ(launcher_model_renderer_label_at(&m, 1), "OpenGL (Recommended)");
  // An index past the end gives an empty string here, not the null of the frame rate lookup. A
  // negative stored index, as set below, reads as the first name.
  EXPECT_STREQ(launcher_model_renderer_label_at(&m, 3), "");
  s.renderer_index = -2;
  EXPECT_STREQ(launcher_model_renderer_label(&m), "Software");
  const char* const languages[] = {"English", "Fran\u00e7ais"};
  m.language_names = languages;
  m.language_count = 2;
  s.language = 1;
  launcher_model_cycle_language(&m);
  EXPECT_EQ(s.language, 0);
  EXPECT_STREQ(launcher_model_language_label(&m), "English");
}

// The view-mode cycle over its four sources: host names, no names with no
// mask, and a mask of offered aspect choices.
TEST(LauncherAccessors, ViewModeCycles) {
  struct Case {
    const char* name;
    bool names, widescreen, adaptive;
    // Bit n offers aspect choice n: 6 is binary 110, choices 1 and 2, and 4 is choice 2 alone, so
    // its cycle skips 16:9 and goes straight to 21:9.
    uint32_t mask;
    std::vector<const char*> labels;  // after each cycle
  } cases[] = {
      {"names with adaptive", true, false, true, 0, {"3:2 (stretched)", "16:9", "Adaptive", "4:3"}},
      {"names", true, false, false, 0, {"3:2 (stretched)", "16:9", "4:3"}},
      {"zero mask", false, true, true, 0, {"16:9 fixed", "Adaptive", "Native"}},
      {"zero mask, nothing offered", false, false, false, 0, {"Native", "Native"}},
      {"zero mask, adaptive only", false, false, true, 0, {"Adaptive", "Native"}},
      {"mask 1 and 2", false, false, false, 6, {"16:9 (Widescreen)", "21:9 (Ultrawide)", "4:3 (Native)"}},
      {"mask 2 only", false, false, false, 4, {"21:9 (Ultrawide)", "4:3 (Native)"}},
      {"mask 1, adaptive", false, false, true, 2, {"16:9 (Widescreen)", "16:9 (Widescreen)", "4:3 (Native)"}},
  };
  const char* const views[] = {"4:3", "3:2 (stretched)", "16:9"};
  for (const Case& c : cases) {
    LauncherModel m = psx_model(false);
    if (c.names) {
      m.aspect_choices = views;
      m.aspect_choice_count = 3;
    }
    m.widescreen_capable = c.widescreen;
    m.has_adaptive_view = c.adaptive;
    m.aspect_flags = c.mask;
    // The steps add up on one model, so labels[i] is the state after i + 1 calls. The last row
    // expects the 16:9 label twice: an unchanged label there does not mean that the cycle has
    // ended.
    for (size_t i = 0; i < c.labels.size(); ++i) {
      launcher_model_cycle_view_mode(&m);
      EXPECT_STREQ(launcher_model_view_mode_label(&m), c.labels[i]) << c.name << " step " << i;
    }
  }
}

TEST(LauncherAccessors, AspectCycle) {
  struct Case {
    uint32_t mask;
    // A step goes to the next offered choice and comes back round to 0, even though masks such as
    // 6 do not carry bit 0. With mask 4 it goes 0, 2, 0. View mode -5 counts as 0, and mask 0
    // leaves even a 2 as it is.
    int32_t from, to;
  } cases[] = {{6, 0, 1}, {6, 2, 0}, {6, -5, 1}, {2, 0, 1}, {2, 1, 0}, {4, 0, 2}, {4, 2, 0}, {1, 0, 0}, {0, 2, 2}};
  for (const Case& c : cases) {
    LauncherModel m = psx_model(false);
    m.aspect_flags = c.mask;
    m.settings_block.view_mode = c.from;
    launcher_model_cycle_aspect(&m);
    EXPECT_EQ(m.settings_block.view_mode, c.to) << "mask " << c.mask << " from " << c.from;
  }
  LauncherModel m = psx_model();
  m.aspect_flags = 6;
  m.settings_block.adaptive_view = 1;
  m.settings_block.fullscreen_mode = 1;
  launcher_model_cycle_aspect(&m);
  EXPECT_EQ(m.settings_block.view_mode, 0);  // held while adaptive fills the screen
  // Mask 6 lacks bit 0, yet choice 0 is offered: the native aspect needs no bit. Choices 2 and 3
  // have none in mask 2 and are refused.
  EXPECT_EQ(launcher_model_aspect_offered(&m, 0), 1);
  EXPECT_EQ(launcher_model_aspect_offered(&m, 2), 1);
  m.aspect_flags = 2;
  EXPECT_EQ(launcher_model_aspect_offered(&m, 2), 0);
  EXPECT_EQ(launcher_model_aspect_offered(&m, 3), 0);
}

}  // namespace
