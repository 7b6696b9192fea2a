// The ordering-table pre-pass on synthetic ordering tables in guest RAM: the
// layer it keeps, the packets it refuses, the grouping and anchoring of UI
// items, and the stale path when the list changes under the walk.
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_internal.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

// Builds small ordering tables in guest RAM, runs the pre-pass over them and reads the outcome
// from its report and item list. Most tests stop there, since the pre-pass alone decides which
// packets become items and where they anchor. Grouping is also tested directly on hand-made boxes,
// and the last test replays the walk's checks against a list altered after the pre-pass.
constexpr uint32_t kList = 0x00100000;

// Each coordinate is cut to 11 bits, so a negative one is stored in two's complement: -1 becomes
// 0x7FF.
uint32_t xy(int32_t x, int32_t y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); }
// The opcode fixes the size at 16 x 16, so the packet has three words and no size word.
std::vector<uint32_t> sprite16(int32_t x, int32_t y, uint32_t clut = 0) { return {0x7C808080, xy(x, y), clut << 16}; }

// The order is x, width, y, height. Group and anchor start at 0 and are results of
// ws_ui_group_assign.
WsUiGroupRecord box(uint32_t key, int32_t x, int32_t w, int32_t y, int32_t h) { return {key, x, w, y, h, 0, 0}; }

gpu_ws::UiReport prepass(const std::vector<OtNode>& nodes) {
  gpu_ws_prepass_linked_list(build_list(kList, nodes).start);
  return gpu_ws::ui_report();
}

}  // namespace

class WsPrepass : public WsTest {
 protected:
  // The base set-up resets the layer, so the configuration has to follow it.
  void SetUp() override {
    WsTest::SetUp();
    squeezed_16_9();
    gpu_ws_set_auto_ui_squash(1);
  }
};

TEST_F(WsPrepass, KeepsTheTopRankOnly) {
  const OtNode empty{};
  const OtNode early{{sprite16(10, 10)}};
  const OtNode rank3{{sprite16(20, 20), sprite16(40, 20)}};
  const OtNode rank5{{sprite16(200, 100)}};
  // The first empty node starts rank 0 and each later one raises the rank by 1: four empties put
  // rank3 at 3, six put rank5 at 5. The two sprites of rank3 count as dropped, but the one in
  // early does not, as it precedes the ranks.
  gpu_ws::UiReport r = prepass({early, empty, empty, empty, empty, rank3, empty, empty, rank5});
  EXPECT_EQ(r.nodes, 9);
  EXPECT_EQ(r.items, 1);
  EXPECT_EQ(r.rank, 5u);
  EXPECT_EQ(r.rank_dropped, 2u);
  EXPECT_EQ(r.dropped_listed, 2);
  EXPECT_EQ(gpu_ws::ui_item(0).x, 200);

  r = prepass({early, early, empty});
  EXPECT_EQ(r.items, 0) << "packets before the first empty node are no items";

  // Two empty nodes put the ten sprites at rank 1; the third puts the last sprite at rank 2, which
  // displaces them all.
  std::vector<OtNode> many{empty, empty};
  for (int i = 0; i < 10; ++i) many.push_back(OtNode{{sprite16(8 * i, 0)}});
  many.push_back(empty);
  many.push_back(OtNode{{sprite16(300, 200)}});
  r = prepass(many);
  EXPECT_EQ(r.rank_dropped, 10u);
  EXPECT_EQ(r.dropped_listed, 8) << "at most 8 are listed";
}

TEST_F(WsPrepass, RefusedPackets) {
  const std::vector<uint32_t> flat_triangle = {0x20FFFFFF, xy(0, 0), xy(10, 0), xy(0, 10)};
  const std::vector<uint32_t> rotated_quad = {0x2C808080, xy(5, 0), 0, xy(10, 5), 0, xy(0, 5), 0, xy(5, 10), 0};
  const std::vector<uint32_t> axis_quad = {0x2C808080, xy(5, 5), 0, xy(25, 5), 0, xy(5, 15), 0, xy(25, 15), 0};
  const std::vector<uint32_t> no_width = {0x60FFFFFF, xy(5, 5), 0x00100000};
  const std::vector<uint32_t> full_screen = {0x60FFFFFF, xy(0, 0), 0x00F00140};
  const std::vector<uint32_t> panel = {0x60FFFFFF, xy(0, 0), 0x00400100};  // wider than 160, taller than 60
  const std::vector<uint32_t> upload = {0xA0000000, xy(0, 0), 0x00010001, 0};
  // The triangle is refused by opcode, the rotated quad as not axis-aligned, the rectangle of
  // width 0 as degenerate, and the last two rectangles as too big. That leaves the axis-aligned
  // quad, 25 - 5 = 20 wide and 15 - 5 = 10 high.
  gpu_ws::UiReport r = prepass({OtNode{}, OtNode{{flat_triangle, rotated_quad, axis_quad, no_width, full_screen,
                                                   panel, upload, sprite16(0, 0)}}});
  EXPECT_EQ(r.opcode, 1u);
  EXPECT_EQ(r.not_axis, 1u);
  EXPECT_EQ(r.degenerate, 1u);
  EXPECT_EQ(r.too_big, 2u);
  EXPECT_EQ(r.items, 1) << "the node's packets stop at the CPU-to-VRAM transfer";
  EXPECT_EQ(gpu_ws::ui_item(0).w, 20);
  EXPECT_EQ(gpu_ws::ui_item(0).h, 10);

  // A list that never reaches its terminator leaves nothing.
  set_ram(kList, {0x00000000 | (kList & 0xFFFFFF)});  // an empty node linking to itself
  // The node limit ends the endless list, and the records gathered up to then are thrown away, as
  // are the items of the previous list.
  gpu_ws_prepass_linked_list(kList);
  EXPECT_EQ(gpu_ws::ui_report().items, 0);
  EXPECT_EQ(gpu_ws::ui_report().nodes, 0);
  EXPECT_EQ(gpu_ws::ui_report().capacity, 1u) << "8192 node records";

  gpu_ws_set_auto_ui_squash(0);
  r = prepass({OtNode{}, OtNode{{sprite16(0, 0)}}});
  EXPECT_EQ(r.items, 0) << "automatic UI squash off";
}

TEST_F(WsPrepass, GroupsJoinWithin24Pixels) {
  // Gaps run from edge to edge: a box at 0 of width 16 and one at 40 are 24 apart. Equal keys join
  // at any height, while different keys also need a vertical gap of at most 4 rows.
  struct Case {
    const char* what;
    std::vector<WsUiGroupRecord> items;
    std::vector<int32_t> groups;
  } cases[] = {
      {"equal keys 24 apart", {box(7, 0, 16, 0, 16), box(7, 40, 16, 100, 16)}, {0, 0}},
      {"equal keys 25 apart", {box(7, 0, 16, 0, 16), box(7, 41, 16, 100, 16)}, {0, 1}},
      {"neighbours 24 apart on one line", {box(1, 0, 16, 0, 16), box(2, 40, 16, 4, 16)}, {0, 0}},
      {"neighbours 5 rows apart", {box(1, 0, 16, 0, 16), box(2, 40, 16, 21, 16)}, {0, 1}},
      {"overlapping columns, 4 rows apart", {box(1, 0, 16, 0, 16), box(2, 8, 16, 20, 16)}, {0, 0}},
      {"overlapping columns, 5 rows apart", {box(1, 0, 16, 0, 16), box(2, 8, 16, 21, 16)}, {0, 1}},
      {"a chain: the later root points to the earlier",
       {box(3, 0, 16, 0, 16), box(4, 200, 16, 0, 16), box(3, 30, 16, 50, 16), box(4, 220, 16, 50, 16), box(3, 60, 16, 100, 16)},
       {0, 1, 0, 1, 0}},
  };
  // A group is named by the index of its earliest item. In the chain, items 0 and 4 are 44 apart
  // but share group 0 because item 2 lies within reach of both.
  for (Case& c : cases) {
    ws_ui_group_assign(c.items.data(), int32_t(c.items.size()), 320, 0);
    for (size_t i = 0; i < c.items.size(); ++i) EXPECT_EQ(c.items[i].group, c.groups[i]) << c.what << " " << i;
  }
}

TEST_F(WsPrepass, GroupAnchorsByThirds) {
  // The thirds of 320 end at 106.7 and 213.3, so 106 is still left, 107 and 213 are centre, and
  // 214 is right.
  struct Case {
    int32_t centre, anchor;
  } cases[] = {{100, 0}, {160, 160}, {250, 320}, {106, 0}, {107, 160}, {213, 160}, {214, 320}};
  for (const Case& c : cases) {
    WsUiGroupRecord bar = box(1, c.centre - 20, 40, 0, 8);
    ws_ui_group_assign(&bar, 1, 320, 0);
    EXPECT_EQ(bar.anchor, c.anchor) << "centre " << c.centre;
  }
  // A group anchors by its whole extent.
  WsUiGroupRecord pair[2] = {box(5, 90, 16, 0, 16), box(5, 115, 16, 0, 16)};  // alone the first is left
  // Together the boxes span 90 to 131, whose centre of 110 lies in the middle third; the first
  // alone has centre 98.
  ws_ui_group_assign(pair, 2, 320, 0);
  EXPECT_EQ(pair[0].anchor, 160);
  EXPECT_EQ(pair[1].anchor, 160);
}

TEST_F(WsPrepass, DenseLayersAnchorAtTheCentre) {
  // Sprites in the left third, all one group.
  for (int n : {31, 32}) {
    OtNode hud;
    // Sixteen sprites to a row, 4 pixels apart, span 0 to 76, and the second row starts 4 rows
    // below the first, close enough to join. The group's centre of 38 would anchor it left, so 160
    // can come from the density rule alone.
    for (int i = 0; i < n; ++i) hud.packets.push_back(sprite16(4 * (i % 16), 20 * (i / 16)));
    const gpu_ws::UiReport r = prepass({OtNode{}, hud});
    ASSERT_EQ(r.items, n);
    EXPECT_EQ(r.dense, n == 32) << n;
    EXPECT_EQ(gpu_ws::ui_item(0).anchor, n == 32 ? 160 : 0) << n;
  }
  gpu_ws_set_gte_game_mode(1);
  OtNode hud;
  for (int i = 0; i < 32; ++i) hud.packets.push_back(sprite16(4 * (i % 16), 20 * (i / 16)));
  EXPECT_EQ(prepass({OtNode{}, hud}).dense, 0) << "not in GTE game mode";
}

TEST_F(WsPrepass, ChangedNodeMakesTheItemsStale) {
  const OrderingTable t = build_list(kList, {OtNode{}, OtNode{{sprite16(10, 10)}}, OtNode{{sprite16(300, 10)}}});
  struct Case {
    const char* what;
    size_t node;
    // Offset 12 is the sprite's last word. The header flip touches the link and leaves the size in
    // the top byte alone.
    uint32_t offset, flip;  // a word of the node changed between pre-pass and walk; offset 0 is the header
    uint32_t stale;
  } cases[] = {
      {"nothing changed", 1, 4, 0, 0},
      {"a packet word", 2, 12, 0x00010000, 1},
      {"the next address of a header", 1, 0, 0x00000100, 1},
  };
  for (const Case& c : cases) {
    // Run again for each case, so the records match the restored list before one word is changed.
    gpu_ws_prepass_linked_list(t.start);
    ASSERT_EQ(gpu_ws::ui_report().items, 2) << c.what;
    const uint32_t node = c.node == 1 ? t.packet(1, 0) - 4 : t.packet(2, 0) - 4;
    const uint32_t old = psx_read_word(node + c.offset);
    set_ram(node + c.offset, {old ^ c.flip});
    for (size_t n = 0; n < 3; ++n) {
      // The addresses come from the list as built and not from the headers, so the altered link
      // cannot lead the walk astray.
      const uint32_t at = n == 0 ? t.start : n == 1 ? t.packet(1, 0) - 4 : t.packet(2, 0) - 4;
      const uint32_t header = psx_read_word(at);
      gpu_ws_validate_linked_list_header(at, header);
      gpu_ws_validate_linked_list_node(at, header >> 24);
    }
    const gpu_ws::UiReport r = gpu_ws::ui_report();
    // One mismatch discards the items and nodes of the whole list, not just those of the changed
    // node.
    EXPECT_EQ(r.stale, c.stale) << c.what;
    EXPECT_EQ(r.items, c.stale ? 0 : 2) << c.what;
    EXPECT_EQ(r.nodes, c.stale ? 0 : 3) << c.what;
    // Puts the word back, since the cases share one list.
    set_ram(node + c.offset, {old});
  }
}
