// The binding files the launcher shares with the running game: keys bound
// in the launcher reach the runtime's keyboard module, gamepad bindings its
// input.ini reader, and a binding changed in game shows in the launcher's
// labels.
#include <SDL3/SDL.h>

#include <string.h>

#include <memory>

#include "host/input/button_map.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "host/input_fixture.h"
#include "launcher/binds/binds_fixture.h"
#include "launcher/core/binds/launcher_binds.h"

// Writes bindings on one side, the launcher or the runtime, and reads them on the other, with
// files in one temporary folder as the channel. load() fills the launcher's model from that folder
// and runtime_load() makes the runtime read it, so the reading side has to load or refresh after
// the other has written. The comparison here lets the gamepad tests match whole source lists; it
// looks at kind and index alone.
static bool operator==(const ControllerSource& a, const ControllerSource& b) {
  return a.kind == b.kind && a.index == b.index;
}

namespace {

// One button has two row numbers: cross is 4 for the runtime and 6 in the launcher, where 6 would
// be square to the runtime. Passing the wrong constant tests another button without an error.
constexpr int kRuntimeCross = 4, kRuntimeSquare = 6;  // the runtime's own row order
constexpr int kStoreCross = 6;

class SharedBinds : public input_test::InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    binds_test::forget_stores();
    model_ = std::make_unique<LauncherModel>();
    memset(model_.get(), 0, sizeof(LauncherModel));
    profile_.code = "psx";
    model_->platform_info = &profile_;
    config_ = temp_dir() + "/config.ini";
    keybinds_ = temp_dir() + "/keybinds.ini";
  }
  void TearDown() override {
    // Runs while config_ and keybinds_ still exist, as the bind store was handed pointers into
    // them.
    binds_test::forget_stores();
    InputTest::TearDown();
  }
  LauncherModel* load() {
    launcher_binds_load(model_.get(), config_.c_str(), keybinds_.c_str());
    return model_.get();
  }
  void runtime_load() {
    testing::internal::CaptureStdout();
    psx_input_load_mapping((temp_dir() + "/corvane").c_str());
    testing::internal::GetCapturedStdout();
  }
  // Player 1 on a virtual gamepad; its GUID.
  std::string open_pad(input_test::VirtualPad& pad) {
    (void)pad;
    psx_input_configure_slot(0, "gamepad", 1, 3277);
    testing::internal::CaptureStdout();
    psx_input_open_player_gamepads();
    testing::internal::GetCapturedStdout();
    return psx_input_slot(0)->guid;
  }

 private:
  std::unique_ptr<LauncherModel> model_;
  LauncherPlatformProfile profile_{};
  std::string config_, keybinds_;
};

TEST_F(SharedBinds, AKeyBoundInTheLauncherDrivesTheRuntimesPad) {
  LauncherModel* m = load();
  launcher_binds_set_button_slot(m, 1, kStoreCross, 0, SDL_SCANCODE_Z);
  runtime_load();
  EXPECT_EQ(psx_keybinds_get_button(1, kRuntimeCross), SDL_SCANCODE_Z);
  EXPECT_EQ(psx_keybinds_get_button(1, kRuntimeSquare), 0);  // Z left square
  press(SDL_SCANCODE_Z);
  EXPECT_EQ(psx_keybinds_pad_word(input_test::g_keys, 1) & 0x4000u, 0u);  // active low: cross held
  press(SDL_SCANCODE_Z, false);
  EXPECT_NE(psx_keybinds_pad_word(input_test::g_keys, 1) & 0x4000u, 0u);

  // The runtime's own file, with its header, reads back in the launcher.
  psx_keybinds_set_button_alt(1, kRuntimeCross, SDL_SCANCODE_SPACE);
  psx_keybinds_save();
  // Without this the labels below could come from memory instead of the saved file.
  binds_test::forget_stores();
  m = load();
  // Label arrays count players from 0, while the setters count from 1.
  EXPECT_STREQ(m->key_labels[0][kStoreCross], "Z");
  EXPECT_STREQ(m->key_alt_labels[0][kStoreCross], "Space");
}

TEST_F(SharedBinds, APadBindingFromTheLauncherReachesTheRuntimesReader) {
  input_test::VirtualPad pad(0x1111, 0x0001, "Bound Pad");
  const std::string guid = open_pad(pad);
  ASSERT_FALSE(guid.empty());
  LauncherModel* m = load();
  // Both fields go in before the binding, which is filed under the player's GUID; kind 2 is a
  // gamepad.
  snprintf(m->settings_block.pad_guid[0], 40, "%s", guid.c_str());
  m->settings_block.source_kind[0] = 2;
  launcher_binds_set_pad_button(m, 1, kStoreCross, 1, SDL_GAMEPAD_BUTTON_NORTH, 0);
  runtime_load();
  EXPECT_EQ(psx_input_button_map_for_guid(guid.c_str())[kRuntimeCross].sources,
            (std::vector<ControllerSource>{{1, SDL_GAMEPAD_BUTTON_NORTH}}));
  // The default map still has south on cross: the binding belongs to one GUID and replaces the
  // source only there.
  EXPECT_EQ(psx_input_default_button_map()[kRuntimeCross].sources,
            (std::vector<ControllerSource>{{1, SDL_GAMEPAD_BUTTON_SOUTH}}));
}

TEST_F(SharedBinds, ABindingChangedInGameShowsInTheLauncher) {
  input_test::VirtualPad pad(0x2222, 0x0002, "Game Pad");
  LauncherModel* m = load();
  runtime_load();
  const std::string guid = open_pad(pad);
  snprintf(m->settings_block.pad_guid[0], 40, "%s", guid.c_str());
  m->settings_block.source_kind[0] = 2;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(psx_input_set_gamepad_binding(1, kRuntimeCross, 1, SDL_GAMEPAD_BUTTON_WEST, 1));
  testing::internal::GetCapturedStdout();
  std::ifstream in(temp_dir() + "/input.ini");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[mapping." + guid + "]\ndeadzone  = 10\nname_custom = 0\n"), std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("cross     = x\n"), std::string::npos);
  launcher_binds_refresh(m);
  EXPECT_STREQ(m->pad_labels[0][kStoreCross], "x");
  // Player 2 was given no gamepad, so its row still shows the default, south, labelled a.
  EXPECT_STREQ(m->pad_labels[1][kStoreCross], "a");
}

}  // namespace
