// The render IR: its lifecycle, ordering and linkage rules as one table, the
// insertion order against a plain stable sort, item reads, and the ODIR
// bytes of a small scene against a fixture written from the layout.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "geometry_fixture.h"

using namespace geometry_test;

namespace {

// Item i lies at 0x1000 + 16 i, so the addresses are distinct and multiples of 4, as finalize
// demands. Item 4095 lies at 0x10FF0.
constexpr uint32_t kBase = 0x1000;

// Begin and finalize must be given the same scene words and serial. These helpers do so, and the
// cases that want a mismatch call the API directly.
int begin(RenderIr* ir) { return od_render_ir_begin(ir, kScene0, kScene1, kSerial); }
int finalize(RenderIr* ir) { return od_render_ir_finalize(ir, kScene0, kScene1, kSerial); }

// Items at chain position i of n, addresses kBase + 16 i.
RenderIrHeader compat_at(uint32_t i, uint32_t n) {
  // n decides where the chain ends, so it must equal the number of items finally appended. Item 1
  // of 3 lies at 0x1010 with neighbours 0x1000 and 0x1020; with n too large, the last item would
  // point at one that does not exist.
  return compatibility_header(i, kBase + 16 * i, chain_prev(i, kBase), chain_next(i, n, kBase), i);
}
RenderIrNativeRecord native_at(uint32_t i, uint32_t n, const RenderQuad& q = rect_quad(0, 0, 4)) {
  return native_record(q, i, kBase + 16 * i, chain_prev(i, kBase), chain_next(i, n, kBase), 100 + i);
}
int add_compat(RenderIr* ir, uint32_t i, uint32_t n) {
  const RenderIrHeader h = compat_at(i, n);
  return od_render_ir_append_compatibility(ir, &h);
}
int add_native(RenderIr* ir, const RenderIrNativeRecord& r) { return od_render_ir_append_native(ir, &r); }
int add_insertion(RenderIr* ir, uint32_t key, uint32_t address, uint32_t slot) {
  // The chain fields of this record do not matter: key and address go in as arguments, and
  // finalize works out position and links.
  RenderIrNativeRecord r = native_at(0, 1);
  // The slot must differ between items, since finalize refuses two native items on one binding. It
  // also serves as the mark by which the ordering tests recognise an item after sorting.
  r.header.bind_slot = slot;
  return od_render_ir_append_native_insertion(ir, &r, key, address, 0x0301);
}

RenderIrSnapshot snapshot(RenderIr* ir) {
  RenderIrSnapshot s;
  EXPECT_EQ(od_render_ir_snapshot(ir, &s), 0);
  return s;
}

TEST(RenderIr, LifecycleOrderingAndLinkage) {
  struct Case {
    const char* name;
    std::function<int(RenderIr*)> steps;  // on a reset, idle IR; the last result
    // The result belongs to the last call of the steps; the other three describe the IR
    // afterwards. State is 0 before begin, 1 while open, 2 finalized and 3 rejected, and the
    // reason indexes the names in the ReasonNames test. A bad argument answers 1 and leaves the IR
    // open, while an invalid item answers 6 and rejects the whole scene.
    int result;
    uint32_t state;
    uint32_t reason;
    // Accepted items only: an append that is refused does not count, yet a rejection keeps those
    // taken before it.
    uint64_t items;
  } cases[] = {
      {"begin with scene word 0", [](RenderIr* ir) { return od_render_ir_begin(ir, 0, 5, kSerial); }, 1, 0, 0, 0},
      {"second begin without reset", [](RenderIr* ir) { return begin(ir), begin(ir); }, 2, 1, 0, 0},
      {"append while idle", [](RenderIr* ir) { return add_compat(ir, 0, 1); }, 2, 0, 0, 0},
      {"finalize while idle", [](RenderIr* ir) { return finalize(ir); }, 2, 0, 0, 0},
      {"empty scene", [](RenderIr* ir) { return begin(ir), finalize(ir); }, 0, 2, 0, 0},
      {"caller-linked mixed scene",
       [](RenderIr* ir) {
         // Both kinds may share a chain as long as the caller supplies consistent links, so the
         // three calls use the same n.
         begin(ir);
         add_compat(ir, 0, 3);
         add_native(ir, native_at(1, 3));
         add_compat(ir, 2, 3);
         return finalize(ir);
       },
       0, 2, 0, 3},
      {"4097th append",
       [](RenderIr* ir) {
         begin(ir);
         // -1 is not an expected result, so a failure before the IR is full cannot pass for the
         // capacity refusal.
         for (uint32_t i = 0; i < 4096; ++i)
           if (add_compat(ir, i, 4096)) return -1;
         return add_compat(ir, 4096, 4097);
       },
       4, 3, 1, 4096},
      {"append after the capacity rejection",
       [](RenderIr* ir) {
         begin(ir);
         // Runs 4097 times; the last pass overflows and rejects the IR. The append after it
         // answers 3, already rejected, and the first reason, capacity, stays.
         for (uint32_t i = 0; i <= 4096; ++i) add_compat(ir, i, 4097);
         return add_compat(ir, 0, 1);
       },
       3, 3, 1, 4096},
      {"append after finalize",
       [](RenderIr* ir) { return begin(ir), add_compat(ir, 0, 1), finalize(ir), add_compat(ir, 0, 1); }, 9, 3, 7, 1},
      {"finalize with another VRAM serial",
       [](RenderIr* ir) { return begin(ir), od_render_ir_finalize(ir, kScene0, kScene1, kSerial + 1); }, 5, 3, 2, 0},
      {"finalize with another scene",
       [](RenderIr* ir) { return begin(ir), od_render_ir_finalize(ir, kScene0, 0, kSerial); }, 2, 3, 6, 0},
      {"finalize once rejected",
       [](RenderIr* ir) { return begin(ir), od_render_ir_finalize(ir, kScene0, 0, kSerial), finalize(ir); }, 3, 3, 6,
       0},
      {"insertion with a plain native item",
       [](RenderIr* ir) { return begin(ir), add_insertion(ir, 1, 0x100, 1), add_native(ir, native_at(1, 2)), finalize(ir); },
       7, 3, 4, 2},
      {"insertion with a compatibility item",
       [](RenderIr* ir) { return begin(ir), add_compat(ir, 0, 2), add_insertion(ir, 1, 0x100, 1), finalize(ir); }, 7,
       3, 4, 2},
      {"two items at one address",
       [](RenderIr* ir) { return begin(ir), add_insertion(ir, 1, 0x100, 1), add_insertion(ir, 2, 0x100, 2), finalize(ir); },
       8, 3, 5, 2},
      {"a position that is not its index",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrHeader h = compat_at(0, 1);
         // The append accepts the header, since it looks at the item by itself. Finalize then
         // compares positions with indexes and finds 1 at index 0.
         h.position = 1;
         od_render_ir_append_compatibility(ir, &h);
         return finalize(ir);
       },
       7, 3, 4, 1},
      {"a broken back link",
       [](RenderIr* ir) {
         begin(ir);
         add_compat(ir, 0, 2);
         RenderIrHeader h = compat_at(1, 2);
         // Item 1 now names 0x1004 as its predecessor, while item 0 lies at 0x1000. Finalize
         // compares neighbours, so both appends succeed and the count is 2.
         h.prev_address += 4;
         od_render_ir_append_compatibility(ir, &h);
         return finalize(ir);
       },
       8, 3, 5, 2},
      {"a next link that disagrees with the next address",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrHeader h = compat_at(0, 2);
         // next_address still says 0x1010 but the link says the list ends. Between items the two
         // fields must be equal.
         h.next_link = OD_RENDER_IR_LIST_END;
         od_render_ir_append_compatibility(ir, &h);
         add_compat(ir, 1, 2);
         return finalize(ir);
       },
       8, 3, 5, 2},
      {"the last item without the list terminator",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrHeader h = compat_at(0, 1);
         // The end of the chain is the one place where the two fields differ: next_address holds
         // "no address" and next_link the list terminator. Using the first value for both is
         // refused.
         h.next_link = OD_RENDER_IR_NO_ADDRESS;
         od_render_ir_append_compatibility(ir, &h);
         return finalize(ir);
       },
       8, 3, 5, 1},
      {"an unaligned caller address",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrHeader h = compat_at(0, 1);
         // 0x1002 is not a multiple of 4. A caller-linked address is judged at finalize and
         // rejects the scene, whereas a bad insertion address is turned away at the append and
         // leaves the IR open.
         h.address = 0x1002;
         od_render_ir_append_compatibility(ir, &h);
         return finalize(ir);
       },
       8, 3, 5, 1},
      {"two native items on one binding",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord a = native_at(0, 2), b = native_at(1, 2);
         // Both appends go through. The 6 must come from finalize itself, because finalizing an IR
         // that an append had already rejected answers 3.
         b.header.bind_slot = a.header.bind_slot;
         add_native(ir, a);
         add_native(ir, b);
         return finalize(ir);
       },
       6, 3, 3, 2},
      {"compatibility bound to another scene",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrHeader h = compat_at(0, 1);
         // One flipped bit in the second scene word is enough: a bound item must name the scene
         // given to begin. The append refuses it, so the count stays 0.
         h.bound_scene[1] ^= 1;
         return od_render_ir_append_compatibility(ir, &h);
       },
       6, 3, 3, 0},
      {"unbound compatibility with a binding slot",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrHeader h = compat_at(0, 1);
         h.bound = 0;
         // An unbound item must have zero in the scene words, the bind word and the slot. Here the
         // slot of 3 breaks that rule; the next case clears it too and is accepted.
         h.bound_scene[0] = h.bound_scene[1] = h.bind_word = 0;
         h.bind_slot = 3;
         return od_render_ir_append_compatibility(ir, &h);
       },
       6, 3, 3, 0},
      {"unbound compatibility",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrHeader h = compat_at(0, 1);
         h.bound = 0;
         h.bound_scene[0] = h.bound_scene[1] = h.bind_word = h.bind_slot = 0;
         od_render_ir_append_compatibility(ir, &h);
         return finalize(ir);
       },
       0, 2, 0, 1},
      {"native item not bound",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         // Compatibility items may be unbound, native ones may not.
         r.header.bound = 0;
         return add_native(ir, r);
       },
       6, 3, 3, 0},
      {"native drawing area with left past right",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         // The IR is looser than the quad builder here, which refuses a left edge past the right
         // one. The IR only holds the native area to its coordinate range, as the next case shows.
         r.primitive.material.area_left = 600;
         return add_native(ir, r), finalize(ir);
       },
       0, 2, 0, 1},
      {"native drawing area beyond 1023",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         r.primitive.material.area_bottom = 1024;
         return add_native(ir, r);
       },
       6, 3, 3, 0},
      {"flat native, triangles of two colours, each uniform",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         // Flat shading is judged per triangle in the IR: the second may have another green than
         // the first if its three vertices agree. The quad builder is stricter and wants its four
         // corners equal.
         for (RenderVertex& v : r.primitive.triangles[1].vertices) v.g = 7;
         return add_native(ir, r), finalize(ir);
       },
       0, 2, 0, 1},
      {"flat native, a triangle of two colours",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         r.primitive.triangles[1].vertices[2].g = 7;
         return add_native(ir, r);
       },
       6, 3, 3, 0},
      {"native with one triangle",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         // The count in the primitive and the one in its triangle change together. The old second
         // triangle stays in memory but no longer belongs to the primitive.
         r.primitive.triangle_count = 1;
         r.primitive.triangles[0].count = 1;
         return add_native(ir, r), finalize(ir);
       },
       0, 2, 0, 1},
      {"native whose second triangle has index 0",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         // A triangle's index must equal its place, so the second has to hold 1.
         r.primitive.triangles[1].index = 0;
         return add_native(ir, r);
       },
       6, 3, 3, 0},
      {"a rejected quad's primitive",
       [](RenderIr* ir) {
         begin(ir);
         RenderIrNativeRecord r = native_at(0, 1);
         // This is what the quad builder leaves behind on a refusal. An unchecked build result
         // thus cannot enter a scene as an empty item.
         std::memset(&r.primitive, 0, sizeof r.primitive);
         return add_native(ir, r);
       },
       6, 3, 3, 0},
      {"insertion at an address above 0x1FFFFC",
       [](RenderIr* ir) { return begin(ir), add_insertion(ir, 1, 0x200000, 1); }, 1, 1, 0, 0},
      {"insertion at an unaligned address", [](RenderIr* ir) { return begin(ir), add_insertion(ir, 1, 0x102, 1); }, 1,
       1, 0, 0},
      {"insertion with a tag whose low byte is 0",
       [](RenderIr* ir) {
         begin(ir);
         const RenderIrNativeRecord r = native_at(0, 1);
         // 0x300 has a low byte of 0, which is a bad argument: the answer is 1 and the IR stays
         // open.
         return od_render_ir_append_native_insertion(ir, &r, 1, 0x100, 0x300);
       },
       1, 1, 0, 0},
      {"insertion before begin", [](RenderIr* ir) { return add_insertion(ir, 1, 0x100, 1); }, 2, 0, 0, 0},
      {"a foreign IR",
       [](RenderIr* ir) {
         begin(ir);
         const RenderIrHeader h = compat_at(0, 1);
         // The address of the local pointer, which is not an IR. Both calls must answer 1; -1
         // would show that one did not. The real IR then gets a null header, answers 1 as well and
         // stays open.
         RenderIr* other = reinterpret_cast<RenderIr*>(&ir);
         return od_render_ir_append_compatibility(other, &h) == 1 && od_render_ir_finalize(other, kScene0, kScene1, kSerial) == 1
                    ? od_render_ir_append_compatibility(ir, nullptr)
                    : -1;
       },
       1, 1, 0, 0},
      {"reset after a rejection",
       [](RenderIr* ir) { return begin(ir), add_compat(ir, 5, 1), finalize(ir), od_render_ir_reset(ir); }, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // With false the IR comes back idle, so the steps decide when to begin. Tests that call
    // fresh_ir() without it append straight away.
    RenderIr* ir = fresh_ir(false);
    EXPECT_EQ(c.steps(ir), c.result) << c.name;
    const RenderIrSnapshot s = snapshot(ir);
    EXPECT_EQ(s.state, c.state) << c.name;
    EXPECT_EQ(s.reject_reason, c.reason) << c.name;
    EXPECT_STREQ(od_render_ir_reject_reason_name(s.reject_reason), od_render_ir_reject_reason_name(c.reason));
    EXPECT_EQ(s.item_count, c.items) << c.name;
    EXPECT_EQ(s.finalized, c.state == OD_RENDER_IR_FINALIZED) << c.name;
  }
}

TEST(RenderIr, ReasonNames) {
  // The position in this array is the reason code. Code 8 is the first without a reason of its own
  // and must give the same "unknown" as 0xFFFFFFFF.
  const char* names[] = {"none", "capacity", "stale_vram_serial", "invalid_item", "invalid_order",
                         "invalid_linkage", "visual_state_mismatch", "post_finalize_mutation", "unknown"};
  for (uint32_t r = 0; r < 9; ++r) EXPECT_STREQ(od_render_ir_reject_reason_name(r), names[r]);
  EXPECT_STREQ(od_render_ir_reject_reason_name(0xFFFFFFFF), "unknown");
  EXPECT_EQ(od_render_ir_item_capacity(), 4096u);
}

TEST(RenderIr, InsertionItemsTakeTheOrderingTablesOrder) {
  RenderIr* ir = fresh_ir();
  const uint32_t keys[3] = {5, 9, 5}, addresses[3] = {0x100, 0x200, 0x300};
  // The slot records the order of appending: 0, 1, 2.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(add_insertion(ir, keys[i], addresses[i], uint32_t(i)), 0);
  ASSERT_EQ(finalize(ir), 0);
  const uint32_t order[3] = {1, 2, 0};  // key 9, then key 5 appended last, then key 5 appended first
  for (uint32_t i = 0; i < 3; ++i) {
    RenderIrItem item;
    ASSERT_EQ(od_render_ir_item_get(ir, i, &item), 0);
    const RenderIrHeader& h = item.header;
    EXPECT_EQ(h.bind_slot, order[i]);
    EXPECT_EQ(h.order_key, keys[order[i]]);
    EXPECT_EQ(h.position, i);
    EXPECT_EQ(h.address, addresses[order[i]]);
    // Links follow the sorted order, not the order of appending. The chain runs 0x200, 0x300,
    // 0x100, so the middle item has 0x200 before it and 0x100 after it.
    EXPECT_EQ(h.prev_address, i == 0 ? OD_RENDER_IR_NO_ADDRESS : addresses[order[i - 1]]);
    EXPECT_EQ(h.next_address, i == 2 ? OD_RENDER_IR_NO_ADDRESS : addresses[order[i + 1]]);
    EXPECT_EQ(h.next_link, i == 2 ? OD_RENDER_IR_LIST_END : addresses[order[i + 1]]);
    EXPECT_EQ(h.kind_tag & 0xFF, 0x01u);
    EXPECT_EQ(item.kind, OD_RENDER_IR_NATIVE);
  }
}

// Many insertion items with few distinct keys: the same order as a stable
// sort into descending keys, later appends first within a key.
TEST(RenderIr, InsertionOrderMatchesAStableSort) {
  RenderIr* ir = fresh_ir();
  // A fixed seed gives the same keys in every run, so a failure can be repeated.
  std::mt19937 g(48);
  const uint32_t n = 4096;
  std::vector<uint32_t> key(n);
  for (uint32_t i = 0; i < n; ++i) {
    // 37 keys over 4096 items put about 110 on each key, which makes the order among equals the
    // main thing under test.
    key[i] = g() % 37;
    // 4 * i keeps the addresses distinct and aligned, up to 0x3FFC. The slot i identifies the item
    // afterwards.
    ASSERT_EQ(add_insertion(ir, key[i], 4 * i, i), 0);
  }
  ASSERT_EQ(finalize(ir), 0);
  std::vector<uint32_t> expected(n);
  for (uint32_t i = 0; i < n; ++i) expected[i] = n - 1 - i;  // appended last first ...
  // Stable sorting keeps the reversed order among equal keys. With keys 5, 9, 5 the list starts as
  // 2, 1, 0 and becomes 1, 2, 0, the result of the small test above.
  std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return key[a] > key[b]; });
  for (uint32_t i = 0; i < n; ++i) {
    RenderIrItem item;
    ASSERT_EQ(od_render_ir_item_get(ir, i, &item), 0);
    ASSERT_EQ(item.header.bind_slot, expected[i]) << i;  // ... within a key
    ASSERT_EQ(item.header.position, i);
  }
}

TEST(RenderIr, ItemsAreReadableOnlyWhenFinalized) {
  RenderIr* ir = fresh_ir();
  RenderIrItem item;
  ASSERT_EQ(add_native(ir, native_at(0, 1)), 0);
  EXPECT_EQ(od_render_ir_item_get(ir, 0, &item), OD_RENDER_IR_NOT_FINALIZED);
  ASSERT_EQ(finalize(ir), 0);
  EXPECT_EQ(od_render_ir_item_get(ir, 1, &item), OD_RENDER_IR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(od_render_ir_item_get(ir, 0, nullptr), OD_RENDER_IR_BAD_ARGUMENT);
  ASSERT_EQ(od_render_ir_item_get(ir, 0, &item), 0);
  // Built from the same inputs as the appended record, so the stored primitive must match it byte
  // for byte.
  const RenderIrNativeRecord appended = native_at(0, 1);
  EXPECT_EQ(std::memcmp(&item.primitive, &appended.primitive, sizeof item.primitive), 0);
  // An append after finalize takes the finished scene down with it: reading items and asking for
  // the size are refused from here on until a reset.
  add_compat(ir, 0, 1);  // rejects it
  EXPECT_EQ(od_render_ir_item_get(ir, 0, &item), OD_RENDER_IR_REJECTED_STATE);
  uint64_t size = 0;
  EXPECT_EQ(od_render_ir_serialized_size(ir, &size), OD_RENDER_IR_REJECTED_STATE);
}

// The small scene of the byte fixture: a bound compatibility item, a native
// one-triangle item and an unbound compatibility item, linked by the caller.
void build_fixture_scene(RenderIr* ir, int32_t payload, uint8_t red) {
  // A fatal assertion returns from the function it stands in, which is why this helper is void. It
  // leaves the helper, not the calling test.
  ASSERT_EQ(begin(ir), 0);
  RenderIrHeader a{};
  a.order_key = 0x10;
  a.position = 0;
  a.address = 0x1000;
  a.prev_address = OD_RENDER_IR_NO_ADDRESS;
  a.next_address = a.next_link = 0x1010;
  a.kind_tag = 0x1234;
  a.bound = 1;
  a.bound_scene[0] = kScene0;
  a.bound_scene[1] = kScene1;
  a.bind_word = 0x0A0B0C0D0E0F1011ull;
  a.bind_slot = 5;
  ASSERT_EQ(od_render_ir_append_compatibility(ir, &a), 0);

  RenderIrNativeRecord n{};
  // Copies the scene binding from the first item. The slot is changed below to 6, and the
  // addresses to the next link of the chain.
  n.header = a;
  n.header.order_key = 0;
  n.header.position = 1;
  n.header.address = 0x1010;
  n.header.prev_address = 0x1000;
  n.header.next_address = n.header.next_link = 0x2000;
  n.header.kind_tag = 0x07;
  n.header.bind_word = 0x42;
  n.header.bind_slot = 6;
  RenderMaterial& m = n.primitive.material;
  m = drawable_material();
  // Four different values, so two window fields written in the wrong order would show in the
  // bytes.
  m.window_mask_x = 1, m.window_mask_y = 2, m.window_offset_x = 3, m.window_offset_y = 4;
  // The three vertices have different colours, which flat shading would not allow.
  m.shading = 1;
  m.semi_transparent = 1;
  m.dither = 1;
  m.check_mask = 1;
  n.primitive.reserved = 0xDEAD;  // not part of the form
  n.primitive.triangle_count = 1;
  RenderTriangle& t = n.primitive.triangles[0];
  t.index = 0;
  t.count = 1;
  // Fixed point values chosen for their bytes: -5 * 65536 is 0xFFFB0000 and reads 0000FBFF in the
  // fixture, -0x8000 is minus half a unit and reads 0080FFFF.
  const int32_t xyuv[3][4] = {{10 << 16, 20 << 16, 1 << 16, 2 << 16},
                              {-5 * 65536, 3 << 16, 5 << 16, 6 << 16},
                              {0x8000, -0x8000, 7, 8}};
  const uint8_t rgb[3][3] = {{red, 0x40, 0x20}, {1, 2, 3}, {0xFF, 0xFE, 0xFD}};
  for (int k = 0; k < 3; ++k) {
    RenderVertex& v = t.vertices[k];
    v.x = xyuv[k][0], v.y = xyuv[k][1], v.u = xyuv[k][2], v.v = xyuv[k][3];
    v.r = rgb[k][0], v.g = rgb[k][1], v.b = rgb[k][2];
    // Payload, depth key and identity: left out of the form.
    v.native_x = payload, v.native_y = -payload, v.native_valid = 1, v.native_depth_q12 = payload * 3;
    v.view_z = payload, v.view_depth = payload + k, v.view_depth_valid = 1;
    v.corner_identity = uint64_t(payload) << 32 | uint32_t(k), v.corner_identity_valid = 1;
  }
  // With a triangle count of 1 the append does not judge this storage, and the form writes zeros
  // in its place. Leaking it would put 0x5A bytes in the output.
  std::memset(&n.primitive.triangles[1], 0x5A, sizeof n.primitive.triangles[1]);  // unused storage
  ASSERT_EQ(od_render_ir_append_native(ir, &n), 0);

  // Zero initialisation also supplies what an unbound item needs: no scene, no bind word, no slot.
  RenderIrHeader c{};
  c.position = 2;
  c.address = 0x2000;
  c.prev_address = 0x1010;
  c.next_address = OD_RENDER_IR_NO_ADDRESS;
  c.next_link = OD_RENDER_IR_LIST_END;
  // Only the low byte of the tag reaches the form, FF here and 34 for the first item's 0x1234.
  c.kind_tag = 0x1FF;
  ASSERT_EQ(od_render_ir_append_compatibility(ir, &c), 0);
  ASSERT_EQ(finalize(ir), 0);
}

std::vector<uint8_t> bytes_of(const char* hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (const char* p = hex; *p; ++p)
    if (std::isxdigit(static_cast<unsigned char>(*p))) digits += *p;
  // Two digits make a byte, so "4F44" becomes 0x4F, 0x44. Spaces have been dropped by then, which
  // leaves the fixture free to group its fields.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

std::vector<uint8_t> serialize(RenderIr* ir) {
  // Asks for the size first, then writes into a buffer of exactly that size; both calls must agree
  // on the length. The checks are non-fatal because a function that returns a value cannot use the
  // fatal ones.
  uint64_t size = 0;
  EXPECT_EQ(od_render_ir_serialized_size(ir, &size), 0);
  std::vector<uint8_t> out(size);
  uint64_t length = 0;
  EXPECT_EQ(od_render_ir_serialize_normalized(ir, out.data(), out.size(), &length), 0);
  EXPECT_EQ(length, size);
  return out;
}

// Written from the layout tables: header; item 0 (64); item 1 (240); item 2 (64).
const char kFixture[] =
    "4F444952 0100 2800 8877665544332211 00FFEEDDCCBBAA99 0807060504030201 03000000 98010000"
    // compatibility, bound
    "00 01 40 00  00000000 10000000 00100000 FFFFFFFF 10100000 10100000  34 000000"
    "8877665544332211 00FFEEDDCCBBAA99 11100F0E0D0C0B0A 05000000 00000000"
    // native
    "01 01 F0 00  01000000 00000000 10100000 00100000 00200000 00200000  07 000000"
    "8877665544332211 00FFEEDDCCBBAA99 4200000000000000 06000000 00000000"
    "9500 0500 0100 0001 E001 0000 0000 3F01 EF00 F8FF 1000"  // texture page ... offset y
    "01 01020304 01 010001 00 010001 0000000000"              // depth, window, shading, flags, mode, masks
    "01 00000000000000"                                       // triangle count
    "00 01 0000"                                              // triangle 0
    "00000A00 00001400 00000100 00000200 80402000"
    "0000FBFF 00000300 00000500 00000600 01020300"
    "00800000 0080FFFF 07000000 08000000 FFFEFD00"
    "0000000000000000000000000000000000000000000000000000000000000000"  // triangle 1
    "0000000000000000000000000000000000000000000000000000000000000000"
    // compatibility, unbound
    "00 00 40 00  02000000 00000000 00200000 10100000 FFFFFFFF FFFFFF00  FF 000000"
    "0000000000000000 0000000000000000 0000000000000000 00000000 00000000";

TEST(RenderIrForm, SmallSceneMatchesTheFixture) {
  RenderIr* ir = fresh_ir(false);
  build_fixture_scene(ir, 1234, 0x80);
  const std::vector<uint8_t> expected = bytes_of(kFixture);
  // 40 for the header plus 64, 240 and 64 for the items. The fixture's own length field says the
  // same: 98010000 is 0x198, or 408, with the low byte first.
  ASSERT_EQ(expected.size(), 408u);
  const std::vector<uint8_t> got = serialize(ir);
  ASSERT_EQ(got.size(), 408u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "byte " << i;

  // One byte short: refused, with the full length reported.
  std::vector<uint8_t> small(407, 0xEE);
  uint64_t length = 0;
  EXPECT_EQ(od_render_ir_serialize_normalized(ir, small.data(), small.size(), &length), OD_RENDER_IR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 408u);
  // The refusal happens before a byte is written at the start of the buffer, and the reported
  // length tells the caller how much to provide.
  EXPECT_EQ(small[0], 0xEE);
}

TEST(RenderIrForm, OnlyWhatDefinesThePictureCounts) {
  RenderIr* ir = fresh_ir(false);
  build_fixture_scene(ir, 1234, 0x80);
  const std::vector<uint8_t> first = serialize(ir);
  // Needed before the scene can be built again, because begin refuses an IR that has not been
  // reset.
  od_render_ir_reset(ir);
  build_fixture_scene(ir, -777, 0x80);  // other payloads, depth keys, identities
  EXPECT_EQ(serialize(ir), first);
  od_render_ir_reset(ir);
  // Red goes from 0x80 to 0x81 in one vertex. Together with the equal bytes above, this shows that
  // the form ignores the payload but not the colours.
  build_fixture_scene(ir, 1234, 0x81);  // one colour changed
  EXPECT_NE(serialize(ir), first);
}

TEST(RenderIrForm, RefusedUnlessFinalized) {
  RenderIr* ir = fresh_ir();
  uint8_t buffer[64];
  uint64_t length = 0;
  // The IR has begun but is not finalized, so there is no form to write yet.
  EXPECT_EQ(od_render_ir_serialize_normalized(ir, buffer, sizeof buffer, &length), OD_RENDER_IR_NOT_FINALIZED);
  ASSERT_EQ(finalize(ir), 0);
  EXPECT_EQ(od_render_ir_serialize_normalized(ir, buffer, sizeof buffer, nullptr), OD_RENDER_IR_BAD_ARGUMENT);
  EXPECT_EQ(od_render_ir_serialize_normalized(ir, buffer, sizeof buffer, &length), 0);
  // An empty scene is valid and consists of the header alone, which fits the 64-byte buffer.
  EXPECT_EQ(length, 40u);
}

}  // namespace
