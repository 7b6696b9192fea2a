// The native view's width and margin for common host sizes, and what it
// leaves in the host 3D operations.
#include <gtest/gtest.h>

#include "game/native_render/geometry/host_3d.h"
#include "game/world_map/native_view.h"

namespace {

TEST(NativeView, WidthAndMargin) {
  struct Row {
    bool widescreen;
    uint16_t host_width, host_height;
    bool ok;
    uint32_t view_width, left_margin;
  };
  const Row rows[] = {
      {true, 1920, 1080, true, 0x01AA0000u, 0x00350000u},  // 426.67 rounds to 427, evened to 426
      {true, 16, 9, true, 0x01AA0000u, 0x00350000u},
      {true, 1280, 960, true, 0x01400000u, 0},             // 4:3: no margin
      {true, 1024, 1024, false, 0, 0},                     // narrower than the guest
      {true, 0, 1080, false, 0, 0},
      {false, 1920, 1080, true, 0, 0},                     // off: all zero
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host_width);
    NativeViewConfig view{};
    view.valid = 1;
    EXPECT_EQ(od_native_view_configure(&view, r.widescreen, r.host_width, r.host_height, 320, 240), r.ok);
    EXPECT_EQ(view.view_width, r.view_width);
    EXPECT_EQ(view.left_margin, r.left_margin);
    EXPECT_EQ(view.valid, r.ok && r.widescreen ? 1 : 0);
    EXPECT_EQ(od_host_3d_native_view_margin(), int32_t(r.left_margin >> 16));
  }
  EXPECT_FALSE(od_native_view_configure(nullptr, true, 16, 9, 320, 240));
}

}  // namespace

namespace {

TEST(NativeView, ProjectionShiftsTheScreenOffset) {
  NativeViewConfig view{};
  ASSERT_TRUE(od_native_view_configure(&view, true, 1920, 1080, 320, 240));
  Host3dState in{};
  in.screen_offset_x = 160 << 16;
  in.projection_distance = 256;
  Host3dState out{};
  ASSERT_TRUE(od_native_view_projection(&view, &in, &out));
  EXPECT_EQ(out.screen_offset_x, (160 + 53) << 16);
  EXPECT_EQ(out.projection_distance, 256);
  // OFX 0x7FFF0000 plus a 53-pixel margin no longer fits.
  in.screen_offset_x = 0x7FFF0000;
  EXPECT_FALSE(od_native_view_projection(&view, &in, &out));
  EXPECT_FALSE(od_native_view_projection(&view, nullptr, &out));
  // Widescreen off: the view is not valid and projections refuse.
  ASSERT_TRUE(od_native_view_configure(&view, false, 1920, 1080, 320, 240));
  in.screen_offset_x = 0;
  EXPECT_FALSE(od_native_view_projection(&view, &in, &out));
  EXPECT_EQ(od_host_3d_native_view_margin(), 0);
}

}  // namespace
