// The 60 fps smoothing's message, in a program of its own: it is printed
// once per process, so only a process in which nothing blended before can
// see it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/frame/frame_smoothing.h"
#include "host/runtime/presentation_settings.h"

namespace {

// Offers a run of flat 8 x 8 pictures of the given grey levels.
void show(const std::vector<uint32_t>& levels) {
  for (uint32_t level : levels) {
    std::vector<uint32_t> picture(64, 0xFF000000u | level << 16 | level << 8 | level);
    apply_60fps_smoothing(picture.data(), 8, 8, 1);
  }
}

TEST(SmoothingMessage, AnnouncesItselfOnceForTheProcess) {
  g_host_present_flag = 1;
  testing::internal::CaptureStdout();
  show({10, 10, 20, 20, 30});  // two blends
  host_smoothing_forget();
  show({10, 10, 20});  // and one more after a forget
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: 60 FPS smoothing active (guest timing preserved)\n");
  g_host_present_flag = 0;
}

}  // namespace
