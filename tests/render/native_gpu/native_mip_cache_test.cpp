// The worker's mip cache on a real context: entries decoded from the VRAM
// mirror, reused while fresh, kept without an upload when a stale entry's
// words did not change, and the least recently used taken by a 129th.
#include <gtest/gtest.h>

#include <vector>

#include "gl_test_context.h"
#include "render/gl/context/gl_loader.h"
#include "render/native_gpu/worker/native_mip_cache.h"
#include "render/native_gpu/worker/native_vram_mirror.h"

namespace {

class NativeMipCacheTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    native_mip_cache_clear();
    vram.assign(NATIVE_VRAM_WORDS, 0);
    for (int x = 0; x < 64; ++x) vram[x] = 0x7C1F;  // page 0, row 0: magenta
  }
  void TearDown() override {
    native_mip_cache_clear();
    GlTest::TearDown();
  }
  uint32_t bind(uint32_t left, uint32_t right = 0) {
    const uint32_t rect[4] = {left, 0, right ? right : left, 0};
    return native_mip_cache_bind(0, 0, 2, 0, 0, rect, vram.data(), 6);
  }
  bool held(uint32_t left) {
    for (const NativeMipEntry& e : g_native_mip_cache)
      if (e.used && e.left == left) return true;
    return false;
  }
  std::vector<uint16_t> vram;
};

TEST_F(NativeMipCacheTest, DecodesReusesAndSkipsUnchangedContent) {
  const NativeMipCounters before = native_mip_cache_counters();
  const uint32_t t = bind(0, 7);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(bind(0, 7), t);
  native_mip_cache_mark_all_stale();
  EXPECT_EQ(bind(0, 7), t);  // the words are the same: nothing uploaded
  vram[3] = 0x03E0;
  native_mip_cache_mark_rect_stale(0, 1, 0, 64);
  EXPECT_EQ(bind(0, 7), t);
  const NativeMipCounters after = native_mip_cache_counters();
  EXPECT_EQ(after.uploads - before.uploads, 2u);
  EXPECT_EQ(after.reuses - before.reuses, 1u);
  EXPECT_EQ(after.unchanged - before.unchanged, 1u);
  EXPECT_EQ(after.count, 1u);
  // Empty rectangles and ones past 256 texels make none.
  const uint32_t empty[4] = {5, 0, 4, 0}, wide[4] = {0, 0, 256, 0};
  EXPECT_EQ(native_mip_cache_bind(0, 0, 2, 0, 0, empty, vram.data(), 6), 0u);
  EXPECT_EQ(native_mip_cache_bind(0, 0, 2, 0, 0, wide, vram.data(), 6), 0u);
}

TEST_F(NativeMipCacheTest, The129thRectangleTakesTheLeastRecentlyUsed) {
  for (uint32_t k = 0; k < NATIVE_MIP_ENTRIES; ++k) ASSERT_NE(bind(k + 1), 0u) << k;
  EXPECT_EQ(native_mip_cache_counters().count, NATIVE_MIP_ENTRIES);
  ASSERT_NE(bind(1), 0u);  // rectangle 2 is now the oldest
  ASSERT_NE(bind(200), 0u);
  EXPECT_EQ(native_mip_cache_counters().count, NATIVE_MIP_ENTRIES);
  EXPECT_TRUE(held(1));
  EXPECT_FALSE(held(2));
  EXPECT_TRUE(held(200));
}

}  // namespace
