// Shared set-up of the host input tests (see input_fixture.h).
#include "host/input_fixture.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>

#include "host/input/button_map.h"
#include "host/input/keybinds.h"
#include "host/input/player_input.h"
#include "host/runtime/mod_policy.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/devices/sio/sio_internal.h"
#include "support/temp_path.h"

namespace input_test {

// The input module reads this array through test_keyboard, so a test changes held keys by writing
// here. InputTest::SetUp clears it before each test.
uint8_t g_keys[512];
uint32_t g_ticks;

namespace {

const uint8_t* test_keyboard(int* count) {
  *count = 512;
  return g_keys;
}
uint32_t test_ticks() { return g_ticks; }

// SDL is started once for the whole test program, not per test. The driver hint has to come before
// SDL_Init, which picks the video driver.
class SdlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override { SDL_Quit(); }
};

// This runs during static initialisation, ahead of the tests; GoogleTest takes ownership of the
// environment and deletes it.
const auto* const s_env = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

}  // namespace

void InputTest::SetUp() {
  memset(g_keys, 0, sizeof g_keys);
  g_ticks = 100000;
  psx_input_set_keyboard_source(test_keyboard);
  psx_input_set_tick_source(test_ticks);
  unsetenv("PSX_DEV_INPUT");
  psx_input_reset_module();
  psx_input_set_player_count(2);
  psx_input_set_sticks_drive_buttons(0);
  psx_input_set_anti_deadzone(0);
  psx_keybinds_reset_all();
  psx_input_reset_mappings();
  host_mod_policy_reset();
  sio_init();
}

void InputTest::TearDown() {
  psx_input_reset_module();
  psx_input_set_keyboard_source(nullptr);
  psx_input_set_tick_source(nullptr);
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

// The directory is made on first use and then reused, so repeated calls in a test give the same
// path. mkdtemp replaces the X's in place, hence the writable buffer.
std::string InputTest::temp_dir() {
  if (dir_.empty()) {
    std::string pattern = test_support::temp_path("corvane-input-XXXXXX");
    dir_ = mkdtemp(pattern.data());
  }
  return dir_;
}

// A negative request means none is pending. A pending 0 wins over a pad that is currently analog,
// so the result is false.
bool pad_wants_analog(int port) {
  const psx_sio::PadRecord& r = psx_sio::g_pad.pads[port];
  return r.requested >= 0 ? r.requested == 1 : r.analog != 0;
}

}  // namespace input_test
