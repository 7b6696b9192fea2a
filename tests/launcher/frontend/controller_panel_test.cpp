// The controller panel in the harness, with SDL virtual gamepads and a
// gamepad profile store written by the test: card columns by width, the
// source list (stored, own and connected pads, a pad another player uses),
// the pad picture and pad modes by source, choosing a gamepad with its
// stored profile, the host's controller page flag, the status dot and the
// netplay player number of a host's lobby table.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "dash_fixture.h"
#include "launcher/core/binds/pad_profiles.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/pages/controller/controller_panel.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "screen_pixels.h"
#include "support/virtual_pad.h"

namespace {

using launcher_test::child_window;
using launcher_test::drawn_in_colour;
using launcher_test::drawn_with_texture;
using launcher_test::make_texture;
using launcher_test::PagesTest;
using launcher_test::TestHost;

class ControllerPanel : public PagesTest {
 protected:
  // A PlayStation host of players players with the multitap on and the
  // per-player pad modes offered.
  void open_players(int players, int width = 700, int height = 700) {
    open(width, height, [&](TestHost& t) {
      t.host.players = players;
      t.host.pad_mode_offered = 1;
      t.settings.multitap = players > 2;
    });
  }
  // The panel in an area exactly width wide (a plain child has no padding).
  std::function<void()> panel_in(float width) {
    return [this, width] {
      if (ImGui::BeginChild("area", ImVec2(width, 0.0f))) launcher_ui_controller_panel(&h.model(), h.theme);
      ImGui::EndChild();
    };
  }
  std::function<void()> page = panel_in(640.0f);
  // Opens player's source combo.
  void open_sources(int player) {
    ImGuiWindow* card = child_window("player" + std::to_string(player));
    ASSERT_NE(card, nullptr);
    ImVec2 lo, hi;
    ASSERT_TRUE(h.item_rect_in(card->Name, "##src", &lo, &hi));
    h.click_in_page(ImVec2((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f), page);
  }
  void store_profile(const std::string& guid, const char* name, bool custom, int deadzone) {
    vui_psx_pad_binds_save_profile(launcher_binds_psx_input_ini(), guid.c_str(), name, custom, deadzone);
  }
};

TEST_F(ControllerPanel, CardsFillColumnsOfTheWidth) {
  const struct {
    float width;
    int players, game_players_override;
    int columns;
    float card;
  } cases[] = {
      {640, 4, -1, 2, 312},   // floor(656 / 316) = 2
      {960, 4, -1, 3, 309.33f},
      {299, 4, -1, 1, 299},
      {640, 1, -1, 1, 640},
      {640, 2, 0, 1, 640},    // a count of 0 still draws one card
  };
  for (const auto& c : cases) {
    open_players(c.players, int(c.width) + 40);
    if (c.game_players_override >= 0) h.model().game_players = c.game_players_override;
    page = panel_in(c.width);
    h.frames(3, page);
    const int drawn = c.game_players_override == 0 ? 1 : c.players;
    for (int i = 0; i < drawn; ++i) {
      ImGuiWindow* card = child_window("pc" + std::to_string(i));
      ASSERT_NE(card, nullptr) << c.width << " card " << i;
      EXPECT_NEAR(card->Size.x, c.card, 0.5f) << c.width << " card " << i;
      ImGuiWindow* first = child_window("pc" + std::to_string(i - i % c.columns));
      if (i % c.columns) {
        EXPECT_EQ(card->Pos.y, first->Pos.y) << c.width << " card " << i;
        EXPECT_NEAR(card->Pos.x, first->Pos.x + (c.card + 16.0f) * float(i % c.columns), 1.0f);  // whole pixels
      } else if (i > 0) {
        ImGuiWindow* above = child_window("pc" + std::to_string(i - c.columns));
        EXPECT_EQ(card->Pos.x, above->Pos.x);
        EXPECT_GT(card->Pos.y, above->Pos.y + above->Size.y) << c.width << " card " << i;
      }
    }
    EXPECT_EQ(child_window("pc" + std::to_string(drawn)), nullptr) << c.width;
    h.close();
  }
}

TEST_F(ControllerPanel, HostControllerPageFlagEmptiesThePanel) {
  open_players(2);
  h.model().hide_bindings = 1;
  h.frames(2, page);
  EXPECT_EQ(child_window("pc0"), nullptr);
  EXPECT_EQ(child_window("player0"), nullptr);
}

TEST_F(ControllerPanel, SourceListOfStoredOwnAndConnectedPads) {
  open_players(2);
  test_support::VirtualPad couch(0x2468, 0x0301, "Couch Pad");
  test_support::VirtualPad plain(0x2468, 0x0302, "Gamepad");
  store_profile("abc123", "Gamepad", false, 20);         // unplugged
  store_profile(couch.guid(), "Living Room", true, 30);  // custom name kept
  h.frames(2, page);

  LauncherSourceCandidate list[LAUNCHER_SOURCE_CANDIDATES];
  ASSERT_EQ(launcher_ui_source_candidates(&h.model(), 0, list), 3);
  EXPECT_STREQ(list[0].name, "Controller");
  EXPECT_FALSE(list[0].connected);
  EXPECT_EQ(list[0].instance_id, 0u);
  EXPECT_STREQ(list[1].name, "Living Room");
  EXPECT_TRUE(list[1].connected);
  EXPECT_EQ(list[1].instance_id, uint32_t(couch.id()));
  EXPECT_EQ(list[2].guid, plain.guid());
  EXPECT_STREQ(list[2].name, "Controller");  // "Gamepad" from SDL

  // Player 1 takes the couch pad: player 0 sees it greyed out and cannot
  // take it.
  launcher_model_set_source(&h.model(), 1, 2, int(couch.id()), "Couch Pad", couch.guid().c_str());
  ASSERT_EQ(launcher_ui_source_candidates(&h.model(), 0, list), 3);
  EXPECT_TRUE(list[1].in_use);
  EXPECT_FALSE(list[0].in_use || list[2].in_use);
  open_sources(0);
  EXPECT_GT(h.item_centre("Controller (disconnected)").x, 0);
  h.click_item("Living Room", page);
  EXPECT_NE(h.model().settings_block.source_kind[0], 2);

  // A player beyond the visible count blocks nothing.
  launcher_model_set_source(&h.model(), 1, 0, 0, nullptr, nullptr);
  launcher_model_set_source(&h.model(), 3, 2, int(couch.id()), "Couch Pad", couch.guid().c_str());
  ASSERT_EQ(launcher_ui_source_candidates(&h.model(), 0, list), 3);
  EXPECT_FALSE(list[1].in_use);
}

// A profile stored as "Gamepad" has no name of its own: the store shows it
// as "Controller" and, for a GUID of 8 characters or more, its last 8.
TEST_F(ControllerPanel, UnpluggedStoredPadIsListedAsDisconnectedAndCanBeChosen) {
  const struct {
    std::string guid;
    std::string label;
  } cases[] = {
      {"abc123", "Controller (disconnected)"},
      {"03000000aaaa0000bbbb0000cafe0000", "Controller \xE2\x80\xA6" "cafe0000 (disconnected)"},
  };
  for (const auto& c : cases) {
    open_players(1);
    store_profile(c.guid, "Gamepad", false, 25);
    h.frames(2, page);
    LauncherSourceCandidate list[LAUNCHER_SOURCE_CANDIDATES];
    ASSERT_EQ(launcher_ui_source_candidates(&h.model(), 0, list), 1);
    EXPECT_EQ(std::string(list[0].name) + " (disconnected)", c.label);
    open_sources(0);
    h.click_item(c.label, page);
    const ValethLauncherCSettings& s = h.model().settings_block;
    EXPECT_EQ(s.source_kind[0], 2) << c.guid;
    EXPECT_EQ(s.pad_guid[0], c.guid);
    EXPECT_EQ(h.model().pad_instance[0], 0u);
    EXPECT_EQ(s.pad_deadzone[0], 25);
    h.close();
  }
}

// With the mouse offered, player 1 chooses the keyboard with or without
// it; the other players have one keyboard entry.
TEST_F(ControllerPanel, KeyboardEntriesWithTheMouse) {
  open(700, 700, [](TestHost& t) {
    t.host.players = 2;
    t.host.mouse_offered = 1;
  });
  const ValethLauncherCSettings& s = h.model().settings_block;
  h.frames(2, page);
  open_sources(0);
  h.click_item("Keyboard + Mouse", page);
  EXPECT_EQ(s.source_kind[0], 1);
  EXPECT_EQ(s.mouse_enabled, 1);
  open_sources(0);
  h.click_item("Keyboard", page);
  EXPECT_EQ(s.source_kind[0], 1);
  EXPECT_EQ(s.mouse_enabled, 0);
  open_sources(1);
  EXPECT_LT(h.item_centre("Keyboard + Mouse").x, 0);
  h.click_item("Keyboard", page);
  EXPECT_EQ(s.source_kind[1], 1);
  open_sources(1);
  h.click_item("None", page);
  EXPECT_EQ(s.source_kind[1], 0);
}

TEST_F(ControllerPanel, NoGamepadEntryWhenNothingIsKnownOrConnected) {
  open_players(1);
  h.frames(2, page);
  launcher_model_set_source(&h.model(), 0, 1, 0, nullptr, nullptr);
  open_sources(0);
  EXPECT_GT(h.item_centre("(no gamepad connected)").x, 0);
  h.click_item("(no gamepad connected)", page);
  EXPECT_EQ(h.model().settings_block.source_kind[0], 1);  // unchanged: the keyboard
}

TEST_F(ControllerPanel, KeyboardPlaysTheDigitalPadUntilAGamepadIsChosen) {
  open_players(1);
  const LauncherTexture saved[3] = {g_tex_pad, g_tex_pad_analog, g_tex_pad_digital};
  g_tex_pad = make_texture(h.folder, "pad.tga", 12, 8, 0xff202020);
  g_tex_pad_analog = make_texture(h.folder, "analog.tga", 12, 8, 0xff2020c0);
  g_tex_pad_digital = make_texture(h.folder, "digital.tga", 12, 8, 0xffc02020);
  test_support::VirtualPad pad(0x2468, 0x0303, "Sofa Pad");
  store_profile(pad.guid(), "Sofa Pad", false, 42);

  launcher_model_set_source(&h.model(), 0, 1, 0, nullptr, nullptr);
  h.frames(3, page);
  EXPECT_TRUE(drawn_with_texture(g_tex_pad_digital.id).found);
  EXPECT_FALSE(drawn_with_texture(g_tex_pad_analog.id).found);
  ASSERT_EQ(h.model().settings_block.pad_mode[0], 2);
  h.click_item("Analog", page);  // locked for the keyboard
  EXPECT_EQ(h.model().settings_block.pad_mode[0], 2);

  open_sources(0);
  h.click_item("Sofa Pad", page);
  const ValethLauncherCSettings& s = h.model().settings_block;
  ASSERT_EQ(s.source_kind[0], 2);
  EXPECT_EQ(s.pad_guid[0], pad.guid());
  EXPECT_EQ(h.model().pad_instance[0], uint32_t(pad.id()));
  EXPECT_EQ(s.pad_deadzone[0], 42);  // the stored profile's
  h.click_item("D-Pad", page);
  EXPECT_EQ(s.pad_mode[0], 2);
  h.click_item("Analog", page);
  EXPECT_EQ(s.pad_mode[0], 1);
  h.frames(2, page);
  EXPECT_TRUE(drawn_with_texture(g_tex_pad_analog.id).found);
  EXPECT_FALSE(drawn_with_texture(g_tex_pad_digital.id).found);

  for (LauncherTexture* t : {&g_tex_pad, &g_tex_pad_analog, &g_tex_pad_digital}) launcher_texture_free(t);
  g_tex_pad = saved[0];
  g_tex_pad_analog = saved[1];
  g_tex_pad_digital = saved[2];
}

TEST_F(ControllerPanel, StatusDotFilledWhenConnectedOutlinedWhenNotAssigned) {
  open_players(4);
  launcher_model_set_source(&h.model(), 0, 1, 0, nullptr, nullptr);
  launcher_model_set_source(&h.model(), 1, 0, 0, nullptr, nullptr);
  // Into the working folder, to be looked at.
  const std::string png = "controller_panel.png";
  h.frames(2, page);
  h.frame(page, 0.0f, png);
  const LauncherTheme& th = *h.theme;
  const struct {
    int player;
    const LauncherColor& colour;
    bool filled;
  } cases[] = {{0, th.success, true}, {1, th.text_dim, false}};
  for (const auto& c : cases) {
    ImGuiWindow* card = child_window("player" + std::to_string(c.player));
    ASSERT_NE(card, nullptr);
    ImVec2 lo, hi;
    ASSERT_TRUE(h.item_rect_in(card->Name, "Configure", &lo, &hi));
    // The dot is the leftmost thing drawn in its colour right of the button.
    const auto drawn = drawn_in_colour(c.colour, ImVec2(hi.x, lo.y), ImVec2(card->Pos.x + card->Size.x, hi.y));
    ASSERT_TRUE(drawn.found) << c.player;
    const ImVec2 centre(drawn.min.x + 5.5f, (lo.y + hi.y) * 0.5f);
    const uint32_t at_centre = launcher_test::screenshot_pixel(png, centre);
    const uint32_t want = (uint32_t(c.colour.r * 255 + 0.5f) << 16) | (uint32_t(c.colour.g * 255 + 0.5f) << 8) |
                          uint32_t(c.colour.b * 255 + 0.5f);
    EXPECT_EQ(at_centre == want, c.filled) << c.player << std::hex << " " << at_centre << " " << want;
  }
}

// A lobby service that knows a session or a list of members.
struct FakeLobby {
  int session_seat = -1;  // no session when negative
  const char* service_name = "";
  std::vector<LobbyMember> members;
};

TEST(ControllerNetplay, PlayerNumberFromTheLobbyTable) {
  static FakeLobby lobby;
  ValethLauncherCNetOps ops{};
  ops.user_data = &lobby;
  ops.take_session = [](void* u, ValethLauncherCNetSession* out) {
    const auto* l = static_cast<FakeLobby*>(u);
    if (l->session_seat < 0) return 0;
    out->started = 1;
    out->local_seat = l->session_seat;
    return 1;
  };
  ops.player_name = [](void* u) { return static_cast<FakeLobby*>(u)->service_name; };
  ops.member_count = [](void* u) { return int(static_cast<FakeLobby*>(u)->members.size()); };
  ops.member_at = [](void* u, int i, LobbyMember* out, int) {
    *out = static_cast<FakeLobby*>(u)->members[size_t(i)];
    return 1;
  };
  auto member = [](int slot, const char* name) {
    LobbyMember row{};
    row.slot = slot;
    snprintf(row.name, sizeof row.name, "%s", name);
    return row;
  };
  const struct {
    bool with_ops;
    int session_seat;
    const char *local_name, *service_name;
    std::vector<LobbyMember> members;
    int number;
  } cases[] = {
      {false, 2, "Ann", "", {}, 1},                                   // no table: 1
      {true, 2, "Ann", "", {member(0, "Ann")}, 3},                    // the session's seat
      {true, -1, "Ann", "", {member(0, "Bob"), member(3, "Ann")}, 4},  // the member's seat
      {true, -1, "Ann", "", {member(0, "Bob"), member(-1, "Ann")}, 2},  // seatless: its index
      {true, -1, "", "Cy", {member(0, "Ann"), member(5, "Cy")}, 6},    // the service's name
      {true, -1, "Dee", "", {member(0, "Ann")}, 1},                   // not a member
      {true, -1, "", "", {member(0, "")}, 1},                         // no name at all
  };
  for (const auto& c : cases) {
    LauncherModel m{};
    m.netplay_enabled = 1;
    m.netplay_ops = c.with_ops ? &ops : nullptr;
    snprintf(m.settings_block.player_name, sizeof m.settings_block.player_name, "%s", c.local_name);
    lobby.session_seat = c.session_seat;
    lobby.service_name = c.service_name;
    lobby.members = c.members;
    EXPECT_EQ(launcher_ui_netplay_player_number(&m), c.number) << c.local_name << "/" << c.service_name;
  }
  LauncherModel off{};
  off.netplay_ops = &ops;  // netplay not enabled
  EXPECT_EQ(launcher_ui_netplay_player_number(&off), 1);
}

}  // namespace
