// The live part of netplay (pad normalisation, the lobby address, the
// Start-button tracing) and the answers of the entry points without a
// transport.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "state/netplay/netplay.h"
#include "state/netplay/netplay_trace.h"

namespace {

// Pins what the netplay and lobby calls do when no transport is behind them. Pads are normalised
// in place, the lobby address comes from the environment, and a large group of entry points gives
// fixed answers, which one table calls and compares. After the table its test reads back variables
// that the rows shared, so the order of rows and checks matters there. The tracing tests run in
// child processes, which are judged by their exit code and by what they print to standard error.
struct PadCase {
  PsxNetPad in;
  PsxNetPad out;
};

TEST(NetplayPad, NormalisationCentresTheDeadBandAndDigitalSticks) {
  // The first row marks the edges of the dead band: 105 and 151, 23 either side of 128, become
  // 128, while 104 and 152 stay. Each axis is judged alone, so 10 and 200 survive next to centred
  // ones. With the analog value 0, as in the third row, even 10 and 200 go to 128. The last value
  // of a pad comes out as 1 whether it went in as 0 or 1.
  const PadCase cases[] = {
      {{0x1234, 104, 152, 105, 151, 1, 0}, {0x1234, 104, 152, 128, 128, 1, 1}},
      {{0xFFFF, 10, 200, 128, 128, 1, 0}, {0xFFFF, 10, 200, 128, 128, 1, 1}},
      {{0xFFFF, 10, 200, 128, 128, 0, 0}, {0xFFFF, 128, 128, 128, 128, 0, 1}},
      {{0x0000, 0, 255, 128, 127, 1, 1}, {0x0000, 0, 255, 128, 128, 1, 1}},
  };
  for (const PadCase& c : cases) {
    // The call rewrites the pad it is given, so it works on a copy and the failure message can
    // still print the input.
    PsxNetPad p = c.in;
    psx_netplay_normalize_pad(&p);
    // Comparing the whole record also covers the buttons, which must come through unchanged in
    // both pad modes.
    EXPECT_EQ(std::memcmp(&p, &c.out, sizeof p), 0) << int(c.in.lx) << "," << int(c.in.ly) << " analog "
                                                   << int(c.in.analog);
  }
  // A null pad has to be tolerated; there is no result to compare, so returning at all is the
  // check.
  psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayLobby, DefaultUrlIsTheVariableOrTheLocalEndpoint) {
  // The shell that runs the tests may have the variable set, which would hide the built-in
  // address.
  unsetenv("PSX_NET_LOBBY_URL");
  EXPECT_STREQ(psx_lobby_default_url(), "ws://localhost:8765/");
  // An empty value counts as unset. This and the next change take effect although the function has
  // already been called, so its answer must not be kept from the first call.
  setenv("PSX_NET_LOBBY_URL", "", 1);
  EXPECT_STREQ(psx_lobby_default_url(), "ws://localhost:8765/");
  setenv("PSX_NET_LOBBY_URL", "wss://lobby.example/", 1);
  EXPECT_STREQ(psx_lobby_default_url(), "wss://lobby.example/");
  // The environment outlives this test, and a later one in the same process would otherwise see
  // the example address.
  unsetenv("PSX_NET_LOBBY_URL");
}

TEST(NetplayLobby, SettleSessionBiosNeedsNineBytes) {
  char text[16];
  // Filling all 16 bytes leaves no terminator in the buffer. An untouched buffer can then be told
  // from a written one, and the final text compare passes only if the call wrote its own
  // terminator.
  std::memset(text, 'x', sizeof text);
  // The name has 8 characters and needs a ninth byte for the terminator. A size of 8 is therefore
  // refused before anything is written, rather than cut short, and 9 is the smallest size that
  // works.
  EXPECT_EQ(psx_lobby_settle_session_bios(text, 8), -1);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(psx_lobby_settle_session_bios(nullptr, 16), -1);
  EXPECT_EQ(psx_lobby_settle_session_bios(text, 9), 0);
  EXPECT_STREQ(text, "openbios");
}

// The tracing switches are read once per process: each case in a child.
TEST(NetplayTraceDeathTest, StartBisectIsOnOnlyForExactlyOne) {
  // The trailing space is enough to keep the switch off, so the value is compared as a whole and
  // not parsed as a number. The child reports through its exit code, because a failed expectation
  // inside it would not reach the parent.
  EXPECT_EXIT(
      {
        setenv("PSX_START_BISECT", "1 ", 1);
        std::exit(psx_start_bisect_enabled() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The pattern ties the arguments to the printed fields in order: 7 becomes sim=7, -1 becomes
  // sdl=na, and the remaining six fill cap, deb, sio, latch, tip_hold and resim. Only the wall
  // time varies between runs, so it is matched as digits. Changing the order or names of the
  // fields breaks this test.
  EXPECT_EXIT(
      {
        setenv("PSX_START_BISECT", "1", 1);
        const int on = psx_start_bisect_enabled();
        psx_start_bisect_log("sio", 7, -1, 1, 0, 1, 1, 0, 0);
        std::exit(on == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0),
      "start-bisect ON .*\ncorvane: start-bisect n=1 mode=offline path=sio wall_ms=[0-9]+ sim=7 sdl=na cap=1 "
      "deb=0 sio=1 latch=1 tip_hold=0 resim=0");
}

// Four notes give two lines. Going from 0xFFFF to 0xFFF7 clears bit 3, and as buttons are active
// low this reads as start=1 with a down edge. The closing $ in the pattern proves that the note
// for slot 3 printed nothing, and n=2 on the second line that the repeated note did not use up a
// number. The frame counter counts its calls from 1, but sim shows the tick passed to the note.
TEST(NetplayTraceDeathTest, StartConsumerNotesChangesOnly) {
  EXPECT_EXIT(
      {
        setenv("PSX_START_CONSUMER", "1", 1);
        if (psx_start_consumer_offline_frame() != 1 || psx_start_consumer_offline_frame() != 2) std::exit(1);
        psx_start_consumer_note(0, 5, 0xFFFF);  // first note: edge "-"
        psx_start_consumer_note(0, 5, 0xFFFF);  // same tick, same state: nothing
        psx_start_consumer_note(0, 6, 0xFFF7);  // pressed
        psx_start_consumer_note(3, 6, 0xFFF7);  // no such slot
        std::exit(0);
      },
      testing::ExitedWithCode(0),
      "start-consumer ON .*\n"
      "corvane: start-consumer n=1 mode=offline sim=5 slot=0 start=0 edge=- buttons=ffff wall_ms=[0-9]+ resim=0\n"
      "corvane: start-consumer n=2 mode=offline sim=6 slot=0 start=1 edge=\u2193 buttons=fff7 wall_ms=[0-9]+ "
      "resim=0\n$");
}

// Every entry point without a transport and its answer.
TEST(NetplayEntryPoints, AnswerAsIfNoSessionExisted) {
  // The rows below capture these variables by reference, so what one row writes is still there for
  // later rows and for the checks after the table.
  PsxCpuContext ctx{}, copy{};
  // These start away from 0 so that a write can be noticed. The pc goes to
  // psx_netplay_rb_recover_null_pc, which answers 0 and must leave the 7 in place.
  uint32_t pc = 7, a = 9, b = 9, c = 9;
  uint16_t buttons = 0;
  // Starts as null, so the later compare with the tag text fails unless np_sched_on_remote_miss
  // really stores a pointer here. A second row passes null instead, to show that the tag is
  // optional.
  const char* tag = nullptr;
  // One small buffer serves all the rows that take a text buffer. Its content after the loop is
  // whatever the last writer left, which is what the check on the cut diagnostics text relies on.
  char text[8] = "x";
  PsxNetPad pad{};
  PsxNetplayConfig config{};
  struct Case {
    // Names the row in a failure message, as the stored call cannot be printed.
    const char* name;
    // The wide signed type keeps answers of different widths apart: a call returning unsigned
    // 0xFFFFFFFF would arrive as 4294967295 and not match an expected -1.
    std::function<long long()> call;
    long long answer;
  };
  // Rows are grouped by answer: first 0, then -1, then the calls with other constants or with
  // arguments that change the result. A refusal is not the same everywhere:
  // psx_netplay_request_save answers 0, while psx_netplay_start and the lobby's connect and join
  // answer -1. The last group also checks limits, such as seats 0 and 7 being valid but -1 and 8
  // not. Keep the psx_netplay_diag_snapshot row last, because its text is read after the loop.
  const std::vector<Case> cases = {
      {"psx_netplay_rb_top_level_resume_active", [] { return psx_netplay_rb_top_level_resume_active(); }, 0},
      {"psx_netplay_rb_recover_null_pc", [&] { return psx_netplay_rb_recover_null_pc(&ctx, &pc); }, 0},
      {"psx_netplay_rb_begin_rewind", [] { return psx_netplay_rb_begin_rewind(3); }, 0},
      {"psx_netplay_rb_tip_extend", [] { return psx_netplay_rb_tip_extend(3); }, 0},
      {"psx_netplay_rb_rewind_suppressed", [] { return psx_netplay_rb_rewind_suppressed(); }, 0},
      {"psx_netplay_rb_fmv_defer_rewind", [] { return psx_netplay_rb_fmv_defer_rewind(); }, 0},
      {"psx_netplay_rb_fmv_media_active", [] { return psx_netplay_rb_fmv_media_active(); }, 0},
      {"psx_netplay_rb_lockstep_no_invent", [] { return psx_netplay_rb_lockstep_no_invent(); }, 0},
      {"psx_netplay_rb_fmv_settle_active", [] { return psx_netplay_rb_fmv_settle_active(); }, 0},
      {"psx_netplay_rb_fmv_desync_hold", [] { return psx_netplay_rb_fmv_desync_hold(); }, 0},
      {"psx_netplay_rb_post_fmv_heal_eligible", [] { return psx_netplay_rb_post_fmv_heal_eligible(); }, 0},
      {"psx_netplay_rb_fmv_episode_unsafe", [] { return psx_netplay_rb_fmv_episode_unsafe(); }, 0},
      {"psx_netplay_rb_media_kf_probe_match", [] { return psx_netplay_rb_media_kf_probe_match(1); }, 0},
      {"psx_netplay_rb_media_kf_on_ready", [] { return psx_netplay_rb_media_kf_on_ready(); }, 0},
      {"psx_netplay_rb_media_kf_busy", [] { return psx_netplay_rb_media_kf_busy(); }, 0},
      {"psx_netplay_rb_take_promote_sweep", [] { return psx_netplay_rb_take_promote_sweep(); }, 0},
      {"psx_netplay_rb_fmv_unlock_grace_active", [] { return psx_netplay_rb_fmv_unlock_grace_active(); }, 0},
      {"psx_netplay_rb_boot_dig0_gate", [] { return psx_netplay_rb_boot_dig0_gate(); }, 0},
      {"psx_netplay_rb_active", [] { return psx_netplay_rb_active(); }, 0},
      {"psx_netplay_rb_is_resimulating", [] { return psx_netplay_rb_is_resimulating(); }, 0},
      {"psx_netplay_rb_tip_holding", [] { return psx_netplay_rb_tip_holding(); }, 0},
      {"psx_netplay_rb_episode_target", [] { return psx_netplay_rb_episode_target(); }, 0},
      {"psx_netplay_rb_tip_hold_invent_slack", [] { return psx_netplay_rb_tip_hold_invent_slack(); }, 0},
      {"psx_netplay_rb_tip_hold_rereplay_pending", [] { return psx_netplay_rb_tip_hold_rereplay_pending(); }, 0},
      {"psx_netplay_rb_tip_hold_rereplay_from", [] { return psx_netplay_rb_tip_hold_rereplay_from(); }, 0},
      {"psx_netplay_rb_tip_runway", [] { return psx_netplay_rb_tip_runway(); }, 0},
      {"psx_netplay_rb_ignore_peer_frame_commit", [] { return psx_netplay_rb_ignore_peer_frame_commit(); }, 0},
      {"psx_netplay_rb_abort_resim_core_mismatch", [] { return psx_netplay_rb_abort_resim_core_mismatch(); }, 0},
      {"psx_netplay_rb_load_pending", [] { return psx_netplay_rb_load_pending(); }, 0},
      {"psx_netplay_rb_baseline_fork_cap", [] { return psx_netplay_rb_baseline_fork_cap(); }, 0},
      {"psx_netplay_rb_try_admit", [] { return psx_netplay_rb_try_admit(1); }, 0},
      {"psx_netplay_rb_confirmed_frontier", [] { return psx_netplay_rb_confirmed_frontier(); }, 0},
      {"psx_netplay_rb_confirmed_remaining", [] { return psx_netplay_rb_confirmed_remaining(); }, 0},
      {"psx_netplay_rb_episode_count", [] { return psx_netplay_rb_episode_count(); }, 0},
      {"psx_netplay_rb_take_replay_ticks", [] { return psx_netplay_rb_take_replay_ticks(); }, 0},
      {"psx_netplay_rb_replay_ticks_total", [] { return (long long)psx_netplay_rb_replay_ticks_total(); }, 0},
      {"psx_netplay_rb_phase", [] { return psx_netplay_rb_phase(); }, 0},
      {"psx_netplay_rb_snap_count", [] { return psx_netplay_rb_snap_count(); }, 0},
      {"psx_netplay_rb_sticky_bb_pc", [] { return psx_netplay_rb_sticky_bb_pc(); }, 0},
      {"psx_netplay_rb_rtt_estimate_ms", [] { return psx_netplay_rb_rtt_estimate_ms(); }, 0},
      {"np_sched_pre_admit", [] { return np_sched_pre_admit(1); }, 0},
      {"psx_netplay_active", [] { return psx_netplay_active(); }, 0},
      {"psx_netplay_is_running", [] { return psx_netplay_is_running(); }, 0},
      {"psx_netplay_ice_failed", [] { return psx_netplay_ice_failed(); }, 0},
      {"psx_netplay_is_spectator", [] { return psx_netplay_is_spectator(); }, 0},
      {"psx_netplay_host_spectates", [] { return psx_netplay_host_spectates(); }, 0},
      {"psx_netplay_input_player", [] { return psx_netplay_input_player(); }, 0},
      {"psx_netplay_sim_tick", [] { return psx_netplay_sim_tick(); }, 0},
      {"psx_netplay_cd_bisect_active", [] { return psx_netplay_cd_bisect_active(); }, 0},
      {"psx_netplay_needs_local_sample", [] { return psx_netplay_needs_local_sample(); }, 0},
      {"psx_netplay_input_desync", [&] { return psx_netplay_input_desync(&a, &b, &c); }, 0},
      {"psx_netplay_peer_disconnected", [] { return psx_netplay_peer_disconnected(1500); }, 0},
      {"psx_netplay_is_host", [] { return psx_netplay_is_host(); }, 0},
      {"psx_netplay_request_save", [] { return psx_netplay_request_save(0); }, 0},
      {"psx_netplay_request_load", [] { return psx_netplay_request_load(0); }, 0},
      {"psx_netplay_in_load_barrier", [] { return psx_netplay_in_load_barrier(); }, 0},
      {"psx_netplay_consume_load_apply_failed", [] { return psx_netplay_consume_load_apply_failed(); }, 0},
      {"psx_netplay_remote_lead", [] { return psx_netplay_remote_lead(); }, 0},
      {"psx_netplay_catchup_budget", [] { return psx_netplay_catchup_budget(); }, 0},
      {"psx_netplay_resolved_through", [] { return psx_netplay_resolved_through(); }, 0},
      {"psx_netplay_hash_confirm_through", [] { return psx_netplay_hash_confirm_through(); }, 0},
      {"psx_netplay_rollback_mode", [] { return psx_netplay_rollback_mode(); }, 0},
      {"psx_netplay_is_resimulating", [] { return psx_netplay_is_resimulating(); }, 0},
      {"psx_lobby_connected", [] { return psx_lobby_connected(); }, 0},
      {"psx_lobby_connecting", [] { return psx_lobby_connecting(); }, 0},
      {"psx_lobby_list_count", [] { return psx_lobby_list_count(); }, 0},
      {"psx_lobby_list_get", [&] { return psx_lobby_list_get(0, text, sizeof text); }, 0},
      {"psx_lobby_allow_spectators_pref", [] { return psx_lobby_allow_spectators_pref(); }, 0},
      {"psx_lobby_allow_spectators", [] { return psx_lobby_allow_spectators(); }, 0},
      {"psx_lobby_max_spectators", [] { return psx_lobby_max_spectators(); }, 0},
      {"psx_lobby_spectator_count", [] { return psx_lobby_spectator_count(); }, 0},
      {"psx_lobby_local_is_spectator", [] { return psx_lobby_local_is_spectator(); }, 0},
      {"psx_lobby_in_lobby", [] { return psx_lobby_in_lobby(); }, 0},
      {"psx_lobby_is_host", [] { return psx_lobby_is_host(); }, 0},
      {"psx_lobby_member_count", [] { return psx_lobby_member_count(); }, 0},
      {"psx_lobby_member_get", [&] { return psx_lobby_member_get(0, text, sizeof text); }, 0},
      {"psx_lobby_server_chat_count", [] { return psx_lobby_server_chat_count(); }, 0},
      {"psx_lobby_server_chat_get", [&] { return psx_lobby_server_chat_get(0, text, sizeof text); }, 0},
      {"psx_lobby_member_is_host", [] { return psx_lobby_member_is_host(0); }, 0},
      {"psx_lobby_poll_signal", [&] { return psx_lobby_poll_signal(text, sizeof text); }, 0},
      {"psx_lobby_local_ready", [] { return psx_lobby_local_ready(); }, 0},
      {"psx_lobby_all_ready", [] { return psx_lobby_all_ready(); }, 0},
      {"psx_lobby_automatch_available", [] { return psx_lobby_automatch_available(); }, 0},
      {"psx_lobby_automatch_ruleset_count", [] { return psx_lobby_automatch_ruleset_count(); }, 0},
      {"psx_lobby_automatch_ruleset_get", [&] { return psx_lobby_automatch_ruleset_get(0, text, sizeof text); }, 0},
      {"psx_lobby_automatch_state", [] { return psx_lobby_automatch_state(); }, 0},
      {"psx_lobby_automatch_queued_secs", [] { return psx_lobby_automatch_queued_secs(); }, 0},
      {"psx_lobby_automatch_pool", [] { return psx_lobby_automatch_pool(); }, 0},
      {"psx_lobby_automatch_found_get", [&] { return psx_lobby_automatch_found_get(text, sizeof text); }, 0},
      {"psx_lobby_automatch_room", [&] { return psx_lobby_automatch_room(text, sizeof text); }, 0},
      {"psx_lobby_seat_swap_incoming", [] { return psx_lobby_seat_swap_incoming(); }, 0},
      {"psx_lobby_seat_swap_outgoing", [] { return psx_lobby_seat_swap_outgoing(); }, 0},
      {"psx_lobby_chat_count", [] { return psx_lobby_chat_count(); }, 0},
      {"psx_lobby_chat_get", [&] { return psx_lobby_chat_get(0, text, sizeof text); }, 0},
      {"psx_lobby_launch_pending", [] { return psx_lobby_launch_pending(); }, 0},

      {"psx_netplay_local_slot", [] { return psx_netplay_local_slot(); }, -1},
      {"psx_netplay_start", [&] { return psx_netplay_start(&config); }, -1},
      {"psx_lobby_connect", [] { return psx_lobby_connect("ws://localhost:8765/"); }, -1},
      {"psx_lobby_create", [] { return psx_lobby_create("room", 2); }, -1},
      {"psx_lobby_join", [] { return psx_lobby_join("room"); }, -1},
      {"psx_lobby_leave", [] { return psx_lobby_leave(); }, -1},
      {"psx_lobby_kick", [] { return psx_lobby_kick("p"); }, -1},
      {"psx_lobby_spectator_slot", [] { return psx_lobby_spectator_slot(); }, -1},
      {"psx_lobby_local_wire_slot", [] { return psx_lobby_local_wire_slot(); }, -1},
      {"psx_lobby_move_member", [] { return psx_lobby_move_member("p", 1); }, -1},
      {"psx_lobby_set_match_caps", [] { return psx_lobby_set_match_caps(psx_lobby_match_caps()); }, -1},
      {"psx_lobby_member_latency_ms", [] { return psx_lobby_member_latency_ms(0); }, -1},
      {"psx_lobby_send_server_chat", [] { return psx_lobby_send_server_chat("hi"); }, -1},
      {"psx_lobby_send_signal", [] { return psx_lobby_send_signal("p", "sdp"); }, -1},
      {"psx_lobby_request_turn_credentials", [] { return psx_lobby_request_turn_credentials(); }, -1},
      {"psx_lobby_set_ready", [] { return psx_lobby_set_ready(1); }, -1},
      {"psx_lobby_send_chat", [] { return psx_lobby_send_chat("hi"); }, -1},
      {"psx_lobby_report_chat", [] { return psx_lobby_report_chat(0, "spam"); }, -1},
      {"psx_lobby_set_blocks", [] { return psx_lobby_set_blocks("p"); }, -1},
      {"psx_lobby_automatch_request_rulesets", [] { return psx_lobby_automatch_request_rulesets(); }, -1},
      {"psx_lobby_automatch_queue", [] { return psx_lobby_automatch_queue("duel"); }, -1},
      {"psx_lobby_automatch_cancel", [] { return psx_lobby_automatch_cancel(); }, -1},
      {"psx_lobby_automatch_accept", [] { return psx_lobby_automatch_accept(); }, -1},
      {"psx_lobby_seat_move_self", [] { return psx_lobby_seat_move_self(1); }, -1},
      {"psx_lobby_seat_swap_request", [] { return psx_lobby_seat_swap_request(1); }, -1},
      {"psx_lobby_seat_swap_respond", [] { return psx_lobby_seat_swap_respond(1); }, -1},
      {"psx_lobby_request_start", [] { return psx_lobby_request_start(); }, -1},

      {"psx_netplay_poll_admit", [] { return psx_netplay_poll_admit(); }, 1},
      {"np_sched_real_delay_enabled", [] { return np_sched_real_delay_enabled(); }, 1},
      {"np_sched_on_remote_miss", [&] { return np_sched_on_remote_miss(4, &tag); }, 1},
      {"np_sched_on_remote_miss (no tag)", [] { return np_sched_on_remote_miss(4, nullptr); }, 1},
      {"psx_netplay_input_delay", [] { return psx_netplay_input_delay(); }, 2},
      {"psx_netplay_running_liveness_timeout_ms", [] { return psx_netplay_running_liveness_timeout_ms(); }, 1500},
      {"psx_lobby_spectator_slot_base", [] { return psx_lobby_spectator_slot_base(); }, 64},
      {"np_sched_wire_for_sim", [] { return np_sched_wire_for_sim(12345); }, 12345},
      {"psx_lobby_seat_valid(0)", [] { return psx_lobby_seat_valid(0); }, 1},
      {"psx_lobby_seat_valid(7)", [] { return psx_lobby_seat_valid(7); }, 1},
      {"psx_lobby_seat_valid(8)", [] { return psx_lobby_seat_valid(8); }, 0},
      {"psx_lobby_seat_valid(-1)", [] { return psx_lobby_seat_valid(-1); }, 0},
      {"psx_netplay_live_pad_buttons", [&] { return psx_netplay_live_pad_buttons(&buttons) + buttons; }, 0xFFFF},
      {"psx_netplay_live_pad_buttons (none)", [] { return psx_netplay_live_pad_buttons(nullptr); }, 0},
      {"psx_netplay_diag_snapshot", [&] { return psx_netplay_diag_snapshot(text, 3, &a, &b) + a + b; }, 0},
  };
  // The rows run once each in table order, and a mismatch does not stop the loop, so one run shows
  // all the answers that changed.
  for (const Case& k : cases) EXPECT_EQ(k.call(), k.answer) << k.name;
  EXPECT_EQ(pc, 7u);  // nothing written
  EXPECT_STREQ(tag, "stub");
  // The row passed a size of 3, which leaves room for two characters and the terminator, so "off"
  // becomes "of". This has to be checked before the next call reuses the buffer.
  EXPECT_STREQ(text, "of");  // the diagnostics text cut to fit
  // With all 8 bytes offered the same word fits whole.
  psx_netplay_admit_wait_info(text, sizeof text, &a, &b);
  EXPECT_STREQ(text, "off");
  EXPECT_EQ(a + b, 0u);

  // EXPECT_STREQ does not accept null in place of a text, so each of these calls must return a
  // real string that a caller can print.
  const std::vector<std::pair<const char*, const char*>> texts = {
      {psx_netplay_transport_name(), "none"}, {psx_lobby_game_version(), "dev"}, {np_sched_admit_stall_tag(), ""},
      {psx_lobby_display_name(), ""},         {psx_lobby_player_id(), ""},       {psx_lobby_disc_fp(), ""},
      {psx_lobby_host_player_id(), ""},       {psx_lobby_automatch_error(), ""},
  };
  for (const auto& [got, want] : texts) EXPECT_STREQ(got, want);

  // The null test comes first so that a missing record gives false instead of reaching memcmp. The
  // compare runs over the full size, so a single byte set anywhere in the record fails it.
  auto zeroed = [](const void* record, size_t size) {
    std::vector<uint8_t> zero(size, 0);
    return record && std::memcmp(record, zero.data(), size) == 0;
  };
  // Callers get a readable record even without a lobby, never null. These checks come after the
  // table, so they also show that its create, join and psx_lobby_set_match_caps calls left nothing
  // behind in the records.
  EXPECT_TRUE(zeroed(psx_lobby_join_info(), sizeof(PsxLobbyJoinInfo)));
  EXPECT_TRUE(zeroed(psx_lobby_match_caps(), sizeof(PsxLobbyMatchCaps)));
  EXPECT_TRUE(zeroed(psx_lobby_turn_credentials(), sizeof(PsxLobbyTurnCredentials)));
  EXPECT_TRUE(zeroed(psx_lobby_bios_offer(), sizeof(PsxLobbyBiosOffer)));
  EXPECT_TRUE(zeroed(psx_lobby_memcard_offer(), sizeof(PsxLobbyMemcardOffer)));

  // Filled only now, because the table hands the same context, still zeroed, to
  // psx_netplay_rb_recover_null_pc.
  ctx.pending_pc = 0x80010000;
  ctx.gpr[4] = 0x1234;
  // The call copies the context into its first argument and returns that pointer. The register
  // proves that the copy took place, and pending_pc must be 0 in it although the source holds
  // 0x80010000, so a plain struct copy would fail here.
  EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(&copy, &ctx), &copy);
  EXPECT_EQ(copy.gpr[4], 0x1234u);
  EXPECT_EQ(copy.pending_pc, 0u);
  // Without a destination the answer is null, not the source context, so a caller has to check it
  // before use.
  EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(nullptr, &ctx), nullptr);

  // The answers that do nothing keep nothing: a session never starts.
  psx_netplay_stage_local(&pad);
  // The order is that of a real session, staging a pad, starting and then pumping, and the active
  // state must still read 0 at the end.
  psx_netplay_rb_start();
  psx_netplay_pump();
  EXPECT_EQ(psx_netplay_active(), 0);
}

}  // namespace
