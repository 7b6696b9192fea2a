// Host input as a game reads it: the host puts a keyboard player on port 1
// and an analog gamepad (an SDL virtual gamepad) on port 2, the pad routing
// writes both pads into the serial port, and the pad guest program polls
// them through the serial port's registers and checks every byte.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string.h>

#include "guest_harness.h"
#include "host/input/keybinds.h"
#include "host/input/pad_routing.h"
#include "host/input/player_input.h"

namespace {

uint8_t g_keys[512];
const uint8_t* keyboard(int* count) {
  *count = 512;
  return g_keys;
}

TEST(GuestPad, TheRoutedPadsReachTheGuest) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;

  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
  desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
  desc.name = "Guest Pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* joystick = SDL_OpenJoystick(id);

  // Player 1's Cross and Start on keys of their own, so player 2's
  // bindings (which the gamepad port also obeys) see nothing held.
  psx_keybinds_set_button(1, 4, SDL_SCANCODE_J);
  psx_keybinds_set_button(1, 14, SDL_SCANCODE_K);
  memset(g_keys, 0, sizeof g_keys);
  g_keys[SDL_SCANCODE_J] = g_keys[SDL_SCANCODE_K] = 1;
  psx_input_set_keyboard_source(keyboard);
  psx_input_set_player_count(2);
  psx_input_configure_slot(0, "keyboard", 1, 3277);
  psx_input_configure_slot(1, "gamepad", 1, 3277);
  testing::internal::CaptureStdout();
  psx_input_open_player_gamepads();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(psx_input_slot(1)->gamepad, nullptr);
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_NORTH, true);
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX, 32767);
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_RIGHTY, -32768);
  SDL_UpdateJoysticks();
  psx_input_update_pads_live();

  guest::run_from_reset(ctx);
  int passes = 0;
  for (const std::string& line : guest::console_lines()) {
    EXPECT_NE(line.rfind("FAIL", 0), 0u) << line;
    if (line.rfind("PASS pad", 0) == 0) ++passes;
  }
  EXPECT_EQ(passes, 1) << guest::console();
  EXPECT_NE(guest::console().find("port 2: 73 5a ff ef 80 00 ff 80\n"), std::string::npos) << guest::console();

  psx_input_reset_module();
  SDL_CloseJoystick(joystick);
  SDL_DetachVirtualJoystick(id);
  SDL_Quit();
}

}  // namespace
