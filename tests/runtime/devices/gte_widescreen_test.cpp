// The GTE's widescreen projection settings and what RTPS makes of them (the
// display aspect scale, dome call sites, far-vertex suppression, dome
// expansion, the depth statistics and the dome probe), the
// geometry-correction grid, the empty diagnostic rings and the
// ordering-table hints.
#include <vector>

#include "runtime/devices/gte_fixture.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"

namespace gte_test {
namespace {

// The address r31 holds after a jump and link is the call plus 8, because the delay slot is
// skipped, so dome sites are given as r31 - 8.
constexpr uint32_t kCaller = 0x80012348;  // r31: the call instruction at 0x80012340
// This is kCaller less 8 with the top address bit gone: 0x80012348 - 8 = 0x80012340, then
// 0x00012340. Change both constants together, or the dome-site case no longer matches.
constexpr uint32_t kDomeSite = 0x00012340;

// The widescreen setters take no context, so their state outlives the fixture's ctx. TearDown
// therefore has to put each setting back, or one test would leak into the next.
class GteWidescreen : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    gpu_ws_init();
    // With an identity matrix and H = 256, a vertex at depth 256 projects to its own view x, which
    // keeps the expected numbers easy to check.
    identity(RT11RT12);
    wc(H, 0x100);
    ctx.gpr[31] = kCaller;
  }
  void TearDown() override {
    gte_set_display_aspect_ex(4, 3);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_ws_set_suppress(0);
    gte_ws_set_far_threshold(900);
    // Reading the statistics is what resets them, and null outputs are accepted, so this call
    // serves purely as a reset.
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    gte_dome_probe(0, 4000);
    gte_geometry_correction_set(0);
    gpu_ws_init();
  }
  // SX of a vertex at view x (IR1 = x) and depth z: x * 256 / z without
  // widescreen (H = 256).
  int16_t project_x(int32_t x, int32_t z) {
    // The vertex is the origin, so the rotation adds nothing and the translation alone becomes the
    // view position (x, 0, z).
    vector3(TRX, x, 0, z);
    vertex(0, 0, 0, 0);
    run(cmd(kRTPS));
    // SX is the low half of SXY2. The cast drops SY and keeps the sign.
    return int16_t(rd(SXY2));
  }
};

TEST_F(GteWidescreen, DisplayAspectScale) {
  // The scale a/b is 4h / 3w in lowest terms: 16:9 gives 36/48 = 3/4 and 21:9 gives 36/63 = 4/7. A
  // zero or negative side falls back to 1/1.
  struct Case {
    int32_t w, h, a, b;
  } cases[] = {{16, 9, 3, 4}, {21, 9, 4, 7}, {4, 3, 1, 1}, {0, 9, 1, 1}, {16, -1, 1, 1}};
  for (const Case& c : cases) {
    gte_set_display_aspect_ex(c.w, c.h);
    int32_t a = 0, b = 0, w = 0, h = 0;
    gte_get_display_aspect_scale(&a, &b);
    gte_get_display_aspect(&w, &h);
    EXPECT_EQ(a, c.a) << c.w << ":" << c.h;
    EXPECT_EQ(b, c.b) << c.w << ":" << c.h;
    EXPECT_EQ(w, c.w) << "the raw values, even invalid ones";
    EXPECT_EQ(h, c.h);
  }
  gte_set_display_aspect(16, 9);  // the plain setter leaves the raw values
  int32_t w = 0;
  gte_get_display_aspect(&w, nullptr);
  EXPECT_EQ(w, 16);
}

TEST_F(GteWidescreen, ProjectedXAt16To9) {
  // At depth 256 the plain result is 100, and 3/4 of it is 75. At depth 1000, past the 900
  // threshold that TearDown restores, 100 x 256 / 1000 = 25.6 gives 25, where a scaled vertex
  // would give 19.
  struct Case {
    const char* what;
    bool dome_site, native_43, suppress;
    int32_t z;
    int16_t want;
  } cases[] = {
      {"scaled by 3/4", false, false, false, 0x100, 75},
      {"a dome call site keeps 4:3", true, false, false, 0x100, 100},
      {"a native 4:3 frame keeps 4:3", false, true, false, 0x100, 100},
      {"a near vertex with suppression on is scaled", false, false, true, 0x100, 75},
      {"a far vertex with suppression on keeps 4:3", false, false, true, 1000, 25},
  };
  // Each pass sets all the switches again, so no case inherits a setting from the one before.
  for (const Case& c : cases) {
    gte_set_display_aspect_ex(16, 9);
    gte_ws_configure_dome_sites(&kDomeSite, c.dome_site ? 1 : 0);
    gpu_ws_configure(16, 9, 0, 0, c.native_43 ? 1 : 0);  // squeezed with the gate shut: presented at 4:3
    gte_ws_set_suppress(c.suppress);
    EXPECT_EQ(project_x(100, c.z), c.want) << c.what;
  }
  gte_set_display_aspect_ex(4, 3);
  gte_ws_configure_dome_sites(nullptr, 0);
  gpu_ws_init();
  EXPECT_EQ(project_x(100, 0x100), 100) << "4:3: untouched";
}

TEST_F(GteWidescreen, FarSuppressionStatsAndDomeExpansion) {
  const int16_t plain_far = project_x(300, 600);  // 127: the quotient rounds down
  // Starting at -1 shows that the call really writes zeros. The projection just made, at 4:3 with
  // suppression off, must not appear in the count.
  int32_t lo = -1, hi = -1, n = -1, far = -1;
  gte_ws_get_sz_stats(&lo, &hi, &n, &far);
  EXPECT_EQ(lo, 0) << "no projections: minimum 0";
  EXPECT_EQ(n, 0);
  gte_set_display_aspect_ex(16, 9);
  gte_ws_set_suppress(1);
  gte_ws_set_far_threshold(500);
  EXPECT_EQ(gte_ws_get_far_threshold(), 500);
  // Only 600 is past the threshold of 500, so far is 1. The largest depth sits in the middle, so
  // neither the first nor the last value can pass for the maximum.
  for (int32_t z : {0x100, 600, 300}) project_x(100, z);
  gte_ws_get_sz_stats(&lo, &hi, &n, &far);
  EXPECT_EQ(lo, 0x100);
  EXPECT_EQ(hi, 600);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(far, 1);
  gte_ws_get_sz_stats(&lo, &hi, &n, &far);
  EXPECT_EQ(n, 0) << "reading resets";
  EXPECT_EQ(hi, 0);

  // 16:9 expansion: E/D = 48/36 for far vertices that were not scaled.
  gte_ws_set_dome_expand(1, 16, 9);
  // 128 x 48 / 36 is 170 in integers. Expanding the already rounded 127 would give 169, so the
  // stretch has to happen before the fraction is dropped.
  EXPECT_EQ(project_x(300, 600), 128 * 48 / 36) << "far and suppressed: expanded";
  EXPECT_EQ(project_x(100, 0x100), 75) << "near: scaled, not expanded";
  gte_set_display_aspect_ex(4, 3);
  EXPECT_EQ(project_x(300, 600), 128 * 48 / 36) << "at 1/1 a far vertex is expanded";
  EXPECT_EQ(project_x(100, 0x100), 100);
  gte_ws_set_dome_expand(1, 4, 3);  // 12 is not less than 12: 1/1
  EXPECT_EQ(project_x(300, 600), plain_far);
}

TEST_F(GteWidescreen, DomeProbeCountsFarProjectionsPerCaller) {
  gte_dome_probe(1, 500);
  gte_set_display_aspect_ex(4, 3);
  project_x(10, 600);
  project_x(10, 900);
  project_x(10, 100);  // near: not counted
  ctx.gpr[31] = 0x80020008;
  project_x(10, 700);
  uint32_t address[4], count[4], max_sz[4];
  // The dump returns the number of callers written, in the order they were first seen.
  ASSERT_EQ(gte_dome_probe_dump(address, count, max_sz, 4), 2);
  // The probe reports r31 itself, not the call instruction's address that the dome-site list uses.
  EXPECT_EQ(address[0], kCaller);
  EXPECT_EQ(count[0], 2u);
  EXPECT_EQ(max_sz[0], 900u);
  EXPECT_EQ(address[1], 0x80020008u);
  EXPECT_EQ(gte_dome_probe_dump(address, count, max_sz, 1), 1);
  EXPECT_EQ(gte_dome_probe_dump(address, count, max_sz, 0), 0);
  gte_dome_probe(1, 0);  // on again: the table starts empty, the threshold stays
  EXPECT_EQ(gte_dome_probe_dump(address, count, max_sz, 4), 0);
  // 499 is just below the kept threshold of 500. Had the 0 been taken as a new threshold, this
  // projection would be recorded.
  project_x(10, 499);
  EXPECT_EQ(gte_dome_probe_dump(address, count, max_sz, 4), 0);
}

TEST_F(GteWidescreen, GeometryGrid) {
  const auto sxy = [](int32_t x, int32_t y) { return pair(x, y); };
  int32_t x = 0, y = 0;
  EXPECT_EQ(gte_geometry_correction_lookup(sxy(0, 0), &x, &y), 0) << "off";
  gte_geometry_correction_set(1);
  ASSERT_EQ(gte_geometry_correction_enabled(), 1);
  // OFX 10.25: the vertex lands on SX 110 at 110.25 in 16.16.
  wc(OFX, 0x000A4000);
  project_x(100, 0x100);
  EXPECT_EQ(gte_geometry_correction_lookup(sxy(110, 0), &x, &y), 1);
  EXPECT_EQ(x, 0x006E4000);
  EXPECT_EQ(y, 0);
  // Another sub-pixel position at the same integer one: conflicted.
  wc(OFX, 0x000A8000);
  // 10.5 + 100 = 110.5 still lands on SX 110, but with another fraction than 110.25, so the cell
  // can no longer give one answer.
  project_x(100, 0x100);
  EXPECT_EQ(gte_geometry_correction_lookup(sxy(110, 0), &x, &y), 0);
  EXPECT_EQ(gte_geometry_correction_lookup(sxy(-1024, 0), &x, &y), 0) << "in range, never recorded";
  EXPECT_EQ(gte_geometry_correction_lookup(sxy(5, 5), &x, &y), 0);
  uint32_t lookups, hits, stale, conflicted;
  gte_geometry_correction_stats(&lookups, &hits, &stale, &conflicted);
  // The four are the hit, the conflicted cell, (-1024, 0) and (5, 5). The lookup made while the
  // grid was off is not among them.
  EXPECT_EQ(lookups, 4u);
  EXPECT_EQ(hits, 1u);
  EXPECT_EQ(gte_geometry_correction_hits(), 1u);
  EXPECT_EQ(stale, 2u) << "-1024 and an empty cell";
  EXPECT_EQ(conflicted, 1u);

  // OFX 20.25 moves the vertex to a cell not used so far, so without the off and on switch the
  // lookup below would hit.
  wc(OFX, 0x00144000);
  project_x(100, 0x100);  // SX 120
  gte_geometry_correction_set(0);
  gte_geometry_correction_set(1);
  EXPECT_EQ(gte_geometry_correction_lookup(sxy(120, 0), &x, &y), 0) << "off and on: every cell stale";
  gte_geometry_correction_stats(&lookups, &hits, &stale, &conflicted);
  EXPECT_EQ(lookups, 1u) << "counters reset by the switch";
  EXPECT_EQ(stale, 1u);
}

TEST_F(GteWidescreen, EmptyRingsAndOrderingTableHints) {
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
  using Dump = int (*)(char*, int);
  // Each lambda has its own type. Converting them to Dump gives the braced list one element type
  // to loop over.
  for (Dump dump : {Dump([](char* b, int n) { return gte_rtp_ring_dump_json(b, n, 64, 1, -1); }),
                    Dump([](char* b, int n) { return gte_latch_dump_json(b, n, 64); }),
                    Dump([](char* b, int n) { return gte_intpl_ring_dump_json(b, n, 64, 1, -1, 0); }),
                    Dump([](char* b, int n) { return gte_fstat_dump_json(b, n, 120); })}) {
    // The marker is put back before each dump, so the zero checked below was written by that dump
    // and not by the one before.
    buf[0] = 'x';
    EXPECT_EQ(dump(buf, sizeof buf), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(dump(nullptr, 4), 0);
  }

  // The tags are four ASCII characters with the first in the lowest byte: 0x43 is the C of CODE.
  const uint32_t tag_code = 0x45444F43, tag_glow = 0x574F4C47, tag_box = 0x5F584F42;
  // Accepted addresses are word aligned, from 0x800F0000 up to but not including 0x800F8000;
  // 0x800F7FFC is the last one.
  struct Case {
    uint32_t address, tag;
    bool tagged, stored;
  } cases[] = {
      {0x800F0002, 0, false, false},  // not aligned
      {0x800F8000, 0, false, false},  // 0x8000 above the base
      {0x800EFFFC, 0, false, false},
      {0x800F7FFC, 0, false, true},
  };
  for (const Case& c : cases) {
    psx_nd_note_wood_batch_ot(c.address);
    psx_nd_note_sibling_ot_hint(c.address);
    EXPECT_EQ(psx_nd_wood_batch_ot() == c.address, c.stored) << std::hex << c.address;
    EXPECT_EQ(psx_nd_sibling_ot_hint() == c.address, c.stored) << std::hex << c.address;
  }
  psx_nd_note_wood_batch_ot_tagged(0x800F0100, tag_box);
  EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F0100u);
  // A tag of higher rank replaces the stored address, while a later hint of lower rank leaves it
  // alone. The order is CODE, GLOW, BOX_, untagged.
  psx_nd_note_wood_batch_ot_tagged(0x800F0200, tag_glow);
  psx_nd_note_wood_batch_ot(0x800F0300);
  EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F0200u) << "GLOW before BOX_ and the untagged hint";
  psx_nd_note_wood_batch_ot_tagged(0x800F0400, tag_code);
  EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F0400u) << "CODE first";
}

}  // namespace
}  // namespace gte_test
