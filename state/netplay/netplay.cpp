// The netplay, rollback, scheduler and lobby entry points without a
// transport (see netplay.h): each answers as if no session existed and no
// lobby were reachable, and none keeps state.
#include "state/netplay/netplay.h"

#include <cstdio>
#include <cstring>

// ---- Answers that do nothing -----------------------------------------------
void psx_netplay_rb_bind(PsxCpuContext*) {}
// The callback is dropped, not stored, so none of these entry points will call it. Work that must
// happen at the start of an episode cannot depend on it.
void psx_netplay_rb_set_episode_begin_callback(PsxNetplayEpisodeBeginFn) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(PsxCpuContext*, uint32_t) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
// This note and the peer's are both discarded, so psx_netplay_rb_boot_dig0_gate answers 0 whether
// neither, one or both have arrived, and whether or not their values match.
void psx_netplay_rb_boot_dig0_note_local(uint32_t) {}
void psx_netplay_rb_boot_dig0_note_peer(uint32_t) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(uint32_t) {}
void np_sched_post_admit(uint32_t) {}
// The text is not kept: np_sched_admit_stall_tag answers the same constant after a set as after a
// clear, and the caller may release its buffer once the call returns.
void np_sched_set_admit_stall(const char*) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(uint32_t) {}
void np_sched_note_episode_boundary(uint32_t) {}
void psx_netplay_timesync_on_episode_boundary(uint32_t) {}
void np_sched_arm_absurd_invent_catchup(void) {}
void psx_netplay_diag_tick(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
// The pad state is not read, so null is accepted, and staged buttons do not reappear in
// psx_netplay_live_pad_buttons, which writes a fixed word.
void psx_netplay_stage_local(const PsxNetPad*) {}
void psx_netplay_pad_trace_dev(int32_t, int32_t, int32_t) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
// Returns at once whatever the argument, so a loop that relies on this call to pass the time would
// spin.
void psx_netplay_wait_recv(int32_t) {}
// The pointer is not kept, so binding places no lifetime demand on the context.
void psx_netplay_bind_cpu(PsxCpuContext*) {}
void psx_netplay_poll_snap(PsxCpuContext*, uint32_t) {}
void psx_lobby_disconnect(void) {}
void psx_lobby_set_display_name(const char*) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char*) {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_set_max_slots(int32_t) {}
void psx_lobby_set_allow_spectators(int32_t) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int32_t) {}
// Neither this offer nor the memory card offer is copied. The matching getters go on returning
// their own constant records, so an offer set here cannot be read back.
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer*) {}
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer*) {}
void psx_lobby_automatch_refuse_local(void) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_clear_launch_pending(void) {}

// ---- Answers 0: false, none, no item ---------------------------------------
int psx_netplay_rb_top_level_resume_active(void) { return 0; }
// The output is left unwritten, so after a 0 the caller must not read a recovered address from it.
int psx_netplay_rb_recover_null_pc(PsxCpuContext*, uint32_t*) { return 0; }
int psx_netplay_rb_begin_rewind(uint32_t) { return 0; }
int psx_netplay_rb_tip_extend(uint32_t) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(uint32_t) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
uint32_t psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
uint32_t psx_netplay_rb_baseline_fork_cap(void) { return 0; }
// Answers 0 for every tick while psx_netplay_poll_admit answers 1, so the two are not
// interchangeable: a loop that repeats until this call admits a tick would not end.
int psx_netplay_rb_try_admit(uint32_t) { return 0; }
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_remaining(void) { return 0; }
uint32_t psx_netplay_rb_episode_count(void) { return 0; }
// Taking ticks resets nothing; with the running total also 0, a sum of taken ticks still agrees
// with psx_netplay_rb_replay_ticks_total.
uint32_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
uint64_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
uint32_t psx_netplay_rb_phase(void) { return 0; }
uint32_t psx_netplay_rb_snap_count(void) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }
int np_sched_pre_admit(uint32_t) { return 0; }
int psx_netplay_active(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
// None of the three outputs is written, so a caller must test the return value before reading
// them, or set them beforehand.
int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) { return 0; }
int psx_netplay_peer_disconnected(int32_t) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_request_save(uint32_t) { return 0; }
int psx_netplay_request_load(uint32_t) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int32_t psx_netplay_remote_lead(void) { return 0; }
// Stays 0 however often psx_netplay_catchup_consume_frame is called: that call counts nothing
// down, so the budget cannot turn negative.
int32_t psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_lobby_connected(void) { return 0; }
// With this and psx_lobby_connected both 0, a loop that waits while a connection is pending ends
// on its first test.
int psx_lobby_connecting(void) { return 0; }
int32_t psx_lobby_list_count(void) { return 0; }
// The buffer is not touched, not even to terminate it, so old content must not be taken for an
// entry. A loop bounded by psx_lobby_list_count does not get here, as the count is 0. The member,
// chat and ruleset getters pair with their counts in the same way.
int psx_lobby_list_get(int32_t, char*, size_t) { return 0; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int32_t psx_lobby_max_spectators(void) { return 0; }
int32_t psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int32_t psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_get(int32_t, char*, size_t) { return 0; }
int32_t psx_lobby_server_chat_count(void) { return 0; }
int psx_lobby_server_chat_get(int32_t, char*, size_t) { return 0; }
int psx_lobby_member_is_host(int32_t) { return 0; }
// A loop that drains signals until 0 ends on its first call, with the buffer left as it was.
int psx_lobby_poll_signal(char*, size_t) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_automatch_available(void) { return 0; }
int32_t psx_lobby_automatch_ruleset_count(void) { return 0; }
int psx_lobby_automatch_ruleset_get(int32_t, char*, size_t) { return 0; }
int32_t psx_lobby_automatch_state(void) { return 0; }
uint32_t psx_lobby_automatch_queued_secs(void) { return 0; }
int32_t psx_lobby_automatch_pool(void) { return 0; }
int psx_lobby_automatch_found_get(char*, size_t) { return 0; }
int psx_lobby_automatch_room(char*, size_t) { return 0; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int32_t psx_lobby_chat_count(void) { return 0; }
int psx_lobby_chat_get(int32_t, char*, size_t) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

// ---- Answers -1: refused, no slot ------------------------------------------
int32_t psx_netplay_local_slot(void) { return -1; }
// The configuration is not read, and the refusal changes nothing: psx_netplay_active stays 0, and
// a second attempt gets the same -1.
int32_t psx_netplay_start(const PsxNetplayConfig*) { return -1; }
int32_t psx_lobby_connect(const char*) { return -1; }
int32_t psx_lobby_create(const char*, int32_t) { return -1; }
int32_t psx_lobby_join(const char*) { return -1; }
int32_t psx_lobby_leave(void) { return -1; }
int32_t psx_lobby_kick(const char*) { return -1; }
int32_t psx_lobby_spectator_slot(void) { return -1; }
int32_t psx_lobby_local_wire_slot(void) { return -1; }
int32_t psx_lobby_move_member(const char*, int32_t) { return -1; }
// Unlike the offer setters, which return nothing, this one reports that the caps were not taken;
// psx_lobby_match_caps still returns its constant record.
int32_t psx_lobby_set_match_caps(const PsxLobbyMatchCaps*) { return -1; }
// A real latency cannot be negative, so test for -1 before comparing or averaging; otherwise an
// absent member would look like the fastest one.
int32_t psx_lobby_member_latency_ms(int32_t) { return -1; }
int32_t psx_lobby_send_server_chat(const char*) { return -1; }
int32_t psx_lobby_send_signal(const char*, const char*) { return -1; }
int32_t psx_lobby_request_turn_credentials(void) { return -1; }
int32_t psx_lobby_set_ready(int32_t) { return -1; }
int32_t psx_lobby_send_chat(const char*) { return -1; }
int32_t psx_lobby_report_chat(int32_t, const char*) { return -1; }
int32_t psx_lobby_set_blocks(const char*) { return -1; }
int32_t psx_lobby_automatch_request_rulesets(void) { return -1; }
int32_t psx_lobby_automatch_queue(const char*) { return -1; }
int32_t psx_lobby_automatch_cancel(void) { return -1; }
int32_t psx_lobby_automatch_accept(void) { return -1; }
int32_t psx_lobby_seat_move_self(int32_t) { return -1; }
int32_t psx_lobby_seat_swap_request(int32_t) { return -1; }
int32_t psx_lobby_seat_swap_respond(int32_t) { return -1; }
int32_t psx_lobby_request_start(void) { return -1; }

// ---- Answers 1 -------------------------------------------------------------
int psx_netplay_poll_admit(void) { return 1; }
int np_sched_real_delay_enabled(void) { return 1; }
// The tag is optional. When asked for, it points at a string literal, which the caller must
// neither free nor change.
int np_sched_on_remote_miss(uint32_t, const char** tag) {
  if (tag) *tag = "stub";
  return 1;
}

// ---- Other numbers ---------------------------------------------------------
int32_t psx_netplay_input_delay(void) { return 2; }
int32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
// Lies above the seats that psx_lobby_seat_valid accepts, so a slot counted up from this base is
// not mistaken for a seat: seat 64 gives 0 there.
int32_t psx_lobby_spectator_slot_base(void) { return 64; }
// The tick passes through unchanged; the 2 from psx_netplay_input_delay is not added, so tick 10
// gives 10, not 12.
uint32_t np_sched_wire_for_sim(uint32_t sim) { return sim; }
// Both ends count, which makes eight seats: 7 gives 1 and 8 gives 0. The lower test turns away the
// -1 that psx_netplay_local_slot answers.
int psx_lobby_seat_valid(int32_t seat) { return seat >= 0 && seat <= 7 ? 1 : 0; }

// ---- Texts -----------------------------------------------------------------
const char* psx_netplay_transport_name(void) { return "none"; }
// Like the other texts here, this is a literal that lasts as long as the program, so callers may
// keep the pointer but must not free it.
const char* psx_lobby_game_version(void) { return "dev"; }
const char* np_sched_admit_stall_tag(void) { return ""; }
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }
const char* psx_lobby_automatch_error(void) { return ""; }

// ---- Zeroed records --------------------------------------------------------
const PsxLobbyJoinInfo* psx_lobby_join_info(void) {
  // One constant record serves all calls, so the result is not null, stays valid until exit and
  // belongs to this function. The caller must not free it, and a field of it does not show whether
  // a lobby exists. The four getters below follow the same pattern.
  static const PsxLobbyJoinInfo record = {};
  return &record;
}
const PsxLobbyMatchCaps* psx_lobby_match_caps(void) {
  static const PsxLobbyMatchCaps record = {};
  return &record;
}
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void) {
  static const PsxLobbyTurnCredentials record = {};
  return &record;
}
const PsxLobbyBiosOffer* psx_lobby_bios_offer(void) {
  static const PsxLobbyBiosOffer record = {};
  return &record;
}
const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void) {
  static const PsxLobbyMemcardOffer record = {};
  return &record;
}

// ---- Writes ------------------------------------------------------------------

int psx_netplay_live_pad_buttons(uint16_t* buttons) {
  // Pad words are active low, so all bits set reads as no button held; a 0 here would mean every
  // button pressed. The word is written even though the answer is 0, so a caller that ignores the
  // return value still sees an idle pad.
  if (buttons) *buttons = 0xFFFF;
  return 0;
}

// Hands its four arguments on unchanged and in the same order. It checks none of them, so what is
// written, and which pointers may be null, is up to psx_netplay_diag_snapshot.
void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* sim, uint32_t* lead) {
  psx_netplay_diag_snapshot(text, size, sim, lead);
}

// Prepares a copy of the context in dst, leaving ctx as it was. dst is returned in all cases, so a
// non-null result does not prove a copy was made: with a null ctx, dst comes back with its old
// content.
PsxCpuContext* psx_netplay_rb_cpu_for_present_digest(PsxCpuContext* dst, const PsxCpuContext* ctx) {
  if (dst && ctx) {
    // Copies the whole structure byte for byte, so dst must be a separate object that does not
    // overlap ctx. Any pointer inside would still refer to the same data as the original.
    std::memcpy(dst, ctx, sizeof *dst);
    // Must follow the copy, which would otherwise bring the pending address back.
    dst->pending_pc = 0;
  }
  return dst;
}

int32_t psx_lobby_settle_session_bios(char* text, size_t size) {
  // The name has 8 characters and needs a ninth byte for its terminator: size 9 passes, while size
  // 8 is refused because snprintf would cut the name to "openbio". On refusal the buffer is left
  // untouched.
  if (!text || size <= 8) return -1;
  std::snprintf(text, size, "%s", "openbios");
  return 0;
}
