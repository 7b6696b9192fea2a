// Angle widening and the aspect cone: the widened angles, the cone test's
// geometry, and the cone decision on a guest-RAM fixture (forward vector,
// spawn-queue counts, object type bytes) with its queue guard, its
// hysteresis band and its slot table.
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

constexpr uint32_t kForward = 0x80003000, kQueueCount = 0x80003100, kObjects = 0x80004000;
constexpr uint32_t kSite = 0x80005000, kSlt = 0x0109582A;  // SLT t3, t0, t1
constexpr int32_t kDepth = 400;
// Lateral offsets at depth 400 for threshold 916 (tan 0.4997): inside the
// inner cone (M - guard = 33: 241), only inside the full cone (M = 53: 266),
// inside the hysteresis band (53 + 16: 286), outside it.
constexpr int32_t kInner = 230, kWidened = 255, kBand = 275, kOutside = 290;

// Object k of the fixture, with its type byte at +6.
uint32_t object(uint32_t k, uint8_t type) {
  const uint32_t a = kObjects + 2048 * k;  // every object the same home slot
  set_ram(a + 4, {uint32_t(type) << 16});
  return a;
}

class WsCone : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    squeezed_16_9();
    gpu_ws_set_cull_guard_pixels(20);
    set_ram(kForward, {uint32_t(4096) << 16, 0});  // (0, 4096, 0): looking along z
    const uint32_t addresses[] = {kSite}, words[] = {kSlt}, counts[] = {kQueueCount, 0, 0}, masks[] = {1u << 1, 0, 0};
    const int32_t thresholds[] = {916}, obj[] = {4}, x[] = {8}, z[] = {9}, y[] = {10}, guard[] = {1};
    const int32_t capacities[] = {8, 0, 0};
    gpu_ws_set_aspect_cone(addresses, words, thresholds, obj, x, z, y, guard, 1, kForward, 6, 16, 2, counts,
                           capacities, masks);
    queue(0);
  }
  static void queue(uint32_t live) { set_ram(kQueueCount, {live}); }
  static uint32_t decide(uint32_t obj, int32_t lateral) {
    return psx_ws_aspect_cone_result(kSite, 1, obj, lateral, kDepth, 0);
  }
};

}  // namespace

TEST(WsAngle, Widening) {
  struct Case {
    int32_t angle, margin, widened;
  } cases[] = {{512, 0, 512}, {0, 53, 0}, {1024, 53, 1023}, {1023, 53, 1023}, {1, 53, 1},
               {512, 53, 604}, {256, 53, 329}, {-40, 53, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.margin), c.widened) << c.angle << " " << c.margin;
}

TEST_F(WsCone, AngleSites) {
  const uint32_t at[] = {0x80006000}, word[] = {0x24080200};  // ADDIU t0, zero, 512
  gpu_ws_set_angle_sites(at, word, 1);
  uint32_t out = 0;
  EXPECT_EQ(psx_ws_angle_site(0x80006000, 0x24080201, &out), 0);
  EXPECT_EQ(psx_ws_angle_site(0x80006000, 0x24080200, nullptr), 1);
  EXPECT_EQ(psx_ws_angle_site(0x80006000, 0x24080200, &out), 1);
  EXPECT_EQ(out, 604u);
  EXPECT_EQ(psx_ws_angle_widen(256), 329u);
  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_angle_site(0x80006000, 0x24080200, &out), 1);
  EXPECT_EQ(out, 512u);
}

TEST(WsConeTest, Geometry) {
  struct Case {
    const char* what;
    int32_t x, z, y, f0, f1, f2;
    int inside;
  } cases[] = {
      {"straight ahead", 1000, 0, 0, 4096, 0, 0, 1},
      {"behind the camera", -1000, 0, 0, 4096, 0, 0, 0},
      {"forward vector straight up", 1000, 0, 0, 0, 0, 4096, 0},
  };
  for (const Case& c : cases)
    for (int32_t threshold = 1; threshold <= 1023; ++threshold)
      for (int32_t margin : {0, 53, 500})
        ASSERT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, c.f0, c.f1, c.f2, threshold, margin), c.inside)
            << c.what << " threshold " << threshold << " margin " << margin;
  EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 0, 0), 0) << "threshold outside 1..1023";
  EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 512, -1), 0) << "negative margin";
  EXPECT_EQ(psx_ws_aspect_cone_contains(260, 400, 0, 0, 4096, 0, 916, 0), 0);
  EXPECT_EQ(psx_ws_aspect_cone_contains(260, 400, 0, 0, 4096, 0, 916, 53), 1);
  EXPECT_EQ(psx_ws_aspect_cone_contains(0, 400, 250, 0, 4096, 0, 916, 53), 0) << "above the vertical half-angle";
}

TEST_F(WsCone, QueueGuard) {
  const uint32_t full_type = object(0, 1), no_queue = object(1, 2);
  struct Case {
    const char* what;
    uint32_t obj, live;
    int32_t lateral;
    uint32_t guest, result;
  } cases[] = {
      {"the guest keeps it", full_type, 6, kOutside, 0, 0},
      {"inner cone, full queue", full_type, 6, kInner, 1, 0},
      {"widened only, full queue", full_type, 6, kWidened, 1, 1},
      {"widened only, queue below the reserve", full_type, 5, kWidened, 1, 0},
      {"widened only, a type of no queue", no_queue, 8, kWidened, 1, 0},
      {"widened only, no object", 0, 0, kWidened, 1, 1},
      {"outside", no_queue, 0, kOutside, 1, 1},
  };
  uint64_t frame = 500;
  for (const Case& c : cases) {
    s_frame_count = frame++;
    queue(c.live);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, c.guest, c.obj, c.lateral, kDepth, 0), c.result) << c.what;
  }
  GpuWsConeSiteDebug d;
  ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, &d), 1);
  EXPECT_EQ(d.address, (kSite & 0x1FFFFFFF) | 0x80000000u);
  EXPECT_EQ(d.calls, 7u);
  EXPECT_EQ(d.guest_inside, 1u);
  EXPECT_EQ(d.inner, 1u);
  EXPECT_EQ(d.widened, 2u);
  EXPECT_EQ(d.queue_full, 2u);
  EXPECT_EQ(d.culled, 1u);
  EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite + 4, &d), 0);

  // The site hook reads the object and the position from the registers the
  // site names, and checks the instruction word.
  uint32_t gpr[32] = {};
  gpr[4] = no_queue;
  gpr[8] = uint32_t(kWidened);
  gpr[9] = uint32_t(kDepth);
  uint32_t out = 9;
  EXPECT_EQ(psx_ws_aspect_cone_site(gpr, kSite, kSlt + 1, 1, &out), 0);
  EXPECT_EQ(psx_ws_aspect_cone_site(gpr, kSite, kSlt, 1, &out), 1);
  EXPECT_EQ(out, 0u);
  gpr[8] = uint32_t(kOutside);
  EXPECT_EQ(psx_ws_aspect_cone_site(gpr, kSite, 0, 1, &out), 1) << "word 0 matches by address";
  EXPECT_EQ(out, 1u);

  gpu_ws_set_margin_override(0);
  EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, no_queue, kInner, kDepth, 0), 1u) << "inactive: the guest's result";
}

TEST_F(WsCone, HysteresisBand) {
  const uint32_t obj = object(0, 2);
  struct Step {
    int32_t lateral;
    uint32_t result;
  } steps[] = {{kWidened, 0}, {kBand, 0}, {kBand, 0}, {kOutside, 1}, {kBand, 1}, {kWidened, 0}};
  uint64_t frame = 600;
  for (const Step& s : steps) {
    s_frame_count = frame++;
    EXPECT_EQ(decide(obj, s.lateral), s.result) << "lateral " << s.lateral << " frame " << frame - 1;
  }
  gpu_ws_set_margin_override(0);  // the margin drops: the table is cleared
  decide(obj, kBand);
  gpu_ws_set_margin_override(-1);
  EXPECT_EQ(decide(obj, kBand), 1u);
}

TEST_F(WsCone, NinthObjectReplacesTheOldestSlot) {
  uint32_t obj[9];
  for (uint32_t k = 0; k < 9; ++k) obj[k] = object(k, 2);
  uint64_t frame = 700;
  for (uint32_t k = 0; k < 8; ++k) {  // eight objects, all inside, filling their eight slots
    s_frame_count = frame++;
    ASSERT_EQ(decide(obj[k], kWidened), 0u);
  }
  s_frame_count = frame++;
  EXPECT_EQ(decide(obj[1], kBand), 0u) << "the second oldest is still remembered";
  ASSERT_EQ(decide(obj[8], kOutside), 1u);  // the ninth takes the oldest slot, object 0's
  EXPECT_EQ(decide(obj[0], kBand), 1u) << "object 0 was forgotten";
}
