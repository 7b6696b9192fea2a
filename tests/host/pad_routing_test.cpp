// Per-frame pad routing into the serial port: the request a mod's policy
// sees and what its answer does, the hold-off after a state load, which
// ports the live road drives, keyboard bindings on either road, a
// left-stick mapping changed to buttons, developer input and the
// self-check's mash word.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>

#include "host/input/button_map.h"
#include "host/input/pad_routing.h"
#include "host/input/player_input.h"
#include "host/input_fixture.h"
#include "host/runtime/mod_policy.h"
#include "runtime/devices/sio/pad.h"

namespace {

using input_test::InputTest;
using input_test::pad_wants_analog;
using input_test::VirtualPad;

// Feeds keys, virtual gamepads and a settable clock into the routing and checks what arrives. The
// live update writes the serial port itself, while the build and capture calls fill a PsxNetPad
// that reaches the port through psx_input_apply_pads. Slots are configured and virtual pads
// created before open(), and input is pressed after it. Button words are active low: 0xFFFF means
// nothing held, and cross alone gives 0xFFFF & ~0x4000 = 0xBFFF.
constexpr uint16_t kCross = 0x4000, kLeft = 0x0080, kUp = 0x0010, kTriangle = 0x1000, kSquare = 0x8000;

PsxControllerPolicyRequest g_request;
int g_calls;
// The tests use 1 for analog, 2 for digital and 3 as an answer that must be refused.
int32_t g_answer;
// Copies the request, so the tests can read it after the routing call has returned. The callback
// gets no context pointer, which is why the record lives in globals.
int32_t recording_policy(const PsxControllerPolicyRequest* r) {
  g_request = *r;
  ++g_calls;
  return g_answer;
}

class Routing : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    g_calls = 0;
    g_answer = 1;
    memset(&g_request, 0, sizeof g_request);
  }
  // Call it once the slots are configured; the capture merely keeps the start-up messages out of
  // the test log.
  void open() {
    testing::internal::CaptureStdout();
    psx_input_open_player_gamepads();
    testing::internal::GetCapturedStdout();
  }
  static void policy(int port) { host_mod_policy().controller[port] = PsxControllerPolicy{recording_policy, 1, 0}; }
  static uint16_t buttons(int port) { return (uint16_t)sio_get_pad_buttons_slot(port); }
  // Left x, left y, then the right stick from index 2. 0x80 is the centre, 0x00 full left or up,
  // 0xFF full right or down.
  static std::array<uint8_t, 4> sticks(int port) {
    std::array<uint8_t, 4> s;
    sio_get_pad_sticks(port, s.data());
    return s;
  }
};

TEST_F(Routing, ThePolicyRequestRecord) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(0, "keyboard", 1, 3277);
  psx_input_configure_slot(1, "gamepad", 2, 5000);
  policy(0);
  policy(1);
  open();
  press(SDL_SCANCODE_X);     // cross
  press(SDL_SCANCODE_LEFT);  // d-pad left and left stick left
  a.axis(SDL_GAMEPAD_AXIS_LEFTX, 5001);  // just past slot 1's own dead zone
  a.button(SDL_GAMEPAD_BUTTON_NORTH, true);

  struct Case {
    int port;
    uint8_t bytes[48];
  } cases[] = {
      {0, {48, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
           1, 0, 0, 0, 0x7F, 0xBF, 0, 0, 0x00, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0}},
      // The d-pad test also reads player 2's keys.
      {1, {48, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
           1, 0, 0, 0, 0xFF, 0xEF, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Reset per port, so the check below proves that building one pad asks the policy exactly
    // once.
    g_calls = 0;
    PsxNetPad pad;
    ASSERT_TRUE(psx_input_build_live_pad(c.port, &pad, -1));
    ASSERT_EQ(g_calls, 1);
    uint8_t got[48];
    // Comparing raw bytes pins the layout that a policy reads: a field moved or resized fails here
    // even if its value is still right by name.
    memcpy(got, &g_request, sizeof got);
    for (int i = 0; i < 48; ++i) EXPECT_EQ(got[i], c.bytes[i]) << "port " << c.port << " byte " << i;
  }
}

// With no policy the left key is just a d-pad press and the stick stays at 0x80. Once the policy
// answers analog, the same key also pulls the stick to 0x00, and the d-pad bit stays pressed.
TEST_F(Routing, APolicyMakesAKeyboardPortAnalogWithStickKeys) {
  psx_input_configure_slot(0, "keyboard", 1, 3277);
  open();
  press(SDL_SCANCODE_LEFT);
  psx_input_update_pads_live();
  EXPECT_FALSE(pad_wants_analog(0));
  EXPECT_EQ(sticks(0)[0], 0x80);
  EXPECT_EQ(buttons(0), 0xFFFF & ~kLeft);

  policy(0);
  psx_input_update_pads_live();
  // The request carries the mode in force before the answer: 2 for a keyboard, although the slot
  // was configured with 1.
  EXPECT_EQ(g_request.mode, 2u);
  EXPECT_EQ(g_request.dpad_active, 1u);
  EXPECT_TRUE(pad_wants_analog(0));
  EXPECT_EQ(sticks(0)[0], 0x00);
  EXPECT_EQ(buttons(0), 0xFFFF & ~kLeft);
}

TEST_F(Routing, AnInvalidPolicyAnswerKeepsTheConfiguredMode) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(1, "gamepad", 1, 3277);
  policy(1);
  open();
  g_answer = 3;
  // Both the live update and the snapshot capture must refuse the answer, and both must report it.
  // Port 1 is player 2 in the message, as players count from one.
  for (int road = 0; road < 2; ++road) {
    testing::internal::CaptureStderr();
    if (road == 0) {
      psx_input_update_pads_live();
    } else {
      PsxNetPad pads[2];
      host_input::HostInputSnapshot snap = host_input::HostInputSnapshot::capture();
      ASSERT_TRUE(psx_input_capture_player_pad(snap, 1, &pads[1]));
      EXPECT_EQ(pads[1].analog, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "corvane: mod controller policy returned invalid mode 3 (player 2)\n");
    EXPECT_TRUE(pad_wants_analog(1));
  }
}

// Three limits are traced here. The release at 89 ms comes too early to end the window, so the
// press at 90 is still swallowed; the release at 200 ends it and the press at 210 gets through. A
// button that is never released is let through at 700 ms, but not at 699.
TEST_F(Routing, HoldOffAfterAStateLoad) {
  psx_input_configure_slot(0, "keyboard", 1, 3277);
  open();
  struct Step {
    uint32_t at;  // ms after arming
    bool held;
    uint16_t want;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"released then pressed again",
       {{10, true, 0xFFFF},
        {89, false, 0xFFFF},  // nothing reaches the game in the first 90 ms
        {90, true, 0xFFFF},   // a button held since the load stays ignored
        {200, false, 0xFFFF},  // released: the window closes
        {210, true, 0xFFFF & ~kCross}}},
      {"held throughout", {{100, true, 0xFFFF}, {699, true, 0xFFFF}, {700, true, 0xFFFF & ~kCross}}},
  };
  for (const Case& c : cases) {
    // The clock is not set back between cases, so step times count from the moment of arming.
    const uint32_t t0 = input_test::g_ticks;
    psx_input_arm_holdoff();
    for (const Step& s : c.steps) {
      input_test::g_ticks = t0 + s.at;
      press(SDL_SCANCODE_X, s.held);
      psx_input_update_pads_live();
      EXPECT_EQ(buttons(0), s.want) << c.name << " at " << s.at;
    }
    EXPECT_FALSE(psx_input_holdoff_armed()) << c.name;
    press(SDL_SCANCODE_X, false);
    // Moves well past the 700 ms limit, so the next case starts with the key up and the old window
    // over.
    input_test::g_ticks += 1000;
  }
}

TEST_F(Routing, HoldOffKeysAndGamepadButtonsKeepTheWindow) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_arm_holdoff();
  press(SDL_SCANCODE_SPACE);  // bound to nothing, still a hold-off key
  EXPECT_TRUE(psx_input_any_held());
  press(SDL_SCANCODE_SPACE, false);
  a.button(SDL_GAMEPAD_BUTTON_BACK, true);  // any connected pad, opened if needed
  EXPECT_TRUE(psx_input_any_held());
  a.button(SDL_GAMEPAD_BUTTON_BACK, false);
  a.axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767);  // triggers do not count
  EXPECT_FALSE(psx_input_any_held());
  EXPECT_FALSE(psx_input_holdoff_armed());
  // No slot was configured, so no slot owns the handle that the query opened, and the test closes
  // it.
  SDL_CloseGamepad(SDL_GetGamepadFromID(a.id()));
}

TEST_F(Routing, OnePlayerDrivesPortZeroUnlessThePortsAreSwapped) {
  psx_input_configure_slot(0, "keyboard", 1, 3277);
  psx_input_configure_slot(1, "keyboard", 1, 3277);
  psx_input_set_player_count(1);
  open();
  press(SDL_SCANCODE_X);
  // A marker that no input here produces. Finding it again proves that the live update did not
  // write port 1.
  sio_set_pad_state_slot(1, 0x1234);
  psx_input_update_pads_live();
  EXPECT_EQ(buttons(0), 0xFFFF & ~kCross);
  EXPECT_EQ(buttons(1), 0x1234);

  // After the swap port 1 is driven as well, even though the player count is still 1. Both slots
  // read the keyboard, so cross shows on both ports.
  ASSERT_TRUE(psx_input_swap_controller_ports());
  psx_input_update_pads_live();
  EXPECT_EQ(buttons(0), 0xFFFF & ~kCross);
  EXPECT_EQ(buttons(1), 0xFFFF & ~kCross);
}

TEST_F(Routing, KeyboardBindingsReachAGamepadPortOnTheLiveRoadOnly) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(0, "gamepad", 2, 3277);
  open();
  press(SDL_SCANCODE_X);
  a.button(SDL_GAMEPAD_BUTTON_NORTH, true);
  psx_input_update_pads_live();
  // Cross from the keyboard and triangle from the gamepad are merged: 0xFFFF without 0x4000 and
  // 0x1000 is 0xAFFF.
  EXPECT_EQ(buttons(0), 0xFFFF & ~kCross & ~kTriangle);

  PsxNetPad pad;
  ASSERT_TRUE(psx_input_build_live_pad(0, &pad, -1));
  EXPECT_EQ(pad.buttons, 0xFFFF & ~kTriangle);
  EXPECT_EQ(pad.valid, 1);

  host_input::HostInputSnapshot snap = host_input::HostInputSnapshot::capture();
  PsxNetPad none = {}, pads[2];
  ASSERT_TRUE(psx_input_capture_player_pad(snap, 0, &pads[0]));
  EXPECT_FALSE(psx_input_capture_player_pad(snap, 1, &pads[1]));  // slot 1 has no source
  EXPECT_EQ(pads[0].buttons, 0xFFFF & ~kTriangle);
  sio_set_pad_state_slot(1, 0x1234);
  psx_input_apply_pads(pads[0], pads[1]);
  EXPECT_EQ(buttons(0), 0xFFFF & ~kTriangle);
  EXPECT_EQ(buttons(1), 0x1234);  // a pad that is not valid is not applied
  (void)none;
}

TEST_F(Routing, ALeftStickMappedToButtonsIsDigital) {
  std::ofstream(temp_dir() + "/input.ini") << "[mapping]\nls_left = x\n";
  testing::internal::CaptureStdout();
  // Takes the program's path and finds input.ini beside it. The stream above is already closed, so
  // the full text is there to read.
  psx_input_load_mapping((temp_dir() + "/corvane").c_str());
  testing::internal::GetCapturedStdout();
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  open();
  a.axis(SDL_GAMEPAD_AXIS_LEFTX, -32768);
  a.axis(SDL_GAMEPAD_AXIS_RIGHTX, -32768);
  psx_input_update_pads_live();
  EXPECT_EQ(sticks(0)[0], 0x80);  // the stick's left half no longer moves it
  EXPECT_EQ(sticks(0)[2], 0x00);  // the right stick keeps its default mapping
  // The mapping makes this button the source of the stick's left half, at full deflection. It
  // keeps its own job too, so square is pressed as well.
  a.button(SDL_GAMEPAD_BUTTON_WEST, true);
  psx_input_update_pads_live();
  EXPECT_EQ(sticks(0)[0], 0x00);
  EXPECT_EQ(buttons(0), 0xFFFF & ~kSquare);
  EXPECT_TRUE(pad_wants_analog(0));
}

TEST_F(Routing, DeveloperInputMergesEverythingIntoPortZero) {
  // Must be set before the switch is first queried, because the answer is remembered until the
  // module is reset.
  setenv("PSX_DEV_INPUT", "1", 1);
  VirtualPad a(0x1111, 0x0001), b(0x2222, 0x0002);
  open();  // no slot has a source
  press(SDL_SCANCODE_X);
  b.button(SDL_GAMEPAD_BUTTON_NORTH, true);
  b.axis(SDL_GAMEPAD_AXIS_RIGHTY, 32767);
  sio_set_pad_state_slot(1, 0x1234);
  psx_input_update_pads_live();
  EXPECT_EQ(buttons(0), 0xFFFF & ~kCross & ~kTriangle);
  EXPECT_EQ(buttons(1), 0x1234);
  // Compares with the slot's own mode rather than a fixed value, so the test does not depend on
  // the default.
  EXPECT_TRUE(pad_wants_analog(0) == (psx_input_slot(0)->pad_mode == 1));
  unsetenv("PSX_DEV_INPUT");
  // Developer input opened these pads without giving them to a slot, so they are closed by hand.
  SDL_CloseGamepad(SDL_GetGamepadFromID(a.id()));
  SDL_CloseGamepad(SDL_GetGamepadFromID(b.id()));
}

TEST_F(Routing, MashWord) {
  struct Case {
    const char* device;
    uint16_t word;
    bool analog;
    uint8_t lx, ly;
  } cases[] = {
      {"gamepad", 0xFFEF, true, 0x80, 0x00},                      // Up
      {"gamepad", 0xFF0F, true, 0xFF, 0xFF},                      // all four: Right and Down win
      {"keyboard", 0xFFEF, false, 0x80, 0x80},
  };
  for (const Case& c : cases) {
    psx_input_configure_slot(0, c.device, 1, 3277);
    // The d-pad bits also steer the left stick on an analog port: 0xFFEF clears 0x0010, up, so y
    // becomes 0x00. A keyboard port is digital and its sticks stay centred.
    psx_input_apply_mash_word(c.word);
    EXPECT_EQ(buttons(0), c.word);
    EXPECT_EQ(pad_wants_analog(0), c.analog) << c.device << " " << c.word;
    EXPECT_EQ(sticks(0)[0], c.lx) << c.word;
    EXPECT_EQ(sticks(0)[1], c.ly) << c.word;
    EXPECT_EQ(sticks(0)[2], 0x80);
  }
  policy(0);
  // The policy turns the analog gamepad digital. It is told of an active d-pad but not of an
  // active stick, since the stick movement would merely be derived from the word.
  g_answer = 2;
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  psx_input_apply_mash_word(0xFFEF);
  EXPECT_FALSE(pad_wants_analog(0));
  EXPECT_EQ(g_request.dpad_active, 1u);
  EXPECT_EQ(g_request.buttons, 0xFFEFu);
  EXPECT_EQ(g_request.left_stick_active, 0u);
}

}  // namespace
