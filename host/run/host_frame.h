// The host frame: the host's work between two guest frames, run once per
// guest VBlank from the GPU's VBlank callback, on the main thread and on
// the guest's stack. It counts the frame, drains SDL's events (window close,
// gamepads, the hotkeys), builds both pads, drives rumble, pumps audio,
// paces the guest to wall-clock time and presents the picture. Headless
// runs skip events, rumble, pacing and the present.
#pragma once

#include <cstdint>

union SDL_Event;

struct HostFrameResult {
  uint32_t netplay_active;
  uint32_t skip_pacing;  // 1: the VBlank callback must not pace
};

// One host frame.
HostFrameResult run_host_frame();
// The VBlank callback the guest run registers with the GPU: the host frame,
// the self-check's deferred load, then host_vblank_after_frame.
void on_guest_vblank();
// The VBlank callback's netplay part after a frame: the wait for the
// session's admission, the catch-up, and the pacing the host frame left out.
void host_vblank_after_frame(HostFrameResult frame);

// One event as the event loop handles it; returns 1 when it was consumed by
// a handler (a quit never returns).
int host_frame_handle_event(const SDL_Event& event);
// The fullscreen handler (F11 without modifiers, or the fullscreen
// hotkey): 1 when the event was the fullscreen key.
int host_frame_fullscreen_key(const SDL_Event& event);

// The gamepad side of the hotkeys, for a button and axis query of slot 0's
// gamepad: 1..26 Back plus button code-1; 100..111 Back plus an axis beyond
// 16,000 (odd codes positive, even negative); above 1,000 a chord of the
// buttons in the bits of code-1,000; anything else false.
typedef int (*HostPadButtonFn)(int button);
typedef int (*HostPadAxisFn)(int axis);
bool host_gamepad_hotkey_code_held(int32_t code, HostPadButtonFn button, HostPadAxisFn axis);

// The gamepad codes of the rewind and fast-forward lock hotkeys.
void host_frame_set_gamepad_hotkeys(int32_t rewind, int32_t fast_forward_lock, int32_t fast_forward_hold);
// The fast-forward lock the hotkeys toggle.
bool host_frame_fast_forward_locked();
