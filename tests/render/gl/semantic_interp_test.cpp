// Interpolation of recorded draws: the GTE quotient against the GTE
// device's own, vertex positions at phases, the projective path and its
// fallback, winding snaps, shared corners and the phase arguments.
#include <gtest/gtest.h>

#include "render/gl/workload/semantic_workload.h"
#include "runtime/core/cpu_context.h"
#include "runtime/devices/gte/gte.h"
#include "tests/render/gl/semantic_fixture.h"

using namespace semantic_test;

namespace {

// The recorder behind the gpu_semantic_workload calls keeps its frames between calls, so each test
// starts from a reset and leaves nothing for the next one. The divider test below uses plain TEST
// because it records nothing.
class SemanticInterp : public ::testing::Test {
 protected:
  void SetUp() override { gpu_semantic_workload_reset(); }
  void TearDown() override { gpu_semantic_workload_reset(); }
};

GpuSemanticWorkloadDiagnostics diag() {
  GpuSemanticWorkloadDiagnostics d;
  gpu_semantic_workload_diagnostics(&d);
  return d;
}

// Records a whole frame of one draw, which then serves as the frame that the next begin and record
// interpolate from. The interpolated output is dropped. A failed ASSERT here returns only from
// this helper; the calling test carries on.
void seal_frame(const GpuSemanticDraw& d, const GpuSemanticAnchor* anchors = nullptr, int anchor_count = 0) {
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  if (anchor_count) {
    ASSERT_EQ(gpu_semantic_workload_record_anchors(anchors, anchor_count), 0);
  }
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_record(&d, &out), 0);
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);
}

// The quotient the GTE device computes in RTPS: MAC0 = DQB + DQA * q with
// DQA 1 and DQB 0, SZ3 from a translation-only transform.
uint32_t device_quotient(uint32_t h, uint32_t sz) {
  // With zero rotation and zero vertex the transform leaves only TRZ, so SZ3 becomes sz. RTPS also
  // uses MAC0 for the screen coordinates, but the depth-cue term is computed last, so data
  // register 24 still holds DQA * q, which is q itself.
  PsxCpuContext ctx{};
  for (uint32_t r = 0; r < 5; ++r) gte_write_ctrl(&ctx, r, 0);  // rotation 0
  gte_write_ctrl(&ctx, 5, 0);
  gte_write_ctrl(&ctx, 6, 0);
  gte_write_ctrl(&ctx, 7, sz);  // TRZ
  gte_write_ctrl(&ctx, 24, 0);
  gte_write_ctrl(&ctx, 25, 0);
  gte_write_ctrl(&ctx, 26, h);
  gte_write_ctrl(&ctx, 27, 1);
  gte_write_ctrl(&ctx, 28, 0);
  gte_write_data(&ctx, 0, 0);
  gte_write_data(&ctx, 1, 0);
  gte_execute(&ctx, 0x00080001);  // RTPS, sf = 1
  return gte_read_data(&ctx, 24);
}

TEST(SemanticGteDivide, AgreesWithTheGteDevice) {
  // Several pairs straddle the limit h < 2 sz: 0x1FF against 0x100 is just inside (511 < 512) and
  // 0x200 is on it. Likewise 299 and 300 against 150, and 0xFFFF / 0x8000 inside while 0xFFFE /
  // 0x7FFF is on the limit.
  const uint32_t cases[][2] = {{1, 1},      {0, 1},       {1, 0xFFFF},  {0xFFFF, 0xFFFF}, {0x1FF, 0x100},
                               {0x200, 0x100}, {299, 150}, {300, 150},   {1000, 0x7FFF},   {0x8000, 0x8001},
                               {0xFFFE, 0x7FFF}, {0xFFFF, 0x8000}, {123, 4567}, {4567, 2400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "h " << c[0] << " sz " << c[1]);
    EXPECT_EQ(gpu_semantic_gte_divide(c[0], c[1]), device_quotient(c[0], c[1]));
  }
  // The loop shows only that the two dividers agree; this fixes the saturated value itself.
  EXPECT_EQ(gpu_semantic_gte_divide(300, 150), 0x1FFFFu);  // h = 2 sz
}

// A moved corner's native depth word is interpolated when both frames have
// one (a positive word), whatever the view's SZ says; otherwise it stays.
TEST_F(SemanticInterp, NativeDepthAtPhases) {
  // With two positive words the midpoint is their mean, (4096 + 8192) / 2 = 6144, for either flag
  // value. With a zero on one side the later frame's word is kept, even when that word is the
  // zero.
  struct Case {
    int32_t before, after;
    uint8_t view_depth;  // the SZ flag on both frames' corner
    int32_t mid;
  } cases[] = {{4096, 8192, 0, 6144}, {4096, 8192, 1, 6144}, {0, 8192, 1, 8192}, {4096, 0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " to " << c.after << " view depth " << int(c.view_depth));
    // Every case uses the same key, so without this reset `before` would find the previous case's
    // `after` as its predecessor.
    gpu_semantic_workload_reset();
    GpuSemanticDraw before = keyed(triangle({14, 20}, {40, 20}, {14, 50}), 1, 3, 1);
    GpuSemanticDraw after = keyed(triangle({10, 20}, {40, 20}, {14, 50}), 1, 3, 1);
    before.triangles[0].v[0].native_value = c.before;
    after.triangles[0].v[0].native_value = c.after;
    before.triangles[0].v[0].sz_nonzero = after.triangles[0].v[0].sz_nonzero = c.view_depth;
    seal_frame(before);
    ASSERT_EQ(gpu_semantic_workload_begin(), 0);
    GpuSemanticDraw mid;
    ASSERT_EQ(gpu_semantic_workload_record(&after, &mid), 0);
    EXPECT_EQ(mid.triangles[0].v[0].x, fx(12));
    EXPECT_EQ(mid.triangles[0].v[0].native_value, c.mid);
    ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  }
}

TEST_F(SemanticInterp, VertexAtPhases) {
  // Only vertex 0 moves, from x 14 to x 10, so the vertex counters below must read exactly 1.
  const GpuSemanticDraw before = keyed(triangle({14, 20}, {40, 20}, {14, 50}), 1, 3, 1);
  const GpuSemanticDraw after = keyed(triangle({10, 20}, {40, 20}, {14, 50}), 1, 3, 1);
  seal_frame(before);
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  GpuSemanticDraw mid;
  ASSERT_EQ(gpu_semantic_workload_record(&after, &mid), 0);
  EXPECT_EQ(mid.triangles[0].v[0].x, fx(12));
  EXPECT_EQ(mid.triangles[0].v[0].y, fx(20));
  EXPECT_EQ(diag().midpoint_distinct_vertices, 1u);
  EXPECT_EQ(diag().position_changed_vertices, 1u);
  // The delta is a magnitude in 16.16 fixed point: the move is -4 pixels, yet the counter holds
  // +4.
  EXPECT_EQ(diag().position_delta_fixed, (uint64_t)fx(4));
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);
  // A phase a/b lies that fraction of the way from the earlier frame to the later one: 14 - 4 *
  // 1/4 = 13 and 14 - 4 * 3/4 = 11.
  struct Case {
    int a, b;
    double x;
  } cases[] = {{1, 2, 12}, {1, 4, 13}, {3, 4, 11}};
  for (const Case& c : cases) {
    GpuSemanticDraw out;
    ASSERT_EQ(gpu_semantic_workload_interpolated_phase(0, c.a, c.b, &out), 0);
    EXPECT_EQ(out.triangles[0].v[0].x, fx(c.x)) << c.a << "/" << c.b;
  }
  GpuSemanticMotion m;
  ASSERT_EQ(gpu_semantic_workload_last_motion(&m), 0);
  EXPECT_EQ(m.changed_vertices, 1u);
  EXPECT_EQ(m.interpolated.triangles[0].v[0].x, fx(12));
}

// The vertices are equal in both frames; only the drawing area and offset move by 320, as when a
// game alternates between two buffers. That must not count as motion, so the result is the later
// draw byte for byte, and asking for the last motion yields 4.
TEST_F(SemanticInterp, DoubleBufferedDrawHasNoMotion) {
  seal_frame(keyed(quad(10, 10, 30, 30, 0), 1, 3, 1));
  const GpuSemanticDraw page = keyed(quad(10, 10, 30, 30, 320), 1, 3, 1);
  seal_frame(page);
  GpuSemanticDraw out;
  ASSERT_EQ(gpu_semantic_workload_interpolated(0, &out), 0);
  EXPECT_EQ(0, memcmp(&out, &page, sizeof out));
  GpuSemanticMotion m;
  EXPECT_EQ(gpu_semantic_workload_last_motion(&m), 4);
}

// Vertex 0 carries projection inputs that its stored position agrees with.
GpuSemanticDraw projected(uint32_t h, uint32_t sz, int32_t ir1, double x) {
  GpuSemanticDraw d = keyed(triangle({x, 20}, {80, 20}, {40, 60}), 1, 3, 1);
  GpuSemanticVertex& v = d.triangles[0].v[0];
  v.in_range = 1;
  v.h = (int16_t)h;
  v.sz = (int32_t)sz;
  v.view_x = ir1;
  // Solves the projection backwards: ofx is whatever makes ir1 * quotient + ofx equal x exactly.
  // Changing x, h, sz or ir1 afterwards would break that agreement.
  v.ofx = v.x - ir1 * (int32_t)gpu_semantic_gte_divide(h, sz);
  v.ofy = v.y;
  return d;
}

TEST_F(SemanticInterp, ProjectivePathAndItsLinearFallback) {
  struct Case {
    const char* name;
    uint32_t h0, sz0, h1, sz1;
    // Both ends of the second case are within the divider's range (5 < 6 and 7 < 8); only the
    // integer means 6 and 3 reach the limit. The fallback therefore has to be decided from the
    // interpolated values, not from the recorded ones.
    bool projective;
  } cases[] = {
      {"inside the divider's range", 200, 300, 220, 400, true},
      {"h' reaches 2 sz'", 5, 3, 7, 4, false},  // sz' = 3, h' = 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_semantic_workload_reset();
    const GpuSemanticDraw before = projected(c.h0, c.sz0, 100, 10);
    const GpuSemanticDraw after = projected(c.h1, c.sz1, 300, 30);
    seal_frame(before);
    ASSERT_EQ(gpu_semantic_workload_begin(), 0);
    GpuSemanticDraw mid;
    ASSERT_EQ(gpu_semantic_workload_record(&after, &mid), 0);
    // One such vertex per frame gives 2, in the fallback case as well, because its inputs are
    // valid at both ends.
    EXPECT_EQ(diag().total_projective_valid_input_vertices, 2u);
    const GpuSemanticVertex &p = before.triangles[0].v[0], &v = after.triangles[0].v[0];
    int64_t expect = ((int64_t)p.x + v.x) / 2;
    if (c.projective) {
      const int64_t q = gpu_semantic_gte_divide((c.h0 + c.h1) / 2, (c.sz0 + c.sz1) / 2);
      // 200 is the mean of the view x values 100 and 300. In the first case this lands near 24.2
      // pixels, while the linear mean is 20, so the check can tell the two paths apart.
      expect = q * 200 + ((int64_t)p.ofx + v.ofx) / 2;
    }
    EXPECT_EQ(mid.triangles[0].v[0].x, expect);
    EXPECT_EQ(diag().total_projective_phase_vertices, c.projective ? 1u : 0u);
  }
}

TEST_F(SemanticInterp, WindingFlipSnapsThatPhase) {
  // Turned half a revolution about (10, 10): every corner passes through the
  // centre at phase 2/4.
  seal_frame(keyed(triangle({0, 0}, {30, 0}, {0, 30}), 1, 3, 1));
  // A half turn keeps the winding, so both end frames agree and only the middle phase, where the
  // triangle shrinks to a point, has to snap.
  const GpuSemanticDraw now = keyed(triangle({20, 20}, {-10, 20}, {20, -10}), 1, 3, 1);
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  GpuSemanticDraw out[3];
  ASSERT_EQ(gpu_semantic_workload_record_phases(&now, 4, out, 3), 0);
  GpuSemanticMatchInfo m{};
  ASSERT_EQ(gpu_semantic_workload_last_match_info(&m), 0);
  // Bit p stands for out[p], phase (p + 1)/4, so 0x02 is phase 2/4 alone. That output is the
  // current draw unchanged, while its neighbours are still interpolated.
  EXPECT_EQ(m.snapped_phases, 0x02);
  EXPECT_EQ(0, memcmp(&out[1], &now, sizeof now));
  EXPECT_EQ(out[0].triangles[0].v[0].x, fx(5));  // (3 * 0 + 20) / 4
  EXPECT_EQ(out[2].triangles[0].v[0].x, fx(15));
}

TEST_F(SemanticInterp, SharedKeyedCornerLandsIdentically) {
  // Two draws share corner (9, 1). The previous frame's anchors put it at
  // x 10 for the first primitive and at 14 for the second.
  GpuSemanticDraw a0 = cornered(keyed(triangle({0, 0}, {10, 10}, {0, 40}), 1, 3, 1), 9, 0);
  GpuSemanticDraw b0 = keyed(triangle({40, 40}, {14, 10}, {40, 10}), 1, 3, 2);
  // The copy brings the identity (9, 1) along and has to come before cornered(), which skips
  // corners that already have one and gives id 10 to the other two.
  b0.triangles[0].v[1] = a0.triangles[0].v[1];
  b0.triangles[0].v[1].x = fx(14);
  b0 = cornered(b0, 10, 0);
  const GpuSemanticAnchor anchors[] = {anchor(a0, 9, 1, {10, 10}), anchor(b0, 9, 1, {14, 10})};
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  ASSERT_EQ(gpu_semantic_workload_record_anchors(anchors, 2), 0);
  GpuSemanticDraw scratch;
  ASSERT_EQ(gpu_semantic_workload_record(&a0, &scratch), 0);
  ASSERT_EQ(gpu_semantic_workload_record(&b0, &scratch), 0);
  ASSERT_EQ(gpu_semantic_workload_seal(), 0);

  GpuSemanticDraw a1 = moved(a0, 0, 0), b1 = b0;
  a1.triangles[0].v[1].x = b1.triangles[0].v[1].x = fx(20);
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  GpuSemanticDraw pa[3], pb[3];
  ASSERT_EQ(gpu_semantic_workload_record_phases(&a1, 4, pa, 3), 0);
  ASSERT_EQ(gpu_semantic_workload_record_phases(&b1, 4, pb, 3), 0);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    const GpuSemanticVertex &va = pa[p].triangles[0].v[1], &vb = pb[p].triangles[0].v[1];
    // Both draws start from the first primitive's anchor at 10, giving 12.5, 15 and 17.5. Starting
    // from its own 14, the second draw would get 15.5, 17 and 18.5, and the shared corner would
    // split.
    EXPECT_EQ(va.x, fx(10 + 10.0 * (p + 1) / 4));
    EXPECT_EQ(vb.x, va.x);
    EXPECT_EQ(vb.y, va.y);
  }
  GpuSemanticMatchInfo m{};
  ASSERT_EQ(gpu_semantic_workload_last_match_info(&m), 0);
  EXPECT_EQ(m.snapped_phases, 0);
}

TEST_F(SemanticInterp, PhaseArguments) {
  seal_frame(quad(0, 0, 4, 4));
  struct Case {
    // Accepted phases have 0 < a < b and b of at most 16. The draw has no key, yet valid phases
    // still succeed.
    int a, b, status;
  } cases[] = {{1, 17, 1}, {2, 2, 1}, {0, 4, 1}, {1, 16, 0}, {15, 16, 0}};
  for (const Case& c : cases) {
    GpuSemanticDraw out;
    EXPECT_EQ(gpu_semantic_workload_interpolated_phase(0, c.a, c.b, &out), c.status) << c.a << "/" << c.b;
  }
  GpuSemanticDraw out;
  // The sealed frame holds one draw, so index 1 gives 4. Once the next frame is begun, even index
  // 0 is refused, with 2.
  EXPECT_EQ(gpu_semantic_workload_interpolated(1, &out), 4);
  ASSERT_EQ(gpu_semantic_workload_begin(), 0);
  EXPECT_EQ(gpu_semantic_workload_interpolated(0, &out), 2);
  GpuSemanticDraw phases[3];
  const GpuSemanticDraw d = quad(0, 0, 4, 4);
  // A count of 4 needs room for 3 outputs. The refused call does not settle the frame's count; the
  // successful one after it does, so the last call fails although its capacity suits a count of 3.
  EXPECT_EQ(gpu_semantic_workload_record_phases(&d, 4, phases, 2), 1);
  ASSERT_EQ(gpu_semantic_workload_record_phases(&d, 4, phases, 3), 0);
  EXPECT_EQ(gpu_semantic_workload_record_phases(&d, 3, phases, 2), 1);  // the frame's count is 4
}

}  // namespace
