// Backdrops in the native-wide margins: scroll limits, backdrop x, the
// full-screen quad stretch, repeat rectangles copied into the margins, black
// reveal, and which primitives count as backdrop (phase note, sprite tags,
// textured edges, the debug gate).
#include "recording_backend.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

// Address of a packet's link word. The tag calls take this address, while submit takes the packet
// itself, one word later at kLink + 4.
constexpr uint32_t kLink = 0x00020000;

// A variable textured rectangle w x 16 at (x, 0), texture u 0.
std::vector<uint32_t> textured_rect(int32_t x, int32_t w) {
  // Coordinates are 11 bits wide, so the mask keeps a negative x from spilling into the y half.
  // The last word holds height 16 above the width.
  return {0x64808080, uint32_t(x & 0x7FF), 0, 0x00100000u | uint32_t(w)};
}

}  // namespace

// Each test starts in native-wide 16:9, where a 320-pixel picture gains 53 columns per side and
// spans x -53 to 373. Expected coordinates in the draw strings are hexadecimal, so -35 is -53 and
// 140 is 320.
class WsBackdrop : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    native_wide_16_9();
    gpu_test::feed("gp0 E3000000 E403BD3F");  // drawing area 320 x 240 at (0, 0), the display
  }
};

// A margin of -1 removes the limit: the upper one becomes 0x7FFF and the lower one 0. Other
// margins move the limit outwards, so with 8 an upper 100 becomes 108 and a lower 100 becomes 92.
TEST_F(WsBackdrop, ScrollLimits) {
  gpu_ws_set_auto_hooks(0, 1);
  struct Case {
    int32_t margin;
    int upper;
    uint32_t value, want;
  } cases[] = {{-1, 1, 100, 0x7FFF}, {-1, 0, 100, 0}, {8, 1, 100, 108}, {8, 0, 100, 92}, {0, 1, 100, 100}};
  for (const Case& c : cases) {
    g_ws_bd_margin = c.margin;
    EXPECT_EQ(psx_ws_backdrop_value(c.value, c.upper, -3), c.want) << c.margin << " " << c.upper;
  }
  // The flag covers a single call, which resets it. The five table calls each left an entry, so
  // the explicit note below is the sixth; a recorded interpreter call would make it the seventh.
  g_ws_bd_from_interp = 1;  // the interpreter's calls leave no ring entry
  psx_ws_backdrop_value(100, 1, 0);
  EXPECT_EQ(g_ws_bd_from_interp, 0);
  EXPECT_EQ(psx_ws_backdrop_ring_note(0x80001000, 1, 2, 3, 4, 5, 6, 7, 8, 9), 6u) << "five entries before it";

  gpu_ws_set_auto_hooks(0, 0);
  g_ws_bd_margin = -1;
  EXPECT_EQ(psx_ws_backdrop_value(100, 1, 0), 100u) << "automatic backdrop off";
}

// x is scaled around the centre 160, by about 4/3 here and by 3/4 when squeezed. Bit 16 is
// dropped, so 0x10000 + 10 counts as 10: 150 left of the centre becomes 200, giving -40.
TEST_F(WsBackdrop, BackdropX) {
  struct Case {
    int32_t x, want;
  } cases[] = {{160, 160}, {0, -53}, {320, 373}, {0x10000 + 10, -40}};
  for (const Case& c : cases) EXPECT_EQ(psx_ws_backdrop_x(c.x), c.want) << c.x;
  squeezed_16_9();  // the squeezed picture: toward the centre
  EXPECT_EQ(psx_ws_backdrop_x(0), 40);
  EXPECT_EQ(psx_ws_backdrop_x(320), 280);
}

// The stretch needs a height of at least 64 and all corners on the left or right screen edge. One
// corner at x 100 leaves the quad as it was, including the corners at 320.
TEST_F(WsBackdrop, FullScreenQuadStretch) {
  for (int32_t height : {63, 64}) {
    int32_t x[4] = {0, 320, 0, 320}, y[4] = {0, 0, height, height};
    ws_stretch_backdrop_quad(x, y);
    EXPECT_EQ(x[0], height == 64 ? -53 : 0) << height;
    EXPECT_EQ(x[1], height == 64 ? 373 : 320) << height;
  }
  int32_t x[4] = {0, 320, 100, 320}, y[4] = {0, 0, 100, 100};  // a corner away from the edges
  ws_stretch_backdrop_quad(x, y);
  EXPECT_EQ(x[1], 320);
}

TEST_F(WsBackdrop, RepeatRectangleFillsTheMargins) {
  set_ram(kLink, {0x04FFFFFF});
  set_ram(kLink + 4, textured_rect(0, 16));
  // The tag is compared with the packet when it is drawn, so the packet must be in RAM before this
  // call.
  gpu_ws_tag_repeat_rect(kLink, 16);
  submit(kLink + 4, textured_rect(0, 16));
  // The original comes first, then the copies every 16 pixels. The leftmost would start at -64;
  // cutting 11 pixels puts it at -53 with width 5 and u 11 (B). The rightmost starts at 368 and is
  // cut to 5 pixels at its far end, so its u stays 0.
  EXPECT_EQ(draws(),
            "draw_textured_rect(0,0,10,10,0,0,0,0,0) "
            "draw_textured_rect(-35,0,5,10,B,0,0,0,0) draw_textured_rect(-30,0,10,10,0,0,0,0,0) "
            "draw_textured_rect(-20,0,10,10,0,0,0,0,0) draw_textured_rect(-10,0,10,10,0,0,0,0,0) "
            "draw_textured_rect(140,0,10,10,0,0,0,0,0) draw_textured_rect(150,0,10,10,0,0,0,0,0) "
            "draw_textured_rect(160,0,10,10,0,0,0,0,0) draw_textured_rect(170,0,5,10,0,0,0,0,0)");
  s_frame_count += 3;  // the tag has expired
  gpu_test::clear();
  submit(kLink + 4, textured_rect(0, 16));
  EXPECT_EQ(draws(), "draw_textured_rect(0,0,10,10,0,0,0,0,0)");

  struct Case {
    const char* what;
    std::vector<uint32_t> drawn;
    int32_t period;
  } untouched[] = {
      {"the packet changed since it was tagged", textured_rect(0, 15), 16},
      {"a period of 1: more than 128 copies", textured_rect(0, 16), 1},
  };
  for (const Case& c : untouched) {
    set_ram(kLink + 4, textured_rect(0, 16));
    gpu_ws_tag_repeat_rect(kLink, c.period);
    gpu_test::clear();
    submit(kLink + 4, c.drawn);
    // A negative first argument can only be a copy in the left margin, since the rectangle itself
    // is drawn at x 0.
    EXPECT_EQ(draws().find("draw_textured_rect(-"), std::string::npos) << c.what;
  }
}

// A rectangle flipped along x (E1 bit 12) runs its texture from u + 1 down:
// a copy cut 11 pixels into it starts 11 texels lower. One whose texture
// would wrap below 0 gets no copies, as one that wraps past 255.
TEST_F(WsBackdrop, FlippedRepeatRectangleCopiesCountTheirTexelsDown) {
  gpu_test::feed("gp0 E1001000");
  std::vector<uint32_t> rect = textured_rect(0, 16);
  rect[2] = 15;  // texels 16 down to 1
  set_ram(kLink + 4, rect);
  gpu_ws_tag_repeat_rect(kLink, 16);
  submit(kLink + 4, rect);
  // Same positions as unflipped, but the left copy cut by 11 starts at u 15 - 11 = 4. The right
  // one loses its far end and keeps u 15 (F).
  EXPECT_EQ(draws(),
            "draw_textured_rect(0,0,10,10,F,0,0,0,1000) "
            "draw_textured_rect(-35,0,5,10,4,0,0,0,1000) draw_textured_rect(-30,0,10,10,F,0,0,0,1000) "
            "draw_textured_rect(-20,0,10,10,F,0,0,0,1000) draw_textured_rect(-10,0,10,10,F,0,0,0,1000) "
            "draw_textured_rect(140,0,10,10,F,0,0,0,1000) draw_textured_rect(150,0,10,10,F,0,0,0,1000) "
            "draw_textured_rect(160,0,10,10,F,0,0,0,1000) draw_textured_rect(170,0,5,10,F,0,0,0,1000)");
  const struct {
    const char* what;
    uint32_t u;
    bool copies;
  } edges[] = {
      {"texels 15 down to 0", 14, true},
      {"texels 14 down to 255", 13, false},
      {"texels 0 down to 241: the first one wraps", 255, false},
  };
  for (const auto& e : edges) {
    rect[2] = e.u;
    set_ram(kLink + 4, rect);
    gpu_ws_tag_repeat_rect(kLink, 16);
    gpu_test::clear();
    submit(kLink + 4, rect);
    EXPECT_EQ(draws().find("draw_textured_rect(-") != std::string::npos, e.copies) << e.what << ": " << draws();
  }
}

// The clear covers the rectangle's 16 rows (10 in hexadecimal). The second packet differs only in
// its command byte, 0x66, so that alone prevents the clear.
TEST_F(WsBackdrop, BlackRevealClearsTheMarginRows) {
  set_ram(kLink + 4, textured_rect(0, 16));
  gpu_ws_tag_black_reveal_rect(kLink);
  submit(kLink + 4, textured_rect(0, 16));
  EXPECT_NE(gpu_test::calls().find("wide_clear_margins(0,0,10,0,3)"), std::string::npos) << gpu_test::calls();
  const std::vector<uint32_t> raw = {0x66808080, 0, 0, 0x00100010};  // textured, but not 0x64 or 0x65
  set_ram(kLink + 4, raw);
  gpu_ws_tag_black_reveal_rect(kLink);
  gpu_test::clear();
  submit(kLink + 4, raw);
  EXPECT_EQ(gpu_test::calls().find("wide_clear_margins"), std::string::npos);
}

// An untagged flat triangle counts as backdrop only while the frame's phase is open. Queries
// concern the packet submitted last, so the notes in between change the answer without a new
// submit.
TEST_F(WsBackdrop, PhaseNoteEndsTheBackdropForTheFrame) {
  gpu_ws_set_nw_phase_backdrop(1);
  submit(kLink + 4, {0x20FFFFFF, 0, 0, 0});
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  ws_bg_phase_note(47);
  ws_bg_phase_note(64);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "only 48..63 end the phase";
  ws_bg_phase_note(48);
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  ++s_frame_count;
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1) << "the next frame starts over";
  gpu_ws_set_nw_textured_edges(1, 150);
  EXPECT_EQ(g_ws_tex_edge_pct, 150);
  // The new frame's phase is still open, so 2 instead of 1 shows that the textured edge takes
  // precedence.
  submit(kLink + 4, {0x24808080, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 2) << "a textured edge";
}

TEST_F(WsBackdrop, SpriteTagsAndTheDebugGate) {
  gpu_ws_configure(16, 9, 0x80002000, 0, 2);
  PsxCpuContext ctx{};
  ctx.load32 = psx_read_word;
  ctx.gpr[4] = kLink;
  psx_ws_sprite_tag(&ctx);  // tags the packet after the link
  submit(kLink + 4, {0x24808080, 0, 0, 0, 0, 0, 0});  // tagged, textured
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
  const uint32_t tagged_source = kLink + 4;
  submit(0x00030000, {0x20FFFFFF, 0, 0, 0});  // untagged, flat
  EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
  // The queries also record the lowest and highest packet address asked about, here the tagged and
  // the untagged one.
  EXPECT_EQ(g_bdg_src_lo, tagged_source);
  EXPECT_EQ(g_bdg_src_hi, 0x00030000u);

  // The range set below holds the tagged packet but not the one at 0x00030000. Modes 1, 4 and 6
  // leave both answers as they are without the gate, 7 accepts both, 8 reverses them, and 5 and 9
  // reject both.
  struct Case {
    int32_t mode;
    int tagged_textured, untagged_flat;
  } cases[] = {{1, 1, 0}, {4, 1, 0}, {5, 0, 0}, {6, 1, 0}, {7, 1, 1}, {8, 0, 1}, {9, 0, 0}};
  for (const Case& c : cases) {
    g_dbg_mode = c.mode;
    g_dbg_lo = kLink;
    g_dbg_hi = kLink + 8;
    submit(kLink + 4, {0x24808080, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(psx_ws_prim_in_backdrop(), c.tagged_textured) << "mode " << c.mode;
    submit(0x00030000, {0x20FFFFFF, 0, 0, 0});
    EXPECT_EQ(psx_ws_prim_in_backdrop(), c.untagged_flat) << "mode " << c.mode;
  }
  psx_ws_dbg_gate_frame_snapshot();  // start the counts afresh
  g_dbg_mode = 7;
  submit(kLink + 4, {0x24808080, 0, 0, 0, 0, 0, 0});
  psx_ws_prim_in_backdrop();
  submit(0x00030000, {0x20FFFFFF, 0, 0, 0});
  psx_ws_prim_in_backdrop();
  // Mode 7 matched both queries. The snapshot must come before g_dbg_match_n is read, and it
  // restarts the counting, so a second one with no query in between returns 0.
  EXPECT_EQ(psx_ws_dbg_gate_frame_snapshot(), 1);
  EXPECT_EQ(g_dbg_match_n, 2);
  EXPECT_EQ(psx_ws_dbg_gate_frame_snapshot(), 0);
  // The mode is a global that outlives this test; left at 7 it would turn even untagged flat
  // packets into backdrop.
  g_dbg_mode = 0;
}
