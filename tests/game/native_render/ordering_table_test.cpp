// The ordering-table submission: preparation limits, the source binding as
// the table's first resource, texel boxes of rectangles, the walk's end and
// the rejection of the building frame on failure.
#include <cstring>
#include <vector>

#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/frame/source_frame.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/ordering_table.h"
#include "game/native_render/submission/submission_state.h"
#include "game/native_render/vram/vram_resources.h"
#include "geometry_fixture.h"
#include "submission_frame_fixture.h"
#include "submission_fixture.h"

using namespace submission_test;

// The VRAM resources' answer for a textured draw: the real one, or, while a
// test sets g_distinct_images, a new 15-bit image per draw.
extern "C" int __real_od_render_vram_resources_resolve_draw(const RenderPrimitive* p, VramDrawResources* out);
namespace {
// The one test that turns this on has only EXPECT checks, so its reset at the end runs even when a
// check fails; an ASSERT there would return early and leave later tests with invented images.
bool g_distinct_images = false;
uint64_t g_images = 0;
}  // namespace
// The prefixes follow the linker's --wrap convention: references from other object files to the
// unprefixed function land here, and the __real_ name reaches the original. The test program must
// therefore be linked with that option for this symbol.
extern "C" int __wrap_od_render_vram_resources_resolve_draw(const RenderPrimitive* p, VramDrawResources* out) {
  if (!g_distinct_images) return __real_od_render_vram_resources_resolve_draw(p, out);
  *out = VramDrawResources{};
  // Counting before use makes the first image handle 0x7001 with digest 1, so neither repeats
  // between draws nor is zero. A test sets the counter back to 0 to read it as the number of draws
  // resolved.
  ++g_images;
  out->image = {0x7000 + g_images, 1};
  out->image_digest = g_images;
  out->image_found = 1;
  return 1;
}

namespace {

uint64_t scene_token(const GpuSemanticDraw*, uint64_t) { return 7; }

class OrderingTableTest : public FrameTest {
 protected:
  // The base fixture comes first; the services are then configured with only the draw identity,
  // and the remaining entries stay zero.
  void SetUp() override {
    FrameTest::SetUp();
    SubmissionServices s{};
    s.draw_identity = scene_token;
    configure(s);
  }
  uint32_t uses() { return binding_uses(); }
  uint32_t status() {
    uint32_t s = 0;
    od_render_submission_ordering_table_status(&s, nullptr, nullptr, nullptr);
    return s;
  }
  // A running total, so tests compare it with a reading taken just before the call under test.
  uint64_t rejections() {
    FragmentRuntimeDiagnostics d{};
    od_render_fragment_runtime_diagnostics(&d);
    return d.words[10];
  }
};

// The id must be a multiple of 4 for preparation to accept the item. The value-initialised command
// has no binding; a test that wants one sets both binding and has_binding.
ResolvedCommand untextured_item(uint32_t id) {
  ResolvedCommand r{};
  r.draw = quad_draw(0, 0, 8);
  r.draw.textured = 0;
  r.command_id = id;
  r.primitive_index = id;
  return r;
}

// A null item pointer is accepted here because the count is 0; the same pointer with a count of 1
// is refused in PreparationLimits.
TEST_F(OrderingTableTest, EmptyTableHoldsOnlyTheSourceBinding) {
  const NativeWorkDescription d = description(7, 0);
  const uint32_t before = uses();
  ASSERT_TRUE(od_render_submission_prepare_ordering_table(&d, 0x80100000u, 1, nullptr, 0));
  EXPECT_EQ(status(), OD_RENDER_OT_DONE);
  EXPECT_EQ(uses(), before + 1);
  SourceCommitDraw draw;
  uint32_t id = 0;
  EXPECT_FALSE(od_render_submission_prepared_draw_copy(0, &draw, &id));
  EXPECT_FALSE(od_render_submission_prepare_ordering_table(&d, 0x80100000u, 1, nullptr, 0));  // one at a time
  EXPECT_EQ(uses(), before);  // the failure released the first one's references
}

// Each row breaks one limit and leaves the other arguments valid. The frame is not invalidated
// between rows, yet each still adds a rejection, so these checks also fail and count on a frame
// that is already rejected.
TEST_F(OrderingTableTest, PreparationLimits) {
  const NativeWorkDescription d = description(7, 0);
  std::vector<ResolvedCommand> items(4097, untextured_item(0x1000));
  const struct {
    const char* name;
    uint32_t walk, count;
    const ResolvedCommand* items;
    uint32_t generation;
  } cases[] = {
      {"4097 items", 1, 4097, items.data(), 7},
      {"walk length 0", 0, 1, items.data(), 7},
      {"items missing", 1, 1, nullptr, 7},
      {"scene generation 0", 1, 1, items.data(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NativeWorkDescription desc = description(c.generation, 0);
    const uint64_t rejected = rejections();
    EXPECT_FALSE(od_render_submission_prepare_ordering_table(&desc, 0x100000, c.walk, c.items, c.count));
    EXPECT_EQ(rejections(), rejected + 1);
  }
  ResolvedCommand unaligned = untextured_item(0x1002);
  EXPECT_FALSE(od_render_submission_prepare_ordering_table(&d, 0x100000, 1, &unaligned, 1));
  EXPECT_EQ(status(), OD_RENDER_OT_BEGUN);  // the frame was rejected: nothing more is tried
  // Invalidating lets preparation start again, so the second attempt gets as far as the item, and
  // the status shows that the id 0x1002 is what stopped it.
  od_render_fragment_runtime_invalidate();
  EXPECT_FALSE(od_render_submission_prepare_ordering_table(&d, 0x100000, 1, &unaligned, 1));
  EXPECT_EQ(status(), OD_RENDER_OT_PREPARING_ITEM);
}

// Each textured draw samples an image of its own: 255 of them and the
// source binding fill the table's 256 resources (preparation goes on to
// acquire them), and the 256th image, the 257th resource, fails the table
// while it resolves that draw.
TEST_F(OrderingTableTest, TheTwoHundredFiftySeventhResourceFails) {
  const NativeWorkDescription d = description(7, 0);
  ResolvedCommand textured = untextured_item(0x1000);
  textured.draw.textured = 1;
  textured.draw.depth = 2;  // 15-bit: no CLUT
  // Clears bits 7 and 8 of the page word and writes 2 there (0x100), so that the word agrees with
  // the depth field set above.
  textured.draw.texpage = uint16_t((textured.draw.texpage & ~0x180u) | 2u << 7);
  std::vector<ResolvedCommand> items(256, textured);
  // Ids run 0x1000, 0x1004 and so on up to 0x13FC: distinct, and multiples of 4 as preparation
  // requires.
  for (uint32_t i = 0; i < items.size(); ++i) items[i].command_id = items[i].primitive_index = 0x1000 + 4 * i;
  g_distinct_images = true;
  const struct {
    uint32_t count, status, index;
  } cases[] = {{255, OD_RENDER_OT_ACQUIRING_SNAPSHOTS, 0}, {256, OD_RENDER_OT_RESOLVING_RESOURCES, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    g_images = 0;
    // The failed preparation of the first case rejects the frame; without this the second would
    // stop at the begun status before resolving a draw.
    od_render_fragment_runtime_invalidate();
    EXPECT_FALSE(od_render_submission_prepare_ordering_table(&d, 0x100000, 1, items.data(), c.count));
    uint32_t index = 0;
    od_render_submission_ordering_table_status(nullptr, &index, nullptr, nullptr);
    EXPECT_EQ(status(), c.status);
    // Both cases fail, so the status tells them apart. The index is compared only for the
    // resolving failure; the 0 in the first row is never checked.
    if (c.status == OD_RENDER_OT_RESOLVING_RESOURCES) {
      EXPECT_EQ(index, c.index);
    }
    EXPECT_EQ(g_images, c.count) << "every draw resolved up to the failing one";
  }
  g_distinct_images = false;
}

TEST_F(OrderingTableTest, DrawsTakeOrderIdsAndBindings) {
  const NativeWorkDescription d = description(7, 0);
  ResolvedCommand items[2] = {untextured_item(0x1000), untextured_item(0x1010)};
  items[1].binding = {{1, 2, 3}};
  items[1].has_binding = 1;
  ASSERT_TRUE(od_render_submission_prepare_ordering_table(&d, 0x100000, 9, items, 2));
  SourceCommitDraw draw;
  uint32_t id = 0;
  ASSERT_TRUE(od_render_submission_prepared_draw_copy(1, &draw, &id));
  EXPECT_EQ(id, 0x1010u);
  EXPECT_EQ(draw.order.sequence, 1u);
  EXPECT_EQ(draw.binding[2], 3u);
  EXPECT_EQ(draw.has_binding, 1);
  EXPECT_EQ(draw.primitive.triangle_count, 2);
  // Index 0 was a valid draw until this call, so the failing copy after it shows that cancelling
  // drops the prepared draws.
  od_render_submission_cancel_ordering_table();
  EXPECT_FALSE(od_render_submission_prepared_draw_copy(0, &draw, &id));
}

TEST_F(OrderingTableTest, CompletionOfAnotherTableFailsAndRejectsTheFrame) {
  const NativeWorkDescription d = description(7, 0);
  // The table is prepared at 0x80100000 with walk 9. The first row is wrong only in the address,
  // by 4, and the second only in the walk length.
  const struct {
    uint32_t address, walk;
  } cases[] = {{0x100004, 9}, {0x100000, 8}};
  for (const auto& c : cases) {
    od_render_fragment_runtime_invalidate();  // the previous case rejected the frame
    const uint32_t before = uses();
    ASSERT_TRUE(od_render_submission_prepare_ordering_table(&d, 0x80100000u, 9, nullptr, 0));
    const uint64_t rejected = rejections();
    EXPECT_FALSE(od_render_submission_complete_ordering_table(c.address, c.walk, 0));
    EXPECT_EQ(rejections(), rejected + 1);
    EXPECT_EQ(uses(), before);
    // Address and walk are right this time, but the mismatch above has already dropped the table.
    EXPECT_FALSE(od_render_submission_complete_ordering_table(0x100000, 9, 0));  // nothing prepared
  }
}

TEST_F(OrderingTableTest, SemanticCurrentOfAnotherPageMarksTheTable) {
  const NativeWorkDescription d = description(7, 0);
  ResolvedCommand item = untextured_item(0x1000);
  ASSERT_TRUE(od_render_submission_prepare_ordering_table(&d, 0x100000, 9, &item, 1));
  // A copy of the prepared draw under the same command id, so the triangle count is the only
  // difference. The completion that follows has the right address and walk and still fails,
  // because of the mark.
  GpuSemanticDraw current = item.draw;
  current.triangle_count = 3;  // cannot be materialised
  od_render_submission_note_semantic_current(&current, 0x1000);
  EXPECT_EQ(status(), OD_RENDER_OT_STATE_DIFFERS);
  EXPECT_FALSE(od_render_submission_complete_ordering_table(0x100000, 9, 0));
}

// The right corner is exclusive and the result inclusive: 16 to 48 gives 16..47. Texels are taken
// within their 256-texel block, so 260 to 300 gives 4..43, while a range crossing a block edge
// such as 200 to 300 widens to 0..255. Flipped, 48 to 16 gives 17..48; 1 to -3 would reach texel
// -2 and is refused.
TEST(TexelBox, RectanglesSampleTheirTexelBox) {
  const struct {
    const char* name;
    int32_t u0, u1;  // texels of the left and right corners
    bool ok;
    int32_t lo, hi;
  } cases[] = {
      {"inside one block", 16, 48, true, 16, 47},
      {"one texel wide", 16, 16, true, 16, 16},
      {"across a 256-texel block", 200, 300, true, 0, 255},
      {"in the second block", 260, 300, true, 4, 43},
      {"negative", -1, 20, false, 0, 0},
      // Flipped: the texels run from the left corner's down to one past the
      // right corner's.
      {"flipped", 48, 16, true, 17, 48},
      {"flipped down to texel 0", 3, -1, true, 0, 3},
      {"flipped across texel 0", 1, -3, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderPrimitive p = geometry_test::built(geometry_test::rect_quad(0, 0, 8));
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k) {
        const uint8_t corner = od_render_quad_corner_map[t][k];
        // Corners 1 and 3 are the right-hand ones. Coordinates are 16.16 fixed point, so texel 48
        // is stored as 48 * 65536.
        p.triangles[t].vertices[k].u = (corner == 1 || corner == 3 ? c.u1 : c.u0) * 65536;
        p.triangles[t].vertices[k].v = 0;
      }
    ASSERT_EQ(od_render_submission::texel_box(p), c.ok);
    if (!c.ok) continue;
    // On success the vertices no longer hold their own corners: in both triangles vertex 0 carries
    // the low texel and vertices 1 and 2 the high one.
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(p.triangles[t].vertices[0].u, c.lo * 65536);
      EXPECT_EQ(p.triangles[t].vertices[1].u, c.hi * 65536);
      EXPECT_EQ(p.triangles[t].vertices[2].u, c.hi * 65536);
    }
  }
}

}  // namespace

namespace {

TEST_F(OrderingTableTest, CompletedTableIsOneFragmentAndRetiresItsCommands) {
  const NativeWorkDescription d = description(7, 0);
  const GpuSemanticDraw registered = quad_draw(0, 0, 8);
  // Registered under the id the item uses, so that completing the table has a command to retire.
  ASSERT_TRUE(od_render_submission_command_draw_register(&registered, 0x1000, 1, nullptr));
  ResolvedCommand item = untextured_item(0x1000);
  const uint32_t before = uses();
  // Zeroes the counters, so the accepted-fragment count below can be compared with 1 directly.
  od_render_fragment_runtime_reset_diagnostics();
  ASSERT_TRUE(od_render_submission_prepare_ordering_table(&d, 0x100000, 9, &item, 1));
  // Prepared at 0x100000 and completed at 0x80100000: both name the same table, so the top address
  // bit does not take part in the match.
  ASSERT_TRUE(od_render_submission_complete_ordering_table(0x80100000u, 9, 0));
  EXPECT_EQ(status(), OD_RENDER_OT_DONE);
  EXPECT_EQ(od_render_submission::state().production_order, 1u);
  uint8_t retired = 0;
  // A retired command is still found; only its flag changes.
  ASSERT_TRUE(od_render_submission_command_draw_find(0x1000, nullptr, &retired));
  EXPECT_EQ(retired, 1);
  FragmentRuntimeDiagnostics diag{};
  od_render_fragment_runtime_diagnostics(&diag);
  EXPECT_EQ(diag.words[1], 1u);  // one fragment accepted
  EXPECT_EQ(uses(), before + 1);  // the compositor's reference; the table's own is released
}

}  // namespace
