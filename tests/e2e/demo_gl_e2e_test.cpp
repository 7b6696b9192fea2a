// The demo from its disc through the guest harness on the OpenGL backend,
// with a context on SDL's offscreen driver and the e2e test's pad script:
// - in dual raster (every primitive drawn by the software rasteriser into
//   the CPU copy as well) the GL image read from the scaled target agrees
//   with the CPU copy at VBlanks 60, 140 and 220, at scales 1 and 2, within
//   the tolerances of the differential test;
// - in the normal GL-authoritative mode the demo reaches its milestones
//   (card saved and loaded, stream intact, the sprite moved by the pad),
//   and the frames read back with gl_renderer_sync_cpu are written as
//   e2e_gl_frame_<vblank>.png next to the test binary for a person to look
//   at.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "demo_pad_script.h"
#include "guest_harness.h"
#include "render/gl/gl_coherence.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_compare.h"
#include "render/gl/gl_test_context.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/pad.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

constexpr int kVblanks = 240, kLines = 240;
const int kChecked[] = {60, 140, 220};

struct GlDemoRun {
  bool dual = false;
  int vblanks = 0;
  std::map<int, gl_test::Diff> diffs;             // dual raster: GL image against the CPU copy
  std::map<int, std::vector<uint16_t>> frames;    // GL-authoritative: the synced display
  std::map<int, int> widths;
  std::string error;
};

GlDemoRun* s_run = nullptr;
std::vector<int16_t> s_audio(2 * 735);

std::vector<uint16_t> cpu_picture(const GpuDisplayInfo& d) {
  std::vector<uint16_t> p(size_t(d.width) * kLines);
  const uint16_t* vram = gpu_get_vram_ptr();
  for (int y = 0; y < kLines; ++y)
    for (int x = 0; x < d.width; ++x) p[size_t(y) * d.width + x] = vram[((d.vram_y + y) & 511) * 1024 + ((d.vram_x + x) & 1023)];
  return p;
}

void on_vblank() {
  const int n = ++s_run->vblanks;
  spu_render(s_audio.data(), 735);
  for (int checked : kChecked)
    if (n == checked) {
      GpuDisplayInfo d;
      gpu_get_display_info(&d);
      s_run->widths[n] = d.width;
      if (s_run->dual) {
        const std::vector<uint16_t> gl = gl_test::target_words(d.vram_x, d.vram_y, d.width, kLines);
        const std::vector<uint16_t> cpu = cpu_picture(d);
        s_run->diffs[n] = gl_test::compare(cpu.data(), gl.data(), d.width, kLines, gl_test::kShaded);
      } else {
        gl_renderer_sync_cpu();
        s_run->frames[n] = cpu_picture(d);
      }
    }
  sio_set_pad_state(demo_script::pad_at(n));
  if (n >= kVblanks) psx_request_stop();
}

int s_scale = 1;

// Once the GPU exists: the raster at the run's scale and its authority,
// staged from the CPU copy.
void stage_raster() {
  gr_set_scale(s_scale);
  gl_raster_rebuild();
  gl_renderer_set_cpu_auth_dual(s_run->dual ? 1 : 0);
  gl_renderer_restage_vram_after_savestate();
  if (g_glr.scale != s_scale) s_run->error = "the raster is not at scale " + std::to_string(s_scale);
}

// One whole run; the console is the harness's afterwards.
void run_demo(GlDemoRun& run, int scale) {
  s_run = &run;
  s_scale = scale;
  SDL_Window* window = gl_test::open_window(nullptr, &run.error);
  if (!window) return;
  if (!gl_renderer_init_context(window)) {
    run.error = "no OpenGL context";
    gl_test::close_window(window);
    return;
  }
  gr_set_backend(GR_BACKEND_OPENGL);
  const std::filesystem::path cards =
      std::filesystem::current_path() / ("e2e_gl_cards_" + std::to_string(getpid()));
  std::filesystem::remove_all(cards);
  std::filesystem::create_directories(cards);
  PsxCpuContext* ctx = new PsxCpuContext;
  guest::run_disc(*ctx, TESTROM_ROM, "TESTROM", DEMO_CUE, cards.c_str(), on_vblank, stage_raster, run.error);
  std::filesystem::remove_all(cards);
  gl_renderer_set_cpu_auth_dual(0);
  gl_renderer_shutdown();
  gr_set_backend(GR_BACKEND_SOFTWARE);
  gl_test::close_window(window);
}

void write_png(const std::string& path, const std::vector<uint16_t>& p, int w, int h) {
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (size_t i = 0; i < p.size(); ++i) {
    rgb[3 * i] = uint8_t((p[i] & 31) << 3);
    rgb[3 * i + 1] = uint8_t(((p[i] >> 5) & 31) << 3);
    rgb[3 * i + 2] = uint8_t(((p[i] >> 10) & 31) << 3);
  }
  stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3);
}

void dual_raster_agrees(int scale) {
  GlDemoRun run;
  run.dual = true;
  run_demo(run, scale);
  ASSERT_TRUE(run.error.empty()) << run.error;
  EXPECT_EQ(run.vblanks, kVblanks) << guest::console();
  for (int n : kChecked) {
    ASSERT_TRUE(run.diffs.count(n)) << n;
    const gl_test::Diff& d = run.diffs[n];
    printf("demo at %dx, VBlank %d: %s\n", scale, n, gl_test::summary(d).c_str());
    EXPECT_EQ(d.bad, 0) << "VBlank " << n << ", CPU/GL:" << d.examples;
  }
}

}  // namespace

TEST(DemoGl, DualRasterAgreesWithTheCpuCopyAtScale1) { dual_raster_agrees(1); }
TEST(DemoGl, DualRasterAgreesWithTheCpuCopyAtScale2) { dual_raster_agrees(2); }

TEST(DemoGl, GlAuthoritativeRunReachesTheMilestones) {
  GlDemoRun run;
  run_demo(run, 1);
  ASSERT_TRUE(run.error.empty()) << run.error;
  const std::string console = guest::console();
  EXPECT_EQ(run.vblanks, kVblanks) << console;
  EXPECT_NE(console.find("demo: first frame"), std::string::npos) << console;
  EXPECT_EQ(console.find("FAIL"), std::string::npos) << console;
  EXPECT_NE(console.find("demo: card saved\ndemo: card loaded\n"), std::string::npos) << console;
  EXPECT_NE(console.find("demo: stream ok"), std::string::npos) << console;
  demo_script::expect_sprite_moved(guest::console_lines(), console);
  for (int n : kChecked) {
    ASSERT_TRUE(run.frames.count(n)) << n;
    write_png("e2e_gl_frame_" + std::to_string(n) + ".png", run.frames[n], run.widths[n], kLines);
    EXPECT_EQ(run.widths[n], 320);
  }
}
