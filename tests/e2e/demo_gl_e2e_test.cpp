// The demo from its disc through the guest harness on the OpenGL backend,
// with a context on SDL's offscreen driver and the e2e test's pad script:
// - in dual raster (every primitive drawn by the software rasteriser into
//   the CPU copy as well) the GL image read from the scaled target agrees
//   with the CPU copy at VBlanks 60, 140 and 220, at scales 1 and 2, within
//   the tolerances of the differential test;
// - in the normal GL-authoritative mode the demo reaches its milestones
//   (card saved and loaded, stream intact, the sprite moved by the pad),
//   and the frames read back with gl_renderer_sync_cpu are written as
//   e2e_gl_frame_<vblank>.png in the working folder for a person to look
//   at;
// - on the settings the program starts with (its renderer, scale and
//   dithering, where the harness's GPU leaves dithering off) the frames
//   show the demo's picture dithered: against the same frames without
//   dithering many pixels differ, none by more than one step of a channel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/user_settings.h"
#include "demo_pad_script.h"
#include "guest_harness.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/startup_state.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_compare.h"
#include "render/gl/gl_test_context.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/spu/spu.h"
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
  bool program_defaults = false;  // the program's dithering, not the harness's GPU's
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
  if (s_run->program_defaults) gpu_dithering_set(HostRuntimeSettings{}.dithering ? 1 : 0);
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
  gpu_dithering_set(0);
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

// The checked frames of a GL-authoritative run, made in a fresh process (a
// process stops its guest only once).
struct CheckedFrames {
  int vblanks;
  int widths[std::size(kChecked)];
  uint16_t pixels[std::size(kChecked)][320 * kLines];
  char error[128];
};

bool checked_frames(CheckedFrames& out, bool program_defaults, int scale) {
  return guest::run_in_child(&out, sizeof out, [&](void* record) {
    CheckedFrames& r = *static_cast<CheckedFrames*>(record);
    GlDemoRun run;
    run.program_defaults = program_defaults;
    run_demo(run, scale);
    std::snprintf(r.error, sizeof r.error, "%s", run.error.c_str());
    r.vblanks = run.vblanks;
    for (size_t i = 0; i < std::size(kChecked); ++i) {
      const std::vector<uint16_t>& f = run.frames[kChecked[i]];
      r.widths[i] = run.widths[kChecked[i]];
      if (f.size() == std::size(r.pixels[i])) std::copy(f.begin(), f.end(), r.pixels[i]);
    }
  });
}

TEST(DemoGl, TheProgramsDefaultSettingsDrawTheDitheredPicture) {
  const HostRuntimeSettings program{};
  ASSERT_EQ(program.renderer, HOST_RENDERER_OPENGL);
  auto plain = std::make_unique<CheckedFrames>(), defaults = std::make_unique<CheckedFrames>();
  ASSERT_TRUE(checked_frames(*plain, false, 1));
  ASSERT_TRUE(checked_frames(*defaults, true, CorvaneV4::UserSettings{}.supersampling.value));
  ASSERT_STREQ(plain->error, "");
  ASSERT_STREQ(defaults->error, "");
  EXPECT_EQ(defaults->vblanks, kVblanks);
  for (size_t k = 0; k < std::size(kChecked); ++k) {
    const int n = kChecked[k];
    ASSERT_EQ(defaults->widths[k], 320) << n;
    ASSERT_EQ(plain->widths[k], 320) << n;
    const uint16_t* d = defaults->pixels[k];
    const uint16_t* p = plain->pixels[k];
    write_png("e2e_gl_default_" + std::to_string(n) + ".png", std::vector<uint16_t>(d, d + 320 * kLines), 320,
              kLines);
    size_t dithered = 0, beyond = 0;
    for (size_t i = 0; i < size_t(320 * kLines); ++i) {
      if (d[i] == p[i]) continue;
      ++dithered;
      for (int shift : {0, 5, 10}) beyond += std::abs(int(d[i] >> shift & 31) - int(p[i] >> shift & 31)) > 1;
    }
    printf("VBlank %d on the default settings: %zu of %d pixels dithered\n", n, dithered, 320 * kLines);
    EXPECT_GT(dithered, size_t(320 * kLines) / 10) << "VBlank " << n;
    EXPECT_EQ(beyond, 0u) << "VBlank " << n;
  }
}
