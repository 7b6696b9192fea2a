// The authority's native work description and draw acceptance, with the
// GPU's display, native work, the battle producer, the HUD anchor and the
// transition-mask test answered or recorded by the test.
#include <gtest/gtest.h>

#include <vector>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/frames/native_work_acceptance.h"
#include "game/authority/frames/native_work_switches.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/authority/proofs/static_auth.h"
#include "runtime/gpu/gpu.h"

namespace {

// Holds the answers the wrapped functions give and a record of what they were asked. The wrappers
// and the host service lambdas reach it through the one global g, since they capture nothing.
// SetUp assigns a fresh value, so counts and lists start empty there.
struct Doubles {
  GpuDisplayInfo display{};
  uint32_t scene_mode = 0;
  bool native_work_answer = true;
  bool mesh_marker = false, near_suppressed = false, transition_mask = false;
  std::vector<GpuSemanticDraw> native_work;  // the draws native work got
  int mesh_marker_asks = 0, binds = 0, leaves = 0;
  std::vector<uint32_t> words_read;
  std::vector<uint32_t> anchored;  // command id, then the two words, per call
};
Doubles g;

}  // namespace

extern "C" {
void __wrap_gpu_get_display_info(GpuDisplayInfo* out) { *out = g.display; }
// Copies the draw instead of keeping the pointer, so a test can still look at the fields native
// work saw after the accept call has returned.
int __wrap_od_render_native_work_draw(const GpuSemanticDraw* draw, uint64_t) {
  g.native_work.push_back(*draw);
  return g.native_work_answer;
}
bool __wrap_od_render_battling_accept_mesh_marker(const GpuSemanticDraw*, uint64_t) {
  ++g.mesh_marker_asks;
  return g.mesh_marker;
}
bool __wrap_od_render_battling_near_suppressed(uint32_t) { return g.near_suppressed; }
int __wrap_od_render_battling_bind_projected(GpuSemanticDraw*) {
  ++g.binds;
  return 0;
}
void __wrap_od_render_battling_leave(void) { ++g.leaves; }
// Appends three words per call to one flat list, so its size is three times the number of calls.
// It returns false and leaves the output draw untouched; the cases below expect such a draw to go
// on to native work.
bool __wrap_od_render_hud_anchor(const NativeWorkDescription*, uint32_t id, uint32_t first, uint32_t second,
                                 const GpuSemanticDraw*, GpuSemanticDraw*) {
  g.anchored.insert(g.anchored.end(), {id, first, second});
  return false;
}
bool __wrap_od_render_runtime_composition_is_transition_mask(const GpuSemanticDraw*, uint32_t) {
  return g.transition_mask;
}
}

namespace {

constexpr uint64_t kEpoch = 7;

// Starts from a configured authority at epoch 7 with the native work switch on and a 320x240
// display that can be described. A test then changes the one thing it is about.
class NativeWorkAcceptance : public ::testing::Test {
 protected:
  void SetUp() override {
    // The members are filled by position, so the lambdas must stay in the struct's order, with the
    // two unused services null at the end.
    const od_render_host_services host = {
        []() -> uint64_t { return 1; },
        [](uint32_t address) -> uint32_t {
          g.words_read.push_back(address);
          // The answer depends on the address, so a test can tell which word ended up where:
          // 0x800C3EA4 reads as 0xDA563EA4.
          return address ^ 0x5A5A0000u;
        },
        [](uint32_t* out) {
          *out = g.scene_mode;
          return true;
        },
        nullptr, nullptr};
    ASSERT_TRUE(od_render_runtime_configure_host_services(&host));
    psx_od_render_auth_reset();
    // Replacing g after the configuration and the reset drops whatever those two calls recorded
    // through the wrappers.
    g = Doubles{};
    g.display.vram_x = 0;
    g.display.vram_y = 256;
    g.display.width = 320;
    g.display.height = 240;
    g.display.interlaced = 1;
    OdRenderAuthState& s = od_render_auth_state();
    s.configured = 1;
    s.epoch = kEpoch;
    psx_od_render_auth_set_native_work_mode(1);
  }
  void TearDown() override {
    // The switch is kept outside the fixture, so it is turned off here before the state is reset,
    // and the next test does not inherit it.
    psx_od_render_auth_set_native_work_mode(0);
    psx_od_render_auth_reset();
  }
  // Builds a one-triangle polygon whose guest_source is the command's address; -1 stands for a
  // draw without a packet. The other fields are zero, transition_mask included, which the mask
  // test relies on.
  static GpuSemanticDraw draw(int64_t command) {
    GpuSemanticDraw d{};
    d.kind = GPU_SEMANTIC_POLYGON;
    d.triangle_count = 1;
    d.guest_source = command;
    return d;
  }
};

TEST_F(NativeWorkAcceptance, DescribesTheDisplayUnderTheStaticProfile) {
  g.scene_mode = 2;
  NativeWorkDescription d{};
  ASSERT_TRUE(psx_od_render_auth_describe_native_work(&d));
  StaticAuthProfile profile;
  od_render_static_auth_profile_from_metadata(&profile);
  EXPECT_EQ(d.source_key.profile, profile.version[0]);
  uint64_t prefix = 0;
  // Takes the first eight hash bytes in little-endian order: going from byte 7 down to 0 leaves
  // byte 0 in the low eight bits, so bytes 01 02 ... 08 give 0x0807060504030201.
  for (int i = 7; i >= 0; --i) prefix = prefix << 8 | profile.game.sha256[i];
  EXPECT_EQ(d.source_key.identity_words[0], prefix);
  EXPECT_EQ(d.source_key.identity_words[1], 0u);  // no selected candidate
  EXPECT_EQ(d.source_key.kind, 2u);
  EXPECT_EQ(d.display.width, 320);
  EXPECT_EQ(d.display.height, 240);
  EXPECT_EQ(d.display.vram_y, 256);
  EXPECT_EQ(d.display.aspect_x, 4);
  EXPECT_EQ(d.display.aspect_y, 3);
  EXPECT_EQ(d.display.interlaced, 1);
  EXPECT_EQ(d.scene_generation, kEpoch);
  EXPECT_EQ(d.frame_span, 1u);

  g.scene_mode = 9;  // no such mode
  // An unknown scene mode does not fail the description; it only gives the key kind 0.
  ASSERT_TRUE(psx_od_render_auth_describe_native_work(&d));
  EXPECT_EQ(d.source_key.kind, 0u);

  // The cases mark the limits: width 1 to 1024, height 1 to 512, and an epoch that is not zero and
  // fits 32 bits. 0x100000000 is refused, though its low half alone would read as zero.
  const struct {
    int32_t width, height;
    uint64_t epoch;
    bool described;
  } cases[] = {{1025, 240, kEpoch, false}, {0, 240, kEpoch, false}, {1024, 512, kEpoch, true},
               {320, 513, kEpoch, false},  {320, 240, 0, false},    {320, 240, 0x100000000ull, false},
               {1, 1, 0xFFFFFFFFull, true}};
  for (const auto& c : cases) {
    g.display.width = c.width;
    g.display.height = c.height;
    od_render_auth_state().epoch = c.epoch;
    EXPECT_EQ(psx_od_render_auth_describe_native_work(&d), c.described) << c.width << "x" << c.height;
  }
  EXPECT_FALSE(psx_od_render_auth_describe_native_work(nullptr));
  od_render_auth_state().configured = 0;
  // The loop ends with epoch 0xFFFFFFFF and a 1x1 display, both of which can be described. With
  // the epoch put back as well, the cleared configured flag is the one reason left for the
  // refusal.
  od_render_auth_state().epoch = kEpoch;
  EXPECT_FALSE(psx_od_render_auth_describe_native_work(&d));
}

// The rows follow the order of the decisions. A failed description skips the scene rules, so even
// a set mesh marker is never asked about. In battle (mode 4) the mesh marker comes first, then
// near suppression, and either one takes the draw without native work. Outside battle the battling
// state is left instead. Where native work is reached, its answer is the result.
TEST_F(NativeWorkAcceptance, DrawsFollowTheSceneRules) {
  struct Case {
    const char* name;
    uint32_t scene_mode;
    int32_t width;  // 1025: the description fails
    int64_t command;
    bool mesh_marker, near_suppressed, native_answer;
    bool taken;
    size_t reached_native_work;
    int mesh_marker_asks, leaves;
    size_t anchors;
  } cases[] = {
      {"a failed description passes the draw on", 4, 1025, 0x1000, true, true, true, true, 1, 0, 0, 0},
      {"a battle mesh marker is the producer's", 4, 320, 0x1000, true, false, true, true, 0, 1, 0, 0},
      {"a suppressed near-plane draw", 4, 320, 0x1000, false, true, true, true, 0, 1, 0, 0},
      {"a battle draw goes on to native work", 4, 320, 0x1000, false, false, true, true, 1, 1, 0, 1},
      {"outside battle the battling state is left", 1, 320, 0x1000, true, true, true, true, 1, 0, 1, 1},
      {"command 0x200000 is no HUD element", 1, 320, 0x200000, false, false, true, true, 1, 0, 1, 0},
      {"a draw without a packet", 1, 320, -1, false, false, true, true, 1, 0, 1, 0},
      {"native work refuses", 1, 320, 0x1000, false, false, false, false, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    // Runs again for each row, on top of the call the framework made, so that the counters and
    // lists in g hold this row's calls alone.
    SetUp();
    g.scene_mode = c.scene_mode;
    g.display.width = c.width;
    g.mesh_marker = c.mesh_marker;
    g.near_suppressed = c.near_suppressed;
    g.native_work_answer = c.native_answer;
    const GpuSemanticDraw d = draw(c.command);
    EXPECT_EQ(psx_od_render_auth_accept_native_draw(&d), c.taken) << c.name;
    EXPECT_EQ(g.native_work.size(), c.reached_native_work) << c.name;
    EXPECT_EQ(g.mesh_marker_asks, c.mesh_marker_asks) << c.name;
    EXPECT_EQ(g.leaves, c.leaves) << c.name;
    // The anchor wrapper adds three words per call, hence the factor.
    EXPECT_EQ(g.anchored.size(), 3 * c.anchors) << c.name;
    EXPECT_TRUE(g.words_read.empty()) << c.name;  // only the world scene reads its HUD words
  }
}

TEST_F(NativeWorkAcceptance, TheWorldSceneReadsItsHudWords) {
  g.scene_mode = 3;
  // 0x1FFFFC is the last word address below 0x200000, so it still counts as a HUD element, while
  // the case table above shows 0x200000 does not.
  const GpuSemanticDraw d = draw(0x1FFFFC);
  EXPECT_TRUE(psx_od_render_auth_accept_native_draw(&d));
  EXPECT_EQ(g.words_read, (std::vector<uint32_t>{0x800C3EA4u, 0x800D2DB4u}));
  // The command id comes first, then the two words in the order they were read.
  EXPECT_EQ(g.anchored, (std::vector<uint32_t>{0x1FFFFC, 0x800C3EA4u ^ 0x5A5A0000u, 0x800D2DB4u ^ 0x5A5A0000u}));
}

TEST_F(NativeWorkAcceptance, TransitionMasksAndTheSwitch) {
  g.transition_mask = true;
  const GpuSemanticDraw d = draw(0x2000);
  EXPECT_TRUE(psx_od_render_auth_accept_native_draw(&d));
  ASSERT_EQ(g.native_work.size(), 1u);
  // The mask is set on a copy handed to native work, which is why the caller's draw still reads 0
  // on the next line.
  EXPECT_EQ(g.native_work[0].transition_mask, 1);
  EXPECT_EQ(d.transition_mask, 0);  // the GPU's record stays as it was

  // A failed description still marks the mask.
  g.display.width = 1025;
  EXPECT_TRUE(psx_od_render_auth_accept_native_draw(&d));
  ASSERT_EQ(g.native_work.size(), 2u);
  EXPECT_EQ(g.native_work[1].transition_mask, 1);

  EXPECT_FALSE(psx_od_render_auth_accept_native_draw(nullptr));
  psx_od_render_auth_set_native_work_mode(0);
  // With the switch on a null draw is refused, with it off the same call succeeds, so the switch
  // has to be tested before the pointer. The count staying at 2 below shows that a real draw does
  // not reach native work either.
  EXPECT_TRUE(psx_od_render_auth_accept_native_draw(nullptr));  // nothing to do
  EXPECT_TRUE(psx_od_render_auth_accept_native_draw(&d));
  EXPECT_EQ(g.native_work.size(), 2u);
}

}  // namespace
