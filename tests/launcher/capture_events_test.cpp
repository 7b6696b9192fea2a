// The front-end loop's capture routing, fed SDL events: keys, Backspace
// and Escape into keybinds.ini and config.ini, mouse buttons, and gamepad
// buttons and axes with the PlayStation D-pad and axis rules, host
// shortcuts with their pad codes.
#include <SDL3/SDL.h>
#include <string.h>

#include <memory>
#include <string>

#include "launcher/binds/binds_fixture.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/views/frontend/capture_events.h"
#include "tests/launcher/psx_model_fixture.h"

namespace {

// Routes hand-made SDL events through launcher_capture_route_event without going through SDL's
// event queue, then checks the model and the saved files. The usual step opens a capture on the
// model, sends an event, and looks at capture_active to see whether the capture took it: 0 when it
// ended, 1 while it still waits. Gamepad events carry an id in which, and a player's pad capture
// heeds only the id in that player's slot.
constexpr uint32_t kPad = 42;
// No gamepad is opened for this GUID; gamepad_player() simply writes it and kPad into player 1's
// slot.
const char* const kGuid = "03000000aaaaaaaa0000111122223333";

SDL_Event key_down(SDL_Scancode code, bool repeat = false, SDL_Keymod mod = SDL_KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = code;
  e.key.key = SDL_GetKeyFromScancode(code, SDL_KMOD_NONE, false);
  e.key.mod = mod;
  e.key.repeat = repeat;
  return e;
}

SDL_Event pad_button(int button, uint32_t which = kPad) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
  e.gbutton.which = which;
  e.gbutton.button = uint8_t(button);
  e.gbutton.down = true;
  return e;
}

SDL_Event pad_axis(int axis, int value, uint32_t which = kPad) {
  SDL_Event e{};
  e.type = SDL_EVENT_GAMEPAD_AXIS_MOTION;
  e.gaxis.which = which;
  e.gaxis.axis = uint8_t(axis);
  e.gaxis.value = int16_t(value);
  return e;
}

// Takes the expected text from the launcher's own labeller, so the tables check which input was
// bound and not how it is worded.
std::string pad_label(int kind, int index, int direction) {
  char buf[LAUNCHER_LABEL];
  launcher_binds_pad_input_label(kind, index, direction, buf, sizeof buf);
  return buf;
}

class CaptureRouting : public binds_test::BindsTest {
 protected:
  void SetUp() override {
    BindsTest::SetUp();
    model_ = std::make_unique<LauncherModel>();
    m = model_.get();
    launcher_test::init_psx_model(m, [](ValethLauncherCHost& host) {
      host.input_sources_offered = 1;
      host.hotkeys_offered = 1;
      host.hotkey_count = 2;
    });
    config_ = path("config.ini");
    keybinds_ = path("keybinds.ini");
    testing::internal::CaptureStdout();
    launcher_binds_load(m, config_.c_str(), keybinds_.c_str());
    testing::internal::GetCapturedStdout();
  }
  // True means the event should go on to ImGui as well, false that the capture kept it.
  bool route(const SDL_Event& e) { return launcher_capture_route_event(m, e, nullptr, 0); }
  void gamepad_player() { launcher_model_set_source(m, 0, 2, int(kPad), "Pad", kGuid); }

  LauncherModel* m = nullptr;

 private:
  std::unique_ptr<LauncherModel> model_;
  std::string config_, keybinds_;  // the bind store keeps the pointers
};

TEST_F(CaptureRouting, KeysBindClearAndCancel) {
  // Escape must leave the file exactly as loading left it, so it is compared whole.
  const std::string fresh = read("keybinds.ini");
  launcher_model_begin_capture(m, 0);
  route(key_down(SDL_SCANCODE_ESCAPE));
  EXPECT_EQ(m->capture_active, 0);
  EXPECT_EQ(read("keybinds.ini"), fresh);

  launcher_model_begin_capture(m, 0);
  SDL_Event up{};
  up.type = SDL_EVENT_KEY_UP;
  EXPECT_TRUE(route(up));  // ImGui still sees releases
  EXPECT_FALSE(route(key_down(SDL_SCANCODE_A)));
  EXPECT_EQ(m->capture_active, 0);
  // The newline makes A the entire value; a second key after it would not match.
  EXPECT_NE(read("keybinds.ini").find("up        = A\n"), std::string::npos);
  EXPECT_STREQ(m->key_labels[0][0], "A");

  launcher_model_begin_capture(m, 0);
  route(key_down(SDL_SCANCODE_BACKSPACE));
  EXPECT_NE(read("keybinds.ini").find("up        = None\n"), std::string::npos);
  // A repeated Backspace is an ordinary key.
  launcher_model_begin_capture(m, 0);
  route(key_down(SDL_SCANCODE_BACKSPACE, true));
  EXPECT_NE(read("keybinds.ini").find("up        = Backspace\n"), std::string::npos);

  // Mouse button 2 on the alternate slot.
  launcher_model_begin_capture_slot(m, 1, 1);
  SDL_Event click{};
  click.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  click.button.button = 2;
  route(click);
  EXPECT_NE(read("keybinds.ini").find("Mouse2"), std::string::npos);
  EXPECT_TRUE(route(click));  // no capture: everything goes to ImGui
}

TEST_F(CaptureRouting, HotkeysTakeTheirModifiers) {
  launcher_model_begin_hk_capture(m, 0);
  route(key_down(SDL_SCANCODE_LCTRL));  // a modifier alone binds nothing
  EXPECT_EQ(m->hk_capture_active, 1);
  route(key_down(SDL_SCANCODE_F1));
  EXPECT_EQ(m->hk_capture_active, 0);
  // The modifiers come from the event's own mod field: the left Ctrl pressed before carried over
  // nothing, since F1 arrived with no mod and is saved as F1, not Ctrl+F1.
  EXPECT_NE(read("config.ini").find("Fullscreen = F1"), std::string::npos);
  launcher_model_begin_hk_capture(m, 1);
  route(key_down(SDL_SCANCODE_R, false, SDL_KMOD_LCTRL));
  EXPECT_NE(read("config.ini").find("Reset = Ctrl+R"), std::string::npos);
  // Escape ends a hotkey capture beside a button capture.
  launcher_model_begin_capture(m, 2);
  launcher_model_begin_camera_capture(m, 1);
  launcher_model_begin_hk_capture(m, 2);
  route(key_down(SDL_SCANCODE_ESCAPE));
  EXPECT_FALSE(launcher_capture_running(m));
}

TEST_F(CaptureRouting, PadInputsFollowThePlayStationRules) {
  gamepad_player();
  // Kind 1 is a button with direction 0, kind 2 an axis whose direction is the sign of its value.
  // The limit is inclusive: 20000 binds, 19999 does not, and -20000 binds as -1.
  const struct {
    const char* name;
    int row;
    SDL_Event event;
    int kind, index, direction;  // kind 0: nothing bound
  } cases[] = {
      {"a face button", 6, pad_button(SDL_GAMEPAD_BUTTON_SOUTH), 1, SDL_GAMEPAD_BUTTON_SOUTH, 0},
      {"up refuses a face button", 0, pad_button(SDL_GAMEPAD_BUTTON_SOUTH), 0, 0, 0},
      {"up refuses the wrong direction", 0, pad_button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), 0, 0, 0},
      {"up takes D-pad up", 0, pad_button(SDL_GAMEPAD_BUTTON_DPAD_UP), 1, SDL_GAMEPAD_BUTTON_DPAD_UP, 0},
      {"cross refuses the D-pad", 6, pad_button(SDL_GAMEPAD_BUTTON_DPAD_LEFT), 0, 0, 0},
      {"a stick row at 20000", 16, pad_axis(SDL_GAMEPAD_AXIS_LEFTY, 20000), 2, SDL_GAMEPAD_AXIS_LEFTY, 1},
      {"a stick row at 19999", 16, pad_axis(SDL_GAMEPAD_AXIS_LEFTY, 19999), 0, 0, 0},
      {"a stick row at -20000", 17, pad_axis(SDL_GAMEPAD_AXIS_LEFTY, -20000), 2, SDL_GAMEPAD_AXIS_LEFTY, -1},
      {"a trigger on a shoulder row", 9, pad_axis(SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 30000), 2,
       SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 1},
      {"a stick on a face row", 7, pad_axis(SDL_GAMEPAD_AXIS_RIGHTX, 30000), 0, 0, 0},
      {"another gamepad", 6, pad_button(SDL_GAMEPAD_BUTTON_EAST, kPad + 1), 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A row may start out on the very input its case sends, and then the label would look right
    // even if nothing had been bound.
    launcher_binds_set_pad_button(m, 1, c.row, 0, 0, 0);
    const std::string before = m->pad_labels[0][c.row];
    launcher_model_begin_pad_capture(m, c.row);
    // Refused inputs are kept from ImGui as well while the capture waits.
    EXPECT_FALSE(route(c.event));
    EXPECT_EQ(m->capture_active, c.kind == 0);
    EXPECT_EQ(std::string(m->pad_labels[0][c.row]), c.kind ? pad_label(c.kind, c.index, c.direction) : before);
    // The refused cases leave their capture open, so it is closed before the next one begins.
    launcher_model_cancel_capture(m);
  }
  // Waiting for release binds nothing; a pad no slot holds is at rest.
  launcher_model_begin_pad_capture(m, 6);
  m->capture_wait_release = 1;
  // This press only ends the wait: the flag drops to 0 and the row stays unbound. The same press
  // sent again is the one that binds.
  route(pad_button(SDL_GAMEPAD_BUTTON_EAST));
  EXPECT_EQ(m->capture_active, 1);
  EXPECT_EQ(m->capture_wait_release, 0);
  route(pad_button(SDL_GAMEPAD_BUTTON_EAST));
  EXPECT_EQ(std::string(m->pad_labels[0][6]), pad_label(1, SDL_GAMEPAD_BUTTON_EAST, 0));
}

TEST_F(CaptureRouting, MapAllMovesOnAfterEachInput) {
  launcher_model_begin_map_all(m);
  route(key_down(SDL_SCANCODE_W));
  EXPECT_EQ(m->capture_button, 1);
  // Holding W down would otherwise run it through one row after another.
  route(key_down(SDL_SCANCODE_W, true));  // repeats are ignored while mapping all
  EXPECT_EQ(m->capture_button, 1);
  route(key_down(SDL_SCANCODE_BACKSPACE));
  EXPECT_EQ(m->capture_button, 2);
  EXPECT_STREQ(m->key_labels[0][0], "W");
}

TEST_F(CaptureRouting, HostShortcutsTakePadCodes) {
  // A button is stored as its number plus 1, so north, 3, gives 4. An axis is stored as 100 + 2 *
  // axis, plus 1 for the positive direction: right trigger, 5, gives 111 and left stick X pushed
  // negative gives 100.
  const struct {
    SDL_Event event;
    int code;  // -1: not taken
  } cases[] = {{pad_button(SDL_GAMEPAD_BUTTON_NORTH, 77), SDL_GAMEPAD_BUTTON_NORTH + 1},
               {pad_axis(SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 25000, 77), 100 + 2 * SDL_GAMEPAD_AXIS_RIGHT_TRIGGER + 1},
               {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, -25000, 77), 100},
               {pad_axis(SDL_GAMEPAD_AXIS_LEFTX, -19999, 77), -1},
               {pad_button(SDL_GAMEPAD_BUTTON_BACK, 77), -1}};
  for (const auto& c : cases) {
    // Set back to none each time; otherwise the refused cases would find the code left by the case
    // before them.
    m->settings_block.assist_pads[1] = -1;
    launcher_model_begin_assist_capture(m, 1, 1);
    route(c.event);
    EXPECT_EQ(m->settings_block.assist_pads[1], c.code);
    EXPECT_EQ(m->capture_active, c.code < 0);
    launcher_model_cancel_capture(m);
  }
  launcher_model_begin_assist_capture(m, 0, 0);
  route(key_down(SDL_SCANCODE_TAB));
  EXPECT_EQ(m->settings_block.assist_keys[0], SDL_SCANCODE_TAB);
  // After a button capture that allowed the mouse, a mouse button is the
  // shortcut's key, never a player's row.
  launcher_model_begin_capture(m, 1);
  launcher_model_cancel_capture(m);
  const std::string keybinds = read("keybinds.ini");
  launcher_model_begin_assist_capture(m, 1, 0);
  SDL_Event click{};
  click.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
  click.button.button = 3;
  route(click);
  // Mouse button 3 becomes 512 + 3. SDL's scancodes stay below 512, so it cannot be mistaken for a
  // key.
  EXPECT_EQ(m->settings_block.assist_keys[1], 515);
  EXPECT_EQ(read("keybinds.ini"), keybinds);
}

}  // namespace
