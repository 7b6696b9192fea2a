// The host frame (see host_frame.h): the frame's steps in order, the event
// loop with its hotkeys and the fullscreen handler, the gamepad hotkeys,
// and pacing.
#include "host/run/host_frame.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/audio/audio_pump.h"
#include "host/frame/frame_pacer.h"
#include "host/frame/speed_control.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "host/frame/pacing_state.h"
#include "host/frame/present.h"
#include "host/frame/netplay_resim.h"
#include "host/frame/perf_diag.h"
#include "host/frame/runtime_diag.h"
#include "host/osd/osd.h"
#include "host/run/card_notice.h"
#include "host/run/fps_telemetry.h"
#include "host/run/keymap.h"
#include "host/run/native/native_clock.h"
#include "host/run/netplay_wait.h"
#include "host/run/pad_capture.h"
#include "host/run/post_load_probe.h"
#include "host/run/presenter_cadence.h"
#include "host/run/replay_frame.h"
#include "host/input/pad_routing.h"
#include "host/input/player_input.h"
#include "host/input/rumble.h"
#include "host/run/shutdown.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/runtime/stack_profile.h"
#include "host/startup/startup_state.h"
#include "launcher/core/boot_timing.h"
#include "game/authority/free_camera/free_camera.h"
#include "launcher/core/menu/runtime_menu.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/freeze_dump.h"
#include "runtime/core/trace/latency_ring.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/spu/audio_trace.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/disc/boot/host_helpers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "state/netplay/netplay.h"
#include "state/rewind/rewind.h"
#include "state/selfcheck/selfcheck.h"

// The host shell's frame counter, which the runtime stamps its records with.
extern "C" {
PSX_DEFINE uint64_t s_frame_count = 0;
}

namespace {

constexpr int32_t kAnyShift = 0x0003, kAnyCtrl = 0x00C0, kAnyAlt = 0x0300, kAnyGui = 0x0C00;

struct HostFrameState {
  int rewind_held = 0, ff_lock_held = 0;  // the gamepad hotkeys' edge memories
  // Codes above 1000 are button masks: 1272 is 1000 + 256 + 16, buttons 8 and 4 together, and 1528
  // is 1000 + 512 + 16, buttons 9 and 4. Zero leaves the lock unbound.
  // host_frame_set_gamepad_hotkeys replaces all three.
  int32_t rewind_code = 1272, ff_lock_code = 0, ff_hold_code = 1528;
  bool picture_marked = false;  // the boot-timing mark of the first picture shown
  bool accelerated = false, presented = false;  // this frame's, for the post-load probe
};
HostFrameState s_frame;

SDL_Window* window() { return g_host_present_target.window; }

bool display_shows_picture() {
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  return !d.display_disabled && d.width && d.height;
}

void mark_first_picture() {
  s_frame.picture_marked = true;
  launcher_boot_timing_mark("host:first_frame_presented");
}

// The shutdown sequence runs before std::exit, and the origin is set before both so the crash
// trace can tell a closed window from another exit. It must not return: the quit case in
// host_frame_handle_event has no break after it.
[[noreturn]] void window_close() {
  psx_crash_trace_set_exit_origin("sdl_window_close");
  run_shutdown_sequence();
  std::exit(host_exit_status(HOST_EXIT_OK));
}

int pad_button(int button) {
  SDL_Gamepad* pad = host_pad_gamepad(0);
  return pad && SDL_GetGamepadButton(pad, SDL_GamepadButton(button)) ? 1 : 0;
}
int pad_axis(int axis) {
  SDL_Gamepad* pad = host_pad_gamepad(0);
  return pad ? SDL_GetGamepadAxis(pad, SDL_GamepadAxis(axis)) : 0;
}

int gamepad_hotkey_held(int32_t code) {
  if (!host_pad_gamepad(0) || code == 0) return 0;
  return host_gamepad_hotkey_code_held(code, pad_button, pad_axis) ? 1 : 0;
}

void toggle_scanlines() {
  HostRuntimeSettings& rt = host_runtime_settings();
  rt.scanlines = !rt.scanlines;
  char text[32];
  std::snprintf(text, sizeof text, "Scanlines %s", rt.scanlines ? "on" : "off");
  host_osd_push(text, 1200);
}

// The first match wins and ends the handling, so the order below settles a key bound to two
// actions. The toggles ignore key repeat, since a held key would otherwise flip them back and
// forth, while the volume keys accept it and go on stepping by 5.
void key_down(const SDL_KeyboardEvent& key) {
  const int32_t code = int32_t(key.key), scan = int32_t(key.scancode), mods = int32_t(key.mod);
  const bool repeat = key.repeat;
  if (code == 27 && psx_netplay_active()) {
    // Netplay has no transport in this build: the escape ends the run as a
    // close does.
    psx_crash_trace_set_exit_origin("netplay_escape");
    run_shutdown_sequence();
    std::exit(host_exit_status(HOST_EXIT_OK));
  }
  if (!repeat && host_keymap_match_event(HOST_HOTKEY_REWIND, code, scan, mods)) {
    psx_rewind_toggle();
    return;
  }
  if (code == 'c' && (mods & kAnyCtrl)) {
    std::printf("[DEBUG] Forzando reinserci\u00f3n de CD...\n");
    debug_force_cd_reinsert();
    host_osd_push("CD reinsert", 1500);
    return;
  }
  if (!repeat && host_keymap_match_event(HOST_HOTKEY_TURBO_TOGGLE, code, scan, mods)) {
    toggle_fast_forward_lock();
    return;
  }
  if (!repeat && host_keymap_match_event(HOST_HOTKEY_DISPLAY_PERF, code, scan, mods)) {
    host_fps_telemetry_toggle(window());
    return;
  }
  if (!repeat && host_keymap_match_event(HOST_HOTKEY_SCANLINES, code, scan, mods)) {
    toggle_scanlines();
    return;
  }
  if (host_keymap_match_event(HOST_HOTKEY_VOLUME_UP, code, scan, mods)) {
    host_volume_adjust(5);
    return;
  }
  if (host_keymap_match_event(HOST_HOTKEY_VOLUME_DOWN, code, scan, mods)) host_volume_adjust(-5);
}

void drain_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) host_frame_handle_event(event);
}

void gamepad_hotkeys() {
  // A hotkey acts on the change from released to held: kept down for ten frames, it toggles once.
  // The memory is updated after the test; updated before it, the change would never be seen.
  const int rewind = gamepad_hotkey_held(s_frame.rewind_code);
  if (rewind && !s_frame.rewind_held && !psx_rewind_is_open()) psx_rewind_toggle();
  s_frame.rewind_held = rewind;
  const int lock = gamepad_hotkey_held(s_frame.ff_lock_code);
  if (lock && !s_frame.ff_lock_held) toggle_fast_forward_lock();
  s_frame.ff_lock_held = lock;
}

// The browser's four inputs from the keyboard, slot 0's keyboard pad word
// and slot 0's gamepad.
void browser_inputs(int* left, int* right, int* confirm, int* cancel) {
  const bool* keys = SDL_GetKeyboardState(nullptr);
  *left = keys[SDL_SCANCODE_LEFT];
  *right = keys[SDL_SCANCODE_RIGHT];
  *confirm = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE];
  *cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE];
  const uint32_t word = psx_input_live_pad_word(0, 0, false);
  // A pad word bit is 0 while its button is down. 0xFF7F has bit 7 clear and gives left; 0xBFFF
  // has bit 14 clear and gives confirm; 0xFFFF gives nothing. Bits 13, 0 and 2 each cancel.
  const auto clear = [word](int bit) { return ((word >> bit) & 1) == 0; };
  *left |= clear(7);
  *right |= clear(5);
  *confirm |= clear(14);
  *cancel |= clear(13) || clear(0) || (!clear(13) && !clear(0) && clear(2));
  const PsxPlayerInput* slot = psx_input_slot(0);
  if (SDL_Gamepad* pad = slot ? slot->gamepad : nullptr) {
    // The stick must pass 16000 of its 32767, about half way, so a stick that rests a little off
    // centre does not move the browser.
    const int x = SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX);
    *left |= x < -16000 || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_LEFT);
    *right |= x > 16000 || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_DPAD_RIGHT);
    *confirm |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_SOUTH);
    *cancel |= SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_EAST) || SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_BACK) ||
               SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_STICK);
  }
}

// While the rewind browser is open the guest waits here: the browser takes
// the input and the last picture is shown again with the strip. A stop
// request closes the browser, so the guest reaches its next safe point and
// the run ends there as every stop does.
void rewind_pause_loop() {
  // The guest makes no frames while it waits here, so the freeze heartbeat is told of the pause.
  // The browser closing and a stop request both leave through the reset after the loop.
  freeze_heartbeat_set_paused(1);
  while (psx_rewind_is_open()) {
    if (psx_stop_requested()) {
      psx_rewind_cancel();
      break;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (host_frame_fullscreen_key(event)) continue;
      if (event.type == SDL_EVENT_QUIT) {
        psx_crash_trace_set_exit_origin("sdl_window_close");
        run_shutdown_sequence();
        std::exit(host_exit_status(HOST_EXIT_OK));
      }
      // Pad changes go to the normal handler, so a controller plugged in during the pause is
      // opened at once. Other events end in this loop, so the volume, turbo and scanline keys do
      // nothing while the browser is open.
      if (event.type == SDL_EVENT_GAMEPAD_ADDED || event.type == SDL_EVENT_GAMEPAD_REMOVED) {
        host_frame_handle_event(event);
        continue;
      }
      if (event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat &&
          host_keymap_match_event(HOST_HOTKEY_REWIND, int32_t(event.key.key), int32_t(event.key.scancode),
                                  int32_t(event.key.mod)))
        psx_rewind_toggle();
    }
    int left, right, confirm, cancel;
    const uint32_t now = uint32_t(SDL_GetTicks());
    browser_inputs(&left, &right, &confirm, &cancel);
    psx_rewind_nav_held(left, right, confirm, cancel, now);
    psx_rewind_present_tick(uint32_t(SDL_GetTicks()));
    if (g_host_present_roads.gl_ready) gl_renderer_set_interpolation_suspended(1);
    host_present_hold();
    // Beaten once a pass, as the pause may last as long as the user likes. The 8 ms delay after it
    // limits the loop to about 125 passes a second.
    starvation_watchdog_heartbeat();
    SDL_Delay(8);
  }
  freeze_heartbeat_set_paused(0);
  // The button that confirmed or cancelled may still be down when the guest next reads its pads,
  // so the holdoff is armed before control goes back.
  psx_input_arm_holdoff();
}

void pace() {
  // The renderer's blend presents pace the frame themselves.
  if (pacing_period_ms <= 0 || gl_renderer_interpolation_owns_cadence()) {
    latency_ring_mark(1);
    return;
  }
  // The stable wait is for smoothed play alone: a 24-bit display or recent MDEC work, the signs of
  // a movie, sends the frame to the plain wait. Both work on the same pacing_deadline, so changing
  // between them keeps one schedule.
  const bool stable = g_host_presentation.smooth_60fps && !gpu_display_is_depth24() && !mdec_recently_active(2);
  const uint64_t start = host_perf_start();
  if (stable) frame_pacer_wait_stable(&pacing_deadline, pacing_period_ms);
  else frame_pacer_wait(&pacing_deadline, pacing_period_ms);
  host_perf_add(HOST_PERF_PACER, start);
  latency_ring_mark(1);
}

void audio_sink(const HostSpeedFrame& f) {
  const HostSinkStep step = host_audio_sink_step(host_speed_state(), f, host_runtime_settings().turbo_audio_sink);
  g_turbo_audio_sink_active = step.active;
  if (step.fade_in) psx_audio_arm_fade_in(kHostSinkFadeFrames);
  if (step.event == 5) audio_trace_event(5, step.arg, 0);
  else if (step.event == 6) audio_trace_event(6, step.arg, 0);
}

bool fast_forward_held() {
  SDL_Window* w = window();
  // Keyboard turbo needs the window's focus, or no window at all, so keys typed into another
  // program do not speed the guest up. The lock and the gamepad count without focus.
  if (!w || (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS)) {
    const bool* keys = SDL_GetKeyboardState(nullptr);
    if (host_keymap_down(HOST_HOTKEY_TURBO, reinterpret_cast<const uint8_t*>(keys), int32_t(SDL_GetModState())))
      return true;
  }
  return host_speed_state().ff_lock || gamepad_hotkey_held(s_frame.ff_hold_code);
}

// A thinning step's pacing; false when the frame ends without a present.
bool run_thin_step(const HostThinStep& step, bool* paced) {
  if (step.message[0]) host_osd_push(step.message, 900);
  if (step.pace_ms > 0) {
    const uint64_t start = host_perf_start();
    frame_pacer_wait(&pacing_deadline, step.pace_ms);
    host_perf_add(HOST_PERF_PACER, start);
    latency_ring_mark(1);
  }
  *paced = *paced || step.paced;
  return step.present;
}

// Steps 25 to 27: fast forward, load acceleration and the movie skip pace
// the frame themselves and show only some of the frames.
bool thinned_frame(const HostSpeedFrame& f, bool* paced) {
  // The thinners run in order and the first to refuse the present ends the frame, so a frame
  // dropped by fast forward does not reach the load acceleration or movie steps. paced gathers
  // over the steps, which keeps host_frame_steps from waiting a second time.
  HostSpeedState& s = host_speed_state();
  const HostThinStep ff = host_fast_forward_step(s, fast_forward_held(), fast_forward_speed(), pacing_period_ms);
  if (!run_thin_step(ff, paced)) return true;
  if (f.accelerated &&
      !run_thin_step(host_load_accel_step(s, host_runtime_settings().load_accel, pacing_period_ms), paced))
    return true;
  if (f.fmv_acts && !host_fmv_thin_present(s)) return true;
  // Netplay movie thinning has no session to serve in this build.
  host_netplay_movie_present(s, false, 2);
  return false;
}

}  // namespace

// Codes 1 to 26 mean Back plus button code - 1: 1 is Back and button 0. Codes 100 to 111 mean Back
// plus half an axis: 105 gives (105 - 100) / 2 = axis 2, and odd means the positive side. Above
// 1000 the rest is a mask whose buttons must all be down: 1048 leaves 48, buttons 4 and 5. Other
// codes are never held.
bool host_gamepad_hotkey_code_held(int32_t code, HostPadButtonFn button, HostPadAxisFn axis) {
  constexpr int kBack = 4;
  if (code >= 1 && code <= 26) return button(kBack) && button(code - 1);
  if (code >= 100 && code <= 111) {
    if (!button(kBack)) return false;
    const int v = axis((code - 100) / 2);
    return (code & 1) ? v > 16000 : v < -16000;
  }
  if (code > 1000) {
    const uint32_t bits = uint32_t(code - 1000);
    for (int b = 0; b < 26; ++b)
      if ((bits >> b & 1u) && !button(b)) return false;
    return true;
  }
  return false;
}

// Returns 1 whenever the event is the fullscreen key, even if nothing was changed, so the caller
// does not hand it on. F11 with a modifier is left to the keymap; Caps Lock and Num Lock are
// outside the masks and do not matter.
int host_frame_fullscreen_key(const SDL_Event& event) {
  if (event.type != SDL_EVENT_KEY_DOWN) return 0;
  const SDL_KeyboardEvent& k = event.key;
  const bool plain_f11 = (k.key == SDLK_F11 || k.scancode == SDL_SCANCODE_F11) &&
                         !(k.mod & (kAnyShift | kAnyCtrl | kAnyAlt | kAnyGui));
  if (!plain_f11 && !host_keymap_match_event(HOST_HOTKEY_FULLSCREEN, int32_t(k.key), int32_t(k.scancode), k.mod))
    return 0;
  // A repeat is swallowed without acting, otherwise holding the key would flip the window back and
  // forth.
  if (k.repeat || !window()) return 1;
  const bool full = (SDL_GetWindowFlags(window()) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window(), !full)) {
    host_osd_push(full ? "Windowed" : "Fullscreen", 1500);
  } else {
    std::fprintf(stderr, "[fullscreen] %s\n", SDL_GetError());
    host_osd_push("Fullscreen change failed", 2000);
  }
  return 1;
}

// An event passes the fullscreen key, the runtime menu and the free camera in that order, and the
// first to take it returns 1 and hides it from the rest. The shell's own cases return 0 after
// acting. drain_events sends every event here, the rewind pause just the pad changes.
int host_frame_handle_event(const SDL_Event& event) {
  if (event.type == SDL_EVENT_KEY_DOWN && window() && event.key.windowID == SDL_GetWindowID(window()) &&
      (SDL_GetWindowFlags(window()) & SDL_WINDOW_INPUT_FOCUS) && host_frame_fullscreen_key(event))
    return 1;
  if (psx_runtime_menu_process_event(&event)) return 1;
  if (psx_free_camera_process_event(&event, psx_runtime_menu_capture_input())) return 1;
  switch (event.type) {
    case SDL_EVENT_QUIT: window_close();
    case SDL_EVENT_GAMEPAD_ADDED: host_pads_open_gamepads(); return 0;
    case SDL_EVENT_GAMEPAD_REMOVED: host_pads_gamepad_removed(event.gdevice.which); return 0;
    case SDL_EVENT_KEY_DOWN: key_down(event.key); return 0;
    default: return 0;
  }
}

void host_frame_set_gamepad_hotkeys(int32_t rewind, int32_t fast_forward_lock, int32_t fast_forward_hold) {
  s_frame.rewind_code = rewind;
  s_frame.ff_lock_code = fast_forward_lock;
  s_frame.ff_hold_code = fast_forward_hold;
}

bool host_frame_fast_forward_locked() { return host_speed_state().ff_lock; }

namespace {

// Runs one frame in a fixed order: counters, input, pads, sound, then pacing and picture. The
// headless, native and thinned ways out leave before the picture; skip_pacing tells
// host_vblank_after_frame whether netplay still has a wait to do.
HostFrameResult host_frame_steps() {
  host_replay_frame_vblank();
  psx_scheduler_top_level_resume_clear();
  if (++s_frame_count == 1) launcher_boot_timing_mark("host:first_vblank");
  const bool headless = g_host_headless != 0;
  host_perf_frame(s_frame_count);
  host_fps_telemetry_frame(s_frame_count, window(), headless);
  stack_profile_note_frame(s_frame_count);
  uint64_t start = host_perf_start();
  overlay_autocapture_tick();
  host_perf_add(HOST_PERF_AUTOCAPTURE, start);
  start = host_perf_start();
  if (const PsxCodeProvider* provider = code_provider_active())
    if (provider->poll) provider->poll();
  host_perf_add(HOST_PERF_PROVIDER, start);

  if (!headless) {
    host_card_notice_frame();
    drain_events();
    psx_free_camera_update(nullptr, psx_runtime_menu_capture_input());
    gamepad_hotkeys();
    psx_rewind_note_frame();
    psx_rewind_present_tick(uint32_t(SDL_GetTicks()));
    if (psx_rewind_is_open()) rewind_pause_loop();
  }
  // skip_pacing starts at 1, so the early returns ask for no netplay wait; the paths past the
  // thinning set it to 0.
  HostFrameResult result = {uint32_t(psx_netplay_active()), 1};
  host_replay_frame_observe_and_latch();

  // A self-check replaying its window writes the recorded pads itself.
  if (!psx_selfcheck_replay_input()) {
    uint16_t mash = 0xFFFF;
    if (!headless) {
      host_frame_capture_pads();
    } else if (psx_selfcheck_mash_override(&mash)) {
      psx_input_apply_mash_word(mash);
    } else {
      // With no window and no override both pads are written as released (a set bit is a button
      // up), so the guest does not depend on a connected controller.
      sio_set_pad_state_slot(0, 0xFFFF);
      sio_set_pad_state_slot(1, 0xFFFF);
    }
  }
  host_replay_frame_finish();
  if (!headless) psx_input_update_rumble();
  psx_selfcheck_finish_frame(host_runtime_settings().players > 2 && !sio_get_multitap());
  latency_ring_frame_begin();
  // A re-simulating self-check replays frames already heard and timed.
  const bool resim = psx_selfcheck_resim_active() != 0;
  if (!resim) cdrom_savestate_boost_vblank();
  // The wider of the two tests: netplay keeps the CD-ROM boost and the audio pump, which resim
  // alone turns off, but goes without the turbo sink.
  const bool excluded = resim || psx_netplay_active();
  const HostSpeedFrame speed = host_speed_frame_live(excluded);
  s_frame.accelerated = speed.accelerated;
  s_frame.presented = false;
  if (!resim) {
    audio_trace_note_frame(uint32_t(s_frame_count));
    psx_audio_pump();
    if (!excluded) audio_sink(speed);
  }
  if (host_runtime_settings().native_render_mode) {
    // The native presentation host keeps the cadence; the guest's time
    // scale is all the frame decides.
    mod_frame_hooks_run();
    HostTimeScaleInputs in;
    in.fmv_acts = speed.fmv_acts;
    in.headless = headless;
    in.resimulating = excluded;
    in.accelerated = speed.accelerated;
    in.load_multiplier = host_runtime_settings().load_accel;
    const bool* keys = SDL_GetKeyboardState(nullptr);
    in.ff_key_held = !headless && host_keymap_down(HOST_HOTKEY_TURBO, reinterpret_cast<const uint8_t*>(keys),
                                                   int32_t(SDL_GetModState()));
    in.speed = fast_forward_speed();
    host_native_clock().time_scale = host_guest_time_scale(in);
    result.skip_pacing = 1;
    return result;
  }
  if (headless) {
    // The frame a window would present now: the first one with a picture.
    if (!s_frame.picture_marked && display_shows_picture()) mark_first_picture();
    return result;
  }

  track_display_refresh(false, false);
  bool paced = false;
  if (thinned_frame(speed, &paced)) return result;
  // During netplay the VBlank callback paces, after the session's admission.
  const bool pace_now = !resim && !paced && !result.netplay_active;
  if (pace_now) pace();
  if (pace_now && host_runtime_settings().low_latency_input) {
    // The pads were already read before the wait. Reading them again after it gives the guest
    // input that is fresher by the length of the wait, and the restamp goes with the new reading.
    // SDL must be updated first or the recapture would see old values.
    SDL_UpdateGamepads();
    SDL_PumpEvents();
    host_frame_recapture_pads();
    latency_ring_restamp_input();
  }
  mod_frame_hooks_run();
  host_present_adaptive_aspect();
  // This hold and the resimulation step below both end the frame after pacing but before the
  // present, so presented stays false for the post-load probe.
  if (gpu_depth24_present_hold_tick()) {
    result.skip_pacing = 0;
    return result;
  }
  host_present_widescreen_step();
  if (host_netplay_resim_step(SDL_GetTicks())) {
    result.skip_pacing = 0;
    return result;
  }
  if (host_present_frame()) {
    s_frame.presented = true;
    host_replay_frame_presented();
  }
  note_present_gap();
  if (!s_frame.picture_marked && host_present_picture_shown()) mark_first_picture();
  result.skip_pacing = 0;
  return result;
}

}  // namespace

// The probe and the end mark sit outside host_frame_steps so that its many returns all reach them.
// The probe is given the two flags the steps have just set; native mode skips it, as it returns
// before presented can become true.
HostFrameResult run_host_frame() {
  const HostFrameResult result = host_frame_steps();
  if (!host_runtime_settings().native_render_mode) run_post_load_probe(s_frame.accelerated, s_frame.presented);
  host_perf_mark_end_of_frame();
  return result;
}

void host_vblank_after_frame(HostFrameResult frame) {
  // Outside netplay the host frame has paced itself.
  if (!frame.netplay_active) return;
  if (!psx_return_to_lobby_requested() && psx_netplay_active()) netplay_wait_loop();
  psx_netplay_rb_flush_resume();
  if (frame.skip_pacing || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() ||
      psx_netplay_rb_tip_holding())
    return;
  // A session behind its peer runs the frames it owes unpaced.
  if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
    // Each frame let through unpaced is reported as consumed, so the budget can run down and
    // pacing return. A 24-bit display is paced even with budget left.
    psx_netplay_catchup_consume_frame();
    return;
  }
  // Paced only now, once admitted, so the wait for the peer is not paced twice.
  if (!(g_host_present_roads.gl_ready && gl_renderer_interpolation_owns_cadence()) && pacing_period_ms > 0) {
    const uint64_t start = host_perf_start();
    frame_pacer_wait(&pacing_deadline, pacing_period_ms);
    host_perf_add(HOST_PERF_PACER, start);
  }
  latency_ring_mark(1);
}

// The whole VBlank: the host frame, then a pending self-check load, then the netplay wait. The
// load is flushed after the host frame so it does not replace the state while the frame's steps
// are still using it.
void on_guest_vblank() {
  const HostFrameResult frame = run_host_frame();
  psx_selfcheck_flush_load();
  host_vblank_after_frame(frame);
}
