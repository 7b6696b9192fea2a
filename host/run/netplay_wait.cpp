// The netplay wait loop (see netplay_wait.h).
#include "host/run/netplay_wait.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/frame/netplay_timing.h"
#include "host/frame/present.h"
#include "host/input/pad_routing.h"
#include "host/input/player_input.h"
#include "host/run/host_frame.h"
#include "host/run/native/native_present.h"
#include "host/run/shutdown.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/startup_state.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/crash/freeze_dump.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/pad.h"
#include "state/netplay/netplay.h"
#include "state/netplay/netplay_config.h"
#include "state/netplay/netplay_trace.h"

namespace {

// Holds the guest in a polling loop until the session admits a tick, a stop or a return to the
// lobby is requested, or the session ends. Each pass pumps the session, tests for failures and
// time limits, stages a local pad when one is wanted and asks for admission; only after a refusal
// does it handle window events and wait briefly. Failures go through end_session, which either
// returns with the lobby requested or exits the process. The freeze heartbeat is paused during the
// wait, and each path that returns must unpause it.
constexpr uint64_t kBarrierLimitMs = 89'999, kLinkLimitMs = 89'999, kAdmitLimitMs = 19'999;
constexpr uint64_t kProgressEveryMs = 2'000;

bool s_desync_reported = false;  // until the session admits a tick again
bool s_launcher_session = false;  // the launcher supplied the session: a lobby to return to

bool native_mode() { return host_runtime_settings().native_render_mode; }

void wait_ms(uint32_t ms) {
  if (native_mode()) yield_guest_ms(ms);
  else SDL_Delay(ms);
}

struct WaitInfo {
  char stall[64];
  // The lead is held unsigned but printed through int32_t, so 0xFFFFFFFE shows as -2.
  uint32_t sim, lead;
};

WaitInfo wait_info() {
  WaitInfo w{};
  psx_netplay_admit_wait_info(w.stall, sizeof w.stall, &w.sim, &w.lead);
  if (!w.stall[0]) std::snprintf(w.stall, sizeof w.stall, "?");
  return w;
}

// The session is over. With a lobby to return to the loop returns (the
// guest run tears down to the lobby); otherwise the run ends here.
void end_session(const char* origin) {
  psx_crash_trace_set_exit_origin(origin);
  psx_netplay_shutdown();
  if (s_launcher_session) {
    std::printf("corvane: netplay ended (%s) \u2014 returning to lobby\n", origin);
    std::fflush(stdout);
    psx_request_return_to_lobby();
    // The request is read back: if it was not taken, control falls through to the process exit
    // instead of returning to a guest without a session.
    if (psx_return_to_lobby_requested()) {
      freeze_heartbeat_set_paused(0);
      return;
    }
  }
  run_shutdown_sequence();
  std::exit(host_exit_status(HOST_EXIT_OK));
}

void give_up(const char* what, const char* origin) {
  // Read before end_session, which shuts down the session these values describe.
  const WaitInfo w = wait_info();
  std::fprintf(stderr, "corvane: netplay %s timeout sim=%u stall=%s lead=%d \u2014 returning to lobby\n", what, w.sim,
               w.stall, int32_t(w.lead));
  end_session(origin);
}

// One pad for the session, from the input player's own slot, else the other
// player's, else the neutral pad.
void sample_local_pad() {
  PsxNetPad pad;
  int slot = 0, fallback = 0;
  if (g_host_headless) {
    netplay_neutral_pad(&pad);
  } else {
    const int player = psx_netplay_input_player() == 1 ? 1 : 0;
    const int32_t local = psx_netplay_local_slot();
    // A negative local slot falls back to the input player's number. With input player 1 and local
    // slot 0, player 1's devices are asked for a pad on port 0.
    const int port = local < 0 ? player : int(local);
    slot = player;
    if (psx_input_build_live_pad(player, &pad, port)) {
      pad.valid = 1;
    } else if (psx_input_build_live_pad(1 - player, &pad, 1 - player)) {
      pad.valid = 1;
      slot = 1 - player;
      fallback = 1;
    } else {
      netplay_neutral_pad(&pad);
      fallback = 1;
    }
  }
  // Live and neutral pads alike pass through here before staging, so the session gets one
  // normalized form whatever the source.
  psx_netplay_normalize_pad(&pad);
  psx_netplay_pad_trace_dev(slot, fallback, psx_input_start_held(slot));
  psx_netplay_stage_local(&pad);
}

// Events while not admitted: the window stays usable, a close or Escape
// ends the session (false: the wait is over).
bool take_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_EVENT_KEY_DOWN) {
      SDL_Window* focused = SDL_GetKeyboardFocus();
      // The key counts only when its window has the keyboard focus. A key taken as the fullscreen
      // key skips the Escape test below.
      if (focused && SDL_GetWindowID(focused) == e.key.windowID && host_frame_fullscreen_key(e)) continue;
    }
    const char* origin = e.type == SDL_EVENT_QUIT                                   ? "sdl_window_close"
                         : e.type == SDL_EVENT_KEY_DOWN && e.key.key == SDLK_ESCAPE ? "netplay_barrier_escape"
                                                                                    : nullptr;
    if (origin) {
      end_session(origin);
      // Later events stay in the queue. The session is already shut down and the heartbeat
      // unpaused, so the caller has only to return.
      return false;
    }
    if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) psx_input_open_player_gamepads();
  }
  if (!psx_start_bisect_no_gc_update_in_admit()) SDL_UpdateGamepads();
  return true;
}

// Media playback alone is not enough for the last case: rb must also be active and not
// resimulating.
bool hold_picture() {
  return psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
         (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating());
}

}  // namespace

void netplay_wait_set_launcher_session(bool from_launcher) { s_launcher_session = from_launcher; }

// The last two fields are 1 here, while the neutral pad in pad_capture.cpp has them at 0, so the
// two are not interchangeable.
void netplay_neutral_pad(PsxNetPad* pad) {
  *pad = PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
}

void netplay_wait_loop() {
  // Pumping first moves waiting system events into SDL's queue, where the flush can drop a close
  // request made before this wait. Otherwise that old request would end the session on the first
  // refused pass.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_EVENT_QUIT);
  const uint64_t start = SDL_GetTicks();
  const uint64_t t0 = host_netplay_wait_begin();
  freeze_heartbeat_set_paused(1);
  // Zero means the session has not yet been seen running. Once set, running_start keeps its value
  // for the rest of this wait and starts the admit limit.
  uint64_t last_progress = start, running_start = 0;
  for (bool first = true;; first = false) {
    // A stop request ends the wait; the guest stops at its next safe point.
    if (psx_stop_requested()) {
      freeze_heartbeat_set_paused(0);
      return;
    }
    const uint64_t now = SDL_GetTicks();
    const bool running = psx_netplay_is_running() != 0;
    if (running_start == 0 && running) running_start = now;
    psx_netplay_pump();
    if (first) psx_netplay_touch_peer_liveness();
    const bool barrier = psx_netplay_in_load_barrier() != 0;
    // The running timeout is passed only for a running session outside the load barrier; linking
    // and the barrier pass 0.
    if (psx_netplay_peer_disconnected(running && !barrier ? psx_netplay_running_liveness_timeout_ms() : 0))
      return end_session("netplay_peer_disconnect");
    if (psx_netplay_consume_load_apply_failed()) return end_session("netplay_load_failed");
    // One of the three limits applies on any pass. Barrier and link time count from the start of
    // the wait, admit time from the first pass seen running: a session that starts running after
    // 30 s gives up at about 50 s. The tests use greater-than, so a limit of 89'999 trips at
    // 90'000 ms.
    if (barrier && now - start > kBarrierLimitMs) return give_up("state barrier", "netplay_load_stall");
    if (!barrier && !running && now - start > kLinkLimitMs) return give_up("link stall", "netplay_link_stall");
    if (!barrier && running && now - running_start > kAdmitLimitMs)
      return give_up("admit stall", "netplay_admit_stall");
    if (now - last_progress >= kProgressEveryMs) {
      const WaitInfo w = wait_info();
      std::fprintf(stderr, "corvane: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", w.sim, w.stall,
                   int32_t(w.lead), (unsigned long long)(now - (running ? running_start : start)),
                   running ? "" : ", linking");
      // Set to the present time rather than advanced by 2'000, so one slow pass does not bring a
      // burst of overdue lines.
      last_progress = now;
    }
    psx_lobby_pump();
    uint32_t tick = 0, local = 0, remote = 0;
    // While the inputs disagree, the pass ends here without sampling a pad or asking for
    // admission. The pump and the limits above still run on each pass, so a desync that never
    // clears ends in a timeout at the latest.
    if (psx_netplay_input_desync(&tick, &local, &remote)) {
      // The flag outlives this call, so a later wait stays quiet too until a tick has been
      // admitted.
      if (!s_desync_reported) {
        std::printf("corvane: netplay INPUT desync tick=%u local=%08x remote=%08x \u2014 stalled\n", tick, local,
                    remote);
        std::fflush(stdout);
        s_desync_reported = true;
      }
      wait_ms(16);
      continue;
    }
    const bool tip = psx_netplay_rb_tip_holding() != 0;
    // A tip hold samples the pad even when the session does not ask for one, unless the bisect
    // switch turns that off.
    if (psx_netplay_needs_local_sample() || (tip && !psx_start_bisect_no_tiphold_capture())) {
      sample_local_pad();
    } else if (psx_start_bisect_spin_log() && !g_host_headless) {
      psx_start_bisect_log("spin", psx_netplay_sim_tick(), psx_input_start_held(psx_netplay_input_player() == 1),
                           -1, -1, -1, !tip, tip, psx_netplay_is_resimulating());
    }
    if (psx_netplay_poll_admit()) {
      s_desync_reported = false;
      host_netplay_admitted(t0);
      freeze_heartbeat_set_paused(0);
      return;
    }
    // The heartbeat runs during this one call and must be paused again before the loop goes on
    // waiting.
    freeze_heartbeat_set_paused(0);
    psx_netplay_rb_flush_resume();
    freeze_heartbeat_set_paused(1);
    if (!g_host_headless && !take_events()) return;
    if (psx_return_to_lobby_requested()) {
      freeze_heartbeat_set_paused(0);
      return;
    }
    if (native_mode()) {
      yield_guest_ms(1);
    } else {
      if (hold_picture()) netplay_hold_present();
      psx_netplay_wait_recv(1);
    }
    starvation_watchdog_heartbeat();
  }
}
