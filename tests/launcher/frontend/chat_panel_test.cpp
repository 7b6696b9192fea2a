// The chat panel, the player menu and the Report Message dialog over the
// scripted lobby service: the log's colours and ignored accounts, sending
// (trimming, flags typed as glyphs, failures), following new lines, the
// menu's moderation levels written to moderation.ini, and the report's
// reason table and results.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>

#include "dash_fixture.h"
#include "fake_netplay.h"
#include "flag_sheet.h"
#include "launcher/core/util/emoji.h"
#include "launcher/core/util/moderation.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/netplay/chat_panel.h"
#include "launcher/views/netplay/player_menu.h"
#include "launcher/views/netplay/report_dialog.h"
#include "pages_fixture.h"

namespace {

using launcher_test::child_window;
using launcher_test::drawn_in_colour;
using launcher_test::FakeNetplay;
using launcher_test::open_popup;
using launcher_test::page_text;
using launcher_test::PagesTest;

// Two UTF-8 sequences of four bytes each, eight bytes in all. Being a macro, it can be joined to a
// neighbouring literal, as in "go " FLAG_GB.
#define FLAG_GB "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7"

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Draws either the chat page or a single player row with its menu, against a scripted service kept
// in net. Tests change the service or the model between frames and then look at the drawn text,
// the colours, the recorded calls or the moderation file.
class Chat : public PagesTest {
 protected:
  // The order matters: open() has to come before the model is touched, the service is installed on
  // that model, and the moderation table is read from this test's own folder. Mode 2 is the online
  // mode, in which the player menu exists.
  void SetUp() override {
    PagesTest::SetUp();
    open(900, 700);
    net.install(m());
    m().net_mode = 2;
    valeth_moderation_load(h.folder.c_str());
  }
  // The moderation table is global and would otherwise carry its levels into the next test. The
  // service is taken off the model before the base class tears down, so nothing done there can
  // reach the fake.
  void TearDown() override {
    valeth_moderation_forget();
    m().netplay_ops = nullptr;
    m().netplay_enabled = 0;
    PagesTest::TearDown();
  }
  LauncherModel& m() { return h.model(); }
  void settle() { h.frames(3, page); }
  // The level moderation.ini holds for the account, read from the file.
  int stored_level(const char* account) {
    // Forgetting the table first makes the answer come from the file and not from memory. The
    // reload also leaves the table filled again, so a test can go on using it.
    valeth_moderation_forget();
    valeth_moderation_load(h.folder.c_str());
    return valeth_moderation_level(account);
  }
  ImGuiWindow* log() { return child_window("##chat_log"); }
  // Where a colour was drawn inside the log.
  launcher_test::DrawnBounds in_log(const LauncherColor& c) {
    // Limits the search to the log's inner rectangle, because the same theme colours may be drawn
    // elsewhere on the page. If the log has not been drawn, the result is an empty DrawnBounds.
    ImGuiWindow* w = log();
    return w ? drawn_in_colour(c, w->InnerRect.Min, w->InnerRect.Max) : launcher_test::DrawnBounds{};
  }
  // A right click on the player name drawn in the accent colour.
  void open_menu_on_accent_name() {
    // The click goes to the centre of everything drawn in the accent colour inside the log, so the
    // log should show one such name; with two, the centre could fall between them.
    settle();
    const auto name = in_log(h.theme->accent);
    // A failed ASSERT leaves this helper only; the calling test carries on and fails at its own
    // next check.
    ASSERT_TRUE(name.found);
    h.click_in_page(ImVec2((name.min.x + name.max.x) / 2, (name.min.y + name.max.y) / 2), page, SDL_BUTTON_RIGHT);
  }
  void settle_menu() { h.frames(3, menu_page); }
  void close_menu() {
    h.key_press(SDL_SCANCODE_ESCAPE);
    h.frames(2, menu_page);
  }
  // A row of the online list: a player's name with the menu on it.
  std::string menu_account = "b2";
  // menu_account is read again in every frame, so a test can switch to a signed-out player between
  // two clicks. The last argument is the chat line, null here, which is why this menu offers no
  // report.
  const std::function<void()> menu_page = [this] {
    ImGui::Button("Bob's row");
    launcher_ui_player_menu(&m(), h.theme, menu_account.c_str(), "Bob", nullptr);
  };
  const std::function<void()> page = [this] {
    // The operations are rebuilt for each frame and live on the stack, so the panel gets a pointer
    // that holds for this one call.
    const LauncherChatOps chat = launcher_ui_lobby_chat_ops(net.ops());
    launcher_ui_chat_panel(&m(), h.theme, &chat, "lobby_chat", "CHAT", "Say hello", "Message the lobby",
                           "Chat is not available in this room.", m().lobby_chat_edit, &m().lobby_chat_seen,
                           &m().lobby_chat_refocus);
    launcher_ui_report_message_dialog(&m(), h.theme);
  };
  // googletest builds a new fixture for each test, so the chat lines, recorded calls and scripted
  // results start afresh.
  FakeNetplay net;
};

TEST_F(Chat, LinesTakeTheirColoursAndIgnoredAccountsVanish) {
  // With no chat lines the log shows its hint; the hint has to disappear as soon as there are
  // lines.
  EXPECT_TRUE(has(page_text(h, page), "Say hello"));
  // One line of each sort: 's' is a system line and 'o' one's own, and the last line has neither a
  // name nor an account. Ann's account is also on the system line, which matters once she is
  // ignored.
  net.lobby_chat = {FakeNetplay::chat(1, "", "Ann joined the room", "a1", 's'),
                    FakeNetplay::chat(2, "Me", "hello", "me", 'o'),
                    FakeNetplay::chat(3, "Ann", "first words", "a1"),
                    FakeNetplay::chat(4, "", "anonymous line")};
  settle();
  const std::string all = page_text(h, page);
  // The question mark is what the log shows in place of the missing sender name.
  EXPECT_TRUE(has(all, "Ann joined the room") && has(all, "first words") && has(all, "?")) << all;
  EXPECT_FALSE(has(all, "Say hello"));
  const auto dim = in_log(h.theme->text_dim), own = in_log(h.theme->success), other = in_log(h.theme->accent);
  ASSERT_TRUE(dim.found && own.found && other.found);
  // Screen y grows downwards, so each colour has to end above the start of the next one. The extra
  // pixel allows for touching lines.
  EXPECT_LT(dim.max.y, own.min.y + 1);
  EXPECT_LT(own.max.y, other.min.y + 1);
  // The accent colour covers two names at this point, Ann's and the question mark, so its height
  // spans two lines. Once Ann is ignored only one is left and the height must shrink.
  const float other_height = other.height();

  valeth_moderation_set("a1", "Ann", 1);
  const std::string shown = page_text(h, page);
  EXPECT_FALSE(has(shown, "first words")) << shown;
  EXPECT_TRUE(has(shown, "Ann joined the room")) << "system lines stay";
  EXPECT_TRUE(has(shown, "anonymous line"));
  EXPECT_LT(in_log(h.theme->accent).height(), other_height) << "only the anonymous sender's name is left";
}

TEST_F(Chat, SendTrimsAndKeepsWhatFailed) {
  // Blanks alone send nothing and stay in the field, a successful send goes out trimmed and
  // empties it, and a failed send keeps the text for another try and puts the panel's unavailable
  // text in the status.
  const struct {
    const char* typed;
    int result;
    const char* sent;  // null: nothing sent
    const char* left;
    const char* status;
  } cases[] = {
      {"    ", 0, nullptr, "    ", ""},
      {"  hi there  ", 0, "send_lobby_chat hi there", "", ""},
      {"lost", 1, "send_lobby_chat lost", "lost", "Chat is not available in this room."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Calls, status and edit text are reset per case, since all of them outlive a pass of the
    // loop.
    net.calls.clear();
    net.chat_send_result = c.result;
    m().netplay_status[0] = '\0';
    snprintf(m().lobby_chat_edit, sizeof m().lobby_chat_edit, "%s", c.typed);
    settle();
    h.click_item("Send", page);
    const auto sent = net.calls_of("send_lobby_chat");
    if (c.sent) EXPECT_EQ(sent, std::vector<std::string>{c.sent});
    else EXPECT_TRUE(sent.empty());
    EXPECT_STREQ(m().lobby_chat_edit, c.left);
    EXPECT_STREQ(m().netplay_status, c.status);
  }
}

TEST_F(Chat, AFlagTypedAsItsGlyphIsSentAsItsText) {
  ASSERT_TRUE(launcher_test::write_flag_sheet(h.folder + "/flags.png", {{"GB", 0x0000FF}}));
  ASSERT_TRUE(valeth_emoji_flags_load((h.folder + "/flags.png").c_str()));
  // Drops what was built without the sheet, so that the frames that follow build the fonts with
  // the flag in them.
  launcher_ui_emoji_forget();
  settle();  // the fonts are built
  ASSERT_GT(g_emoji_px, 0);
  h.click_item("##chat_edit", page);
  h.text("go " FLAG_GB);
  h.frames(2, page);
  // The eight typed bytes have become one four-byte sequence in the edit buffer. Sending has to
  // turn it back, as other players need the ordinary flag text.
  EXPECT_STREQ(m().lobby_chat_edit, "go \xF3\xB0\x80\x80") << "the field shows the glyph";
  h.key_press(SDL_SCANCODE_RETURN);
  h.frames(4, page);  // the focus comes back a frame after it was asked for
  EXPECT_EQ(net.calls_of("send_lobby_chat"), std::vector<std::string>{"send_lobby_chat go " FLAG_GB});
  EXPECT_STREQ(m().lobby_chat_edit, "");
  EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "Enter keeps the field focused";
  launcher_ui_emoji_forget();
}

TEST_F(Chat, ANewSequenceNumberScrollsToTheBottom) {
  // Sixty lines are more than the log can show at this window size; the check on ScrollMax below
  // makes sure of it, as without overflow the scroll checks would prove nothing.
  for (int i = 1; i <= 60; ++i) net.lobby_chat.push_back(FakeNetplay::chat(i, "Bob", "line " + std::to_string(i)));
  settle();
  ImGuiWindow* w = log();
  ASSERT_NE(w, nullptr);
  ASSERT_GT(w->ScrollMax.y, 0.0f);
  EXPECT_FLOAT_EQ(w->Scroll.y, w->ScrollMax.y);
  EXPECT_EQ(m().lobby_chat_seen, 60);

  // The new position takes effect when the window is next drawn, hence the settle() before it is
  // checked.
  ImGui::SetScrollY(w, 0.0f);  // the player scrolls up
  settle();
  EXPECT_FLOAT_EQ(log()->Scroll.y, 0.0f) << "the same lines leave the log where it is";
  // Sequence number 61 is above the remembered 60, and that alone sends the log back to the
  // bottom.
  net.lobby_chat.push_back(FakeNetplay::chat(61, "Bob", "news"));
  settle();
  EXPECT_FLOAT_EQ(log()->Scroll.y, log()->ScrollMax.y);
  EXPECT_EQ(m().lobby_chat_seen, 61);
}

TEST_F(Chat, PlayerMenuOnlyOnlineAndOnlyWithAnAccount) {
  m().net_mode = 1;
  // The row has to be drawn once before a click can find it.
  settle_menu();
  h.click_item("Bob's row", menu_page, SDL_BUTTON_RIGHT);
  EXPECT_EQ(open_popup(), "") << "no menu in LAN / Direct IP mode";

  m().net_mode = 2;
  h.click_item("Bob's row", menu_page, SDL_BUTTON_RIGHT);
  EXPECT_NE(open_popup(), "");
  std::string t = page_text(h, menu_page);
  EXPECT_TRUE(has(t, "Ignore Player") && has(t, "Block Player") && has(t, "Moderation list...")) << t;
  EXPECT_FALSE(has(t, "Report Message...")) << "no chat line";
  // The open menu belongs to the first account, so it is closed before the account is changed and
  // the menu opened again.
  close_menu();

  menu_account = "";
  h.click_item("Bob's row", menu_page, SDL_BUTTON_RIGHT);
  t = page_text(h, menu_page);
  EXPECT_TRUE(has(t, "Signed-out players cannot be ignored:") && has(t, "there is no account to remember.")) << t;
  EXPECT_FALSE(has(t, "Ignore Player"));
}

TEST_F(Chat, IgnoreAndBlockWriteTheirLevels) {
  // The steps build on each other: the level goes from none to 1, back to 0, to 2, stays at 2 and
  // returns to 0. Reordering them changes the expected levels.
  const struct {
    const char* item;
    int level;
  } steps[] = {{"Ignore Player", 1}, {"Ignore Player", 0}, {"Block Player", 2},
               {"Ignore Player", 2},  // disabled while blocked
               {"Block Player", 0}};
  settle_menu();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.item);
    h.click_item("Bob's row", menu_page, SDL_BUTTON_RIGHT);
    h.click_item(s.item, menu_page);
    EXPECT_EQ(stored_level("b2"), s.level);
    // A click on the disabled item leaves the menu open, and it would get in the way of the next
    // right click on the row.
    if (!open_popup().empty()) close_menu();
  }
}

TEST_F(Chat, ReportMessageOpensTheDialogForTheLine) {
  net.lobby_chat = {FakeNetplay::chat(1, "Bob", "hey", "b2", 'p', "msg-7")};
  // Leftovers from an earlier report, so the checks below can tell that choosing the menu item
  // clears both the reason and the note.
  m().report_reason = 4;
  snprintf(m().report_note, sizeof m().report_note, "old note");
  open_menu_on_accent_name();
  h.click_item("Report Message...", page);
  EXPECT_TRUE(m().report_open);
  EXPECT_STREQ(m().report_message_id, "msg-7");
  EXPECT_STREQ(m().report_sender_name, "Bob");
  EXPECT_EQ(m().report_reason, 0);
  EXPECT_STREQ(m().report_note, "");
  // The menu item only sets the model's fields; the popup itself shows up when the dialog is drawn
  // in a later frame.
  h.frames(2, page);
  EXPECT_EQ(open_popup(), "Report Message");

  // Without a message id the line cannot be reported.
  m().report_open = 0;
  // Gives the dialog frames in which to notice the cleared flag and close, or it would still cover
  // the log when the name is clicked.
  h.frames(2, page);
  net.lobby_chat = {FakeNetplay::chat(1, "Bob", "hey", "b2")};
  open_menu_on_accent_name();
  EXPECT_FALSE(has(page_text(h, page), "Report Message..."));
  EXPECT_TRUE(has(page_text(h, page), "Moderation list..."));
  h.click_item("Moderation list...", page);
  EXPECT_TRUE(m().moderation_list_open);
}

TEST_F(Chat, ReportDialogSendsTheReasonCode) {
  m().report_open = 1;
  m().report_reason = 9;  // outside the table
  snprintf(m().report_message_id, sizeof m().report_message_id, "msg-7");
  snprintf(m().report_sender_name, sizeof m().report_sender_name, "Bob");
  snprintf(m().report_note, sizeof m().report_note, "rude");
  // Reason 9 has no entry, so the dialog falls back to the first one: it shows Harassment and
  // sends the code harassment.
  settle();
  const std::string t = page_text(h, page);
  EXPECT_TRUE(has(t, "Harassment") && has(t, "Bob")) << t;

  // A nonzero result is a failure: the dialog stays open with its error, and the note is still
  // there for the second attempt.
  net.report_result = 1;
  h.click_item("Send Report", page);
  EXPECT_EQ(net.calls_of("report_message"), std::vector<std::string>{"report_message msg-7 harassment [rude]"});
  EXPECT_TRUE(m().report_open);
  EXPECT_STREQ(m().report_error, "Could not send the report. Are you still connected?");
  EXPECT_TRUE(has(page_text(h, page), "Could not send the report."));
  EXPECT_EQ(open_popup(), "Report Message");

  net.report_result = 0;
  m().report_reason = 4;
  h.click_item("Send Report", page);
  // The failed attempt is still in the list, so only the last call is compared. Reason 4 is sent
  // as the code spam.
  EXPECT_EQ(net.calls_of("report_message").back(), "report_message msg-7 spam [rude]");
  EXPECT_FALSE(m().report_open);
  EXPECT_STREQ(m().netplay_status, "Report sent to the moderation queue.");
  h.frames(2, page);
  EXPECT_EQ(open_popup(), "");

  // No message id: Send Report does nothing; Cancel closes.
  net.calls.clear();
  m().report_message_id[0] = '\0';
  m().report_open = 1;
  settle();
  // With an empty id the click has to leave the dialog open too, as the Cancel button is needed
  // right after it.
  h.click_item("Send Report", page);
  EXPECT_TRUE(net.calls_of("report_message").empty());
  h.click_item("Cancel", page);
  EXPECT_FALSE(m().report_open);
}

}  // namespace
