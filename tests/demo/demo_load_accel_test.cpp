// Load acceleration on the demo disc: with a mod's choice of 8x and 6
// release frames, the frames of the demo's STREAM.BIN read are accelerated
// from the fourth consecutive loading frame on, and the read still checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "guest_harness.h"
#include "host/frame/speed_control.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/mod_settings.h"
#include "host/runtime/runtime_settings.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "runtime/gpu/gpu_vblank.h"

namespace {

namespace fs = std::filesystem;

struct Frame {
  bool loading, accelerated;
};
std::vector<Frame> s_frames;

void on_vblank() {
  const bool loading = fntrace_is_game_started() && cdrom_load_in_progress();
  const HostSpeedFrame f = host_speed_frame_live(false);
  s_frames.push_back({loading, f.accelerated});
  if (guest::console().find("demo: stream ok") != std::string::npos || s_frames.size() > 3000) psx_request_stop();
}

uint32_t exe_entry(const char* path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> head(0x14);
  f.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  return uint32_t(head[0x10]) | uint32_t(head[0x11]) << 8 | uint32_t(head[0x12]) << 16 | uint32_t(head[0x13]) << 24;
}

TEST(DemoLoadAcceleration, StreamReadIsAcceleratedFromItsFourthLoadingFrame) {
  host_runtime_settings_reset();
  host_mod_policy_reset();
  ASSERT_EQ(psx_mod_set_load_acceleration(8, 6), 1);

  PsxCpuContext ctx;
  std::string error;
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  sio_init();
  sio_connect_pad(0);
  sio_set_pad_state_slot(0, 0xFFFF);
  const fs::path cards = fs::current_path() / "demo_load_accel_cards";
  fs::remove_all(cards);
  fs::create_directories(cards);
  memcard_init(cards.string().c_str());
  ASSERT_TRUE(guest::insert_disc(DEMO_DISC, error)) << error;
  // The game starts at the demo's entry, as game.toml's entry names it.
  fntrace_set_game_range(exe_entry(DEMO_EXE), 0);
  gpu_set_vblank_callback(on_vblank);
  const uint64_t before = g_turbo_loads_frames;
  EXPECT_EQ(guest::run_from_reset(ctx), PSX_SCHED_END_STOP) << guest::console();
  gpu_set_vblank_callback(nullptr);
  // The card writer may still be saving; what it leaves goes with the folder.
  memcard_flush_all();
  std::error_code ec;
  fs::remove_all(cards, ec);

  EXPECT_NE(guest::console().find("demo: stream ok (48 sectors)"), std::string::npos) << guest::console();
  // The first run of four loading frames after the game started: the first
  // three are not accelerated, the fourth is.
  size_t streak = 0, fourth = 0;
  for (size_t i = 0; i < s_frames.size() && !fourth; ++i) {
    streak = s_frames[i].loading ? streak + 1 : 0;
    if (streak < 4) {
      EXPECT_FALSE(s_frames[i].accelerated && s_frames[i].loading) << "frame " << i;
    }
    if (streak == 4) fourth = i;
  }
  ASSERT_NE(fourth, 0u) << "no four-frame load";
  EXPECT_TRUE(s_frames[fourth].accelerated);
  EXPECT_GT(g_turbo_loads_frames, before);
}

}  // namespace
