// The overlay FT4 producer on the producers' guest image with recording
// services: the capture variants and their edge cases, the add-primitive
// cutover of every kind, the field material stores, publishes, the page
// map's invalidation and the lifecycle events.
#include <gtest/gtest.h>

#include <functional>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "overlay_ft4_fixture.h"

namespace {

using namespace overlay_ft4_test;

// Positions and texture coordinates carry 16 fraction bits, so the shift leaves whole pixels: a
// stored 56 << 16 reads as 56.
int px(const RenderVertex& v) { return v.x >> 16; }
int py(const RenderVertex& v) { return v.y >> 16; }

// The row is laid out arithmetically, so digit 3 stands for the rest: its left edge is 20 + 12 * 3
// = 56, its right edge 68, and its key ends in its index.
TEST_F(OverlayFt4, DirectDigitsBuildSixteenQuadsAndStopAtTheFirstEntryThatCannotBeMade) {
  // With this word at 1 the digits are found under digit_packet(i, 1). It stays set in the guest
  // image for the second half, which is why the lookups there pass 1 too.
  image.put32(kUi + 776, 1);
  EXPECT_EQ(site(kDigits, kDigitsWord), 0u) << "the digits site never claims the event";
  EXPECT_EQ(diag().digits_captured, 16u);
  const OverlayFt4Entry e = entry(digit_packet(3, 1));
  EXPECT_EQ(e.kind, OD_OVERLAY_FT4_KIND_DIGIT);
  EXPECT_EQ(e.source_key, 0x2C730003u);
  const RenderTriangle& t = e.primitive.triangles[0];
  EXPECT_EQ(px(t.vertices[0]), 20 + 36);
  EXPECT_EQ(py(t.vertices[0]), 30);
  EXPECT_EQ(px(t.vertices[1]), 20 + 48);
  EXPECT_EQ(py(t.vertices[2]), 46);
  // Texture cells are 16 texels apart but only 12 wide, so digit 3 spans u 48 to 16 * 3 + 12 = 60.
  EXPECT_EQ(t.vertices[1].u >> 16, 60);
  EXPECT_EQ(t.vertices[2].v >> 16, 255);
  EXPECT_EQ(e.primitive.material.clut_y, 448);
  EXPECT_EQ(e.primitive.material.page_x, 5);

  od_render_overlay_ft4_reset();
  // Room for five entries lets digits 0 to 4 in and fails on digit 5. The capture does not roll
  // back what it stored, yet the captured count reads zero, so that count cannot be used to tell
  // how many entries exist.
  overlay_ft4::set_store_limit(5);
  site(kDigits, kDigitsWord);
  EXPECT_TRUE(od_render_overlay_ft4_lookup(digit_packet(4, 1), nullptr)) << "earlier digits stay";
  EXPECT_FALSE(od_render_overlay_ft4_lookup(digit_packet(5, 1), nullptr));
  EXPECT_EQ(diag().latest_failure, OD_OVERLAY_FT4_FAIL_DIGITS);
  EXPECT_EQ(diag().digits_captured, 0u);
}

// Two independent conditions admit the call: the return address 0x801E63F4, or an entry the family
// already holds for the packet. The first case has neither, and the last one keeps the unlisted
// return address to show that holding the packet is enough.
TEST_F(OverlayFt4, TheRectangleRoutineIsCapturedOnlyForHeldPacketsOrItsOneCaller) {
  struct Case {
    const char* what;
    bool held;
    uint32_t ra;
    uint32_t answer;
  };
  const Case cases[] = {{"another caller", false, 0x801E5000u, 0},
                        {"called from 0x801E63F4", false, 0x801E63F4u, 1},
                        {"a held packet", true, 0x801E5000u, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    od_render_overlay_ft4_reset();
    if (c.held) {
      // A class 4 publish is what makes the packet held before the routine runs.
      ASSERT_TRUE(publish(kPacket, 4, 0));
    }
    rectangle_call(kPacket, 40, 50, 8, 16, 24, 12, c.ra);
    EXPECT_EQ(site(kRectangle, kRectangleWord), c.answer);
    // An unclaimed call stores no entry, so there is nothing further to look at.
    if (!c.answer) continue;
    const OverlayFt4Entry e = entry(kPacket);
    EXPECT_EQ(e.kind, c.held ? 4 : OD_OVERLAY_FT4_KIND_RECTANGLE) << "a kind already held stays";
    // Only the kind survives from the earlier publish. The key is the rectangle's in both cases,
    // where a published class 4 packet would otherwise carry a 0x2E58 key.
    EXPECT_EQ(e.source_key, 0x2C920000u | (kPacket & 0xFFFF));
    // The last vertex of the second triangle is the far corner: x 40 + 24 = 64, y 50 + 12 = 62, u
    // 8 + 24 = 32 and v 16 + 12 = 28.
    EXPECT_EQ(px(e.primitive.triangles[1].vertices[2]), 64);
    EXPECT_EQ(py(e.primitive.triangles[1].vertices[2]), 62);
    EXPECT_EQ(e.primitive.triangles[1].vertices[2].u >> 16, 32);
    EXPECT_EQ(e.primitive.triangles[1].vertices[2].v >> 16, 28);
    if (!c.held) {
      EXPECT_EQ(e.primitive.material.clut_y, 480);
    }
  }
}

// Two sites cooperate here. The material site stores both packets with texture and colour, and the
// geometry site later fills in the corners of whichever packet the guest projects.
TEST_F(OverlayFt4, AProjectedMaterialPairSharesItsFirstKeyAndTakesItsCornersFromTheProjection) {
  image.set("a0", kPacket);
  image.set("a1", 3);
  image.set("a2", 2);
  image.set("a3", 0x01);  // semi-transparent, the main CLUT
  // This byte sets the texture width: u runs from 96 to 96 + 40 = 136.
  image.put8(kPacket + 126, 40);
  EXPECT_EQ(site(kMaterial, kMaterialWord), 1u);
  for (uint32_t p : {kPacket, kPacket + 40}) {
    const OverlayFt4Entry e = entry(p);
    // Both entries are expected under the first packet's address, so kPacket + 40 does not get a
    // key of its own.
    EXPECT_EQ(e.source_key, 0x2CA70000u | (kPacket & 0xFFFF));
    EXPECT_EQ(e.kind, OD_OVERLAY_FT4_KIND_MATERIAL);
    // 0x26 is texture page 6 with blend mode 1 in bits 5 and 6, the layout of the PlayStation's
    // texture page word.
    EXPECT_EQ(e.primitive.material.texture_page, 0x26);
    EXPECT_EQ(e.primitive.material.semi_transparent, 1);
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].r, 0x20);
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].u >> 16, 96);
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].v >> 16, 13 + 2);
    EXPECT_EQ(e.primitive.triangles[0].vertices[1].u >> 16, 136);
  }
  // The guest projects the second packet's quad.
  const uint32_t vertices = 0x80150000u;
  // Corners go top left, top right, bottom left, bottom right, the order of a PlayStation quad,
  // not a walk around its outline.
  const int16_t xyz[4][3] = {{-10, -10, 0}, {10, -10, 0}, {-10, 10, 0}, {10, 10, 0}};
  for (uint32_t k = 0; k < 4; ++k) {
    // Each vertex is three halfwords in an 8-byte slot, and the four slot addresses travel in a0
    // to a3.
    for (uint32_t j = 0; j < 3; ++j) image.put16(vertices + 8 * k + 2 * j, uint16_t(xyz[k][j]));
    image.set(k == 0 ? "a0" : k == 1 ? "a1" : k == 2 ? "a2" : "a3", vertices + 8 * k);
  }
  // 0x1000 is 1.0 in the GTE's 4.12 format, so the model is not rotated. With depth 400 and H 200
  // a unit covers half a pixel, which puts the corner (-10, -10) near (155, 115) around the centre
  // (160, 120).
  image.set("R11R12", 0x1000);
  image.set("R22R23", 0x1000);
  image.set("R33", 0x1000);
  image.set("TRZ", 400);
  image.set("OFX", 160 << 16);
  image.set("OFY", 120 << 16);
  image.set("H", 200);
  // The fifth argument is passed on the stack and points at the packet's first corner word, 8
  // bytes in, after the tag and the colour word. The site has to step back those 8 bytes to find
  // the entry.
  image.put32(kSp + 16, kPacket + 40 + 8);
  EXPECT_EQ(site(kGeometry, kGeometryWord), 1u);
  // The expected corners are computed from the same captured GTE state rather than written down,
  // so the check also covers the projection's own rounding.
  Host3dQuadInput input{};
  od_render_runtime_capture_host_3d_state(&image.context(), &input.state);
  for (uint32_t k = 0; k < 4; ++k) input.vertices[k] = {xyz[k][0], xyz[k][1], xyz[k][2], 0};
  Host3dQuadResult oracle;
  ASSERT_TRUE(od_host_3d_rot_trans_pers4(&input, &oracle));
  const OverlayFt4Entry e = entry(kPacket + 40);
  for (uint32_t tri = 0; tri < 2; ++tri)
    for (uint32_t c = 0; c < 3; ++c) {
      // The map turns a triangle's vertex index into one of the four quad corners. Comparing all
      // six vertices also catches a wrong split of the quad.
      const ProjectedPosition& p = oracle.positions[od_render_quad_corner_map[tri][c]];
      EXPECT_EQ(px(e.primitive.triangles[tri].vertices[c]), p.screen_x);
      EXPECT_EQ(py(e.primitive.triangles[tri].vertices[c]), p.screen_y);
    }
  EXPECT_EQ(diag().materials_geometries_applied, 1u);

  // A projection of a packet the family does not hold records its caller.
  image.put32(kSp + 16, 0x80160008u);
  // The return address is read from this stack slot. Two calls from one address must make one
  // distinct caller with a count of 2, not two records.
  image.put32(kSp + 100, 0x801D1234u);
  site(kGeometry, kGeometryWord);
  site(kGeometry, kGeometryWord);
  EXPECT_EQ(diag().geometry_calls_without_entry, 2u);
  EXPECT_EQ(diag().distinct_callers, 1u);
  EXPECT_EQ(diag().caller_counts[0], 2u);
  EXPECT_EQ(diag().latest_failure, OD_OVERLAY_FT4_FAIL_PROJECTED_GEOMETRY);
}

// The site claims its event in both modes, so the answer alone does not show a capture. Only mode
// 2 stores entries; mode 1 leaves a material failure and no entry.
TEST_F(OverlayFt4, ProjectedTwoEMaterialsNeedCutoverAndKeyTheirPairByVariant) {
  const uint32_t table = 0x80170000u;
  // kUi + 868 starts an array of table addresses indexed by a0, here slot 2. The pair's packets
  // lie 640 and 720 bytes into that table.
  image.put32(kUi + 868 + 4 * 2, table);
  image.set("a0", 2);
  image.put32(kUi + 1208, 1), image.put32(kUi + 1220, 704), image.put32(kUi + 1224, 256);
  image.put32(kUi + 1212, 32), image.put32(kUi + 1216, 482);
  mode = 1;
  EXPECT_EQ(site(0x801D4688u, 0x27BDFFC8u), 1u);
  EXPECT_EQ(diag().latest_failure, OD_OVERLAY_FT4_FAIL_MATERIAL);
  EXPECT_FALSE(od_render_overlay_ft4_lookup(table + 640, nullptr));
  mode = 2;
  EXPECT_EQ(site(0x801D4688u, 0x27BDFFC8u), 1u) << "variant 1";
  for (uint32_t k = 0; k < 2; ++k) {
    const OverlayFt4Entry e = entry(table + 640 + 80 * k);
    EXPECT_EQ(e.kind, OD_OVERLAY_FT4_KIND_2E_FIRST + 1);
    // Unlike the projected material pair, each packet here has its own key, ending in 0 or 1.
    EXPECT_EQ(e.source_key, 0x2E460000u | k);
    EXPECT_EQ(e.primitive.material.texture_page, od_render_field_sprite_tpage(1, 704, 256));
    EXPECT_EQ(e.primitive.material.clut_x, 32);
    EXPECT_EQ(e.primitive.material.clut_y, 482);
    EXPECT_EQ(e.primitive.material.semi_transparent, 1);
    EXPECT_EQ(e.primitive.triangles[0].vertices[1].u >> 16, 32);
    EXPECT_EQ(e.primitive.triangles[0].vertices[2].v >> 16, 139);
  }
  // The descriptor scope the field sprite family reads.
  EXPECT_EQ(site(0x801D3DB0u, 0x27BDFFB8u), 1u);
  // The scope is state that outlives the site call: it stays open until something closes it, here
  // the scene boundary.
  EXPECT_TRUE(od_render_overlay_ft4_projected_2e_descriptor_scope());
  od_render_overlay_ft4_scene_boundary();
  EXPECT_FALSE(od_render_overlay_ft4_projected_2e_descriptor_scope());
}

// The sequence matters: a sprite published without a material is held but cannot be staged, the
// guest's brightness store completes it, and the same add-primitive call then succeeds.
TEST_F(OverlayFt4, FieldMaterialStoresSetTheHandedOverSpriteBrightnessAndBlend) {
  struct Case {
    uint32_t pc, word, packet_offset;
    uint8_t kind, semi;
  };
  // The program counter decides the blend, not the instruction word: the first two rows share a
  // word, yet one is semi-transparent and the other opaque. The words are byte stores of s2
  // through v0. Offset 0x8C4 is 2244, the first colour byte of the packet at 2240; offset 6 is the
  // third colour byte of a packet at v0 itself.
  const Case cases[] = {{0x801CED74u, 0xA05208C4u, 2240, 5, 1},
                        {0x801CF074u, 0xA05208C4u, 2240, 5, 0},
                        {0x801CEF58u, 0xA0520006u, 0, 4, 1},
                        {0x801CF258u, 0xA0520006u, 0, 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pc);
    od_render_overlay_ft4_reset();
    g_fake = Fake{};
    const uint32_t packet = kPacket + c.packet_offset;
    ASSERT_TRUE(publish(packet, c.kind, 0));
    // The event is still claimed although nothing is staged; the refusal shows only in the
    // diagnostics.
    EXPECT_EQ(add_prim(packet), 1u);
    EXPECT_EQ(diag().latest_failure, OD_OVERLAY_FT4_FAIL_NO_MATERIAL) << "no material yet";
    EXPECT_TRUE(g_fake.staged.empty());
    image.set("v0", kPacket);
    // The guest stores one byte, so of 0x1234 only 0x34 may reach the red, green and blue of the
    // vertices. The high byte is there to catch a missing mask.
    image.set("s2", 0x1234u);
    EXPECT_TRUE(od_render_overlay_ft4_observe_field_material(&image.context(), c.pc, c.word, mode, &kServices));
    EXPECT_EQ(g_fake.removed, std::vector<uint32_t>{packet}) << "the overlay entry owns the packet now";
    const OverlayFt4Entry e = entry(packet);
    EXPECT_EQ(e.material_set, 1);
    EXPECT_EQ(e.primitive.material.semi_transparent, c.semi);
    EXPECT_EQ(e.primitive.material.raw_texture, 0);
    // Blend mode 1 is set in the page word for the opaque stores as well; whether the sprite
    // blends rests on semi_transparent alone.
    EXPECT_EQ(e.primitive.material.texture_page & 0x20, 0x20);
    EXPECT_EQ(e.primitive.material.semi_transparency_mode, 1u);
    for (const RenderTriangle& t : e.primitive.triangles)
      for (const RenderVertex& v : t.vertices) EXPECT_EQ(v.r, 0x34);
    EXPECT_EQ(add_prim(packet), 1u);
    ASSERT_EQ(g_fake.staged.size(), 1u);
    // These two numbers come with the published sprite and must pass through the material store
    // unchanged, as they identify the sprite when it is staged.
    EXPECT_EQ(g_fake.staged[0].id, 0x140000u);
    EXPECT_EQ(g_fake.staged[0].second, 3u);
  }
  // A store into a packet the family does not hold changes nothing.
  image.set("v0", kPacket);
  // The last case left only kPacket held, while this site addresses kPacket + 2240. The true
  // result therefore means that the site and word were recognised, not that an entry was updated;
  // with word 0 the same site gives false.
  EXPECT_TRUE(od_render_overlay_ft4_observe_field_material(&image.context(), 0x801CED74u, 0xA05208C4u, mode, &kServices));
  EXPECT_FALSE(od_render_overlay_ft4_observe_field_material(&image.context(), 0x801CED74u, 0, mode, &kServices));
}

// Each row makes an entry by its own capture route and then goes through the one add-primitive
// site, so the key, identity and class word seen by the staging service can be compared across
// kinds.
TEST_F(OverlayFt4, AddPrimitiveStagesEveryKindAsAnIdentifiedPrimitive) {
  struct Case {
    const char* what;
    std::function<uint32_t(OverlayFt4&)> make;  // the packet
    // An id and second of 0 are expected for the kinds captured at overlay sites. Published
    // sprites carry the record's numbers, and initialised packets use their own address with the
    // top three bits cleared for both. The class word arrives in the primitive's reserved field.
    uint32_t key, id, second, class_word;
  };
  // This address is kept apart from kPacket because the refusals after the loop reuse the entry
  // made here.
  const uint32_t init = kPacket + 0x400;
  const Case cases[] = {
      {"digit", [](OverlayFt4& t) { t.site(kDigits, kDigitsWord); return t.digit_packet(7); }, 0x2C730007u, 0, 0, 0},
      {"rectangle",
       [](OverlayFt4& t) {
         t.rectangle_call(kPacket, 1, 2, 3, 4, 5, 6, 0x801E63F4u);
         t.site(kRectangle, kRectangleWord);
         return kPacket;
       },
       0x2C920000u | (kPacket & 0xFFFF), 0, 0, 0},
      {"glyph",
       [](OverlayFt4& t) {
         t.image.put32(kUi + 812, 0x80171000u);
         t.image.put8(0x80171000u + 92 * 2 + 4 * 1, 48);
         t.image.put32(kUi + 1228, 1);
         t.image.set("s1", 2), t.image.set("s0", kPacket), t.image.set("a3", 1), t.image.set("s4", 16);
         // A CLUT word holds the row from bit 6 up and the column divided by 16 below it, so this
         // is row 480, column 0.
         t.image.set("v0", 480 << 6);
         t.site(0x801CF85Cu, 0x0C073866u);
         return kPacket + 40;
       },
       0x2CA80000u | ((kPacket + 40) & 0xFFFF), 0, 0, 0x602},
      {"published class 4",
       [](OverlayFt4& t) {
         (void)t;
         // The last argument publishes the sprite with its material already set, so it can be
         // staged without a brightness store. With 0 the add-primitive call would be refused for
         // want of a material.
         publish(kPacket, 4, 1);
         return kPacket;
       },
       0x2E580000u | (kPacket & 0xFFFF), 0x140000, 3, 0},
      {"projected material",
       [](OverlayFt4& t) {
         t.image.set("a0", kPacket), t.image.set("a1", 3), t.image.set("a2", 2), t.image.set("a3", 0x81);
         t.image.put8(kPacket + 126, 40);
         t.site(kMaterial, kMaterialWord);
         return kPacket + 40;
       },
       0x2CA70000u | (kPacket & 0xFFFF), 0, 0, 0x602},
      {"projected 2e variant 1",
       [](OverlayFt4& t) {
         t.image.put32(kUi + 868 + 4 * 2, 0x80170000u);
         t.image.set("a0", 2);
         t.site(0x801D4688u, 0x27BDFFC8u);
         // The second packet of the pair is taken on purpose, as its key must end in 1.
         return 0x80170000u + 640 + 80;
       },
       0x2E460001u, 0, 0, 0x602},
      {"published class 5, its material stored",
       [](OverlayFt4&) {
         publish(kPacket, 5, 1);
         return kPacket;
       },
       0x2E580000u | (kPacket & 0xFFFF), 0x140000, 3, 0},
      {"published class 10",
       [](OverlayFt4&) {
         OverlayFt4PublishRecord r = publish_record(kPacket, 10, 1);
         // This flag goes with the 0x602 class word; the class 4 and class 5 rows are published
         // without setting it and expect 0.
         r.class10 = 1;
         od_render_overlay_ft4_publish_field_sprite(&r, &kServices, nullptr);
         return kPacket;
       },
       0x2E580000u | (kPacket & 0xFFFF), 0x140000, 3, 0x602},
      {"initialised 0x2E",
       [init](OverlayFt4& t) {
         // The tag's top byte gives nine words after it. The CLUT sits in the upper half of the
         // first texture word, hence row 480 << 22, and the page in the upper half of the second:
         // 0x25 is page 5 with blend mode 1.
         t.image.load({{init, 0, 0, {0x09000000u, 0x2E808080u, 0x000A000Au, 480u << 22, 0x000A001Au, 0x00250010u,
                                     0x001A000Au, 0x1000, 0x001A001Au, 0x1010}}});
         od_render_overlay_ft4_capture_initialized_packet(&t.image.context(), init, 0x8007AA44u, 0x2E, &kServices);
         return init;
       },
       0x2E000000u | (init & 0xFFFFFF), init & 0x1FFFFFFF, init & 0x1FFFFFFF, 0},
      {"initialised 0x2C",
       [init](OverlayFt4& t) {
         // The opaque command's packet differs in its page word too: 0x05 is page 5 with no blend
         // bits.
         t.image.load({{init, 0, 0, {0x09000000u, 0x2C808080u, 0x000A000Au, 480u << 22, 0x000A001Au, 0x00050010u,
                                     0x001A000Au, 0x1000, 0x001A001Au, 0x1010}}});
         od_render_overlay_ft4_capture_initialized_packet(&t.image.context(), init, 0x8007A7F4u, 0x2C, &kServices);
         return init;
       },
       0x2C000000u | (init & 0xFFFFFF), init & 0x1FFFFFFF, init & 0x1FFFFFFF, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Most rows reuse kPacket, so an entry or a recorded staging left by the previous row would
    // blur the result.
    od_render_overlay_ft4_reset();
    g_fake = Fake{};
    const uint32_t packet = c.make(*this);
    // This separates a failed capture from a failed staging.
    ASSERT_TRUE(od_render_overlay_ft4_lookup(packet, nullptr));
    EXPECT_EQ(add_prim(packet, 0x80180010u), 1u);
    ASSERT_EQ(g_fake.staged.size(), 1u);
    const Fake::Staged& s = g_fake.staged[0];
    EXPECT_EQ(s.packet, packet);
    EXPECT_EQ(s.key, c.key);
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.second, c.second);
    EXPECT_EQ(s.item.primitive.reserved, c.class_word);
    EXPECT_EQ(diag().last_add_prim_ot, 0x80180010u);
    EXPECT_EQ(diag().latest_failure, 0u);
  }
  // Refusals: an unknown packet, an invalid proof, the staging refused.
  EXPECT_EQ(add_prim(kPacket + 0x800), 1u);
  g_fake.validate = false;
  g_fake.staged.clear();
  // The last row's entry is still held, since no reset follows the loop. The refusal therefore
  // comes from the proof and not from an unknown packet.
  EXPECT_EQ(add_prim(init), 1u);
  EXPECT_TRUE(g_fake.staged.empty());
  g_fake.validate = true;
  g_fake.stage = false;
  EXPECT_EQ(add_prim(init), 1u);
  // Only the staging service's refusal counts here; the unknown packet and the failed proof before
  // it leave this counter alone.
  EXPECT_EQ(diag().other_staging_failures, 1u);
  EXPECT_EQ(diag().latest_failure, OD_OVERLAY_FT4_FAIL_STAGE);
  // A wrong instruction word is the one case answered with 0: the site is not recognised, whereas
  // the refusals above still claim the event.
  EXPECT_EQ(od_render_overlay_ft4_observe_add_prim(&image.context(), kAddPrim, 0, 2, &kServices), 0u);
}

TEST_F(OverlayFt4, AnInitialisedPacketIsCapturedOnlyWithNineWordsAndTheSessionsCommand) {
  struct Case {
    const char* what;
    // The tag's top byte is the packet's length in words, and the command is the top byte of the
    // word after it. Each rejected row changes just one of the two.
    uint32_t tag, command_word;
    uint8_t command;
    bool captured;
  };
  const Case cases[] = {{"as written", 0x09000000u, 0x2E402010u, 0x2E, true},
                        {"tag length 8", 0x08000000u, 0x2E402010u, 0x2E, false},
                        {"another command", 0x09000000u, 0x2C402010u, 0x2E, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    od_render_overlay_ft4_reset();
    // The first texture word packs CLUT row 481 above v 8 and u 4 (0x0804). The colour word
    // 0x402010 reads from its low byte up, giving red 0x10, green 0x20 and blue 0x40.
    image.load({{kPacket, 0, 0, {c.tag, c.command_word, 0x00100010u, 481u << 22 | 0x0804, 0x00100030u, 0x00250000u,
                                 0x00300010u, 0x0000, 0x00300030u, 0x0000}}});
    EXPECT_EQ(od_render_overlay_ft4_capture_initialized_packet(&image.context(), kPacket, 0x8007AA44u, c.command,
                                                               &kServices),
              c.captured);
    // The lookup must agree with the return value, so a rejected packet may not leave a partial
    // entry behind.
    EXPECT_EQ(od_render_overlay_ft4_lookup(kPacket, nullptr), c.captured);
    if (!c.captured) continue;
    const OverlayFt4Entry e = entry(kPacket);
    EXPECT_EQ(e.kind, OD_OVERLAY_FT4_KIND_INIT_2E);
    EXPECT_EQ(e.has_interpolation_identity, 1);
    EXPECT_EQ(e.primitive.material.semi_transparent, 1);
    EXPECT_EQ(e.primitive.material.clut_y, 481);
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].r, 0x10);
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].b, 0x40);
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].u >> 16, 4);
    EXPECT_EQ(e.primitive.triangles[0].vertices[0].v >> 16, 8);
  }
}

TEST_F(OverlayFt4, WritesFreeOnlyTheEntriesTheyOverlapAndSkipUnmarkedBlocks) {
  ASSERT_TRUE(publish(kPacket, 4, 1));
  od_render_overlay_ft4_invalidate(kPacket + 64, 16);  // the next unmarked block
  EXPECT_TRUE(od_render_overlay_ft4_lookup(kPacket, nullptr));
  // The packet is ten words, 40 bytes, so this write touches just its last word and must still
  // free the entry.
  od_render_overlay_ft4_invalidate(kPacket + 36, 4);
  EXPECT_FALSE(od_render_overlay_ft4_lookup(kPacket, nullptr));

  // A packet at the very end of RAM is not in the map: the overflow flag
  // sends every write to the scan.
  const uint32_t last = 0x801FFFE0u;
  ASSERT_TRUE(publish(last, 4, 1));
  od_render_overlay_ft4_invalidate(last + 16, 4);
  EXPECT_FALSE(od_render_overlay_ft4_lookup(last, nullptr));
}

TEST_F(OverlayFt4, InvalidationEventsByKind) {
  struct Case {
    const char* what;
    // The two flags matter for writes: flag 7 drops the entries even when the written range lies
    // elsewhere.
    uint32_t kind, address;
    uint8_t flag5, flag7;
    bool kept, scope_kept, diagnostics_kept;
  };
  // An address away from the packet shows that the other kinds drop entries because of what they
  // are, not because of a range they overlap.
  const uint32_t elsewhere = 0x80000100u, over = kBlock + 10108;
  const Case cases[] = {{"scene boundary", 1, elsewhere, 0, 0, false, false, true},
                        {"write elsewhere", 2, elsewhere, 1, 0, true, true, true},
                        {"write over the packet", 2, over, 1, 0, false, true, true},
                        {"write with transient drop", 2, elsewhere, 0, 1, false, true, true},
                        {"cold reset", 0, elsewhere, 0, 0, false, true, true},
                        {"loader mismatch", 3, elsewhere, 0, 0, false, true, true},
                        {"candidate change", 4, elsewhere, 0, 0, false, true, true},
                        {"disarm", 5, elsewhere, 0, 0, true, true, true},
                        {"reset", 6, elsewhere, 0, 0, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    od_render_overlay_ft4_reset();
    // The digits give an entry and a nonzero count, and the next call opens the descriptor scope,
    // so every event has three separate things it could clear. The expected columns differ: a cold
    // reset drops entries but keeps the scope, while a scene boundary drops both and keeps the
    // diagnostics.
    site(kDigits, kDigitsWord);
    site(0x801D3DB0u, 0x27BDFFB8u);
    od_render_invalidation_event e{};
    e.kind = c.kind;
    e.address = c.address;
    e.length = 8;
    e.flags[5] = c.flag5;
    e.flags[7] = c.flag7;
    od_render_overlay_ft4_handle_invalidation(&e, nullptr);
    EXPECT_EQ(od_render_overlay_ft4_lookup(digit_packet(0), nullptr), c.kept);
    EXPECT_EQ(od_render_overlay_ft4_projected_2e_descriptor_scope(), c.scope_kept);
    // The digit count stands in for the whole diagnostics record.
    EXPECT_EQ(diag().digits_captured != 0, c.diagnostics_kept);
  }
}

TEST_F(OverlayFt4, ResetGivesTheEntryArrayBackAndClearKeepsIt) {
  site(kDigits, kDigitsWord);
  ASSERT_GT(overlay_ft4::store_capacity(), 0u);
  // Clear empties the store for reuse, while reset also releases its memory. Both must leave the
  // family able to capture again.
  od_render_overlay_ft4_clear();
  EXPECT_GT(overlay_ft4::store_capacity(), 0u) << "kept for the next scene";
  od_render_overlay_ft4_reset();
  EXPECT_EQ(overlay_ft4::store_capacity(), 0u);
  site(kDigits, kDigitsWord);
  // The last digit is looked up because it is present only if the whole row was stored after the
  // memory was released.
  EXPECT_TRUE(od_render_overlay_ft4_lookup(digit_packet(15), nullptr)) << "the store grows again";
}

// Answers and counters are separate: a site can be counted and still answer 0, and the nonzero
// answers differ by site.
TEST_F(OverlayFt4, TheSiteTableCountsItsWatchedSites) {
  EXPECT_EQ(site(0x801E927Cu, 0x27BDFFE8u), 0u);
  EXPECT_EQ(site(0x801E92C4u, 0x03E00008u), 0u);
  EXPECT_EQ(site(0x801D5FA8u, 0x0C07A49Fu), 0u);
  EXPECT_EQ(site(0x801E739Cu, 0x0C07A49Fu), 0u);
  EXPECT_EQ(site(0x801E5918u, 0x27BD0048u), 0u);
  EXPECT_EQ(site(0x801E61A4u, 0x27BD0038u), 2u);
  EXPECT_EQ(site(0x801D09B0u, 0x0C0129CFu), 4u);
  EXPECT_EQ(site(0x801D0BDCu, 0x0C0129CFu), 3u);
  // The right address with the wrong word counts as a mismatch and becomes the last site seen. The
  // next call has a wrong word too, but at a site outside that count, so it changes neither value.
  EXPECT_EQ(site(0x801E7CB0u, 0x12345678u), 0u);
  EXPECT_EQ(site(0x801D09B0u, 0x12345678u), 0u) << "an uncounted site with another word";
  const OverlayFt4Diagnostics d = diag();
  EXPECT_EQ(d.routine_entries, 1u);
  EXPECT_EQ(d.routine_returns, 1u);
  EXPECT_EQ(d.watched_calls, 2u);
  EXPECT_EQ(d.group_calls[0], 1u);
  EXPECT_EQ(d.group_calls[1], 1u);
  // The counters add up to the eight calls made with a matching word: one entry, one return, two
  // watched calls, two group calls and these two.
  EXPECT_EQ(d.other_site_hits, 2u);
  EXPECT_EQ(d.site_word_mismatches, 1u);
  EXPECT_EQ(d.last_site_pc, 0x801E7CB0u);
}

}  // namespace
