// The netplay routines against a scripted lobby service, and with no
// service at all.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bare_model.h"
#include "fake_netplay.h"
#include "launcher/core/util/moderation.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "scripted_mod_provider.h"

namespace {

using launcher_test::BareModel;
using launcher_test::FakeNetplay;

class NetplayCalls : public testing::Test {
 protected:
  void SetUp() override {
    // The netplay routines keep state between calls, such as which blocked list was last sent, so
    // each test starts by dropping it.
    launcher_ui_netplay_reset();
    net.install(*b.m);
    // The tests expect this name in the "set_player_name Ann" calls and as the fallback display
    // name.
    snprintf(m().settings_block.player_name, sizeof m().settings_block.player_name, "Ann");
  }
  LauncherModel& m() { return *b.m; }
  BareModel b;
  // Declared after b and so destroyed before it: the model still exists while the fake goes away.
  FakeNetplay net;
};

TEST_F(NetplayCalls, ErrorCodesBecomeMessagesAndAreCleared) {
  const struct {
    const char* code;
    const char* matchmaking;
    const char* status;
  } cases[] = {
      {"password_invalid", "", "That password can't be used. Use a shorter one without control characters."},
      {"need_players", "", "Need two players before starting."},
      {"missing_endpoints", "", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
      {"relay_unavailable", "",
       "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
      {"host_slot_fixed", "", "Host stays in seat 1. Rearrange guests among the other seats."},
      {"not_host", "", "Only the host can start the match."},
      {"not_all_ready", "", "Lobby server is outdated (ready gate). Retry Play, or redeploy valeth-net-server main."},
      {"connect_timeout_ice", "",
       "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
      {"connect_timeout_lan", "",
       "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
      {"peer_disconnected", "", "The other player stopped responding. Rejoin to retry."},
      {"transport_unavailable", "", "Online transport could not start. This build must include ICE/NAT traversal."},
      {"netplay_start_failed", "", "Netplay could not start. Check the log and retry."},
      {"disc_mismatch", "", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
      {"version_mismatch", "", "Game version does not match the lobby."},
      {"game_mismatch", "", "This lobby is for a different game."},
      {"peer_needs_mods", "",
       "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
      {"need_mods", "", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
      {"mod_offer_too_large", "", "Too many mods installed to announce to the lobby. Remove some and try again."},
      {"cooldown", "", "Matchmaking: Cooldown For Declining"},
      {"cooldown", "Wait 30 s", "Matchmaking: Wait 30 s"},
      {"brand_new_code", "", "Lobby error: brand_new_code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Emptied for each case, so that the count of clear_error below belongs to this code alone.
    net.calls.clear();
    net.error = c.code;
    // The service's own text matters for "cooldown": "Wait 30 s" is shown after the "Matchmaking:
    // " prefix, and an empty text falls back to a fixed sentence. A code without a message of its
    // own is shown as it came, as with brand_new_code.
    net.matchmaking = c.matchmaking;
    launcher_ui_netplay_error_text(&m(), net.ops());
    EXPECT_STREQ(m().netplay_status, c.status);
    // The error is cleared exactly once after it is turned into text; left pending, it would
    // overwrite the status again on the next call.
    EXPECT_EQ(net.count("clear_error"), 1u);
  }
  // Nothing pending: nothing happens.
  net.calls.clear();
  m().netplay_status[0] = '\0';
  launcher_ui_netplay_error_text(&m(), net.ops());
  // Relies on the last clear_error having emptied the fake's error. With none pending, not even a
  // second clear goes to the service.
  EXPECT_TRUE(net.calls.empty());
  EXPECT_STREQ(m().netplay_status, "");
}

TEST_F(NetplayCalls, RejectedNamesGoToTheirPrompts) {
  net.error = "name_rejected";
  launcher_ui_netplay_error_text(&m(), net.ops());
  // The refused name is wiped and the prompt opened with the reason, so the player can't go on
  // under it. The status line stays free, as the message belongs to the prompt.
  EXPECT_STREQ(m().settings_block.player_name, "");
  EXPECT_TRUE(m().player_name_open);
  EXPECT_TRUE(m().player_name_prompted);
  EXPECT_STREQ(m().player_name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(m().netplay_status, "");

  net.error = "lobby_name_rejected";
  launcher_ui_netplay_error_text(&m(), net.ops());
  EXPECT_STREQ(m().host_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
  // A refused lobby name is flagged on the host form and, unlike the player's name, opens no name
  // prompt.
  EXPECT_TRUE(m().host_lobby_name_rejected);
  EXPECT_STREQ(m().netplay_status, "");
  EXPECT_EQ(net.count("clear_error"), 2u);
}

TEST_F(NetplayCalls, ServerListDropsRepeatsAndFallsBack) {
  // Four entries make two rows: the one without an address is dropped, and the second "eu" is a
  // repeat whose label "again" must not replace "Europe".
  net.servers = {FakeNetplay::server("eu", "Europe"), FakeNetplay::server(""), FakeNetplay::server("eu", "again"),
                 FakeNetplay::server("us", "America")};
  snprintf(m().preferred_ip, sizeof m().preferred_ip, "us");
  launcher_ui_netplay_refresh_lobbies(&m());
  ASSERT_EQ(m().local_address_count, 2);
  EXPECT_STREQ(m().local_addresses[0].label, "Europe");
  EXPECT_STREQ(m().local_addresses[1].address, "us");
  // The preferred server is kept although it isn't the first in the list.
  EXPECT_STREQ(m().host_ip_text, "us");

  // The preferred server went away: the first one.
  net.servers = {FakeNetplay::server("asia"), FakeNetplay::server("eu")};
  snprintf(m().preferred_ip, sizeof m().preferred_ip, "gone");
  launcher_ui_netplay_refresh_lobbies(&m());
  EXPECT_STREQ(m().host_ip_text, "asia");
  // The preference itself is rewritten too, so the vanished address isn't looked for again at the
  // next refresh.
  EXPECT_STREQ(m().preferred_ip, "asia");

  // No servers: the local network, then nothing at all.
  net.servers.clear();
  net.local_network = "home";
  launcher_ui_netplay_refresh_lobbies(&m());
  ASSERT_EQ(m().local_address_count, 1);
  // With no servers, the local network becomes a single row with a fixed label, and its address
  // goes into the host field.
  EXPECT_STREQ(m().local_addresses[0].label, "Local network");
  EXPECT_STREQ(m().host_ip_text, "home");
  net.local_network.clear();
  launcher_ui_netplay_refresh_lobbies(&m());
  EXPECT_EQ(m().local_address_count, 0);
  // With nothing to host on, the field carries a word in place of an address, and the row count of
  // 0 is what tells the two apart.
  EXPECT_STREQ(m().host_ip_text, "Unavailable");
}

TEST_F(NetplayCalls, ConnectTakesTheRoadTheConnectionNeeds) {
  const struct {
    const char* name;
    bool connected, connecting, has_connect;
    std::vector<std::string> calls;
    const char* status;
  } cases[] = {
      {"connected", true, false, true, {"set_player_name Ann", "refresh"}, ""},
      {"connecting", false, true, true, {"set_player_name Ann", "refresh"}, "Connecting to lobby server\xE2\x80\xA6"},
      {"no connect", false, false, false, {"set_player_name Ann", "refresh"}, "Connecting to lobby server\xE2\x80\xA6"},
      {"idle", false, false, true, {"set_player_name Ann", "connect", "refresh"},
       "Connecting to lobby server\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net.calls.clear();
    net.connected = c.connected;
    net.connecting = c.connecting;
    // A fresh fake supplies the original function pointer, which an earlier case has set to null.
    // Only the pointer is copied, so the temporary may go at the end of the statement.
    net.table().connect = c.has_connect ? FakeNetplay().ops()->connect : nullptr;
    // Both fields are reset, because the previous case has set them and would hide a call that
    // does nothing.
    m().netplay_status[0] = '\0';
    m().lobby_connect_requested = 0;
    launcher_ui_netplay_connect(&m());
    // The order counts as well: the name is sent before connecting, and the refresh comes last. A
    // connection already open or under way gets no second connect.
    EXPECT_EQ(net.calls, c.calls);
    EXPECT_TRUE(m().lobby_connect_requested);
    EXPECT_STREQ(m().netplay_status, c.status);
  }
}

// Holds every port of the guest range on every local address.
struct HeldPorts {
  HeldPorts() {
    // 7778 to 7809 inclusive makes 32 ports, the number the test compares with before it trusts
    // the result.
    for (unsigned port = 7778; port <= 7809; ++port) {
      const int fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(uint16_t(port));
      // Binding to the wildcard address is what blocks the port for a later bind on any single
      // address.
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      // A port some other program already holds is not counted, which the test reports as a
      // failure of its own setup.
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) fds.push_back(fd);
      else close(fd);
    }
  }
  // Closing the sockets frees the ports, so the join after the block in the test can succeed.
  ~HeldPorts() {
    for (int fd : fds) close(fd);
  }
  std::vector<int> fds;
};

TEST_F(NetplayCalls, JoiningTheSelectedLobby) {
  // -1 stands for no selection and gets its own message, different from a row number that points
  // past the list.
  m().lobby_selected = -1;
  launcher_ui_netplay_join_lobby(&m());
  EXPECT_STREQ(m().netplay_status, "Select a lobby from the server list.");

  m().lobby_selected = 3;  // no such row
  launcher_ui_netplay_join_lobby(&m());
  EXPECT_STREQ(m().netplay_status, "Selected lobby is no longer available.");

  net.lobbies = {FakeNetplay::lobby("online-1", 4, true), FakeNetplay::lobby("lan:10.0.0.2:7777", 0)};
  m().lobby_selected = 0;
  snprintf(m().join_password, sizeof m().join_password, "old");
  // The lobby wants a password, so the first attempt opens the prompt with an empty field and
  // sends nothing to the service.
  launcher_ui_netplay_join_lobby(&m());
  EXPECT_TRUE(m().join_lobby_open);
  EXPECT_STREQ(m().join_password, "");
  EXPECT_TRUE(net.calls_of("join_lobby").empty());

  m().lobby_selected = 1;
  // With no seat limit from the lobby and a single-player count here, the join still has to end up
  // with two seats.
  m().game_players = 1;
  {
    // The inner scope limits how long the ports are held; the join right after it needs one of
    // them.
    HeldPorts held;
    if (held.fds.size() == 32) {
      m().netplay_status[0] = '\0';
      launcher_ui_netplay_join_lobby(&m());
      EXPECT_STREQ(m().netplay_status, "No free UDP port near 7778. Try again.");
      EXPECT_TRUE(net.calls_of("join_lobby").empty());
    } else {
      ADD_FAILURE() << "only " << held.fds.size() << " of the 32 guest ports could be held";
    }
  }
  launcher_ui_netplay_join_lobby(&m());
  ASSERT_EQ(net.calls_of("join_lobby").size(), 1u);
  // rfind with position 0 works as a "starts with" check. The guest port after the last colon
  // depends on what is free, so it is left out; the empty brackets are the password.
  EXPECT_EQ(net.calls_of("join_lobby")[0].rfind("join_lobby lan:10.0.0.2:7777 [] 0.0.0.0:", 0), 0u);
  EXPECT_TRUE(m().lan_lobby);
  // The "lan:" prefix marks a local lobby and is stripped from the address. An online lobby, as in
  // the next step, leaves the address empty.
  EXPECT_STREQ(m().lobby_address, "10.0.0.2:7777");
  EXPECT_EQ(m().lobby_max_players, 2);
  EXPECT_STREQ(m().netplay_status, "");  // the failed attempt's text is gone

  net.lobbies[1] = FakeNetplay::lobby("online-2", 6);
  launcher_ui_netplay_join_lobby(&m());
  EXPECT_FALSE(m().lan_lobby);
  EXPECT_STREQ(m().lobby_address, "");
  // Here the lobby names a limit, and 6 is taken as it is.
  EXPECT_EQ(m().lobby_max_players, 6);

  const struct {
    int result;
    const char* status;
  } failures[] = {
      {-3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
      {-1, "Could not join lobby."},
  };
  // -3 has a message of its own; the other failing code tried gets the general one.
  for (const auto& f : failures) {
    net.join_result = f.result;
    launcher_ui_netplay_join_lobby(&m());
    EXPECT_STREQ(m().netplay_status, f.status);
  }
}

TEST_F(NetplayCalls, LobbySnapshotSeatsSpectatorsAndReadiness) {
  const struct {
    const char* name;
    int seat_limit, model_seats, players;
    int seats, model_after;
  } seat_cases[] = {
      {"the service's limit", 12, 2, 2, 8, 12},
      {"the model's count of 1", 0, 1, 4, 2, 1},
      {"the model's count", 0, 5, 4, 5, 5},
      {"the player count", 1, 0, 1, 2, 0},
      {"many players", 0, 0, 11, 8, 0},
  };
  for (const auto& c : seat_cases) {
    SCOPED_TRACE(c.name);
    net.seat_limit = c.seat_limit;
    m().lobby_max_players = c.model_seats;
    m().game_players = c.players;
    LobbyStateSnapshot s;
    // The seat count ends between 2 and 8: a limit of 12 gives 8, a single player gives 2. The
    // model's own field is not clamped: it takes the 12, while a limit of 1 leaves it at 0.
    launcher_ui_netplay_read_lobby_state(&m(), net.ops(), &s);
    EXPECT_EQ(s.seat_count, c.seats);
    EXPECT_EQ(m().lobby_max_players, c.model_after);
  }

  net.seat_limit = 4;
  net.host = true;
  net.spectators = 1;
  // The page is cut to the four places the snapshot has, which with a start of 10 covers slots 10
  // to 13. Slot 11 therefore lands at index 1, and slot 20 is outside.
  net.spectator_page = 6;  // capped at 4
  net.spectator_start = 10;
  // Long enough to overflow the list of names: 60, 61 and 61 characters with two separators make
  // 186.
  const std::string long_name(60, 'n');
  net.members = {FakeNetplay::member(0, "Host", false), FakeNetplay::member(1, long_name, false),
                 FakeNetplay::member(2, long_name + "2", false), FakeNetplay::member(3, long_name + "3", false),
                 FakeNetplay::member(9, "Nine", false), FakeNetplay::member(11, "Watcher", true, true),
                 FakeNetplay::member(20, "Far", true, true)};
  net.members[0].host = 1;
  net.multitap_mode = 1;
  LobbyStateSnapshot s;
  launcher_ui_netplay_read_lobby_state(&m(), net.ops(), &s);
  EXPECT_TRUE(s.is_host);
  EXPECT_EQ(s.seat_count, 4);
  EXPECT_EQ(s.spectator_count, 4);
  EXPECT_EQ(s.spectator_first_slot, 10);
  EXPECT_TRUE(s.spectator_occupied[1]);
  EXPECT_STREQ(s.spectators[1].name, "Watcher");
  EXPECT_FALSE(s.spectator_occupied[0] || s.spectator_occupied[2] || s.spectator_occupied[3]);
  // Seats 0 to 3 count. Nine sits beyond the limit of four, and the two spectators aren't players.
  EXPECT_EQ(s.seated, 4);
  EXPECT_EQ(s.players_missing_mods, 3);  // the host counts as ready; seat 9 is no seat
  const std::string names = long_name + ", " + long_name + "2, " + long_name + "3";
  // The text is cut at 159 characters, which falls inside the third name, and not dropped or
  // written past its field.
  EXPECT_EQ(std::string(s.missing_mods_names), names.substr(0, 159));
  EXPECT_TRUE(s.psx_link);

  // The multitap flag: mode 1, else the flag; never under four seats.
  const struct {
    // With mode 0 the flag decides, so 1 turns the link on; mode 2 with the flag off leaves it
    // off; mode 1 asks for it, but three seats are too few.
    int mode, flag, seats;
    bool link;
  } link_cases[] = {{0, 1, 4, true}, {2, 0, 4, false}, {1, 1, 3, false}};
  for (const auto& c : link_cases) {
    net.multitap_mode = c.mode;
    net.multitap_flag = c.flag;
    net.seat_limit = c.seats;
    // The same snapshot is reused from case to case, so a value that isn't written anew would show
    // up as the previous answer.
    launcher_ui_netplay_read_lobby_state(&m(), net.ops(), &s);
    EXPECT_EQ(s.psx_link, c.link) << c.mode << " " << c.flag << " " << c.seats;
  }

  // A service that fills the fixed fields to the last byte: the row's texts
  // still end inside them (the account id is a key for look-ups).
  LobbyMember full = FakeNetplay::member(0, "Full", false);
  // Leaves no terminating zero in the source field, which a plain string copy would run past.
  memset(full.account_id, 'a', sizeof full.account_id);
  memset(full.country, 'c', sizeof full.country);
  net.members = {full};
  launcher_ui_netplay_read_lobby_state(&m(), net.ops(), &s);
  // strnlen keeps the check itself inside the field should the terminator be missing. 39
  // characters plus the zero fill the 40 bytes.
  EXPECT_EQ(std::string(s.seats[0].account_id, strnlen(s.seats[0].account_id, sizeof s.seats[0].account_id)),
            std::string(39, 'a'));
  EXPECT_EQ(std::string(s.seats[0].country, strnlen(s.seats[0].country, sizeof s.seats[0].country)), "ccc");

  // A page start of 0 shows no spectators.
  net.spectator_start = 0;
  // The spectator and the page size from before are still set, so the start alone brings the count
  // to 0.
  launcher_ui_netplay_read_lobby_state(&m(), net.ops(), &s);
  EXPECT_EQ(s.spectator_count, 0);
}

TEST_F(NetplayCalls, StartingASessionNeedsAStartedRecordAndTheMods) {
  launcher_test::ScriptedModProvider provider;
  // Static because the table holds a plain function pointer: the lambda can't capture, but it can
  // read a static local.
  static bool clear_ok;
  provider.table.clear_mods_for_netplay = [](void*) { return int(clear_ok); };
  m().mod_provider = &provider.table;

  net.session_ready = true;
  // A record may be ready without being started. It then has to stay with the service: no exit and
  // no session_taken.
  net.session.started = 0;
  launcher_ui_netplay_start_session(&m());
  EXPECT_EQ(m().exit_code, 0u);
  EXPECT_EQ(net.count("session_taken"), 0u);

  net.session.started = 1;
  net.session.local_seat = 2;
  net.session.data[223] = 0x77;  // the last byte of the settings' connection fields
  net.session.tail = 0x1234ABCD;
  // Clearing the mods fails first. The provider's error is shown after "Cannot start: ", and the
  // settings must not be marked as a net session.
  clear_ok = false;
  provider.error = "mod X is missing";
  launcher_ui_netplay_start_session(&m());
  EXPECT_STREQ(m().netplay_status, "Cannot start: mod X is missing");
  EXPECT_EQ(m().exit_code, 0u);
  EXPECT_EQ(m().settings_block.net_session, 0);

  clear_ok = true;
  // The same record is used again, which works because the failed attempt didn't take it.
  launcher_ui_netplay_start_session(&m());
  EXPECT_EQ(m().exit_code, 1u);
  EXPECT_EQ(m().settings_block.net_session, 1);
  EXPECT_EQ(m().settings_block.net_slot, 2);
  // Byte 223 of the record lands in net_reserved[75], so a copy that stops one byte short would be
  // caught here.
  EXPECT_EQ(m().settings_block.net_reserved[75], 0x77);
  // One call over the whole test: neither the unstarted record nor the failed start acknowledged
  // the session.
  EXPECT_EQ(net.count("session_taken"), 1u);
  // The model keeps the whole record, its last field included.
  int32_t tail = 0;
  // Copied out with memcpy because the last four bytes of the buffer need not be aligned for an
  // int32_t.
  std::memcpy(&tail, m().netplay_session + sizeof m().netplay_session - sizeof tail, sizeof tail);
  EXPECT_EQ(tail, 0x1234ABCD);
  // The byte comparison covers the middle of the record as well, which the two marked bytes alone
  // would not.
  EXPECT_EQ(std::memcmp(m().netplay_session, &net.session, sizeof net.session), 0);
}

TEST_F(NetplayCalls, BlockedListIsSentOncePerConnection) {
  valeth_moderation_load(b.folder.c_str());
  // Accounts at level 2 are the ones that go into the blocked list.
  valeth_moderation_set("acct-1", "Troll", 2);
  net.connected = false;
  launcher_ui_netplay_sync_blocked(&m());
  // Without a connection nothing is sent, and the attempt must not count as done, or the next call
  // would stay silent.
  EXPECT_TRUE(net.calls_of("set_blocked_accounts").empty());
  net.connected = true;
  launcher_ui_netplay_sync_blocked(&m());
  launcher_ui_netplay_sync_blocked(&m());
  EXPECT_EQ(net.calls_of("set_blocked_accounts"), std::vector<std::string>{"set_blocked_accounts acct-1"});
  net.connected = false;  // a reconnect sends it again
  // This call while disconnected is what lets the routine notice the break; it has no other sign
  // of it in this test.
  launcher_ui_netplay_sync_blocked(&m());
  net.connected = true;
  launcher_ui_netplay_sync_blocked(&m());
  EXPECT_EQ(net.calls_of("set_blocked_accounts").size(), 2u);
  valeth_moderation_set("acct-2", "Spam", 2);  // a change is sent
  launcher_ui_netplay_sync_blocked(&m());
  // The whole list goes out again, joined by ";", and not just the account that was added.
  EXPECT_EQ(net.calls_of("set_blocked_accounts").back(), "set_blocked_accounts acct-1;acct-2");
  // The moderation list is reached without a handle and so is shared by the process. Forgetting it
  // keeps these accounts out of later tests.
  valeth_moderation_forget();
}

TEST_F(NetplayCalls, AutomatchJoinReportsItsResult) {
  ValethLauncherCNetQueue q = FakeNetplay::queue("ranked", "Ranked");
  // Any result other than 0 used here is a failure; the general text is shown as long as the
  // service gives no reason.
  net.join_automatch_result = 1;
  launcher_ui_netplay_join_automatch(&m(), &q);
  EXPECT_STREQ(m().netplay_status, "Could not join the automatch queue.");
  // The service's own text takes precedence over the general one.
  net.matchmaking = "Queue closed";
  launcher_ui_netplay_join_automatch(&m(), &q);
  EXPECT_STREQ(m().netplay_status, "Queue closed");
  net.join_automatch_result = 0;
  launcher_ui_netplay_join_automatch(&m(), &q);
  // A successful join also clears the message of the attempt before it.
  EXPECT_STREQ(m().netplay_status, "");
  EXPECT_EQ(net.count("join_automatch ranked"), 3u);
}

TEST_F(NetplayCalls, DisplayNameFollowsTheSignIn) {
  net.signed_in_name = "Discordian";
  // In state 1 the service already has a name, but it isn't used yet; only state 2 in this test
  // shows it.
  net.sign_in_state = 1;
  EXPECT_STREQ(launcher_ui_netplay_display_name(&m()), "Ann");
  net.sign_in_state = 2;
  EXPECT_STREQ(launcher_ui_netplay_display_name(&m()), "Discordian");
  // Signed in but without a name, the player's own one is shown, so the result isn't blank.
  net.signed_in_name.clear();
  EXPECT_STREQ(launcher_ui_netplay_display_name(&m()), "Ann");
}

TEST(NetplayWithoutTable, RoutinesLeaveTheModelAsItWas) {
  BareModel b;
  LauncherModel& m = *b.m;
  snprintf(m.settings_block.player_name, sizeof m.settings_block.player_name, "Ann");
  m.lobby_selected = -1;
  // A full copy of the model, so that the memcmp at the end notices a write to a field no one
  // thought of checking. It is kept on the heap, not on the stack.
  auto before = std::make_unique<LauncherModel>(m);
  FakeNetplay unused;
  launcher_ui_netplay_refresh_lobbies(&m);
  // With no table in the model these calls have to return without touching it, which includes the
  // status text that they otherwise set.
  launcher_ui_netplay_connect(&m);
  launcher_ui_netplay_error_text(&m, nullptr);
  launcher_ui_netplay_join_automatch(&m, nullptr);
  launcher_ui_netplay_start_session(&m);
  launcher_ui_netplay_sync_blocked(&m);
  LobbyStateSnapshot s;
  launcher_ui_netplay_read_lobby_state(&m, nullptr, &s);
  EXPECT_EQ(s.seat_count, 0);
  launcher_ui_netplay_join_lobby(&m);
  // A table the host gave while netplay is off counts as none.
  m.netplay_ops = unused.ops();
  // The copy gets the same pointer, so the comparison below doesn't fail on the one field the test
  // changed itself.
  before->netplay_ops = unused.ops();
  launcher_ui_netplay_connect(&m);
  EXPECT_EQ(memcmp(&m, before.get(), sizeof m), 0);
  // The display name still works without a service and comes from the settings.
  EXPECT_STREQ(launcher_ui_netplay_display_name(&m), "Ann");
}

TEST(NetplayMods, SummaryCountsEnabledFeatures) {
  char out[192] = "untouched";
  // With no provider the result is false and the buffer is left alone, so a caller must look at
  // the result before showing the text.
  EXPECT_FALSE(launcher_ui_mods_summary(nullptr, out));
  EXPECT_STREQ(out, "untouched");
  launcher_test::ScriptedModProvider p;
  EXPECT_TRUE(launcher_ui_mods_summary(&p.table, out));
  // A provider without enabled features is a valid state with a text of its own, and so returns
  // true.
  EXPECT_STREQ(out, "Mods: vanilla match");
  p.feature("pkg", "a", "A", "", true);
  p.feature("pkg", "off", "Off");
  EXPECT_TRUE(launcher_ui_mods_summary(&p.table, out));
  // The feature that is off is neither named nor counted.
  EXPECT_STREQ(out, "Mods: A");
  p.feature("pkg", "b", "B", "", true);
  p.feature("pkg", "c", "C", "", true);
  launcher_ui_mods_summary(&p.table, out);
  // The first enabled feature is named and the others are summed up: A, B and C are on, which
  // gives "A +2 more".
  EXPECT_STREQ(out, "Mods: A +2 more");
  // A table without the count operation is treated as having no features, although four are still
  // in the provider.
  p.table.feature_count = nullptr;
  launcher_ui_mods_summary(&p.table, out);
  EXPECT_STREQ(out, "Mods: vanilla match");
}

}  // namespace
