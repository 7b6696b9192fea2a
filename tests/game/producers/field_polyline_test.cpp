// The field polyline family on the producers' guest image: the code proof
// at two load addresses, the menu's edge cases, every reachable block reason
// and the cutover's line draws with their templates.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "field_polyline_fixture.h"

namespace {

using namespace field_polyline_test;

// A site answers when its address, its word and the surrounding code all agree, so each check here
// spoils one of the three.
TEST_F(FieldPolyline, OnlyProvenSitesAnswer) {
  put_menu();
  EXPECT_EQ(observe(kLoadA + 4, 0x3C038006u), 0u) << "the code does not start there";
  EXPECT_EQ(observe(kLoadA, 0x3C038007u), 0u) << "another word";
  // This damages the copy at kLoadA alone. Its epilogue is refused as well, although that word is
  // intact, while the copy at kLoadB still answers.
  image.put32(kLoadA + 704 + 40, 0);
  EXPECT_EQ(observe(kLoadA, 0x3C038006u), 0u) << "one word of the second frame's code differs";
  EXPECT_EQ(observe(kLoadA + 1012, 0x8FBF0040u), 0u);
  EXPECT_EQ(observe(kLoadB, 0x3C038006u), 1u);
  EXPECT_EQ(observe(kLoadB + 1012, 0x8FBF0040u), 2u);
  // The refused calls do not count as entries; the one counted is kLoadB's.
  EXPECT_EQ(diag().routine_entries, 1u);
}

TEST_F(FieldPolyline, EdgeCases) {
  struct Case {
    const char* what;
    std::function<void(FieldPolyline&)> check;
  };
  const Case cases[] = {
      {"items 15 and 31 are never framed",
       [](FieldPolyline& t) {
         // Enable bytes other than 1 also switch an item group on, and two frames for each of 30
         // items give 60 lines.
         t.enables[0] = t.enables[1] = 0xFF;
         EXPECT_EQ(t.run(), 2u);
         EXPECT_EQ(t.diag().lines_checked, 2u * 30);
         EXPECT_EQ(t.diag().lines_matching, 2u * 30);
         for (const Fake::Staged& s : g_fake.staged) {
           // The index is 2 * item + frame, so halving it gives the item: index 31 is item 15,
           // second frame.
           EXPECT_NE(s.index / 2, 15u);
           EXPECT_NE(s.index / 2, 31u);
         }
       }},
      {"selected category 0xFF: only the selected index is red",
       [](FieldPolyline& t) {
         // Changed before run(), because put_menu copies the categories into guest memory.
         for (uint8_t& c : t.categories) c = 0xFF;
         t.run();
         ASSERT_EQ(g_fake.staged.size(), 2u * t.framed());
         for (const Fake::Staged& s : g_fake.staged) {
           const bool selected = s.index / 2 == t.selected;
           // Checks the start of the first segment here and the end of the second below, so a
           // colour set on one segment alone would show.
           EXPECT_EQ(s.draw.lines[0].v[0].r, selected ? 255 : 0) << s.index;
           EXPECT_EQ(s.draw.lines[1].v[1].g, selected ? 0 : 255) << s.index;
         }
       }},
      {"menu mode 0: nothing captured, unblocked, the epilogue still 2",
       [](FieldPolyline& t) {
         t.menu_mode = 0;
         EXPECT_EQ(t.run(), 2u);
         EXPECT_EQ(t.diag().captures, 0u);
         EXPECT_EQ(t.diag().lines_checked, 0u);
         EXPECT_EQ(t.diag().blocked, 0);
       }},
      {"shadow mode differences are only counted",
       [](FieldPolyline& t) {
         t.mode = 1;
         // The steps of run() are spelled out because the packet has to be damaged after it is
         // written and before the epilogue compares it.
         t.put_menu();
         t.enter();
         t.write_packets();
         // Byte 12 of item 2's second-frame packet in buffer 1 is the second point, after the tag,
         // the command with its colour, and the first point.
         t.image.put32(item_record(2) + 128 + 24 + 12, 0x00100010u);
         t.leave();
         EXPECT_EQ(t.diag().lines_differing, 1u);
         EXPECT_EQ(t.diag().first_differing_packet, item_record(2) + 128 + 24);
         EXPECT_EQ(t.diag().blocked, 0);
         // A second, undamaged call captures again, which shows that the difference did not block
         // the family. Nothing is staged in shadow mode.
         t.run();
         EXPECT_EQ(t.diag().captures, 2u);
         EXPECT_TRUE(g_fake.staged.empty());
       }},
      {"the code at another load address is proven and handled the same",
       [](FieldPolyline& t) {
         t.run();
         // Copied before the list is cleared, since the second run records into the same global.
         const std::vector<Fake::Staged> first = g_fake.staged;
         g_fake.staged.clear();
         t.entry = kLoadB;
         t.run();
         // Must stop the case on a mismatch, as the loop below indexes both lists by the first
         // one's size.
         ASSERT_EQ(g_fake.staged.size(), first.size());
         for (size_t k = 0; k < first.size(); ++k)
           EXPECT_EQ(std::memcmp(&first[k].draw, &g_fake.staged[k].draw, sizeof first[k].draw), 0) << k;
         EXPECT_EQ(t.diag().cutover_calls, 2u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The test framework calls these once per test, so each case repeats them by hand.
    TearDown();
    SetUp();
    // SetUp refills the categories but leaves these members alone; without this line a case would
    // inherit the previous one's settings.
    mode = 2, entry = kLoadA, menu_mode = 2, selected = 4, buffer = 1, enables[0] = enables[1] = 1;
    c.check(*this);
  }
}

TEST_F(FieldPolyline, EveryReachableBlockReason) {
  struct Case {
    uint32_t reason;
    std::function<void(FieldPolyline&)> provoke;
  };
  // Reasons 2 to 6 each spoil one input before the entry: a pointer too near or past the end of
  // RAM, a selected index of 32 where 31 is the last, or a buffer index of 2 where 1 is the last.
  const Case cases[] = {
      {1, [](FieldPolyline& t) {
         // The second entry arrives while the first call still waits for its epilogue.
         t.enter();
         t.enter();
       }},
      {2, [](FieldPolyline& t) { t.image.put32(0x800625A0u, 0x80300000u), t.enter(); }},
      {3, [](FieldPolyline& t) { t.image.put32(kUi + 812, 0x801FF000u), t.enter(); }},
      {4, [](FieldPolyline& t) { t.image.put32(0x801E981Cu + 12, 32), t.enter(); }},
      {5, [](FieldPolyline& t) { t.image.put32(kUi + 776, 2), t.enter(); }},
      {6, [](FieldPolyline& t) { t.image.put32(kUi + 936 + 4 * 7, 0x801FFF00u), t.enter(); }},
      {8, [](FieldPolyline& t) {
         t.enter();
         t.write_packets();
         // Item 0 is green here, so a zero colour under the unchanged command 0x48 makes the
         // packet differ.
         t.image.put32(item_record(0) + 80 + 24 + 4, 0x48000000u);
         t.leave();
       }},
      {9, [](FieldPolyline& t) {
         t.enter();
         // The scene ends between the entry and the epilogue, with a capture still pending.
         od_render_field_polyline_scene_boundary();
       }},
      {10, [](FieldPolyline& t) {
         g_fake.stage = false;
         t.enter();
         t.write_packets();
         t.leave();
       }},
      {11, [](FieldPolyline& t) {
         t.enter();
         od_render_invalidation_event e{};
         e.kind = OD_INVALIDATION_GUEST_WRITE;
         e.flags[7] = 1;
         od_render_field_polyline_handle_invalidation(&e, nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TearDown();
    SetUp();
    // Comes before the provoking step, which overwrites single words of a valid menu.
    put_menu();
    c.provoke(*this);
    EXPECT_EQ(diag().first_block_reason, c.reason);
    EXPECT_EQ(diag().blocked, 1);
    EXPECT_EQ(diag().pending, 0);
    // A blocked family still recognises its entry site, but takes no new capture. Reason 1 and
    // reasons from 8 up arise after one good capture; 2 to 6 stop the entry before it counts.
    EXPECT_EQ(enter(), 1u);
    EXPECT_EQ(diag().captures, c.reason == 1 || c.reason >= 8 ? 1u : 0u) << "blocked: no capture until reset";
  }
}

TEST_F(FieldPolyline, CutoverStagesLineDrawsAndTheirTemplatesResolve) {
  EXPECT_EQ(run(), 2u);
  ASSERT_EQ(g_fake.staged.size(), 2u * framed());
  // Draws are staged in index order, two per item, so position 3 is also index 3.
  const Fake::Staged& s = g_fake.staged[3];  // item 1, second frame
  const uint32_t packet = item_record(1) + 128 + 24 * buffer;
  EXPECT_EQ(s.packet, packet);
  // For this packet at 0x80190298 the key is 0x48190298.
  EXPECT_EQ(s.key, 0x48000000u | (packet & 0x1FFFFCu));
  EXPECT_EQ(s.group, OD_FIELD_POLYLINE_GROUP);
  EXPECT_EQ(s.index, 3u);
  EXPECT_EQ(s.draw.kind, GPU_SEMANTIC_LINE);
  EXPECT_EQ(s.draw.line_count, 2);
  EXPECT_EQ(s.draw.lines[0].v[1].x, s.draw.lines[1].v[0].x) << "the segments share v1";
  const uint32_t guest_second = image.get32(packet + 12);
  // The draw holds x with 16 fraction bits, and the packet word holds x in its low half. Masking
  // both sides to 16 bits makes negative values compare equal as well.
  EXPECT_EQ(uint32_t(s.draw.lines[0].v[1].x >> 16) & 0xFFFF, guest_second & 0xFFFF);
  EXPECT_EQ(g_fake.hints.size(), g_fake.staged.size());
  EXPECT_EQ(diag().lines_staged, 2u * framed());

  GuestRenderNativeStreamMissRequest request{};
  // The command follows the four-byte tag, so the id is the packet's physical address plus 4, here
  // 0x0019029C.
  request.command_id = (packet & 0x1FFFFFFFu) + 4;
  request.opcode = 0x48;
  // The command with its colour, three points and the terminator make five words.
  request.word_count = 5;
  request.source_key_present = 1;
  // The block of code that put_code places at offset 704 writes the second frame, so it is the
  // writer that belongs to index 3.
  request.source_key.writer = kLoadA + 704;
  GpuSemanticDraw draw;
  ASSERT_TRUE(od_render_field_polyline_resolve(&request, &draw, 2, &kServices));
  EXPECT_EQ(draw.interpolation_scene, 0x91u);
  EXPECT_EQ(draw.interpolation_id, OD_FIELD_POLYLINE_GROUP);
  EXPECT_EQ(draw.interpolation_index, 3u);
  struct Miss {
    const char* what;
    std::function<void(GuestRenderNativeStreamMissRequest&)> change;
  } misses[] = {
      {"another writer", [](GuestRenderNativeStreamMissRequest& r) { r.source_key.writer = kLoadA + 380; }},
      {"another command", [](GuestRenderNativeStreamMissRequest& r) { r.opcode = 0x4A; }},
      {"another length", [](GuestRenderNativeStreamMissRequest& r) { r.word_count = 4; }},
      {"writer not authorised", [](GuestRenderNativeStreamMissRequest& r) { r.source_key_present = 0; }},
  };
  for (const Miss& m : misses) {
    // Each miss changes one field of a fresh copy; the request itself resolved above, so that
    // field alone explains the refusal.
    GuestRenderNativeStreamMissRequest r = request;
    m.change(r);
    EXPECT_FALSE(od_render_field_polyline_resolve(&r, &draw, 2, &kServices)) << m.what;
  }
  EXPECT_FALSE(od_render_field_polyline_resolve(&request, &draw, 1, &kServices)) << "only in cutover mode";
  // Kept last: once the templates are gone, the refusals above would pass for the wrong reason.
  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_COLD_RESET;
  od_render_field_polyline_handle_invalidation(&e, nullptr);
  EXPECT_FALSE(od_render_field_polyline_resolve(&request, &draw, 2, &kServices)) << "event 0 clears the templates";
}

// A call whose packets differ from the projection blocks the family; the
// frames of the last good call must not answer for the changed packets.
TEST_F(FieldPolyline, ADifferenceBlockForgetsTheTemplates) {
  EXPECT_EQ(run(), 2u);
  const uint32_t packet = item_record(1) + 128 + 24 * buffer;
  GuestRenderNativeStreamMissRequest request{};
  request.command_id = (packet & 0x1FFFFFFFu) + 4;
  request.opcode = 0x48;
  request.word_count = 5;
  request.source_key_present = 1;
  request.source_key.writer = kLoadA + 704;
  GpuSemanticDraw draw;
  // Shows that the template exists before the bad call; otherwise the final refusal would prove
  // nothing.
  ASSERT_TRUE(od_render_field_polyline_resolve(&request, &draw, 2, &kServices));
  enter();
  write_packets();
  // The damage is to item 0 while the request asks for item 1, whose packet is still right. The
  // block therefore has to drop the whole set, not just the differing frame.
  image.put32(item_record(0) + 80 + 24 + 4, 0x48000000u);
  leave();
  ASSERT_EQ(diag().first_block_reason, uint32_t(OD_FIELD_POLYLINE_BLOCK_DIFFERENCE));
  EXPECT_FALSE(od_render_field_polyline_resolve(&request, &draw, 2, &kServices));
}

}  // namespace
