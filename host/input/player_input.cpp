// Player input slots, gamepad assignment and port swap (see player_input.h).
#include "host/input/player_input.h"

#include <SDL3/SDL.h>
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <utility>

#include "config/config_helpers.h"
#include "host/input/keybinds.h"
#include "launcher/core/menu/runtime_menu.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/runtime_settings.h"
#include "runtime/devices/sio/pad.h"
#include "state/replay/input_replay.h"
#include "state/netplay/netplay.h"
#include "game/authority/free_camera/free_camera.h"

namespace {

// Keeps two player slots and turns each one's configured device into an open SDL gamepad and a pad
// announced on the serial port. Configuring a slot only records the choice;
// psx_input_open_player_gamepads then closes, assigns and announces, so it has to run after a
// change of source. The port swap exchanges the slots and goes through that same step. The slots
// and module values sit in the single s_input object, used without locks, while the keyboard and
// tick hooks are kept outside it.
struct InputModule {
  PsxPlayerInput slots[2];
  int ports_swapped = 0;
  int32_t global_deadzone = 3277;
  int32_t dev_input = -1;
};

InputModule s_input;
// Null selects SDL's own keyboard state or tick counter. Being outside InputModule, both hooks
// survive psx_input_reset_module.
const uint8_t* (*s_keyboard_source)(int*) = nullptr;
uint32_t (*s_tick_source)() = nullptr;

std::string trimmed(const char* text) { return CorvaneV4::trim_space(text ? text : ""); }

void stop_and_close(PsxPlayerInput& slot) {
  if (slot.gamepad) {
    // The stored motor values are the last ones the rumble update saw, so a stop is sent only when
    // a motor may still be running.
    if (slot.rumble_small || slot.rumble_large) SDL_RumbleGamepad(slot.gamepad, 0, 0, 0);
    SDL_CloseGamepad(slot.gamepad);
  }
  slot.gamepad = nullptr;
  slot.instance_id = 0;
  slot.rumble_small = slot.rumble_large = slot.rumble_refresh = slot.rumble_rejected = 0;
}

void guid_text(SDL_JoystickID id, char out[40]) {
  SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), out, 33);  // 32 hex digits
}

// One loop serves both choices: a GUID match ends the search at once, else the first free gamepad
// is the fallback. With free pads A and B and a slot asking for B, first becomes A, then chosen
// becomes B. Finding none leaves the slot closed, so a later call tries again.
void assign_gamepad(int index) {
  PsxPlayerInput& slot = s_input.slots[index];
  const PsxPlayerInput& other = s_input.slots[index ^ 1];
  int count = 0;
  SDL_free(SDL_GetJoysticks(&count));
  SDL_JoystickID chosen = 0, first = 0;
  for (int i = 0; i < count && chosen == 0; ++i) {
    int now = 0;
    // The list is fetched anew for each index and may have shrunk since the count was taken, hence
    // the check of i against now.
    SDL_JoystickID* ids = SDL_GetJoysticks(&now);
    SDL_JoystickID id = ids && i < now ? ids[i] : 0;
    SDL_free(ids);
    if (id == 0 || !SDL_IsGamepad(id)) continue;
    // One device must not drive both ports, so the pad the other slot has open is skipped.
    if (other.gamepad && other.instance_id == id) continue;
    char guid[40];
    guid_text(id, guid);
    // GUIDs are hex text; a player may type them in either case.
    if (slot.guid[0] && strcasecmp(slot.guid, guid) == 0) chosen = id;
    if (first == 0) first = id;
  }
  if (chosen == 0) chosen = first;
  if (chosen == 0) return;
  SDL_Gamepad* pad = SDL_OpenGamepad(chosen);
  if (!pad) return;
  slot.gamepad = pad;
  SDL_Joystick* joystick = SDL_GetGamepadJoystick(pad);
  slot.instance_id = joystick ? SDL_GetJoystickID(joystick) : 0;
  // The GUID of the pad really opened replaces the preference, so after a fallback the next
  // assignment looks for this pad first.
  guid_text(chosen, slot.guid);
  const char* name = SDL_GetGamepadName(pad);
  printf("corvane runtime: opened controller for slot: %s\n", name ? name : "(unnamed)");
  // Makes the next rumble update treat the pad as new and lets it report a refusal again.
  slot.rumble_refresh = slot.rumble_rejected = 0;
}

void announce(int port) {
  const PsxPlayerInput& slot = s_input.slots[port];
  // A keyboard, or a multitap port with multitap analog off, is digital whatever pad_mode says; a
  // mod policy then overrides either result.
  uint32_t mode = (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) || slot.source == PSX_INPUT_KEYBOARD
                      ? 2
                      : slot.pad_mode;
  const PsxControllerPolicy* policy = psx_input_policy(port);
  if (policy) mode = policy->initial_mode;
  // Connection follows the configured source, so a gamepad slot counts as connected even while no
  // gamepad is open.
  sio_set_pad_connected(port, slot.source != PSX_INPUT_NONE);
  sio_set_pad_analog(port, mode == 1, 0x80, 0x80, 0x80, 0x80);
  // Without a policy only mode 2 is not config capable; mode 0 thus starts non-analog yet capable.
  sio_set_pad_config_capable(port, policy ? (int)policy->config_capable : mode != 2);
}

const uint8_t* sdl_keyboard(int* count) { return reinterpret_cast<const uint8_t*>(SDL_GetKeyboardState(count)); }

}  // namespace

PsxPlayerInput* psx_input_slot(int index) { return index == 0 || index == 1 ? &s_input.slots[index] : nullptr; }

// The slot is rebuilt from its defaults, so no GUID or rumble state of the previous device
// remains. With the GUID empty, psx_input_binding_gamepad reports nothing for this slot.
void psx_input_bind_replay_gamepad(int index, SDL_Gamepad* gamepad, bool digital) {
  PsxPlayerInput* slot = psx_input_slot(index);
  if (!slot) return;
  *slot = PsxPlayerInput{};
  slot->deadzone = 3277;
  slot->pad_mode = digital ? 2 : 1;
  if (!gamepad) return;
  slot->source = PSX_INPUT_GAMEPAD;
  slot->gamepad = gamepad;
  SDL_Joystick* joystick = SDL_GetGamepadJoystick(gamepad);
  slot->instance_id = joystick ? SDL_GetJoystickID(joystick) : uint32_t(-1);
}

// Leaves an open gamepad alone: if the slot stays a gamepad slot, even with another GUID, the pad
// is kept until it is closed explicitly.
void psx_input_configure_slot(int index, const char* device_text, uint32_t pad_mode, int32_t deadzone) {
  PsxPlayerInput* slot = psx_input_slot(index);
  if (!slot) return;
  std::string text = trimmed(device_text);
  // Keywords match in either case, while a GUID is copied from the text as typed.
  std::string low = CorvaneV4::ascii_lower(text);
  slot->guid[0] = 0;
  if (low.empty() || low == "none") {
    slot->source = PSX_INPUT_NONE;
  } else if (low == "keyboard") {
    slot->source = PSX_INPUT_KEYBOARD;
  } else {
    slot->source = PSX_INPUT_GAMEPAD;
    if (low != "auto" && low != "gamepad" && low != "controller")
      snprintf(slot->guid, sizeof slot->guid, "%s", text.c_str());
  }
  slot->pad_mode = pad_mode;
  slot->deadzone = deadzone;
}

// The player count and the game's stick settings live with the run-time
// settings, which start-up fills from game.toml.
int32_t psx_input_player_count() { return host_runtime_settings().players; }
void psx_input_set_player_count(int32_t count) { host_runtime_settings().players = count; }
int32_t psx_input_global_deadzone() { return s_input.global_deadzone; }
void psx_input_set_global_deadzone(int32_t deadzone) { s_input.global_deadzone = deadzone; }
int psx_input_sticks_drive_buttons() { return host_runtime_settings().stick_drives_dpad; }
void psx_input_set_sticks_drive_buttons(int on) { host_runtime_settings().stick_drives_dpad = on != 0; }
int32_t psx_input_anti_deadzone() {
  const HostRuntimeSettings& rt = host_runtime_settings();
  return rt.has_anti_deadzone ? rt.anti_deadzone : 0;
}
void psx_input_set_anti_deadzone(int32_t anti_deadzone) {
  host_runtime_settings().has_anti_deadzone = true;
  host_runtime_settings().anti_deadzone = anti_deadzone;
}

const PsxControllerPolicy* psx_input_policy(int port) {
  if (port != 0 && port != 1) return nullptr;
  const PsxControllerPolicy& p = host_mod_policy().controller[port];
  return p.callback ? &p : nullptr;
}

void psx_input_open_player_gamepads(void) {
  for (int i = 0; i < 2; ++i) {
    PsxPlayerInput& slot = s_input.slots[i];
    if (slot.source != PSX_INPUT_GAMEPAD)
      stop_and_close(slot);
    else if (!slot.gamepad)
      assign_gamepad(i);
    // Follows the assignment and runs even when nothing changed. While netplay is active, gamepads
    // still open and close, but the ports are not announced from here.
    if (!psx_netplay_active()) announce(i);
  }
}

void psx_input_close_player_gamepads() {
  for (PsxPlayerInput& slot : s_input.slots) stop_and_close(slot);
}

int psx_dev_input_enabled(void) {
  // Tested before the cached value, so a replay switches developer input off without overwriting
  // what was read.
  if (input_replay::active()) return 0;
  // -1 means not read yet; after the first lookup, later changes of the environment have no effect
  // until the module is reset.
  if (s_input.dev_input == 0 || s_input.dev_input == 1) return s_input.dev_input;
  std::string v = CorvaneV4::ascii_lower(trimmed(getenv("PSX_DEV_INPUT")));
  s_input.dev_input = v == "1" || v == "true" || v == "yes" || v == "on";
  return s_input.dev_input;
}

int psx_input_start_held(int player_index) {
  PsxPlayerInput* slot = psx_input_slot(player_index);
  if (!slot) return 0;
  if (slot->source == PSX_INPUT_GAMEPAD && slot->gamepad)
    return SDL_GetGamepadButton(slot->gamepad, SDL_GAMEPAD_BUTTON_START);
  // The keyboard word is active low: a clear 0x0008 bit means held. Players count from 1 there,
  // hence the + 1.
  if (slot->source == PSX_INPUT_KEYBOARD && !psx_input_captured())
    return (psx_keybinds_pad_word(psx_input_keyboard(), player_index + 1) & 0x0008) == 0;
  return 0;
}

int psx_input_runtime_bindings_available(void) { return !input_replay::active() && !input_replay::recording(); }

int psx_input_binding_player_count(void) { return 2; }

// Players are 1 and 2 here, slots 0 and 1. When 0 is returned, neither output has been written.
int psx_input_binding_gamepad(int player, uint32_t* out_id, char* name, size_t size) {
  if (player != 1 && player != 2) return 0;
  const PsxPlayerInput& slot = s_input.slots[player - 1];
  if (!slot.gamepad || !slot.guid[0]) return 0;
  if (out_id) *out_id = slot.instance_id;
  if (name && size > 0) {
    const char* n = SDL_GetGamepadName(slot.gamepad);
    snprintf(name, size, "%s", n ? n : "Gamepad");
  }
  return 1;
}

int psx_input_controller_ports_swapped(void) { return s_input.ports_swapped; }

int psx_input_controller_port_swap_available(void) { return !input_replay::active() && !psx_netplay_active(); }

int psx_input_swap_controller_ports(void) {
  if (!psx_input_controller_port_swap_available()) return 0;
  // Open handles, GUIDs and rumble state move with their slots, so an open gamepad is not
  // reopened.
  std::swap(s_input.slots[0], s_input.slots[1]);
  s_input.ports_swapped ^= 1;
  // 0xFFFF is every button released; without it, a button held during the swap could stay pressed
  // on the port its pad has left.
  sio_set_pad_state_slot(0, 0xFFFF);
  sio_set_pad_state_slot(1, 0xFFFF);
  psx_input_open_player_gamepads();
  return 1;
}

bool psx_input_captured() { return psx_runtime_menu_capture_input() || psx_free_camera_capture_input(); }

// Returns one static buffer that the next call overwrites. A source reporting 256 keys fills the
// first half; keys past 512 are cut.
const uint8_t* psx_input_keyboard() {
  static uint8_t keys[512];
  memset(keys, 0, sizeof keys);
  int count = 0;
  const uint8_t* state = (s_keyboard_source ? s_keyboard_source : sdl_keyboard)(&count);
  if (state && count > 0) memcpy(keys, state, count < 512 ? (size_t)count : 512);
  return keys;
}

void psx_input_set_keyboard_source(const uint8_t* (*source)(int* count)) { s_keyboard_source = source; }

// SDL's 64-bit count is cut to 32 bits and wraps after about 49.7 days, so compare ticks by their
// difference.
uint32_t psx_input_ticks() { return s_tick_source ? s_tick_source() : (uint32_t)SDL_GetTicks(); }

void psx_input_set_tick_source(uint32_t (*source)()) { s_tick_source = source; }

void psx_input_reset_module() {
  // Must come before the reset, which would drop the handles needed for closing.
  psx_input_close_player_gamepads();
  s_input = InputModule{};
}
