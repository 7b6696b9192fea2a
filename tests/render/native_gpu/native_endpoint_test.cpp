// The endpoint of a work item on a real context (SDL's offscreen driver on
// llvmpipe): the display image's bands and their blits, the blank image,
// phase images read back only when asked, the content hash against a
// second implementation, the non-black count and the visual-truth samples.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "content_hash_reference.h"
#include "gl_test_context.h"
#include "native_worker_item.h"
#include "render/native_gpu/services/native_services_state.h"

namespace {

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;

uint64_t reference_hash(const std::vector<uint8_t>& in) { return reference_content_hash(in.data(), in.size()); }

int s_blits = 0;
decltype(g_gl.BlitFramebuffer) s_real_blit;
void APIENTRY counting_blit(GLint a, GLint b, GLint c, GLint d, GLint e, GLint f, GLint g, GLint h, GLbitfield m,
                            GLenum filter) {
  ++s_blits;
  s_real_blit(a, b, c, d, e, f, g, h, m, filter);
}

class NativeEndpointTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    ASSERT_TRUE(native_programs_build());
    saved_ = g_nsv.switches.recipe_audit;
    saved_frame_ = g_nsv.switches.geometry_frame;
    g_nsv.switches.recipe_audit = 0;
    g_nsv.switches.geometry_frame = 0;
    native_endpoint_force_visual_truth(0);
  }
  void TearDown() override {
    g_nsv.switches.recipe_audit = saved_;
    g_nsv.switches.geometry_frame = saved_frame_;
    native_endpoint_force_visual_truth(-1);
    native_endpoint_captures_release();
    native_targets_release_all();
    native_programs_release();
    GlTest::TearDown();
  }
  // Composes with blits counted, then collects once the GPU has finished.
  bool finish(Item& w) {
    w.item.endpoint.read_back = 1;
    s_blits = 0;
    s_real_blit = g_gl.BlitFramebuffer;
    g_gl.BlitFramebuffer = counting_blit;
    const bool composed = native_endpoint_compose(&w.item) == 1;
    g_gl.BlitFramebuffer = s_real_blit;
    g_gl.Finish();
    return composed && native_endpoint_collect(&w.item) == 1 && !native_gl_error_drain();
  }
  NativeRenderTarget& image(Item& w, uint32_t l) { return w.item.gpu_targets->image[l]; }
  int saved_ = 0;
  uint64_t saved_frame_ = 0;
};

// Rows of a target in colours: `rows` rows from `y` filled with `colour`.
void fill(Item& w, uint32_t target, int x, int y, int width, int rows, uint32_t colour) {
  w.op(NATIVE_OP_COPY_QUAD, target, x, y, width, rows).colour = colour;
}

TEST_F(NativeEndpointTest, DisplayRowsGoInBandsSplitAtTheirWraps) {
  // Alternating targets: one band, so one blit, per display row.
  {
    Item w(2);
    w.size(1, 16, 512);
    w.size(2, 16, 512);
    w.item.discontinuity = 1;
    fill(w, 1, 0, 0, 16, 512, kRed);
    fill(w, 2, 0, 0, 16, 512, kBlue);
    ASSERT_TRUE(w.run());
    NativeEndpoint& e = w.item.endpoint;
    e.width = 16, e.height = 6;
    for (uint32_t r = 0; r < 6; ++r) e.rows[r] = 1 + r % 2;
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(s_blits, 6 + 1) << "a blit per row, and the alpha-keeping copy";
    EXPECT_EQ(pixel(image(w, 0), 5, 2 * 0 + 1), kRed);
    EXPECT_EQ(pixel(image(w, 0), 5, 2 * 1 + 1), kBlue);
    EXPECT_EQ(pixel(image(w, 0), 5, 2 * 4), kRed);
  }
  // Source row 500 with 20 rows: display row 12 takes source row 0 in a new band.
  {
    Item w(1);
    w.size(1, 16, 512);
    w.item.discontinuity = 1;
    fill(w, 1, 0, 0, 16, 512, kBlue);
    fill(w, 1, 0, 0, 16, 1, kRed);
    ASSERT_TRUE(w.run());
    NativeEndpoint& e = w.item.endpoint;
    e.width = 16, e.height = 20, e.source_row = 500;
    for (uint32_t r = 0; r < 20; ++r) e.rows[r] = 1;
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(s_blits, 2 + 1);
    EXPECT_EQ(pixel(image(w, 0), 3, 11), kBlue);
    EXPECT_EQ(pixel(image(w, 0), 3, 12), kRed);
    EXPECT_EQ(pixel(image(w, 0), 3, 13), kBlue);
  }
  // Target 0: 8 columns from source column 12 of 16 wrap to column 0; they
  // land from display column 2, the rest of the row stays black.
  {
    Item w(1);
    w.size(0, 16, 4);
    w.item.discontinuity = 1;
    fill(w, 0, 0, 0, 16, 4, kBlue);
    fill(w, 0, 12, 0, 4, 4, kRed);
    ASSERT_TRUE(w.run());
    NativeEndpoint& e = w.item.endpoint;
    e.width = 12, e.height = 4, e.source_x = 12, e.target0_width = 8, e.target0_column = 2;
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(s_blits, 2 + 1);
    const uint32_t want[12] = {0xFF000000u, 0xFF000000u, kRed,  kRed,  kRed,        kRed,
                               kBlue,       kBlue,       kBlue, kBlue, 0xFF000000u, 0xFF000000u};
    for (int x = 0; x < 12; ++x) EXPECT_EQ(pixel(image(w, 0), x, 1), want[x]) << "column " << x;
  }
}

// The image is opaque and its copy keeps the composed alpha (the mask bit).
TEST_F(NativeEndpointTest, TheCopyKeepsAlphaTheImageIsOpaque) {
  Item w(1);
  w.size(1, 8, 8);
  w.item.discontinuity = 1;
  fill(w, 1, 0, 0, 8, 8, 0x000000FFu);  // red, mask clear
  ASSERT_TRUE(w.run());
  NativeEndpoint& e = w.item.endpoint;
  e.width = 8, e.height = 8;
  for (uint32_t r = 0; r < 8; ++r) e.rows[r] = 1;
  ASSERT_TRUE(finish(w));
  EXPECT_EQ(pixel(image(w, 0), 4, 4), kRed);
  EXPECT_EQ(pixel(w.item.gpu_targets->image_copy[0], 4, 4), 0x000000FFu);
  EXPECT_EQ(w.item.results.non_black, 64u);
}

TEST_F(NativeEndpointTest, BlankImagesAreOpaqueBlack) {
  Item w(2);
  w.size(1, 8, 8);
  w.item.discontinuity = 1;
  fill(w, 1, 0, 0, 8, 8, kRed);
  ASSERT_TRUE(w.run());
  NativeEndpoint& e = w.item.endpoint;
  e.width = 8, e.height = 4, e.blank = 1;
  for (uint32_t r = 0; r < 4; ++r) e.rows[r] = 1;
  ASSERT_TRUE(finish(w));
  std::vector<uint8_t> black(16 * 8 * 4, 0);
  for (size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  EXPECT_EQ(w.item.results.hash[0], reference_hash(black));
  EXPECT_EQ(w.item.results.non_black, 0u);
  EXPECT_EQ(s_blits, 1) << "only the copy that keeps the alpha";
}

// Phase images are hashed only with recipe audit or geometry capture; a
// capture copies the pixels, and its buffer is reused by the next item.
TEST_F(NativeEndpointTest, PhaseImagesReadBackOnlyWhenAsked) {
  const uint8_t* reused = nullptr;
  for (int asked : {0, 1, 2}) {
    Item w(1);
    w.size(1, 8, 8);
    w.size(65, 8, 8);
    w.item.discontinuity = 1;
    fill(w, 1, 0, 0, 8, 8, kRed);
    fill(w, 65, 0, 0, 8, 8, kGreen);
    ASSERT_TRUE(w.run());
    NativeEndpoint& e = w.item.endpoint;
    e.width = 8, e.height = 8, e.phase_count = 1;
    for (uint32_t r = 0; r < 8; ++r) e.rows[r] = 1;
    g_nsv.switches.geometry_frame = asked ? 40 : 0;
    ASSERT_TRUE(finish(w)) << asked;
    const NativeEndpointResults& r = w.item.results;
    std::vector<uint8_t> green(8 * 8 * 4);
    for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
    EXPECT_EQ(pixel(image(w, 1), 2, 2), kGreen) << "composed in any case";
    if (!asked) {
      EXPECT_EQ(r.hash[1], 0u);
      EXPECT_EQ(r.capture[1], nullptr);
      continue;
    }
    EXPECT_EQ(r.hash[1], reference_hash(green)) << asked;
    ASSERT_NE(r.capture[1], nullptr);
    ASSERT_EQ(r.capture_size[1], green.size());
    EXPECT_EQ(memcmp(r.capture[1], green.data(), green.size()), 0);
    if (asked == 2) {
      EXPECT_EQ(r.capture[1], reused) << "the cached buffer";
    }
    reused = r.capture[1];
  }
}

// The display hash over the mapped bytes, the non-black count, and the
// unscaled copy that samples (s x, s y) of each s x s block.
TEST_F(NativeEndpointTest, ReadBackHashCountAndVisualTruth) {
  native_endpoint_force_visual_truth(1);
  g_nsv.switches.geometry_frame = 1;  // keeps the mapped bytes for the check
  Item w(2);
  w.size(1, 4, 2);
  w.item.discontinuity = 1;
  fill(w, 1, 0, 0, 4, 2, kBlue);
  fill(w, 1, 2, 0, 2, 1, 0xFF000000u);  // two black pixels
  ASSERT_TRUE(w.run());
  // Within the block of (0, 0) only the top-left sample stays red.
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, w.pass(1).framebuffer);
  g_gl.Enable(GL_SCISSOR_TEST);
  g_gl.Scissor(0, 0, 1, 1);
  g_gl.ClearColor(1, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  g_gl.Disable(GL_SCISSOR_TEST);
  NativeEndpoint& e = w.item.endpoint;
  e.width = 4, e.height = 2;
  e.rows[0] = e.rows[1] = 1;
  ASSERT_TRUE(finish(w));
  const NativeEndpointResults& r = w.item.results;
  ASSERT_NE(r.capture[0], nullptr);
  const std::vector<uint8_t> mapped(r.capture[0], r.capture[0] + r.capture_size[0]);
  EXPECT_EQ(mapped.size(), 8u * 4 * 4);
  EXPECT_EQ(r.hash[0], reference_hash(mapped));
  EXPECT_EQ(r.non_black, 32u - 8u);
  EXPECT_EQ(r.mapped_bytes, mapped.size());
  ASSERT_NE(r.visual_truth, nullptr);
  const uint32_t want[8] = {kRed, kBlue, 0xFF000000u, 0xFF000000u, kBlue, kBlue, kBlue, kBlue};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.visual_truth[i], want[i]) << "pixel " << i;
}

// Short inputs skip the lanes; whole blocks fold them.
TEST(NativeContentHash, EqualsASecondImplementation) {
  for (size_t n : {0u, 24u, 31u, 32u, 64u, 100u}) {
    std::vector<uint8_t> in(n);
    for (size_t i = 0; i < n; ++i) in[i] = uint8_t(i * 37 + 11);
    EXPECT_EQ(native_content_hash(in.data(), n), reference_hash(in)) << n << " bytes";
  }
  uint64_t h = 0x7a67a97707741120ull;
  const uint8_t b24[24] = {1, 2, 3};
  for (uint8_t b : b24) h = (h ^ b) * 0x100000001b3ull;
  EXPECT_EQ(native_content_hash(b24, 24), h) << "the short value and 24 byte steps";
}

}  // namespace
