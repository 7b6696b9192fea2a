// The frames program's run with a window, up to the guest's start: the test
// ROM as the BIOS, the program side-loaded, an 800-pixel-wide window without
// vsync on SDL's offscreen video driver and its dummy audio driver.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "guest_harness.h"
#include "host/frame/present.h"
#include "host/run/device_bringup.h"
#include "host/runtime/runtime_settings.h"

inline void bring_up_window_run(PsxCpuContext& ctx, HostStartupState& state, const std::filesystem::path& dir) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
  setenv("SDL_AUDIO_DRIVER", "dummy", 1);
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  state.memcard_dir = dir.string();
  HostRuntimeSettings& rt = host_runtime_settings();
  rt.window_width = 800;
  rt.window_width_chosen = true;
  rt.vsync_mode = 0;
  ASSERT_EQ(host_bring_up_devices(&state), -1);
  ASSERT_EQ(host_bring_up_window(&state, nullptr), -1);
  ASSERT_NE(g_host_present_target.window, nullptr);
}
