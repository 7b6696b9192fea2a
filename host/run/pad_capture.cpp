// The pads of both ports (see pad_capture.h). The live road reads the
// keyboard for a keyboard player and the first open gamepad for a gamepad
// player with a fixed default layout; the serial port gets active-low
// button words.
#include "host/run/pad_capture.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cctype>

#include "host/run/rumble.h"
#include "runtime/devices/pad.h"

namespace {

struct PadPort {
  HostPadSource source;
  int32_t pad_mode = 1;
  SDL_Gamepad* gamepad = nullptr;
  uint32_t instance_id = 0;
};
PadPort s_ports[2];

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Pad bits (active low): Select 0, L3 1, R3 2, Start 3, Up 4, Right 5,
// Down 6, Left 7, L2 8, R2 9, L1 10, R1 11, Triangle 12, Circle 13, Cross 14,
// Square 15.
struct KeyBit {
  SDL_Scancode key;
  int bit;
};
constexpr KeyBit kKeyboard[] = {
    {SDL_SCANCODE_BACKSPACE, 0}, {SDL_SCANCODE_RETURN, 3}, {SDL_SCANCODE_UP, 4},   {SDL_SCANCODE_RIGHT, 5},
    {SDL_SCANCODE_DOWN, 6},      {SDL_SCANCODE_LEFT, 7},   {SDL_SCANCODE_Q, 8},    {SDL_SCANCODE_E, 9},
    {SDL_SCANCODE_1, 10},        {SDL_SCANCODE_3, 11},     {SDL_SCANCODE_W, 12},   {SDL_SCANCODE_D, 13},
    {SDL_SCANCODE_S, 14},        {SDL_SCANCODE_A, 15},
};
struct ButtonBit {
  SDL_GamepadButton button;
  int bit;
};
constexpr ButtonBit kGamepad[] = {
    {SDL_GAMEPAD_BUTTON_BACK, 0},          {SDL_GAMEPAD_BUTTON_LEFT_STICK, 1},  {SDL_GAMEPAD_BUTTON_RIGHT_STICK, 2},
    {SDL_GAMEPAD_BUTTON_START, 3},         {SDL_GAMEPAD_BUTTON_DPAD_UP, 4},     {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 5},
    {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 6},     {SDL_GAMEPAD_BUTTON_DPAD_LEFT, 7},   {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 10},
    {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 11}, {SDL_GAMEPAD_BUTTON_NORTH, 12},    {SDL_GAMEPAD_BUTTON_EAST, 13},
    {SDL_GAMEPAD_BUTTON_SOUTH, 14},        {SDL_GAMEPAD_BUTTON_WEST, 15},
};

uint8_t stick(SDL_Gamepad* pad, SDL_GamepadAxis axis) {
  return uint8_t((int32_t(SDL_GetGamepadAxis(pad, axis)) + 32768) >> 8);
}

void capture_port(int port) {
  PadPort& p = s_ports[port];
  uint16_t word = 0xFFFF;
  if (p.source.source == 1) {
    const bool* keys = SDL_GetKeyboardState(nullptr);
    for (const KeyBit& k : kKeyboard)
      if (keys && keys[k.key]) word = uint16_t(word & ~(1u << k.bit));
  } else if (p.source.source == 2 && p.gamepad) {
    for (const ButtonBit& b : kGamepad)
      if (SDL_GetGamepadButton(p.gamepad, b.button)) word = uint16_t(word & ~(1u << b.bit));
    if (SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > 16000) word = uint16_t(word & ~(1u << 8));
    if (SDL_GetGamepadAxis(p.gamepad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > 16000) word = uint16_t(word & ~(1u << 9));
    sio_set_pad_sticks(port, stick(p.gamepad, SDL_GAMEPAD_AXIS_LEFTX), stick(p.gamepad, SDL_GAMEPAD_AXIS_LEFTY),
                       stick(p.gamepad, SDL_GAMEPAD_AXIS_RIGHTX), stick(p.gamepad, SDL_GAMEPAD_AXIS_RIGHTY));
  }
  sio_set_pad_state_slot(port, word);
}

}  // namespace

HostPadSource host_pad_source_from_text(const std::string& text) {
  HostPadSource s;
  const std::string t = trim(text);
  std::string lower(t);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower.empty() || lower == "none") return s;
  if (lower == "keyboard") {
    s.source = 1;
    return s;
  }
  s.source = 2;
  if (lower != "auto" && lower != "gamepad" && lower != "controller") s.guid = t.substr(0, 39);
  return s;
}

void host_pads_bring_up(const HostStartupState& state) {
  for (int port = 0; port < 2; ++port) {
    PadPort& p = s_ports[port];
    p.source = host_pad_source_from_text(state.session.device[port]);
    p.pad_mode = state.session.pad_mode[port];
    const bool connected = p.source.source != 0;
    const bool multitap_digital = sio_pad_on_multitap(port) && !sio_get_multitap_analog();
    const int32_t mode = multitap_digital || p.source.source == 1 ? 2 : p.pad_mode;
    sio_set_pad_connected(port, connected ? 1 : 0);
    sio_set_pad_analog(port, mode == 1 ? 1 : 0, 128, 128, 128, 128);
    sio_set_pad_config_capable(port, mode != 2 ? 1 : 0);
  }
}

void host_frame_capture_pads() {
  for (int port = 0; port < 2; ++port) capture_port(port);
}

SDL_Gamepad* host_pad_gamepad(int port) { return port >= 0 && port < 2 ? s_ports[port].gamepad : nullptr; }

void host_pads_open_gamepads() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  int next = 0;
  for (int port = 0; port < 2; ++port) {
    PadPort& p = s_ports[port];
    if (p.source.source != 2 || p.gamepad) continue;
    for (; next < count; ++next) {
      bool taken = false;
      for (const PadPort& q : s_ports) taken = taken || (q.gamepad && q.instance_id == ids[next]);
      if (taken) continue;
      if (!p.source.guid.empty()) {
        char guid[64];
        SDL_GUIDToString(SDL_GetGamepadGUIDForID(ids[next]), guid, sizeof guid);
        if (p.source.guid != guid) continue;
      }
      if ((p.gamepad = SDL_OpenGamepad(ids[next]))) {
        p.instance_id = ids[next++];
        break;
      }
    }
  }
  SDL_free(ids);
}

void host_pads_close_gamepads() {
  for (int port = 0; port < 2; ++port) {
    PadPort& p = s_ports[port];
    if (p.gamepad) {
      host_rumble_stop(port, p.gamepad);
      SDL_CloseGamepad(p.gamepad);
    }
    p.gamepad = nullptr;
    p.instance_id = 0;
  }
  host_rumble_clear();
}

int host_pads_gamepad_removed(uint32_t instance_id) {
  bool ours = false;
  for (const PadPort& p : s_ports) ours = ours || (p.gamepad && p.instance_id == instance_id);
  if (!ours) return 0;
  host_pads_close_gamepads();
  host_pads_open_gamepads();
  return 1;
}
