// The secondary driver's dialog run over the scripted lobby service: Join
// Direct and Join Lobby with their results, Network Settings' file and
// Cancel, the moderation list's Remove and the confirmations that close by
// themselves.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "fake_netplay.h"
#include "launcher/core/util/moderation.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/views/drivers/secondary_dialogs.h"
#include "pages_fixture.h"

namespace {

using launcher_test::FakeNetplay;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Draws the dialogs on the harness's model with a fake lobby service behind it. The tests set the
// model's open flags, let frames run, click, and then read the model, the recorded calls and the
// drawn text.
class SecondaryDialogs : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 700);
    launcher_ui_netplay_reset();
    net.install(h.model());
  }
  void TearDown() override {
    // Detached before the base teardown, which so runs on a model without a service; net itself is
    // destroyed only after TearDown.
    h.model().netplay_ops = nullptr;
    h.model().netplay_enabled = 0;
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  // More than one frame, because an ImGui popup is opened and laid out before its items can be
  // clicked.
  void settle() { h.frames(3, page); }
  const std::function<void()> page = [this] { launcher_ui_secondary_dialogs(&h.model(), h.theme); };
  FakeNetplay net;
};

TEST_F(SecondaryDialogs, JoinDirectChecksThePortAndReportsResults) {
  snprintf(m().direct_host, sizeof m().direct_host, "10.0.0.5");
  // 0 and 65536 lie just outside 1..65535, "7a" starts with a digit but is no number, and "" has
  // none. The one accepted port comes last, so its call is the one left in net.calls after the
  // loop.
  const struct {
    const char* port;
    bool enabled;
  } ports[] = {{"0", false}, {"65536", false}, {"7a", false}, {"", false}, {"65535", true}};
  for (const auto& p : ports) {
    SCOPED_TRACE(p.port);
    net.calls.clear();
    snprintf(m().direct_port, sizeof m().direct_port, "%s", p.port);
    m().join_direct_open = 1;
    settle();
    h.click_item("Join Direct", page);
    EXPECT_EQ(net.calls_of("join_lobby").size(), p.enabled ? 1u : 0u);
  }
  // rfind from position 0 is a prefix test. The space at the end makes sure the port ends there.
  EXPECT_EQ(net.calls_of("join_lobby")[0].rfind("join_lobby lan:10.0.0.5:65535 ", 0), 0u) << net.calls_of("join_lobby")[0];

  // A negative result keeps the dialog open with its own message; 0 closes it and clears the
  // status. The success row is last, as the checks after the loop read the lobby it leaves in the
  // model.
  const struct {
    int result, players;
    const char* status;
    bool closes;
  } results[] = {
      {-2, 2, "Incorrect password.", false},
      {-3, 2,
       "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the firewall "
       "allows the game port.",
       false},
      {-1, 2, "Could not join (lobby full, already started, or game/version mismatch).", false},
      {0, 12, "", true},
  };
  snprintf(m().direct_port, sizeof m().direct_port, "7777");
  for (const auto& r : results) {
    SCOPED_TRACE(r.result);
    net.join_result = r.result;
    m().game_players = r.players;
    m().join_direct_open = 1;
    settle();
    h.click_item("Join Direct", page);
    EXPECT_STREQ(m().netplay_status, r.status);
    EXPECT_EQ(m().join_direct_open == 0, r.closes);
  }
  EXPECT_TRUE(m().lan_lobby);
  EXPECT_STREQ(m().lobby_address, "10.0.0.5:7777");
  // The last row asked for 12 players, which is capped at 8 seats.
  EXPECT_EQ(m().lobby_max_players, 8);
  settle();
  EXPECT_EQ(open_popup(), "");

  // With netplay off the button works and nothing happens.
  m().netplay_enabled = 0;
  // Set by the successful join above; cleared so the check below shows that this click does not
  // set it.
  m().lan_lobby = 0;
  net.calls.clear();
  m().join_direct_open = 1;
  settle();
  h.click_item("Join Direct", page);
  EXPECT_TRUE(net.calls.empty());
  EXPECT_TRUE(m().join_direct_open);
  EXPECT_FALSE(m().lan_lobby);
}

TEST_F(SecondaryDialogs, JoinLobbySeatsAndErrors) {
  net.lobbies = {FakeNetplay::lobby("online-1", 0, true)};
  m().lobby_selected = 0;
  // Seats are held within 2..8: 1 player is raised to 2, and 12 are lowered to 8.
  const struct {
    int players, seats;
  } cases[] = {{1, 2}, {12, 8}};
  for (const auto& c : cases) {
    m().game_players = c.players;
    m().join_lobby_open = 1;
    settle();
    h.click_item("Join", page);
    EXPECT_EQ(m().lobby_max_players, c.seats);
    EXPECT_FALSE(m().join_lobby_open);
  }
  // -3 and -1 have other texts here than in Join Direct.
  const struct {
    int result;
    const char* status;
  } failures[] = {{-2, "Incorrect password."},
                  {-3, "No LAN/Direct IP lobby at that address."},
                  {-1, "Could not join lobby."}};
  for (const auto& f : failures) {
    net.join_result = f.result;
    m().join_lobby_open = 1;
    settle();
    h.click_item("Join", page);
    EXPECT_STREQ(m().netplay_status, f.status);
    EXPECT_TRUE(m().join_lobby_open);
    // The status must be drawn in the frame, not just stored in the model.
    EXPECT_TRUE(has(page_text(h, page), f.status));
  }
}

// The list is refreshed while the password prompt is up: Join goes to the
// lobby the prompt was opened for, wherever it now sits, or says it left.
TEST_F(SecondaryDialogs, JoinLobbyFindsThePromptedLobbyAfterARefresh) {
  net.lobbies = {FakeNetplay::lobby("locked-a", 4, true), FakeNetplay::lobby("open-b", 4)};
  m().lobby_selected = 0;
  // A locked lobby is not joined at once; this opens the password prompt.
  launcher_ui_netplay_join_lobby(&m());
  ASSERT_TRUE(m().join_lobby_open);
  snprintf(m().join_password, sizeof m().join_password, "pw");
  // The two swap places while lobby_selected was set to 0, so a join by index would go to open-b.
  net.lobbies = {FakeNetplay::lobby("open-b", 4), FakeNetplay::lobby("locked-a", 4, true)};
  settle();
  h.click_item("Join", page);
  ASSERT_EQ(net.calls_of("join_lobby").size(), 1u);
  EXPECT_EQ(net.calls_of("join_lobby")[0].rfind("join_lobby locked-a [pw] ", 0), 0u) << net.calls_of("join_lobby")[0];
  EXPECT_FALSE(m().join_lobby_open);

  // locked-a now sits at index 1.
  m().lobby_selected = 1;
  launcher_ui_netplay_join_lobby(&m());
  ASSERT_TRUE(m().join_lobby_open);
  net.calls.clear();
  // Index 1 is still valid but holds open-c, so joining by index would enter the wrong lobby
  // instead of reporting that it left.
  net.lobbies = {FakeNetplay::lobby("open-b", 4), FakeNetplay::lobby("open-c", 4)};
  settle();
  h.click_item("Join", page);
  EXPECT_TRUE(net.calls_of("join_lobby").empty());
  EXPECT_STREQ(m().netplay_status, "Selected lobby is no longer available.");
  EXPECT_TRUE(m().join_lobby_open);
}

TEST_F(SecondaryDialogs, NetworkSettingsWritesItsFileAndCancelRestores) {
  char old_cwd[1024];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // The settings file's path is relative to the working folder, so the test moves into its own
  // folder.
  ASSERT_EQ(chdir(h.folder.c_str()), 0);
  snprintf(m().lobby_server_url, sizeof m().lobby_server_url, "lobby.example:9000");
  snprintf(m().host_ip_text, sizeof m().host_ip_text, "192.168.1.4");
  // Left empty so that the saved preferred_ip can be seen to come from host_ip_text.
  m().preferred_ip[0] = '\0';
  m().network_settings_open = 1;
  settle();
  h.click_item("Save", page);
  std::ifstream in(h.folder + "/saves/netplay/network settings");
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "lobby_url=lobby.example:9000\npreferred_ip=192.168.1.4\npreferred_port=7777\n");
  EXPECT_EQ(net.calls_of("set_server_url"), std::vector<std::string>{"set_server_url lobby.example:9000"});
  EXPECT_EQ(net.count("refresh"), 1u);  // and connected
  EXPECT_FALSE(m().network_settings_open);

  net.url = "lobby.service:1";
  // Set before the dialog opens, so a copy taken on opening would hold "typed". The service's
  // address is restored instead.
  snprintf(m().lobby_server_url, sizeof m().lobby_server_url, "typed");
  m().network_settings_open = 1;
  settle();
  h.click_item("Cancel", page);
  EXPECT_STREQ(m().lobby_server_url, "lobby.service:1");

  // A service that names no address yet: Cancel keeps what was there.
  net.url.clear();
  m().network_settings_open = 1;
  settle();
  // Typed after the dialog has opened, so Cancel has the earlier text to go back to.
  snprintf(m().lobby_server_url, sizeof m().lobby_server_url, "half-typed");
  h.click_item("Cancel", page);
  EXPECT_STREQ(m().lobby_server_url, "lobby.service:1");
  // The working folder belongs to the whole process, so later tests would otherwise run in this
  // one's folder.
  ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(SecondaryDialogs, RemovingAModerationEntryListsTheRestNextFrame) {
  valeth_moderation_load(h.folder.c_str());
  valeth_moderation_set("a1", "Ann", 1);
  valeth_moderation_set("b2", "Bob", 2);
  // An entry without a name is listed as "(unknown)".
  valeth_moderation_set("c3", "", 1);
  m().moderation_list_open = 1;
  settle();
  std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Ann") && has(t, "Blocked") && has(t, "(unknown)")) << t;
  ImVec2 lo, hi;
  ASSERT_TRUE(h.item_rect("Remove", &lo, &hi));  // the last row's
  // Every row has a Remove button, so the click goes to the found rectangle. It hits c3, which
  // leaves Ann and Bob.
  h.click_in_page(ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), page);
  EXPECT_EQ(valeth_moderation_count(), 2);
  t = page_text(h, page);
  EXPECT_TRUE(has(t, "Ann") && has(t, "Bob")) << t;
  // The moderation list lives outside the fixture and is dropped here so it does not reach other
  // tests.
  valeth_moderation_forget();
}

// No button is clicked: setting the flag opens the popup and clearing it closes the popup.
TEST_F(SecondaryDialogs, ConfirmationsCloseWhenTheirFlagGoes) {
  const struct {
    const char* popup;
    uint8_t LauncherModel::*flag;
  } cases[] = {{"Skip the launcher on boot?", &LauncherModel::skip_confirm_pending},
               {"Restore default settings?", &LauncherModel::restore_pending}};
  for (const auto& c : cases) {
    m().*c.flag = 1;
    settle();
    EXPECT_EQ(open_popup(), c.popup);
    m().*c.flag = 0;
    settle();
    EXPECT_EQ(open_popup(), "");
  }
}

TEST_F(SecondaryDialogs, NetworkSettingsSavesOnEnter) {
  char old_cwd[1024];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(h.folder.c_str()), 0);
  m().lobby_server_url[0] = '\0';
  m().network_settings_open = 1;
  settle();
  // The click gives the field the keyboard focus, which the typed text and Return depend on.
  h.click_item("##lobby_server_url", page);
  h.text("typed.example:7");
  h.frames(2, page);
  // Return is pressed without a page to draw, so the frames after it are what let the dialog see
  // it and save.
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(3, page);
  EXPECT_EQ(net.calls_of("set_server_url"), std::vector<std::string>{"set_server_url typed.example:7"});
  EXPECT_FALSE(m().network_settings_open);
  std::ifstream in(h.folder + "/saves/netplay/network settings");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "lobby_url=typed.example:7");
  ASSERT_EQ(chdir(old_cwd), 0);
}

}  // namespace
