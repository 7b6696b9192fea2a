// Submission of a finalized IR of two native quads through the OpenGL
// renderer's transaction slots, on a real context (SDL's offscreen driver,
// llvmpipe): the transaction commits and the scaled target holds both quads
// where their primitives put them, at scales 1 and 2.
#include <string>
#include <vector>

#include "geometry_fixture.h"
#include "gl_test_context.h"
#include "render/gl/transactions/gl_transaction.h"
#include "runtime/gpu/render/gr_backend.h"

using namespace geometry_test;
using gl_test::rgb15;

namespace {

// A flat untextured quad at (x, y) of size s, drawn with no offset.
RenderQuad flat_quad(int16_t x, int16_t y, int16_t s, uint8_t r, uint8_t g, uint8_t b) {
  RenderQuad q = rect_quad(x, y, s, r, g, b);
  q.material.textured = 0;
  q.material.offset_x = q.material.offset_y = 0;
  return q;
}

class NativeSubmitGl : public GlScaleTest {};

TEST_P(NativeSubmitGl, TwoNativeQuadsCommitIntoTheScaledTarget) {
  RenderIr* ir = fresh_ir();
  const RenderQuad quads[] = {flat_quad(16, 8, 8, 255, 0, 0), flat_quad(40, 8, 8, 0, 255, 0)};
  for (uint32_t i = 0; i < 2; ++i) {
    const RenderIrNativeRecord r =
        native_record(quads[i], i, 0x4000 + 16 * i, chain_prev(i, 0x4000), chain_next(i, 2, 0x4000), i);
    ASSERT_EQ(od_render_ir_append_native(ir, &r), 0);
  }
  ASSERT_EQ(od_render_ir_finalize(ir, kScene0, kScene1, kSerial), 0);

  const GrPresentRequest present = gl_test::display_request();
  const BackendSubmitTarget target{kSerial, &present, nullptr, nullptr};
  const BackendSubmitResult r = od_render_backend_submit(nullptr, ir, &target);
  ASSERT_EQ(r.status, OD_RENDER_SUBMIT_COMMITTED) << "detail " << r.detail << ", backend " << r.backend_code;
  EXPECT_EQ(r.drawn, 2u);
  EXPECT_EQ(gl_transaction_ready(), 1);

  // Row 12 crosses both quads; the rows above them stay as they were.
  const std::vector<uint16_t> row = gl_test::target_words(0, 12, 64, 1);
  for (int x = 0; x < 64; ++x) {
    const uint16_t want = x >= 16 && x < 24 ? rgb15(31, 0, 0) : x >= 40 && x < 48 ? rgb15(0, 31, 0) : 0;
    EXPECT_EQ(row[size_t(x)], want) << "x " << x;
  }
  for (uint16_t w : gl_test::target_words(0, 0, 64, 8)) ASSERT_EQ(w, 0);
  EXPECT_EQ(gl_renderer_cancel_ready_transaction(), 1);
  gl_transaction_note_present();
}

INSTANTIATE_TEST_SUITE_P(Scales, NativeSubmitGl, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "x"; });

}  // namespace
