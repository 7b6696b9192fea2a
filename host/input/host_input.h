// Host input as a value and its mapping to console pad state. A
// HostInputSnapshot is one poll of the keyboard and of every connected
// gamepad; capture_pad_slot maps it to one player's PsxNetPad through a
// route (device and pad mode) and mapping options. Input records and
// replays go through this road, so both read gamepads only from snapshots.
// Main thread only.
#pragma once

#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "runtime/core/export.h"
#include "runtime/devices/sio/pad.h"

namespace host_input {

struct ControllerSnapshot {
  uint32_t instance_id = 0;
  uint8_t buttons[26] = {};  // SDL gamepad button order; non-zero pressed
  int16_t axes[6] = {};      // left x/y, right x/y, left/right trigger
};

class HostInputSnapshot {
 public:
  // Polls the keyboard and every gamepad now; gamepads nobody had open are
  // opened and left open.
  static HostInputSnapshot capture();

  HostInputSnapshot(std::array<uint8_t, 512> keys, std::vector<ControllerSnapshot>&& controllers);

  const uint8_t* keyboard() const { return keys_.data(); }
  const std::vector<ControllerSnapshot>& controllers() const { return controllers_; }
  // The first controller with this instance id, or null.
  const ControllerSnapshot* controller(uint32_t instance_id) const;

 private:
  std::array<uint8_t, 512> keys_;
  std::vector<ControllerSnapshot> controllers_;
};

// kind 1 button (index 0..25), 2 positive / 3 negative half of an axis
// (index 0..5); anything else never counts as pressed.
struct ControllerSource {
  uint8_t kind = 0;
  int32_t index = 0;
};

struct ButtonMapEntry {
  uint16_t mask = 0;
  std::string name;
  std::vector<ControllerSource> sources;
  uint16_t fallback_mask = 0;
};

using ButtonMap = std::array<ButtonMapEntry, 24>;

struct PlayerRoute {
  uint8_t source = 0;        // 0 none, 1 keyboard, 2 gamepad
  uint32_t pad_mode = 0;     // 0 hybrid, 1 analog, else digital
  uint8_t analog_latch = 0;  // hybrid mode's last decision
  uint32_t controller_id = 0;
};

struct MappingOptions {
  ButtonMap map;
  uint32_t deadzone = 0;  // 0..32767: axis threshold and stick dead zone
  uint8_t keyboard_blocked = 0;
  uint8_t merge_all = 0;  // also player 1's keys and every gamepad
  uint8_t sticks_drive_buttons = 0;
};

// Active-low word (low 16 bits used) of a controller's pressed entries;
// with ignore_stick_axes only trigger axes count and stick directions press
// nothing.
uint32_t snapshot_button_word(const ControllerSnapshot* controller, const ButtonMap& map, uint32_t threshold,
                              bool ignore_stick_axes);
// One stick through the radial dead zone to two bytes centred at 0x80.
void snapshot_stick_bytes(int32_t x, int32_t y, uint32_t deadzone, uint8_t* out_x, uint8_t* out_y);

// Player slot 0 or 1 (keyboard bindings of player slot + 1). False, with
// the output untouched, for a missing output or route or a slot above 1;
// false with the neutral pad for a route without source (unless merge_all).
bool capture_pad_slot(const HostInputSnapshot& snapshot, int slot, PlayerRoute* route, const MappingOptions& options,
                      PsxNetPad* out);

}  // namespace host_input

// Stick conversion of the live road: radial dead zone, then an anti-dead
// zone so a stick just outside the dead zone already reaches that magnitude.
PSX_API void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                                    uint8_t* out_y);
