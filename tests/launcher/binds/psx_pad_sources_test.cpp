// The PlayStation players' gamepad sources: the per-frame sync that hands
// out connected or remembered gamepads and keeps their names, the launch
// preparation that writes each gamepad player's profile entry to input.ini,
// and the profile operations of the controller page.
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/binds_fixture.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"
#include "tests/launcher/psx_model_fixture.h"

namespace {

// Two ids that differ in their last eight characters, since a gamepad without a usable name is
// shown by those.
const char* const kGuidA = "03000000aaaaaaaa0000111122223333";
const char* const kGuidB = "03000000bbbbbbbb0000444455556666";

// Builds one entry of the connected list. Fields not set here are zero, and snprintf cuts a long
// name or GUID to the field and terminates it.
LauncherPadInfo pad(uint32_t id, const char* name, const char* guid) {
  LauncherPadInfo p{};
  p.instance_id = id;
  snprintf(p.name, sizeof p.name, "%s", name);
  snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

// Gives each test a model with eight players and freshly loaded binds. The profile store's
// input.ini lies in the same folder as keybinds.ini.
class PsxPadSources : public binds_test::BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    model_ = std::make_unique<LauncherModel>();
    launcher_test::init_psx_model(model_.get(), [](ValethLauncherCHost& host) {
      host.players = 8;
      host.input_sources_offered = 1;
    });
    m = model_.get();
    m->settings_block.multitap = 1;  // all eight players visible
    config_ = path("config.ini");
    keybinds_ = path("keybinds.ini");
    // The load call's output is captured and thrown away to keep the test log readable.
    testing::internal::CaptureStdout();
    launcher_binds_load(m, config_.c_str(), keybinds_.c_str());
    testing::internal::GetCapturedStdout();
    ini_ = path("input.ini");
  }
  // Source kind 2 is a gamepad. With the defaults the player has asked for one but has no GUID
  // yet, which is the state that sync and launch have to fill in. The player index counts from 0.
  void gamepad_player(int p, const char* guid = "", const char* name = nullptr, int id = 0) {
    launcher_model_set_source(m, p, 2, id, name, guid);
  }

  LauncherModel* m = nullptr;
  std::string ini_;

 private:
  std::unique_ptr<LauncherModel> model_;
  std::string config_, keybinds_;  // the bind store keeps the pointers
};

TEST_F(PsxPadSources, SyncHandsOutConnectedPads) {
  gamepad_player(0);
  gamepad_player(1);
  const LauncherPadInfo one[] = {pad(7, "Arcade Stick", kGuidA)};
  launcher_binds_sync_psx_pad_sources(m, one, 1);
  // The only pad is claimed by player 1; player 2 takes it all the same.
  for (int p : {0, 1}) {
    EXPECT_STREQ(m->settings_block.pad_guid[p], kGuidA) << p;
    EXPECT_EQ(m->pad_instance[p], 7u) << p;
    EXPECT_STREQ(m->pad_name[p], "Arcade Stick") << p;
  }
  // Unplugged: GUID and name stay, the instance goes.
  launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
  EXPECT_STREQ(m->settings_block.pad_guid[0], kGuidA);
  EXPECT_STREQ(m->pad_name[0], "Arcade Stick");
  EXPECT_EQ(m->pad_instance[0], 0u);
  // A pad SDL calls "Gamepad" never replaces a name.
  const LauncherPadInfo weak[] = {pad(9, "Gamepad", kGuidA)};
  // The same GUID returns with a new instance, so the instance is updated to 9 although the name
  // is refused.
  launcher_binds_sync_psx_pad_sources(m, weak, 1);
  EXPECT_STREQ(m->pad_name[0], "Arcade Stick");
  EXPECT_EQ(m->pad_instance[0], 9u);
  // Keyboard players are left alone.
  EXPECT_EQ(m->settings_block.source_kind[2], 0);
}

TEST_F(PsxPadSources, WithoutPadsAFreeStoredProfileIsTaken) {
  vui_psx_pad_binds_save_profile(ini_.c_str(), kGuidA, "Desk Pad", 0, 20);
  // The stored name is the general "Gamepad", so the player who gets this profile is shown the end
  // of the GUID instead.
  vui_psx_pad_binds_save_profile(ini_.c_str(), kGuidB, "Gamepad", 0, 20);
  gamepad_player(0, kGuidA, "Desk Pad");
  gamepad_player(1);
  // Player 1 already holds the first profile, so the second player gets the other one.
  launcher_binds_sync_psx_pad_sources(m, nullptr, 0);
  EXPECT_STREQ(m->settings_block.pad_guid[1], kGuidB);
  EXPECT_STREQ(m->pad_name[1], "Controller \xE2\x80\xA6" "55556666");
}

TEST_F(PsxPadSources, NamesFallBackToTheGuidsEnd) {
  const struct {
    const char* guid;
    const char* name;
  } cases[] = {{kGuidA, "Controller \xE2\x80\xA6" "22223333"}, {"abc", "Controller abc"}};
  for (const auto& c : cases) {
    gamepad_player(3, c.guid, "Gamepad");
    launcher_binds_hydrate_psx_pad_names(m);
    EXPECT_STREQ(m->pad_name[3], c.name);
  }
}

TEST_F(PsxPadSources, LaunchGivesEachPlayerAPadAndWritesTheProfiles) {
  gamepad_player(0);
  gamepad_player(1);
  // Above the limit on purpose: the profile written at launch has 100.
  m->settings_block.pad_deadzone[1] = 140;
  const LauncherPadInfo two[] = {pad(3, "Left Pad", kGuidA), pad(4, "Right Pad", kGuidB)};
  // With two pads for two players each gets its own, in the order of the list, and both profiles
  // are saved under the device's name, not marked as custom.
  launcher_binds_prepare_psx_launch(m, two, 2);
  EXPECT_STREQ(m->settings_block.pad_guid[0], kGuidA);
  EXPECT_STREQ(m->settings_block.pad_guid[1], kGuidB);
  EXPECT_EQ(m->pad_instance[1], 4u);
  char name[64] = "";
  vui_psx_pad_binds_name(ini_.c_str(), kGuidB, name, sizeof name);
  EXPECT_STREQ(name, "Right Pad");
  EXPECT_EQ(vui_psx_pad_binds_deadzone(ini_.c_str(), kGuidB), 100);
  EXPECT_EQ(vui_psx_pad_binds_name_is_custom(ini_.c_str(), kGuidB), 0);
  const std::string text = read("input.ini");
  EXPECT_NE(text.find(kGuidA), std::string::npos);
  EXPECT_NE(text.find("Left Pad"), std::string::npos);
}

TEST_F(PsxPadSources, ACustomNameOutlivesThePadsOwn) {
  gamepad_player(0, kGuidA, "Arcade Stick", 5);
  // Rename counts players from 1, so this is the player at index 0. Save and delete count the same
  // way.
  launcher_binds_rename_psx_gamepad(m, 1, "Lounge");
  EXPECT_STREQ(m->pad_name[0], "Lounge");
  const LauncherPadInfo one[] = {pad(5, "Arcade Stick", kGuidA)};
  launcher_binds_sync_psx_pad_sources(m, one, 1);
  EXPECT_STREQ(m->pad_name[0], "Lounge");
  launcher_binds_prepare_psx_launch(m, one, 1);
  // The custom mark has to survive the launch as well, which writes the profile again. An empty
  // GUID has no profile and answers 0.
  EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
  EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
  char name[64] = "";
  vui_psx_pad_binds_name(ini_.c_str(), kGuidA, name, sizeof name);
  EXPECT_STREQ(name, "Lounge");
}

TEST_F(PsxPadSources, DeletingASharedProfileMovesEveryUserToTheKeyboard) {
  gamepad_player(1, kGuidA, "Twin", 2);
  gamepad_player(3, kGuidA, "Twin", 3);
  gamepad_player(5, kGuidB, "Other", 4);
  launcher_binds_save_psx_gamepad(m, 2);
  ASSERT_EQ(launcher_binds_psx_known_count(), 1);
  // Player 2 is index 1. The profile is shared with index 3, so both lose the GUID and go to
  // source kind 1, while index 5 with another GUID keeps its pad.
  launcher_binds_delete_psx_gamepad(m, 2);
  for (int p : {1, 3}) {
    EXPECT_EQ(m->settings_block.source_kind[p], 1) << p;
    EXPECT_STREQ(m->settings_block.pad_guid[p], "") << p;
  }
  EXPECT_STREQ(m->settings_block.pad_guid[5], kGuidB);
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(PsxPadSources, ApplyingAProfileClampsThePlayerIndex) {
  vui_psx_pad_binds_save_profile(ini_.c_str(), kGuidA, "Stored", 0, 35);
  const struct {
    int index, player;
  } cases[] = {{9, 7}, {-1, 0}};
  // Unlike rename, this call counts players from 0. With eight players, 9 is limited to 7 and -1
  // to 0, and the stored name and dead zone land on that player.
  for (const auto& c : cases) {
    gamepad_player(c.player, kGuidA, "Gamepad");
    launcher_binds_apply_psx_pad_profile(m, c.index);
    EXPECT_EQ(m->settings_block.pad_deadzone[c.player], 35) << c.index;
    EXPECT_STREQ(m->pad_name[c.player], "Stored") << c.index;
  }
}

}  // namespace
