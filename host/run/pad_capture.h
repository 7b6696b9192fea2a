// The console's pads as the host frame feeds them: the two ports connected
// at start-up from each player's input source, and the one call each host
// frame makes to build both pads from host input and hand them to the
// serial port. The gamepads the players use are opened and closed here too.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "host/startup/startup_state.h"

typedef struct SDL_Gamepad SDL_Gamepad;
union SDL_Event;

// A player's input source as configured: 0 none, 1 keyboard, 2 gamepad
// (guid empty for any gamepad, else the named device).
struct HostPadSource {
  int32_t source = 0;
  std::string guid;
};
HostPadSource host_pad_source_from_text(const std::string& text);

// Start-up: each port connected when its player has a source, with its pad
// mode (digital for the keyboard and for a multitap port without analog
// pads).
void host_pads_bring_up(const HostStartupState& state);

// Host frame, live road: both pads from the keyboard and the players'
// gamepads, written to the serial port.
void host_frame_capture_pads();

// The open gamepad of a port, or null.
SDL_Gamepad* host_pad_gamepad(int port);
// Opens the players' gamepads (start-up, and when a gamepad is added).
void host_pads_open_gamepads();
// Closes both ports' gamepads.
void host_pads_close_gamepads();
// A gamepad went away: when it is one of the players', both are closed and
// reopened. Returns 1 when it was.
int host_pads_gamepad_removed(uint32_t instance_id);
