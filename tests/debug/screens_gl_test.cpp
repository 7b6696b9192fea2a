// The screen commands on the OpenGL road (SDL's offscreen driver, scale 2)
// with a small scene drawn by GL: the VRAM word texture read back by
// gl_fbo_peek, which vram_peek matches once the CPU copy is synchronised,
// the picture at the renderer's scale, the present shot that the next
// present writes, and the presentation ring and the VRAM comparison of the
// renderer diagnostics; the host presenting frames on the OpenGL road fills
// the presentation ring that present_ring reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "gl_test_context.h"
#include "host/frame/present.h"
#include "host/frame/runtime_diag.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/screenshot_handshake.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/presentation/gl_present.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_readout.h"
#include "support/json_check.h"

namespace {

using debug_fixture::serve;

// The "hex" member of a peek reply as words.
std::vector<uint16_t> hex_words(const std::string& reply) {
  std::vector<uint16_t> words;
  const size_t at = reply.find("\"hex\":\"");
  if (at == std::string::npos) return words;
  for (size_t i = at + 7; i + 4 <= reply.size() && reply[i] != '"'; i += 4)
    words.push_back(uint16_t(std::stoul(reply.substr(i, 4), nullptr, 16)));
  return words;
}

class DebugScreensGl : public GlTest {
 protected:
  DebugScreensGl() : GlTest(2) {}
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    gpu_write_gp1(0x08000001);  // 320 x 240, 15-bit
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x03000000);
    gl_test::gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u, 0xE5000000});
    gl_test::gp0({0x02FF0000, 0x00000000, 0x00200040});              // blue fill, 64 x 32 at (0, 0)
    gl_test::gp0({0x2000FF00, 0x00000008, 0x00000048, 0x00400008});  // green triangle over it
  }
};

TEST_F(DebugScreensGl, PeeksReadTheScaledTarget) {
  const std::string line = R"({"cmd":"gl_fbo_peek","id":1,"x":0,"y":0,"w":64,"h":64})";
  const std::string ahead = serve(line).text;
  ASSERT_EQ(ahead.rfind("{\"id\":1,\"ok\":true,\"x\":0,\"y\":0,\"w\":64,\"h\":64,\"gpu_dirty\":1,", 0), 0u)
      << ahead.substr(0, 200);
  const std::vector<uint16_t> gl = hex_words(ahead);
  ASSERT_EQ(gl.size(), 64u * 64u);
  EXPECT_EQ(gl, gl_test::target_words(0, 0, 64, 64));
  EXPECT_EQ(gl[2 * 64 + 10], gl_test::rgb15(0, 31, 0));  // the triangle, only in GL so far
  EXPECT_EQ(gl[40 * 64 + 60], 0);
  EXPECT_EQ(gpu_get_vram()[2 * 1024 + 10], 0);  // the CPU copy is untouched

  gl_renderer_sync_cpu();
  const std::string synced = serve(line).text;
  EXPECT_NE(synced.find("\"gpu_dirty\":0,"), std::string::npos) << synced.substr(0, 200);
  EXPECT_EQ(hex_words(synced), gl);
  EXPECT_EQ(hex_words(serve(R"({"cmd":"vram_peek","id":2,"x":0,"y":0,"w":64,"h":64})").text), gl);

  const struct {
    const char* line;
    bool ok;
  } edges[] = {
      {R"({"cmd":"gl_fbo_peek","id":3,"x":896,"y":0,"w":128})", true},  // ends at x = 1024
      {R"({"cmd":"gl_fbo_peek","id":3,"x":897,"y":0,"w":128})", false},
      {R"({"cmd":"gl_fbo_peek","id":3,"x":0,"y":511,"h":2})", false},
  };
  for (const auto& e : edges)
    EXPECT_EQ(serve(e.line).text.find("\"ok\":true") != std::string::npos, e.ok) << e.line;
}

TEST_F(DebugScreensGl, TheHiresPictureIsTheDisplay) {
  const std::string name = "screens_gl_" + std::to_string(getpid()) + ".png";
  const std::string reply = serve(R"({"cmd":"screenshot_hires","id":1,"path":")" + name + "\"}").text;
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(name.c_str(), &w, &h, &n, 3);
  std::filesystem::remove(name);
  ASSERT_NE(px, nullptr) << reply;
  // The CPU copy the renderer converts stays at scale 1, so the picture
  // falls back to the display's own size.
  EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"path\":\"" + name + "\",\"width\":320,\"height\":240,\"scale\":1}\n");
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  size_t differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3];
      gpu_display_pixel_rgb(&d, x, y, &rgb[0], &rgb[1], &rgb[2]);
      differ += (abs(px[(y * w + x) * 3 + 1] - rgb[1]) > 8);
    }
  EXPECT_EQ(differ, 0u);
  EXPECT_GE(px[(2 * w + 10) * 3 + 1], 0xF8);  // the GL triangle, read back
  stbi_image_free(px);
}

TEST_F(DebugScreensGl, PresentShotIsWrittenByTheNextPresent) {
  // The presenter's hooks as the host hands them over.
  GlPresentHostHooks hooks{};
  hooks.shot_take = present_shot_take;
  hooks.shot_done = present_shot_done;
  gl_present_set_host_hooks(&hooks);
  const std::string name = "screens_gl_present_" + std::to_string(getpid()) + ".png";
  const uint32_t seq = present_shot_seq();
  EXPECT_EQ(serve(R"({"cmd":"present_shot","id":1,"path":")" + name + "\"}").text,
            "{\"id\":1,\"ok\":true,\"path\":\"" + name + "\",\"staged\":true,\"seq\":" + std::to_string(seq) + "}\n");
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(serve(R"({"cmd":"present_shot_seq","id":2})").text,
            "{\"id\":2,\"ok\":true,\"seq\":" + std::to_string(seq + 1) + ",\"wrote\":1}\n");
  gl_present_set_host_hooks(nullptr);
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load(name.c_str(), &w, &h, &n, 3);
  std::filesystem::remove(name);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 320);  // the window
  EXPECT_EQ(h, 240);
  const stbi_uc* blue = px + (28 * w + 60) * 3;  // the fill beside the triangle
  EXPECT_GT(blue[2], 0xC0);
  EXPECT_LT(blue[0], 0x40);
  const stbi_uc* green = px + (20 * w + 40) * 3;
  EXPECT_GT(green[1], 0xC0);
  EXPECT_LT(green[2], 0x40);
  stbi_image_free(px);
}

TEST_F(DebugScreensGl, PresentationRingAndVramComparison) {
  for (uint32_t i = 0; i < 3; ++i) {  // a changed picture each time, so that each present draws
    gl_test::gp0({0x02000000 | (i + 1) * 0x10, (i * 8) << 16, 0x00080008});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  }
  const std::string one = serve(R"({"cmd":"gl_present_ring","id":1,"n":0})").text;
  EXPECT_TRUE(test_support::valid_json(one)) << one.substr(0, 300);
  EXPECT_EQ(debug_fixture::count_of(one, ",\"vram\","), 1u) << one.substr(0, 300);
  const std::string all = serve(R"({"cmd":"gl_present_ring","id":2,"n":100000})").text;
  EXPECT_TRUE(test_support::valid_json(all));
  const size_t events = debug_fixture::count_of(all, ",\"vram\",");
  EXPECT_GE(events, 3u) << all.substr(0, 300);
  EXPECT_LE(events, 8192u);

  // The renderer's coherence ring holds the fills it drew; records older
  // than frame_min are skipped, the total still reported.
  const uint64_t coherence = gl_renderer_coh_total();
  ASSERT_GT(coherence, 0u);
  const std::string coh = serve(R"({"cmd":"gl_coh_ring","id":4,"n":8192})").text;
  EXPECT_TRUE(test_support::valid_json(coh)) << coh.substr(0, 300);
  EXPECT_GE(debug_fixture::count_of(coh, ",\"fill\","), 3u) << coh.substr(0, 300);
  EXPECT_EQ(serve(R"({"cmd":"gl_coh_ring","id":5,"frame_min":100})").text,
            "{\"id\":5,\"ok\":true,\"total\":" + std::to_string(coherence) + ",\"events\":[]}\n");

  // A word changed in the CPU copy only differs from the GL image.
  gl_renderer_sync_cpu();
  gpu_get_vram()[100 * 1024 + 200] ^= 0x7FFF;
  const std::string diff = serve(R"({"cmd":"gl_vram_diff","id":3})").text;
  EXPECT_TRUE(test_support::valid_json(diff)) << diff;
  EXPECT_EQ(diff.rfind("{\"id\":3,\"ok\":true,\"mismatches\":1,\"bbox\":[200,100,200,100],", 0), 0u) << diff;
}

TEST_F(DebugScreensGl, PresentRingHoldsTheHostsPresentedFrames) {
  const HostPresentRoads saved = g_host_present_roads;
  g_host_present_roads = HostPresentRoads{};
  g_host_present_roads.gl_ready = 1;
  g_host_present_roads.netplay_dual_raster_allowed = 1;
  const uint64_t first = present_ring_total();
  for (uint32_t i = 0; i < 3; ++i) {
    gl_test::gp0({0x02000000 | (i + 1) * 0x10, (i * 8) << 16, 0x00080008});
    EXPECT_EQ(host_present_frame(), 1);
  }
  g_host_present_roads = saved;
  const uint64_t total = present_ring_total();
  ASSERT_EQ(total, first + 3);

  // The GL road's canonical pictures, the newest record alone for n 0.
  const std::string one = serve(R"({"cmd":"present_ring","id":1,"n":0})").text;
  EXPECT_TRUE(test_support::valid_json(one)) << one.substr(0, 300);
  EXPECT_EQ(debug_fixture::count_of(one, "\"canonical\",320,240,320,"), 1u) << one.substr(0, 300);
  EXPECT_NE(one.find("\"events\":[[" + std::to_string(total - 1) + ","), std::string::npos) << one.substr(0, 300);
  const std::string all = serve(R"({"cmd":"present_ring","id":2,"n":10000})").text;
  EXPECT_TRUE(test_support::valid_json(all)) << all.substr(0, 300);
  EXPECT_EQ(debug_fixture::count_of(all, "],["), size_t(std::min<uint64_t>(total, 4096)) - 1) << all.substr(0, 300);
  EXPECT_GE(debug_fixture::count_of(all, "\"canonical\",320,240,320,"), 3u) << all.substr(0, 300);
}

}  // namespace
