// The GPU's use of the precision layers: which switches make PGXP run, and
// triangles whose vertex words PGXP or the geometry grid know, drawn with
// their 16.16 positions and their perspective weights.
#include "recording_backend.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

constexpr uint32_t kPacket = 0x00040000;

uint32_t xy(int32_t x, int32_t y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); }

// A precise position and depth for the RAM word at address, as an SWC2 of
// the screen FIFO leaves them.
void seed(uint32_t address, uint32_t word, int32_t x, int32_t y, uint16_t depth) {
  pgxp_test_seed_gte_sxy(2, word, x, y, depth, 1);
  gte_precision_store_word(address, 14);
}

std::string precision_calls() {
  std::string out;
  for (const std::string& c : gpu_test::recorder().calls)
    if (c.rfind("set_precise", 0) == 0 || c.rfind("set_perspective", 0) == 0) out += (out.empty() ? "" : " ") + c;
  return out;
}

}  // namespace

class GpuPrecision : public WsTest {
 protected:
  void TearDown() override {
    gpu_texture_correction_set(0);
    gte_geometry_correction_set(0);
    gpu_ws_set_precise_nclip(0);
    WsTest::TearDown();
  }
};

TEST_F(GpuPrecision, PgxpRunsWhileAnythingConsumesIt) {
  struct Case {
    int texture, geometry, nclip, want;
  } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    gpu_texture_correction_set(c.texture);
    gte_geometry_correction_set(c.geometry);
    gpu_ws_set_precise_nclip(c.nclip);
    EXPECT_EQ(pgxp_enabled(), c.want) << c.texture << c.geometry << c.nclip;
  }
}

TEST_F(GpuPrecision, TrianglesTakeThePrecisePositionsAndDepths) {
  gte_geometry_correction_set(1);
  gpu_texture_correction_set(1);
  const std::vector<uint32_t> tri = {0x24808080, xy(10, 10), 0, xy(40, 10), 0x00000010, xy(10, 40), 0x1000};
  set_ram(kPacket, tri);
  seed(kPacket + 4, tri[1], 0x000A4000, 0x000A0000, 100);
  seed(kPacket + 12, tri[3], 0x00288000, 0x000A0000, 200);
  seed(kPacket + 20, tri[5], 0x000A0000, 0x00284000, 400);
  gpu_test::clear();
  submit(kPacket, tri);
  EXPECT_EQ(precision_calls(),
            "set_perspective_triangle(0,0,0,0) set_precise_triangle(1,A4000,A0000,288000,A0000,A0000,284000) "
            "set_perspective_triangle(0,0,0,0) set_perspective_triangle(1,1,0.5,0.25)");

  // A word PGXP does not know keeps its integer position; without geometry
  // correction nothing is precise.
  const std::vector<uint32_t> moved = {0x24808080, xy(11, 10), 0, xy(40, 10), 0x00000010, xy(10, 40), 0x1000};
  gpu_test::clear();
  submit(kPacket, moved);
  EXPECT_NE(precision_calls().find("set_precise_triangle(1,B0000,A0000,288000"), std::string::npos)
      << precision_calls();
  gte_geometry_correction_set(0);
  gpu_texture_correction_set(1);
  gpu_test::clear();
  submit(kPacket, tri);
  EXPECT_NE(precision_calls().find("set_precise_triangle(0,0,0,0,0,0,0)"), std::string::npos) << precision_calls();
}
