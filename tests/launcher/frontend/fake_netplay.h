// A lobby service for the netplay tests: a netplay table whose operations
// answer from a scripted state (connection, servers, lobbies, members,
// sign-in and automatch) and record every call by name ("connect",
// "set_player_name Ann", ...). `ops()` is the table; `table()` lets a
// test take an operation away.
#pragma once

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/netplay/netplay_ops.h"

namespace launcher_test {

// Stands in for a lobby service through a table of plain function pointers, each of which finds
// this object again through the table's user pointer. Queries answer from public fields that a
// test sets at will; requests append a line to the call list and return a scripted result. A
// request seldom changes the scripted state: connecting doesn't set connected, for example, so the
// test plays the server's part by changing fields between frames. The object must stay in place
// and outlive each model it is installed in, because the model keeps a pointer to the table.
struct FakeNetplay {
  // The scripted service.
  bool connected = false, connecting = false, in_lobby = false, host = false;
  // Setting a server address through the table is only recorded; this field keeps its value until
  // the test changes it.
  std::string url;  // the lobby server the service uses
  std::vector<ValethLauncherCNetServer> servers;
  std::string local_network;
  std::vector<ValethLauncherCNetLobby> lobbies;
  // Scripted answers like these are returned after the call is recorded, so a refused request
  // still appears in the call list.
  int join_result = 0, host_lobby_result = 0;
  std::vector<LobbyMember> members;
  std::string player_name;  // the name the service holds
  int seat_limit = 0, lobby_flag_a = 0, multitap_flag = 0, multitap_mode = 0;
  int spectators = 0, spectator_page = 0, spectator_start = 0;
  // Taking the session doesn't clear this flag: each further take succeeds too, until the test
  // resets it.
  bool session_ready = false;
  ValethLauncherCNetSession session{};
  std::string error, matchmaking;
  bool sign_in_offered = false;
  int sign_in_state = 0, begin_sign_in_result = 0, account_name_result = 0;
  std::string signed_in_name, handle, sign_in_error;
  std::vector<std::string> rejected_names;
  std::vector<ValethLauncherCNetQueue> queues;
  int join_automatch_result = 0, automatch_state = 0;
  // When false, reading the offer fails and the caller's record isn't written, whatever the
  // automatch state says.
  bool offer_readable = true;
  ValethLauncherCNetOffer offer{};
  bool automatch = false;  // the server offers automatch
  int automatch_elapsed = 0, automatch_waiting = 0;
  int start_result = 0, missing_mods = 0;
  bool match_session_started = false;
  std::vector<ValethLauncherCNetChatLine> lobby_chat, server_chat;
  int chat_send_result = 0, report_result = 0;
  // The seats: move, seat and swap requests, the host in the spectator
  // table, swap requests of other members and the swap's state.
  int move_result = 0, seat_result = 0, swap_result = 0;
  bool host_spectate = false;
  int guest_memcards = 1;
  std::string swap_from;
  int swap_slot = -1, swap_state = 0;
  // Gates the name and slot above: while false, no request is reported. Answering the request
  // clears it.
  bool swap_asked = false;
  // The match settings the service holds.
  int delay = 6, prediction = 10, rollback_on = 1, multitap_analog_on = 0;
  std::string public_ip;
  // The lobby's mod plan and its downloads.
  std::vector<ValethLauncherCNetModRow> plan;
  int all_progress = -1, download_all_result = 0, download_result = 0;
  bool can_download = true;
  std::vector<int> row_progress;  // by plan row; -1 beyond
  std::string transfer_error;
  std::vector<ValethLauncherCNetOnlinePlayer> online;

  // Kept in order of arrival. Polls and refreshes are recorded as well, so the list can grow with
  // each frame; look for particular entries rather than comparing its size.
  std::vector<std::string> calls;
  // Matches the whole text, arguments included: "kick 2" doesn't count "kick 21", and "kick" alone
  // counts neither.
  size_t count(const std::string& call) const { return size_t(std::count(calls.begin(), calls.end(), call)); }
  // Calls whose text begins with prefix.
  std::vector<std::string> calls_of(const std::string& prefix) const {
    // Collects by prefix, in call order, so "kick 2" also finds "kick 21". End the prefix with a
    // space to pin down the operation's name. A call shorter than the prefix compares unequal and
    // is left out.
    std::vector<std::string> out;
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }

  // The members, the zeroed table among them, are initialised before this body runs, so build()
  // fills a clean table and an operation it doesn't assign stays null.
  FakeNetplay() { build(); }
  // A copy's table would still carry the first object's address, so its calls would be recorded
  // there.
  FakeNetplay(const FakeNetplay&) = delete;
  const ValethLauncherCNetOps* ops() const { return &table_; }
  // Setting one entry to null here simulates a service without that operation. An installed model
  // sees the change at once, since it points to this same table.
  ValethLauncherCNetOps& table() { return table_; }
  // Puts the table into the model with netplay on.
  void install(LauncherModel& m) const {
    // Both fields are set together: the flag turns netplay on, the pointer says whom to ask.
    // Nothing is copied, so scripted changes made afterwards take effect.
    m.netplay_enabled = 1;
    m.netplay_ops = &table_;
  }

 private:
  // The cast is unchecked: u must be the pointer that build() stored in the table.
  static FakeNetplay& self(void* u) { return *static_cast<FakeNetplay*>(u); }
  static void note(void* u, const std::string& c) { self(u).calls.push_back(c); }
  // The array's size is deduced from the field, so a long text is cut to fit and still terminated:
  // "abcdef" in a four-byte field becomes "abc".
  template <size_t N>
  static void put(char (&field)[N], const std::string& text) {
    snprintf(field, N, "%s", text.c_str());
  }
  // An unset text is answered with null, not with an empty string, so callers meet the "nothing
  // there" case by default. The pointer stays good only until the string is next changed.
  static const char* text_or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

  // The lambdas capture nothing, which is what lets them convert to the table's function pointers.
  // State can therefore reach them only through u.
  void build() {
    ValethLauncherCNetOps& t = table_;
    t.user_data = this;
    t.server_url = [](void* u) { return text_or_null(self(u).url); };
    t.set_server_url = [](void* u, const char* url) { note(u, std::string("set_server_url ") + url); };
    t.connect = [](void* u) { note(u, "connect"); };
    // Reads a field on each call, so a test drops or restores the connection by flipping it
    // between two frames.
    t.is_connected = [](void* u) { return int(self(u).connected); };
    t.poll = [](void* u) { note(u, "poll"); };
    t.set_player_name = [](void* u, const char* n) { note(u, std::string("set_player_name ") + n); };
    t.player_name = [](void* u) { return text_or_null(self(u).player_name); };
    t.refresh = [](void* u) { note(u, "refresh"); };
    t.lobby_count = [](void* u) { return int(self(u).lobbies.size()); };
    t.lobby_at = [](void* u, int i, ValethLauncherCNetLobby* out, int) {
      // The pattern of the indexed reads below: an index outside the list returns 0 and leaves the
      // caller's record untouched, otherwise a copy is written and 1 returned. The negative test
      // comes before the cast to an unsigned type.
      if (i < 0 || size_t(i) >= self(u).lobbies.size()) return 0;
      *out = self(u).lobbies[size_t(i)];
      return 1;
    };
    t.local_network_name = [](void* u, char* out, int cap, int) {
      // Writes the name even when it is empty, so the buffer is terminated in both cases; the
      // return value tells whether there is a name.
      snprintf(out, size_t(cap), "%s", self(u).local_network.c_str());
      return int(!self(u).local_network.empty());
    };
    // The row arrives untyped and must point to a lobby record, of which just the id is used.
    // Password and bind text are appended as C strings, so neither may be null. The brackets keep
    // an empty password visible: "join_lobby L1 [] " is followed by the bind text.
    t.join_lobby = [](void* u, const void* row, const char* pw, const char* bind) {
      note(u, std::string("join_lobby ") + static_cast<const ValethLauncherCNetLobby*>(row)->id + " [" + pw + "] " +
                  bind);
      return self(u).join_result;
    };
    // Writes its arguments into one line, such as "host_lobby Room ep [pw] lan 1 max 4". The
    // settings are ignored, so a test can't check them through the call list.
    t.host_lobby = [](void* u, const char* name, const char* endpoint, const char* password,
                      const ValethLauncherCSettings*, int lan, int max_players) {
      note(u, std::string("host_lobby ") + name + " " + endpoint + " [" + password + "] lan " + std::to_string(lan) +
                  " max " + std::to_string(max_players));
      return self(u).host_lobby_result;
    };
    t.set_rollback = [](void* u, int on) { note(u, "set_rollback " + std::to_string(on)); };
    t.set_input_prediction = [](void* u, int f) { note(u, "set_input_prediction " + std::to_string(f)); };
    t.set_input_delay = [](void* u, int f) { note(u, "set_input_delay " + std::to_string(f)); };
    t.set_lobby_kind = [](void* u, int kind) {
      note(u, "set_lobby_kind " + std::to_string(kind));
      // Stored as well as recorded, so the next query for the multitap mode returns the kind just
      // chosen.
      self(u).multitap_mode = kind;
    };
    t.in_lobby = [](void* u) { return int(self(u).in_lobby); };
    t.is_host = [](void* u) { return int(self(u).host); };
    t.member_count = [](void* u) { return int(self(u).members.size()); };
    // Copies the member as the test last left it. Seat moves and kicks never alter the list, so a
    // test that needs their effect edits it.
    t.member_at = [](void* u, int i, LobbyMember* out, int) {
      if (i < 0 || size_t(i) >= self(u).members.size()) return 0;
      *out = self(u).members[size_t(i)];
      return 1;
    };
    t.session_taken = [](void* u) { note(u, "session_taken"); };
    t.take_session = [](void* u, ValethLauncherCNetSession* out) {
      note(u, "take_session");
      // The attempt is recorded before this check, so a take that finds no session appears in the
      // call list too.
      if (!self(u).session_ready) return 0;
      *out = self(u).session;
      return 1;
    };
    t.server_at = [](void* u, int i, ValethLauncherCNetServer* out, int) {
      if (i < 0 || size_t(i) >= self(u).servers.size()) return 0;
      *out = self(u).servers[size_t(i)];
      return 1;
    };
    t.last_error = [](void* u) { return text_or_null(self(u).error); };
    t.clear_error = [](void* u) {
      note(u, "clear_error");
      // Emptying the text makes the next error query return null, so a dismissed error stays away
      // until the test sets a new one.
      self(u).error.clear();
    };
    t.seat_limit = [](void* u) { return self(u).seat_limit; };
    t.lobby_flag_a = [](void* u) { return self(u).lobby_flag_a; };
    t.is_connecting = [](void* u) { return int(self(u).connecting); };
    t.multitap_flag = [](void* u) { return self(u).multitap_flag; };
    t.multitap_mode = [](void* u) { return self(u).multitap_mode; };
    t.spectators_enabled = [](void* u) { return self(u).spectators; };
    t.spectator_page_size = [](void* u) { return self(u).spectator_page; };
    // Ignores the argument and gives the same start for whichever page is asked about.
    t.spectator_page_start = [](void* u, int) { return self(u).spectator_start; };
    t.name_is_rejected = [](void* u, const char* n) {
      const auto& r = self(u).rejected_names;
      // An exact match, case included: rejecting "Ann" lets "ann" through.
      return int(std::find(r.begin(), r.end(), n) != r.end());
    };
    t.sign_in_available = [](void* u) { return int(self(u).sign_in_offered); };
    // Doesn't advance the sign-in state. A test sets the state itself to play out waiting, success
    // or failure.
    t.begin_sign_in = [](void* u) {
      note(u, "begin_sign_in");
      return self(u).begin_sign_in_result;
    };
    t.sign_in_state = [](void* u) { return self(u).sign_in_state; };
    t.signed_in_name = [](void* u) { return text_or_null(self(u).signed_in_name); };
    t.signed_in_handle = [](void* u) { return text_or_null(self(u).handle); };
    t.sign_in_error = [](void* u) { return text_or_null(self(u).sign_in_error); };
    t.sign_out = [](void* u) { note(u, "sign_out"); };
    t.set_account_name = [](void* u, const char* n) {
      note(u, std::string("set_account_name ") + n);
      return self(u).account_name_result;
    };
    t.set_blocked_accounts = [](void* u, const char* ids) { note(u, std::string("set_blocked_accounts ") + ids); };
    t.automatch_queue_count = [](void* u) { return int(self(u).queues.size()); };
    t.automatch_queue = [](void* u, int i, ValethLauncherCNetQueue* out, int) {
      if (i < 0 || size_t(i) >= self(u).queues.size()) return 0;
      *out = self(u).queues[size_t(i)];
      return 1;
    };
    t.join_automatch = [](void* u, const ValethLauncherCNetQueue* q) {
      // A null queue is accepted and written as "(none)", so joining without a chosen queue can be
      // told apart from joining one by id.
      note(u, std::string("join_automatch ") + (q ? q->id : "(none)"));
      return self(u).join_automatch_result;
    };
    t.automatch_state = [](void* u) { return self(u).automatch_state; };
    t.automatch_offer = [](void* u, ValethLauncherCNetOffer* out, int) {
      if (!self(u).offer_readable) return 0;
      *out = self(u).offer;
      return 1;
    };
    // Records the answer but leaves the automatch state and the offer in place; the test moves
    // them on.
    t.answer_match = [](void* u, int accept) { note(u, "answer_match " + std::to_string(accept)); };
    t.matchmaking_message = [](void* u) { return text_or_null(self(u).matchmaking); };
    t.automatch_available = [](void* u) { return int(self(u).automatch); };
    t.automatch_elapsed_seconds = [](void* u) { return self(u).automatch_elapsed; };
    t.automatch_waiting_count = [](void* u) { return self(u).automatch_waiting; };
    t.leave_automatch = [](void* u) { note(u, "leave_automatch"); };
    t.leave_lobby = [](void* u) { note(u, "leave_lobby"); };
    t.set_ready = [](void* u, int ready) { note(u, "set_ready " + std::to_string(ready)); };
    t.missing_mod_count = [](void* u, int) { return self(u).missing_mods; };
    // The result is independent of the session-started field, so a test can accept the start and
    // hold the session back.
    t.start_match = [](void* u, const ValethLauncherCSettings*) {
      note(u, "start_match");
      return self(u).start_result;
    };
    t.session_started = [](void* u) { return int(self(u).match_session_started); };
    // The sent line isn't added to the chat. A test that expects an echo adds the line itself, as
    // a server would send it back.
    t.send_lobby_chat = [](void* u, const char* text) {
      note(u, std::string("send_lobby_chat ") + text);
      return self(u).chat_send_result;
    };
    t.lobby_chat_count = [](void* u) { return int(self(u).lobby_chat.size()); };
    t.lobby_chat_line = [](void* u, int i, ValethLauncherCNetChatLine* out, int) {
      return chat_at(self(u).lobby_chat, i, out);
    };
    t.send_server_chat = [](void* u, const char* text) {
      note(u, std::string("send_server_chat ") + text);
      return self(u).chat_send_result;
    };
    t.server_chat_count = [](void* u) { return int(self(u).server_chat.size()); };
    t.server_chat_line = [](void* u, int i, ValethLauncherCNetChatLine* out, int) {
      return chat_at(self(u).server_chat, i, out);
    };
    // Both slots go into the text in the order from, to: "move_member 0 2".
    t.move_member = [](void* u, int from, int to) {
      note(u, "move_member " + std::to_string(from) + " " + std::to_string(to));
      return self(u).move_result;
    };
    t.request_seat = [](void* u, int slot) {
      note(u, "request_seat " + std::to_string(slot));
      return self(u).seat_result;
    };
    t.request_swap = [](void* u, int slot) {
      note(u, "request_swap " + std::to_string(slot));
      return self(u).swap_result;
    };
    t.host_may_spectate = [](void* u) { return int(self(u).host_spectate); };
    t.kick = [](void* u, int slot) { note(u, "kick " + std::to_string(slot)); };
    t.set_memcard_offer = [](void* u, int card, int offer) {
      note(u, "set_memcard_offer " + std::to_string(card) + " " + std::to_string(offer));
    };
    t.guest_memcards_allowed = [](void* u) { return self(u).guest_memcards; };
    t.set_guest_memcards = [](void* u, int on) { note(u, "set_guest_memcards " + std::to_string(on)); };
    // Name and slot are written only while a request is pending, so the caller must look at the
    // return value before using them.
    t.incoming_swap_request = [](void* u, char* name, int capacity, int* slot) {
      if (!self(u).swap_asked) return 0;
      snprintf(name, size_t(capacity), "%s", self(u).swap_from.c_str());
      *slot = self(u).swap_slot;
      return 1;
    };
    t.answer_swap = [](void* u, int accept) {
      note(u, "answer_swap " + std::to_string(accept));
      // Ends the request whether it was accepted or not, so the next query reports none.
      self(u).swap_asked = false;
    };
    t.swap_state = [](void* u) { return self(u).swap_state; };
    t.clear_swap_state = [](void* u) {
      note(u, "clear_swap_state");
      // Back to 0, so an outcome the caller has cleared isn't reported again in the next frame.
      self(u).swap_state = 0;
    };
    t.input_delay = [](void* u) { return self(u).delay; };
    t.input_prediction = [](void* u) { return self(u).prediction; };
    t.rollback = [](void* u) { return self(u).rollback_on; };
    t.multitap_analog = [](void* u) { return self(u).multitap_analog_on; };
    t.set_multitap_analog = [](void* u, int on) {
      note(u, "set_multitap_analog " + std::to_string(on));
      // Stored so that the next read agrees with the control that changed it.
      self(u).multitap_analog_on = on;
    };
    t.public_address = [](void* u, char* out, int capacity) {
      snprintf(out, size_t(capacity), "%s", self(u).public_ip.c_str());
      return int(!self(u).public_ip.empty());
    };
    t.lobby_mods_changed = [](void* u) { note(u, "lobby_mods_changed"); };
    t.lobby_mod_count = [](void* u) { return int(self(u).plan.size()); };
    t.lobby_mod = [](void* u, int i, ValethLauncherCNetModRow* out, int) {
      if (i < 0 || size_t(i) >= self(u).plan.size()) return 0;
      *out = self(u).plan[size_t(i)];
      return 1;
    };
    // One figure for the whole download, separate from the figures by row; neither is worked out
    // from the other, so a test sets both when it needs them to agree.
    t.mods_download_progress = [](void* u) { return self(u).all_progress; };
    t.can_download_mods = [](void* u) { return int(self(u).can_download); };
    t.download_all_mods = [](void* u) {
      note(u, "download_all_mods");
      return self(u).download_all_result;
    };
    t.download_mod = [](void* u, int i) {
      note(u, "download_mod " + std::to_string(i));
      return self(u).download_result;
    };
    t.cancel_mod_download = [](void* u) { note(u, "cancel_mod_download"); };
    t.mod_download_progress = [](void* u, int i) {
      const auto& p = self(u).row_progress;
      // Rows without a figure give -1: with one entry of 40, row 0 returns 40 and row 1 returns
      // -1. The progress list may thus be shorter than the plan.
      return i >= 0 && size_t(i) < p.size() ? p[size_t(i)] : -1;
    };
    t.mod_transfer_error = [](void* u, char* out, int capacity) {
      snprintf(out, size_t(capacity), "%s", self(u).transfer_error.c_str());
      // The empty text doubles as "no error", so a test raises the failure just by setting the
      // string.
      return int(!self(u).transfer_error.empty());
    };
    t.online_count = [](void* u) { return int(self(u).online.size()); };
    t.online_player = [](void* u, int i, ValethLauncherCNetOnlinePlayer* out, int) {
      if (i < 0 || size_t(i) >= self(u).online.size()) return 0;
      *out = self(u).online[size_t(i)];
      return 1;
    };
    // The second number is dropped, so the call list shows only the kind.
    t.set_presence = [](void* u, int kind, int) { note(u, "set_presence " + std::to_string(kind)); };
    // Joins the ids with spaces, then adds the reason and the bracketed note: "report_message m1
    // m2 spam [rude]". A count of 0 leaves out the ids and doesn't touch the array.
    t.report_message = [](void* u, const char* const* ids, int count, const char* reason, const char* note_text) {
      std::string c = "report_message";
      for (int i = 0; i < count; ++i) c += std::string(" ") + ids[i];
      note(u, c + " " + reason + " [" + note_text + "]");
      return self(u).report_result;
    };
  }
  // Shared by the lobby and the server chat, so both treat an index out of range alike.
  static int chat_at(const std::vector<ValethLauncherCNetChatLine>& lines, int i, ValethLauncherCNetChatLine* out) {
    if (i < 0 || size_t(i) >= lines.size()) return 0;
    *out = lines[size_t(i)];
    return 1;
  }
  // Its address goes to the model, so it must not move while a model uses it.
  ValethLauncherCNetOps table_{};

 public:
  // Helpers that fill the service's records.
  static ValethLauncherCNetServer server(const std::string& name, const std::string& label = "") {
    // These helpers start from a zeroed record, so fields without a parameter are 0 or empty. A
    // test sets further ones on the returned value before adding it to a list.
    ValethLauncherCNetServer s{};
    put(s.name, name);
    put(s.label, label);
    return s;
  }
  // The defaults describe an open lobby for two players.
  static ValethLauncherCNetLobby lobby(const std::string& id, int max_players = 2, bool locked = false) {
    ValethLauncherCNetLobby l{};
    put(l.id, id);
    l.max_players = max_players;
    l.locked = locked;
    return l;
  }
  // Ready by default; a test about waiting for players must pass false.
  static LobbyMember member(int slot, const std::string& name, bool ready = true, bool spectator = false) {
    LobbyMember m{};
    m.slot = slot;
    put(m.name, name);
    m.ready = ready;
    m.spectator = spectator;
    return m;
  }
  // A chat line; kind 'o' own, 's' a system line, else another player's.
  static ValethLauncherCNetChatLine chat(int sequence, const std::string& sender, const std::string& text,
                                         const std::string& account = "", char kind = 'p',
                                         const std::string& message_id = "") {
    ValethLauncherCNetChatLine l{};
    put(l.sender, sender);
    put(l.text, text);
    put(l.account_id, account);
    put(l.message_id, message_id);
    // At most one of the two flags is set, since both come from the same letter. Any letter but
    // 'o' and 's', such as the default 'p', leaves both off.
    l.own = kind == 'o';
    l.system = kind == 's';
    // The caller chooses the number; it isn't derived from the line's place in the list.
    l.sequence = sequence;
    return l;
  }
  // The id is what a join records; name, description and release never reach the call list.
  static ValethLauncherCNetQueue queue(const std::string& id, const std::string& name,
                                       const std::string& description = "", const std::string& release = "") {
    ValethLauncherCNetQueue q{};
    put(q.id, id);
    put(q.name, name);
    put(q.description, description);
    put(q.release, release);
    return q;
  }
};

}  // namespace launcher_test
