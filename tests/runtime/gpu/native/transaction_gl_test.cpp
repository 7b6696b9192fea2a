// A render transaction of a DMA block on the OpenGL renderer's transaction
// slots: presented and swapped, its staged draws are the picture; rolled
// back by a GPUSTAT read, the VRAM target holds exactly what the block
// draws on the original road.
#include <gtest/gtest.h>

#include <vector>

#include "game/native_render/bridge/render_transaction.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"
#include "tests/runtime/gpu/native/native_gl_fixture.h"

namespace {

using namespace dma_frame;

constexpr uint64_t kScene = 4, kState = 2;
const size_t kPackets[] = {0, 2, 4};  // environment, triangle, textured quad

class TransactionOnGl : public NativeGlTest {
 protected:
  void SetUp() override {
    NativeGlTest::SetUp();
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
  }
  void TearDown() override {
    guest_render_transaction_invalidate_deferred();
    guest_render_transaction_clear_pending();
    NativeGlTest::TearDown();
  }
  // Lays the block, staging the drawing packets' draws when asked;
  // returns its word count.
  uint32_t lay(bool stage) {
    uint32_t at = kBlockAt, words = 0;
    for (size_t i : kPackets) {
      const std::vector<uint32_t>& p = kFrame[i];
      if (stage && i) {
        GpuNativeEnvironment env;
        gpu_native_environment_get(&env);
        env.texpage = 0x0008;
        GpuSemanticDraw d{};
        EXPECT_EQ(gpu_native_semantic_from_gp0(p.data(), int(p.size()), &env, &d), 1);
        // Drawn red in the transaction, so that only a rollback gives the
        // original picture back.
        for (auto& t : d.triangles)
          for (auto& v : t.v) v.r = 255, v.g = v.b = 0;
        EXPECT_EQ(guest_render_transaction_stage_exact(kScene, kState, at, &d).result, 0u) << i;
      }
      for (uint32_t word : p) psx_write_word(at, word), at += 4, ++words;
    }
    return words;
  }
  void start(uint32_t words) {
    psx_write_word(kMadr2, kBlockAt);
    psx_write_word(kBcr2, 1u << 16 | words);
    psx_write_word(kChcr2, kBlockFromRam);
  }
};

TEST_F(TransactionOnGl, AGpustatReadRollsBackToTheOriginalRendering) {
  start(lay(false));
  dma_advance(64);
  const std::vector<uint16_t> original = gl_test::target_words(0, 0, 48, 48);
  ASSERT_NE(original[12 * 48 + 30], 0u);  // the triangle is there

  TearDown();
  SetUp();
  const uint32_t words = lay(true);
  start(words);
  GuestRenderTransactionSnapshot s{};
  ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
  ASSERT_EQ(s.state, uint32_t(GUEST_RENDER_TX_ACTIVE));
  EXPECT_EQ(s.bound_draws, 2u);
  EXPECT_EQ(gl_test::target_word(30, 12), gl_test::rgb15(31, 0, 0));  // drawn by the transaction
  psx_read_word(0x1F801814);  // GPUSTAT
  ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
  EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_FINISHED));
  EXPECT_EQ(s.ending_reason, uint32_t(GUEST_RENDER_OBSERVE_GPUSTAT));
  dma_advance(64);
  EXPECT_EQ(gl_test::target_words(0, 0, 48, 48), original);
}

TEST_F(TransactionOnGl, APresentAndSwapCommitTheTransactionsDraws) {
  const uint32_t words = lay(true);
  start(words);
  const GrPresentRequest q = gl_test::display_request();
  ASSERT_EQ(guest_render_transaction_present(kScene, kState, gpu_render_vram_mutation_serial(), &q), 1u);
  ASSERT_EQ(gl_renderer_swap_ready_transaction(), 1);
  ASSERT_EQ(guest_render_transaction_post_swap_success(), 0u);
  GuestRenderTransactionSnapshot s{};
  ASSERT_EQ(guest_render_transaction_snapshot(&s), 0u);
  EXPECT_EQ(s.state, uint32_t(GUEST_RENDER_TX_IDLE));
  dma_advance(64);
  EXPECT_FALSE(psx_read_word(kChcr2) & (1u << 24));
  // The committed picture holds the staged (red) triangle.
  EXPECT_EQ(gl_test::target_word(30, 12), gl_test::rgb15(31, 0, 0));
}

}  // namespace
