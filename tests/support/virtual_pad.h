// A virtual gamepad for the tests that drive SDL's gamepad layer: SDL's
// standard 26 buttons and 6 axes, optionally a gyro sensor. Its GUID
// follows from the vendor and product ids. SDL's gamepad subsystem must be
// up while it exists.
#pragma once

#include <SDL3/SDL.h>
#include <stdint.h>

#include <string>

namespace test_support {

class VirtualPad {
 public:
  VirtualPad(uint16_t vendor, uint16_t product, const char* name = "Test Pad", bool gyro = false);
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  SDL_JoystickID id() const { return id_; }
  std::string guid() const;
  // Sets the state and lets SDL see it.
  void button(SDL_GamepadButton b, bool down);
  void axis(SDL_GamepadAxis a, int16_t value);
  // Sends one gyro reading (x, y, z in rad/s); needs the gyro.
  void gyro(float x, float y, float z);
  // Unplugs the pad (it stays unplugged).
  void detach();

  // The last rumble SDL sent to this pad.
  uint16_t rumble_low = 0, rumble_high = 0;
  int rumble_calls = 0;

 private:
  static bool SDLCALL on_rumble(void* self, Uint16 low, Uint16 high);
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace test_support
