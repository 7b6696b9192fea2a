// The F4 sources: the fader, the fixed and projected 2a quads with their
// ordering-table insertion, the field gauge, the resolver's bindings and the
// invalidation kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "f4_sources_fixture.h"

namespace {

using namespace f4_sources_test;
using producer_fixture::GuestImage;

// The capture stores two quads whose 24-byte packets follow each other at 152 and 176. Each stays
// unresolved until its own insertion is observed, so capturing alone is not enough.
TEST_F(F4Sources, Fixed2aResolvesOnlyAfterItsInsertionWithTheEnvironmentsBlend) {
  ASSERT_TRUE(od_render_f4_sources_capture_fixed_2a(&image.context(), 2, &kServices));
  EXPECT_EQ(od_render_f4_sources_count(), 2u);
  GpuSemanticDraw draw;
  EXPECT_FALSE(resolve(binding(kBase + 152, 0x2A), &draw)) << "its insertion was not seen";
  insert(kBase + 152);
  ASSERT_TRUE(resolve(binding(kBase + 152, 0x2A), &draw));
  // The packet carries no blend mode of its own; mode 1 comes from the environment word written in
  // SetUp.
  EXPECT_EQ(draw.semi_transparent, 1);
  EXPECT_EQ(draw.semi_mode, 1u);
  // Vertex 2 of the second triangle is the quad's far corner, and draw positions have 16 fraction
  // bits.
  EXPECT_EQ(draw.triangles[1].v[2].x >> 16, 320);
  EXPECT_EQ(draw.triangles[1].v[2].y >> 16, 224);
  EXPECT_EQ(draw.triangles[0].v[0].r, 0x80);
  EXPECT_FALSE(resolve(binding(kBase + 176, 0x2A), &draw)) << "the second quad waits for its own insertion";
  // 0x28 is the opaque form of the same command, so a binding must agree on the command byte as
  // well as the address.
  EXPECT_FALSE(resolve(binding(kBase + 152, 0x28), &draw)) << "another command";
  // One watch per quad, made by the capture; 24 bytes cover the tag and the five command words.
  EXPECT_EQ(g_fake.watches.size(), 2u);
  EXPECT_EQ(g_fake.watches[1], std::make_pair(kBase + 176, 24u));
}

TEST_F(F4Sources, GaugeAndTheOpaqueWriterPairs) {
  ASSERT_TRUE(od_render_f4_sources_capture_field_f4(&image.context(), 2, &kServices));
  const uint32_t packet = kGauge + 24;
  GuestRenderNativeStreamMissRequest r = binding(packet, 0x28);
  // An opaque command needs a source key whose writer and second word form a listed pair.
  r.source_key_present = 1;
  r.source_key.writer = 0x8003F984u;
  r.source_key.second = 0x800714DCu;
  GpuSemanticDraw draw;
  ASSERT_TRUE(resolve(r, &draw));
  EXPECT_EQ(draw.semi_transparent, 0);
  EXPECT_EQ(draw.textured, 0);
  EXPECT_EQ(draw.triangles[0].v[0].x >> 16, 32);
  // The left edge is 32 and the length 90, so the right edge is 122.
  EXPECT_EQ(draw.triangles[0].v[1].x >> 16, 122);
  EXPECT_EQ(draw.triangles[1].v[2].y >> 16, 104);
  EXPECT_EQ(draw.triangles[0].v[0].r, 0) << "owner mode 2";
  EXPECT_EQ(draw.triangles[0].v[0].g, 160);
  // Each case spoils one part of the accepted request r, so a refusal can be laid to that part.
  // The resolver and the writer check have to agree.
  struct Case {
    const char* what;
    std::function<void(GuestRenderNativeStreamMissRequest&)> change;
  } refused[] = {
      {"an unlisted writer", [](GuestRenderNativeStreamMissRequest& b) { b.source_key.writer = 0x80027374u; }},
      {"a listed writer with another return", [](GuestRenderNativeStreamMissRequest& b) { b.source_key.second = 0; }},
      {"not authorised", [](GuestRenderNativeStreamMissRequest& b) { b.source_key_present = 0; }},
      {"a second writer word", [](GuestRenderNativeStreamMissRequest& b) { b.source_key.zero = 1; }},
  };
  for (const Case& c : refused) {
    GuestRenderNativeStreamMissRequest b = r;
    c.change(b);
    EXPECT_FALSE(resolve(b, &draw)) << c.what;
    EXPECT_EQ(od_render_f4_sources_writer_is_authorized(&b), 0u) << c.what;
  }
  EXPECT_EQ(od_render_f4_sources_writer_is_authorized(&r), 1u);
  // The semi-transparent command passes the writer check with no key at all.
  const GuestRenderNativeStreamMissRequest semi = binding(packet, 0x2A);
  EXPECT_EQ(od_render_f4_sources_writer_is_authorized(&semi), 1u);

  // An empty gauge is still captured: its four corners share x 32, and the new source replaces the
  // earlier one for this packet instead of adding a second.
  image.put16(kGauge + 1968, 0);
  ASSERT_TRUE(od_render_f4_sources_capture_field_f4(&image.context(), 2, &kServices));
  EXPECT_EQ(od_render_f4_sources_count(), 1u) << "the same packet's source";
  const F4Source* source = f4_sources::find_source(packet);
  ASSERT_NE(source, nullptr);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(source->quad.corners[k].x, 32) << k;
  // The UI word at 468, set to 0x40 by the fixture, plus 128.
  EXPECT_EQ(source->extra, 0x40u + 128);
}

TEST_F(F4Sources, ProjectedQuadCornersAreTheHostProjection) {
  // 0x1000 is 1.0 in the GTE's matrix format, and the packed registers hold R11 and R22 in their
  // low halves, so this is the identity. With depth 1500 and H 400, corner 0 lands near x 160 -
  // 100 * 400 / 1500 = 133.3 and y 98.7.
  image.set("R11R12", 0x1000);
  image.set("R22R23", 0x1000);
  image.set("R33", 0x1000);
  image.set("TRZ", 1500);
  image.set("OFX", 160 << 16);
  image.set("OFY", 120 << 16);
  image.set("H", 400);
  const int16_t v[4][3] = {{-100, -80, 0}, {120, -70, 30}, {-90, 60, -20}, {110, 90, 10}};
  const uint32_t vectors = 0x80150000u;
  Host3dQuadInput input{};
  // Taken after the GTE registers are set, so the expected projection works from the same state as
  // the capture.
  od_render_runtime_capture_host_3d_state(&image.context(), &input.state);
  for (uint32_t k = 0; k < 4; ++k) {
    image.put16(vectors + 8 * k, uint16_t(v[k][0]));
    image.put16(vectors + 8 * k + 2, uint16_t(v[k][1]));
    image.put16(vectors + 8 * k + 4, uint16_t(v[k][2]));
    input.vertices[k] = {v[k][0], v[k][1], v[k][2], 0};
  }
  image.set("a0", vectors);
  image.set("a1", vectors + 8);
  image.set("a2", vectors + 16);
  image.set("a3", vectors + 24);
  image.set("sp", 0x801FFE00u);
  // The fifth argument, on the stack at sp + 16, points to the packet's first corner word. The tag
  // and colour words come before it, so the source is found 8 bytes lower, at 0x80158000.
  image.put32(0x801FFE00u + 16, 0x80158008u);
  // This UI byte is the quad's brightness, checked below in each corner's red.
  image.put8(kUi + 1236, 0x55);
  ASSERT_TRUE(od_render_f4_sources_capture_projected_2a(&image.context(), 2, &kServices));
  Host3dQuadResult expected;
  ASSERT_TRUE(od_host_3d_rot_trans_pers4(&input, &expected));
  const F4Source* source = f4_sources::find_source(0x80158000u);
  ASSERT_NE(source, nullptr);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(source->quad.corners[k].x, expected.positions[k].screen_x) << k;
    EXPECT_EQ(source->quad.corners[k].y, expected.positions[k].screen_y) << k;
    EXPECT_EQ(source->quad.corners[k].r, 0x55) << k;
  }
}

TEST_F(F4Sources, FaderAndInvalidationKinds) {
  image.put32(0x8005956Cu, kFader);
  image.set("s2", kFaderPacket);
  // Command 0x2A, then blue 0x10, green 0x20 and red 0x30, from the high byte down.
  image.put32(kFaderPacket + 4, 0x2A102030u);
  // Each corner word has y in its high half and x in its low: (0,0), (320,0), (0,240), (320,240).
  for (uint32_t k = 0; k < 4; ++k) image.put32(kFaderPacket + 8 + 4 * k, (k >> 1) * 240u << 16 | (k & 1) * 320u);
  ASSERT_TRUE(od_render_f4_sources_capture_battle_fader(&image.context(), 2, &kServices));
  GpuSemanticDraw draw;
  ASSERT_TRUE(resolve(binding(kFaderPacket, 0x2A), &draw)) << "the fader's extra word is its object";
  EXPECT_EQ(draw.triangles[0].v[0].r, 0x30);
  EXPECT_EQ(draw.triangles[0].v[0].b, 0x10);

  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_DISARM;
  od_render_f4_sources_handle_invalidation(&e, nullptr);
  EXPECT_TRUE(resolve(binding(kFaderPacket, 0x2A), &draw)) << "kind 5 leaves the sources";
  e.kind = OD_INVALIDATION_GUEST_WRITE;
  // Byte 20 is the packet's last corner word, so even a write at its far end has to invalidate the
  // source once the flag is set.
  e.address = kFaderPacket + 20;
  e.length = 4;
  od_render_f4_sources_handle_invalidation(&e, nullptr);
  EXPECT_TRUE(resolve(binding(kFaderPacket, 0x2A), &draw)) << "no range without flag byte 5";
  e.flags[5] = 1;
  od_render_f4_sources_handle_invalidation(&e, nullptr);
  EXPECT_FALSE(resolve(binding(kFaderPacket, 0x2A), &draw));
  ASSERT_TRUE(od_render_f4_sources_capture_battle_fader(&image.context(), 2, &kServices));
  EXPECT_TRUE(resolve(binding(kFaderPacket, 0x2A), &draw)) << "valid again at its next capture";
  for (uint32_t kind : {0u, 1u, 3u, 4u, 6u}) {
    // Captured anew for each kind, so an empty store is that kind's doing and not the previous
    // one's.
    ASSERT_TRUE(od_render_f4_sources_capture_battle_fader(&image.context(), 2, &kServices));
    // Cleared so that the address, length and flag of the write above don't carry over.
    e = {};
    e.kind = kind;
    od_render_f4_sources_handle_invalidation(&e, nullptr);
    EXPECT_EQ(od_render_f4_sources_count(), 0u) << kind;
  }
  EXPECT_FALSE(od_render_f4_sources_capture_battle_fader(&image.context(), 1, &kServices)) << "cutover only";
}

// Each pass uses a new packet address, since a repeated one would reuse its entry and never fill
// the store. The fourth, at offset 72, is refused and the three before it stay.
TEST_F(F4Sources, AFullStoreRefusesTheNextPacket) {
  f4_sources::set_store_limit(3);
  image.set("s2", kFaderPacket);
  image.put32(0x8005956Cu, kFader);
  for (uint32_t i = 0; i < 4; ++i) {
    image.set("s2", kFaderPacket + 24 * i);
    image.put32(kFaderPacket + 24 * i + 4, 0x2A000000u);
    EXPECT_EQ(od_render_f4_sources_capture_battle_fader(&image.context(), 2, &kServices), i < 3) << i;
  }
  EXPECT_EQ(od_render_f4_sources_count(), 3u);
  EXPECT_EQ(f4_sources::find_source(kFaderPacket + 72), nullptr);
}

}  // namespace
