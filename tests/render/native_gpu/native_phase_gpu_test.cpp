// Two consecutive native-work commits of a sprite with corner identities,
// moving between them, compiled through the compile entry: the three
// phases drawn on the CPU (reference mode, one, two and four row bands)
// and by the worker (phase targets read back into the geometry capture)
// agree in the 5-bit channels, and each is the sprite drawn where the
// test puts it (current position plus the offset times the phase weight).
#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commit_fixture.h"
#include "gl_test_context.h"
#include "presentation_fixture.h"
#include "render/native_gpu/compile/native_compile.h"
#include "render/native_gpu/compile/native_compile_source.h"
#include "render/native_gpu/diagnostics/native_compile_account.h"
#include "render/native_gpu/motion/native_geometry_capture.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_reference_pool.h"
#include "render/native_gpu/services/native_endpoints.h"
#include "render/native_gpu/services/native_services.h"
#include "render/native_gpu/services/native_services_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
using namespace commit_test;

namespace {

constexpr uint64_t kPeriod = 33868800 / 60;  // one presentation period at 60 Hz

class PhasesOfTwoCommits : public presentation_test::PresentationTest {
 protected:
  void SetUp() override {
    PresentationTest::SetUp();
    std::string error;
    ASSERT_TRUE(gl_test::start(1, &error, 320, 240)) << error;
  }
  void TearDown() override {
    native_compile_set_reference_mode(false);
    native_reference_pool_set_cores(0);
    gl_test::stop();
    PresentationTest::TearDown();
  }
  // A presenting native-work commit at 60 frames a second: the display
  // region, a black fill and one flat 16 x 16 sprite at (sx, 40) whose
  // corners carry quad 1's identities.
  uint64_t commit(const SourceCommitIdentity& id, int32_t sx) {
    SemanticDisplayDescriptor d = display();
    d.resolution_scale = 1;
    d.frames_per_second = 60;
    const SourceCommitSourceKey key = source_key();
    uint64_t c = 0, sealed = 0;
    EXPECT_EQ(od_render_source_commit_begin(&id, &key, &d, 0, 0, 0, &c), 0u);
    EXPECT_EQ(od_render_source_commit_set_native_work(c, 1), 0u);
    SourceCommitNativeOperation r = vram_op(OD_RENDER_NATIVE_VRAM_REGION, 0, 0, 320, 240);
    EXPECT_EQ(od_render_source_commit_append_native_operation(c, &r), 0u);
    SourceCommitNativeOperation f = vram_op(OD_RENDER_NATIVE_VRAM_FILL, 0, 0, 320, 240);
    EXPECT_EQ(od_render_source_commit_append_native_operation(c, &f), 0u);
    GpuNativeEnvironment env{};
    env.draw_right = 319, env.draw_bottom = 239;
    uint32_t packet[5] = {0x28F08010u, uint32_t(40 << 16 | sx), uint32_t(40 << 16 | (sx + 16)),
                          uint32_t(56 << 16 | sx), uint32_t(56 << 16 | (sx + 16))};
    GpuSemanticDraw g{};
    EXPECT_EQ(gpu_native_semantic_from_gp0(packet, 5, &env, &g), 1);
    g.interpolation_scene = 0x5101, g.interpolation_id = 7, g.interpolation_index = 1, g.interpolation_identity_set = 1;
    for (int t = 0; t < g.triangle_count; ++t)
      for (int k = 0; k < 3; ++k) {
        GpuSemanticVertex& v = g.triangles[t].v[k];
        const int cx = (v.x >> 16) > sx ? 1 : 0, cy = (v.y >> 16) > 40 ? 1 : 0;
        v.corner_id = 7, v.corner_number = 1u << 2 | uint32_t(cy * 2 + cx), v.corner_identity_set = 1;
      }
    SourceCommitNativeOperation op = semantic_op(g);
    op.wave_tag = 0;
    op.hd_texture[3] = 0;
    EXPECT_EQ(od_render_source_commit_append_native_operation(c, &op), 0u);
    EXPECT_EQ(od_render_source_commit_seal(c, &sealed), 0u);
    return sealed;
  }
  // Calls again while the answer is 3 (the worker runs the item).
  int until_done(uint64_t h) {
    int r = 3;
    for (int i = 0; i < 4000 && r == 3; ++i) {
      r = gl_renderer_native_compile_source(h, &result_, &compiled_, 0);
      if (r == 3) SDL_Delay(1);
    }
    return r;
  }
  // Compiles the sprite at x 40 (VBlank 100), then at x 80 four periods
  // later (VBlank 104, the captured one), on freshly started services; the
  // second commit's three phases as RGBA bytes, 320 x 240 each.
  std::vector<std::vector<uint8_t>> phases(bool cpu, int cores) {
    native_reference_pool_set_cores(cores);
    native_compile_set_reference_mode(cpu);
    std::vector<std::vector<uint8_t>> out;
    EXPECT_EQ(gl_renderer_native_init_services(&compile_, &present_), 1);
    g_nsv.switches.geometry_frame = cpu ? 0 : 104;  // the start cleared it
    SourceCommitIdentity a = identity(1, kCycle), b = identity(2, kCycle + 4 * kPeriod);
    a.guest_vblank = 100, b.guest_vblank = 104;
    EXPECT_EQ(until_done(commit(a, 40)), 1);
    release();
    EXPECT_EQ(until_done(commit(b, 80)), 1) << native_compile_counters().last.blocker.code;
    EXPECT_EQ(native_compile_counters().last_native.temporal_status, 6u);
    EXPECT_EQ(result_.phase_count, 3u);
    constexpr size_t kBytes = size_t(320) * 240 * 4;
    if (cpu) {
      const int slot = int(uint32_t(result_.endpoint)) - 1;
      EXPECT_GE(slot, 0);
      SDL_LockMutex(g_nsv.mutex);
      for (uint32_t k = 0; slot >= 0 && k < 3; ++k) {
        const uint32_t* px = g_nsv.endpoints[slot].phases[k].staging;
        if (px) out.emplace_back(reinterpret_cast<const uint8_t*>(px), reinterpret_cast<const uint8_t*>(px) + kBytes);
      }
      SDL_UnlockMutex(g_nsv.mutex);
    } else {
      const NativeGeometryCapture* g = native_geometry_capture();
      EXPECT_EQ(g->phases, 3u);
      for (uint32_t l = 1; l < g->image_count; ++l)
        if (g->image[l].size == kBytes) out.emplace_back(g->image[l].pixels, g->image[l].pixels + kBytes);
    }
    release();
    gl_renderer_native_shutdown();
    return out;
  }
  void release() {
    if (compiled_) gl_renderer_native_release_compiled(compiled_);
    if (result_.endpoint) gl_renderer_native_release_endpoint(&result_.endpoint);
    compiled_ = 0;
  }
  GlNativeCompileServices compile_{};
  GlNativePresentServices present_{};
  GlNativeCompileResult result_{};
  GlNativeHandle compiled_ = 0;
};

// The sprite's 16 x 16 block at x (rows 40 to 55), red 0x10, green 0x80,
// blue 0xF0 on black,
// compared in the 5-bit channels; the count of differing pixels.
size_t differs_from_sprite_at(const std::vector<uint8_t>& rgba, int x) {
  size_t wrong = 0;
  for (int y = 0; y < 240; ++y)
    for (int i = 0; i < 320; ++i) {
      const uint8_t* p = &rgba[(size_t(y) * 320 + i) * 4];
      const bool in = i >= x && i < x + 16 && y >= 40 && y < 56;
      wrong += (p[0] & 0xF8) != (in ? 0x10 : 0) || (p[1] & 0xF8) != (in ? 0x80 : 0) || (p[2] & 0xF8) != (in ? 0xF0 : 0);
    }
  return wrong;
}

TEST_F(PhasesOfTwoCommits, CpuBandsAndWorkerPhasesAgree) {
  // Four periods apart: n = 4, phase k sits (3 - k) / 4 of the way back.
  const int at[3] = {50, 60, 70};
  const std::vector<std::vector<uint8_t>> gpu = phases(false, 0);
  ASSERT_EQ(gpu.size(), 3u) << "the worker's phase images in the capture";
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(differs_from_sprite_at(gpu[k], at[k]), 0u) << "GPU phase " << k;
  for (int cores : {1, 6, 12}) {  // 1, 2 and 4 row bands
    SCOPED_TRACE(cores);
    const std::vector<std::vector<uint8_t>> cpu = phases(true, cores);
    ASSERT_EQ(cpu.size(), 3u) << "the CPU phase pictures in the endpoint";
    EXPECT_EQ(native_rows_last_bands(), cores == 1 ? 1u : cores == 6 ? 2u : 4u);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(differs_from_sprite_at(cpu[k], at[k]), 0u) << "CPU phase " << k;
      size_t apart = 0;
      for (size_t i = 0; i < cpu[k].size(); i += 4)
        for (int c = 0; c < 3; ++c) apart += (cpu[k][i + c] & 0xF8) != (gpu[k][i + c] & 0xF8);
      EXPECT_EQ(apart, 0u) << "phase " << k;
    }
  }
}

}  // namespace
