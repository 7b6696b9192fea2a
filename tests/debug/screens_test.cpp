// The screen commands on the software renderer, over loopback, with the
// display the display guest program left (640 × 480 interlaced, a filled
// rectangle): pictures that decode to the GPU's own pixels, the display
// ring's pictures and VRAM copies, VRAM peeks, the errors of the roads this
// machine lacks, and the present shot handed over as an open file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "debug/debug_server.h"
#include "debug/frame_recorder.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "host/runtime/screenshot_handshake.h"
#include "host/startup/startup_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"

extern "C" uint64_t s_frame_count;

namespace {

using debug_fixture::serve;
using debug_fixture::error;

// A file of the test's own in the working folder, removed afterwards.
struct Output {
  explicit Output(const std::string& suffix)
      : name("screens_" + std::to_string(getpid()) + "_" + suffix) {}
  ~Output() { std::filesystem::remove(name); }
  std::string bytes() const {
    std::ifstream f(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::string name;
};

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

Picture decode(const std::string& path) {
  Picture p;
  int n = 0;
  if (stbi_uc* px = stbi_load(path.c_str(), &p.w, &p.h, &n, 3)) {
    p.rgb.assign(px, px + size_t(p.w) * p.h * 3);
    stbi_image_free(px);
  }
  return p;
}

class DebugScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
    ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
    guest::run_from_reset(ctx);
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    debug_frame_recorder_reset_for_tests();
    debug_server_set_cpu(&ctx);
    gpu_get_display_info(&display);
    s_frame_count = 0;
  }
  void TearDown() override {
    debug_server_set_cpu(nullptr);
    debug_frame_recorder_reset_for_tests();
    unsetenv("PSX_DISPLAY_RING");
  }
  PsxCpuContext ctx;
  GpuDisplayInfo display;
};

TEST_F(DebugScreens, ScreenshotIsTheDisplayAsTheGpuSeesIt) {
  const std::string r = serve(R"({"cmd":"screenshot","id":1})").text;
  const std::string height = std::to_string(display.height);
  EXPECT_EQ(r, "{\"id\":1,\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":640,\"height\":" + height + "}\n");
  const Picture p = decode("psx_screenshot.png");
  std::filesystem::remove("psx_screenshot.png");
  ASSERT_EQ(p.w, 640);
  ASSERT_EQ(p.h, display.height);
  size_t differ = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      uint8_t rgb[3];
      gpu_display_pixel_rgb(&display, x, y, &rgb[0], &rgb[1], &rgb[2]);
      differ += memcmp(&p.rgb[(size_t(y) * p.w + x) * 3], rgb, 3) != 0;
    }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(p.rgb[(size_t(8) * 640 + 16) * 3], 0xF8);  // the red rectangle

  Output file("file.png");
  EXPECT_EQ(serve(R"({"cmd":"screenshot_file","id":2,"path":")" + file.name + "\"}").text,
            "{\"id\":2,\"ok\":true,\"path\":\"" + file.name + "\",\"width\":640,\"height\":" + height + "}\n");
  EXPECT_EQ(serve(R"({"cmd":"screenshot_file","id":2,"path":"../x.png"})").text,
            error(2, "path outside the debug output folder"));
  Output hires("hires.png");
  const std::string h = serve(R"({"cmd":"screenshot_hires","id":3,"path":")" + hires.name + "\"}").text;
  EXPECT_EQ(h, "{\"id\":3,\"ok\":true,\"path\":\"" + hires.name + "\",\"width\":640,\"height\":" + height +
                   ",\"scale\":1}\n");
  const Picture hp = decode(hires.name);
  EXPECT_EQ(hp.w, 640);
  EXPECT_EQ(hp.h, display.height);
  EXPECT_GE(hp.rgb[(size_t(8) * 640 + 16) * 3], 0xF8);  // the renderer's own conversion of the red
}

TEST_F(DebugScreens, TheDisplayRingsPictures) {
  setenv("PSX_DISPLAY_RING", "1", 1);
  s_frame_count = 70;
  debug_server_record_frame();  // frame 70 in slot 6
  Output ring("ring.png"), aux("aux.bin");
  EXPECT_EQ(serve(R"({"cmd":"display_ring_get","id":1,"frame":70,"path":")" + ring.name + "\"}").text,
            "{\"id\":1,\"ok\":true,\"frame\":70,\"path\":\"" + ring.name + "\",\"width\":640,\"height\":256}\n");
  const Picture p = decode(ring.name);
  EXPECT_EQ(p.w, 640);
  EXPECT_EQ(p.h, 256);
  EXPECT_EQ(serve(R"({"cmd":"display_ring_aux","id":2,"frame":70,"path":")" + aux.name + "\"}").text,
            "{\"id\":2,\"ok\":true,\"frame\":70,\"path\":\"" + aux.name + "\",\"vram_words\":524288}\n");
  const std::string words = aux.bytes();
  ASSERT_EQ(words.size(), 1048576u);
  EXPECT_EQ(memcmp(words.data(), gpu_get_vram(), words.size()), 0);

  s_frame_count = 134;  // the same slot
  debug_server_record_frame();
  const struct {
    std::string line;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"display_ring_get","id":3,"frame":70,"path":"x.png"})", error(3, "frame not in display ring")},
      {R"({"cmd":"display_ring_get","id":3,"path":"x.png"})", error(3, "missing frame")},
      {R"({"cmd":"display_ring_get","id":3,"frame":134})", error(3, "missing path")},
      {R"({"cmd":"native_display_ring_get","id":3,"frame":134,"path":"x.png"})",
       error(3, "native phase not in display ring")},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.line).text, c.reply) << c.line;
  EXPECT_FALSE(std::filesystem::exists("x.png"));
}

TEST_F(DebugScreens, RingCommandsBeforeTheRingExists) {
  EXPECT_EQ(serve(R"({"cmd":"display_ring_aux","id":1,"frame":3,"path":"x.bin"})").text,
            error(1, "display ring not started"));
}

TEST_F(DebugScreens, BuffersPeeksAndTheRoadsThisMachineLacks) {
  Output buffer("buffer.png");
  EXPECT_EQ(serve(R"({"cmd":"dump_buffer","id":1,"x":16,"y":8,"width":32,"height":16,"path":")" + buffer.name + "\"}").text,
            "{\"id\":1,\"ok\":true,\"path\":\"" + buffer.name + "\",\"x\":16,\"y\":8,\"width\":32,\"height\":16}\n");
  const Picture p = decode(buffer.name);
  ASSERT_EQ(p.w, 32);
  EXPECT_EQ(p.rgb[0], 0xF8);
  const struct {
    const char* line;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"dump_buffer","id":2,"x":1000,"width":32})", error(2, "VRAM region is out of bounds")},
      {R"({"cmd":"dump_buffer","id":2,"y":400,"height":200})", error(2, "VRAM region is out of bounds")},
      {R"({"cmd":"wide_shot","id":3})", error(3, "native-wide not engaged (extra=0; need a wide game frame)")},
      {R"({"cmd":"wide_full","id":4})", error(4, "no wide surface (SW backend? native-wide engaged?)")},
      {R"({"cmd":"gl_fbo_peek","id":5})", error(5, "GL pipeline inactive or rect out of range")},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.line).text, c.reply) << c.line;

  const std::string peek = serve(R"({"cmd":"vram_peek","id":6,"x":15,"y":8,"w":300})").text;
  const size_t at = peek.find("\"hex\":\"");
  ASSERT_NE(at, std::string::npos) << peek;
  EXPECT_EQ(peek.rfind("{\"id\":6,\"ok\":true,\"x\":15,\"y\":8,\"w\":128,\"h\":1,", 0), 0u) << peek;
  const std::string hex = peek.substr(at + 7, peek.find('"', at + 7) - at - 7);
  ASSERT_EQ(hex.size(), 128u * 4);
  char word[5];
  snprintf(word, sizeof word, "%04x", gpu_vram_peek(16, 8));
  EXPECT_EQ(hex.substr(4, 4), word);
}

TEST_F(DebugScreens, PresentShotHandsOverItsOpenFile) {
  g_host_headless = 1;
  EXPECT_EQ(serve(R"({"cmd":"present_shot","id":1,"path":"never.png"})").text,
            error(1, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)"));
  EXPECT_FALSE(std::filesystem::exists("never.png"));
  g_host_headless = 0;

  Output shot("present.png");
  const uint32_t seq = present_shot_seq();
  EXPECT_EQ(serve(R"({"cmd":"present_shot","id":2,"path":")" + shot.name + "\"}").text,
            "{\"id\":2,\"ok\":true,\"path\":\"" + shot.name + "\",\"staged\":true,\"seq\":" + std::to_string(seq) +
                "}\n");
  char taken[HOST_SHOT_PATH_MAX + 1];
  ASSERT_EQ(present_shot_take(taken, sizeof taken), 1);
  EXPECT_EQ(std::string(taken).rfind("/proc/self/fd/", 0), 0u) << taken;
  FILE* f = fopen(taken, "wb");  // the presenter writes the file it was handed
  ASSERT_NE(f, nullptr);
  fputs("picture", f);
  fclose(f);
  present_shot_done(1);
  EXPECT_EQ(shot.bytes(), "picture");
  EXPECT_EQ(serve(R"({"cmd":"present_shot_seq","id":3})").text,
            "{\"id\":3,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}\n");
}

}  // namespace
