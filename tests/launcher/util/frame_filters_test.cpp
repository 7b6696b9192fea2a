// The frame blend and the flash guard on small frames of one grey.
#include "launcher/core/util/frame_filters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

constexpr int kW = 8, kH = 4;

// A frame of one grey level with alpha 0x80, with a stride of one pixel more
// than its width (the pad pixel must never change).
struct Frame {
  std::vector<uint32_t> px = std::vector<uint32_t>((kW + 1) * kH, 0xDEADBEEF);
  explicit Frame(int grey) {
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) at(x, y) = 0x80000000u | grey * 0x010101u;
  }
  uint32_t& at(int x, int y) { return px[y * (kW + 1) + x]; }
  void* data() { return px.data(); }
  int grey() { return at(0, 0) & 0xFF; }
};
constexpr int kStride = (kW + 1) * 4;

using BlendPtr = std::unique_ptr<FrameBlend, decltype(&valeth_frame_blend_destroy)>;
using GuardPtr = std::unique_ptr<FlashGuard, decltype(&valeth_flash_guard_destroy)>;

TEST(FrameBlend, AveragesEachByteWithThePreviousFrame) {
  BlendPtr blend(valeth_frame_blend_create(), valeth_frame_blend_destroy);
  uint32_t first = 0x00000001, second = 0x00FF00FF;
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), &first, 1, 1, 4), 0);
  EXPECT_EQ(first, 0x00000001u);  // the first frame passes unchanged
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), &second, 1, 1, 4), 1);
  EXPECT_EQ(second, 0x007F0080u);
  // The stored frame is the input before blending.
  uint32_t third = 0xFFFFFFFF;
  EXPECT_EQ(valeth_frame_blend_apply_holding(blend.get(), &third, 1, 1, 4), 1);
  EXPECT_EQ(third, 0x7FFF7FFFu);
  uint32_t fourth = 0x00000000;
  EXPECT_EQ(valeth_frame_blend_apply_holding(blend.get(), &fourth, 1, 1, 4), 1);
  EXPECT_EQ(fourth, 0x007F007Fu);  // still blended with 0x00FF00FF

  // A reset or a new size starts over.
  valeth_frame_blend_reset(blend.get());
  uint32_t after_reset = 0x10;
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), &after_reset, 1, 1, 4), 0);
  EXPECT_EQ(after_reset, 0x10u);
  Frame big(100);
  EXPECT_EQ(valeth_frame_blend_apply_holding(blend.get(), big.data(), kW, kH, kStride), 0);
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), big.data(), kW, kH, kStride), 0);
  Frame next(50);
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), next.data(), kW, kH, kStride), 1);
  EXPECT_EQ(next.at(kW - 1, kH - 1), 0x80000000u | 75 * 0x010101u);
  EXPECT_EQ(next.px[kW], 0xDEADBEEFu);

  // Bad arguments do nothing.
  EXPECT_EQ(valeth_frame_blend_apply(nullptr, &first, 1, 1, 4), 0);
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), &first, 1, 1, 3), 0);
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), nullptr, 1, 1, 4), 0);
  EXPECT_EQ(valeth_frame_blend_apply(blend.get(), &first, 0, 1, 4), 0);
}

// Feeds frames of the given greys; the greys shown and the frames limited.
struct GuardRun {
  std::vector<int> shown;
  std::vector<int> limited;
};
GuardRun feed(FlashGuard* guard, const std::vector<int>& greys) {
  GuardRun run;
  for (int grey : greys) {
    Frame f(grey);
    run.limited.push_back(valeth_flash_guard_apply(guard, f.data(), kW, kH, kStride));
    run.shown.push_back(f.grey());
    EXPECT_EQ(f.at(3, 2) >> 24, 0x80u);  // alpha is the input's
    EXPECT_EQ(f.px[kW], 0xDEADBEEFu);
  }
  return run;
}

TEST(FlashGuard, LimitsAJumpOfTheMean) {
  GuardPtr guard(valeth_flash_guard_create(), valeth_flash_guard_destroy);
  EXPECT_EQ(valeth_flash_guard_get_limit(guard.get()), 12);
  // 20 to 200: H = 12 * 256 / 180 = 17, so 20 + (180 * 17 >> 8) = 31.
  GuardRun run = feed(guard.get(), {20, 200});
  EXPECT_EQ(run.limited, (std::vector<int>{0, 1}));
  EXPECT_EQ(run.shown[1], 31);
  // Without a reversal at most two frames in a row are limited.
  run = feed(guard.get(), {200, 200, 200});
  EXPECT_EQ(run.limited, (std::vector<int>{1, 0, 0}));
  EXPECT_EQ(run.shown[2], 200);
  FlashGuardStats stats;
  valeth_flash_guard_get_stats(guard.get(), &stats);
  EXPECT_EQ(stats.frames_seen, 5u);
  EXPECT_EQ(stats.frames_limited, 2u);
  EXPECT_EQ(stats.flashes, 0u);
  EXPECT_EQ(stats.largest_step, 180);
}

TEST(FlashGuard, AFadeIsNeverLimited) {
  GuardPtr guard(valeth_flash_guard_create(), valeth_flash_guard_destroy);
  std::vector<int> fade;
  for (int g = 0; g <= 255; g += 5) fade.push_back(g);
  GuardRun run = feed(guard.get(), fade);
  EXPECT_EQ(run.shown, fade);
  FlashGuardStats stats;
  valeth_flash_guard_get_stats(guard.get(), &stats);
  EXPECT_EQ(stats.frames_limited, 0u);
  EXPECT_EQ(stats.largest_step, 5);
}

TEST(FlashGuard, AReversalCountsOneFlashAndHoldsTheLimiting) {
  GuardPtr guard(valeth_flash_guard_create(), valeth_flash_guard_destroy);
  valeth_flash_guard_set_limit(guard.get(), 2);
  // Dark, bright, dark: one flash; then bright again (another reversal, not
  // counted while the hold runs) and it stays bright.
  std::vector<int> greys{0, 255, 0};
  greys.insert(greys.end(), 60, 255);
  GuardRun run = feed(guard.get(), greys);
  FlashGuardStats stats;
  valeth_flash_guard_get_stats(guard.get(), &stats);
  EXPECT_EQ(stats.flashes, 1u);
  // The limited run from the last reversal: 44 frames, the reversal's own
  // included, then the picture is let through.
  int run_length = 0;
  for (size_t i = 3; i < greys.size() && run.limited[i]; i++) run_length++;
  EXPECT_EQ(run_length, 44);
  EXPECT_EQ(run.shown[3 + 44], 255);
  for (size_t i = 4; i < 3 + 44; i++) EXPECT_GT(run.shown[i], run.shown[i - 1]) << i;
  EXPECT_EQ(stats.active, 0);

  // A reset keeps the counters.
  valeth_flash_guard_reset(guard.get());
  valeth_flash_guard_get_stats(guard.get(), &stats);
  EXPECT_EQ(stats.flashes, 1u);
  Frame f(0);
  EXPECT_EQ(valeth_flash_guard_apply(guard.get(), f.data(), kW, kH, kStride), 0);
}

TEST(FlashGuard, LimitIsClampedAndZeroSwitchesItOff) {
  GuardPtr guard(valeth_flash_guard_create(), valeth_flash_guard_destroy);
  const struct {
    int set, stored;
  } cases[] = {{300, 255}, {-4, 0}, {7, 7}};
  for (const auto& c : cases) {
    valeth_flash_guard_set_limit(guard.get(), c.set);
    EXPECT_EQ(valeth_flash_guard_get_limit(guard.get()), c.stored);
  }
  valeth_flash_guard_set_limit(guard.get(), 0);
  GuardRun run = feed(guard.get(), {0, 255, 0});
  EXPECT_EQ(run.shown, (std::vector<int>{0, 255, 0}));
  FlashGuardStats stats{1, 1, 1, 1, 1};
  valeth_flash_guard_get_stats(guard.get(), &stats);
  EXPECT_EQ(stats.frames_seen, 0u);
  valeth_flash_guard_get_stats(nullptr, &stats);
  EXPECT_EQ(stats.frames_seen, 0u);
  EXPECT_EQ(valeth_flash_guard_get_limit(nullptr), 0);
}

}  // namespace
