// The host frame's render-transaction route on the OpenGL renderer: a DMA
// block with draws pending runs as one transaction (the native stream off)
// and the host frame decides its end. On a GPU-eligible frame it presents
// and swaps the transaction, whose staged draws are then the picture; a
// frame that cannot present it on the GPU, a blank display or a VRAM
// change after the block ends it with the guest's own rendering in VRAM
// and the bridge's scene forced back to the original road. A GPUSTAT read
// after the block leaves a deferred candidate that the next frame resumes
// and commits without drawing again.
#include <gtest/gtest.h>

#include <vector>

#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/guest_render_bridge_seam.h"
#include "game/native_render/bridge/render_transaction.h"
#include "host/frame/present.h"
#include "host/runtime/presentation_settings.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "tests/runtime/gpu/native/native_gl_fixture.h"

extern "C" {
uint64_t s_frame_count = 0;  // the host frame counter, which this program has no host shell to advance
}

namespace {

using namespace dma_frame;

const uint16_t kRed = gl_test::rgb15(31, 0, 0);

class TransactionPresent : public NativeGlTest {
 protected:
  void SetUp() override {
    NativeGlTest::SetUp();
    saved_ = g_host_present_roads;
    g_host_present_roads = HostPresentRoads{};
    g_host_present_roads.gl_ready = 1;
    g_host_present_roads.netplay_dual_raster_allowed = 1;
    guest_render_bridge_seam_reset();
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
    gpu_write_gp1(0x03000000);  // display on
    const uint32_t shadow = 1;
    ASSERT_EQ(guest_render_bridge_begin_scene(&shadow, 0, 0, 0), 0u);
    GuestRenderBridgeIdPair id{};
    ASSERT_EQ(guest_render_bridge_begin_state(&id), 0u);
    GuestRenderBridgeStateKey key{};
    ASSERT_EQ(guest_render_bridge_finalize_state(id.scene_id, id.state_id, &key), 0u);
    scene_ = id.scene_id;
    state_ = id.state_id;
  }
  void TearDown() override {
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
    guest_render_bridge_seam_reset();
    g_host_present_roads = saved_;
    NativeGlTest::TearDown();
  }
  // The whole test frame as one block, the triangle and the quad staged
  // red for the bridge's state, sent by DMA; the transaction is open.
  uint32_t send_block() {
    uint32_t at = kBlockAt, words = 0;
    for (size_t i = 0; i < kFrame.size(); ++i) {
      const std::vector<uint32_t>& p = kFrame[i];
      if (i == 2 || i == 4) {
        GpuNativeEnvironment env;
        gpu_native_environment_get(&env);
        env.texpage = 0x0008;
        GpuSemanticDraw d{};
        EXPECT_EQ(gpu_native_semantic_from_gp0(p.data(), int(p.size()), &env, &d), 1);
        for (auto& t : d.triangles)
          for (auto& v : t.v) v.r = 255, v.g = v.b = 0;
        EXPECT_EQ(guest_render_transaction_stage_exact(scene_, state_, at, &d).result, 0u) << i;
      }
      for (uint32_t word : p) psx_write_word(at, word), at += 4, ++words;
    }
    psx_write_word(kMadr2, kBlockAt);
    psx_write_word(kBcr2, 1u << 16 | words);
    psx_write_word(kChcr2, kBlockFromRam);
    EXPECT_EQ(snapshot().state, uint32_t(GUEST_RENDER_TX_ACTIVE));
    return words;
  }
  static GuestRenderTransactionSnapshot snapshot() {
    GuestRenderTransactionSnapshot s{};
    EXPECT_EQ(guest_render_transaction_snapshot(&s), 0u);
    return s;
  }
  static GuestRenderBridgeSnapshot bridge() {
    GuestRenderBridgeSnapshot b{};
    EXPECT_EQ(guest_render_bridge_snapshot(&b), 0u);
    return b;
  }
  HostPresentRoads saved_{};
  uint64_t scene_ = 0, state_ = 0;
};

// What the frame does to the open transaction before the host presents.
enum Before { kNothing, kIneligible, kBlankDisplay, kVramChanged };

TEST_F(TransactionPresent, TheHostFrameCommitsOrEndsTheOpenTransaction) {
  struct Case {
    const char* name;
    Before before;
    int presented;  // host_present_frame's answer (no SDL window for the CPU road here)
    bool commits;
    uint32_t reason;  // the ending reason when it does not commit
  } cases[] = {
      {"GPU-eligible frame", kNothing, 1, true, 0},
      {"netplay forbids the GPU present", kIneligible, 0, false, GUEST_RENDER_OBSERVE_CALLER_ABORT},
      {"blank display", kBlankDisplay, 1, false, GUEST_RENDER_OBSERVE_CALLER_ABORT},
      {"VRAM changed after the block", kVramChanged, 1, false, GUEST_RENDER_OBSERVE_VRAM_SERIAL_CHANGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    if (c.before == kBlankDisplay) gpu_write_gp1(0x03000001);  // display off (GP1 itself observes the GPU)
    const uint32_t words = send_block();
    EXPECT_EQ(gl_test::target_word(30, 12), kRed);  // drawn by the transaction
    const uint64_t committed = snapshot().committed_transactions;
    const uint64_t fallbacks = bridge().fallback_count;
    if (c.before == kIneligible) g_host_present_roads.netplay_dual_raster_allowed = 0;
    if (c.before == kVramChanged) gl_test::gp0({0x02000000, 0, 0x00010001});  // a pixel, not through the bus
    EXPECT_EQ(host_present_frame(), c.presented);
    const GuestRenderTransactionSnapshot s = snapshot();
    if (c.commits) {
      EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_IDLE));
      EXPECT_EQ(s.committed_transactions, committed + 1);
      EXPECT_EQ(bridge().fallback_count, fallbacks);
      EXPECT_EQ(gl_test::target_word(30, 12), kRed);
    } else {
      EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_FINISHED));
      EXPECT_EQ(s.ending_reason, c.reason);
      EXPECT_EQ(s.committed_transactions, committed);
      EXPECT_EQ(bridge().fallback_count, fallbacks + 1);
      EXPECT_EQ(bridge().last_fallback_reason, uint32_t(GUEST_RENDER_FALLBACK_BACKEND_FAILURE));
      EXPECT_NE(gl_test::target_word(30, 12), kRed);  // the guest's own triangle
    }
    dma_advance(words + 1);
    EXPECT_FALSE(psx_read_word(kChcr2) & (1u << 24));
  }
}

// The guest's GPUSTAT read seals the candidate with the VRAM serial; the
// next GPU-eligible frame resumes it with that serial and commits it, a
// frame that is not drops it.
TEST_F(TransactionPresent, TheNextFrameResumesOrDropsADeferredCandidate) {
  for (bool eligible : {true, false}) {
    SCOPED_TRACE(eligible ? "eligible" : "not eligible");
    TearDown();
    SetUp();
    const uint32_t words = send_block();
    ASSERT_NE(gpu_read_gpustat(), 0u);
    EXPECT_EQ(snapshot().ending_reason, uint32_t(GUEST_RENDER_OBSERVE_GPUSTAT));
    GuestRenderTransactionDeferred d{};
    ASSERT_EQ(guest_render_transaction_deferred_snapshot(&d), 0u);
    ASSERT_EQ(d.valid, 1) << "no candidate sealed";
    EXPECT_NE(gl_test::target_word(30, 12), kRed);  // rolled back and replayed
    dma_advance(words + 1);
    const uint64_t committed = snapshot().committed_transactions;
    g_host_present_roads.netplay_dual_raster_allowed = eligible;
    EXPECT_EQ(host_present_frame(), eligible ? 1 : 0);
    EXPECT_EQ(snapshot().state, uint32_t(eligible ? GUEST_RENDER_TX_IDLE : GUEST_RENDER_TX_FINISHED));
    EXPECT_EQ(snapshot().committed_transactions, committed + (eligible ? 1 : 0));
    EXPECT_EQ(bridge().fallback_count, 0u);
    ASSERT_EQ(guest_render_transaction_deferred_snapshot(&d), 0u);
    EXPECT_EQ(d.valid, 0);
  }
}

}  // namespace
