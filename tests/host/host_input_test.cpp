// Host input snapshots and their mapping to one player's pad: what a
// capture holds, the stick conversions with their dead zones, axis
// thresholds, the hybrid mode's latch, and stick axes while the pad is
// analog.
#include <gtest/gtest.h>

#include <math.h>

#include <array>

#include "host/input/host_input.h"
#include "host/input/pad_routing.h"
#include "host/input_fixture.h"

namespace {

using host_input::ControllerSnapshot;
using host_input::HostInputSnapshot;
using host_input::MappingOptions;
using host_input::PlayerRoute;
using input_test::InputTest;
using input_test::VirtualPad;

// The mapping tests build a snapshot by hand, pass it with a route and options to
// capture_pad_slot, and check the pad that comes out; the stick conversions are called directly,
// and one test reads virtual SDL gamepads through capture(). Button words are active low: a press
// clears a bit, so 0xFFFF is an idle pad, while stick bytes rest at 0x80. The route goes in by
// pointer because hybrid mode keeps its latch there from one capture to the next.
class Snapshot : public InputTest {
 protected:
  static HostInputSnapshot with(std::vector<ControllerSnapshot> pads) {
    return HostInputSnapshot(std::array<uint8_t, 512>{}, std::move(pads));
  }
  static ControllerSnapshot pad(uint32_t id) {
    ControllerSnapshot c;
    c.instance_id = id;
    return c;
  }
  // The default dead zone of 3277 is a tenth of the 32767 stick range, rounded up.
  static MappingOptions options(uint32_t deadzone = 3277) {
    MappingOptions o;
    o.map = psx_input_snapshot_map();
    o.deadzone = deadzone;
    return o;
  }
};

// A result byte is the upper half of the scaled value plus 32768. With no dead zone, 16384 gives
// 49152 >> 8 = 0xC0, and 23170 on both axes gives 55938 >> 8 = 0xDA.
TEST_F(Snapshot, StickBytesThroughTheDeadzone) {
  struct Case {
    int32_t x, y;
    uint32_t deadzone;
    uint8_t bx, by;
  } cases[] = {
      {32767, 0, 3277, 0xFF, 0x80},
      {-32768, 0, 3277, 0x00, 0x80},
      {0, 32767, 3277, 0x80, 0xFF},
      {3277, 0, 3277, 0x80, 0x80},  // exactly the dead zone
      {0, -3277, 3277, 0x80, 0x80},
      {0, 0, 0, 0x80, 0x80},
      {16384, 0, 0, 0xC0, 0x80},
      {23170, 23170, 0, 0xDA, 0xDA},  // the magnitude counts, not each axis
  };
  for (const Case& c : cases) {
    // Zero is full left or up, not the centre, so a conversion that wrote nothing would fail the
    // centred cases.
    uint8_t bx = 0, by = 0;
    host_input::snapshot_stick_bytes(c.x, c.y, c.deadzone, &bx, &by);
    EXPECT_EQ(bx, c.bx) << c.x << "," << c.y;
    EXPECT_EQ(by, c.by) << c.x << "," << c.y;
  }
}

TEST_F(Snapshot, StickToDualshockWithAntiDeadzone) {
  uint8_t x = 0, y = 0;
  // A dead zone as wide as the stick leaves 32767 - 32767 = 0 to scale by. Even a full diagonal
  // must then read as centred.
  psx_stick_to_dualshock(32767, 32767, 32767, 0, &x, &y);
  EXPECT_EQ(x, 0x80);
  EXPECT_EQ(y, 0x80);
  psx_stick_to_dualshock(-32768, 0, 3277, 0, &x, &y);
  EXPECT_EQ(x, 0x00);
  psx_stick_to_dualshock(32767, 0, 3277, 0, &x, &y);
  EXPECT_EQ(x, 0xFF);
  psx_stick_to_dualshock(0x13277, 0, 3277, 0, &x, &y);  // taken as 16 bits: 0x3277
  // 0x3277 is 12919, which lies 9642 past the dead zone. Scaled by 32767 / 29490 that is 10713, or
  // 41 steps of 256, so the byte is 0x80 + 41 = 169.
  EXPECT_EQ(x, 0x80 + (0x3277 - 3277) * 0x7FFF / (32767 - 3277) / 256);
  // Just past the dead zone the stick already reaches the anti-dead zone.
  psx_stick_to_dualshock(3300, 0, 3277, 8000, &x, &y);
  // The sum 40774 >> 8 is 159. The byte drops the low eight bits, so the small part above 8000
  // does not show: 40768 >> 8 is 159 as well.
  EXPECT_EQ(x, (8000 + 6 + 32768) >> 8);
  EXPECT_EQ(y, 0x80);
  psx_stick_to_dualshock(0, -3300, 3277, 8000, &x, &y);
  // The same push upwards mirrors around 32768: 24762 >> 8 is 96.
  EXPECT_EQ(y, (32768 - 8006) >> 8);
}

// The two refusals differ in what they leave behind. A slot out of range must not touch the
// output, while a valid slot whose route has no source gets a neutral pad with valid at 0.
TEST_F(Snapshot, CaptureRefusesBadSlotsAndRoutesWithoutSource) {
  const HostInputSnapshot snap = with({});
  PlayerRoute route;
  route.source = 1;
  // No field holds its neutral value, so both an untouched and a neutralised pad can be
  // recognised.
  PsxNetPad out = {0x1234, 1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(host_input::capture_pad_slot(snap, 2, &route, options(), &out));
  EXPECT_EQ(out.buttons, 0x1234);
  EXPECT_EQ(out.valid, 6);
  route.source = 0;
  EXPECT_FALSE(host_input::capture_pad_slot(snap, 0, &route, options(), &out));
  EXPECT_EQ(out.buttons, 0xFFFF);
  EXPECT_EQ(out.lx, 0x80);
  EXPECT_EQ(out.valid, 0);
}

// The comparison is strict on both sides of zero: with a threshold of 1000, a value of 1000 or
// -1000 is still released and 1001 or -1001 presses.
TEST_F(Snapshot, AxisSourcesPressOnlyBeyondTheThreshold) {
  ControllerSnapshot c = pad(7);
  const MappingOptions o = options(1000);
  struct Case {
    int axis;
    int16_t value;
    uint16_t pressed;  // bits cleared in the word
  } cases[] = {
      {4, 1000, 0},       {4, 1001, 0x0100},  // l2 = lefttrigger
      {0, -1000, 0},      {0, -1001, 0x0080},  // ls_left = leftx- presses Left as a button
      {1, 1001, 0x0040},  {5, 32767, 0x0200},
  };
  for (const Case& k : cases) {
    // The controller is shared by the cases, so the axes used are cleared first; otherwise the
    // press of an earlier case would remain in the word.
    c.axes[0] = c.axes[1] = c.axes[4] = c.axes[5] = 0;
    c.axes[k.axis] = k.value;
    EXPECT_EQ(host_input::snapshot_button_word(&c, o.map, o.deadzone, false) & 0xFFFF, 0xFFFFu & ~k.pressed)
        << k.axis << " " << k.value;
  }
  // A missing controller reads as nothing pressed, with all 32 bits set and not just the lower 16
  // compared above.
  EXPECT_EQ(host_input::snapshot_button_word(nullptr, o.map, 0, false), 0xFFFFFFFFu);
}

// One stick push and one trigger pull go through three set-ups: an analog pad, an analog pad with
// sticks_drive_buttons, and a digital pad. R2 is pressed in all three; Left appears only in the
// last two.
TEST_F(Snapshot, AnalogPadsIgnoreStickAxesAsButtonsButNotTriggers) {
  ControllerSnapshot c = pad(7);
  c.axes[0] = -20000;  // ls_left
  c.axes[5] = 20000;   // r2
  HostInputSnapshot snap = with({c});
  PlayerRoute route{2, 1, 0, 7};
  MappingOptions o = options();
  // The Left row itself is now bound to the stick, beside the ls_left row that also presses Left.
  // Neither may press it while the pad is analog.
  o.map[2].sources = {{3, 0}};  // left = leftx-
  PsxNetPad out;
  ASSERT_TRUE(host_input::capture_pad_slot(snap, 0, &route, o, &out));
  EXPECT_EQ(out.analog, 1);
  EXPECT_EQ(out.buttons, 0xFFFF & ~0x0200);  // R2 only
  // 20000 is 16723 past the dead zone, which scales to 18581. To the left that gives 32768 - 18581
  // = 14187, and 14187 >> 8 is 0x37.
  EXPECT_EQ(out.lx, 0x37);  // 20000 through the dead zone 3277
  EXPECT_EQ(out.valid, 1);

  o.sticks_drive_buttons = 1;
  ASSERT_TRUE(host_input::capture_pad_slot(snap, 0, &route, o, &out));
  EXPECT_EQ(out.buttons, 0xFFFF & ~0x0200 & ~0x0080);

  route.pad_mode = 2;  // digital: the stick presses Left, the stick bytes stay centred
  // With the option off again, only the digital mode can be what lets the stick press Left.
  o.sticks_drive_buttons = 0;
  ASSERT_TRUE(host_input::capture_pad_slot(snap, 0, &route, o, &out));
  EXPECT_EQ(out.analog, 0);
  EXPECT_EQ(out.buttons, 0xFFFF & ~0x0200 & ~0x0080);
  EXPECT_EQ(out.lx, 0x80);
}

TEST_F(Snapshot, HybridModeLatchesOnTheLeftStickAndTheDpad) {
  ControllerSnapshot c = pad(3);
  // Pad mode 0 is the hybrid mode. The route starts with its latch set, and the same route serves
  // every capture below, so each step depends on the state the previous one left.
  PlayerRoute route{2, 0, 1, 3};
  PsxNetPad out;
  ASSERT_TRUE(host_input::capture_pad_slot(with({c}), 1, &route, options(), &out));
  EXPECT_EQ(out.analog, 1);  // follows the latch
  c.buttons[SDL_GAMEPAD_BUTTON_DPAD_UP] = 1;
  ASSERT_TRUE(host_input::capture_pad_slot(with({c}), 1, &route, options(), &out));
  EXPECT_EQ(out.analog, 0);
  EXPECT_EQ(route.analog_latch, 0);
  // Letting go of the d-pad does not bring analog back; the latch stays clear until the stick
  // moves out of its dead zone.
  c.buttons[SDL_GAMEPAD_BUTTON_DPAD_UP] = 0;
  ASSERT_TRUE(host_input::capture_pad_slot(with({c}), 1, &route, options(), &out));
  EXPECT_EQ(out.analog, 0);
  // 3278 is the smallest value beyond the dead zone of 3277. It sets the latch although the scaled
  // offset of 1 is too small to move the stick byte.
  c.axes[1] = 3278;
  ASSERT_TRUE(host_input::capture_pad_slot(with({c}), 1, &route, options(), &out));
  EXPECT_EQ(out.analog, 1);
  EXPECT_EQ(route.analog_latch, 1);
  EXPECT_EQ(out.ly, 0x80);  // just past the dead zone: still the centre byte
}

TEST_F(Snapshot, KeyboardRoutesAndMergedInput) {
  std::array<uint8_t, 512> keys{};
  keys[SDL_SCANCODE_X] = 1;     // cross
  keys[SDL_SCANCODE_LEFT] = 1;  // left and ls_left
  ControllerSnapshot a = pad(1), b = pad(2);
  b.buttons[SDL_GAMEPAD_BUTTON_NORTH] = 1;
  b.axes[2] = 32767;
  HostInputSnapshot snap(keys, {a, b});
  // Source 1 is the keyboard. The Left arrow clears the d-pad bit and also pulls the stick byte to
  // 0x00, because its default bindings cover both rows.
  PlayerRoute route{1, 1, 0, 0};
  PsxNetPad out;
  ASSERT_TRUE(host_input::capture_pad_slot(snap, 0, &route, options(), &out));
  EXPECT_EQ(out.buttons, 0xFFFF & ~0x4000 & ~0x0080);
  EXPECT_EQ(out.lx, 0x00);

  MappingOptions blocked = options();
  blocked.keyboard_blocked = 1;
  // Blocking the keyboard does not make the capture fail: the slot still succeeds and reports an
  // idle pad.
  ASSERT_TRUE(host_input::capture_pad_slot(snap, 0, &route, blocked, &out));
  EXPECT_EQ(out.buttons, 0xFFFF);
  EXPECT_EQ(out.lx, 0x80);

  // Merged: player 1's keys and every gamepad, for a route without source.
  MappingOptions merged = options();
  merged.merge_all = 1;
  // Source 0 is refused without merge_all, as tested above. Here the capture succeeds, and slot 1
  // receives player 1's keys together with Triangle from the second pad.
  PlayerRoute none{0, 0, 1, 0};
  ASSERT_TRUE(host_input::capture_pad_slot(snap, 1, &none, merged, &out));
  EXPECT_EQ(out.buttons, 0xFFFF & ~0x4000 & ~0x0080 & ~0x1000);
  EXPECT_EQ(out.analog, 0);  // a held d-pad key clears the latch
}

TEST_F(Snapshot, CaptureReadsConnectedGamepadsOnly) {
  VirtualPad first(0x1111, 0x0001), second(0x2222, 0x0002);
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
  desc.naxes = 2;
  desc.nbuttons = 1;
  desc.name = "Not a gamepad";
  // A joystick that SDL does not class as a gamepad is attached too, so the count of two below
  // shows that capture leaves it out.
  SDL_JoystickID stick = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(stick, 0u);
  ASSERT_FALSE(SDL_IsGamepad(stick));
  // The first capture opens the pads; SDL's gamepads see changes from then on.
  ASSERT_EQ(HostInputSnapshot::capture().controllers().size(), 2u);
  second.button(SDL_GAMEPAD_BUTTON_START, true);
  second.axis(SDL_GAMEPAD_AXIS_LEFTY, -12345);
  input_test::g_keys[SDL_SCANCODE_Q] = 1;

  HostInputSnapshot snap = HostInputSnapshot::capture();
  ASSERT_EQ(snap.controllers().size(), 2u);
  EXPECT_EQ(snap.controllers()[0].instance_id, first.id());
  EXPECT_EQ(snap.controllers()[1].instance_id, second.id());
  const ControllerSnapshot* c = snap.controller(second.id());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->buttons[SDL_GAMEPAD_BUTTON_START], 1);
  EXPECT_EQ(c->buttons[SDL_GAMEPAD_BUTTON_SOUTH], 0);
  EXPECT_EQ(c->axes[SDL_GAMEPAD_AXIS_LEFTY], -12345);
  EXPECT_EQ(snap.controller(stick), nullptr);
  EXPECT_EQ(snap.keyboard()[SDL_SCANCODE_Q], 1);
  SDL_DetachVirtualJoystick(stick);
  // Capture left the gamepads open for the routing.
  EXPECT_NE(SDL_GetGamepadFromID(first.id()), nullptr);
  // SDL_GetGamepadFromID only finds gamepads that are already open. The test closes the handles
  // capture opened while the virtual pads still exist.
  SDL_CloseGamepad(SDL_GetGamepadFromID(first.id()));
  SDL_CloseGamepad(SDL_GetGamepadFromID(second.id()));
}

TEST_F(Snapshot, DuplicateControllerIdsFindTheFirst) {
  ControllerSnapshot a = pad(5), b = pad(5);
  b.buttons[0] = 1;
  HostInputSnapshot snap = with({a, b});
  // Comparing addresses shows which duplicate was found, and that the result points into the
  // snapshot's own list.
  EXPECT_EQ(snap.controller(5), &snap.controllers()[0]);
  EXPECT_EQ(snap.controller(6), nullptr);
}

}  // namespace
