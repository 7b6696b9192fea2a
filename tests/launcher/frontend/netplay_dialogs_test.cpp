// The player name dialog and the automatch dialogs over a scripted lobby
// service, in the harness.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "fake_netplay.h"
#include "launcher/views/netplay/netplay_dialogs.h"
#include "pages_fixture.h"

namespace {

using launcher_test::FakeNetplay;
using launcher_test::page_text;
using launcher_test::PagesTest;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test starts with a 900 x 600 window and the fake's service table installed in the model. A
// test then changes the model or the fake's fields by hand, draws frames through one of the two
// page functions, and checks three things: the model, the calls the fake recorded and the text or
// pop-up that was drawn.
class NetplayDialogs : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 600);
    net.install(h.model());
  }
  void TearDown() override {
    // The service is detached while the harness is still open. The base TearDown closes the
    // harness, so the model has to be changed before that call.
    h.model().netplay_ops = nullptr;
    h.model().netplay_enabled = 0;
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  // Sets the stored name and the text being edited separately, since most tests need them to
  // differ. The two frames let the pop-up open and settle its layout before a test reads it or
  // clicks in it.
  void name(const char* player, const char* edit) {
    snprintf(m().settings_block.player_name, sizeof m().settings_block.player_name, "%s", player);
    snprintf(m().player_name_edit, sizeof m().player_name_edit, "%s", edit);
    m().player_name_open = 1;
    h.frames(2, name_page);
  }
  std::string text(const std::function<void()>& page) { return page_text(h, page); }
  // Both functions look up the model on every call, so a change made between two frames shows in
  // the next one without building a new page.
  const std::function<void()> name_page = [this] { launcher_ui_player_name_dialog(&h.model(), h.theme); };
  const std::function<void()> match_page = [this] { launcher_ui_automatch_dialogs(&h.model(), h.theme); };
  FakeNetplay net;
};

TEST_F(NetplayDialogs, NameDialogWithoutSignIn) {
  name("", "");
  const std::string t = text(name_page);
  EXPECT_TRUE(has(t, "Player name")) << t;
  EXPECT_FALSE(has(t, "Sign in")) << t;
  EXPECT_EQ(launcher_test::open_popup(), "Player Name");
  h.click_item("Save", name_page);  // disabled while empty
  EXPECT_TRUE(m().player_name_open);
  EXPECT_TRUE(net.calls_of("set_player_name").empty());

  // A rejected name keeps the dialog open with the error.
  net.rejected_names = {"Bad"};
  snprintf(m().player_name_edit, sizeof m().player_name_edit, "Bad");
  h.click_item("Save", name_page);
  EXPECT_TRUE(m().player_name_open);
  EXPECT_STREQ(m().player_name_error, "That name can't be used. Please pick another one.");
  EXPECT_TRUE(has(text(name_page), "That name can't be used."));
  // The refused text must stay in the edit field only; the stored name changes once the service
  // has taken the new one.
  EXPECT_STREQ(m().settings_block.player_name, "");
}

// Saving a new player name also rewrites the lobby name, but only if that is empty or still the
// default built from the old name. Renaming Ann to Bo turns "Ann's Lobby" into "Bo's Lobby", while
// "Friday night" was chosen by hand and stays.
TEST_F(NetplayDialogs, GuestRenameFollowsTheDefaultLobbyName) {
  const struct {
    const char* lobby_before;
    const char* lobby_after;
  } cases[] = {{"Ann's Lobby", "Bo's Lobby"}, {"", "Bo's Lobby"}, {"Friday night", "Friday night"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lobby_before);
    // The fake keeps its record across the loop, and the check below expects exactly one call, so
    // each case starts with an empty list.
    net.calls.clear();
    snprintf(m().host_lobby_name, sizeof m().host_lobby_name, "%s", c.lobby_before);
    name("Ann", "Bo");
    h.click_item("Save", name_page);
    EXPECT_STREQ(m().settings_block.player_name, "Bo");
    EXPECT_STREQ(m().host_lobby_name, c.lobby_after);
    EXPECT_EQ(net.calls_of("set_player_name"), std::vector<std::string>{"set_player_name Bo"});
    EXPECT_FALSE(m().player_name_open);
    // The click clears the open flag; further frames are drawn before the check so that ImGui's
    // popup stack has caught up with it.
    h.frames(2, name_page);
    EXPECT_EQ(launcher_test::open_popup(), "");
  }
}

TEST_F(NetplayDialogs, SignedInSaveNamesTheAccount) {
  net.sign_in_offered = true;
  net.sign_in_state = 2;
  net.signed_in_name = "Discordian";
  net.handle = "disc";
  name("Ann", "NewName");
  const std::string t = text(name_page);
  EXPECT_TRUE(has(t, "Display name (other players see this)")) << t;
  EXPECT_TRUE(has(t, "@disc"));
  EXPECT_TRUE(launcher_test::drawn_in_colour(h.theme->success).found);
  h.click_item("Save", name_page);
  EXPECT_EQ(net.calls_of("set_account_name"), std::vector<std::string>{"set_account_name NewName"});
  // While signed in, Save sends the name to the account and leaves the locally stored guest name
  // alone.
  EXPECT_STREQ(m().settings_block.player_name, "Ann");
  EXPECT_FALSE(m().player_name_open);

  // The account refuses the name: open, with the error.
  net.account_name_result = 1;
  // The successful save above closed the dialog, so it is opened again for the refused one.
  name("Ann", "Taken");
  h.click_item("Save", name_page);
  EXPECT_TRUE(m().player_name_open);
  EXPECT_STREQ(m().player_name_error, "That name can't be used. Please pick another one.");
  // Signing out must also drop the error left by the refused save, which belonged to the account.
  h.click_item("Sign out", name_page);
  EXPECT_EQ(net.count("sign_out"), 1u);
  EXPECT_STREQ(m().player_name_error, "");
}

// What Cancel does depends on the stored name, not on the typed text. With none stored, view 3
// goes back to view 0, the prompted flag is cleared and the half-typed text is thrown away.
TEST_F(NetplayDialogs, CancelWithoutANameReturnsToTheDashboard) {
  m().view = 3;
  m().player_name_prompted = 1;
  name("", "half typed");
  h.click_item("Cancel", name_page);
  EXPECT_EQ(m().view, 0u);
  EXPECT_FALSE(m().player_name_prompted);
  EXPECT_FALSE(m().player_name_open);
  EXPECT_STREQ(m().player_name_edit, "");

  // With a name, Cancel restores it and stays on the view.
  m().view = 3;
  name("Ann", "Other");
  h.click_item("Cancel", name_page);
  EXPECT_EQ(m().view, 3u);
  EXPECT_STREQ(m().player_name_edit, "Ann");
}

TEST_F(NetplayDialogs, SignInThatCannotStart) {
  net.sign_in_offered = true;
  net.sign_in_state = 0;
  net.begin_sign_in_result = 1;
  // The dialog shows the service's own text when there is one and falls back to a fixed sentence
  // when it is empty.
  const struct {
    const char* service_text;
    const char* error;
  } cases[] = {{"No browser found", "No browser found"}, {"", "Could not start the sign-in."}};
  for (const auto& c : cases) {
    net.sign_in_error = c.service_text;
    name("Ann", "Ann");
    h.click_item("Sign in with Discord", name_page);
    EXPECT_STREQ(m().player_name_error, c.error);
    EXPECT_TRUE(m().player_name_open);
  }
  // Waiting for the browser, then failed with the service's text.
  net.sign_in_state = 1;
  // The escaped bytes are the UTF-8 form of the single ellipsis character, so three full stops
  // would not match here.
  EXPECT_TRUE(has(text(name_page), "Waiting for Discord\xE2\x80\xA6"));
  net.sign_in_state = 3;
  net.sign_in_error = "denied";
  EXPECT_TRUE(has(text(name_page), "denied"));
}

TEST_F(NetplayDialogs, QueuePicker) {
  m().automatch_picker_open = 1;
  h.frames(2, match_page);
  EXPECT_TRUE(has(text(match_page), "This server has no automatch queues."));

  // The second queue has an empty title, so its button is labelled with its id. The call carries
  // the id in both cases: clicking "Ranked" must join "ranked".
  net.queues = {FakeNetplay::queue("ranked", "Ranked", "Best of three", "1.2"), FakeNetplay::queue("casual-id", "")};
  const struct {
    const char* button;
    const char* call;
  } cases[] = {{"Ranked", "join_automatch ranked"}, {"casual-id", "join_automatch casual-id"}};
  for (const auto& c : cases) {
    // Choosing a queue closes the picker, so each case opens it again.
    m().automatch_picker_open = 1;
    h.frames(2, match_page);
    const std::string t = text(match_page);
    EXPECT_TRUE(has(t, "Best of three") && has(t, "Release 1.2")) << t;
    EXPECT_FALSE(has(t, "no automatch queues"));
    h.click_item(c.button, match_page);
    EXPECT_EQ(net.calls_of("join_automatch"), std::vector<std::string>{c.call});
    EXPECT_FALSE(m().automatch_picker_open);
    EXPECT_EQ(launcher_test::open_popup(), "");
    net.calls.clear();
  }
}

TEST_F(NetplayDialogs, MatchFoundFollowsTheService) {
  net.automatch_state = 2;
  net.offer = ValethLauncherCNetOffer{};
  snprintf(net.offer.name, sizeof net.offer.name, "Zed");
  snprintf(net.offer.queue_name, sizeof net.offer.queue_name, "Ranked");
  // A negative latency means no estimate and is shown as "unknown", not as a number.
  net.offer.latency_ms = -1;
  net.offer.seconds_left = 6;
  h.frames(2, match_page);
  EXPECT_TRUE(m().match_found_shown);
  EXPECT_EQ(launcher_test::open_popup(), "Match found");
  std::string t = text(match_page);
  EXPECT_TRUE(has(t, "Auto-declines in 6s") && has(t, "Queue: Ranked") && has(t, "Estimated latency: unknown")) << t;
  // The countdown changes colour between 6 and 5 seconds: nothing is drawn in the warning colour
  // at 6, and something is at 5. Testing both sides pins the limit.
  EXPECT_FALSE(launcher_test::drawn_in_colour(h.theme->warning).found);
  net.offer.seconds_left = 5;
  t = text(match_page);
  EXPECT_TRUE(has(t, "Auto-declines in 5s"));
  EXPECT_TRUE(launcher_test::drawn_in_colour(h.theme->warning).found);

  h.click_item("Accept", match_page);
  EXPECT_EQ(net.count("answer_match 1"), 1u);
  // The test moves the service to its next state itself; the dialog has to follow that state and
  // replace the buttons with the waiting text.
  net.automatch_state = 3;
  t = text(match_page);
  EXPECT_TRUE(has(t, "Waiting for Zed to accept...")) << t;
  EXPECT_FALSE(has(t, "Accept\n") || has(t, "Decline"));
  ImVec2 lo;
  // This looks for the button among the items the harness recorded, so it does not depend on how
  // the log writes a label.
  EXPECT_FALSE(h.item_rect("Accept", &lo, nullptr));

  // An offer that cannot be read still offers both answers.
  net.automatch_state = 2;
  net.offer_readable = false;
  t = text(match_page);
  EXPECT_TRUE(has(t, "An opponent is ready.")) << t;
  h.frames(2, match_page);  // the pop-up fits its shorter content and is centred again
  h.click_item("Decline", match_page);
  EXPECT_EQ(net.count("answer_match 0"), 1u);

  // The service leaves states 2 and 3: closed.
  net.automatch_state = 1;
  // No click closes the pop-up here. The shown flag and the popup stack must both follow the
  // service's state.
  h.frames(2, match_page);
  EXPECT_FALSE(m().match_found_shown);
  EXPECT_EQ(launcher_test::open_popup(), "");
}

TEST_F(NetplayDialogs, NothingWithoutATable) {
  m().netplay_ops = nullptr;
  // The picker is asked for, yet without a service table the page must neither draw any text nor
  // open a pop-up.
  m().automatch_picker_open = 1;
  EXPECT_EQ(text(match_page), "");
  EXPECT_EQ(launcher_test::open_popup(), "");
}

}  // namespace
