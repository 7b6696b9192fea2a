// Gamepad rumble (see rumble.h).
#include "host/run/rumble.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/run/pad_capture.h"
#include "runtime/devices/pad.h"

namespace {

// Passes each port's motor values to its gamepad once a host frame. host_rumble_frame reads the
// motors, lets host_rumble_decide compare them with the port's stored slot, sends what is needed
// and stores the new values last, so the comparison sees the previous frame.
HostRumbleSlot s_rumble[2];
int s_trace = -1;

bool trace_on() {
  if (s_trace < 0) {
    const char* v = std::getenv("PSX_RUMBLE_TRACE");
    s_trace = v && v[0] && v[0] != '0' ? 1 : 0;
  }
  return s_trace == 1;
}

}  // namespace

// The large motor is widened by 257, so 255 becomes 65535 and 128 becomes 32896; the small one is
// on or off.
bool host_rumble_decide(const HostRumbleSlot& slot, uint8_t small, uint8_t large, uint16_t* low, uint16_t* high,
                        uint32_t* duration_ms) {
  const bool active = small != 0 || large != 0;
  const bool changed = !slot.refresh || small != slot.small || large != slot.large;
  // Motors at rest are sent only on the frame they stop; a first frame at rest sends nothing.
  if (!active && (!slot.refresh || !changed)) return false;
  *low = uint16_t(large * 257);
  *high = small ? 0xFFFF : 0;
  *duration_ms = active ? 100 : 0;
  return true;
}

void host_rumble_frame() {
  for (int port = 0; port < 2; ++port) {
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(port, &small, &large);
    HostRumbleSlot& slot = s_rumble[port];
    SDL_Gamepad* pad = host_pad_gamepad(port);
    if (pad) {
      const bool first = !slot.refresh, changed = first || small != slot.small || large != slot.large;
      if (trace_on() && changed) std::printf("corvane rumble: slot=%d small=%u large=%u\n", port + 1, small, large);
      uint16_t low = 0, high = 0;
      uint32_t ms = 0;
      // The refusal is printed once per slot, but sending is still tried.
      if (host_rumble_decide(slot, small, large, &low, &high, &ms) && !SDL_RumbleGamepad(pad, low, high, ms) &&
          !slot.rejected) {
        std::fprintf(stderr, "corvane runtime: controller for slot %d rejected rumble: %s\n", port + 1, SDL_GetError());
        slot.rejected = true;
      }
    }
    slot.small = small;
    slot.large = large;
    slot.refresh = true;
  }
}

void host_rumble_stop(int port, SDL_Gamepad* pad) {
  if (port < 0 || port > 1 || !pad) return;
  if (s_rumble[port].small || s_rumble[port].large) SDL_RumbleGamepad(pad, 0, 0, 0);
}

void host_rumble_clear() {
  for (HostRumbleSlot& s : s_rumble) s = HostRumbleSlot{};
}
