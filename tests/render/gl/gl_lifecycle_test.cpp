// The renderer's release and shutdown: nothing of the raster survives its
// release and the pipeline builds again; shutting down with an open
// transaction leaves the CPU copy at the checkpoint; the performance
// readers.
#include <string.h>

#include <vector>

#include "gl_test_context.h"
#include "render/gl/raster/gl_batch.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/targets/gl_readback.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "tests/render/gl/semantic_fixture.h"

using gl_test::rgb15;
using gl_test::target_word;

namespace {

// Object names sorted by kind, because GL has a separate existence query for each kind. The copy
// is taken before the release, so the names can still be queried afterwards whatever g_glraster
// then holds.
struct Names {
  std::vector<uint32_t> textures, framebuffers, renderbuffers, programs;
};

// Phase targets that were not made contribute a 0, which the caller has to skip.
Names raster_names() {
  const GlRaster& r = g_glraster;
  Names n;
  n.programs = {r.flat_program, r.copy_program, r.pack_program, r.stencil_program};
  for (uint32_t p : r.textured_program) n.programs.push_back(p);
  n.textures = {r.vram_texture, r.scratch_texture, r.staging_texture, r.word_texture};
  n.framebuffers = {r.vram_fbo, r.scratch_fbo, r.word_fbo};
  n.renderbuffers = {r.vram_depth_stencil};
  for (int i = 0; i < kGlPhaseTargets; ++i) {
    n.textures.push_back(r.phase_texture[i]);
    n.framebuffers.push_back(r.phase_fbo[i]);
    n.renderbuffers.push_back(r.phase_depth_stencil[i]);
  }
  return n;
}

}  // namespace

TEST_F(GlTest, RasterReleaseLeavesNoObjectAndThePipelineBuildsAgain) {
  ASSERT_EQ(gl_phase_target_create(3, 1024, 512), 1);  // one phase target made on demand
  const Names n = raster_names();
  ASSERT_NE(g_glraster.phase_fbo[3], 0u);
  gl_raster_release();
  EXPECT_EQ(g_glr.raster_ready, 0);
  const struct {
    const char* query;
    const std::vector<uint32_t>* names;
  } kinds[] = {{"glIsTexture", &n.textures},
               {"glIsFramebuffer", &n.framebuffers},
               {"glIsRenderbuffer", &n.renderbuffers},
               {"glIsProgram", &n.programs}};
  for (const auto& k : kinds) {
    // The queries run after the release, so they need the context to be still current; only the
    // raster's objects are expected to be gone.
    auto is = reinterpret_cast<unsigned char (*)(uint32_t)>(gl_loader_resolve_one(k.query));
    ASSERT_NE(is, nullptr) << k.query;
    for (uint32_t name : *k.names)
      if (name) EXPECT_FALSE(is(name)) << k.query << " " << name;
  }
  ASSERT_EQ(gl_build_raster_pipeline(), 1);
  // The 2x2 rectangle covers columns and rows 4 and 5, so (5, 5) is its last pixel.
  gr_draw_flat_rect(4, 4, 2, 2, rgb15(31, 0, 0));
  EXPECT_EQ(target_word(5, 5), rgb15(31, 0, 0));
}

TEST_F(GlTest, ShutdownWithAnOpenTransactionKeepsTheCheckpointInTheCpuCopy) {
  std::vector<uint16_t> words(16 * 16, rgb15(0, 0, 31));
  gr_vram_transfer_in(0, 0, 16, 16, words.data());
  gr_draw_flat_rect(0, 0, 4, 4, rgb15(0, 31, 0));  // GL-ahead before the checkpoint
  ASSERT_EQ(gl_transaction_begin(11, 22, 7), 0);
  GpuSemanticDraw d = semantic_test::quad(0, 0, 16, 16);
  // Widens the drawing area to the whole 1024x512 VRAM so that it does not clip the quad.
  d.draw_right = 1023;
  d.draw_bottom = 511;
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.r = 255, v.g = v.b = 0;
  ASSERT_EQ(gl_draw_semantic(11, 22, &d), 0);
  ASSERT_EQ(gl_ordering_barrier(11, 22), 0);
  // Shows that the red quad did reach the target; without this the blue word expected below would
  // prove nothing about the rollback.
  ASSERT_EQ(target_word(8, 8), rgb15(31, 0, 0));
  gl_renderer_shutdown();
  const uint16_t* cpu = gpu_get_vram_ptr();
  // Rows are 1024 words apart. (1, 1) lies in the green rectangle drawn before the transaction
  // began, while (8, 8) lies outside it and must show the uploaded blue, not the transaction's
  // red.
  EXPECT_EQ(cpu[1 * 1024 + 1], rgb15(0, 31, 0));
  EXPECT_EQ(cpu[8 * 1024 + 8], rgb15(0, 0, 31));
  EXPECT_EQ(gl_transaction_open(), 0);
  EXPECT_EQ(gl_transaction_lost(), 0);
}

TEST_F(GlTest, PerfReadersSplitTheNotedPrimitivesAndHoldNoAggregate) {
  g_glbatch.primitives = 0;
  g_glbatch.uv_limited = 0;
  // Starts at -1 so that the 0.0 expected with no primitives must have been written by the reader.
  double ratio = -1;
  EXPECT_EQ(gl_renderer_perf_prim_split(&ratio, 0.0), 0u);
  EXPECT_EQ(ratio, 0.0);
  g_glbatch.primitives = 8;
  g_glbatch.uv_limited = 2;
  EXPECT_EQ(gl_renderer_perf_prim_split(&ratio, 0.0), 8u);
  // 2 limited of 8 primitives.
  EXPECT_DOUBLE_EQ(ratio, 0.25);
  GlPerfAggregate a;
  // All-ones bytes make the doubles NaN, so the zeros below show that the struct is cleared even
  // when the call returns 0.
  memset(&a, 0xff, sizeof a);
  EXPECT_EQ(gl_renderer_perf_aggregate(-1, &a), 0);
  EXPECT_EQ(a.samples, 0u);
  EXPECT_EQ(a.scene_gpu_ms_max, 0.0);
}
