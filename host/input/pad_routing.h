// Per-frame pad routing: building both console pads from host input and
// handing them to the serial port, with the mod controller policy deciding
// analog or digital per port, and the short hold-off after a state load or
// pause during which held input is ignored.
//
// Two roads: the live road reads the keyboard and the slots' open gamepads
// with the per-device mappings; the snapshot road (input record and replay)
// maps a HostInputSnapshot with the default mapping. Main thread only.
#pragma once

#include <stdint.h>

#include "host/input/button_map.h"
#include "host/input/host_input.h"
#include "host/input/player_input.h"
#include "runtime/devices/sio/pad.h"

// The live road: builds and applies this frame's pads.
PSX_API void psx_input_update_pads_live(void);
// One port's live pad for player index 0 or 1; port < 0 means the player's
// own port (for the multitap test and the policy).
bool psx_input_build_live_pad(int player, PsxNetPad* out, int port);
// The snapshot road, one player (index 0 or 1).
bool psx_input_capture_player_pad(const host_input::HostInputSnapshot& snapshot, int player, PsxNetPad* out);
// Applies the snapshot road's pads (those with valid set).
void psx_input_apply_pads(const PsxNetPad& port0, const PsxNetPad& port1);
// The single transfer of a pad into the serial port.
void psx_input_apply_pad(int port, const PsxNetPad& pad);
// The self-check's mash word to port 0.
void psx_input_apply_mash_word(uint16_t word);

// Hold-off window on the millisecond tick counter: start = now + 90 ms,
// end = now + 700 ms. Until start nothing reaches the game; until end a
// held button (or key) keeps the pads released.
void psx_input_arm_holdoff();
bool psx_input_holdoff_armed();
// True while a hold-off key, player 1's bound keys or any gamepad button
// is held; disarms the window when nothing is.
bool psx_input_any_held();

// Steps of the live road.
uint32_t psx_input_live_pad_word(int slot, int player, bool analog);
uint32_t psx_input_gamepad_button_word(const PsxButtonMapping& map, SDL_Gamepad* gamepad, bool analog,
                                       int32_t threshold);
void psx_input_live_sticks(int slot, int player, uint8_t sticks[4]);
uint32_t psx_input_apply_controller_policy(int port, int player, uint32_t mode, bool has_source, bool read_keyboard,
                                           bool merge, int slot, uint32_t buttons, const uint8_t sticks[4]);

// The default gamepad mapping in the snapshot road's form.
host_input::ButtonMap psx_input_snapshot_map();
