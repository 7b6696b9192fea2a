// The frame blend of PSX_FRAME_BLEND=1, in a program of its own because the
// switch is read once per process: every eligible picture averaged with the
// previous one, up to the blend buffer's capacity.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "host/frame/frame_smoothing.h"

namespace {

[[maybe_unused]] const bool kBlendOn = (setenv("PSX_FRAME_BLEND", "1", 1), true);

using Picture = std::vector<uint32_t>;
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }
Picture flat(uint32_t px, size_t n) { return Picture(n, px); }
uint32_t avg(uint32_t a, uint32_t b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

TEST(FrameBlend, AveragesWithThePreviousPictureUpToItsCapacity) {
  const size_t n = 320 * 240;
  Picture a = flat(rgb(0, 0, 200), n), b = flat(rgb(0, 100, 0), n), c = flat(rgb(50, 0, 0), n);
  host_frame_blend(a.data(), 320, 240, 1);
  EXPECT_EQ(a[0], rgb(0, 0, 200)) << "the first picture is only stored";
  host_frame_blend(b.data(), 320, 240, 1);
  EXPECT_EQ(b[0], avg(rgb(0, 0, 200), rgb(0, 100, 0)));
  host_frame_blend(c.data(), 320, 240, 1);
  EXPECT_EQ(c[n - 1], avg(rgb(0, 100, 0), rgb(50, 0, 0))) << "blended with the unblended previous picture";
  Picture d = flat(rgb(9, 9, 9), n);
  host_frame_blend(d.data(), 320, 240, 0);
  EXPECT_EQ(d[0], rgb(9, 9, 9)) << "not eligible";

  Picture big = flat(rgb(1, 2, 3), 1024 * 512);
  host_frame_blend(big.data(), 1024, 512, 1);
  host_frame_blend(big.data(), 1024, 512, 1);
  EXPECT_EQ(big[0], rgb(1, 2, 3)) << "524,288 pixels: neither blended nor stored";
  Picture e = flat(rgb(0, 0, 0), n);
  host_frame_blend(e.data(), 320, 240, 1);
  EXPECT_EQ(e[0], avg(rgb(50, 0, 0), 0xFF000000u));
}

}  // namespace
