// The row and editor actions against the model: each settings-row action's
// model operation, the dead zone, pad mode, sensitivity and disc steps, the
// input-source choice, the mod status texts over a fake provider and the
// text-option row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness_clicks.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/pages/ui/view_actions.h"
#include "launcher/views/dashboard/controller_view.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/mods/mods_view.h"
#include "launcher/views/themed/themed_widgets.h"
#include "bare_model.h"
#include "pages_fixture.h"
#include "support/virtual_pad.h"

namespace {

using TestModel = launcher_test::BareModel;

// Setup callback for the models in the settings-row tests. It marks the optional settings as
// offered and gives the host four players, but leaves the settings block alone. Input sources, pad
// modes, the mouse and BIOS selection are not switched on here, so tests that need them pass a
// callback of their own.
void offer_all(ValethLauncherCHost& h, ValethLauncherCSettings&) {
  h.widescreen_offered = 1;
  h.window_size_offered = h.supersampling_offered = h.antialiasing_offered = h.texture_filter_offered = 1;
  h.screen_model_offered = h.frame_rate_offered = h.spu_hq_offered = h.skip_fmv_offered = 1;
  h.vsync_offered = h.dithering_offered = h.sprite_filter_offered = h.anisotropic_offered = 1;
  h.fast_map_load_offered = h.run_ahead_offered = h.frame_blend_offered = h.perspective_offered = 1;
  h.players = 4;
}

// Each settings-row action reaches its model operation: the field it
// changes, read before and after one press (or a step of +1 or -1).
TEST(RowActions, SettingsRowsReachTheModel) {
  using S = ValethLauncherCSettings;
  // One press or step on one row. The pointer to member lets a single loop read back whichever
  // int32_t setting the row changes.
  struct Case {
    const char* label;
    int step;  // 0: press
    int32_t S::*field;
    // A function rather than a plain start value, since a case may need more than one field: the
    // AA multiplier row sets aa_factor to 16 and also aa_mode to 1.
    std::function<void(S&)> before;
    // Several cases pin the ends of a range. Run-ahead 0 stepped by -1 wraps to 4 and FPS 30
    // stepped by -1 wraps to 240, while volume 3 stepped by -1 stops at 0. A stored value outside
    // the list recovers as well: aa_mode 9 stepped by 1 gives 1.
    int32_t expected;
  } cases[] = {
      {"Window size", 0, &S::window_width, [](S& s) { s.window_width = 960; }, 1280},
      {"Fullscreen", 1, &S::fullscreen_mode, [](S& s) { s.fullscreen_mode = 0; }, 1},
      {"Run-ahead", -1, &S::run_ahead, [](S& s) { s.run_ahead = 0; }, 4},
      {"Volume", -1, &S::volume, [](S& s) { s.volume = 3; }, 0},
      {"Multitap", 0, &S::multitap, [](S& s) { s.multitap = 0; }, 1},
      {"Widescreen 16:9", 0, &S::widescreen_on, [](S& s) { s.widescreen_on = 0; }, 1},
      {"FPS", 1, &S::frame_rate, [](S& s) { s.frame_rate = 30; }, 60},
      {"FPS", -1, &S::frame_rate, [](S& s) { s.frame_rate = 30; }, 240},
      {"Skip FMVs", 0, &S::skip_fmv, [](S& s) { s.skip_fmv = 0; }, 1},
      {"Fast map load", 0, &S::fast_map_load, [](S& s) { s.fast_map_load = 0; }, 1},
      {"Fast map load", 5, &S::fast_map_load, [](S& s) { s.fast_map_load = 7; }, 0},
      {"High-quality SPU", 0, &S::spu_hq, [](S& s) { s.spu_hq = 1; }, 0},
      {"Perspective textures", 0, &S::perspective_textures, [](S& s) { s.perspective_textures = 0; }, 1},
      {"Frame blending", 0, &S::frame_blend, [](S& s) { s.frame_blend = 0; }, 1},
      {"Dithering", 0, &S::dithering, [](S& s) { s.dithering = 1; }, 0},
      {"Sprite filtering", 0, &S::sprite_filter, [](S& s) { s.sprite_filter = 0; }, 1},
      {"Texture filtering", 0, &S::texture_filter, [](S& s) { s.texture_filter = 0; }, 1},
      {"Supersampling", 0, &S::supersampling, [](S& s) { s.supersampling = 1; }, 2},
      {"Antialiasing", 0, &S::aa_mode, [](S& s) { s.aa_mode = 2; }, 1},
      {"Antialiasing", -1, &S::aa_mode, [](S& s) { s.aa_mode = 0; }, 5},
      {"Antialiasing", 1, &S::aa_mode, [](S& s) { s.aa_mode = 9; }, 1},
      {"AA multiplier", 1, &S::aa_factor, [](S& s) { s.aa_factor = 16; s.aa_mode = 1; }, 1},
      {"Window scale", 1, &S::ff_factor, [](S& s) { s.ff_factor = 6; }, 1},
      {"Skip launcher on boot", 0, &S::skip_launcher, [](S& s) { s.skip_launcher = 1; }, 0},
  };
  // Each case gets a new model, so a setting changed by one row cannot affect the next.
  for (const Case& c : cases) {
    TestModel t(offer_all);
    c.before(t.m->settings_block);
    // The label looks up a callable bound to the model, and the trailing parentheses run it. The
    // callable works on the model behind the pointer, so t has to be alive when it runs.
    if (c.step == 0) launcher_ui_settings_press_action(c.label, t.m.get())();
    else launcher_ui_settings_step_action(c.label, t.m.get())(c.step);
    // The step is part of the message because labels such as "FPS" and "Antialiasing" occur more
    // than once in the table.
    EXPECT_EQ(t.m->settings_block.*c.field, c.expected) << c.label << " step " << c.step;
  }
  // An unknown label or a null model yields an empty callable, so a caller can test the result
  // before running it. Running an empty std::function would throw.
  TestModel t(offer_all);
  EXPECT_FALSE(launcher_ui_settings_step_action("No such row", t.m.get()));
  EXPECT_FALSE(launcher_ui_settings_press_action("Window size", nullptr));
}

// The rows that only raise a request or start a capture.
TEST(RowActions, RequestsAndCaptures) {
  // The BIOS path starts non-empty so that the OpenBIOS row has something to clear.
  TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings& s) {
    h.bios_select_offered = 1;
    snprintf(s.bios_path, sizeof s.bios_path, "%s", "/bios/scph1001.bin");
  });
  LauncherModel* m = t.m.get();
  // Compare the table above, where a press with skip_launcher at 1 sets it to 0 directly. From the
  // off state the press raises a pending confirmation instead.
  launcher_ui_settings_press_action("Skip launcher on boot", m)();
  EXPECT_TRUE(m->skip_confirm_pending) << "turning it on asks first";
  launcher_ui_settings_press_action("Use OpenBIOS", m)();
  // The choice of OpenBIOS is stored as an empty BIOS path.
  EXPECT_STREQ(m->settings_block.bios_path, "");
  launcher_ui_hotkey_row_action(m, 4)();
  EXPECT_TRUE(m->hk_capture_active);
  EXPECT_EQ(m->hk_capture_index, 4);
  launcher_ui_row_open_setup(m)();
  EXPECT_TRUE(m->setup_requested);
}

// Sums just above the middle are pulled back to 50: 48 + 5 = 53 and 50 + 5 = 55 both give 50,
// while 51 + 5 = 56 stays. The ends clamp to 0 and 100: 80 + 30 = 110 gives 100, and 3 - 5 = -2
// gives 0.
TEST(RowActions, DeadZoneSteps) {
  const struct {
    int from, step, to;
  } cases[] = {{48, 5, 50}, {80, 30, 100}, {50, 5, 50}, {51, 5, 56}, {99, 1, 100}, {3, -5, 0}, {60, -20, 40}};
  for (const auto& c : cases) {
    TestModel t;
    // The player index here and in the action must match, as each player has a separate dead zone.
    t.m->settings_block.pad_deadzone[2] = c.from;
    launcher_ui_deadzone_action(t.m.get(), 2)(c.step);
    EXPECT_EQ(t.m->settings_block.pad_deadzone[2], c.to) << c.from << " + " << c.step;
  }
}

// One step is 0.01 and the result is kept between 0.01 and 0.5: 0.495 + 3 * 0.01 = 0.525 gives
// 0.5. A stored NaN comes out as 0.5, so it does not survive the first step.
TEST(RowActions, MouseSensitivityClamps) {
  const struct {
    float from;
    int step;
    float to;
  } cases[] = {{0.1f, 1, 0.11f}, {0.01f, -1, 0.01f}, {0.495f, 3, 0.5f}, {NAN, 1, 0.5f}};
  for (const auto& c : cases) {
    TestModel t;
    t.m->settings_block.mouse_sensitivity = c.from;
    launcher_ui_mouse_sensitivity_action(t.m.get())(c.step);
    // The tolerance absorbs float rounding in sums such as 0.1f + 0.01f. A result still NaN would
    // fail here, because no comparison with NaN holds.
    EXPECT_NEAR(t.m->settings_block.mouse_sensitivity, c.to, 1e-5) << c.from << " + " << c.step;
  }
}

TEST(RowActions, PadModeChoicesAndSteps) {
  // Player index 0 has the keyboard (source 1) and index 1 a gamepad (source 2), since the
  // built-in list of modes depends on the source.
  TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings& s) {
    h.input_sources_offered = h.pad_mode_offered = 1;
    s.source_kind[0] = 1;
    s.source_kind[1] = 2;
    s.pad_mode[1] = 1;
  });
  int modes[8];
  const char* names[8];
  // The return value is the number of entries filled in. It is asserted before the names are read,
  // because entries beyond it are uninitialised.
  ASSERT_EQ(launcher_ui_pad_mode_choices(t.m.get(), 0, modes, names), 1) << "a keyboard player gets only D-Pad";
  EXPECT_STREQ(names[0], "D-Pad");
  ASSERT_EQ(launcher_ui_pad_mode_choices(t.m.get(), 1, modes, names), 2);
  EXPECT_STREQ(names[0], "Analog");
  EXPECT_STREQ(names[1], "D-Pad");
  // With two modes on offer, pad_mode goes 1, 2, 1 on forward steps, and a step back from 1 wraps
  // to 2.
  launcher_ui_row_step_pad_mode(t.m.get(), 1)(1);
  EXPECT_EQ(t.m->settings_block.pad_mode[1], 2);
  launcher_ui_row_step_pad_mode(t.m.get(), 1)(1);
  EXPECT_EQ(t.m->settings_block.pad_mode[1], 1) << "wraps";
  launcher_ui_row_step_pad_mode(t.m.get(), 1)(-1);
  EXPECT_EQ(t.m->settings_block.pad_mode[1], 2);

  // A profile's own modes, the last match counting.
  static const LauncherPadMode kModes[3] = {{5, "Mode A", 12}, {7, "Mode B", 12}, {5, "Mode A again", 12}};
  // A copy, so the profile the model was given is not written to when the mode list is swapped.
  LauncherPlatformProfile profile = *t.m->platform_info;
  profile.pad_modes = kModes;
  profile.pad_mode_count = 3;
  t.m->platform_info = &profile;
  // Player index 0 still has the keyboard but now gets all three entries: a profile's list is
  // neither cut down to D-Pad nor stripped of duplicates.
  EXPECT_EQ(launcher_ui_pad_mode_choices(t.m.get(), 0, modes, names), 3);
  // The list is 5, 7, 5 and the search settles on the last match, index 2. A step of +1 wraps to
  // index 0, which is 5 again, and a step of -1 goes to index 1, which is 7. Matching the first
  // entry would give 7 on the forward step.
  t.m->settings_block.pad_mode[0] = 5;
  launcher_ui_row_step_pad_mode(t.m.get(), 0)(1);
  EXPECT_EQ(t.m->settings_block.pad_mode[0], 5) << "from the last 5 forward wraps to the first";
  launcher_ui_row_step_pad_mode(t.m.get(), 0)(-1);
  EXPECT_EQ(t.m->settings_block.pad_mode[0], 7);
}

TEST(RowActions, DiscStepWraps) {
  // The entries can stay zeroed because the test looks at the count and the selected index. Being
  // static, the array can be named in the lambda without a capture.
  static const ValethLauncherCDisc kDiscs[3] = {};
  TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings&) {
    h.discs = kDiscs;
    h.disc_count = 3;
  });
  LauncherModel* m = t.m.get();
  ASSERT_EQ(launcher_model_disc_count(m), 3);
  // From disc 0 of 3, a step of -1 wraps to 2, and a step of +1 from there returns to 0.
  launcher_model_select_disc(m, 0);
  launcher_ui_row_step_disc(m)(-1);
  EXPECT_EQ(launcher_model_disc_selected(m), 2);
  launcher_ui_row_step_disc(m)(1);
  EXPECT_EQ(launcher_model_disc_selected(m), 0);
  TestModel none;
  launcher_ui_row_step_disc(none.m.get())(1);  // no set: nothing to step
  EXPECT_EQ(launcher_model_disc_count(none.m.get()), 0);
}

TEST(RowActions, CaptureActions) {
  TestModel t;
  LauncherModel* m = t.m.get();
  // Set beforehand to show that capturing a single key ends a map-all sequence.
  m->capture_map_all = 1;
  launcher_ui_key_capture_action(m, 3, 1)();
  EXPECT_TRUE(m->capture_active);
  EXPECT_FALSE(m->capture_map_all);
  EXPECT_EQ(m->capture_button, 3);
  EXPECT_EQ(m->capture_slot, 1);
  // Ends the key capture, so the capture_active seen after the next action belongs to the pad
  // capture.
  launcher_model_cancel_capture(m);
  // Both flags are left over on purpose: the pad capture has to clear them itself rather than rely
  // on an earlier cancel.
  m->capture_map_all = m->capture_wait_release = 1;
  launcher_ui_pad_capture_action(m, 0, 5)();
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(m->capture_is_pad);
  EXPECT_FALSE(m->capture_map_all);
  EXPECT_FALSE(m->capture_wait_release) << "player 1 has no gamepad to wait for";
  launcher_model_cancel_capture(m);
  launcher_ui_camera_capture_action(m, 2)();
  EXPECT_TRUE(m->camera_capture_active);
  EXPECT_EQ(m->camera_capture_action, 2);
  launcher_model_cancel_camera_capture(m);
  // The flag selects the axis, false for X and true for Y. X is toggled once and must differ from
  // its start; Y is toggled twice and must be back where it was.
  const int32_t x = m->settings_block.mouse_invert_x, y = m->settings_block.mouse_invert_y;
  launcher_ui_invert_mouse_action(m, false)();
  launcher_ui_invert_mouse_action(m, true)();
  launcher_ui_invert_mouse_action(m, true)();
  EXPECT_NE(m->settings_block.mouse_invert_x, x);
  EXPECT_EQ(m->settings_block.mouse_invert_y, y);
}

// Source kinds: none and keyboard set the source, the two mouse kinds only
// the mouse, anything else the gamepad with its id, name and GUID.
TEST(RowActions, ApplySourceChoice) {
  // The mouse kinds run on player 0, whose source must still read 1 afterwards; kind 2 turns the
  // mouse on and kind 3 turns it off. Kind 9 stands for any value outside the known list and ends
  // up as a gamepad, just as 4 does.
  struct Case {
    int kind;
    int player;
    int32_t source;
    int32_t mouse;  // kinds 2 and 3
  } cases[] = {{0, 1, 0, 0}, {1, 1, 1, 0}, {2, 0, 1, 1}, {3, 0, 1, 0}, {4, 1, 2, 0}, {9, 1, 2, 0}};
  for (const Case& c : cases) {
    // Player index 1 starts with a gamepad and the GUID "old", so a stray write to that slot by a
    // mouse kind shows up.
    TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings& s) {
      h.input_sources_offered = 1;
      h.mouse_offered = 1;
      s.source_kind[1] = 2;
      snprintf(s.pad_guid[1], sizeof s.pad_guid[1], "%s", "old");
    });
    LauncherInputSourceChoice choice{};
    choice.kind = c.kind;
    snprintf(choice.guid, sizeof choice.guid, "%s", "03000000de280000ff11000001000000");
    snprintf(choice.pad_name, sizeof choice.pad_name, "%s", "Test Pad");
    choice.instance_id = 42;
    launcher_ui_apply_source_choice(t.m.get(), c.player, &choice);
    const ValethLauncherCSettings& s = t.m->settings_block;
    EXPECT_EQ(s.source_kind[c.player], c.source) << "kind " << c.kind;
    if (c.kind == 2 || c.kind == 3) {
      EXPECT_EQ(s.mouse_enabled, c.mouse) << "kind " << c.kind;
    }
    // Tested on the resulting source rather than the kind, so kinds 4 and 9 are held to the same
    // gamepad fields.
    if (c.source == 2) {
      EXPECT_STREQ(s.pad_guid[c.player], choice.guid);
      EXPECT_STREQ(t.m->pad_name[c.player], "Test Pad");
      EXPECT_EQ(t.m->pad_instance[c.player], 42u);
    }
    if (c.kind == 2 || c.kind == 3) {
      EXPECT_STREQ(s.pad_guid[1], "old") << "the mouse kinds change nothing else";
    }
  }
}

// A provider whose rows and error the test sets.
struct FakeProvider {
  std::vector<ValethLauncherCModFeature> features;
  std::string error;
  ValethLauncherCModProvider table{};
  // The callbacks are captureless lambdas, which convert to plain C function pointers, so they
  // reach the object through the user pointer. That pointer is the address of this object: a copy
  // would carry a table still pointing at the original.
  FakeProvider() {
    table.user = this;
    table.feature_count = [](void* u) { return int(static_cast<FakeProvider*>(u)->features.size()); };
    table.feature_at = [](void* u, int i, ValethLauncherCModFeature* out) {
      auto* p = static_cast<FakeProvider*>(u);
      // An index outside the list returns 0 and leaves the output untouched.
      if (i < 0 || i >= int(p->features.size())) return 0;
      *out = p->features[size_t(i)];
      return 1;
    };
    // The pointer refers to the string's own buffer, so it is good only until error is next
    // changed.
    table.last_error_text = [](void* u) { return static_cast<FakeProvider*>(u)->error.c_str(); };
  }
  // The feature is zero-initialised, leaving the two flags as the only difference between rows.
  void add(bool enabled, bool camera) {
    ValethLauncherCModFeature f{};
    f.enabled = enabled;
    f.camera_input = camera;
    features.push_back(f);
  }
};

// One row must be both enabled and a camera mod. An enabled plain mod next to a disabled camera
// mod does not count, while a disabled camera mod ahead of an enabled one does not hide it.
TEST(ModStatus, CameraModsPresent) {
  struct Case {
    std::vector<std::pair<bool, bool>> rows;  // enabled, camera input
    bool present;
  } cases[] = {
      {{}, false},
      {{{true, false}, {false, true}}, false},
      {{{false, true}, {true, true}}, true},
      {{{true, true}}, true},
  };
  for (const Case& c : cases) {
    FakeProvider p;
    for (const auto& [enabled, camera] : c.rows) p.add(enabled, camera);
    TestModel t;
    t.m->mod_provider = &p.table;
    EXPECT_EQ(launcher_ui_camera_mods_present(t.m.get()), c.present) << c.rows.size();
  }
  TestModel t;
  EXPECT_FALSE(launcher_ui_camera_mods_present(t.m.get())) << "no provider";
  FakeProvider p;
  p.add(true, true);
  // The provider still reports one matching feature but has no callback to read it, which must
  // count as none present.
  p.table.feature_at = nullptr;
  t.m->mod_provider = &p.table;
  EXPECT_FALSE(launcher_ui_camera_mods_present(t.m.get())) << "no feature rows";
}

// The bare model's binding files go to its own folder, never the current
// directory, and leave with it.
TEST(BareModelFiles, BindingsAreSavedInTheModelsFolder) {
  // Declared outside the inner block, since the path is needed after the model that owned the
  // folder is gone.
  std::string folder;
  {
    TestModel t;
    folder = t.folder;
    // Stops here on an empty name, as the check below would otherwise look for the file in the
    // root folder.
    ASSERT_FALSE(folder.empty());
    launcher_binds_save_psx_keyboard(t.m.get(), 1);
    EXPECT_TRUE(std::filesystem::exists(folder + "/keybinds.ini"));
  }
  // The model's destruction at the end of the block removes the folder. The global path must be
  // null again too, or a later save would aim at a folder that no longer exists.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(g_launcher_keybinds_path, nullptr);
}

// The provider's own text is used when there is one. Having no provider, an empty text or no
// callback each fall back to the same general sentence.
TEST(ModStatus, ErrorText) {
  TestModel t;
  launcher_ui_mod_error_status(t.m.get());
  EXPECT_STREQ(t.m->mod_status_text, "The mod operation failed.");
  FakeProvider p;
  t.m->mod_provider = &p.table;
  launcher_ui_mod_error_status(t.m.get());
  EXPECT_STREQ(t.m->mod_status_text, "The mod operation failed.") << "an empty error";
  p.error = "Package is damaged.";
  launcher_ui_mod_error_status(t.m.get());
  EXPECT_STREQ(t.m->mod_status_text, "Package is damaged.");
  p.table.last_error_text = nullptr;
  launcher_ui_mod_error_status(t.m.get());
  EXPECT_STREQ(t.m->mod_status_text, "The mod operation failed.");
}

TEST(ModStatus, InstallResultTexts) {
  // Three forms of text. With nothing failed or declined it is the success sentence, where a count
  // of 1 drops the number. With nothing installed it is the failure sentence. Mixed results list
  // the counts, naming declined only when it is not 0. The error follows the last two, so an empty
  // one leaves a trailing space, as in "0 failed. ".
  struct Case {
    uint32_t installed, failed;
    int32_t declined;
    const char* error;
    const char* text;
  } cases[] = {
      {0, 0, 0, "", "0 packages installed. Changes apply when you press PLAY."},
      {1, 0, 0, "", "Package installed. Changes apply when you press PLAY."},
      {3, 0, 0, "", "3 packages installed. Changes apply when you press PLAY."},
      {2, 1, 0, "a.cvpk: bad", "2 installed; 1 failed. a.cvpk: bad"},
      {0, 1, 0, "a.cvpk: bad", "1 package installation failed. a.cvpk: bad"},
      {0, 2, 0, "a.cvpk: bad", "2 package installations failed. a.cvpk: bad"},
      {1, 1, 2, "b.cvpk: bad", "1 installed; 2 declined; 1 failed. b.cvpk: bad"},
      {1, 0, 1, "", "1 installed; 1 declined; 0 failed. "},
  };
  for (const Case& c : cases) {
    TestModel t;
    // The job is filled in by hand and no installation runs. It is marked active so that the
    // change to inactive can be seen.
    LauncherModInstallJob job;
    job.owner = t.m.get();
    job.active = true;
    job.installed = c.installed;
    job.failed = c.failed;
    job.declined = c.declined;
    job.first_error = c.error;
    launcher_ui_install_result_status(t.m.get(), &job);
    EXPECT_STREQ(t.m->mod_status_text, c.text);
    EXPECT_FALSE(job.active) << "the job ends";
  }
}

class TextOptionRow : public launcher_test::PagesTest {};

// The field shows the option's value until it is edited; leaving it after
// an edit hands the text over once.
TEST_F(TextOptionRow, EditsCommitOnLeave) {
  open();
  // Kept outside the page lambda because the row reads it again on each frame, which lets the test
  // change the value between frames.
  ValethLauncherCModOption option{};
  snprintf(option.name, sizeof option.name, "%s", "Greeting");
  snprintf(option.value, sizeof option.value, "%s", "hello");
  char out[128] = "";
  int commits = 0;
  // The row returns true in the frame that hands over the text, and out receives it then. Counting
  // those frames shows a repeated commit as well as a missing one.
  auto page = [&] {
    if (launcher_ui_text_option_row(&option, out)) ++commits;
  };
  h.frames(2, page);
  h.click_item("##text", page);
  // Moves the caret behind "hello" wherever the click put it, so the typed "!" is appended.
  h.key_press(SDL_SCANCODE_END);
  h.frame(page);
  h.text("!");
  h.frame(page);
  // The option changes in the middle of an edit. The final "hello!" shows that the typed text was
  // not replaced by it.
  snprintf(option.value, sizeof option.value, "%s", "changed elsewhere");
  h.frame(page);
  EXPECT_EQ(commits, 0) << "nothing until the field is left";
  // Return leaves the field. Two frames follow so that a second commit in the later one would be
  // counted.
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(2, page);
  EXPECT_EQ(commits, 1);
  EXPECT_STREQ(out, "hello!");
  // Not edited: the field follows the option again.
  snprintf(option.value, sizeof option.value, "%s", "from the provider");
  const std::string shown = launcher_test::page_text(h, page);
  EXPECT_NE(shown.find("from the provider"), std::string::npos) << shown;
}

}  // namespace

namespace {

class ViewActions : public launcher_test::PagesTest {
 protected:
  // Reads the file afresh on each call. A missing file gives an empty string, so a search for a
  // GUID in it finds nothing.
  std::string input_ini() {
    std::ifstream in(h.folder + "/input.ini");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Call this right after the action, before more frames run: the expiry time is compared with the
  // current ImGui time plus five seconds, within 0.01.
  void expect_status(const char* text) {
    EXPECT_STREQ(g_status_text, text);
    EXPECT_NEAR(g_status_until, ImGui::GetTime() + 5.0, 0.01);
  }
};

// The profile actions write the binding files and say so in the status
// line for five seconds.
TEST_F(ViewActions, ProfileActionsAndStatus) {
  open();
  LauncherModel* m = &h.model();
  const char* guid = "03000000de280000ff11000001000000";
  // Gives player 0 a gamepad with a known GUID, the text searched for in the file after the save
  // and after the deletion.
  launcher_model_set_source(m, 0, 2, 7, "Test Pad", guid);
  launcher_ui_save_profile_action(m, 0, true)();
  expect_status("Input profile saved.");
  EXPECT_NE(input_ini().find(guid), std::string::npos) << input_ini();
  launcher_ui_delete_gamepad_action(m, 0)();
  expect_status("Gamepad profile deleted.");
  EXPECT_EQ(input_ini().find(guid), std::string::npos) << input_ini();
  EXPECT_EQ(m->settings_block.source_kind[0], 1) << "the player goes back to the keyboard";

  // Copied into a string because the label in the model changes with the binding.
  const std::string start = m->key_labels[0][0];
  launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_J);
  // Without a real change here, the comparison after the reset would prove nothing.
  ASSERT_NE(std::string(m->key_labels[0][0]), start);
  launcher_ui_reset_buttons_action(m, 0)();
  expect_status("Buttons reset to the defaults.");
  EXPECT_EQ(std::string(m->key_labels[0][0]), start);
}

TEST_F(ViewActions, PopUpRequests) {
  open();
  LauncherModel* m = &h.model();
  // Longer than a pad name can be. The model already holds it cut to 63 characters, and the rename
  // buffer must take that whole.
  const std::string long_name(80, 'n');
  launcher_model_set_source(m, 1, 2, 7, long_name.c_str(), "abc");
  g_rename_open = false;
  launcher_ui_rename_gamepad_action(m, 1)();
  EXPECT_TRUE(g_rename_open);
  EXPECT_EQ(std::string(g_rename_buf), std::string(m->pad_name[1]));
  EXPECT_EQ(strlen(g_rename_buf), 63u);
  g_rename_open = false;

  const std::string value(200, 'v');
  std::string package = "pkg.id";
  auto edit = launcher_ui_edit_option_value_action(package.c_str(), "feature.id", "option.id", "Greeting", value.c_str());
  package = "changed";  // the action keeps its own copies
  edit();
  EXPECT_TRUE(g_edit_value_open);
  EXPECT_STREQ(g_edit_value_package, "pkg.id");
  EXPECT_STREQ(g_edit_value_feature, "feature.id");
  EXPECT_STREQ(g_edit_value_option, "option.id");
  EXPECT_STREQ(g_edit_value_prompt, "Greeting");
  // The 200 characters are cut to 127 plus the terminator.
  EXPECT_EQ(std::string(g_edit_value_buf), value.substr(0, 127));
  g_edit_value_open = false;

  launcher_ui_uninstall_package_action("pkg.id", "1.2.0", "Better Fonts")();
  EXPECT_TRUE(g_uninstall_pending);
  EXPECT_STREQ(g_uninstall_package, "pkg.id");
  EXPECT_STREQ(g_uninstall_version, "1.2.0");
  EXPECT_STREQ(g_uninstall_name, "Better Fonts");
  g_uninstall_pending = false;

  g_nav_mode = 0;
  // Non-zero start values make the return to the first row and the top of the list visible.
  g_settings_row = g_settings_scroll = 5;
  launcher_ui_open_settings_section_action(3)();
  EXPECT_EQ(g_nav_mode, 1);
  EXPECT_EQ(g_settings_tab, 3);
  EXPECT_EQ(g_settings_row, 0);
  EXPECT_EQ(g_settings_scroll, 0);
  g_settings_tab = 0;
  g_nav_mode = 0;
}

}  // namespace

namespace {

// The section openers give the content the focus on the section's first
// row; the player configuration opens the controller view on that player.
TEST(ViewFocusActions, SectionOpeners) {
  struct Case {
    const char* name;
    std::function<void()> action;
    std::function<bool()> opened;
  } cases[] = {
      {"mods", launcher_ui_open_mods_section_action(2), [] { return g_mods_tab == 2 && g_mods_row == 0 && g_mods_first == 0; }},
      {"controller", launcher_ui_open_controller_section_action(1),
       [] { return g_controller_section == 1 && g_controller_row == 0 && g_controller_scroll == 0 && !g_bar_focus; }},
  };
  for (const Case& c : cases) {
    g_nav_mode = 0;
    g_bar_focus = true;
    // Also reset on each pass, so the zeros the predicates look for must come from the action just
    // run.
    g_mods_row = g_mods_first = g_controller_row = g_controller_scroll = 4;
    c.action();
    EXPECT_EQ(g_nav_mode, 1) << c.name;
    EXPECT_TRUE(c.opened()) << c.name;
  }
  TestModel t([](ValethLauncherCHost& h, ValethLauncherCSettings&) { h.players = 4; });
  g_controller_section = g_controller_row = 3;
  g_nav_mode = 0;
  launcher_ui_row_open_config(t.m.get(), 2)();
  EXPECT_EQ(t.m->view, uint32_t(LAUNCHER_VIEW_CONTROLLER));
  EXPECT_EQ(t.m->capture_player, 2);
  EXPECT_EQ(g_controller_section, 0);
  EXPECT_EQ(g_controller_row, 0);
  EXPECT_EQ(g_nav_mode, 1);
  // The player changes from 2 to 0, so the camera review does not keep the player configured
  // before.
  launcher_ui_review_camera_action(t.m.get())();
  EXPECT_EQ(t.m->capture_player, 0);
  // These globals outlive the test, so they are put back for whatever runs next in the same
  // process.
  g_nav_mode = 0;
  g_mods_tab = g_mods_row = g_mods_first = g_controller_section = g_controller_row = g_controller_scroll = 0;
}

}  // namespace

namespace {

class HeldPad : public launcher_test::PagesTest {};

// A pad capture or a pad map-all started while the player's pad is held
// waits for its release; with the pad at rest, or a key map-all, it does
// not.
TEST_F(HeldPad, PadCapturesWaitForRelease) {
  test_support::VirtualPad pad(0x1234, 0x5690, "Held Pad");
  open();
  auto idle = [] {};
  h.frames(2, idle);
  LauncherModel* m = &h.model();
  // Uses the virtual pad's own instance id and GUID, which ties player 0 to the device whose
  // button is pressed below.
  launcher_model_set_source(m, 0, 2, int(pad.id()), "Held Pad", pad.guid().c_str());
  // The actions are built here with the pad at rest, yet the held cases must wait, so the pad's
  // state is read when the action runs, not when it is made.
  const struct {
    bool held;
    std::function<void()> start;
    bool waits;
  } cases[] = {
      {true, launcher_ui_pad_capture_action(m, 0, 3), true},
      {false, launcher_ui_pad_capture_action(m, 0, 3), false},
      {true, launcher_ui_map_all_action(m, 0, true), true},
      {true, launcher_ui_map_all_action(m, 0, false), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The button changes first and two frames then pass, so the new state has been processed
    // before the capture starts.
    pad.button(SDL_GAMEPAD_BUTTON_SOUTH, cases[i].held);
    h.frames(2, idle);
    // Cleared so that a value left by the previous case cannot pass for this one's result.
    m->capture_wait_release = 0;
    cases[i].start();
    EXPECT_TRUE(m->capture_active) << i;
    EXPECT_EQ(bool(m->capture_wait_release), cases[i].waits) << i;
    launcher_model_cancel_capture(m);
  }
  // Releases the button, as the last case leaves it held.
  pad.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
  h.frames(2, idle);
}

}  // namespace
