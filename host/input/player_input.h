// The two player input slots (slot 0 drives port 0, slot 1 port 1): which
// host device plays the port, in which pad mode, with which dead zone, and
// which gamepad is open for it; the module state around them (player count,
// port swap, global and anti dead zone, developer input), gamepad
// assignment with its announcement to the serial port, the port swap, and
// the launcher's queries. Also the platform reads the pad routing makes
// (keyboard state, tick counter), which tests can replace. Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/input/controller_policy.h"
#include "runtime/core/export.h"

typedef struct SDL_Gamepad SDL_Gamepad;

enum : uint32_t { PSX_INPUT_NONE = 0, PSX_INPUT_KEYBOARD = 1, PSX_INPUT_GAMEPAD = 2 };

struct PsxPlayerInput {
  uint32_t source = PSX_INPUT_NONE;
  char guid[40] = {};  // preferred gamepad; empty: any
  uint32_t pad_mode = 1;  // 1 analog, 2 digital, 0 hybrid (replays only)
  int32_t deadzone = 3277;  // below 1: the global dead zone
  SDL_Gamepad* gamepad = nullptr;
  uint32_t instance_id = 0;
  uint8_t rumble_small = 0, rumble_large = 0, rumble_refresh = 0, rumble_rejected = 0;
};

PsxPlayerInput* psx_input_slot(int index);  // 0 or 1, else null
// A slot driven by a replay's virtual gamepad in the given pad mode (a null
// gamepad leaves the slot with no source).
void psx_input_bind_replay_gamepad(int index, SDL_Gamepad* gamepad, bool digital);

// A slot from its device text: empty or "none" no source, "keyboard", and
// "auto", "gamepad" or "controller" for any gamepad; any other text is the
// preferred gamepad's GUID (trimmed, at most 39 characters).
void psx_input_configure_slot(int index, const char* device_text, uint32_t pad_mode, int32_t deadzone);

int32_t psx_input_player_count();
void psx_input_set_player_count(int32_t count);
int32_t psx_input_global_deadzone();
void psx_input_set_global_deadzone(int32_t deadzone);
int psx_input_sticks_drive_buttons();
void psx_input_set_sticks_drive_buttons(int on);
int32_t psx_input_anti_deadzone();
void psx_input_set_anti_deadzone(int32_t anti_deadzone);
// The port's mod controller policy, or null when it has no callback.
const PsxControllerPolicy* psx_input_policy(int port);

// Opens gamepads for gamepad slots that have none (slot 0 first; a slot's
// GUID is a preference, not a requirement), closes those of slots that are
// no longer gamepad slots, and announces both ports to the serial port.
PSX_API void psx_input_open_player_gamepads(void);
// Stops rumble and closes both slots' gamepads (gamepad removal, shutdown).
void psx_input_close_player_gamepads();
// The developer input switch PSX_DEV_INPUT ("1", "true", "yes", "on").
PSX_API int psx_dev_input_enabled(void);
PSX_API int psx_input_start_held(int player_index);
PSX_API int psx_input_runtime_bindings_available(void);
PSX_API int psx_input_binding_player_count(void);
PSX_API int psx_input_binding_gamepad(int player, uint32_t* out_id, char* name, size_t size);
PSX_API int psx_input_controller_ports_swapped(void);
PSX_API int psx_input_controller_port_swap_available(void);
// Exchanges the two slots whole (the policies stay with their ports),
// releases both ports' buttons and re-runs the assignment.
PSX_API int psx_input_swap_controller_ports(void);

// True while the in-game menu or the free camera takes the input.
bool psx_input_captured();

// The 512 key states the routing reads (SDL's, unless a test replaced the
// source); entries past the platform's key count are 0.
const uint8_t* psx_input_keyboard();
void psx_input_set_keyboard_source(const uint8_t* (*source)(int* count));
uint32_t psx_input_ticks();
void psx_input_set_tick_source(uint32_t (*source)());

// Every slot and module value back to its initial state; open gamepads are
// closed first (tests, shutdown). The player count and stick settings are
// the run-time settings' and stay.
void psx_input_reset_module();
