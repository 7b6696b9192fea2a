// Shared set-up of the host input tests: SDL with the dummy video driver and
// its gamepad subsystem, virtual gamepads, a keyboard and a tick counter of
// the test's own, and a clean input module and serial port per test.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <stdint.h>

#include <string>
#include <vector>

namespace input_test {

// A virtual gamepad with SDL's standard 26 buttons and 6 axes; its GUID
// follows from the vendor and product ids.
class VirtualPad {
 public:
  VirtualPad(uint16_t vendor, uint16_t product, const char* name = "Test Pad");
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  SDL_JoystickID id() const { return id_; }
  std::string guid() const;
  // Sets the state and lets SDL see it.
  void button(SDL_GamepadButton b, bool down);
  void axis(SDL_GamepadAxis a, int16_t value);

  // The last rumble SDL sent to this pad.
  uint16_t rumble_low = 0, rumble_high = 0;
  int rumble_calls = 0;

 private:
  static bool SDLCALL on_rumble(void* self, Uint16 low, Uint16 high);
  SDL_JoystickID id_ = 0;
  SDL_Joystick* joystick_ = nullptr;
};

// The test keyboard: 512 key states the input module reads.
extern uint8_t g_keys[512];
extern uint32_t g_ticks;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static void press(SDL_Scancode key, bool down = true) { g_keys[key] = down ? 1 : 0; }
  // A temporary directory of the test's own.
  std::string temp_dir();

 private:
  std::string dir_;
};

// The mode the serial port's pad will report: a pending request, else its
// current mode.
bool pad_wants_analog(int port);

}  // namespace input_test
