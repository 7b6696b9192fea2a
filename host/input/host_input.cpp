// Host input snapshots and their mapping to pad state (see host_input.h).
#include "host/input/host_input.h"

#include <SDL3/SDL.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "host/input/keybinds.h"
#include "host/input/player_input.h"

namespace host_input {

namespace {

// Polls keyboard and gamepads into a snapshot and turns it into one player's pad state. capture()
// does the polling; capture_pad_slot then finds the player's devices from the route, settles
// analog or digital, builds the button word and last the stick bytes, because the mode decides
// whether sticks act as sticks or as buttons. Button words are active low, so several sources
// combine with &. What the mapping carries from one call to the next is the route's analog_latch.
// psx_stick_to_dualshock is a separate stick conversion.
constexpr PsxNetPad kNeutral = {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0};

bool source_pressed(const ControllerSnapshot& c, const ControllerSource& s, int32_t threshold, bool ignore_sticks) {
  switch (s.kind) {
    case 1:
      return s.index >= 0 && s.index <= 25 && c.buttons[s.index] != 0;
    case 2:
    case 3:
      if (s.index < 0 || s.index > 5) return false;
      // Axes 0 to 3 are the sticks; the triggers, 4 and 5, still count as buttons.
      if (ignore_sticks && s.index <= 3) return false;
      // An axis exactly at the threshold is not pressed.
      return s.kind == 2 ? c.axes[s.index] > threshold : c.axes[s.index] < -threshold;
    default:
      return false;
  }
}

// Widened to double before squaring, since the sum for a full diagonal can exceed an int32_t.
double magnitude(int32_t x, int32_t y) { return sqrt((double)x * x + (double)y * y); }

bool dpad_pressed(const ControllerSnapshot& c) {
  return c.buttons[SDL_GAMEPAD_BUTTON_DPAD_UP] || c.buttons[SDL_GAMEPAD_BUTTON_DPAD_DOWN] ||
         c.buttons[SDL_GAMEPAD_BUTTON_DPAD_LEFT] || c.buttons[SDL_GAMEPAD_BUTTON_DPAD_RIGHT];
}

void both_sticks(const ControllerSnapshot& c, uint32_t deadzone, uint8_t sticks[4]) {
  snapshot_stick_bytes(c.axes[0], c.axes[1], deadzone, &sticks[0], &sticks[1]);
  snapshot_stick_bytes(c.axes[2], c.axes[3], deadzone, &sticks[2], &sticks[3]);
}

}  // namespace

HostInputSnapshot::HostInputSnapshot(std::array<uint8_t, 512> keys, std::vector<ControllerSnapshot>&& controllers)
    : keys_(keys), controllers_(std::move(controllers)) {}

HostInputSnapshot HostInputSnapshot::capture() {
  std::array<uint8_t, 512> keys{};
  memcpy(keys.data(), psx_input_keyboard(), keys.size());
  std::vector<ControllerSnapshot> controllers;
  int count = 0;
  SDL_free(SDL_GetJoysticks(&count));
  for (int i = 0; i < count; ++i) {
    int now = 0;
    // The list is fetched again on each turn, so the index is checked against its present length;
    // if devices have gone meanwhile, id becomes 0 and the turn is skipped.
    SDL_JoystickID* ids = SDL_GetJoysticks(&now);
    SDL_JoystickID id = ids && i < now ? ids[i] : 0;
    SDL_free(ids);
    if (id == 0 || !SDL_IsGamepad(id)) continue;
    SDL_Gamepad* pad = SDL_GetGamepadFromID(id);
    if (!pad) pad = SDL_OpenGamepad(id);
    if (!pad) continue;
    ControllerSnapshot c;
    SDL_Joystick* joystick = SDL_GetGamepadJoystick(pad);
    c.instance_id = joystick ? SDL_GetJoystickID(joystick) : id;
    for (int b = 0; b < 26; ++b) c.buttons[b] = SDL_GetGamepadButton(pad, (SDL_GamepadButton)b) ? 1 : 0;
    for (int a = 0; a < 6; ++a) c.axes[a] = SDL_GetGamepadAxis(pad, (SDL_GamepadAxis)a);
    controllers.push_back(c);
  }
  return HostInputSnapshot(keys, std::move(controllers));
}

const ControllerSnapshot* HostInputSnapshot::controller(uint32_t instance_id) const {
  for (const ControllerSnapshot& c : controllers_)
    if (c.instance_id == instance_id) return &c;
  return nullptr;
}

uint32_t snapshot_button_word(const ControllerSnapshot* controller, const ButtonMap& map, uint32_t threshold,
                              bool ignore_stick_axes) {
  uint32_t word = 0xFFFFFFFFu;
  if (!controller) return word;
  for (const ButtonMapEntry& e : map) {
    bool pressed = false;
    for (const ControllerSource& s : e.sources)
      if ((pressed = source_pressed(*controller, s, (int32_t)threshold, ignore_stick_axes))) break;
    if (!pressed) continue;
    // A row with mask 0 presses its fallback bit instead: ls_up with lefty at -20000 and threshold
    // 3277 clears 0x0010. With sticks ignored it presses nothing, even when its source is a
    // button.
    if (e.mask)
      word &= ~(uint32_t)e.mask;
    else if (!ignore_stick_axes)
      word &= ~(uint32_t)e.fallback_mask;
  }
  return word;
}

void snapshot_stick_bytes(int32_t x, int32_t y, uint32_t deadzone, uint8_t* out_x, uint8_t* out_y) {
  double m = magnitude(x, y);
  double d = deadzone;
  if (m <= d || m <= 0) {
    *out_x = *out_y = 0x80;
    return;
  }
  // Stretches the range from the dead zone's edge to 32767 onto 0 to 32767 and keeps the
  // direction. With d = 3277, x = 20000 and y = 0: 32767 * 16723 / 29490 = 18581, and (18581 +
  // 32768) >> 8 = 200. max() avoids a division by zero at d = 32767.
  double s = 32767.0 * (std::min(m, 32767.0) - d) / std::max(32767.0 - d, 1.0) / m;
  auto byte = [s](int32_t component) -> uint8_t {
    long v = lround(component * s);
    if (v >= 32767) return 255;
    if (v < -32767) return 0;
    return (uint8_t)((v + 32768) >> 8);
  };
  *out_x = byte(x);
  *out_y = byte(y);
}

bool capture_pad_slot(const HostInputSnapshot& snapshot, int slot, PlayerRoute* route, const MappingOptions& options,
                      PsxNetPad* out) {
  if (!out || !route || slot < 0 || slot > 1) return false;
  *out = kNeutral;
  if (route->source == 0 && !options.merge_all) return false;
  const int player = slot + 1;
  const uint8_t* keys = snapshot.keyboard();
  const ControllerSnapshot* mine = snapshot.controller(route->controller_id);
  const bool read_keys = !options.keyboard_blocked;

  bool analog;
  if (route->source != 0 && route->pad_mode == 1) {
    analog = true;
  } else if (route->source != 0 && route->pad_mode != 0) {
    analog = false;
  } else if (mine && magnitude(mine->axes[0], mine->axes[1]) > options.deadzone) {
    // In hybrid mode the left stick is tested before the d-pad, so it wins when both are used;
    // with neither in use the latch keeps the last choice. The fixed modes leave the latch alone.
    route->analog_latch = 1;
    analog = true;
  } else if ((mine && dpad_pressed(*mine)) ||
             (read_keys && (route->source == 1 || options.merge_all) && psx_keybinds_dpad_active(keys, player))) {
    route->analog_latch = 0;
    analog = false;
  } else {
    analog = route->analog_latch == 1;
  }
  const bool ignore_sticks = analog && !options.sticks_drive_buttons;

  uint32_t buttons = 0xFFFFFFFFu;
  if (route->source == 1) {
    if (read_keys) buttons = psx_keybinds_pad_word(keys, player);
  } else if (route->source == 2) {
    buttons = snapshot_button_word(mine, options.map, options.deadzone, ignore_sticks);
  }
  if (options.merge_all) {
    // Merging takes player 1's keys for either slot. A pressed bit is 0, so & keeps the presses of
    // both sides: 0xFFFE & 0xFFF7 = 0xFFF6.
    if (read_keys) buttons &= psx_keybinds_pad_word(keys, 1);
    for (const ControllerSnapshot& c : snapshot.controllers())
      buttons &= snapshot_button_word(&c, options.map, options.deadzone, ignore_sticks);
  }

  uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
  if (analog) {
    if (route->source == 1) {
      if (read_keys) psx_keybinds_sticks(keys, player, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
    } else if (mine) {
      both_sticks(*mine, options.deadzone, sticks);
    }
    if (options.merge_all) {
      // Writes just the directions held, so sticks set above survive where no key is down.
      if (read_keys) psx_keybinds_sticks(keys, 1, &sticks[0], &sticks[1], &sticks[2], &sticks[3]);
      for (const ControllerSnapshot& c : snapshot.controllers()) {
        uint8_t s[4];
        both_sticks(c, options.deadzone, s);
        // Replaces a stick as an x/y pair, so one stick does not mix two gamepads; the last one
        // off centre wins.
        for (int k = 0; k < 4; k += 2)
          if (s[k] != 0x80 || s[k + 1] != 0x80) sticks[k] = s[k], sticks[k + 1] = s[k + 1];
      }
    }
  }

  out->buttons = (uint16_t)buttons;
  out->lx = sticks[0];
  out->ly = sticks[1];
  out->rx = sticks[2];
  out->ry = sticks[3];
  out->analog = analog ? 1 : 0;
  out->valid = 1;
  return true;
}

}  // namespace host_input

void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y) {
  // The arguments are cut to 16 bits, so they must already lie in the int16_t range.
  const int16_t sx = (int16_t)x, sy = (int16_t)y;
  double m = sqrt((double)sx * sx + (double)sy * sy);
  double d = std::clamp(deadzone, 0, 32767);
  if (deadzone >= 32767 || m <= d || m <= 0) {
    *out_x = *out_y = 0x80;
    return;
  }
  double t = std::clamp((std::min(m, 32767.0) - d) / (32767.0 - d), 0.0, 1.0);
  double a = std::clamp(anti_deadzone, 0, 32767);
  // t runs from 0 at the dead zone's edge to 1 at full tilt, and the length from a to 32767. With
  // dead zone 3277, anti-dead zone 8000, x = 3278 and y = 0 the length is about 8001, which gives
  // byte 159 instead of 128.
  double s = ((32767.0 - a) * t + a) / m;
  auto byte = [s](int16_t component) -> uint8_t {
    long v = std::clamp(lround(component * s), -32768L, 32767L);
    return (uint8_t)((v + 32768) >> 8);
  };
  *out_x = byte(sx);
  *out_y = byte(sy);
}
