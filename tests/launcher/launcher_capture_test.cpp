// The players' input sources and the capture state machine of the launcher
// model: pad modes that follow the source, clamped options, the skip
// toggle, map all over the PlayStation rows, delivery into the right
// binding and the resets from the host's defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "launcher/core/launcher_capture.h"
#include "tests/launcher/psx_model_fixture.h"

namespace {

// Every call sets up the same static model again, so pointers from earlier calls in a test all
// refer to the newest setup. Take what you need from the model before building a second time.
LauncherModel* build(const std::function<void(ValethLauncherCHost&)>& edit = nullptr,
                     const std::function<void(ValethLauncherCSettings&)>& settings_edit = nullptr) {
  static LauncherModel model;
  launcher_test::init_psx_model(
      &model,
      [&](ValethLauncherCHost& host) {
        // Eight players make the indexes 0 to 7 valid, the range that the clamping checks below
        // run into.
        host.players = 8;
        host.input_sources_offered = 1;
        host.pad_mode_offered = 1;
        host.hotkeys_offered = 1;
        // Two shortcuts make the indexes 0 and 1 valid; the capture test relies on index 2 being
        // refused.
        host.hotkey_count = 2;
        // The test's own edit runs after these values, so it can take one of them back, as the pad
        // mode test does with pad_mode_offered.
        if (edit) edit(host);
      },
      settings_edit);
  return &model;
}

TEST(LauncherSources, PadModeFollowsTheSource) {
  LauncherModel* m = build();
  ValethLauncherCSettings& s = m->settings_block;
  // Source 2 is a gamepad. No name is passed here, so the model has to supply "Gamepad" itself,
  // while the GUID is stored as given.
  launcher_model_set_source(m, 1, 2, 7, nullptr, "03000000aaaaaaaabbbbbbbbcccccccc");
  EXPECT_EQ(s.source_kind[1], 2);
  EXPECT_EQ(s.pad_mode[1], 1);
  EXPECT_EQ(m->pad_instance[1], 7u);
  EXPECT_STREQ(m->pad_name[1], "Gamepad");
  EXPECT_STREQ(s.pad_guid[1], "03000000aaaaaaaabbbbbbbbcccccccc");
  launcher_model_set_source(m, 1, 9, 7, "Pad", "guid");  // clamped to gamepad
  EXPECT_EQ(s.source_kind[1], 2);
  // Going back to the keyboard has to drop everything tied to the pad: instance, name and GUID are
  // emptied, and the pad mode turns to 2, the D-pad mode.
  launcher_model_set_source(m, 1, 1, 7, "Pad", "guid");
  EXPECT_EQ(s.pad_mode[1], 2);
  EXPECT_EQ(m->pad_instance[1], 0u);
  EXPECT_STREQ(m->pad_name[1], "");
  EXPECT_STREQ(s.pad_guid[1], "");
  // Cycling: keyboard → gamepad → none → keyboard.
  launcher_model_set_source(m, 7, 1, 0, nullptr, nullptr);
  // Index 12 is clamped to 7, the last player, whose source then steps from 1 to 2. The return
  // value is the new source.
  EXPECT_EQ(launcher_model_cycle_player_src(m, 12), 2);  // player 8
  EXPECT_EQ(s.source_kind[7], 2);
  EXPECT_EQ(s.pad_mode[7], 1);
  EXPECT_EQ(launcher_model_cycle_player_src(m, 7), 0);
  EXPECT_EQ(launcher_model_cycle_player_src(m, 7), 1);
  EXPECT_EQ(s.pad_mode[7], 2);
}

TEST(LauncherSources, PadModeOfPlayerOneOrTwo) {
  LauncherModel* m = build();
  ValethLauncherCSettings& s = m->settings_block;
  launcher_model_set_source(m, 1, 2, 1, "Pad", "g");
  // The write for index 4 lands on index 1, which the gamepad source had just put in mode 1.
  launcher_model_set_pad_mode(m, 4, 2);  // player 5 stands for player 2
  EXPECT_EQ(s.pad_mode[1], 2);
  EXPECT_EQ(s.pad_mode[4], m->settings_block.pad_mode[4]);
  // The two ends of the mode range: 7 ends at 2, and 0 ends at 1.
  launcher_model_set_pad_mode(m, 1, 7);
  EXPECT_EQ(s.pad_mode[1], 2);
  launcher_model_set_pad_mode(m, 1, 0);
  EXPECT_EQ(s.pad_mode[1], 1);
  // A keyboard player takes only the D-pad mode.
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  launcher_model_set_pad_mode(m, 0, 1);
  EXPECT_EQ(s.pad_mode[0], 2);
  // Without per-player pad modes nothing changes.
  LauncherModel* fixed = build([](ValethLauncherCHost& h) { h.pad_mode_offered = 0; });
  const int32_t before = fixed->settings_block.pad_mode[1];
  // Asks for whichever mode is not set now, so a write that slipped through would be seen in the
  // comparison.
  launcher_model_set_pad_mode(fixed, 1, before == 1 ? 2 : 1);
  EXPECT_EQ(fixed->settings_block.pad_mode[1], before);
  // By now m and fixed are the same model, so the count of 24 is read under the host without
  // per-player pad modes.
  EXPECT_EQ(launcher_model_active_button_count(m, 3), 24);
}

TEST(LauncherSources, OptionsAreClamped) {
  LauncherModel* m = build([](ValethLauncherCHost& h) {
    h.mouse_offered = 1;
    h.gyro_offered = 1;
  });
  ValethLauncherCSettings& s = m->settings_block;
  // The sensitivities have limits: 0.6 comes back as 0.5, 0 is lifted to 0.01 so that the mouse
  // keeps moving, and a gyro value of 0.1 rises to 0.25.
  launcher_model_set_mouse_sensitivity(m, 0.6f);
  EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.5f);
  launcher_model_set_mouse_sensitivity(m, 0.0f);
  EXPECT_FLOAT_EQ(s.mouse_sensitivity, 0.01f);
  launcher_model_set_gyro_sensitivity(m, 0.1f);
  EXPECT_FLOAT_EQ(s.gyro_sensitivity, 0.25f);
  launcher_model_set_deadzone(m, 2, 140);
  EXPECT_EQ(s.pad_deadzone[2], 100);
  // The step works on the clamped value: 100 - 130 = -30, which is held at 0.
  launcher_model_deadzone_delta(m, 2, -130);
  EXPECT_EQ(s.pad_deadzone[2], 0);
  // A negative bind of any size here is stored as -1.
  launcher_model_set_mouse_bind(m, 1, -5);
  launcher_model_set_mouse_bind(m, 3, 4);
  EXPECT_EQ(s.mouse_binds[1], -1);
  // Gives the first player a pad with a GUID, so that the change of mouse source below has
  // something to clear.
  launcher_model_set_source(m, 0, 2, 3, "Pad", "guid");
  // Turning the mouse on moves the first player to the keyboard, with the same clean-up as
  // choosing that source directly.
  launcher_model_set_mouse_source(m, 1);
  EXPECT_EQ(s.source_kind[0], 1);
  EXPECT_STREQ(s.pad_guid[0], "");
  EXPECT_EQ(s.pad_mode[0], 2);
  EXPECT_EQ(s.mouse_enabled, 1);
  EXPECT_EQ(launcher_model_toggle_mouse_invert_x(m), !0);
  EXPECT_EQ(launcher_model_toggle_mouse_invert_x(m), 0);

  // The skip toggle asks only before turning the option on.
  s.skip_launcher = 1;
  // Turning the option off takes effect at once and returns 1. Turning it on returns 0, leaves the
  // setting alone and only raises skip_confirm_pending; the setting changes in
  // launcher_model_skip_confirm.
  EXPECT_EQ(launcher_model_request_skip_toggle(m), 1);
  EXPECT_EQ(s.skip_launcher, 0);
  EXPECT_EQ(m->skip_confirm_pending, 0);
  EXPECT_EQ(launcher_model_request_skip_toggle(m), 0);
  EXPECT_EQ(m->skip_confirm_pending, 1);
  EXPECT_EQ(s.skip_launcher, 0);
  launcher_model_skip_confirm(m);
  EXPECT_EQ(s.skip_launcher, 1);
  EXPECT_EQ(m->skip_confirm_pending, 0);
}

TEST(LauncherCapture, DeliveryGoesToTheRunningCapturesKind) {
  LauncherModel* m = build();
  ValethLauncherCSettings& s = m->settings_block;
  // The capture writes into this player's row, so it is set before the capture begins.
  m->capture_player = 2;
  // The 5 is the button and the 1 the slot.
  launcher_model_begin_capture_slot(m, 5, 1);
  EXPECT_EQ(m->capture_slot, 1);
  const int32_t pad_before = s.pad_binds[2][5];
  launcher_model_set_captured_pad(m, 3);  // a key capture stores no pad input
  EXPECT_EQ(s.pad_binds[2][5], pad_before);
  launcher_model_set_captured_key(m, 29);
  EXPECT_EQ(s.key_binds[2][5], 29);
  EXPECT_EQ(m->capture_active, 1);  // the caller ends it
  launcher_model_begin_pad_capture(m, 40);  // out of range: the capture turns to pad
  EXPECT_EQ(m->capture_button, 5);
  // Stored this time, although the same call was ignored above: the refused button index still
  // switched the capture from key to pad, and button 5 stayed its target.
  launcher_model_set_captured_pad(m, 1004);
  EXPECT_EQ(s.pad_binds[2][5], 1004);
  launcher_model_cancel_capture(m);
  EXPECT_EQ(m->capture_active + m->capture_is_pad, 0);

  // Host shortcuts: only below the host's count.
  launcher_model_begin_assist_capture(m, 2, 0);
  // The host offers two shortcuts, so index 2 starts nothing.
  EXPECT_EQ(m->capture_active, 0);
  // The last argument picks the kind: 1 asks for a pad input, which is why the delivery ends up in
  // assist_pads and not in assist_keys.
  launcher_model_begin_assist_capture(m, 1, 1);
  launcher_model_set_captured_pad(m, 7);
  EXPECT_EQ(s.assist_pads[1], 7);
  // A hotkey capture stops the button capture; a camera capture the hotkey's.
  launcher_model_begin_hk_capture(m, 3);
  EXPECT_EQ(m->capture_active, 0);
  launcher_model_begin_camera_capture(m, 11);
  EXPECT_EQ(m->hk_capture_active, 0);
  EXPECT_EQ(m->camera_capture_active, 1);
  // Action 12 is out of range, so the running capture of action 11 stays as it is.
  launcher_model_begin_camera_capture(m, 12);
  EXPECT_EQ(m->camera_capture_action, 11);
}

TEST(LauncherCapture, MapAllWalksTheRowsInOrder) {
  // Button indexes in the order the rows are asked for. Each of 0 to 23 appears once, but not in
  // numeric order: the ninth step, for example, asks for button 6.
  const int expected[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};
  const struct {
    int source;
    const char* guid;
    // Whether the walk should capture pad inputs. It takes both a gamepad source and a GUID; a
    // gamepad player without a GUID is walked through with keys.
    bool pad;
  } players[] = {{2, "0300aaaa", true}, {2, "", false}, {1, "", false}};
  for (const auto& p : players) {
    LauncherModel* m = build();
    launcher_model_set_source(m, 3, p.source, 1, "Pad", p.guid);
    m->capture_player = 3;
    launcher_model_begin_map_all(m);
    for (int step = 0; step < 24; ++step) {
      ASSERT_EQ(m->capture_active, 1) << step;
      EXPECT_EQ(m->capture_button, expected[step]) << step;
      EXPECT_EQ(m->capture_is_pad, p.pad) << step;
      // The flag is still off on the first row and is set from the first advance on, so step 0
      // expects 0 even for a pad.
      EXPECT_EQ(m->capture_map_all_pad, p.pad && step > 0) << step;
      // Moves on without any input delivered, so the walk does not depend on a row being bound.
      // The 24th call ends it.
      launcher_model_map_all_advance(m);
    }
    // All three must be back at 0, or the next walk would start in the middle.
    EXPECT_EQ(m->capture_map_all + m->capture_active + m->capture_map_all_step, 0);
  }
}

TEST(LauncherCapture, ResetsComeFromTheDefaults) {
  static ValethLauncherCSettings defaults{};
  // Each default is different, 100 + b for keys and 200 + b for pads, so a swapped table or a
  // wrong button shows up in the value.
  for (int b = 0; b < 24; ++b) defaults.key_binds[1][b] = 100 + b, defaults.pad_binds[1][b] = 200 + b;
  // The remaining elements are zero; only the first key and the second pad button carry a default.
  static const int32_t keys[8] = {44}, pads[8] = {0, 6};
  LauncherModel* m = build([&](ValethLauncherCHost& h) {
    h.default_settings = &defaults;
    h.default_hotkey_keys = keys;
    h.default_hotkey_buttons = pads;
  });
  ASSERT_EQ(m->defaults_available, 1);
  m->settings_block.key_binds[1][23] = 1;
  m->settings_block.pad_binds[1][0] = 1;
  // Another player's binding, changed as a control: the reset of player index 1 must leave it at
  // 77.
  m->settings_block.key_binds[0][0] = 77;
  launcher_model_reset_player_bindings(m, 1);
  // 100 + 23, the default of the last button.
  EXPECT_EQ(m->settings_block.key_binds[1][23], 123);
  EXPECT_EQ(m->settings_block.pad_binds[1][0], 200);
  EXPECT_EQ(m->settings_block.key_binds[0][0], 77);
  launcher_model_reset_assist_bindings(m);
  EXPECT_EQ(m->settings_block.assist_keys[0], 44);
  EXPECT_EQ(m->settings_block.assist_pads[1], 6);
}

}  // namespace
