// The lobby browser and the lobby room over the scripted lobby service:
// the settings file of the first visit, the name prompt, the layout by
// mode and width, the lobby and online lists; the member rows' drops
// driven by mouse drags, the handle, the memory-card switch and kick; the
// room's consoles, BIOS notes, swap requests, match settings and mods.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dash_fixture.h"
#include "fake_mod_provider.h"
#include "fake_netplay.h"
#include "launcher/core/util/moderation.h"
#include "launcher/views/netplay/lobby_views.h"
#include "launcher/views/netplay/member_row.h"
#include "pages_fixture.h"
#include "support/special_files.h"

namespace {

using launcher_test::child_window;
using launcher_test::drawn_in_colour;
using launcher_test::FakeModProvider;
using launcher_test::FakeNetplay;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Clicks and drags aim at this point, so a small change of a widget's size or padding does not
// make them miss.
ImVec2 centre(const ImRect& r) { return ImVec2((r.Min.x + r.Max.x) * 0.5f, (r.Min.y + r.Max.y) * 0.5f); }

// Fixture shared by the browser and the room. A derived SetUp puts the launcher view under test
// into view, page draws it, and net stands in for the lobby service that the view calls through
// the model. A test changes net or the model, draws frames with settle, and then checks the text
// and items drawn, the model's fields and the calls that net recorded.
class Lobby : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(1000, 700);  // wide layouts of both views; fits the offscreen display
    // Kept for TearDown, and for the screenshot tests, which copy their pictures back to the
    // folder the run started in.
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    // From here on relative paths lie in the harness folder. settings_file and the screenshot
    // names depend on it, so the change must come before the first frame is drawn.
    ASSERT_EQ(chdir(h.folder.c_str()), 0);
    net.install(m());
    // Mode 2 is the one in which the browser shows the online list and the server chat;
    // LayoutByModeAndWidth also covers mode 1.
    m().net_mode = 2;
    // The moderation list is state of the process and not of the model, so it is loaded from this
    // test's folder here and forgotten again in TearDown.
    valeth_moderation_load(h.folder.c_str());
  }
  // Undoes SetUp in the reverse direction while the model still exists. The model lives in the
  // base fixture and outlasts net, which is a member of this class, so the pointer to the service
  // table has to go before net does.
  void TearDown() override {
    valeth_moderation_forget();
    m().netplay_ops = nullptr;
    m().netplay_enabled = 0;
    // Mod tests point this at a provider that is a local of the test body, and that body has ended
    // by now. Clearing it keeps the base class's teardown from reaching it.
    m().mod_provider = nullptr;
    // The working folder belongs to the whole process; without the way back the next test would
    // start inside this test's folder.
    EXPECT_EQ(chdir(old_cwd), 0);
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  // Three frames without input: ImGui settles some popups and sizes a frame late, so a check right
  // after a single frame could see the old layout.
  void settle() { h.frames(3, page); }
  // Asks only whether an item with this label was found in the drawn page; the position it gets
  // back is thrown away.
  bool drawn(const std::string& label) {
    ImVec2 lo;
    return h.item_rect(label, &lo, nullptr);
  }
  // Gives the model a loaded, verified disc with a netplay match and a fingerprint. The browser's
  // Join button stays disabled until this has been called and a frame drawn.
  void netplay_disc() {
    m().disc_loaded = 1;
    m().verdict.verdict = VALETH_DISC_VERIFIED;
    m().verdict.netplay_match = 1;
    snprintf(m().verdict.toc_fingerprint, sizeof m().verdict.toc_fingerprint, "toc");
  }
  // A press on from, a drag to to and the release there.
  void drag(ImVec2 from, ImVec2 to) {
    // The pointer rests on the start for two frames before the press, because ImGui decides from
    // the hovered item which widget a press belongs to.
    h.mouse_move(from.x, from.y);
    h.frames(2, page);
    h.mouse_button(from.x, from.y, SDL_BUTTON_LEFT, true);
    h.frames(2, page);
    // The stop half way moves the pointer while the button is down, so ImGui sees a drag under way
    // before the target is reached. A jump straight from press to release would give it no frame
    // to start the drag in.
    h.mouse_move((from.x + to.x) * 0.5f, (from.y + to.y) * 0.5f);
    h.frames(2, page);
    h.mouse_move(to.x, to.y);
    h.frames(2, page);
    // ImGui delivers a drop when the button is released over a target, so the pointer has already
    // spent two frames there. The three frames after it let the view act on the drop and redraw.
    h.mouse_button(to.x, to.y, SDL_BUTTON_LEFT, false);
    h.frames(3, page);
  }
  // Filled in by the derived SetUp. page looks it up on every frame, so it may be set after page
  // has been constructed, but must be set before the first frame.
  std::function<void()> view;
  float area_width = 0.0f;  // 0: the page's width
  // What the harness draws as one frame. It captures the fixture and reads area_width anew each
  // time, so a test can change the width between two settles.
  const std::function<void()> page = [this] {
    if (area_width <= 0.0f) {
      view();
      return;
    }
    // A child window of fixed width makes the view lay itself out for that width while the real
    // window keeps its size.
    ImGui::BeginChild("##area", ImVec2(area_width, 700));
    view();
    ImGui::EndChild();
  };
  FakeNetplay net;
  char old_cwd[1024];
};

// Draws the lobby browser. SetUp gives the player a name so that the name prompt does not open
// over the page; AMissingNameIsAskedForOnce empties it again.
class LobbyBrowser : public Lobby {
 protected:
  void SetUp() override {
    Lobby::SetUp();
    view = [this] { launcher_ui_lobby_browser_view(&m(), h.theme); };
    snprintf(m().settings_block.player_name, sizeof m().settings_block.player_name, "Ann");
  }
  // Replaces the whole file, since opening an ofstream this way truncates it. The path is relative
  // and lands in the harness folder that SetUp changed to.
  void settings_file(const std::string& text) {
    std::filesystem::create_directories("saves/netplay");
    std::ofstream("saves/netplay/network settings") << text;
  }
  // One entry of the online list. Fields not named here stay zero, and the local entry is the one
  // the list marks with "(you)".
  static ValethLauncherCNetOnlinePlayer online(const char* name, const char* account, bool local = false) {
    ValethLauncherCNetOnlinePlayer p{};
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.account_id, sizeof p.account_id, "%s", account);
    p.local_player = local;
    return p;
  }
};

// The view reads the file once and remembers that it did, so each case forgets that first and then
// draws a single frame, which has to do the reading.
TEST_F(LobbyBrowser, TheSettingsFileIsReadOnTheFirstFrame) {
  const struct {
    const char* file;
    const char* url;  // what lobby_server_url and set_server_url get
    const char* ip;
    const char* port;
  } cases[] = {
      // An empty value keeps what the model had.
      {"lobby_url=\npreferred_ip=10.1.1.1\r\npreferred_port=7000\nother=1\n", "old.example:1", "10.1.1.1", "7000"},
      {"lobby_url=new.example:2\npreferred_ip=\npreferred_port=\n", "new.example:2", "", "7777"},
  };
  // The first case has an empty URL, so the old one stays and is still sent to the service; the
  // carriage return after the IP is dropped and the unknown key is skipped. In the second case the
  // empty IP stays empty, and the empty port leaves the 7777 that was in the model.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    launcher_ui_lobby_browser_forget();
    net.calls.clear();
    settings_file(c.file);
    snprintf(m().lobby_server_url, sizeof m().lobby_server_url, "old.example:1");
    m().preferred_ip[0] = '\0';
    snprintf(m().host_port_text, sizeof m().host_port_text, "7777");
    h.frame(page);
    EXPECT_STREQ(m().lobby_server_url, c.url);
    // Comparing the whole list checks the number of calls as well: the service is told the URL
    // exactly once, even when the file did not change it.
    EXPECT_EQ(net.calls_of("set_server_url"), std::vector<std::string>{std::string("set_server_url ") + c.url});
    EXPECT_STREQ(m().preferred_ip, c.ip);
    EXPECT_STREQ(m().host_port_text, c.port);
  }
  // No forget before this one, so the new content must go unnoticed over three more frames.
  settings_file("lobby_url=later.example:3\n");
  settle();
  EXPECT_STRNE(m().lobby_server_url, "later.example:3") << "read once";

  // Something other than a file in its place (a FIFO nobody writes to, a
  // folder, a link to /dev/zero) is no settings file, at once: a read that
  // waited on the FIFO would hang the test, so an alarm ends it instead.
  alarm(60);
  // Each kind takes the place of the settings file in turn, with the view's memory cleared so that
  // it tries to read again.
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    SCOPED_TRACE(k.what);
    launcher_ui_lobby_browser_forget();
    net.calls.clear();
    // remove_all and not remove, because the thing in the way can be a folder. The first time
    // round it is the regular file written above.
    std::filesystem::remove_all("saves/netplay/network settings");
    ASSERT_TRUE(k.make("saves/netplay/network settings"));
    snprintf(m().lobby_server_url, sizeof m().lobby_server_url, "old.example:1");
    h.frame(page);
    EXPECT_STREQ(m().lobby_server_url, "old.example:1");
    // Unlike a readable file with an empty URL, which still leads to one call, something that is
    // no file leads to none.
    EXPECT_EQ(net.calls_of("set_server_url"), std::vector<std::string>{});
    std::filesystem::remove_all("saves/netplay/network settings");
  }
  // Cancels the pending alarm; left running, it would end the process in the middle of a later
  // test.
  alarm(0);
}

TEST_F(LobbyBrowser, AMissingNameIsAskedForOnce) {
  m().settings_block.player_name[0] = '\0';
  settle();
  EXPECT_TRUE(m().player_name_open);
  // Stands for the player closing the prompt without typing a name. The name is still empty, yet
  // the prompt must not come back on the next frames.
  m().player_name_open = 0;
  settle();
  EXPECT_FALSE(m().player_name_open);
}

// The online list needs mode 2 and a width of at least 880: the case at 879 lacks it and the one
// at 880 has it. The server chat needs mode 2 and a connection but not the width, and the lobby
// list is there in every case.
TEST_F(LobbyBrowser, LayoutByModeAndWidth) {
  net.connected = true;
  net.online = {online("Me", "me", true)};
  const struct {
    int mode;
    float width;
    bool online, chat;
  } cases[] = {{1, 980, false, false}, {1, 700, false, false}, {2, 980, true, true}, {2, 879, false, true},
               {2, 880, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.width));
    m().net_mode = c.mode;
    area_width = c.width;
    settle();
    EXPECT_EQ(child_window("netplay_online") != nullptr, c.online);
    EXPECT_EQ(child_window("netplay_server_chat") != nullptr, c.chat);
    EXPECT_NE(child_window("netplay_lobbies"), nullptr);
  }
  // The last case was mode 2 at 880, where the chat was shown, so its absence now comes from the
  // lost connection alone.
  net.connected = false;
  m().net_mode = 2;
  settle();
  EXPECT_EQ(child_window("netplay_server_chat"), nullptr) << "no chat before the connection";
}

TEST_F(LobbyBrowser, OnlineListLeavesOutBlockedAndMarksIgnored) {
  net.connected = true;
  net.online = {online("Me", "me", true), online("Troll", "t1"), online("Quiet", "q1"), online("Bea", "b1")};
  // Level 2 takes Troll out of the list, level 1 keeps Quiet but marks the entry as ignored. The
  // ids are those of the online entries above.
  valeth_moderation_set("t1", "Troll", 2);
  valeth_moderation_set("q1", "Quiet", 1);
  settle();
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Me") && has(t, "(you)") && has(t, "Bea")) << t;
  // The name and its mark may be drawn as one text or as two; either way passes.
  EXPECT_TRUE(has(t, "Quiet (ignored)") || (has(t, "Quiet") && has(t, "(ignored)"))) << t;
  EXPECT_FALSE(has(t, "Troll")) << t;
}

TEST_F(LobbyBrowser, LobbyRowsTagsAndEmptyList) {
  settle();
  EXPECT_TRUE(has(page_text(h, page), "No lobbies yet - host one."));
  // Together the three rows cover the columns. This one is locked, has kind 1 for the VUD-Udid
  // tag, a latency of 35 and one of four spectators, expected as "35 ms" and "1/4".
  ValethLauncherCNetLobby linked = FakeNetplay::lobby("l1", 4, true);
  snprintf(linked.name, sizeof linked.name, "Linked");
  linked.kind = 1;
  linked.latency_ms = 35;
  linked.spectator_table = 1;
  linked.spectator_max = 4;
  linked.spectator_count = 1;
  ValethLauncherCNetLobby plain = FakeNetplay::lobby("l2", 2);
  // The second lobby gets no name, no spectator table and a latency of -1, which should appear as
  // "Unnamed lobby", "No" and a dash.
  plain.latency_ms = -1;
  // A name too long for the title gives way to the tag, cut before the
  // two-byte letter that would straddle the end.
  ValethLauncherCNetLobby long_name = FakeNetplay::lobby("l3", 2, true);
  // 84 letters plus the 10 bytes of "  [locked]" make a title of 94 bytes. The letter after them
  // takes two bytes and has to disappear whole, as half of it would be invalid UTF-8.
  const std::string ns(84, 'n');
  snprintf(long_name.name, sizeof long_name.name, "%s\xC3\xA9 and more", ns.c_str());
  net.lobbies = {linked, plain, long_name};
  settle();
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Linked  [VUD-Udid] [locked]") && has(t, "Unnamed lobby")) << t;
  EXPECT_TRUE(has(t, ns + "  [locked]")) << t;
  EXPECT_TRUE(has(t, "35 ms") && has(t, "1/4") && has(t, "No") && has(t, "\xE2\x80\x94")) << t;
  EXPECT_FALSE(has(t, "No lobbies yet"));
}

TEST_F(LobbyBrowser, ClickSelectsDoubleClickAndJoinJoin) {
  net.connected = true;  // no status line moving the rows
  net.lobbies = {FakeNetplay::lobby("l1", 2), FakeNetplay::lobby("l2", 2)};
  // Old text in the status, so that the check after the first click can tell that selecting a row
  // clears it.
  snprintf(m().netplay_status, sizeof m().netplay_status, "old status");
  settle();
  auto rows = h.item_rects("##lobby_row");
  ASSERT_EQ(rows.size(), 2u);
  h.click_in_page(centre(rows[1]), page);
  EXPECT_EQ(m().lobby_selected, 1);
  EXPECT_STREQ(m().netplay_status, "");
  EXPECT_TRUE(net.calls_of("join_lobby").empty());
  settle();
  // Measured again after the click and its redraw, since positions from an earlier layout need not
  // hold any more.
  rows = h.item_rects("##lobby_row");
  const ImVec2 c = centre(rows[0]);
  // The pointer is put in place first, then two bare clicks follow with no page frames asked for
  // in between, so that ImGui counts them as a double click.
  h.mouse_move(c.x, c.y);
  h.frames(2, page);
  h.click(c.x, c.y);
  h.click(c.x, c.y);
  h.frames(5, page);
  ASSERT_EQ(net.calls_of("join_lobby").size(), 1u);
  // rfind with position 0 is a test for a prefix: the lobby id is checked, the arguments after it
  // are left open. One call, not two, shows that the first click of the pair only selects.
  EXPECT_EQ(net.calls_of("join_lobby")[0].rfind("join_lobby l1 ", 0), 0u) << net.calls_of("join_lobby")[0];

  // Join is disabled until the disc is good for netplay.
  net.calls.clear();
  const auto joins = h.item_rects("Join");
  // One button per row, in row order, so index 1 belongs to lobby l2.
  ASSERT_EQ(joins.size(), 2u);
  h.click_in_page(centre(joins[1]), page);
  EXPECT_TRUE(net.calls_of("join_lobby").empty());
  netplay_disc();
  settle();
  h.click_in_page(centre(h.item_rects("Join")[1]), page);
  ASSERT_EQ(net.calls_of("join_lobby").size(), 1u);
  EXPECT_EQ(net.calls_of("join_lobby")[0].rfind("join_lobby l2 ", 0), 0u);
  // The double click went to row 0, so the selection has to come back to row 1 through the Join
  // button.
  EXPECT_EQ(m().lobby_selected, 1);
}

// The view derives the status from the service's two flags: connecting shows the running text, its
// end without a connection shows the failure, and a connection removes the text.
TEST_F(LobbyBrowser, ConnectingGivesWayToItsOutcome) {
  net.connecting = true;
  settle();
  EXPECT_STREQ(m().netplay_status, "Connecting to lobby server\xE2\x80\xA6");
  // The view must not start a second attempt on each frame while the first is still running.
  EXPECT_EQ(net.count("connect"), 0u) << "an attempt runs";
  net.connecting = false;
  settle();
  EXPECT_STREQ(m().netplay_status, "Could not reach lobby server.");

  // Puts the running text back by hand, so that the step from connecting to connected is tested
  // without going through the failure text above.
  snprintf(m().netplay_status, sizeof m().netplay_status, "Connecting to lobby server\xE2\x80\xA6");
  net.connected = true;
  settle();
  EXPECT_STREQ(m().netplay_status, "");
  // The expected list is as long as the list of calls made, so each presence sent has to be 2
  // while the number of times it is sent stays open.
  EXPECT_EQ(net.calls_of("set_presence"), std::vector<std::string>(net.calls_of("set_presence").size(), "set_presence 2"));
}

// The room: the local player and the seats the test gives, four seats and
// a spectator page of two at slots 4 and 5.
class LobbyRoom : public Lobby {
 protected:
  void SetUp() override {
    Lobby::SetUp();
    view = [this] { launcher_ui_lobby_room_view(&m(), h.theme); };
    net.in_lobby = true;
    net.seat_limit = 4;
    // A global that outlives the test: a refusal period begun by
    // KeepMySeatDeclinesForThirtySeconds would otherwise make a later test's swap requests be
    // declined without a popup.
    g_decline_swaps_until = 0.0;
    // The settings dialog also remembers across tests that it has loaded the host's values, so
    // that memory is cleared here.
    launcher_ui_lobby_settings_forget_values();
  }
  // A room member with an account id made from the name, such as "acct-Bob", and a fixed latency.
  // The slot counts from 0, so slot 1 is shown as P2.
  static LobbyMember person(int slot, const char* name, bool local = false, bool host = false) {
    LobbyMember p = FakeNetplay::member(slot, name);
    snprintf(p.account_id, sizeof p.account_id, "acct-%s", name);
    p.local_player = local;
    p.host = host;
    p.latency_ms = 20;
    return p;
  }
  // The spectator page starts at slot 4, right behind the four seats, so the index of a row equals
  // its slot: row 5 is S2. Call it after members has been set, because it appends to that list.
  void with_spectators(std::initializer_list<LobbyMember> watching) {
    net.spectators = 1;
    net.spectator_page = 2;
    net.spectator_start = 4;
    for (LobbyMember w : watching) {
      w.spectator = 1;
      net.members.push_back(w);
    }
  }
  // Rows in drawing order: the seats, then the spectator page.
  std::vector<ImRect> handles() { return h.item_rects("##member_drag_handle"); }
  std::vector<ImRect> targets() { return h.item_rects("##member_row_drop"); }
  // Drags the handle of one row onto the drop area of another. Empty seats have both items too, so
  // an index means the same row in the two lists.
  void drag_row(size_t from, size_t to) {
    settle();
    const auto hs = handles(), ts = targets();
    // A failed ASSERT leaves only this helper, before an index out of range is used; the calling
    // test continues with its own checks.
    ASSERT_GT(hs.size(), std::max(from, to));
    ASSERT_EQ(hs.size(), ts.size());
    // The release point is 200 pixels to the right of the target's centre, at the height of the
    // target row.
    drag(centre(hs[from]), ImVec2(centre(ts[to]).x + 200.0f, centre(ts[to]).y));
  }
};

// For each drop this checks the exact seat calls and the status text. The host moves others, or
// itself into the spectators, with move_member; for their own row players ask with request_seat
// when the place is empty and with request_swap when it is taken.
TEST_F(LobbyRoom, DropsFollowTheSeatRules) {
  // Host "Me" in P1, Bob in P2, P3 empty, Cy in P4; Dee watching in S1.
  struct Case {
    const char* name;
    bool host;       // the local player hosts (else the local player is Bob)
    size_t from, to;  // rows: 0..3 seats, 4..5 spectators
    std::function<void(FakeNetplay&)> edit;
    std::vector<std::string> calls;  // the seat calls made
    const char* status;
  };
  // The local player is Dee, watching from S1.
  const auto watching_guest = [](FakeNetplay& n) {
    // Moves the local flag from Bob to Dee and clears it on everyone else, so that the dragged
    // spectator row is the player's own.
    for (LobbyMember& p : n.members) p.local_player = std::string(p.name) == "Dee";
  };
  // In the first case row 1 is Bob in P2 and row 2 the empty P3, which gives "move_member 1 2".
  // Without move_member the host falls back to request_seat. Without request_swap, a drop on a
  // taken seat does nothing, while one on a taken spectator place reports "S1 is taken."
  const Case cases[] = {
      {"host moves Bob", true, 1, 2, nullptr, {"move_member 1 2"}, ""},
      {"host move refused", true, 1, 2, [](FakeNetplay& n) { n.move_result = 1; }, {"move_member 1 2"},
       "Could not move Bob to P3."},
      {"host into spectators, refused", true, 0, 5, nullptr, {},
       "This room cannot run the match with the host in the spectator table."},
      {"host into spectators, allowed", true, 0, 5, [](FakeNetplay& n) { n.host_spectate = true; },
       {"move_member 0 5"}, ""},
      {"host into spectators, allowed, no move", true, 0, 5,
       [](FakeNetplay& n) { n.host_spectate = true, n.table().move_member = nullptr; }, {"request_seat 5"}, ""},
      {"host back from spectators onto a seat", true, 5, 1, [](FakeNetplay& n) { n.members[0].slot = 5, n.members[0].spectator = 1; },
       {"request_swap 1"}, ""},
      {"host asks for an empty seat", true, 0, 2, nullptr, {"request_seat 2"}, ""},
      {"guest to an empty seat", false, 1, 2, nullptr, {"request_seat 2"}, ""},
      {"guest seat refused", false, 1, 2, [](FakeNetplay& n) { n.seat_result = 1; }, {"request_seat 2"},
       "Could not move to P3 (seat refused by the host)."},
      {"guest swap", false, 1, 3, nullptr, {"request_swap 3"}, ""},
      {"guest swap failed", false, 1, 3, [](FakeNetplay& n) { n.swap_result = 1; }, {"request_swap 3"},
       "Could not ask Cy to swap seats."},
      {"guest, no swap, seat", false, 1, 3, [](FakeNetplay& n) { n.table().request_swap = nullptr; }, {}, ""},
      {"guest, no swap, spectator", false, 1, 4, [](FakeNetplay& n) { n.table().request_swap = nullptr; }, {},
       "S1 is taken."},
      {"watching guest onto the host, refused", false, 4, 0, watching_guest, {},
       "This room cannot run the match with the host in the spectator table."},
      {"watching guest onto the host, allowed", false, 4, 0,
       [=](FakeNetplay& n) { watching_guest(n), n.host_spectate = true; }, {"request_swap 0"}, ""},
      {"guest drags another's row", false, 3, 2, nullptr, {}, ""},
      {"own slot", false, 1, 1, nullptr, {}, ""},
  };
  // Some cases set these entries to null to play a service that lacks the call, so the originals
  // are kept and put back before every case.
  const auto request_swap = net.table().request_swap;  // a case may take them away
  const auto move_member = net.table().move_member;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net.table().request_swap = request_swap;
    net.table().move_member = move_member;
    net.move_result = net.seat_result = net.swap_result = 0;
    net.host_spectate = false;
    net.host = c.host;
    net.members = {person(0, "Me", c.host, true), person(1, "Bob", !c.host), person(3, "Cy")};
    with_spectators({person(4, "Dee")});
    // Runs after the defaults and the members are in place, because an edit changes them: the
    // results, host_spectate or a member's slot.
    if (c.edit) c.edit(net);
    m().netplay_status[0] = '\0';
    net.calls.clear();
    drag_row(c.from, c.to);
    // The room makes other calls on its own while frames are drawn, so only the seat calls are
    // picked out, in the order they were made.
    std::vector<std::string> seat_calls;
    for (const std::string& call : net.calls)
      if (call.rfind("move_member", 0) == 0 || call.rfind("request_", 0) == 0) seat_calls.push_back(call);
    EXPECT_EQ(seat_calls, c.calls);
    EXPECT_STREQ(m().netplay_status, c.status);
  }
}

// As a guest the player may drag only their own row. Its handle is the one expected in the theme's
// text_dim colour; the handles of the host's row and of an empty seat must not use it.
TEST_F(LobbyRoom, HandlesShowWhoMayBeDragged) {
  net.host = false;
  net.members = {person(0, "Host", false, true), person(1, "Me", true)};
  settle();
  const auto hs = handles();
  // Four seats and no spectator page, so one handle per seat, taken or not.
  ASSERT_EQ(hs.size(), 4u);
  const struct {
    size_t row;
    bool dim;
  } rows[] = {{0, false}, {1, true}, {2, false}};
  for (const auto& r : rows)
    EXPECT_EQ(drawn_in_colour(h.theme->text_dim, hs[r.row].Min, hs[r.row].Max).found, r.dim) << r.row;
}

TEST_F(LobbyRoom, MemoryCardSwitchOnlyOnP2) {
  net.host = true;
  LobbyMember p2 = person(1, "Bob");
  // Bob's launcher can bring a card, he has one and he offers it: the state in which the switch is
  // on and the next click turns it off.
  p2.can_bring_memcard = p2.has_memcard = p2.memcard_offered = 1;
  net.members = {person(0, "Me", true, true), p2, person(2, "Cy")};
  settle();
  // Three players are seated, but the switch belongs to the second seat alone.
  EXPECT_EQ(h.item_rects("##p2_memcard").size(), 1u);
  EXPECT_TRUE(has(page_text(h, page), "P2 (Bob) brings their memory card"));
  // The explanation is a tooltip, so the pointer must rest on the switch while page_text draws the
  // page.
  h.mouse_move(centre(h.item_rects("##p2_memcard")[0]).x, centre(h.item_rects("##p2_memcard")[0]).y);
  h.frames(2, page);
  std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "P2's memory card is in: Bob brings") && has(t, "Click to turn it off.")) << t;
  h.click_in_page(centre(h.item_rects("##p2_memcard")[0]), page);
  // The host's click changes what the room allows, not Bob's offer; that stays with Bob and goes
  // through set_memcard_offer.
  EXPECT_EQ(net.calls_of("set_guest_memcards"), std::vector<std::string>{"set_guest_memcards 0"});

  // The local player's own card, not offered yet.
  net.host = false;
  // The same room seen by Bob: the local flag changes hands together with net.host.
  net.members[0].local_player = 0;
  net.members[1].local_player = 1;
  net.members[1].memcard_offered = 0;
  net.calls.clear();
  settle();
  h.click_in_page(centre(h.item_rects("##p2_memcard")[0]), page);
  // The click sends an offer of 1 and the report made on each frame sends -1, so the two are
  // counted apart and the report does not hide a missing click.
  EXPECT_EQ(net.count("set_memcard_offer 1 1"), 1u);
  EXPECT_GT(net.count("set_memcard_offer 1 -1"), 0u) << "the room's own report each frame";

  // Another platform: no switch.
  const LauncherPlatformProfile* psx = m().platform_info;
  // A copy of the profile with another code, to show that the switch depends on the platform. The
  // copy is a local, so the model gets its own profile back before the test ends.
  LauncherPlatformProfile other = *psx;
  other.code = "nes";
  m().platform_info = &other;
  settle();
  EXPECT_TRUE(h.item_rects("##p2_memcard").empty());
  m().platform_info = psx;
}

TEST_F(LobbyRoom, MemoryCardSwitchExplainsItself) {
  // One reason per row for the tooltip. A launcher that cannot bring cards is named before a
  // missing card is, as the fifth case lacks both. In the last case the card is offered but the
  // host has cards off, so the click would allow it.
  const struct {
    bool local_p2, capable, card, offered;
    int guests_allowed;
    const char* text;
  } cases[] = {
      {true, true, true, false, 1, "Bring your memory card: your slot-1 card becomes slot 2 for"},
      {false, true, true, false, 1, "Bob has a memory card but has not offered it. Only Bob can turn"},
      {false, true, false, false, 1, "Bob has no slot-1 memory card to bring."},
      {true, true, false, false, 1, "No memory card enabled in your slot 1. Enable one on the"},
      {false, false, false, false, 1, "Bob's launcher cannot bring a memory card (older build)."},
      {false, true, true, true, 0, "Click to allow P2's card."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LobbyMember p2 = person(1, "Bob", c.local_p2);
    p2.can_bring_memcard = c.capable, p2.has_memcard = c.card, p2.memcard_offered = c.offered;
    // The local player is either Bob in P2 or "Me", the host, so the host flag is the opposite of
    // local_p2.
    net.host = !c.local_p2;
    net.guest_memcards = c.guests_allowed;
    net.members = {person(0, "Me", !c.local_p2, true), p2};
    settle();
    const auto sw = h.item_rects("##p2_memcard");
    ASSERT_EQ(sw.size(), 1u);
    h.mouse_move(centre(sw[0]).x, centre(sw[0]).y);
    h.frames(2, page);
    const std::string t = page_text(h, page);
    EXPECT_TRUE(has(t, c.text)) << t;
    // Takes the pointer off the switch, so the next case's tooltip comes from a fresh hover.
    h.mouse_move(5, 5);
  }
}

TEST_F(LobbyRoom, KickOnlyForTheHostOnOthers) {
  net.host = true;
  net.members = {person(0, "Me", true, true), person(1, "Bob")};
  settle();
  // Two members but one button: the host's own row gets a placeholder, which explains itself in
  // its tooltip.
  ASSERT_EQ(h.item_rects("##kick").size(), 1u);
  h.click_in_page(centre(h.item_rects("##kick")[0]), page);
  EXPECT_EQ(net.calls_of("kick"), std::vector<std::string>{"kick 1"});
  const auto placeholders = h.item_rects("##kick_placeholder");
  ASSERT_EQ(placeholders.size(), 3u);  // the host's row and the two open seats
  h.mouse_move(centre(placeholders[0]).x, centre(placeholders[0]).y);
  h.frames(2, page);
  EXPECT_TRUE(has(page_text(h, page), "Cannot kick the host"));

  // Turns the local player into Bob, who is no host; then no row may offer the button.
  net.host = false;
  net.members[0].local_player = 0;
  net.members[1].local_player = 1;
  settle();
  EXPECT_TRUE(h.item_rects("##kick").empty());
  h.mouse_move(centre(h.item_rects("##kick_placeholder")[1]).x, centre(h.item_rects("##kick_placeholder")[1]).y);
  h.frames(2, page);
  EXPECT_TRUE(has(page_text(h, page), "Only the host can kick"));
}

TEST_F(LobbyRoom, LinkedConsolesAndTheEmptyConsoleB) {
  // Mode 1 is the linked room: the four seats are split into two tables, P1 and P2 on console A,
  // P3 and P4 on console B.
  net.multitap_mode = 1;
  net.members = {person(0, "Me", true, true), person(1, "Bob")};
  settle();
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "VUD-Udid lobby") && has(t, "Console A") && has(t, "Console B \xE2\x80\x94 Players 3 & 4")) << t;
  EXPECT_TRUE(has(t, "Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race.")) << t;
  EXPECT_EQ(targets().size(), 4u) << "both consoles' tables";
  // Slot 2 is P3, the first seat of console B, so one player there is enough to remove the note.
  // page_text draws the page itself, so no settle is needed before it.
  net.members.push_back(person(2, "Cy"));
  EXPECT_FALSE(has(page_text(h, page), "Console B is empty"));
}

TEST_F(LobbyRoom, BiosNotesFollowTheSeatedPlayers) {
  LobbyMember host = person(0, "Me", true, true), guest = person(1, "Bob");
  // The host's choice comes first: while it is unknown, or is OpenBIOS, the dumps do not count,
  // even if both players have one. Otherwise the proprietary BIOS needs a dump on both sides, and
  // one guest without it brings the room back to OpenBIOS.
  const struct {
    bool host_known, host_dump, host_openbios, guest_known, guest_dump;
    const char* note;
  } cases[] = {
      {false, false, false, true, true, "Host has selected OpenBIOS for this session."},
      {true, true, true, true, true, "Host has selected OpenBIOS for this session."},
      {true, true, false, true, true, "All users agree on proprietary BIOS SCPH1001.bin for this session."},
      {true, true, false, true, false,
       "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    host.bios_known = c.host_known, host.has_reference_bios = c.host_dump, host.uses_openbios = c.host_openbios;
    guest.bios_known = c.guest_known, guest.has_reference_bios = c.guest_dump;
    net.members = {host, guest};
    settle();
    const std::string t = page_text(h, page);
    EXPECT_TRUE(has(t, c.note)) << t;
    EXPECT_TRUE(has(t, "Save states are not cross compatible"));
  }
}

TEST_F(LobbyRoom, KeepMySeatDeclinesForThirtySeconds) {
  net.members = {person(0, "Me", true), person(1, "Bob", false, true)};
  // A request from Bob, who sits in slot 1 and so appears as P2. swap_asked is what makes it
  // pending.
  net.swap_from = "Bob";
  net.swap_slot = 1;
  net.swap_asked = true;
  settle();
  EXPECT_EQ(open_popup(), "Swap seats?");
  std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Bob wants to swap seats with you.") && has(t, "They are in P2; you would move there.")) << t;
  h.click_item("Keep my seat", page);
  // An answer of 0 refuses the swap; the same button starts the period in which further requests
  // are refused.
  EXPECT_EQ(net.calls_of("answer_swap"), std::vector<std::string>{"answer_swap 0"});
  EXPECT_EQ(open_popup(), "");

  net.calls.clear();
  net.swap_asked = true;  // asked again at once
  // The second argument is the time the frame takes, so these two frames stand for one second,
  // well inside the 30.
  h.frame(page, 0.5f);
  h.frame(page, 0.5f);
  EXPECT_EQ(open_popup(), "") << "declined without a modal";
  // The list was cleared before the second request, so this refusal came from the view itself, and
  // came once.
  EXPECT_EQ(net.calls_of("answer_swap"), std::vector<std::string>{"answer_swap 0"});
  t = page_text(h, page);
  EXPECT_TRUE(has(t, "Declining seat requests for another")) << t;
  // 62 frames of half a second are 31 seconds, enough to pass the 30 without counting the frames
  // drawn before.
  for (int i = 0; i < 62; ++i) h.frame(page, 0.5f);
  EXPECT_FALSE(has(page_text(h, page), "Declining seat requests"));
  net.swap_asked = true;
  h.frames(2, page);
  EXPECT_EQ(open_popup(), "Swap seats?") << "after 30 s the modal asks again";
}

TEST_F(LobbyRoom, GuestsSeeTheHostsMatchSettings) {
  net.members = {person(0, "Host", false, true), person(1, "Me", true)};
  net.delay = 9;
  // Outside the allowed range on purpose: 30 has to arrive in the model as 16, and the delay of 1
  // further down as 2.
  net.prediction = 30;
  m().lobby_settings_open = 1;
  settle();
  EXPECT_EQ(open_popup(), "Lobby Settings");
  EXPECT_TRUE(has(page_text(h, page), " (set by the host)"));
  EXPECT_EQ(m().input_delay_frames, 9);
  EXPECT_EQ(m().input_prediction_frames, 16) << "clamped to 2..16";
  net.delay = 1;
  settle();
  EXPECT_EQ(m().input_delay_frames, 2) << "followed every frame, clamped to 2..20";

  // The host's values load once per opening.
  net.host = true;
  net.members[0].local_player = 1, net.members[1].local_player = 0;
  // The dialog stays open while the player becomes the host, so forgetting the loaded values
  // stands in for a new opening.
  launcher_ui_lobby_settings_forget_values();
  net.delay = 11;
  settle();
  EXPECT_EQ(m().input_delay_frames, 11);
  // The service's value changes under the open dialog and must be ignored, or it would overwrite
  // what the host is editing.
  net.delay = 13;
  settle();
  EXPECT_EQ(m().input_delay_frames, 11);
  EXPECT_FALSE(has(page_text(h, page), " (set by the host)"));
  h.click_item("Close", page);
  EXPECT_FALSE(m().lobby_settings_open);
}

// The guest's list compares the lobby's mods with their own: an installed row shows "OK" and a
// missing one "--" with its detail. The note about a different dump goes with the detail text;
// GuestDownloadsOneModAtATime has missing rows without it and expects no note.
TEST_F(LobbyRoom, GuestModsPlan) {
  FakeModProvider provider;
  m().mod_provider = &provider.table;
  net.members = {person(0, "Host", false, true), person(1, "Me", true)};
  ValethLauncherCNetModRow have{}, lack{};
  snprintf(have.name, sizeof have.name, "Widescreen");
  snprintf(have.version, sizeof have.version, "1.0");
  have.installed = 1;
  snprintf(lack.name, sizeof lack.name, "Retranslation");
  snprintf(lack.version, sizeof lack.version, "2.1");
  snprintf(lack.detail, sizeof lack.detail, "needs another disc image");
  net.plan = {have, lack};
  net.missing_mods = 1;
  // Any start that fails is played by a result other than 0; the later 0 must also remove the
  // message this one leaves behind.
  net.download_all_result = 1;
  m().lobby_mods_open = 1;
  settle();
  std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "OK") && has(t, "--") && has(t, "Widescreen") && has(t, "needs another disc image")) << t;
  EXPECT_TRUE(has(t, "1 mod(s) unavailable.") && has(t, "target a different dump of this game")) << t;
  h.click_item("Download", page);
  EXPECT_EQ(net.count("download_all_mods"), 1u);
  EXPECT_STREQ(m().mod_status_text,
               "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
  net.download_all_result = 0;
  h.click_item("Download", page);
  EXPECT_STREQ(m().mod_status_text, "");

  // A plan without gaps: the count and the rows have to agree, as the fake takes both as given.
  net.missing_mods = 0;
  net.plan = {have};
  t = page_text(h, page);
  EXPECT_TRUE(has(t, "You have every mod this lobby needs.")) << t;
  EXPECT_FALSE(has(t, "different dump"));
}

// The view can still be drawn after the service has left the lobby; it then shows one line of text
// and no seat table.
TEST_F(LobbyRoom, WithoutTheServiceInTheLobby) {
  net.in_lobby = false;
  settle();
  EXPECT_TRUE(has(page_text(h, page), "Leaving lobby\xE2\x80\xA6"));
  EXPECT_EQ(child_window("lobby_seats"), nullptr);
}

TEST_F(LobbyRoom, LinkedConsoleScreenshot) {
  net.multitap_mode = 1;
  net.host = true;
  net.members = {person(0, "Me", true, true), person(1, "Bob"), person(2, "Cy")};
  net.lobby_chat = {FakeNetplay::chat(1, "", "Bob joined", "", 's'), FakeNetplay::chat(2, "Bob", "hi", "acct-Bob")};
  settle();
  // The name is relative, so the picture is written to the harness folder first. The size check
  // tells a real picture from an empty file.
  h.frame(page, 0.0f, "lobby_room_linked.png");
  EXPECT_GT(std::filesystem::file_size("lobby_room_linked.png"), 1000u);
  // Copied to the folder the run started in, for a look by eye. Without overwrite_existing,
  // copy_file would throw when a picture from an earlier run is there.
  std::filesystem::copy_file("lobby_room_linked.png", std::string(old_cwd) + "/lobby_room_linked.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(LobbyBrowser, Screenshot) {
  net.connected = true;
  net.lobbies = {FakeNetplay::lobby("l1", 4, true), FakeNetplay::lobby("l2", 2)};
  // Only the first lobby gets a name, so the picture also shows a row without one.
  snprintf(net.lobbies[0].name, sizeof net.lobbies[0].name, "Friday race");
  net.online = {online("Ann", "me", true), online("Bob", "b1")};
  net.server_chat = {FakeNetplay::chat(1, "Bob", "anyone up for a race?", "b1")};
  settle();
  h.frame(page, 0.0f, "lobby_browser.png");
  EXPECT_GT(std::filesystem::file_size("lobby_browser.png"), 1000u);
  std::filesystem::copy_file("lobby_browser.png", std::string(old_cwd) + "/lobby_browser.png",
                             std::filesystem::copy_options::overwrite_existing);
}

TEST_F(LobbyRoom, TypedFramesAreClampedAndSent) {
  net.host = true;
  net.members = {person(0, "Me", true, true), person(1, "Bob")};
  // Both values start at their upper limits, 20 and 16, so that a click on plus has nowhere to go.
  net.delay = 20;
  net.prediction = 16;
  net.rollback_on = 1;
  m().manual_input_delay = m().manual_input_prediction = 1;
  m().lobby_settings_open = 1;
  settle();
  auto plus = h.item_rects("+");
  ASSERT_EQ(plus.size(), 2u);  // delay, prediction
  h.click_in_page(centre(plus[0]), page);
  EXPECT_EQ(m().input_delay_frames, 20);
  // At the limit the value stays 20, but the click is still sent to the service.
  EXPECT_EQ(net.calls_of("set_input_delay").back(), "set_input_delay 20");
  // One step down from 20, which shows that the buttons work and that the limit alone held the
  // value before.
  h.click_in_page(centre(h.item_rects("-")[0]), page);
  EXPECT_EQ(net.calls_of("set_input_delay").back(), "set_input_delay 19");
  h.click_in_page(centre(h.item_rects("+")[1]), page);
  EXPECT_EQ(m().input_prediction_frames, 16);
  EXPECT_EQ(net.calls_of("set_input_prediction").back(), "set_input_prediction 16");

  // Without rollback the prediction is locked.
  net.calls.clear();
  // The prediction's minus button would go from 16 to 15; with rollback off the click must have no
  // effect, so no call is made.
  m().rollback_enabled = 0;
  settle();
  h.click_in_page(centre(h.item_rects("-")[1]), page);
  EXPECT_TRUE(net.calls_of("set_input_prediction").empty());
}

TEST_F(LobbyRoom, MultitapAnalogIsTheHostsChoice) {
  net.host = true;
  net.members = {person(0, "Me", true, true), person(1, "Bob")};
  m().lobby_settings_open = 1;
  // The option depends on the number of players of the game: hidden at 2, drawn at 4.
  m().game_players = 2;
  settle();
  EXPECT_FALSE(drawn("Multitap analog (hack)")) << "no multitap for a 2-player game";
  m().game_players = 4;
  settle();
  h.click_item("Multitap analog (hack)", page);
  // One click has to reach three places: the call to the service, the player's own settings block
  // and the state kept by the fake room.
  EXPECT_EQ(net.calls_of("set_multitap_analog"), std::vector<std::string>{"set_multitap_analog 1"});
  EXPECT_EQ(m().settings_block.multitap_analog, 1);
  EXPECT_EQ(net.multitap_analog_on, 1);

  // A guest sees the host's choice and cannot change it.
  net.host = false;
  net.members[0].local_player = 0, net.members[1].local_player = 1;
  net.calls.clear();
  settle();
  // The option is still drawn for a guest, so the click hits it, but nothing may be sent.
  h.click_item("Multitap analog (hack)", page);
  EXPECT_TRUE(net.calls_of("set_multitap_analog").empty());
}

TEST_F(LobbyRoom, LanRoomShowsItsAddress) {
  net.host = true;
  net.members = {person(0, "Me", true, true)};
  // Marks the room as one on the local network, whose address comes from the model while the
  // public one comes from the service.
  m().netplay_in_lobby = 1;
  snprintf(m().lobby_address, sizeof m().lobby_address, "192.168.1.4:7790");
  net.public_ip = "203.0.113.5";
  m().lobby_settings_open = 1;
  settle();
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "192.168.1.4") && has(t, "7790") && has(t, "203.0.113.5")) << t;
  // The model notes that the public address has been asked for.
  EXPECT_TRUE(m().public_ip_queried);
}

// The provider's table holds plain C function pointers, which a lambda can fill only if it
// captures nothing. So the features, the recorded calls and the result are globals, and the test
// resets them before use.
std::vector<ValethLauncherCModFeature> g_features;
std::vector<std::string> g_feature_calls;
int g_enable_result = 1;

// One feature of the package "pack". Channel 0 is the stable one, on which a disabled feature is
// still listed.
ValethLauncherCModFeature feature(const char* id, const char* name, bool enabled, uint32_t channel = 0) {
  ValethLauncherCModFeature f{};
  snprintf(f.id, sizeof f.id, "%s", id);
  snprintf(f.package_id, sizeof f.package_id, "pack");
  snprintf(f.package_name, sizeof f.package_name, "Pack");
  snprintf(f.version, sizeof f.version, "1.0");
  snprintf(f.name, sizeof f.name, "%s", name);
  f.enabled = enabled;
  f.channel = channel;
  return f;
}

TEST_F(LobbyRoom, HostPicksTheLobbysMods) {
  FakeModProvider provider;
  // The text the provider gives as its last error; the view shows it when enabling a feature
  // fails.
  provider.error = "boom";
  provider.table.feature_count = [](void*) { return int(g_features.size()); };
  provider.table.feature_at = [](void*, int i, ValethLauncherCModFeature* out) {
    // 0 tells the caller that there is no such feature; the check also keeps a negative index from
    // being turned into a huge size_t.
    if (i < 0 || size_t(i) >= g_features.size()) return 0;
    *out = g_features[size_t(i)];
    return 1;
  };
  provider.table.enable_feature = [](void*, const char* package, const char* id, int on) {
    g_feature_calls.push_back(std::string("enable ") + package + " " + id + " " + std::to_string(on));
    return g_enable_result;
  };
  m().mod_provider = &provider.table;
  g_features.clear();
  g_feature_calls.clear();
  g_enable_result = 1;
  net.host = true;
  net.members = {person(0, "Me", true, true), person(1, "Bob")};
  m().lobby_mods_open = 1;
  settle();
  EXPECT_TRUE(has(page_text(h, page), "No mod features installed."));

  ValethLauncherCModFeature turbo = feature("turbo", "Turbo", false);
  // A blocked feature is marked with "!" but keeps its box, and the click further down still
  // reaches the provider.
  turbo.blocked = 1;
  snprintf(turbo.blocked_by, sizeof turbo.blocked_by, "needs Widescreen off");
  // Three features give two boxes, because the disabled one on channel 2 is left out. Box 1 is
  // therefore Turbo, although Turbo has index 2 in this list.
  g_features = {feature("wide", "Widescreen", true), feature("debug", "Debug tools", false, 2), turbo};
  settle();
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Widescreen") && has(t, "(Pack 1.0)") && has(t, "Turbo") && has(t, "!")) << t;
  EXPECT_FALSE(has(t, "Debug tools")) << "a disabled feature off the stable channel";
  const auto boxes = h.item_rects("##en");
  ASSERT_EQ(boxes.size(), 2u);
  h.click_in_page(centre(boxes[1]), page);
  EXPECT_EQ(g_feature_calls, std::vector<std::string>{"enable pack turbo 1"});
  EXPECT_EQ(net.count("lobby_mods_changed"), 1u);

  // Now the provider refuses. The count of lobby_mods_changed stays at 1, so the room is told only
  // of changes that took place.
  g_enable_result = 0;
  h.click_in_page(centre(boxes[0]), page);
  EXPECT_EQ(net.count("lobby_mods_changed"), 1u);
  EXPECT_STREQ(m().mod_status_text, "boom");
  EXPECT_TRUE(has(page_text(h, page), "boom"));
  // provider is a local of this test, so the model lets go of it before it is destroyed.
  m().mod_provider = nullptr;
}

TEST_F(LobbyRoom, GuestDownloadsOneModAtATime) {
  FakeModProvider provider;
  m().mod_provider = &provider.table;
  net.members = {person(0, "Host", false, true), person(1, "Me", true)};
  ValethLauncherCNetModRow failed{}, missing{};
  snprintf(failed.name, sizeof failed.name, "Turbo");
  snprintf(missing.name, sizeof missing.name, "Retro");
  snprintf(missing.version, sizeof missing.version, "3.0");
  net.plan = {failed, missing};
  // One entry per row of the plan: -2 is a failed download, -1 one that is not running, and a
  // value from 0 up, such as the 10 used later, a running one.
  net.row_progress = {-2, -1};
  net.missing_mods = 2;
  net.transfer_error = "host went away";
  m().lobby_mods_open = 1;
  settle();
  std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "download failed") && has(t, "not installed") && has(t, "Download All")) << t;
  EXPECT_TRUE(has(t, "Transfer failed: host went away")) << t;
  EXPECT_FALSE(has(t, "different dump"));

  // The three answers to a click on the arrow: -2 means another download is running, 1 that this
  // one could not start, and 0 that it did.
  const struct {
    int result;
    const char* status;
  } cases[] = {{-2, "Already downloading \xE2\x80\x94 let it finish, then get Retro."},
               {1, "Could not start the download for Retro."},
               {0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    net.download_result = c.result;
    // Old text in the status, so that the case with result 0 shows that a started download clears
    // it.
    snprintf(m().mod_status_text, sizeof m().mod_status_text, "old");
    settle();
    const auto arrows = h.item_rects("##get");
    // Both rows have an arrow, since a failed download can be tried again. Index 1 is Retro, the
    // mod named in the messages.
    ASSERT_EQ(arrows.size(), 2u);
    h.click_in_page(centre(arrows[1]), page);
    EXPECT_EQ(net.calls_of("download_mod").back(), "download_mod 1");
    EXPECT_STREQ(m().mod_status_text, c.status);
  }

  // A running Download All shows its progress and Cancel; a row that
  // downloads shows its bar instead of the arrow.
  net.all_progress = 40;
  net.row_progress = {-2, 10};
  settle();
  EXPECT_EQ(h.item_rects("##get").size(), 1u);
  EXPECT_TRUE(h.item_rects("Download All").empty()) << "the button gives way to the bar";
  h.click_item("Cancel", page);
  EXPECT_EQ(net.count("cancel_mod_download"), 1u);

  // Nothing can be downloaded from this host: the arrows do nothing.
  net.all_progress = -1;
  net.can_download = false;
  net.calls.clear();
  settle();
  EXPECT_TRUE(has(page_text(h, page), "This build cannot download mods from the host yet."));
  // The second row still has a progress of 10 and so shows its bar, which leaves the failed first
  // row as the only one with an arrow.
  h.click_in_page(centre(h.item_rects("##get")[0]), page);
  EXPECT_TRUE(net.calls_of("download_mod").empty());
  m().mod_provider = nullptr;
}

}  // namespace
