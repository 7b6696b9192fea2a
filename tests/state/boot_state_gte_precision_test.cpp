// The GTE precision timeline through a whole savestate: what the precision
// layers know of a projected vertex (a provenance record copied through a
// register into another RAM word, a geometry-grid cell and a PGXP vertex)
// is written into the image, and a load after the timeline was forgotten
// answers every lookup as before; an image without the precision section
// loads with the timeline left forgotten.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte_fixture.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "state/savestate/boot_state.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

constexpr uint32_t kWord = 0x80001000, kCopy = 0x80001010;

struct Answers {
  int load, cell, vertex;
  GteProjectedVertex v;
  int32_t cx, cy, px, py;

  // Field by field: the vertex record has padding.
  auto fields() const {
    return std::make_tuple(load, cell, vertex, v.precise_x, v.precise_y, v.view_x, v.view_y, v.view_z, v.ofx,
                           v.ofy, v.projection_id, v.value, v.h, v.sz, v.in_range, cx, cy, px, py);
  }
};

class BootStateGtePrecision : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_init(ctx);
    gte_native_provenance_set_enabled(1);
    gte_native_provenance_set_dataflow(1);
    gte_geometry_correction_set(1);
    gpu_ws_set_precise_nclip(1);  // PGXP runs while the precise NCLIP wants it
    tolerance = pgxp_tolerance();
    pgxp_set_tolerance(-1);  // any sub-pixel distance
  }
  void TearDown() override {
    pgxp_set_tolerance(tolerance);
    gpu_ws_set_precise_nclip(0);
    gte_geometry_correction_set(0);
    gte_native_provenance_set_enabled(0);
  }

  // Three projections, the last at (2.75, 5.0), stored by SWC2 and copied
  // by LW and SW as generated code taps them.
  void project_triangle() {
    using namespace gte_test;
    const int16_t identity[5] = {0x1000, 0, 0x1000, 0, 0x1000};
    for (uint32_t i = 0; i < 5; ++i) gte_write_ctrl(&ctx, RT11RT12 + i, uint32_t(identity[i]));
    gte_write_ctrl(&ctx, TRZ, 0x100);
    gte_write_ctrl(&ctx, H, 0x100);
    const uint32_t offsets[3][2] = {{0, 0}, {0x00050000, 0x000A0000}, {0x0002C000, 0x00050000}};
    for (const auto& o : offsets) {
      gte_write_ctrl(&ctx, OFX, o[0]);
      gte_write_ctrl(&ctx, OFY, o[1]);
      gte_execute_at(&ctx, cmd(kRTPS), kEntry);
    }
    const uint32_t sxy = gte_read_data(&ctx, SXY2);
    psx_write_word(kWord, sxy);
    gte_precision_store_word(kWord, SXY2);
    ctx.gpr[8] = psx_read_word(kWord);
    gte_native_provenance_cpu_load(&ctx, 0x8C080000 | (kWord & 0xFFFF), kWord, ctx.gpr[8]);  // lw r8
    psx_write_word(kCopy, ctx.gpr[8]);
    gte_native_provenance_cpu_store(&ctx, 0xAC080000 | (kCopy & 0xFFFF), kCopy, ctx.gpr[8]);  // sw r8
  }

  Answers ask() {
    Answers a{};
    a.load = gte_native_provenance_load(kCopy, psx_read_word(kCopy), &a.v);
    a.cell = gte_geometry_correction_lookup(psx_read_word(kWord), &a.cx, &a.cy);
    a.vertex = pgxp_get_precise_vertex(kWord, psx_read_word(kWord), 2, 5, &a.px, &a.py, nullptr);
    return a;
  }

  PsxCpuContext ctx;
  float tolerance = 0;
};

}  // namespace

TEST_F(BootStateGtePrecision, LoadRestoresEveryLookupAndAnImageWithoutTheSectionForgetsThem) {
  project_triangle();
  const Answers before = ask();
  ASSERT_EQ(before.load, 1);
  ASSERT_EQ(before.cell, 1);
  ASSERT_EQ(before.vertex, 2);
  const std::vector<uint8_t> image = save(ctx);
  ASSERT_FALSE(image.empty());

  gte_precision_timeline_invalidate();
  const Answers gone = ask();
  EXPECT_EQ(gone.load + gone.cell + gone.vertex, 0);

  ASSERT_EQ(load(image, ctx), 1) << boot_state_last_load_error();
  EXPECT_EQ(ask().fields(), before.fields());

  Image without(image);
  const auto precision = [](const Image::Section& s) { return s.id == BOOT_STATE_SECTION_GTE_PRECISION; };
  without.sections.erase(std::remove_if(without.sections.begin(), without.sections.end(), precision),
                         without.sections.end());
  ASSERT_EQ(load(without.bytes(), ctx), 1) << boot_state_last_load_error();
  const Answers forgotten = ask();
  EXPECT_EQ(forgotten.load + forgotten.cell + forgotten.vertex, 0);
}
