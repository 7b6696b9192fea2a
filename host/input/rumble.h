// Pad motors back to the host's gamepads: once per host frame the serial
// port's motor values of both ports go to the slots' open gamepads. A
// gamepad's rumble lasts 100 ms, so an active rumble is sent again every
// frame. Main thread only.
#pragma once

#include <stdint.h>

struct PsxPlayerInput;

// Host frame: both ports' motors to the slots' gamepads.
void psx_input_update_rumble();
// Whether new motor values must be sent to a slot's gamepad, and the SDL
// rumble arguments when they must: the first state only when a motor runs,
// a running state every frame, a stop once.
bool psx_input_rumble_decide(const PsxPlayerInput& slot, uint8_t small, uint8_t large, uint16_t* low,
                             uint16_t* high, uint32_t* duration_ms);
