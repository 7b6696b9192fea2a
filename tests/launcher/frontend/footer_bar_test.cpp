// The secondary views' footer bar: the rows by view without a netplay
// table, PLAY's enabled rule, hints and clicks, the lobby-list row's two
// layouts and actions, and, over the scripted lobby service, the lobby
// row, the match start's delay and prediction, Host Lobby and automatch;
// screenshots of the lobby-list row in both layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fake_netplay.h"
#include "launcher/views/drivers/footer_bar.h"
#include "launcher/views/netplay/footer_rows.h"
#include "pages_fixture.h"

namespace {

using launcher_test::FakeNetplay;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Fixture that draws the footer bar alone, through page, with no netplay table in the model. Tests
// set model fields, draw, and then look labels up in the boxes of the last frame drawn.
class Footer : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 500);
  }
  // Takes the netplay table off the model before the base teardown runs, so that nothing there can
  // call into the fake through it.
  void TearDown() override {
    m().netplay_ops = nullptr;
    m().netplay_enabled = 0;
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  // Label lookups see the last frame drawn, so a change to the model or to footer_width shows in
  // drawn() only after this.
  void settle() { h.frames(3, page); }
  // Draws nothing itself: it asks only whether the last frame had an item with this label.
  bool drawn(const std::string& label) {
    ImVec2 lo, hi;
    return h.item_rect(label, &lo, &hi);
  }
  // What the page shows with the pointer resting on the item.
  std::string hovering(const std::string& label) {
    // item_centre gives (-1, -1) for a label that was not drawn, which the check on x catches. The
    // move is only queued as an event; the frames after it deliver it and let the hover take
    // effect.
    const ImVec2 c = h.item_centre(label);
    EXPECT_GT(c.x, 0) << label;
    h.mouse_move(c.x, c.y);
    h.frames(2, page);
    return page_text(h, page);
  }
  // A disc PLAY can start with (the BIOS left as it is).
  void launchable_disc() {
    // PLAY's hint rule looks at all of these: a loaded disc, a size text other than "--", and a
    // verified verdict.
    m().disc_loaded = 1;
    snprintf(m().disc_path, sizeof m().disc_path, "%s/game.cue", h.folder.c_str());
    snprintf(m().size_text, sizeof m().size_text, "1 MB");
    m().verdict.verdict = VALETH_DISC_VERIFIED;
  }
  // What Host Lobby asks of a disc on top of PLAY's needs: a netplay match and a TOC fingerprint.
  void netplay_disc() {
    launchable_disc();
    m().verdict.netplay_match = 1;
    snprintf(m().verdict.toc_fingerprint, sizeof m().verdict.toc_fingerprint, "toc");
  }
  float footer_width = 0.0f;  // 0: the page's width
  // Reads footer_width on each call, so a test changes layout by setting the width and drawing
  // again, without building a new page.
  const std::function<void()> page = [this] {
    ImGui::SetCursorPosY(300.0f);
    if (footer_width <= 0.0f) {
      launcher_ui_footer_bar(&h.model(), h.theme);
      return;
    }
    // The child window is what narrows the bar: inside it the row has footer_width to lay itself
    // out in, while the window keeps its 900 pixels.
    ImGui::BeginChild("##footer_area", ImVec2(footer_width, 150.0f));
    launcher_ui_footer_bar(&h.model(), h.theme);
    ImGui::EndChild();
  };
  // Installed only by FooterNetplay::SetUp; for the plain Footer tests it stays unused and the
  // model has no table.
  FakeNetplay net;
};

// With no table to call, each click must end in model fields: a status line, a cleared selection
// or an open flag.
TEST_F(Footer, WithoutATableTheLobbyListRowOnlyReachesTheModel) {
  m().view = LAUNCHER_VIEW_NETPLAY;
  settle();
  for (const char* label : {"##np_host", "Network Settings", "Refresh", "##np_automatch"})
    EXPECT_TRUE(drawn(label)) << label;
  EXPECT_TRUE(has(hovering("##np_automatch"), "This build has no automatch support yet"));
  // The tile is drawn but inert here, so the click must not open the queue picker.
  h.click_item("##np_automatch", page);
  EXPECT_FALSE(m().automatch_picker_open);

  h.click_item("##np_host", page);
  EXPECT_STREQ(m().netplay_status, "Mount the supported .cue dump before hosting.");
  EXPECT_FALSE(m().host_lobby_open);
  // Refresh drops the selected row, 2 to -1, even when there is no service to ask for a new list.
  m().lobby_selected = 2;
  h.click_item("Refresh", page);
  EXPECT_EQ(m().lobby_selected, -1);
  // Opening the settings fills the address field anew from the service. Without one the field ends
  // up empty, so the typed text must not survive.
  snprintf(m().lobby_server_url, sizeof m().lobby_server_url, "typed");
  h.click_item("Network Settings", page);
  EXPECT_TRUE(m().network_settings_open);
  EXPECT_STREQ(m().lobby_server_url, "");

  // These two views get no row at all without a table: no text, no PLAY and no way to leave.
  for (uint32_t view : {uint32_t(LAUNCHER_VIEW_LOBBY), uint32_t(LAUNCHER_VIEW_NETPLAY_MODE)}) {
    m().view = view;
    EXPECT_EQ(page_text(h, page), "") << view;
    EXPECT_FALSE(drawn("##play") || drawn("Leave Lobby")) << view;
  }
}

TEST_F(Footer, LobbyListActionsFoldIntoAPopupBelow708Pixels) {
  m().view = LAUNCHER_VIEW_NETPLAY;
  // The limit is inclusive: 708 still fits the wide row, and 707, one pixel less, folds it into
  // the Actions button.
  footer_width = 708.0f;
  settle();
  EXPECT_TRUE(drawn("##np_host"));
  EXPECT_FALSE(drawn("Actions##np_footer"));

  footer_width = 707.0f;
  settle();
  EXPECT_FALSE(drawn("##np_host"));
  h.click_item("Actions##np_footer", page);
  EXPECT_NE(open_popup(), "");
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Host Lobby") && has(t, "Network Settings") && has(t, "Refresh")) << t;

  // The menu opened above is still up when the mode changes, so the next frames draw it with the
  // entry for mode 1 and the click lands in that same menu.
  m().net_mode = 1;
  settle();
  h.click_item("Join Direct", page);
  EXPECT_TRUE(m().join_direct_open);
  EXPECT_EQ(open_popup(), "") << "a choice closes the menu";
}

TEST_F(Footer, DashboardAndSettingsRows) {
  m().view = LAUNCHER_VIEW_DASHBOARD;
  settle();
  h.click_item("Skip launcher on boot", page);
  EXPECT_TRUE(m().skip_confirm_pending) << "turning it on asks first";
  // The page draws only the footer, so no dialog answers the question; the test clears it by hand.
  // Turning the option off then takes effect at once, without asking.
  m().skip_confirm_pending = 0;
  m().settings_block.skip_launcher = 1;
  h.click_item("Skip launcher on boot", page);
  EXPECT_EQ(m().settings_block.skip_launcher, 0);

  m().view = LAUNCHER_VIEW_SETTINGS;
  // Restore Defaults depends on this flag, while PLAY is there without it. The click only raises
  // restore_pending and leaves the restoring to others.
  m().defaults_available = 0;
  settle();
  EXPECT_FALSE(drawn("Restore Defaults"));
  EXPECT_TRUE(drawn("##play"));
  m().defaults_available = 1;
  settle();
  h.click_item("Restore Defaults", page);
  EXPECT_TRUE(m().restore_pending);
}

TEST_F(Footer, PlayHintsComeInOrder) {
  // Each row edits a common start: a verified disc with a readable size, a BIOS choice offered but
  // none accepted, and no job running. The hint shows which check wins when several fail.
  const struct {
    const char* name;
    std::function<void(LauncherModel&)> edit;
    const char* hint;
  } cases[] = {
      {"bad BIOS",
       [](LauncherModel& m) {
         m.bios_invalid = 1;
         m.use_openbios = 0;
       },
       "Select a valid BIOS first (or Use OpenBIOS when this build allows it)."},
      {"OpenBIOS, no disc", [](LauncherModel& m) { m.bios_invalid = m.use_openbios = 1; }, "Select a valid Disc first"},
      {"unreadable disc",
       [](LauncherModel& m) {
         m.disc_loaded = 1;
         snprintf(m.size_text, sizeof m.size_text, "--");
       },
       "Select a valid Disc first"},
      {"unverified",
       [](LauncherModel& m) {
         // The BIOS is not accepted here either, yet the disc's verdict is what the hint names, so
         // the verdict is checked before bios_ok.
         m.disc_loaded = 1;
         m.verdict.verdict = VALETH_DISC_FAILED;
       },
       "Select a verified Disc first"},
      {"job",
       [](LauncherModel& m) {
         // Differs from the "no BIOS chosen" row only in job_running, so a running job is reported
         // ahead of an unaccepted BIOS.
         m.disc_loaded = 1;
         m.job_running = 1;
       },
       "Wait for the current setup job to finish"},
      {"no BIOS chosen", [](LauncherModel& m) { m.disc_loaded = 1; }, "Select a valid Disc first"},
      {"no media noun",
       [](LauncherModel& m) {
         // A null noun falls back to "ROM" in the text; the other rows get "Disc" from the model.
         m.disc_loaded = 0;
         m.media_noun = nullptr;
       },
       "Select a valid ROM first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole model is copied and put back after the row, so that an edit such as the null
    // media_noun cannot reach the next one.
    LauncherModel saved = m();
    snprintf(m().size_text, sizeof m().size_text, "1 MB");
    snprintf(m().disc_path, sizeof m().disc_path, "game.cue");
    m().verdict.verdict = VALETH_DISC_VERIFIED;
    m().bios_ok = 0;
    m().has_bios_select = 1;
    m().job_running = 0;
    c.edit(m());
    // A null hint means PLAY is enabled. It is swapped for a word so that a failure prints
    // something readable.
    const char* hint = launcher_ui_footer_play_hint(&m());
    EXPECT_STREQ(hint ? hint : "(enabled)", c.hint);
    m() = saved;
  }
}

TEST_F(Footer, PlayStartsTheGameOrAsksForSetup) {
  m().view = LAUNCHER_VIEW_CONTROLLER;
  // With setup jobs on offer, a click on a blocked PLAY asks for setup instead of doing nothing,
  // and exit_code stays 0.
  m().setup_jobs_available = 1;
  settle();
  const std::string hint = hovering("##play");
  EXPECT_TRUE(has(hint, "Select a verified Disc first")) << hint;  // the harness's disc
  h.click_item("##play", page);
  EXPECT_TRUE(m().setup_requested);
  EXPECT_EQ(m().exit_code, 0u);

  // A chosen BIOS the build cannot boot: PLAY opens the BIOS prompt.
  launchable_disc();
  m().has_bios_select = 1;
  m().bios_ok = 0;
  snprintf(m().settings_block.bios_path, sizeof m().settings_block.bios_path, "bios.bin");
  settle();
  h.click_item("##play", page);
  EXPECT_TRUE(m().bios_play_prompt_pending);
  EXPECT_EQ(m().exit_code, 0u);

  // Only bios_ok changes from the step before, so it alone decides between the prompt and starting
  // the game.
  m().bios_ok = 1;
  settle();
  h.click_item("##play", page);
  EXPECT_EQ(m().exit_code, uint32_t(LAUNCHER_EXIT_PLAY));
}

TEST_F(Footer, NetplayLeadsToTheModeChoice) {
  m().netplay_enabled = 1;
  // Views 0 to 2 carry the NETPLAY button and 4 does not, although netplay is enabled for all of
  // them.
  for (uint32_t view : {0u, 1u, 2u, 4u}) {
    m().view = view;
    settle();
    EXPECT_EQ(drawn("NETPLAY"), view <= 2) << view;
  }
  m().view = LAUNCHER_VIEW_CONTROLLER;
  settle();
  // The button starts nothing: it switches to the mode view, whose row has no PLAY.
  h.click_item("NETPLAY", page);
  EXPECT_EQ(m().view, uint32_t(LAUNCHER_VIEW_NETPLAY_MODE));
  settle();
  EXPECT_FALSE(drawn("##play"));
}

// The same footer with the scripted service behind it. Tests script net's fields, act on the page,
// and compare the calls it logged.
class FooterNetplay : public Footer {
 protected:
  void SetUp() override {
    Footer::SetUp();
    // Needs the model, so it comes after Footer::SetUp has opened the harness.
    net.install(m());
    // Mode 2 goes through the lobby server; tests that want the LAN behaviour set 1.
    m().net_mode = 2;
  }
  // Replaces the whole member list and shows the lobby view. It leaves net.host alone, so a test
  // that hosts sets that itself.
  void seat(std::initializer_list<LobbyMember> members) {
    net.members = members;
    net.in_lobby = true;
    m().view = LAUNCHER_VIEW_LOBBY;
  }
  // The local player is also marked as host; a guest test has to flip the two host flags
  // afterwards. A latency of -1 stands for one not known.
  static LobbyMember player(int slot, const char* name, int latency, bool local = false, bool ready = true) {
    LobbyMember p = FakeNetplay::member(slot, name, ready);
    p.latency_ms = latency;
    p.local_player = local;
    p.host = local;
    return p;
  }
};

TEST_F(FooterNetplay, HostPlayWaitsForPlayersAndMods) {
  net.host = true;
  seat({player(0, "Me", 0, true)});
  settle();
  EXPECT_TRUE(drawn("Settings") && drawn("Leave Lobby"));
  EXPECT_FALSE(drawn("Mods")) << "no mod provider";
  EXPECT_TRUE(has(hovering("##lobby_play"), "Waiting for another player to join"));
  // A blocked PLAY is still an item that takes clicks, so the test checks that the click never
  // reaches the service.
  h.click_item("##lobby_play", page);
  EXPECT_EQ(net.count("start_match"), 0u);

  // Two players are enough, but Bob is not ready, and the hint then speaks of mods instead of
  // players.
  seat({player(0, "Me", 0, true), player(1, "Bob", 40, false, false)});
  EXPECT_TRUE(has(hovering("##lobby_play"), "Waiting for every player to install this lobby's mods"));

  seat({player(0, "Me", 0, true), player(1, "Bob", 40)});
  settle();
  h.click_item("##lobby_play", page);
  EXPECT_EQ(net.count("start_match"), 1u);
  EXPECT_STREQ(m().netplay_status, "Starting match\xE2\x80\xA6");

  h.click_item("Settings", page);
  EXPECT_TRUE(m().lobby_settings_open);
}

TEST_F(FooterNetplay, GuestsWaitAndLeaving) {
  seat({player(0, "Host", 30), player(1, "Me", 0, true)});
  // player() made the local "Me" the host; swapping the flags turns this into a guest's view of
  // the lobby.
  net.members[0].host = 1;
  net.members[1].host = 0;
  settle();
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Waiting for the host to start\xE2\x80\xA6") && has(t, "Room Info")) << t;
  EXPECT_FALSE(drawn("##lobby_play"));

  // Everything leaving must reset is set first, so that a field left behind shows up: flags, the
  // open dialogs, a pending connect and the player limit.
  m().netplay_in_lobby = 1;
  m().lobby_max_players = 4;
  m().lobby_settings_open = m().lobby_mods_open = 1;
  m().lobby_connect_requested = 1;
  h.click_item("Leave Lobby", page);
  EXPECT_EQ(net.count("leave_lobby"), 1u);
  EXPECT_EQ(m().view, uint32_t(LAUNCHER_VIEW_NETPLAY));
  EXPECT_FALSE(m().netplay_in_lobby || m().lobby_settings_open || m().lobby_mods_open || m().lobby_connect_requested);
  EXPECT_EQ(m().lobby_max_players, 0);
}

TEST_F(FooterNetplay, MatchStartPicksDelayAndPrediction) {
  // Rows give the settings and the exact calls expected, in order. With rollback, 50 ms gives
  // delay 4 and prediction 8; without it, 100 ms gives delay 7 and no prediction call. Row three
  // has no known latency and gets 4, the same as 0 ms, and its two mods not installed turn
  // set_ready to 0. A value set by hand is not sent.
  const struct {
    bool rollback, manual_delay, manual_prediction;
    int latency, missing;
    std::vector<std::string> calls;
  } cases[] = {
      {true, false, false, 50, 0,
       {"set_rollback 1", "set_input_delay 4", "set_input_prediction 8", "set_ready 1", "start_match"}},
      {false, false, false, 100, 0, {"set_rollback 0", "set_input_delay 7", "set_ready 1", "start_match"}},
      {false, false, false, -1, 2, {"set_rollback 0", "set_input_delay 4", "set_ready 0", "start_match"}},
      {true, true, true, 300, 0, {"set_rollback 1", "set_ready 1", "start_match"}},
      {true, true, false, 300, 0, {"set_rollback 1", "set_input_prediction 16", "set_ready 1", "start_match"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latency);
    // The whole log is compared, so calls from the row before must be gone.
    net.calls.clear();
    net.missing_mods = c.missing;
    // The local player's own latency never counts.
    seat({player(0, "Me", 900, true), player(1, "Bob", c.latency), player(2, "Cy", -1)});
    m().rollback_enabled = c.rollback;
    m().manual_input_delay = c.manual_delay;
    m().manual_input_prediction = c.manual_prediction;
    // Stand for numbers typed by the player. The last row has a manual delay, so 12 must still be
    // there after the loop.
    m().input_delay_frames = 12;
    m().input_prediction_frames = 5;
    launcher_ui_lobby_start_match(&m());
    EXPECT_EQ(net.calls, c.calls);
  }
  EXPECT_EQ(m().input_delay_frames, 12) << "typed by hand";

  const struct {
    int rollback_delays[8];
  } table = {{3, 3, 4, 6, 7, 8, 9, 10}};
  // Mostly the upper ends of the latency bands: 49 still gives 3 frames, as 0 does, while the 50
  // ms row above gets 4. 259 gives 9, and 260 opens the last band with 10.
  const int latencies[8] = {0, 49, 79, 119, 159, 199, 259, 260};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(launcher_ui_auto_input_delay(latencies[i], true), table.rollback_delays[i]);
  // Without rollback the delay starts at 4 frames, and even 2000 ms gives no more than 20.
  EXPECT_EQ(launcher_ui_auto_input_delay(0, false), 4);
  EXPECT_EQ(launcher_ui_auto_input_delay(2000, false), 20);
  EXPECT_EQ(launcher_ui_auto_input_prediction(1), 6);
  EXPECT_EQ(launcher_ui_auto_input_prediction(14), 16);
}

TEST_F(FooterNetplay, MatchStartResults) {
  seat({player(0, "Me", 0, true), player(1, "Bob", 20)});
  // A refused start must end in a status line the player can read.
  net.start_result = -1;
  launcher_ui_lobby_start_match(&m());
  EXPECT_STREQ(m().netplay_status, "Could not start lobby (need at least two players, or server rejected start).");

  net.start_result = 0;
  // The session is ready before the call, so one call goes all the way: it starts the match, takes
  // the session once and sets the exit code, with no frame drawn between.
  net.match_session_started = true;
  net.session_ready = true;
  net.session.started = 1;
  launcher_ui_lobby_start_match(&m());
  EXPECT_EQ(net.count("take_session"), 1u);
  EXPECT_EQ(m().exit_code, uint32_t(LAUNCHER_EXIT_PLAY));
}

TEST_F(FooterNetplay, HostLobbyNeedsADiscAndAName) {
  m().view = LAUNCHER_VIEW_NETPLAY;
  // A stated reason replaces the general "Mount the supported .cue dump" message.
  snprintf(m().netplay_disc_reason, sizeof m().netplay_disc_reason, "Disc TOC not valid for netplay.");
  settle();
  h.click_item("##np_host", page);
  EXPECT_STREQ(m().netplay_status, "Disc TOC not valid for netplay.");

  netplay_disc();
  // The disc now passes, so the next check shows: without a player name the click opens the name
  // dialog and not the host dialog.
  m().settings_block.player_name[0] = '\0';
  h.click_item("##np_host", page);
  EXPECT_TRUE(m().player_name_open);
  EXPECT_FALSE(m().host_lobby_open);

  m().player_name_open = 0;
  snprintf(m().settings_block.player_name, sizeof m().settings_block.player_name, "Ann");
  // An empty lobby name is filled from the player's name, and the password of an earlier lobby is
  // dropped.
  m().host_lobby_name[0] = '\0';
  snprintf(m().host_lobby_password, sizeof m().host_lobby_password, "old");
  net.calls.clear();
  h.click_item("##np_host", page);
  EXPECT_TRUE(m().host_lobby_open);
  EXPECT_STREQ(m().host_lobby_name, "Ann's Lobby");
  EXPECT_STREQ(m().host_lobby_password, "");
  EXPECT_FALSE(m().lan_lobby);
  EXPECT_EQ(net.count("connect"), 1u);

  m().host_lobby_open = 0;
  // A LAN lobby needs no server, so there is no connect, and a lobby name already typed is kept.
  m().net_mode = 1;
  snprintf(m().host_lobby_name, sizeof m().host_lobby_name, "Kept");
  net.calls.clear();
  h.click_item("##np_host", page);
  EXPECT_TRUE(m().lan_lobby);
  EXPECT_STREQ(m().host_lobby_name, "Kept");
  EXPECT_EQ(net.count("connect"), 0u);
}

TEST_F(FooterNetplay, RefreshAndNetworkSettings) {
  m().view = LAUNCHER_VIEW_NETPLAY;
  m().lobby_selected = 1;
  net.url = "lobby.example:9000";
  settle();
  h.click_item("Refresh", page);
  // Also shows that drawing the list did not connect by itself: the one connect comes from the
  // click.
  EXPECT_EQ(net.count("connect"), 1u);
  EXPECT_EQ(net.count("refresh"), 1u);
  EXPECT_EQ(m().lobby_selected, -1);
  h.click_item("Network Settings", page);
  EXPECT_STREQ(m().lobby_server_url, "lobby.example:9000");
  EXPECT_TRUE(m().network_settings_open);
}

TEST_F(FooterNetplay, AutomatchTile) {
  m().view = LAUNCHER_VIEW_NETPLAY;
  settle();
  EXPECT_TRUE(has(hovering("##np_automatch"), "This lobby server does not offer automatch"));

  net.automatch = true;
  // With a single queue there is nothing to pick, so the click joins directly; the second queue
  // added below makes it open the picker instead.
  net.queues = {FakeNetplay::queue("q1", "Ranked")};
  settle();
  EXPECT_TRUE(has(hovering("##np_automatch"), "Queue for a match against anyone else waiting"));
  h.click_item("##np_automatch", page);
  EXPECT_EQ(net.calls_of("join_automatch"), std::vector<std::string>{"join_automatch "});

  net.queues.push_back(FakeNetplay::queue("q2", "Casual"));
  h.click_item("##np_automatch", page);
  EXPECT_TRUE(m().automatch_picker_open);

  // State 1 is waiting in a queue. The same tile then leaves it, and its hint depends on whether
  // others wait.
  net.automatch_state = 1;
  net.automatch_elapsed = 65;
  net.automatch_waiting = 3;
  settle();
  std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "3 waiting")) << t;
  t = hovering("##np_automatch");
  EXPECT_TRUE(has(t, "Others are waiting in this queue - click to leave")) << t;
  h.click_item("##np_automatch", page);
  EXPECT_EQ(net.count("leave_automatch"), 1u);
  net.automatch_waiting = 0;
  EXPECT_TRUE(has(hovering("##np_automatch"), "Nobody else is waiting yet - click to leave"));

  // In state 2 a match offer is open, so a click must neither join nor leave. The log is cleared
  // first because it still holds both calls from above.
  net.automatch_state = 2;
  net.calls.clear();
  EXPECT_TRUE(has(hovering("##np_automatch"), "Answer the match offer to continue"));
  h.click_item("##np_automatch", page);
  EXPECT_TRUE(net.calls_of("join_automatch").empty() && net.calls_of("leave_automatch").empty());
}

TEST_F(FooterNetplay, LobbyListScreenshots) {
  m().view = LAUNCHER_VIEW_NETPLAY;
  net.automatch = true;
  net.automatch_state = 1;
  net.automatch_elapsed = 42;
  net.automatch_waiting = 2;
  settle();
  h.frame(page, 0.0f, "footer_lobby_list_wide.png");
  // Below the 708 pixel limit, so the second picture shows the folded row with its menu open.
  footer_width = 600.0f;
  settle();
  h.click_item("Actions##np_footer", page);
  h.frame(page, 0.0f, "footer_lobby_list_narrow.png");
  // Checks only that pictures of some size were written; their content is not compared.
  for (const char* png : {"footer_lobby_list_wide.png", "footer_lobby_list_narrow.png"})
    EXPECT_GT(std::filesystem::file_size(png), 1000u) << png;
}

}  // namespace
