// Player input slots: which gamepad each slot takes (slot 0 first, a GUID
// as a preference in any case), what the serial port is told about each
// port, the port swap, the launcher's gamepad query, the developer input
// switch and rumble back to the gamepads.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "host/input/player_input.h"
#include "host/input/rumble.h"
#include "host/input_fixture.h"
#include "host/runtime/mod_policy.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio_internal.h"

namespace {

using input_test::InputTest;
using input_test::pad_wants_analog;
using input_test::VirtualPad;

// Configures slots from device texts, opens gamepads for them and compares the slot records with
// what SDL and the serial port report. Virtual pads must exist before open(), and a slot whose
// source changes needs another open() before its pad and port follow. The serial port state is
// read both through the sio getters and directly from g_pad, which the rumble test also writes to
// play the game's part. opened_ holds the output of the latest open() alone.
class PlayerSlots : public InputTest {
 protected:
  void open() {
    testing::internal::CaptureStdout();
    psx_input_open_player_gamepads();
    opened_ = testing::internal::GetCapturedStdout();
  }
  static uint32_t id(int slot) { return psx_input_slot(slot)->instance_id; }
  std::string opened_;
};

TEST_F(PlayerSlots, SlotZeroChoosesFirstAndAGuidIsAPreference) {
  VirtualPad a(0x1111, 0x0001, "Pad A"), b(0x2222, 0x0002, "Pad B");
  ASSERT_NE(a.guid(), b.guid());
  std::string upper_b = b.guid();
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : upper_b) c = (char)toupper((unsigned char)c);
  struct Case {
    std::string guid0, guid1;
    SDL_JoystickID want0, want1;
  } cases[] = {
      {"", "", a.id(), b.id()},
      {b.guid(), "", b.id(), a.id()},
      {upper_b, "", b.id(), a.id()},  // GUIDs match in any case
      {"0300000000000000deadbeef00000000", "", a.id(), b.id()},  // not connected: first free
      {"", a.guid(), a.id(), b.id()},  // slot 0 chooses first
  };
  for (const Case& c : cases) {
    // Forgets the previous case's choice, so that both slots pick again from the start.
    psx_input_reset_module();
    // An empty entry stands for any gamepad. Slot 1 spells that " Auto ", which also covers spaces
    // and capitals. In the last case slot 1 asks for pad A, but slot 0 has already taken it, so
    // slot 1 ends up with pad B.
    psx_input_configure_slot(0, c.guid0.empty() ? "gamepad" : c.guid0.c_str(), 1, 3277);
    psx_input_configure_slot(1, c.guid1.empty() ? " Auto " : c.guid1.c_str(), 1, 3277);
    open();
    EXPECT_EQ(id(0), c.want0) << c.guid0;
    EXPECT_EQ(id(1), c.want1) << c.guid0;
    // The slot's GUID becomes the chosen pad's.
    EXPECT_STREQ(psx_input_slot(0)->guid, (c.want0 == a.id() ? a : b).guid().c_str());
  }
  EXPECT_NE(opened_.find("corvane runtime: opened controller for slot: Pad A\n"), std::string::npos);
}

TEST_F(PlayerSlots, OnePadForTwoGamepadSlots) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  psx_input_configure_slot(1, "gamepad", 2, 3277);
  open();
  EXPECT_EQ(id(0), a.id());
  EXPECT_EQ(psx_input_slot(1)->gamepad, nullptr);
  // The port counts as connected because the slot has a source, even though no pad was left to
  // open for it.
  EXPECT_TRUE(sio_get_pad_connected(1));
  EXPECT_TRUE(pad_wants_analog(0));
  EXPECT_FALSE(pad_wants_analog(1));
  EXPECT_TRUE(psx_sio::g_pad.pads[0].capable);
  EXPECT_FALSE(psx_sio::g_pad.pads[1].capable);
}

TEST_F(PlayerSlots, SwitchingToKeyboardClosesThePadAndAnnouncesDigital) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  open();
  ASSERT_NE(psx_input_slot(0)->gamepad, nullptr);
  EXPECT_TRUE(pad_wants_analog(0));
  // Writing the record changes nothing by itself; the open() that follows closes the pad and
  // announces the new mode.
  psx_input_slot(0)->source = PSX_INPUT_KEYBOARD;
  open();
  EXPECT_EQ(psx_input_slot(0)->gamepad, nullptr);
  EXPECT_EQ(id(0), 0u);
  // SDL finds a gamepad by id only while it is open, so null shows that the handle was really
  // closed and not just dropped from the slot.
  EXPECT_EQ(SDL_GetGamepadFromID(a.id()), nullptr);
  EXPECT_TRUE(sio_get_pad_connected(0));
  EXPECT_FALSE(pad_wants_analog(0));
  EXPECT_FALSE(sio_get_pad_connected(1));  // slot 1 has no source
}

// Answers digital on purpose. The analog announcement expected below can then come neither from
// calling this function nor from the keyboard default.
int32_t digital_policy(const PsxControllerPolicyRequest*) { return 2; }

TEST_F(PlayerSlots, APolicyDecidesTheAnnouncedMode) {
  psx_input_configure_slot(1, "keyboard", 1, 3277);
  host_mod_policy().controller[1] = PsxControllerPolicy{digital_policy, 1, 1};
  open();
  EXPECT_TRUE(pad_wants_analog(1));  // the policy's initial mode beats the keyboard's digital
  EXPECT_TRUE(psx_sio::g_pad.pads[1].capable);
}

TEST_F(PlayerSlots, SwappingTwiceRestoresTheSlots) {
  VirtualPad a(0x1111, 0x0001), b(0x2222, 0x0002);
  psx_input_configure_slot(0, "gamepad", 1, 4000);
  psx_input_configure_slot(1, "keyboard", 2, 0);
  open();
  // Copies by value, since psx_input_slot points at the live records that the swap rewrites.
  PsxPlayerInput before[2] = {*psx_input_slot(0), *psx_input_slot(1)};
  // Two words other than the idle one, so the checks after the swap prove that both ports were
  // released and no held button stayed behind.
  sio_set_pad_state_slot(0, 0x1234);
  sio_set_pad_state_slot(1, 0x4321);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(psx_input_swap_controller_ports());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(psx_input_controller_ports_swapped());
  EXPECT_EQ(psx_input_slot(1)->gamepad, before[0].gamepad);  // the open pad travels with the slot
  EXPECT_EQ(psx_input_slot(1)->deadzone, 4000);
  EXPECT_EQ(psx_input_slot(0)->source, PSX_INPUT_KEYBOARD);
  EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFFu);
  EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFFu);
  EXPECT_FALSE(pad_wants_analog(0));
  EXPECT_TRUE(pad_wants_analog(1));

  testing::internal::CaptureStdout();
  ASSERT_TRUE(psx_input_swap_controller_ports());
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(psx_input_controller_ports_swapped());
  // The handle and the instance id must match as well, so swapping back may not close and reopen
  // the pad.
  for (int i = 0; i < 2; ++i) {
    const PsxPlayerInput& s = *psx_input_slot(i);
    EXPECT_EQ(s.source, before[i].source);
    EXPECT_STREQ(s.guid, before[i].guid);
    EXPECT_EQ(s.pad_mode, before[i].pad_mode);
    EXPECT_EQ(s.deadzone, before[i].deadzone);
    EXPECT_EQ(s.gamepad, before[i].gamepad);
    EXPECT_EQ(s.instance_id, before[i].instance_id);
  }
  EXPECT_TRUE(pad_wants_analog(0));
  EXPECT_FALSE(pad_wants_analog(1));
}

TEST_F(PlayerSlots, BindingGamepadQuery) {
  VirtualPad a(0x1111, 0x0001, "Pad A");
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  open();
  uint32_t got = 0;
  char name[4] = "xyz";
  // Players count from one here: 0 and 3 are out of range, 1 means slot 0 and 2 means slot 1.
  EXPECT_FALSE(psx_input_binding_gamepad(0, &got, nullptr, 0));
  EXPECT_FALSE(psx_input_binding_gamepad(3, &got, nullptr, 0));
  EXPECT_FALSE(psx_input_binding_gamepad(2, &got, nullptr, 0));  // slot 1 has no pad
  // With a size of 0 the name buffer must stay untouched, while the id is still delivered.
  EXPECT_TRUE(psx_input_binding_gamepad(1, &got, name, 0));
  EXPECT_EQ(got, a.id());
  EXPECT_STREQ(name, "xyz");
  // The id pointer may be null. Four bytes hold three characters and the terminator, so "Pad A" is
  // cut to "Pad".
  EXPECT_TRUE(psx_input_binding_gamepad(1, nullptr, name, sizeof name));
  EXPECT_STREQ(name, "Pad");
}

// Known words match without regard to case or outer spaces, and other text becomes a gamepad GUID
// that keeps its case. The last text has 42 characters, of which the first 39 are kept.
TEST_F(PlayerSlots, DeviceTexts) {
  struct Case {
    const char* text;
    uint32_t source;
    const char* guid;
  } cases[] = {
      {"", PSX_INPUT_NONE, ""},          {" None ", PSX_INPUT_NONE, ""},
      {"KEYBOARD", PSX_INPUT_KEYBOARD, ""}, {"Controller", PSX_INPUT_GAMEPAD, ""},
      {"  03000000ABcd  ", PSX_INPUT_GAMEPAD, "03000000ABcd"},
      {"0123456789012345678901234567890123456789xx", PSX_INPUT_GAMEPAD, "012345678901234567890123456789012345678"},
  };
  for (const Case& c : cases) {
    psx_input_configure_slot(0, c.text, 2, 100);
    EXPECT_EQ(psx_input_slot(0)->source, c.source) << c.text;
    EXPECT_STREQ(psx_input_slot(0)->guid, c.guid) << c.text;
  }
}

TEST_F(PlayerSlots, DeveloperInputSwitch) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{" YES ", true}, {"on", true}, {"1", true}, {"2", false}, {"", false}, {nullptr, false}};
  for (const Case& c : cases) {
    // The switch is remembered after its first query, so without a reset all later cases would
    // repeat the first answer.
    psx_input_reset_module();
    if (c.value)
      setenv("PSX_DEV_INPUT", c.value, 1);
    else
      unsetenv("PSX_DEV_INPUT");
    EXPECT_EQ(psx_dev_input_enabled() != 0, c.on) << (c.value ? c.value : "(unset)");
    // Flips the variable to the opposite setting; the answer must not follow it.
    setenv("PSX_DEV_INPUT", c.on ? "0" : "1", 1);
    EXPECT_EQ(psx_dev_input_enabled() != 0, c.on);  // read once
  }
  unsetenv("PSX_DEV_INPUT");
}

TEST_F(PlayerSlots, StartHeldOnTheSlotsDevice) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  psx_input_configure_slot(1, "keyboard", 1, 3277);
  open();
  EXPECT_FALSE(psx_input_start_held(0));
  a.button(SDL_GAMEPAD_BUTTON_START, true);
  EXPECT_TRUE(psx_input_start_held(0));
  // Start on slot 0's gamepad must not count for the keyboard slot.
  EXPECT_FALSE(psx_input_start_held(1));
  press(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(psx_input_start_held(1));
  // There is no slot 2, and asking for it yields false.
  EXPECT_FALSE(psx_input_start_held(2));
}

TEST_F(PlayerSlots, RumbleFollowsTheSerialPortsMotors) {
  VirtualPad a(0x1111, 0x0001);
  psx_input_configure_slot(0, "gamepad", 1, 3277);
  open();
  // Refers to the live port record, so the motor values set below are what the rumble update
  // reads.
  psx_sio::PadRecord& pad = psx_sio::g_pad.pads[0];
  struct Step {
    uint8_t small, large;
    uint16_t low, high;
  } steps[] = {
      {0, 0, 0, 0},  // first frame with the motors off: nothing is sent
      {1, 0x80, 0x8080, 0xFFFF},
      {0, 0x10, 0x1010, 0},
      {0, 0, 0, 0},  // the change to off is sent
  };
  // The large motor's byte fills both halves of the low value, so 0x80 becomes 0x8080, while the
  // small motor is on or off: 1 gives 0xFFFF. The loop must bind by reference, as the first step
  // is recognised by its address.
  for (const Step& s : steps) {
    pad.motor_small = s.small;
    pad.motor_large = s.large;
    psx_input_update_rumble();
    if (&s == &steps[0]) {
      EXPECT_EQ(a.rumble_calls, 0);
    }
    EXPECT_EQ(a.rumble_low, s.low) << int(s.small) << " " << int(s.large);
    EXPECT_EQ(a.rumble_high, s.high);
  }
  // Three of the four steps reach the pad. The first is silent because the motors were already
  // off, but the last is sent, as otherwise the pad would keep shaking.
  EXPECT_EQ(a.rumble_calls, 3);
  EXPECT_EQ(psx_input_slot(0)->rumble_large, 0);
  EXPECT_EQ(psx_input_slot(0)->rumble_refresh, 1);
}

}  // namespace
