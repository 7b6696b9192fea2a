// Netplay, rollback, frame-admission and lobby entry points. This system
// carries no netplay transport: every entry point answers as if no session
// existed and no lobby were reachable, keeps no state and has no effect
// beyond its answer (and the writes named below). The rest of the system
// calls them at fixed places and branches on the answers: with
// psx_netplay_active 0 every netplay road elsewhere stays off.
//
// Main (emulation) thread. Valid C and C++.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"
#include "runtime/devices/sio/pad.h"
#include "state/netplay/netplay_config.h"

// Records the lobby hands out; each answer is a static, all-zero record.
typedef struct PsxLobbyJoinInfo {
  // Each text array needs room for its terminator, so an id here has at most 63 characters. In the
  // all-zero record both ids are empty strings.
  char room_id[64];
  char host_player_id[64];
  // Seat 0 passes psx_lobby_seat_valid, so the 0 of a zeroed record looks like a real first seat.
  // An empty room_id is what shows that nothing was joined.
  int32_t seat;
  int32_t spectator;
} PsxLobbyJoinInfo;
typedef struct PsxLobbyMatchCaps {
  // This is 0 in the record handed out, while psx_lobby_seat_valid still accepts seats 0..7;
  // neither can be derived from the other.
  int32_t max_slots;
  int32_t allow_spectators;
  int32_t max_spectators;
} PsxLobbyMatchCaps;
typedef struct PsxLobbyTurnCredentials {
  char url[128];
  char username[64];
  char credential[64];
  // The zeroed record pairs a lifetime of 0 with an empty url, so a caller can test url[0] before
  // using the rest.
  uint32_t ttl_s;
} PsxLobbyTurnCredentials;
typedef struct PsxLobbyBiosOffer {
  // "openbios", the text psx_lobby_settle_session_bios writes, takes 9 bytes with its terminator
  // and so fits in these 32.
  char bios_token[32];
  uint32_t word_sum;
  // The getter returns a record and not null, so this flag tells whether there is an offer; a
  // word_sum of 0 alone does not.
  int32_t offered;
} PsxLobbyBiosOffer;
typedef struct PsxLobbyMemcardOffer {
  char card_id[64];
  uint32_t bytes;
  // As in the BIOS offer, 0 here means that card_id and bytes carry nothing to use.
  int32_t offered;
} PsxLobbyMemcardOffer;

// The callback gets the tick and no user pointer, so one that needs other state has to reach it by
// itself.
typedef void (*PsxNetplayEpisodeBeginFn)(uint32_t tick);

// ---- Answers that do nothing ---------------------------------------------
PSX_API void psx_netplay_rb_bind(PsxCpuContext* ctx);
// No episode begins without a session, so fn is not called. Work that has to run in every case
// must not hang on this callback.
PSX_API void psx_netplay_rb_set_episode_begin_callback(PsxNetplayEpisodeBeginFn fn);
PSX_API void psx_netplay_rb_start(void);
PSX_API void psx_netplay_rb_shutdown(void);
PSX_API void psx_netplay_rb_cold_reset(void);
PSX_API void psx_netplay_rb_poll(PsxCpuContext* ctx, uint32_t pc);
PSX_API void psx_netplay_rb_flush_resume(void);
// No snapshot follows the request: psx_netplay_rb_snap_count and psx_netplay_rb_load_pending stay
// 0.
PSX_API void psx_netplay_rb_request_snap(void);
PSX_API void psx_netplay_rb_clear_fmv_desync_hold(void);
PSX_API void psx_netplay_rb_request_post_fmv_heal_kf(void);
PSX_API void psx_netplay_rb_poll_replay_stall(void);
PSX_API void psx_netplay_rb_pump(void);
// The local and the peer digest are neither stored nor compared, so psx_netplay_rb_boot_dig0_gate
// answers 0 whatever was noted and in whichever order.
PSX_API void psx_netplay_rb_boot_dig0_note_local(uint32_t digest);
PSX_API void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest);
PSX_API void psx_netplay_rb_tip_hold_block_quiet(void);
PSX_API void psx_netplay_rb_finish_frame(void);
PSX_API void psx_netplay_rb_ownership_step(void);
PSX_API void np_sched_bind(void);
PSX_API void np_sched_reset_session(void);
PSX_API void np_sched_sync_delay_from_session(void);
PSX_API void np_sched_note_remote_hit(uint32_t tick);
PSX_API void np_sched_post_admit(uint32_t tick);
// The tag is not kept: np_sched_admit_stall_tag still returns "" afterwards, and
// np_sched_clear_admit_stall has nothing to undo.
PSX_API void np_sched_set_admit_stall(const char* tag);
PSX_API void np_sched_clear_admit_stall(void);
PSX_API void np_sched_note_mispredict(uint32_t tick);
PSX_API void np_sched_note_episode_boundary(uint32_t tick);
PSX_API void psx_netplay_timesync_on_episode_boundary(uint32_t tick);
PSX_API void np_sched_arm_absurd_invent_catchup(void);
PSX_API void psx_netplay_diag_tick(void);
PSX_API void psx_netplay_shutdown(void);
// Before each boot: forgets every session state; nothing is kept here.
PSX_API void psx_netplay_cold_reset(void);
// Staging has no effect, so psx_netplay_needs_local_sample answers 0 before and after it, and the
// pad may be a short-lived local of the caller.
PSX_API void psx_netplay_stage_local(const PsxNetPad* pad);
PSX_API void psx_netplay_pad_trace_dev(int32_t slot, int32_t fallback, int32_t start_held);
PSX_API void psx_netplay_on_rb_snap_loaded(void);
PSX_API void psx_netplay_hc_fork_recovery_restart(void);
PSX_API void psx_netplay_hc_fork_recovery_clear(void);
PSX_API void psx_netplay_cd_bisect_arm(void);
PSX_API void psx_netplay_touch_peer_liveness(void);
PSX_API void psx_netplay_bind_guest_saves(void);
PSX_API void psx_netplay_pump(void);
PSX_API void psx_netplay_finish_frame(void);
PSX_API void psx_netplay_catchup_consume_frame(void);
// Does not sleep for ms. A loop that counts on this call for its pace would spin, so it needs a
// wait of its own or an exit through psx_netplay_active.
PSX_API void psx_netplay_wait_recv(int32_t ms);
PSX_API void psx_netplay_bind_cpu(PsxCpuContext* ctx);
PSX_API void psx_netplay_poll_snap(PsxCpuContext* ctx, uint32_t pc);
PSX_API void psx_lobby_disconnect(void);
// Setters and getters are not linked: after setting "abc", psx_lobby_display_name still returns
// "". The same goes for psx_lobby_set_disc_fp and psx_lobby_disc_fp.
PSX_API void psx_lobby_set_display_name(const char* name);
PSX_API void psx_lobby_pump(void);
PSX_API void psx_lobby_request_list(void);
PSX_API void psx_lobby_set_game_identity(const char* identity);
PSX_API void psx_lobby_set_disc_fp(const char* fingerprint);
PSX_API void psx_lobby_set_max_slots(int32_t slots);
// Even after allow 1, psx_lobby_allow_spectators_pref and psx_lobby_allow_spectators both answer
// 0.
PSX_API void psx_lobby_set_allow_spectators(int32_t allow);
PSX_API void psx_lobby_resume_waiting_room_rtt(void);
PSX_API void psx_lobby_clear_signals(void);
PSX_API void psx_lobby_set_ice_signal_accept(int32_t accept);
// The offer is not kept, so psx_lobby_bios_offer goes on returning a record with offered 0.
PSX_API void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer* offer);
PSX_API void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer* offer);
PSX_API void psx_lobby_automatch_refuse_local(void);
PSX_API void psx_lobby_seat_swap_clear(void);
PSX_API void psx_lobby_chat_clear(void);
PSX_API void psx_lobby_clear_launch_pending(void);

// ---- Answers 0: false, none, no item --------------------------------------
PSX_API int psx_netplay_rb_top_level_resume_active(void);
// On the answer 0 the value behind pc is as the caller left it. The caller must then deal with the
// null PC itself and not go on as if it were repaired.
PSX_API int psx_netplay_rb_recover_null_pc(PsxCpuContext* ctx, uint32_t* pc);
// 0 means that no rewind was begun, so the caller carries on at its present tick;
// psx_netplay_rb_is_resimulating stays 0 too.
PSX_API int psx_netplay_rb_begin_rewind(uint32_t tick);
PSX_API int psx_netplay_rb_tip_extend(uint32_t ticks);
PSX_API int psx_netplay_rb_rewind_suppressed(void);
PSX_API int psx_netplay_rb_fmv_defer_rewind(void);
PSX_API int psx_netplay_rb_fmv_media_active(void);
PSX_API int psx_netplay_rb_lockstep_no_invent(void);
PSX_API int psx_netplay_rb_fmv_settle_active(void);
PSX_API int psx_netplay_rb_fmv_desync_hold(void);
PSX_API int psx_netplay_rb_post_fmv_heal_eligible(void);
PSX_API int psx_netplay_rb_fmv_episode_unsafe(void);
PSX_API int psx_netplay_rb_media_kf_probe_match(uint32_t digest);
PSX_API int psx_netplay_rb_media_kf_on_ready(void);
PSX_API int psx_netplay_rb_media_kf_busy(void);
PSX_API int psx_netplay_rb_take_promote_sweep(void);
PSX_API int psx_netplay_rb_fmv_unlock_grace_active(void);
PSX_API int psx_netplay_rb_boot_dig0_gate(void);
PSX_API int psx_netplay_rb_active(void);
PSX_API int psx_netplay_rb_is_resimulating(void);
PSX_API int psx_netplay_rb_tip_holding(void);
PSX_API uint32_t psx_netplay_rb_episode_target(void);
PSX_API uint32_t psx_netplay_rb_tip_hold_invent_slack(void);
PSX_API int psx_netplay_rb_tip_hold_rereplay_pending(void);
PSX_API uint32_t psx_netplay_rb_tip_hold_rereplay_from(void);
PSX_API uint32_t psx_netplay_rb_tip_runway(void);
PSX_API int psx_netplay_rb_ignore_peer_frame_commit(void);
PSX_API int psx_netplay_rb_abort_resim_core_mismatch(void);
PSX_API int psx_netplay_rb_load_pending(void);
PSX_API uint32_t psx_netplay_rb_baseline_fork_cap(void);
// This 0 does not hold a frame back by itself: psx_netplay_poll_admit answers 1 for it. A loop
// waiting for this call to turn 1 would not end.
PSX_API int psx_netplay_rb_try_admit(uint32_t tick);
PSX_API uint32_t psx_netplay_rb_confirmed_frontier(void);
PSX_API uint32_t psx_netplay_rb_confirmed_remaining(void);
PSX_API uint32_t psx_netplay_rb_episode_count(void);
PSX_API uint32_t psx_netplay_rb_take_replay_ticks(void);
// The running total is 64 bits wide and the count from psx_netplay_rb_take_replay_ticks 32, so a
// sum or a print format has to allow for both widths.
PSX_API uint64_t psx_netplay_rb_replay_ticks_total(void);
PSX_API uint32_t psx_netplay_rb_phase(void);
PSX_API uint32_t psx_netplay_rb_snap_count(void);
// The rollback layer's sticky guest block PC; 0 without a session.
PSX_API uint32_t psx_netplay_rb_sticky_bb_pc(void);
PSX_API uint32_t psx_netplay_rb_rtt_estimate_ms(void);
PSX_API int np_sched_pre_admit(uint32_t tick);
// 1 while a netplay session runs.
PSX_API int psx_netplay_active(void);
PSX_API int psx_netplay_is_running(void);
PSX_API int psx_netplay_ice_failed(void);
PSX_API int psx_netplay_is_spectator(void);
PSX_API int psx_netplay_host_spectates(void);
// This 0 is not a mark for "none", for which PsxNetplayConfig uses -1 in input_player. Ask
// psx_netplay_active before using the answer as an index.
PSX_API int psx_netplay_input_player(void);
// Stays 0 and so cannot serve as a clock offline; psx_start_consumer_offline_frame has a counter
// of its own for that.
PSX_API uint32_t psx_netplay_sim_tick(void);
PSX_API int psx_netplay_cd_bisect_active(void);
PSX_API int psx_netplay_needs_local_sample(void);
// 1 with the tick and both input hashes of a desync.
PSX_API int psx_netplay_input_desync(uint32_t* tick, uint32_t* local_hash, uint32_t* remote_hash);
PSX_API int psx_netplay_peer_disconnected(int32_t timeout_ms);
PSX_API int psx_netplay_is_host(void);
// Refusal is 0 here and not -1 as in the group of refused calls below, so a test for a negative
// answer would take it for success.
PSX_API int psx_netplay_request_save(uint32_t slot);
PSX_API int psx_netplay_request_load(uint32_t slot);
PSX_API int psx_netplay_in_load_barrier(void);
PSX_API int psx_netplay_consume_load_apply_failed(void);
PSX_API int32_t psx_netplay_remote_lead(void);
// With a budget of 0, a loop that runs this many extra frames makes no pass.
PSX_API int32_t psx_netplay_catchup_budget(void);
PSX_API uint32_t psx_netplay_resolved_through(void);
PSX_API uint32_t psx_netplay_hash_confirm_through(void);
PSX_API int psx_netplay_rollback_mode(void);
// 1 while netplay re-simulates frames (their sound is then discarded).
PSX_API int psx_netplay_is_resimulating(void);
PSX_API int psx_lobby_connected(void);
PSX_API int psx_lobby_connecting(void);
// A loop over 0..count-1 has no pass with this count, so psx_lobby_list_get is not reached; called
// directly, it answers 0 for every index.
PSX_API int32_t psx_lobby_list_count(void);
// Item getters: 1 with the item's text; 0 (nothing written) for no item.
PSX_API int psx_lobby_list_get(int32_t index, char* text, size_t size);
PSX_API int psx_lobby_allow_spectators_pref(void);
PSX_API int psx_lobby_allow_spectators(void);
PSX_API int32_t psx_lobby_max_spectators(void);
PSX_API int32_t psx_lobby_spectator_count(void);
PSX_API int psx_lobby_local_is_spectator(void);
PSX_API int psx_lobby_in_lobby(void);
PSX_API int psx_lobby_is_host(void);
PSX_API int32_t psx_lobby_member_count(void);
PSX_API int psx_lobby_member_get(int32_t index, char* text, size_t size);
PSX_API int32_t psx_lobby_server_chat_count(void);
PSX_API int psx_lobby_server_chat_get(int32_t index, char* text, size_t size);
PSX_API int psx_lobby_member_is_host(int32_t index);
// Takes no index, so a caller can drain signals by calling it until it answers 0, which here is
// the first call. The text may be read only after a 1.
PSX_API int psx_lobby_poll_signal(char* text, size_t size);
PSX_API int psx_lobby_local_ready(void);
PSX_API int psx_lobby_all_ready(void);
PSX_API int psx_lobby_automatch_available(void);
PSX_API int32_t psx_lobby_automatch_ruleset_count(void);
PSX_API int psx_lobby_automatch_ruleset_get(int32_t index, char* text, size_t size);
PSX_API int32_t psx_lobby_automatch_state(void);
PSX_API uint32_t psx_lobby_automatch_queued_secs(void);
PSX_API int32_t psx_lobby_automatch_pool(void);
PSX_API int psx_lobby_automatch_found_get(char* text, size_t size);
PSX_API int psx_lobby_automatch_room(char* text, size_t size);
PSX_API int psx_lobby_seat_swap_incoming(void);
PSX_API int psx_lobby_seat_swap_outgoing(void);
PSX_API int32_t psx_lobby_chat_count(void);
PSX_API int psx_lobby_chat_get(int32_t index, char* text, size_t size);
PSX_API int psx_lobby_launch_pending(void);

// ---- Answers -1: refused, no slot -----------------------------------------
PSX_API int32_t psx_netplay_local_slot(void);
// Starts a session with the record; refused for every record here.
PSX_API int32_t psx_netplay_start(const PsxNetplayConfig* config);
// After the refusal psx_lobby_connected and psx_lobby_connecting both stay 0, so there is no later
// success to poll for.
PSX_API int32_t psx_lobby_connect(const char* url);
PSX_API int32_t psx_lobby_create(const char* room_name, int32_t slots);
PSX_API int32_t psx_lobby_join(const char* room_id);
PSX_API int32_t psx_lobby_leave(void);
PSX_API int32_t psx_lobby_kick(const char* player_id);
// Test for -1 before using the answer as an index or setting it against
// psx_lobby_spectator_slot_base, which is 64 even with no spectator.
PSX_API int32_t psx_lobby_spectator_slot(void);
PSX_API int32_t psx_lobby_local_wire_slot(void);
PSX_API int32_t psx_lobby_move_member(const char* player_id, int32_t seat);
PSX_API int32_t psx_lobby_set_match_caps(const PsxLobbyMatchCaps* caps);
// The -1 stands for no measurement, where 0 would read as an instant reply. Check the sign before
// showing or averaging it.
PSX_API int32_t psx_lobby_member_latency_ms(int32_t index);
PSX_API int32_t psx_lobby_send_server_chat(const char* text);
PSX_API int32_t psx_lobby_send_signal(const char* to, const char* payload);
PSX_API int32_t psx_lobby_request_turn_credentials(void);
// The refused state is not remembered: psx_lobby_local_ready and psx_lobby_all_ready stay 0 after
// ready 1.
PSX_API int32_t psx_lobby_set_ready(int32_t ready);
PSX_API int32_t psx_lobby_send_chat(const char* text);
PSX_API int32_t psx_lobby_report_chat(int32_t index, const char* reason);
PSX_API int32_t psx_lobby_set_blocks(const char* player_ids);
PSX_API int32_t psx_lobby_automatch_request_rulesets(void);
PSX_API int32_t psx_lobby_automatch_queue(const char* ruleset);
PSX_API int32_t psx_lobby_automatch_cancel(void);
PSX_API int32_t psx_lobby_automatch_accept(void);
PSX_API int32_t psx_lobby_seat_move_self(int32_t seat);
PSX_API int32_t psx_lobby_seat_swap_request(int32_t seat);
PSX_API int32_t psx_lobby_seat_swap_respond(int32_t accept);
PSX_API int32_t psx_lobby_request_start(void);

// ---- Answers 1 ---------------------------------------------------------------
// Every frame is admitted.
PSX_API int psx_netplay_poll_admit(void);
// Answers 1 with no session as well, so it does not show that netplay runs; psx_netplay_active
// does.
PSX_API int np_sched_real_delay_enabled(void);
// Stores "stub" through tag when it is not null.
PSX_API int np_sched_on_remote_miss(uint32_t tick, const char** tag);

// ---- Other numbers -----------------------------------------------------------
PSX_API int32_t psx_netplay_input_delay(void);                    // 2
PSX_API int32_t psx_netplay_running_liveness_timeout_ms(void);    // 1,500
// Lies above the seats 0..7, so slot numbers from here up cannot be mistaken for seats:
// psx_lobby_seat_valid(64) is 0.
PSX_API int32_t psx_lobby_spectator_slot_base(void);              // 64
// Tick 10 gives 10 and not 12: the delay of 2 from psx_netplay_input_delay is not added.
PSX_API uint32_t np_sched_wire_for_sim(uint32_t sim);             // sim
// Negative seats and seats from 8 up give 0, so a -1 from one of the slot calls can be passed in
// directly.
PSX_API int psx_lobby_seat_valid(int32_t seat);                   // 1 for seats 0..7

// ---- Texts -------------------------------------------------------------------
PSX_API const char* psx_netplay_transport_name(void);  // "none"
// These texts belong to the callee: a caller may print them without a null check but must not
// write to them or free them.
PSX_API const char* psx_lobby_game_version(void);      // "dev"
PSX_API const char* np_sched_admit_stall_tag(void);    // "" for the rest
PSX_API const char* psx_lobby_display_name(void);
PSX_API const char* psx_lobby_player_id(void);
PSX_API const char* psx_lobby_disc_fp(void);
PSX_API const char* psx_lobby_host_player_id(void);
PSX_API const char* psx_lobby_automatch_error(void);

// ---- Zeroed records ------------------------------------------------------------
PSX_API const PsxLobbyJoinInfo* psx_lobby_join_info(void);
PSX_API const PsxLobbyMatchCaps* psx_lobby_match_caps(void);
PSX_API const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void);
PSX_API const PsxLobbyBiosOffer* psx_lobby_bios_offer(void);
PSX_API const PsxLobbyMemcardOffer* psx_lobby_memcard_offer(void);

// ---- Writes --------------------------------------------------------------------
// Stores 0xFFFF (no buttons) through buttons when it is not null; 0.
PSX_API int psx_netplay_live_pad_buttons(uint16_t* buttons);
// "off" (cut to fit, always terminated) and zeros, as the diagnostics
// snapshot writes them.
PSX_API void psx_netplay_admit_wait_info(char* text, size_t size, uint32_t* sim, uint32_t* lead);
// With both given: copies the whole context with its pending PC set to 0;
// returns dst.
PSX_API PsxCpuContext* psx_netplay_rb_cpu_for_present_digest(PsxCpuContext* dst, const PsxCpuContext* ctx);
// -1 for no text or a size of 8 or less (nothing written); else "openbios"
// (cut to size - 1, terminated) and 0.
PSX_API int32_t psx_lobby_settle_session_bios(char* text, size_t size);
