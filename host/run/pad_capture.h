// The console's pads as the host frame feeds them, over the host input
// module (host/input/): the player slots filled at start-up from each
// player's input source, the mapping files read beside the program, and the
// call each host frame makes to build both pads from host input and hand
// them to the serial port (the live road, or the snapshot road while an
// input record or replay runs). Main thread only.
#pragma once

#include <cstdint>

#include "host/startup/startup_state.h"

typedef struct SDL_Gamepad SDL_Gamepad;

// Start-up: each player's slot from its device text, pad mode and dead
// zone; the ports are announced to the serial port when the gamepads are
// assigned.
void host_pads_bring_up(const HostStartupState& state);
// Start-up with a window: input.ini and keybinds.ini beside the program (the
// built-in mappings while a replay drives the pads), then the dead zones.
void host_pads_load_mapping(const HostStartupState& state, const char* program_path);

// Host frame: both pads from host input, written to the serial port.
void host_frame_capture_pads();
// Low-latency input after the pacing wait: the pads built again, from the
// frame's snapshot while a record or replay runs.
void host_frame_recapture_pads();

// The open gamepad of a port, or null.
SDL_Gamepad* host_pad_gamepad(int port);
// Opens the players' gamepads (start-up, and when a gamepad is added).
void host_pads_open_gamepads();
// Closes both ports' gamepads (rumble stopped first).
void host_pads_close_gamepads();
// A gamepad went away: when it is one of the players', both are closed and
// reopened. Returns 1 when it was.
int host_pads_gamepad_removed(uint32_t instance_id);
