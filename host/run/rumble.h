// Gamepad rumble from the console's pad motors: each host frame reads both
// ports' motor values and sends them to the ports' gamepads. A gamepad's
// rumble lasts 100 ms, so an active rumble is sent again every frame; a
// stop is sent once. Main thread only.
#pragma once

#include <cstdint>

typedef struct SDL_Gamepad SDL_Gamepad;

// What a port last sent (and whether it has sent at all).
struct HostRumbleSlot {
  uint8_t small = 0, large = 0;
  bool refresh = false;   // a state has been stored
  bool rejected = false;  // the gamepad refused rumble once
};

// The send decision for new motor values: true with the SDL rumble
// arguments when something must be sent.
bool host_rumble_decide(const HostRumbleSlot& slot, uint8_t small, uint8_t large, uint16_t* low, uint16_t* high,
                        uint32_t* duration_ms);

// Host frame: both ports.
void host_rumble_frame();
// Stops a port's gamepad when its motors last ran.
void host_rumble_stop(int port, SDL_Gamepad* pad);
// Forgets both ports' rumble state.
void host_rumble_clear();
