// Rumble from the serial port's pads to SDL (see rumble.h).
#include "host/input/rumble.h"

#include <SDL3/SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "host/input/player_input.h"
#include "runtime/devices/sio/pad.h"

namespace {

// Forwards each port's motor values to the slot's open gamepad and remembers them in the slot, so
// the next frame can tell a change from a repeat. The update fetches, traces, decides, sends and
// only then stores; storing earlier would hide the change from the decision.
bool trace_enabled() {
  static int cached = -1;
  if (cached < 0) {
    const char* v = getenv("PSX_RUMBLE_TRACE");
    cached = v && *v && *v != '0';
  }
  return cached == 1;
}

}  // namespace

bool psx_input_rumble_decide(const PsxPlayerInput& slot, uint8_t small, uint8_t large, uint16_t* low,
                             uint16_t* high, uint32_t* duration_ms) {
  const bool active = small != 0 || large != 0;
  // Without rumble_refresh there is no earlier state to compare with, so a first silent state is
  // not a change.
  const bool changed = slot.rumble_refresh && (small != slot.rumble_small || large != slot.rumble_large);
  // The outputs stay unwritten here. Otherwise large is scaled to 16 bits (255 * 257 = 65535) and
  // small is simply on or off.
  if (!active && !changed) return false;
  *low = (uint16_t)(large * 257);
  *high = small ? 0xFFFF : 0;
  *duration_ms = active ? 100 : 0;
  return true;
}

void psx_input_update_rumble() {
  for (int port = 0; port < 2; ++port) {
    PsxPlayerInput& slot = *psx_input_slot(port);
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(port, &small, &large);
    if (slot.gamepad) {
      const bool first = !slot.rumble_refresh;
      if ((first || small != slot.rumble_small || large != slot.rumble_large) && trace_enabled())
        printf("corvane rumble: slot=%d small=%u large=%u\n", port + 1, (unsigned)small, (unsigned)large);
      uint16_t low = 0, high = 0;
      uint32_t ms = 0;
      // The rejected flag is tested last, so it mutes only the message; the rumble is still tried.
      if (psx_input_rumble_decide(slot, small, large, &low, &high, &ms) &&
          !SDL_RumbleGamepad(slot.gamepad, low, high, ms) && !slot.rumble_rejected) {
        fprintf(stderr, "corvane runtime: controller for slot %d rejected rumble: %s\n", port + 1, SDL_GetError());
        slot.rumble_rejected = 1;
      }
    }
    slot.rumble_small = small;
    slot.rumble_large = large;
    slot.rumble_refresh = 1;
  }
}
