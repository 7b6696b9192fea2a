// Host helpers: the launcher's input source for a device setting, absolute
// paths and the frame-hook list.
#include <gtest/gtest.h>

#include "runtime/disc/boot/host_helpers.h"

namespace {

TEST(HostHelpers, LauncherSourceFromDevice) {
  struct Case {
    const char* device;
    int source;
  } cases[] = {
      {" \tKeyboard \r\n", 1}, {"keyboard", 1}, {"", 0},         {" \v\f ", 0},   {"NONE", 0},
      {"none ", 0},            {"gamepad", 2},  {"Xbox Pad", 2}, {"keyboards", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(CorvaneV4::launcher_source_from_device(c.device), c.source);
  }
}

TEST(HostHelpers, HostAbsolute) {
  std::error_code ec = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(CorvaneV4::host_absolute("/a/../b", ec), std::filesystem::path("/a/../b"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(CorvaneV4::host_absolute("x/y", ec), std::filesystem::current_path() / "x/y");
  EXPECT_FALSE(ec);
}

int g_calls[2];
void hook_a() { ++g_calls[0]; }
void hook_b() {
  // Runs after hook_a in the same frame: registration order.
  EXPECT_EQ(g_calls[0], g_calls[1] * 2 + 2);
  ++g_calls[1];
}

TEST(HostHelpers, FrameHooksRunInOrderAndAsOftenAsRegistered) {
  mod_frame_hooks_run();  // nothing registered yet
  mod_register_frame_hook(nullptr);
  mod_register_frame_hook(hook_a);
  mod_register_frame_hook(hook_a);
  mod_register_frame_hook(hook_b);
  mod_frame_hooks_run();
  mod_frame_hooks_run();
  EXPECT_EQ(g_calls[0], 4);
  EXPECT_EQ(g_calls[1], 2);
}

}  // namespace
