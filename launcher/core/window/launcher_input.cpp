// The launcher's gamepads (see launcher_platform.h). Eight slots hold the
// gamepads the poll has opened; a gamepad beyond them is still reported,
// without a slot. The poll opens a pad only for an instance id no slot holds
// and reads the gyro only while asked to.
#include <stdio.h>
#include <string.h>

#include "launcher/core/window/launcher_platform.h"

namespace {

// Keeps the connected gamepads open and answers questions about their state. The poll lists what
// SDL sees, opens new pads into free slots, reads the gyro when asked and closes the slots of pads
// it did not report. The at-rest check and the button mask look only at pads in the shared slot
// table, so a poll must have opened a pad before they can see it.
struct PadSlot {
  SDL_JoystickID instance_id;
  SDL_Gamepad* gamepad;  // null: the slot is free
  int gyro_enabled;
};

struct InputState {
  PadSlot slots[LAUNCHER_PAD_SLOTS];
};

InputState s_input;

PadSlot* slot_of(SDL_JoystickID id) {
  for (PadSlot& s : s_input.slots)
    if (s.gamepad && s.instance_id == id) return &s;
  return nullptr;
}

void close_slot(PadSlot& s) {
  // The sensor is switched off while the handle is still open; the reset below then marks the slot
  // free.
  if (s.gyro_enabled) SDL_SetGamepadSensorEnabled(s.gamepad, SDL_SENSOR_GYRO, false);
  SDL_CloseGamepad(s.gamepad);
  s = PadSlot{};
}

PadSlot* open_slot(SDL_JoystickID id) {
  for (PadSlot& s : s_input.slots) {
    if (s.gamepad) continue;
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    // A pad that fails to open takes no slot, so the next poll tries it again.
    if (!pad) return nullptr;
    s = PadSlot{id, pad, 0};
    char guid[40] = {};
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), guid, sizeof guid);
    char* mapping = SDL_GetGamepadMapping(pad);
    const char* name = SDL_GetGamepadNameForID(id);
    fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", unsigned(id),
            name ? name : "Gamepad", guid[0] ? guid : "unknown", mapping ? mapping : "");
    // SDL allocates the mapping string for the caller, unlike the name, which must not be freed.
    SDL_free(mapping);
    return &s;
  }
  return nullptr;
}

void read_gyro(PadSlot& s, LauncherPadInfo& info, bool wanted) {
  if (!wanted) {
    if (s.gyro_enabled) SDL_SetGamepadSensorEnabled(s.gamepad, SDL_SENSOR_GYRO, false);
    s.gyro_enabled = 0;
    return;
  }
  // The poll that enables the sensor reports no rate; readings start with the next one.
  if (!s.gyro_enabled) {
    if (SDL_GamepadHasSensor(s.gamepad, SDL_SENSOR_GYRO) &&
        SDL_SetGamepadSensorEnabled(s.gamepad, SDL_SENSOR_GYRO, true))
      s.gyro_enabled = 1;
    return;
  }
  float data[3] = {};
  if (SDL_GetGamepadSensorData(s.gamepad, SDL_SENSOR_GYRO, data, 3)) {
    info.gyro_ok = 1;
    info.gyro_rate = data[2];
  }
}

}  // namespace

int launcher_input_poll(LauncherPadInfo* pads, int capacity, int gyro_wanted) {
  // This limit also keeps the index into `seen` in range.
  if (capacity > LAUNCHER_PAD_SLOTS) capacity = LAUNCHER_PAD_SLOTS;
  if (!pads || capacity <= 0) return 0;
  memset(pads, 0, sizeof *pads * size_t(capacity));
  int count = 0, reported = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  SDL_JoystickID seen[LAUNCHER_PAD_SLOTS] = {};
  for (int i = 0; ids && i < count && reported < capacity; ++i) {
    const SDL_JoystickID id = ids[i];
    LauncherPadInfo& info = pads[reported];
    info.instance_id = id;
    const char* name = SDL_GetGamepadNameForID(id);
    snprintf(info.name, sizeof info.name, "%s", name && *name ? name : "Gamepad");
    SDL_GUIDToString(SDL_GetGamepadGUIDForID(id), info.guid, sizeof info.guid);
    seen[reported++] = id;
    PadSlot* s = slot_of(id);
    if (!s) s = open_slot(id);
    if (s) read_gyro(*s, info, gyro_wanted != 0);
  }
  SDL_free(ids);
  // A slot survives only if its pad was reported in this call, so a smaller capacity also closes
  // pads beyond it. Closing comes after opening: a new pad that found the table full can get a
  // freed slot on the next poll.
  for (PadSlot& s : s_input.slots) {
    if (!s.gamepad) continue;
    bool present = false;
    for (int i = 0; i < reported; ++i) present |= seen[i] == s.instance_id;
    if (!present) close_slot(s);
  }
  return reported;
}

int launcher_input_gamepad_at_rest(uint32_t instance_id) {
  PadSlot* s = slot_of(SDL_JoystickID(instance_id));
  // A pad without a slot counts as at rest.
  if (!s) return 1;
  for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b)
    if (SDL_GetGamepadButton(s->gamepad, SDL_GamepadButton(b))) return 0;
  for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
    const int v = SDL_GetGamepadAxis(s->gamepad, SDL_GamepadAxis(a));
    // Leaves room for stick drift: 7999 still counts as rest, 8000 does not.
    if (v > 7999 || v < -7999) return 0;
  }
  return 1;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id) {
  PadSlot* s = slot_of(SDL_JoystickID(instance_id));
  if (!s) return 0;
  uint32_t mask = 0;
  // Bit b stands for SDL button b, up to bit 25: south (0) and start (6) together give 1 + 64 =
  // 65.
  for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT && b < 26; ++b)
    if (SDL_GetGamepadButton(s->gamepad, SDL_GamepadButton(b))) mask |= 1u << b;
  return mask;
}

// Closing calls into SDL, so this belongs before SDL is shut down.
void launcher_input_shutdown(void) {
  for (PadSlot& s : s_input.slots)
    if (s.gamepad) close_slot(s);
}
