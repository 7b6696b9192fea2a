// Fast forward, load acceleration and the movie skip: how fast the guest
// runs against wall time and how many of its frames are shown.
//
// Each per-frame decision is a function of the module record and a small
// input record (loading, the movie decoder's count, XA, held keys, flags),
// so that frame sequences can be checked without a disc; the host frame
// calls them with the devices' answers (host_speed_* in host_frame.cpp).
// Main thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Frames run under load acceleration so far.
PSX_DATA uint64_t g_turbo_loads_frames;

struct HostSpeedState {
  // Fast forward.
  bool ff_lock = false;
  bool ff_active = false;  // in the last frame
  int32_t ff_counter = 0;  // 0 … divider - 1
  // Load acceleration.
  int32_t streak = 0;   // consecutive loading frames, at most 1,048,576
  int32_t release = 0;  // accelerated frames still owed after a load
  int32_t load_counter = 0;  // 0 … 29
  // Movie skip.
  uint32_t last_decode = 0;
  int32_t hold = 0;
  int32_t fmv_counter = 0;  // 0 … 29
  // The audio sink's reason: 0 none, 1 movie skip, 2 load acceleration.
  int32_t sink_reason = 0;
  // Netplay movie thinning.
  int32_t net_counter = 0;
};

// The host frame's own record.
HostSpeedState& host_speed_state();

// PSX_FAST_FORWARD_SPEED as a speed: -1 unlimited ("max", "MAX", "0"),
// 2 … 16 from the leading digits, else 4 (also unset or empty).
int32_t host_fast_forward_speed_parse(const char* text);
// The environment's speed, read once.
int32_t fast_forward_speed();
// Inverts the lock; the message says what it now is.
void host_fast_forward_toggle(HostSpeedState& s, int32_t speed, char* message, int size);
// The lock hotkey and the gamepad lock code: the toggle above with its
// message on screen for 900 ms.
void toggle_fast_forward_lock();

// Step 19: load acceleration, then the movie skip.
struct HostSpeedInputs {
  bool loading = false;   // the game started and the CD loads or a state waits for it
  bool turbo_loads = false;
  bool excluded = false;  // netplay or a re-simulating self-check
  bool bios_turbo = false;  // the BIOS boot's turbo, outside native render mode
  int32_t release_frames = 6;
  bool auto_skip_fmv = false;
  uint32_t decode_count = 0;  // pictures the movie decoder finished
  bool xa = false;            // an XA stream plays
  bool no_xa = false;         // skip silent movies too
  int32_t no_xa_hold = 4;
};
struct HostSpeedFrame {
  bool accelerated = false;
  bool fmv_acts = false;  // press START (or end the movie) this frame
};
HostSpeedFrame host_speed_frame(HostSpeedState& s, const HostSpeedInputs& in);
// The same on the host's own record with the devices' answers; a skip that
// acts presses START on port 0 or ends the movie through the game's table.
HostSpeedFrame host_speed_frame_live(bool excluded);

// Step 20: the turbo audio sink after the pump. Sets the sink flag's value
// and says which trace event (5: sink reason, 6: fade-in) to record.
struct HostSinkStep {
  int32_t active = 0;
  int32_t event = 0;  // 0 none, 5 or 6
  int32_t arg = 0;    // event 5: 0 movie skip, 2 load acceleration; event 6: 1,764
  bool fade_in = false;  // arm the pump's 1,764-frame fade-in
};
HostSinkStep host_audio_sink_step(HostSpeedState& s, const HostSpeedFrame& f, bool sink_enabled);
constexpr int32_t kHostSinkFadeFrames = 1764;

// Step 21: the native presentation host's guest time scale (0: no wall
// clock pacing).
struct HostTimeScaleInputs {
  bool fmv_acts = false, headless = false, resimulating = false;
  bool accelerated = false;
  int32_t load_multiplier = 0;
  bool ff_key_held = false;
  int32_t speed = 4;
};
double host_guest_time_scale(const HostTimeScaleInputs& in);

// Steps 25 to 27. pace_ms > 0 asks the frame pacer for that period; paced
// means the frame needs no pacing of its own; present false ends the frame.
struct HostThinStep {
  double pace_ms = 0;
  bool paced = false;
  bool present = true;
  char message[40] = {};  // on-screen text for 900 ms, empty for none
};
// held: the hotkey (with focus), the lock or the gamepad hold chord.
HostThinStep host_fast_forward_step(HostSpeedState& s, bool held, int32_t speed, double period_ms);
HostThinStep host_load_accel_step(HostSpeedState& s, int32_t multiplier, double period_ms);
// The movie skip's thinning: every 30th frame is shown.
bool host_fmv_thin_present(HostSpeedState& s);
// Netplay movie thinning with a 24-bit display and a recent movie picture.
bool host_netplay_movie_present(HostSpeedState& s, bool movie, int32_t divider);
// PSX_NET_FMV_PRESENT_DIV: 1 … 8, else 2.
int32_t host_netplay_movie_divider_parse(const char* text);
