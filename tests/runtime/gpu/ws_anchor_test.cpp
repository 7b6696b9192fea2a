// Sprite tags, UI anchoring and the squash of 2D primitives in the squeezed
// mode, and the HUD shift of the native-wide mode: the anchor by thirds, by
// a sprite tag (live for three frames) and by a pre-pass UI item (dropped
// once its packet changed).
#include "recording_backend.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

struct Squash {
  int32_t x, width;
};

// ws_anchor_sprite on the current packet; the width 0 means "not squashed".
Squash sprite(int32_t x, int32_t width) {
  const int32_t w = ws_anchor_sprite(&x, 0, width);
  return {x, w};
}

constexpr uint32_t kAnchorWord = 0x80002000, kPacket = 0x00010000;

// A 16 x 16 textured sprite packet at x.
std::vector<uint32_t> sprite16(int32_t x) { return {0x7C808080, uint32_t(x & 0x7FF), 0}; }

void tag(uint32_t packet, int32_t anchor) {
  set_ram(kAnchorWord, {uint32_t(anchor) & 0xFFFF});
  PsxCpuContext ctx{};
  ctx.load32 = psx_read_word;
  ctx.gpr[4] = 0x80000000 | packet;
  psx_ws_sprite_tag(&ctx);
}

}  // namespace

class WsAnchor : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_configure(16, 9, kAnchorWord, 1, 1);
    gpu_ws_set_full_2d(1);
  }
};

TEST_F(WsAnchor, SpritesByThirds) {
  struct Case {
    const char* what;
    int32_t x, width, want_x, want_width;
  } cases[] = {
      {"right third, squashed around 320", 300, 16, 305, 12},
      {"left third, around 0 (7.5 rounds away from zero)", 10, 16, 8, 12},
      {"centre third, around 160", 152, 16, 154, 12},
      {"a width of 1 stays 1", 10, 1, 8, 1},
  };
  for (const Case& c : cases) {
    const Squash s = sprite(c.x, c.width);
    EXPECT_EQ(s.x, c.want_x) << c.what;
    EXPECT_EQ(s.width, c.want_width) << c.what;
  }
  // The handler draws the squashed sprite scaled from its 16 texels; a
  // flipped one from u 1 and v 0 back towards -15 and -16.
  submit(kPacket, sprite16(300));
  EXPECT_EQ(draws(), "draw_textured_rect_scaled(131,0,C,10,0,0,10,10,0,0,0)");
  gpu_test::feed("gp0 E1003000");
  gpu_test::clear();
  submit(kPacket, sprite16(300));
  EXPECT_EQ(draws(), "draw_textured_rect_scaled(131,0,C,10,1,0,-F,-10,0,0,3000)");
}

TEST_F(WsAnchor, CentreExactlyAtAThirdIsTheCentre) {
  gpu_test::gp1(0x06C20200);  // a 324-pixel display: 6x + 3w = 2W for x = 100, w = 16
  ASSERT_EQ(ws_display_width(), 324);
  const Squash s = sprite(100, 16);
  EXPECT_EQ(s.x, 115) << "squashed around 162, not around 0";
}

TEST_F(WsAnchor, NothingSquashed) {
  struct Case {
    const char* what;
    int mode, anchoring, full_2d;
  } cases[] = {
      {"ratio 1/1 (native-wide)", 2, 1, 1},
      {"anchoring off, no tag, no item", 1, 0, 1},
      {"a suppressed frame", 1, 1, 0},
  };
  for (const Case& c : cases) {
    gpu_ws_configure(16, 9, kAnchorWord, c.anchoring, c.mode);
    gpu_ws_set_full_2d(c.full_2d);
    const Squash s = sprite(300, 16);
    EXPECT_EQ(s.width, 0) << c.what;
    EXPECT_EQ(s.x, 300) << c.what;
  }
}

TEST_F(WsAnchor, SpriteTagAnchorsForThreeFrames) {
  gpu_ws_configure(16, 9, kAnchorWord, 0, 1);  // anchoring off: only the tag squashes
  s_frame_count = 200;
  tag(kPacket, 100);
  struct Case {
    uint64_t frame;
    int32_t want_x, want_width;
  } cases[] = {{200, 115, 12}, {202, 115, 12}, {203, 120, 0}};
  for (const Case& c : cases) {
    s_frame_count = c.frame;
    submit(kPacket, sprite16(120));
    const Squash s = sprite(120, 16);
    EXPECT_EQ(s.x, c.want_x) << c.frame;
    EXPECT_EQ(s.width, c.want_width) << c.frame;
    EXPECT_EQ(psx_ws_prim_is_tagged(), c.want_width ? 1 : 0) << c.frame;
  }
  // The tag of the packet's link word counts as well.
  s_frame_count = 210;
  tag(kPacket - 4, -20);
  submit(kPacket, sprite16(120));
  int32_t anchor = 0;
  EXPECT_EQ(ws_prim_tag_anchor(&anchor), 1);
  EXPECT_EQ(anchor, -20);
}

TEST_F(WsAnchor, UiItemsAnchorTheirGroupAndGoStale) {
  gpu_ws_set_auto_ui_squash(1);
  // One empty node, then a HUD node: a 16 x 16 sprite in the left third and
  // a bar right next to it reaching into the centre; together they anchor at
  // the centre.
  const OrderingTable t = build_list(0x100000, {OtNode{}, OtNode{{{0x7C808080, 0x0010005A, 0},
                                                                   {0x60FFFFFF, 0x0010006A, 0x00080064}}}});
  walk_list(t.start);
  EXPECT_EQ(draws(), "draw_textured_rect_scaled(6B,10,C,10,0,0,10,10,0,0,0) draw_flat_rect(77,10,4B,8,7FFF)")
      << "both squashed around 160 (x 90 -> 107, x 106 -> 119)";

  // A full-screen rectangle is never squashed by an item, even one there.
  int32_t x = 0, w = 320;
  EXPECT_EQ(ws_squash_rect_by_item(&x, 0, &w, 240), 0);
  EXPECT_EQ(x, 0);

  // The sprite's packet changed since the pre-pass: the items go stale and
  // the sprite is squashed by thirds, around 0.
  gpu_test::clear();
  submit(t.packet(1, 0), {0x7C808080, 0x0010005A, 0x00000202});
  EXPECT_EQ(draws(), "draw_textured_rect_scaled(44,10,C,10,2,2,12,12,0,0,0)");
  x = 106, w = 100;
  EXPECT_EQ(ws_squash_rect_by_item(&x, 16, &w, 8), 0) << "the bar's item is gone too";
}

TEST_F(WsAnchor, HudTagsShiftNativeWidePrimitives) {
  native_wide_16_9();
  gpu_ws_set_nw_hud_corners(1);
  const uint32_t link = 0x00020000;
  set_ram(link, {0x03FFFFFF});
  set_ram(link + 4, {0x20FFFFFF, 0x00000096, 0x000000A0, 0x000A0096});  // a triangle at x 150..160
  struct Case {
    const char* what;
    bool tag;
    int32_t value;
    const char* want;
  } cases[] = {
      {"untagged, in the centre third: no shift", false, 0, "draw_flat_triangle_rgb888(96,0,A0,0,96,A,FFFFFF)"},
      {"tagged to the left", true, -1, "draw_flat_triangle_rgb888(61,0,6B,0,61,A,FFFFFF)"},
      {"tagged to the right", true, 5, "draw_flat_triangle_rgb888(CB,0,D5,0,CB,A,FFFFFF)"},
  };
  uint64_t frame = 800;
  for (const Case& c : cases) {
    s_frame_count = frame++;
    if (c.tag) gpu_ws_tag_hud_prim(link, c.value);
    gpu_test::clear();
    submit(link + 4, {0x20FFFFFF, 0x00000096, 0x000000A0, 0x000A0096});
    EXPECT_EQ(draws(), c.want) << c.what;
  }
  // By thirds without a tag: a sprite in the right third moves right by H.
  submit(0x00030000, {0x20FFFFFF, 0, 0, 0});  // an untagged packet is the current one
  EXPECT_EQ(gpu_ws_hud_shift_for_bounds(300, 16), 53);
  EXPECT_EQ(gpu_ws_hud_shift_for_bounds(10, 16), -53);
  gpu_ws_set_nw_hud_corners(0);
  EXPECT_EQ(gpu_ws_hud_shift_for_bounds(300, 16), 0) << "neither corners nor the left-HUD range";
  gpu_ws_set_nw_left_hud_packet_range(0x00030000, 0x00030010);
  EXPECT_EQ(gpu_ws_hud_shift_for_bounds(300, 16), 53);

  int32_t x = 0, w = 320;
  gpu_ws_widen_fullscreen_rect(&x, 0, &w, 240);
  EXPECT_EQ(x, -53);
  EXPECT_EQ(w, 426);
}
