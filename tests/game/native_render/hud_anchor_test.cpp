// The HUD anchor: which packets are HUD elements of which class, the
// widened frames it acts on, and the native x it gives each vertex.
#include <gtest/gtest.h>

#include <cstring>

#include "game/native_render/submission/hud_anchor.h"
#include "submission_fixture.h"

using submission_test::description;

namespace {

// Builds a frame the anchor accepts: 320 wide, 16:9, with wide_width equal to 320 plus both
// margins, so the default margin of 53 gives 426. The refusal test starts from this frame and
// breaks one condition at a time.
NativeWorkDescription wide(uint32_t mode, uint16_t margin = 53) {
  NativeWorkDescription d = description(7, mode);
  d.display.width = 320;
  d.display.aspect_x = 16, d.display.aspect_y = 9;
  d.display.side_margin = margin;
  d.display.wide_width = uint16_t(320 + 2 * margin);
  return d;
}

// Positions are 16.16 fixed point. Vertices at x 0 in the fixture quad move to x0 and the others
// to x1, so triangles[0].v[0] is a vertex at x0.
GpuSemanticDraw rect(int32_t x0, int32_t x1) {
  GpuSemanticDraw d = submission_test::quad_draw(0, 0, 8);
  for (auto& t : d.triangles)
    for (auto& v : t.v) v.x = (v.x == 0 ? x0 : x1) * 65536;
  // Set on the input so that a test can see the anchor clear the identity in its output.
  d.interpolation_identity_set = 1, d.interpolation_id = 4;
  return d;
}

TEST(HudAnchor, ClassesByScene) {
  // Menu ids are compared with the top three address bits masked off: 0x80100000 becomes
  // 0x00100000, and the table offset is added to that.
  constexpr uint32_t kBase1 = 0x80100000u, kBase2 = 0x80120000u;
  const struct {
    const char* name;
    uint32_t mode, id;
    bool anchored;
    // A right element moves by both margins, 100 + 2 * 53 = 206, while a left element keeps its x.
    int32_t x;  // native x of a vertex at 100.0
  } cases[] = {
      {"field HUD packet", 1, 0xB0750, true, 100 + 106},
      {"field, not a HUD packet", 1, 0xB06E4, false, 0},
      {"field, past the last", 1, 0xB06E0 + 112 * 25, false, 0},
      {"battle HUD packet", 2, 0x9C89C + 16 * 63, true, 100 + 106},
      {"menu, first table right", 3, (kBase1 & 0x1FFFFFFF) + 5920 + 40 + 4, true, 100 + 106},
      {"menu, first table left", 3, (kBase1 & 0x1FFFFFFF) + 17360 + 4, true, 100},
      {"menu, second table left", 3, (kBase2 & 0x1FFFFFFF) + 1752 + 52 + 4, true, 100},
      {"menu, off the step", 3, (kBase1 & 0x1FFFFFFF) + 5920 + 4 + 4, false, 0},
      {"scene mode 5", 5, 0xB0750, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NativeWorkDescription d = wide(c.mode);
    const GpuSemanticDraw g = rect(100, 120);
    GpuSemanticDraw out;
    // The second table's base is passed before the first's; swapping them would break the menu
    // cases. The output is read only when the call accepts the packet.
    ASSERT_EQ(od_render_hud_anchor(&d, c.id, kBase2, kBase1, &g, &out), c.anchored);
    if (!c.anchored) continue;
    EXPECT_EQ(out.triangles[0].v[0].projective_payload[0], c.x * 65536);
    EXPECT_EQ(out.triangles[0].v[0].projective, 1);
    EXPECT_EQ(out.interpolation_identity_set, 0);
  }
}

TEST(HudAnchor, OnlyWidenedProgressiveFrames) {
  const GpuSemanticDraw g = rect(100, 120);
  GpuSemanticDraw out;
  // Each change spoils one condition. "no margin" also sets wide_width to 320, so the width sum
  // still holds and the zero margin alone causes the refusal; "wide width off" gives 400 where 320
  // + 2 * 53 = 426 is needed.
  const struct {
    const char* name;
    void (*change)(NativeWorkDescription&);
  } refusals[] = {
      {"4:3", [](NativeWorkDescription& d) { d.display.aspect_x = 4, d.display.aspect_y = 3; }},
      {"interlaced", [](NativeWorkDescription& d) { d.display.interlaced = 1; }},
      {"no margin", [](NativeWorkDescription& d) { d.display.side_margin = 0, d.display.wide_width = 320; }},
      {"wide width off", [](NativeWorkDescription& d) { d.display.wide_width = 400; }},
      {"display 256 wide", [](NativeWorkDescription& d) { d.display.width = 256; }},
  };
  for (const auto& c : refusals) {
    NativeWorkDescription d = wide(1);
    c.change(d);
    EXPECT_FALSE(od_render_hud_anchor(&d, 0xB0750, 0, 0, &g, &out)) << c.name;
  }
  const NativeWorkDescription d = wide(1);
  EXPECT_FALSE(od_render_hud_anchor(&d, 0xB0752, 0, 0, &g, &out));  // not a word
}

TEST(HudAnchor, RightVertexAt310GetsNative416) {
  const NativeWorkDescription d = wide(1, 53);
  // The right class adds 106 to 310, giving 416, still inside the 426 wide frame; y goes through
  // unchanged.
  const GpuSemanticDraw g = rect(310, 318);
  GpuSemanticDraw out;
  ASSERT_TRUE(od_render_hud_anchor(&d, 0xB0750, 0, 0, &g, &out));
  EXPECT_EQ(out.triangles[0].v[0].projective_payload[0], 416 * 65536);
  EXPECT_EQ(out.triangles[0].v[0].projective_payload[1], g.triangles[0].v[0].y);
}

TEST(HudAnchor, StretchShift) {
  constexpr int32_t m = 53 * 65536;
  // Shifts run from -m at the left to m at the right. For the polygon 29..100 the shift falls
  // linearly from -m at x 30 to 0 at x 99: at 64.5 the remaining distance is 34.5 of 69, or
  // 2260992 / 4521984, giving -m / 2. The product needs 64 bits. Lines pass 0 for u and v and
  // depend on x alone; 0x1FFFFF is one fixed-point unit below 32.
  const struct {
    const char* name;
    int32_t x, u, v;
    bool line;
    int32_t shift;
  } cases[] = {
      {"polygon 29..100 at 30", 30 * 65536, 29, 100, false, -m},
      {"polygon 29..100 at 29 (clamped to 30)", 29 * 65536, 29, 100, false, -m},
      {"polygon 29..100 at 99", 99 * 65536, 29, 100, false, 0},
      {"polygon 29..100 halfway", 64 * 65536 + 32768, 29, 100, false, int32_t(int64_t(m) * -2260992 / 4521984)},
      {"polygon 29..101", 30 * 65536, 29, 101, false, 0},
      {"polygon ending at 31", 10 * 65536, 0, 31, false, -m},
      {"polygon from 289", 300 * 65536, 289, 300, false, m},
      {"polygon 220..290 at 256", 256 * 65536, 220, 290, false, m / 2},
      {"polygon in the middle", 160 * 65536, 100, 200, false, 0},
      {"line at 31.9", 0x1FFFFF, 0, 0, true, -m},
      {"line at 32", 0x200000, 0, 0, true, 0},
      {"line at 289", 289 * 65536, 0, 0, true, m},
  };
  for (const auto& c : cases)
    EXPECT_EQ(od_render_hud_anchor_shift(c.x, c.u, c.v, c.line, m), c.shift) << c.name;
}

}  // namespace
