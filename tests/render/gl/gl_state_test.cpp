// The renderer state's pure rules, without a context: scale requests,
// dithering, the perspective request, the upload queue with its merges and
// the wrap split, and the native-wide scissor columns.
#include <gtest/gtest.h>

#include <vector>

#include "render/gl/gl_state.h"
#include "runtime/gpu/gpu.h"

namespace {

// A fresh state record as a run without a context has it.
void fresh() {
  // The renderer state is one global record, so a test calls this before each case and again at
  // its end. The perspective and native-wide fields are not reset here; the tests that use them
  // set them and put them back themselves.
  g_glr.raster_ready = 0;
  g_glr.requested_scale = g_glr.scale = 1;
  g_glr.rebuild_pending = 0;
  g_glr.native_services_active = 0;
  g_glr.upload_count = 0;
  g_glr.dither = 0;
}

// Four plain integers. For the upload queue they are corners with both ends included, so {0, 0,
// 15, 15} is 16 x 16; TransferSplitsAtTheWrap puts x, y, width and height in the same fields.
struct Box {
  int x0, y0, x1, y1;
  bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
std::ostream& operator<<(std::ostream& o, const Box& b) {
  return o << "(" << b.x0 << "," << b.y0 << ")-(" << b.x1 << "," << b.y1 << ")";
}

// Copies the live entries in queue order, so a comparison with an expected vector also checks
// their count and order.
std::vector<Box> queued() {
  std::vector<Box> out;
  for (int i = 0; i < g_glr.upload_count; ++i) {
    const GlUploadRect& r = g_glr.upload_rects[i];
    out.push_back({r.x0, r.y0, r.x1, r.y1});
  }
  return out;
}

}  // namespace

// Requests are held to 1..8: -3 becomes 1 and 9 becomes 8.
TEST(GlState, SetScaleClampsAndOnlyRequests) {
  const struct {
    int asked, requested;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {2, 2}, {8, 8}, {9, 8}, {100, 8}};
  for (const auto& c : cases) {
    fresh();
    gl_set_scale(c.asked);
    EXPECT_EQ(g_glr.requested_scale, c.requested) << c.asked;
    EXPECT_EQ(g_glr.scale, 1) << "the live scale waits for a rebuild";
    // Asking for 1, the scale already live, still sets the flag.
    EXPECT_EQ(g_glr.rebuild_pending, 1) << c.asked;
  }
  fresh();
  g_glr.native_services_active = 1;
  gl_set_scale(4);
  EXPECT_EQ(g_glr.rebuild_pending, 0) << "the native services keep the raster at scale 1";
  fresh();
}

// The result is 1 only when both the option and the request are, and the call returns the same
// value it stores.
TEST(GlState, DitherNeedsTheOption) {
  const struct {
    int option, asked, dither;
  } cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}};
  for (const auto& c : cases) {
    fresh();
    gpu_dithering_set(c.option);
    EXPECT_EQ(gl_set_dither(c.asked), c.dither) << c.option << " " << c.asked;
    EXPECT_EQ(g_glr.dither, c.dither);
  }
  // The option lives in the GPU core, outside the record fresh() resets, so it is switched off
  // separately.
  gpu_dithering_set(0);
  fresh();
}

// A single weight of zero or less keeps the triangle unarmed, as do three good weights with the
// switch off.
TEST(GlState, PerspectiveArmsOnlyWithPositiveWeights) {
  const struct {
    int on;
    float w[3];
    int armed;
  } cases[] = {
      {1, {1.0f, 0.0f, 2.0f}, 0}, {1, {1.0f, 2.0f, 3.0f}, 1}, {0, {1.0f, 2.0f, 3.0f}, 0}, {1, {-1.0f, 2.0f, 3.0f}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(gl_set_perspective_triangle(c.on, c.w[0], c.w[1], c.w[2]), c.armed);
    EXPECT_EQ(g_glr.perspective_armed, c.armed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g_glr.perspective_w[i], c.w[i]) << "weights are kept";
  }
  g_glr.perspective_armed = 0;
}

// Two rectangles merge when one holds the other or when they join into an exact rectangle. Rows
// 0-15 and 16-31 touch because the ends are included; columns 0-15 and 17-31 leave out column 16
// and stay apart. Coordinates are clamped to 1023 and 511, and a rectangle whose end lies before
// its start is dropped.
TEST(GlState, UploadQueueMerges) {
  const struct {
    const char* what;
    std::vector<Box> in, out;
  } cases[] = {
      {"stacked", {{0, 0, 15, 15}, {0, 16, 15, 31}}, {{0, 0, 15, 31}}},
      {"side by side", {{0, 0, 15, 15}, {16, 0, 31, 15}}, {{0, 0, 31, 15}}},
      {"column gap", {{0, 0, 15, 15}, {17, 0, 31, 15}}, {{0, 0, 15, 15}, {17, 0, 31, 15}}},
      {"inside", {{0, 0, 31, 31}, {4, 4, 8, 8}}, {{0, 0, 31, 31}}},
      {"containing", {{4, 4, 8, 8}, {0, 0, 31, 31}}, {{0, 0, 31, 31}}},
      {"different widths", {{0, 0, 15, 15}, {0, 16, 7, 31}}, {{0, 0, 15, 15}, {0, 16, 7, 31}}},
      {"clamped", {{-5, -5, 2000, 600}}, {{0, 0, 1023, 511}}},
      {"empty", {{10, 10, 5, 5}}, {}},
  };
  for (const auto& c : cases) {
    fresh();
    for (const Box& b : c.in) gl_queue_upload_rect(b.x0, b.y0, b.x1, b.y1);
    EXPECT_EQ(queued(), c.out) << c.what;
  }
  fresh();
}

TEST(GlState, FullUploadQueueCollapsesIntoTheUnion) {
  fresh();
  // Each rectangle is 8 columns wide with 24 empty columns before the next, so neighbours cannot
  // merge exactly. The last one, i = 16, covers columns 512-519 and rows 16-19, which gives the
  // union its far corner.
  for (int i = 0; i < 17; ++i) gl_queue_upload_rect(i * 32, i, i * 32 + 7, i + 3);
  EXPECT_EQ(queued(), (std::vector<Box>{{0, 0, 16 * 32 + 7, 19}}));
  fresh();
}

TEST(GlState, WrappedUploadQueuesFourPieces) {
  fresh();
  // Columns 1020-1027 split into 1020-1023 and 0-3, rows 510-513 into 510-511 and 0-1. The
  // expected order runs across before it runs down.
  gl_queue_upload_rect_wrapped(1020, 510, 8, 4);
  EXPECT_EQ(queued(), (std::vector<Box>{{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1}, {0, 0, 3, 1}}));
  fresh();
}

TEST(GlState, TransferSplitsAtTheWrap) {
  const struct {
    int x, y, w, h;
    std::vector<Box> pieces;  // x, y, w, h
  } cases[] = {
      {1020, 510, 16, 16, {{1020, 510, 4, 2}, {0, 510, 12, 2}, {1020, 0, 4, 14}, {0, 0, 12, 14}}},
      {10, 20, 30, 40, {{10, 20, 30, 40}}},
      {2044, 1022, 8, 1, {{1020, 510, 4, 1}, {0, 510, 4, 1}}},
      {0, 0, 2000, 900, {{0, 0, 1024, 512}}},
      {5, 5, 0, 8, {}},
  };
  for (const auto& c : cases) {
    // One wrap in each direction gives at most four pieces. The start is reduced into VRAM first
    // (2044 becomes 1020, 1022 becomes 510), a size beyond 1024 x 512 is cut to it, and a zero
    // width gives no pieces.
    int out[4][4];
    const int n = gl_split_wrapped(c.x, c.y, c.w, c.h, out);
    std::vector<Box> got;
    for (int i = 0; i < n; ++i) got.push_back({out[i][0], out[i][1], out[i][2], out[i][3]});
    EXPECT_EQ(got, c.pieces) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

// The right column returned is one past the end. Scaled, column 160 becomes 160 * 428 / 320 = 214;
// shifted by 54, columns 10..100 become 64..155. An area covering all 320 source columns opens to
// the whole 428 instead of 54..374.
TEST(GlState, NativeWideScissorColumns) {
  const struct {
    int mode, full, margin, offset, left, right;
    int x0, x1;
  } cases[] = {
      {1, 0, 0, 0, 0, 319, 0, 428},     // scaled: the display span fills the surface
      {1, 0, 0, 0, 160, 319, 214, 428},
      {2, 0, 0, 54, 0, 319, 0, 428},    // offset, covering: the whole surface
      {2, 0, 0, 54, 10, 100, 64, 155},
      {0, 0, 54, 0, 10, 100, 64, 155},  // anchored
      {0, 1, 54, 0, 10, 100, 0, 428},   // anchored, full
      {0, 0, 54, 0, 0, 319, 0, 428},
  };
  for (const auto& c : cases) {
    g_glr.nw_width = 428;
    g_glr.nw_source_width = 320;
    g_glr.nw_origin_x = 0;
    g_glr.nw_mode = c.mode;
    g_glr.nw_full = c.full;
    g_glr.nw_margin = c.margin;
    g_glr.nw_offset = c.offset;
    g_glr.area_left = c.left;
    g_glr.area_right = c.right;
    int32_t x0, x1;
    gl_native_wide_columns(&x0, &x1);
    EXPECT_EQ(x0, c.x0) << "mode " << c.mode << " area " << c.left << ".." << c.right;
    EXPECT_EQ(x1, c.x1) << "mode " << c.mode << " area " << c.left << ".." << c.right;
  }
  // Leaves the drawing area at the full VRAM width and the wide surface at width 0 for whatever
  // runs next.
  g_glr.area_left = 0;
  g_glr.area_right = 1023;
  g_glr.nw_width = 0;
}
