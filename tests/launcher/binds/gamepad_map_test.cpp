// The SNES GamepadMap lists and Controller.<GUID> profiles of config.ini,
// their wiring into the bind store, the per-frame SNES pad assignment and
// the N64 profile operations.
#include <string.h>

#include <memory>
#include <string>

#include "launcher/binds/binds_fixture.h"
#include "launcher/core/binds/gamepad_map.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/launcher_capture.h"

namespace {

// Checks how gamepad bindings and profiles are kept per player and per GUID, in config.ini for the
// SNES and in input.ini for the N64. A test loads a platform, gives a player a pad through the
// model, then edits and compares labels, list entries and file text. The load comes first because
// the list and profile readers take no path and work on the config.ini it named. The binding calls
// count players from 1, while launcher_model_set_source and entries() count from 0.
const char* const kGuid = "03000000aaaaaaaa0000111122223333";

using Entries = char[LAUNCHER_GAMEPAD_MAP_ENTRIES][LAUNCHER_GAMEPAD_MAP_ENTRY];

class GamepadMap : public binds_test::BindsTest {
 protected:
  LauncherModel* load(const char* code, const char* keybinds) {
    model_ = std::make_unique<LauncherModel>();
    memset(model_.get(), 0, sizeof(LauncherModel));
    profile_ = LauncherPlatformProfile{};
    profile_.code = code;
    model_->platform_info = &profile_;
    config_ = path("config.ini");
    keybinds_ = path(keybinds);
    testing::internal::CaptureStdout();
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    testing::internal::GetCapturedStdout();
    return model_.get();
  }
  // Joins the list with a bar after each entry, so one comparison covers both the names and their
  // positions, and an empty entry would show as two bars in a row.
  static std::string entries(int player) {
    Entries e;
    launcher_binds_read_gamepad_map(player, e);
    std::string s;
    for (auto& x : e) s += std::string(x) + "|";
    return s;
  }

 private:
  std::unique_ptr<LauncherModel> model_;
  LauncherPlatformProfile profile_{};
  std::string config_, keybinds_;
};

TEST_F(GamepadMap, ReadingTheList) {
  load("snes", "keybinds.ini");
  // A short list replaces only the first positions and the defaults fill the rest. The comment is
  // cut before the split at commas, so the Y behind the # never becomes a third entry; the space
  // inside "Dpad Up" stays.
  const struct {
    const char* file;
    int player;
    const char* entries;
  } cases[] = {
      {"", 0, "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|"},
      {"[gamepadmap]\ncontrols = A, B , C,D\n", 0, "A|B|C|D|Back|Start|B|A|Y|X|Lb|Rb|"},
      {"[GamepadMap]\nControlsP2 = Dpad Up ,X # a comment, Y\n", 1,
       "Dpad Up|X|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|"},
      {"[Other]\nControls = A\n[GamepadMap]\nControlsP2 = Y\n", 0,
       "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|"},
  };
  for (const auto& c : cases) {
    write("config.ini", c.file);
    EXPECT_EQ(entries(c.player), c.entries) << c.file;
  }
}

TEST_F(GamepadMap, CapturedEntriesAndLabels) {
  LauncherModel* m = load("snes", "keybinds.ini");
  launcher_model_set_source(m, 0, 2, 3, "Pad", kGuid);
  // The R row is launcher row 9, list position 11.
  launcher_binds_set_pad_button(m, 1, 9, 2, 5, 1);
  // Axis 5 is the right trigger, and pushed positive it is stored as R2. Only position 11 changes,
  // though the whole list is written out.
  EXPECT_EQ(entries(0), "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|R2|");
  EXPECT_STREQ(m->pad_labels[0][9], "R2");
  EXPECT_NE(read("config.ini").find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, R2"),
            std::string::npos);
  const std::string before = read("config.ini");
  launcher_binds_set_pad_button(m, 1, 9, 2, 5, -1);  // a negative trigger direction
  launcher_binds_set_pad_button(m, 1, 9, 2, 0, 1);   // a stick
  launcher_binds_set_pad_button(m, 1, 9, 1, 15, 0);  // beyond the named buttons
  // A refused capture must not touch the file at all, not even to write the same list again.
  EXPECT_EQ(read("config.ini"), before);
  launcher_binds_set_pad_button(m, 1, 10, 0, 0, 0);  // start, position 5
  EXPECT_STREQ(m->pad_labels[0][10], "(unbound)");
  launcher_binds_reset_player(m, 1);
  EXPECT_EQ(entries(0), "DpadUp|DpadDown|DpadLeft|DpadRight|Back|Start|B|A|Y|X|Lb|Rb|");
  // The list holds Lb, but the label shows L1: stored names and shown names differ.
  EXPECT_STREQ(m->pad_labels[0][8], "L1");

  const struct {
    const char* name;
    const char* label;
  } labels[] = {{"lB", "L1"}, {"RB", "R1"}, {"DpadLeft", "D-Pad Left"}, {"r3", "R3"}, {"GUIDE", "Guide"},
                {"Paddle1", "Paddle1"}};
  // Names match in any case, and one without a label of its own, such as Paddle1, is shown as it
  // stands.
  for (const auto& l : labels) {
    char out[32];
    launcher_binds_pad_button_label(l.name, out);
    EXPECT_STREQ(out, l.label) << l.name;
  }
}

TEST_F(GamepadMap, SnesProfiles) {
  LauncherModel* m = load("snes", "keybinds.ini");
  launcher_model_set_source(m, 1, 2, 3, "Pad", kGuid);
  m->settings_block.pad_deadzone[1] = 25;
  EXPECT_EQ(launcher_binds_snes_profile_exists(m, 2), 0);
  launcher_binds_save_snes_gamepad(m, 2);
  EXPECT_EQ(launcher_binds_snes_profile_exists(m, 2), 1);
  char value[64];
  ASSERT_EQ(launcher_binds_profile_value(kGuid, "deadzone", value, sizeof value), 1);
  EXPECT_STREQ(value, "25");
  launcher_binds_rename_snes_gamepad(m, 2, "Couch");
  ASSERT_EQ(launcher_binds_profile_value(kGuid, "NameCustom", value, sizeof value), 1);
  EXPECT_STREQ(value, "1");
  EXPECT_EQ(launcher_binds_profile_value("", "Name", value, sizeof value), 0);

  launcher_binds_delete_snes_gamepad(m, 2);
  const std::string text = read("config.ini");
  // The delete blanks the values and keeps the lines, so a profile's existence cannot be judged by
  // whether its lines are there.
  for (const char* line : {"Controls = \n", "Name = \n", "Deadzone = \n", "NameCustom = 0\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(launcher_binds_snes_profile_exists(m, 2), 0);
  // With no profile left the dead zone goes from 25 to the default 10, but the name in the model
  // stays.
  launcher_binds_apply_snes_pad_profile(m, 2);
  EXPECT_EQ(m->settings_block.pad_deadzone[1], 10);
  EXPECT_STREQ(m->pad_name[1], "Couch");
}

TEST_F(GamepadMap, TwoIdenticalPadsGiveOnlyPlayerOneAPad) {
  LauncherModel* m = load("snes", "keybinds.ini");
  m->settings_block.source_kind[0] = m->settings_block.source_kind[1] = 2;
  LauncherPadInfo pads[2] = {};
  for (int i = 0; i < 2; ++i) {
    // The twins share a GUID and differ only in instance and name, so the GUID cannot tell them
    // apart; player 1 gets the first, instance 10, and player 2 none.
    pads[i].instance_id = uint32_t(10 + i);
    snprintf(pads[i].name, sizeof pads[i].name, "Twin %d", i);
    snprintf(pads[i].guid, sizeof pads[i].guid, "%s", kGuid);
  }
  launcher_binds_hydrate_snes_pad_names(m, pads, 2);
  EXPECT_STREQ(m->settings_block.pad_guid[0], kGuid);
  EXPECT_EQ(m->pad_instance[0], 10u);
  EXPECT_STREQ(m->settings_block.pad_guid[1], "");
}

TEST_F(GamepadMap, N64Profiles) {
  LauncherModel* m = load("n64", "input.cfg");
  launcher_model_set_source(m, 1, 2, 3, "Gamepad", kGuid);
  launcher_model_set_source(m, 4, 2, 4, "Gamepad", kGuid);
  m->settings_block.pad_deadzone[1] = 300;
  launcher_binds_save_n64_gamepad(m, 2);
  EXPECT_STREQ(m->pad_name[1], "Controller \xE2\x80\xA6" "22223333");
  const std::string ini = path("input.ini");
  // The dead zone of 300 is saved as 100, the upper limit.
  EXPECT_EQ(vui_n64_pad_binds_deadzone(ini.c_str(), kGuid), 100);
  launcher_binds_rename_n64_gamepad(m, 2, "Lounge");
  EXPECT_EQ(vui_n64_pad_binds_name_is_custom(ini.c_str(), kGuid), 1);
  launcher_binds_delete_n64_gamepad(m, 2);
  // Both players used the deleted GUID, so both leave source kind 2, not just the one named in the
  // call.
  for (int p : {1, 4}) EXPECT_EQ(m->settings_block.source_kind[p], 1) << p;
  EXPECT_EQ(vui_n64_pad_binds_known_count(ini.c_str()), 0);
}

}  // namespace
