// The worker's execution of a work item's operations on a real context
// (SDL's offscreen driver on llvmpipe): the pixels fills, image writes,
// history and snapshot copies leave in the pass targets, the running vertex
// offset past ops that draw nothing, the texture barriers a mask-checking
// copy needs, and the previous frame's pixels carried into the next item.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <utility>
#include <vector>

#include "gl_test_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/gl_state.h"
#include "native_worker_item.h"
#include "render/native_gpu/native_gpu_fixture.h"
#include "render/native_gpu/native_settings.h"
#include "render/native_gpu/native_work.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gl.h"
#include "render/native_gpu/worker/native_image_write.h"
#include "render/native_gpu/worker/native_programs.h"
#include "render/native_gpu/worker/native_targets.h"
#include "render/native_gpu/worker/native_work_ops.h"

namespace {

// Fills: alpha 0 leaves the mask bit clear, 255 sets it.
constexpr uint32_t kRed = 0x000000FFu, kGreen = 0xFF00FF00u, kBlue = 0x00FF0000u;

// The program's alpha for a pixel: (mask x 2 + anti-aliasing) / 3.
uint32_t with_alpha(uint32_t rgb, uint32_t alpha) { return (rgb & 0xFFFFFFu) | alpha << 24; }

class NativeWorkOps : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(native_programs_build());
  }
  void TearDown() override {
    native_targets_release_all();
    native_programs_release();
    GlTest::TearDown();
  }
};

TEST_F(NativeWorkOps, OperationsLeaveTheirPixelsInThePassTargets) {
  Item w(2);
  w.size(1, 32, 16);
  w.size(2, 32, 16);  // snapshot sources are sized as the drawn target
  w.item.discontinuity = 1;
  // A draw of one triangle owns three vertices that the later quads skip.
  NativeWorkOp& draw = w.op(NATIVE_OP_DRAW_PRIMITIVES, 1, 0, 0, 0, 0);
  draw.draw.primitive.triangle_count = 1;
  w.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 32, 16).colour = kRed;
  const uint8_t image[16] = {255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0, 0, 0, 0};
  NativeWorkOp& write = w.op(NATIVE_OP_WRITE_IMAGE, 1, 4, 4, 2, 2);
  write.byte_offset = w.append(image, sizeof image);
  w.op(NATIVE_OP_COPY_TO_HISTORY, 1, 0, 0, 0, 0);
  w.op(NATIVE_OP_SNAPSHOT_TARGET, 1, 0, 0, 0, 0).source = 3;
  w.op(9, 1, 0, 0, 0, 0);  // unknown: nothing drawn, no vertices
  // Forced mask over the top-left corner, after the history copy.
  NativeWorkOp& green = w.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 4, 4);
  green.colour = kGreen, green.copy_flags = 1;
  w.op(NATIVE_OP_COPY_QUAD, 2, 0, 0, 32, 16).colour = kBlue;
  // Target 2: the history's image pixels, then the snapshot's, then two
  // rectangles of the history's red.
  NativeWorkOp& from_history = w.op(NATIVE_OP_COPY_QUAD, 2, 0, 0, 2, 2);
  from_history.source = 1, from_history.sx = 4, from_history.sy = 4, from_history.sw = 2, from_history.sh = 2;
  NativeWorkOp& from_snapshot = w.op(NATIVE_OP_COPY_QUAD, 2, 4, 0, 2, 2);
  from_snapshot.source = 80 + 3, from_snapshot.sx = 4, from_snapshot.sy = 4, from_snapshot.sw = 2,
  from_snapshot.sh = 2;
  const NativeCopyRect rects[2] = {{8, 8, 2, 2, 20, 0, 2, 2}, {12, 12, 1, 1, 0, 0, 1, 1}};
  NativeWorkOp& list = w.op(NATIVE_OP_COPY_QUADS, 2, 0, 0, 16, 16);
  list.source = 1, list.count = 2, list.byte_offset = w.append(rects, sizeof rects);
  w.op(NATIVE_OP_COPY_QUADS, 2, 0, 0, 16, 16).source = 1;  // no rectangles: nothing drawn
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.vertices, 3u + 6 + 6 + 6 + 6 + 6 + 6 + 12);

  const NativeRenderTarget& t1 = w.pass(1);
  EXPECT_EQ(t1.width, 64u);
  EXPECT_EQ(t1.height, 32u);
  // The image's four texels cover 2 x 2 target pixels each at scale 2 from
  // (8, 8); its alpha is the mask: opaque texels are masked (2/3), a clear
  // one is not.
  EXPECT_EQ(pixel(t1, 60, 30), kRed);
  EXPECT_EQ(pixel(t1, 8, 9), with_alpha(0xFFFFFF, 170));
  EXPECT_EQ(pixel(t1, 11, 8), with_alpha(0xFF0000, 170));
  EXPECT_EQ(pixel(t1, 9, 11), with_alpha(0x00FF00, 170));
  EXPECT_EQ(pixel(t1, 10, 10), 0u);
  EXPECT_EQ(pixel(t1, 7, 7), kGreen) << "forced mask keeps an opaque fill opaque";
  EXPECT_EQ(pixel(t1, 12, 12), kRed);
  EXPECT_EQ(pixel(t1, 17, 2), kRed);

  const NativeRenderTarget& t2 = w.pass(2);
  EXPECT_EQ(pixel(t2, 0, 0), with_alpha(0xFFFFFF, 170)) << "from the history, taken before the green fill";
  EXPECT_EQ(pixel(t2, 3, 1), with_alpha(0xFF0000, 170));
  EXPECT_EQ(pixel(t2, 8, 0), with_alpha(0xFFFFFF, 170)) << "from the snapshot";
  EXPECT_EQ(pixel(t2, 17, 17), kRed) << "first listed rectangle";
  EXPECT_EQ(pixel(t2, 25, 25), kRed) << "second listed rectangle";
  EXPECT_EQ(pixel(t2, 20, 20), kBlue);
  EXPECT_EQ(pixel(t2, 26, 26), kBlue);
  EXPECT_EQ(w.item.op_draws, 9u);
  EXPECT_EQ(w.item.target_copies, 1u);
}

// History copies of index 0 take every pass target up to 64, any other index
// only its own.
TEST_F(NativeWorkOps, HistoryCopiesSelectTheirTargets) {
  struct Case {
    uint32_t index;
    bool h1, h2, h65;
  };
  for (const Case& c : {Case{0, true, true, false}, Case{2, false, true, false}, Case{65, false, false, true}}) {
    Item w(1);
    for (uint32_t t : {1u, 2u, 65u}) w.size(t, 8, 8);
    w.item.discontinuity = 1;
    w.op(NATIVE_OP_COPY_TO_HISTORY, c.index, 0, 0, 0, 0);
    ASSERT_TRUE(w.run());
    const NativeRenderTarget* h = w.item.gpu_targets->history;
    EXPECT_EQ(h[1].color != 0, c.h1) << c.index;
    EXPECT_EQ(h[2].color != 0, c.h2) << c.index;
    EXPECT_EQ(h[65].color != 0, c.h65) << c.index;
    EXPECT_EQ(h[0].color, 0u) << "target 0 was never set up";
  }
}

// The history and snapshot sources an operation may name.
TEST_F(NativeWorkOps, SourcesThatCannotBeHad) {
  struct Case {
    uint32_t source;
    bool ok;
    uint32_t at_origin;
  };
  const Case cases[] = {
      {5, false, 0},                // history target 5 was never filled
      {80 + 10, true, kBlue},       // an empty snapshot slot copies the constant colour
      {80 + 64, false, 0},          // past the snapshots
  };
  for (const Case& c : cases) {
    Item w(1);
    w.size(1, 8, 8);
    w.item.discontinuity = 1;
    NativeWorkOp& op = w.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 8, 8);
    op.source = c.source, op.colour = kBlue;
    uint32_t reached = 99;
    if (c.source < 80) {
      // The vertex build needs the source's size; the walk still refuses it.
      w.size(5, 8, 8);
    }
    EXPECT_EQ(w.run(&reached), c.ok) << c.source;
    EXPECT_EQ(reached, c.ok ? 1u : 0u) << c.source;
    if (c.ok) {
      EXPECT_EQ(pixel(w.pass(1), 0, 0), c.at_origin);
    }
  }
}

TEST_F(NativeWorkOps, MaskCheckingCopiesBarrierOnlyOverWrittenPixels) {
  if (!g_gl.TextureBarrier) GTEST_SKIP() << "driver lacks texture barriers";
  Item w(1);
  w.size(1, 512, 128);
  w.item.discontinuity = 1;
  const auto check = [&](int x, int y) {
    NativeWorkOp& o = w.op(NATIVE_OP_COPY_QUAD, 1, x, y, 16, 16);
    o.colour = kBlue, o.copy_flags = 2;
  };
  w.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 512, 128).colour = kRed;
  check(0, 0);      // a new target counts as written whole: barrier
  check(300, 100);  // nothing written there since: skipped
  check(304, 100);  // the tile the last copy wrote: barrier
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.item.barriers, 2u);
  EXPECT_EQ(w.item.skipped_barriers, 1u);
  EXPECT_EQ(pixel(w.pass(1), 5, 5), kBlue);
}

// The next item starts from the last one's pixels unless it starts a
// discontinuity, which keeps what the pooled texture held.
TEST_F(NativeWorkOps, PreviousFramePixelsCarryIntoTheNextItem) {
  {
    Item a(1);
    a.size(1, 16, 16);
    a.item.discontinuity = 1;
    a.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 16, 16).colour = kRed;
    ASSERT_TRUE(a.run());
    native_work_targets_take_results(&a.item);
  }
  {
    Item b(1);
    b.size(1, 16, 16);
    ASSERT_TRUE(b.run());
    EXPECT_EQ(pixel(b.pass(1), 7, 7), kRed);
    b.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 16, 16).colour = kBlue;
    native_work_targets_release(&b.item, true);
    ASSERT_TRUE(b.run());  // fills the pooled target blue
  }
  Item c(1);
  c.size(1, 16, 16);
  c.item.discontinuity = 1;
  ASSERT_TRUE(c.run());
  EXPECT_EQ(pixel(c.pass(1), 7, 7), kBlue) << "no carry: the pooled texture's own pixels";
  EXPECT_NE(g_native_targets.previous[1].color, 0u);
}

// With depth statistics on, each run of depth-tested primitives is counted
// by one occlusion query; copies and untested draws end the run.
TEST_F(NativeWorkOps, DepthStatisticsQueryEachRunOfTestedDraws) {
  if (!g_gl.BeginQuery || !g_gl.GenQueries) GTEST_SKIP() << "driver lacks occlusion queries";
  const int saved = g_nsv.switches.depth_stats;
  g_nsv.switches.depth_stats = 1;
  Item w(1);
  w.size(1, 32, 32);
  w.item.discontinuity = 1;
  w.item.depth_attachments = 1;
  const auto tri = [&](double x, double y, bool tested) {
    const FixtureCorner c[3] = {{x, y, 0, 0, 200, 8, 8}, {x + 16, y, 0, 0, 200, 8, 8}, {x, y + 16, 0, 0, 200, 8, 8}};
    NativeWorkOp& o = w.op(NATIVE_OP_DRAW_PRIMITIVES, 1, 0, 0, 0, 0);
    o.draw = fixture_triangle_draw(c);
    if (!tested) return;
    o.draw.primitive.reserved = 2;  // test and write depth keys
    for (RenderVertex& v : o.draw.primitive.triangles[0].vertices) v.native_depth_q12 = 4096;
  };
  tri(0, 0, true);
  tri(16, 0, true);
  w.op(NATIVE_OP_COPY_QUAD, 1, 24, 24, 4, 4).colour = kBlue;
  tri(0, 16, true);
  tri(16, 16, false);
  const bool ran = w.run();
  g_nsv.switches.depth_stats = saved;
  ASSERT_TRUE(ran);
  EXPECT_EQ(w.item.depth_tested_draws, 3u);
  EXPECT_EQ(w.item.query_count, 2u);
  EXPECT_EQ(w.item.query_active, 0u);
  g_gl.Finish();
  native_work_queries_collect(&w.item);
  EXPECT_GT(w.item.occlusion_samples, 0u);
  EXPECT_EQ(w.item.query_count, 0u);
}

// Every uniform call of the program, whatever its form.
int s_uniform_calls = 0;
decltype(g_gl.Uniform1i) s_real_1i;
decltype(g_gl.Uniform1f) s_real_1f;
decltype(g_gl.Uniform2i) s_real_2i;
decltype(g_gl.Uniform4i) s_real_4i;
decltype(g_gl.Uniform4f) s_real_4f;
void APIENTRY count_1i(GLint l, GLint a) { ++s_uniform_calls, s_real_1i(l, a); }
void APIENTRY count_1f(GLint l, GLfloat a) { ++s_uniform_calls, s_real_1f(l, a); }
void APIENTRY count_2i(GLint l, GLint a, GLint b) { ++s_uniform_calls, s_real_2i(l, a, b); }
void APIENTRY count_4i(GLint l, GLint a, GLint b, GLint c, GLint d) { ++s_uniform_calls, s_real_4i(l, a, b, c, d); }
void APIENTRY count_4f(GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d) {
  ++s_uniform_calls, s_real_4f(l, a, b, c, d);
}
struct CountUniforms {
  CountUniforms() {
    s_uniform_calls = 0;
    s_real_1i = g_gl.Uniform1i, s_real_1f = g_gl.Uniform1f, s_real_2i = g_gl.Uniform2i;
    s_real_4i = g_gl.Uniform4i, s_real_4f = g_gl.Uniform4f;
    g_gl.Uniform1i = count_1i, g_gl.Uniform1f = count_1f, g_gl.Uniform2i = count_2i;
    g_gl.Uniform4i = count_4i, g_gl.Uniform4f = count_4f;
  }
  ~CountUniforms() {
    g_gl.Uniform1i = s_real_1i, g_gl.Uniform1f = s_real_1f, g_gl.Uniform2i = s_real_2i;
    g_gl.Uniform4i = s_real_4i, g_gl.Uniform4f = s_real_4f;
  }
};

// The draw program filters by the same rule as the CPU reference renderer:
// sprites by the sprite filter at full strength, other draws by the texture
// filter at the scene strength; the counters say which class and whether
// it was filtered.
TEST_F(NativeWorkOps, SpritesFilterByTheSpriteSwitch) {
  struct Case {
    const char* name;
    int texture_filter, sprite_filter, strength;
    bool sprite;
    int bucket;  // scene filtered, scene not, sprite filtered, sprite not
  } cases[] = {
      {"sprite, sprite filter on", 0, 1, 0, true, 2},
      {"sprite, only the texture filter on", 1, 0, 100, true, 3},
      {"scene, texture filter on", 1, 0, 100, false, 0},
      {"scene at strength 0", 1, 1, 0, false, 1},
  };
  const FixtureCorner c[3] = {{0, 0, 0, 0, 128, 128, 128}, {16, 0, 16, 0, 128, 128, 128},
                              {0, 16, 0, 16, 128, 128, 128}};
  for (const Case& k : cases) {
    Item w(1);
    w.size(1, 16, 16);
    w.item.discontinuity = 1;
    NativeWorkOp& o = w.op(NATIVE_OP_DRAW_PRIMITIVES, 1, 0, 0, 0, 0);
    o.draw = fixture_triangle_draw(c, false, true);
    o.draw.sprite = k.sprite ? 1 : 0;
    gl_set_texture_filter(k.texture_filter);
    gl_renderer_set_sprite_filter(k.sprite_filter);
    gl_renderer_set_scene_filter_strength(k.strength);
    const bool ran = w.run();
    gl_set_texture_filter(0);
    gl_renderer_set_sprite_filter(0);
    gl_renderer_set_scene_filter_strength(0);
    ASSERT_TRUE(ran) << k.name;
    for (int b = 0; b < 4; ++b) EXPECT_EQ(w.item.filter_draws[b], b == k.bucket ? 1u : 0u) << k.name << " " << b;
  }
}

// A second identical primitive sends no uniform; after a rebuild of the
// program everything is sent again and the pixels stay right.
TEST_F(NativeWorkOps, TheUniformCacheSendsOnlyChanges) {
  Item w(1);
  w.size(1, 16, 16);
  w.item.discontinuity = 1;
  const FixtureCorner c[3] = {{0, 0, 0, 0, 248, 8, 8}, {16, 0, 0, 0, 248, 8, 8}, {0, 16, 0, 0, 248, 8, 8}};
  w.op(NATIVE_OP_DRAW_PRIMITIVES, 1, 0, 0, 0, 0).draw = fixture_triangle_draw(c);
  ASSERT_TRUE(w.run());
  {
    CountUniforms count;
    ASSERT_TRUE(w.run());
    EXPECT_EQ(s_uniform_calls, 0);
  }
  EXPECT_EQ(w.item.primitive_draws, 2u);
  native_programs_release();
  ASSERT_TRUE(native_programs_build());
  w.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 16, 16).colour = kBlue;
  std::swap(w.ops[0], w.ops[1]);  // the fill first, the triangle over it
  {
    CountUniforms count;
    ASSERT_TRUE(w.run());
    EXPECT_GT(s_uniform_calls, 10);
  }
  EXPECT_EQ(pixel(w.pass(1), 1, 1), 0x0808FFu);
  EXPECT_EQ(pixel(w.pass(1), 15, 15), kBlue);
}

std::vector<GLuint> s_binds;
decltype(g_gl.BindFramebuffer) s_real_bind;
void APIENTRY logging_bind(GLenum target, GLuint framebuffer) {
  if (target == GL_FRAMEBUFFER) s_binds.push_back(framebuffer);
  s_real_bind(target, framebuffer);
}

// 3,000 draws alternating between two targets run as 2,048 and 952: each
// run binds target 1 for its draws, then target 2.
TEST_F(NativeWorkOps, DrawRunsHoldAtMost2048Draws) {
  Item w(1);
  w.size(1, 8, 8);
  w.size(2, 8, 8);
  w.item.discontinuity = 1;
  ASSERT_TRUE(native_work_prepare_targets(&w.item));
  const FixtureCorner c[3] = {{0, 0, 0, 0, 200, 0, 0}, {4, 0, 0, 0, 200, 0, 0}, {0, 4, 0, 0, 200, 0, 0}};
  const SourceCommitDraw draw = fixture_triangle_draw(c);
  for (uint32_t i = 0; i < 3000; ++i) w.op(NATIVE_OP_DRAW_PRIMITIVES, 1 + i % 2, 0, 0, 0, 0).draw = draw;
  s_binds.clear();
  s_real_bind = g_gl.BindFramebuffer;
  g_gl.BindFramebuffer = logging_bind;
  const bool ran = w.run();
  g_gl.BindFramebuffer = s_real_bind;
  ASSERT_TRUE(ran);
  EXPECT_EQ(w.item.primitive_draws, 3000u);
  const GLuint t1 = w.pass(1).framebuffer, t2 = w.pass(2).framebuffer;
  EXPECT_EQ(s_binds, (std::vector<GLuint>{t1, t2, t1, t2}));
}

// Draws into targets 2, 1, 2: issued as target 1's, then target 2's two, each
// from its own place in the vertex buffer (list order).
TEST_F(NativeWorkOps, DrawRunsGoTargetByTargetWithListOrderVertices) {
  Item w(1);
  w.size(1, 32, 32);
  w.size(2, 32, 32);
  w.item.discontinuity = 1;
  w.op(NATIVE_OP_COPY_QUAD, 1, 0, 0, 32, 32).colour = kBlue;
  w.op(NATIVE_OP_COPY_QUAD, 2, 0, 0, 32, 32).colour = kBlue;
  const auto tri = [&](uint32_t target, double x, double y, uint8_t r, uint8_t g, uint8_t b) {
    const FixtureCorner c[3] = {{x, y, 0, 0, r, g, b}, {x + 16, y, 0, 0, r, g, b}, {x, y + 16, 0, 0, r, g, b}};
    NativeWorkOp& o = w.op(NATIVE_OP_DRAW_PRIMITIVES, target, 0, 0, 0, 0);
    o.draw = fixture_triangle_draw(c);
  };
  tri(2, 0, 0, 248, 64, 8);
  tri(1, 16, 16, 8, 248, 64);
  tri(2, 16, 0, 64, 8, 248);
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.vertices, 12u + 9);
  EXPECT_EQ(w.item.primitive_draws, 3u);
  const auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
  const auto rgb = [&](uint32_t r, uint32_t g, uint32_t b) { return expand(r) | expand(g) << 8 | expand(b) << 16; };
  EXPECT_EQ(pixel(w.pass(2), 2, 2), rgb(31, 8, 1));
  EXPECT_EQ(pixel(w.pass(2), 18, 2), rgb(8, 1, 31));
  EXPECT_EQ(pixel(w.pass(2), 14, 14), kBlue) << "outside both triangles";
  EXPECT_EQ(pixel(w.pass(1), 18, 18), rgb(1, 31, 8));
  EXPECT_EQ(pixel(w.pass(1), 2, 2), kBlue);
}

// Image writes that only copy pixels skip the draw program: for every scale,
// clipped and unclipped rectangles, masked and clear alpha bytes, the target
// holds what the draw program leaves, pixel for pixel; writes that need the
// program (a forced mask, wireframe, a depth view) still get its result.
TEST_F(NativeWorkOps, PlainImageWritesMatchTheDrawProgram) {
  struct Case {
    uint32_t scale, target;
    int x, y, w, h;
    uint32_t copy_flags, wireframe, depth_view;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 24, 12, 0, 0, 0},   // the whole target
      {1, 1, 5, 3, 7, 4, 0, 0, 0},     // inside
      {1, 1, -3, -2, 9, 6, 0, 0, 0},   // clipped at the origin
      {2, 1, 20, 9, 9, 6, 0, 0, 0},    // clipped at the far edges
      {3, 0, -1, 2, 26, 5, 0, 0, 0},   // wider than the target
      {2, 1, 4, 4, 5, 5, 1, 0, 0},     // forced mask: the program's alpha
      {2, 1, 4, 4, 5, 5, 0, 1, 0},     // wireframe: black
      {1, 1, 2, 2, 5, 5, 0, 0, 3},     // depth view: grey keys
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> image(size_t(c.w) * size_t(c.h));
    for (size_t i = 0; i < image.size(); ++i)
      image[i] = (uint32_t(i) * 0x9E3779B1u & 0x00F8F8F8u) | (i % 3 == 0 ? 0u : i % 3 == 1 ? 0xFF000000u : 0x80000000u);
    std::vector<uint32_t> result[2];
    for (int plain = 0; plain < 2; ++plain) {
      native_image_write_allow_plain(plain != 0);
      Item w(c.scale);
      w.size(c.target, 24, 12);
      w.item.discontinuity = 1;
      w.item.wireframe = c.wireframe;
      w.item.depth_view = c.depth_view;
      w.op(NATIVE_OP_COPY_QUAD, c.target, 0, 0, 24, 12).colour = 0x80402010u;
      NativeWorkOp& write = w.op(NATIVE_OP_WRITE_IMAGE, c.target, c.x, c.y, c.w, c.h);
      write.copy_flags = c.copy_flags;
      write.byte_offset = w.append(image.data(), image.size() * 4);
      ASSERT_TRUE(w.run()) << c.scale << " " << c.x;
      const NativeRenderTarget& t = w.pass(c.target);
      result[plain].resize(size_t(t.width) * t.height);
      g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
      g_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
      g_gl.ReadPixels(0, 0, GLsizei(t.width), GLsizei(t.height), GL_RGBA, GL_UNSIGNED_BYTE, result[plain].data());
      EXPECT_EQ(w.item.op_draws, 2u);
    }
    native_image_write_allow_plain(true);
    size_t differing = 0;
    for (size_t i = 0; i < result[0].size(); ++i) differing += result[0][i] != result[1][i];
    EXPECT_EQ(differing, 0u) << "scale " << c.scale << " target " << c.target << " at " << c.x << ", " << c.y;
    // Inside the target, the image's first texel landed (masked texels only
    // from the second on; the first is clear).
    if (!c.copy_flags && !c.wireframe && !c.depth_view && c.x >= 0 && c.y >= 0) {
      const size_t at = size_t(c.y) * c.scale * 24 * c.scale + size_t(c.x) * c.scale;
      EXPECT_EQ(result[1][at], image[0] & 0x00FFFFFFu);
      EXPECT_EQ(result[1][at + c.scale], (image[1] & 0x00FFFFFFu) | 0xAA000000u);
      EXPECT_EQ(result[1][at + 2 * c.scale], (image[2] & 0x00FFFFFFu) | 0xAA000000u);
    }
  }
}

}  // namespace
