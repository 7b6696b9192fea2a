// Shared set-up of the host input tests: SDL with the dummy video driver and
// its gamepad subsystem, virtual gamepads, a keyboard and a tick counter of
// the test's own, and a clean input module and serial port per test.
#pragma once

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "support/virtual_pad.h"

namespace input_test {

using test_support::VirtualPad;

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
