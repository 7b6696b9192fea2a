// The field sprite producer on the producers' guest image: the oracle's
// packets, recording services, and (for the native path) the real
// submission in native work mode.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "field_sprite_fixture.h"
#include "overlay_ft4_fixture.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model_sprite_pipeline/sprite_snapshot.h"
#include "submission_fixture.h"

// Drives the field sprite producer through its observation sites on a fake guest image: the entry
// site captures templates from a sprite set, the guest's packets are written, and the check site
// compares them with the templates. In mode 1 differences are only counted, while in mode 2 the
// templates are staged or published and later resolved into draws. With native work on, the return
// site commits instead of the check site. The recording services in g_fake, the descriptor scope
// flag and the producer's own stores are shared state, so tables of cases rebuild the fixture
// before each case.
extern "C" bool __wrap_od_render_overlay_ft4_projected_2e_descriptor_scope(void) {
  return field_sprite_test::g_descriptor_scope;
}

namespace {

using namespace field_sprite_test;
using producer_fixture::MemoryFunction;

// ---- Halfwords ---------------------------------------------------------------

TEST(FieldSpriteHalfwords, TexturePageAndClutOfVramPositions) {
  // The page halfword is depth << 7, y bit 8 as bit 4, and x / 64: depth 2 at 960, 256 gives 0x100
  // + 0x10 + 15 = 0x11F. The clut halfword is y << 6 plus x / 16: 16, 480 gives 0x7800 + 1. The
  // last two rows hold coordinates past VRAM, which wrap: y 512 counts as 0 and x 0x10000 + 64 as
  // 64.
  struct Case {
    uint32_t depth, x, y;
    uint16_t tpage;
    uint32_t clut_x, clut_y;
    uint16_t clut;
  } cases[] = {
      {0, 0, 0, 0x000, 0, 0, 0x0000},         {1, 640, 0, 0x08A, 16, 480, 0x7801},
      {2, 960, 256, 0x11F, 1008, 511, 0x7FFF}, {3, 1023, 511, 0x19F, 1023, 512, 0x003F},
      {0, 0x10000 + 64, 0x10000 + 256, 0x011, 0x10, 0x1FF, 0x7FC1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(od_render_field_sprite_tpage(c.depth, c.x, c.y), c.tpage) << c.depth << " " << c.x << " " << c.y;
    EXPECT_EQ(od_render_field_sprite_clut(c.clut_x, c.clut_y), c.clut) << c.clut_x << " " << c.clut_y;
  }
}

// ---- Shadow check against the oracle -----------------------------------------

TEST_F(FieldSprite, OraclePacketsPassInShadowModeAndOneFlippedUvIsRecorded) {
  // Mode 1 compares without staging, so the whole series can run without a block even if a packet
  // were to differ.
  mode = 1;
  for (uint32_t buffer : {0u, 1u})
    for (int scale : {4096, 6144, 2048}) run(1, 100, 90, scale, buffer);
  run(0, -20, 300, 4096, 0);
  FieldSpriteDiagnostics d = diag();
  // Two buffers by three scales make six runs of set 1 with its three sprites, and the run off the
  // screen's left edge adds the two sprites of set 0: 20 in all.
  EXPECT_EQ(d.templates_checked, 6u * 3 + 2);
  EXPECT_EQ(d.templates_matched, d.templates_checked);
  EXPECT_EQ(d.templates_differed, 0u);
  EXPECT_EQ(d.blocked, 0);
  EXPECT_EQ(d.armed, 0);

  // The steps are driven one by one here, because the packet has to be altered after it is written
  // and before the check site reads it.
  call(1, 100, 90, 4096, 0);
  site(kEntry, kEntryWord);
  write_packets(image, kSets[1], 100, 90, 4096, 0);
  const uint32_t p = packet_of(2);
  // Corner k has its position at packet + 8 + 8k and its texel at packet + 12 + 8k, so this is
  // corner 2, at packet + 28.
  const uint16_t uv = image.get16(p + 12 + 8 * 2);
  // The exclusive or flips the lowest bit of both u and v, yet it must count as one differing
  // field.
  image.put16(p + 12 + 8 * 2, uint16_t(uv ^ 0x0101));
  site(kCheck, kCheckWord);
  d = diag();
  EXPECT_EQ(d.templates_differed, 1u);
  // The texel bits of the difference mask start at bit 7, one for each corner, so corner 2 sets
  // bit 9 and nothing else.
  EXPECT_EQ(d.first_difference.bits, 1u << (7 + 2));
  EXPECT_EQ(d.first_difference.packet_address, p);
  // The sum is 130. Set 1 starts at 70, after the two 28-byte entries of set 0, and its 4 header
  // bytes and two entries lie before sprite 2.
  EXPECT_EQ(d.first_difference.entry_address, kBank + 4 + 2 * 2 + 2 + 4 + 28 * 2 + 4 + 28 * 2);
  EXPECT_EQ(d.first_difference.expected_uv[2], uv);
  EXPECT_EQ(d.first_difference.guest_uv[2], uint16_t(uv ^ 0x0101));
  EXPECT_EQ(d.first_difference.return_address, kRa);
  EXPECT_EQ(d.first_difference.guest_command, 0x2D808080u);
  EXPECT_EQ(d.blocked, 0) << "shadow differences are only counted";
  EXPECT_EQ(g_fake.staged.size(), 0u);
}

// ---- Edge cases --------------------------------------------------------------

TEST_F(FieldSprite, EdgeCases) {
  // The checks get the fixture as a parameter, since the lambdas capture nothing, and each one
  // starts from a fresh SetUp.
  struct Case {
    const char* what;
    std::function<void(FieldSprite&)> check;
  };
  const Case cases[] = {
      {"zero sprites, shadow: disarmed at the check site",
       [](FieldSprite& t) {
         t.put_set({});
         t.mode = 1;
         t.run(0);
         EXPECT_EQ(t.diag().armed, 0);
         EXPECT_EQ(t.diag().blocked, 0);
       }},
      {"zero sprites, cutover: emptied and blocked 10",
       [](FieldSprite& t) {
         t.put_set({});
         t.run(0);
         // The empty set that shadow mode lets pass blocks here, with the same reason as a proof
         // that fails validation.
         EXPECT_EQ(t.diag().first_block_reason, OD_FIELD_SPRITE_BLOCK_PROOF);
         EXPECT_EQ(t.diag().armed, 0);
       }},
      {"horizontal mirror with u 0: u0 0, one texel narrower; unmirrored corner 0 top-left",
       [](FieldSprite& t) {
         // An entry begins with u, v, width, height, the x and y offsets and the depth. The 1 near
         // the end of the first entry is its horizontal mirror; the second entry leaves it out and
         // serves as the plain counterpart.
         t.put_set({{0, 4, 16, 8, 0, 0, 0, 0, 480, 640, 0, 1, 0}, {5, 4, 16, 8, 0, 0}});
         t.run(0, 50, 60);
         const FieldSpriteTemplate* m = field_sprite::find(packet_of(0));
         // A failed ASSERT returns from this lambda only, so the remaining cases still run.
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->expected_uv[0], 0x0400);   // u0 0
         EXPECT_EQ(m->expected_uv[1], 0x040F);   // u1 = 0 + 15
         // Positions pack x in the low half and y in the high half. The mirrored sprite has corner
         // 0 on its right edge, 50 + 16 = 66.
         EXPECT_EQ(m->expected_xy[0], 66u | 60u << 16) << "runs right to left";
         const FieldSpriteTemplate* n = field_sprite::find(packet_of(1));
         EXPECT_EQ(n->expected_xy[0], 50u | 60u << 16);
         EXPECT_EQ(n->expected_uv[0], 0x0405);
         EXPECT_EQ(t.diag().templates_matched, 2u);
       }},
      {"scale 4096 at texel size; negative offsets round toward zero",
       [](FieldSprite& t) {
         t.put_set({{0, 0, 24, 10, -3, -5, 0}});
         // Scale 4096 is 1.0, so 6144 is 1.5: the offsets -3 and -5 become -4.5 and -7.5, and the
         // size 24 by 10 becomes 36 by 15.
         t.run(0, 100, 100, 6144);
         const FieldSpriteTemplate* s = field_sprite::find(packet_of(0));
         // Rounding down would give -5 and -8 instead, and shift the sprite by one pixel against
         // the guest's own packet.
         EXPECT_EQ(s->expected_xy[0], uint32_t(100 - 4) | uint32_t(100 - 7) << 16);  // -4.5, -7.5
         // Corner 3 is the already rounded corner 0 plus the scaled size, 96 + 36 = 132 and 93 +
         // 15 = 108.
         EXPECT_EQ(s->expected_xy[3], uint32_t(96 + 36) | uint32_t(93 + 15) << 16);
         t.run(0, 100, 100, 4096);
         // The second run replaces the template of the same packet, so it is looked up again
         // before its fields are read.
         s = field_sprite::find(packet_of(0));
         EXPECT_EQ(s->expected_xy[3], uint32_t(97 + 24) | uint32_t(95 + 10) << 16);
         EXPECT_EQ(t.diag().templates_matched, 2u);
       }},
      {"two calls writing one packet: one template, replaced",
       [](FieldSprite& t) {
         t.run(1);
         t.run(1, 10, 10);
         EXPECT_TRUE(od_render_field_sprite_has_template(packet_of(0)));
         // Both runs write the same three packets, so three templates stay published, while the
         // stored counter counts each write and reaches six.
         EXPECT_EQ(t.diag().published_templates, 3u);
         EXPECT_EQ(t.diag().templates_replaced, 3u);
         EXPECT_EQ(t.diag().templates_stored, 6u);
       }},
      {"4 bytes at packet + 8 zero the proof; resolve fails until captured again",
       [](FieldSprite& t) {
         t.run(1);
         GpuSemanticDraw draw;
         EXPECT_TRUE(t.resolve(packet_of(1), &draw));
         // Bytes 8 to 11 are the position word of corner 0. Only the template whose packet
         // overlaps them may lose its proof.
         od_render_field_sprite_invalidate_overlapping(packet_of(1) + 8, 4);
         EXPECT_FALSE(t.resolve(packet_of(1), &draw));
         EXPECT_TRUE(t.resolve(packet_of(0), &draw)) << "its neighbour keeps its proof";
         t.run(1);
         EXPECT_TRUE(t.resolve(packet_of(1), &draw));
       }},
      {"kind 2 without bits 8 and 10 only runs the overlap invalidation",
       [](FieldSprite& t) {
         t.run(1);
         od_render_invalidation_event e{};
         e.kind = OD_INVALIDATION_GUEST_WRITE;
         // Two bytes at packet + 16 fall in the position of corner 1, which is enough to hit this
         // template and no other.
         e.address = packet_of(2) + 16;
         e.length = 2;
         e.flags[5] = 1;
         const od_render_invalidation_fanout fanout = {&kServices, nullptr, nullptr, {}};
         od_render_field_sprite_handle_invalidation(&e, &fanout);
         EXPECT_TRUE(od_render_field_sprite_has_template(packet_of(2)));
         // A token serial of 0 marks a zeroed proof: the template is still found, but it can no
         // longer resolve.
         EXPECT_EQ(field_sprite::find(packet_of(2))->proof.token_serial, 0u);
         EXPECT_NE(field_sprite::find(packet_of(0))->proof.token_serial, 0u);
         e.classification = 0x400;
         od_render_field_sprite_handle_invalidation(&e, &fanout);
         EXPECT_FALSE(od_render_field_sprite_has_template(packet_of(0))) << "bit 10 empties the store";
       }},
      {"the store's last template refused with capacity 0",
       [](FieldSprite& t) {
         // The two runs use different buffers and so need six different packets. With room for
         // five, the third sprite of the second run is the one refused.
         field_sprite::set_store_limit(5);
         EXPECT_EQ(od_render_field_sprite_available_template_capacity(), 5u);
         t.run(1, 160, 120, 4096, 0);
         t.run(1, 160, 120, 4096, 1);
         EXPECT_EQ(od_render_field_sprite_available_template_capacity(), 0u);
         EXPECT_EQ(t.diag().first_block_reason, OD_FIELD_SPRITE_BLOCK_STORE);
         EXPECT_FALSE(od_render_field_sprite_has_template(packet_of(2, 1)));
       }},
      {"class 10 publishes neutral colours even in shadow mode and compares nothing",
       [](FieldSprite& t) {
         t.mode = 1;
         // The wrapped scope function returns this flag. The return address below counts as class
         // 10 only while it is true.
         g_descriptor_scope = true;
         t.call(1, 160, 120, 4096, 0, 0x801D3E70u);
         t.site(kEntry, kEntryWord);
         t.site(kCheck, kCheckWord);  // no packets written: nothing to compare
         ASSERT_EQ(g_fake.published.size(), 3u);
         for (const OverlayFt4PublishRecord& r : g_fake.published) {
           EXPECT_EQ(r.kind, 10);
           EXPECT_EQ(r.class10, 1u);
           EXPECT_EQ(r.material_set, 1);
           // The key joins a fixed upper half with the low 16 bits of the packet address, so the
           // three sprites of a call stay apart.
           EXPECT_EQ(r.source_key, 0x2E3D0000u | (r.packet_address & 0xFFFF));
           EXPECT_EQ(r.primitive.triangles[0].vertices[0].g, 0x80);
           EXPECT_EQ(r.primitive.triangles[1].vertices[2].r, 0x80);
           EXPECT_EQ(r.primitive.material.semi_transparent, 1);
           EXPECT_EQ(r.primitive.material.raw_texture, 0);
         }
         // Neither counter may move: the packets hold nothing useful here, and a comparison would
         // have raised one of them.
         EXPECT_EQ(t.diag().templates_differed + t.diag().templates_matched, 0u);
         g_descriptor_scope = false;
         t.call(1, 160, 120, 4096, 0, 0x801D3E70u);
         t.site(kEntry, kEntryWord);
         t.site(kCheck, kCheckWord);
         EXPECT_EQ(g_fake.published.size(), 3u) << "outside the scope the caller is a plain one";
         // The sum is tested because no packets were written. It shows that three comparisons took
         // place, whatever their outcome.
         EXPECT_EQ(t.diag().templates_differed + t.diag().templates_matched, 3u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework builds the fixture once for the whole test, so each case tears it down and
    // sets it up by hand. The framework's own TearDown then pairs with the last SetUp.
    TearDown();
    SetUp();
    c.check(*this);
  }
}

// ---- Block reasons -------------------------------------------------------------

TEST_F(FieldSprite, EveryBlockReasonIsReached) {
  // The reason is the number the producer must report as its first block. Each case calls for
  // exactly one block and a disarmed producer afterwards.
  struct Case {
    uint32_t reason;
    std::function<void(FieldSprite&)> provoke;
  };
  const Case cases[] = {
      {1, [](FieldSprite& t) {
         // The second entry arrives while the first call is still armed, with no check site in
         // between.
         t.site(kEntry, kEntryWord);
         t.site(kEntry, kEntryWord);
       }},
      {2, [](FieldSprite& t) {
         // The bank starts 16 bytes below the end of the 32-bit address space, so looking up set 8
         // runs past that end.
         t.image.set("a0", 0xFFFFFFF0u);
         t.image.set("a1", 8);
         t.site(kEntry, kEntryWord);
       }},
      {3, [](FieldSprite& t) {
         field_sprite::set_builder_limit(2);  // set 1 has three sprites
         t.site(kEntry, kEntryWord);
       }},
      {4, [](FieldSprite& t) {
         t.put_set({{0, 0, 16, 16, 0, 0, 3}});  // depth 3 is not drawable
         t.call(0, 160, 120, 4096, 0);
         t.site(kEntry, kEntryWord);
       }},
      {5, [](FieldSprite& t) {
         g_fake.stage = false;
         t.run(1);
         // A stage error is reported on a base of 1000, whereas a refused publish uses 200, so the
         // number tells which service failed.
         EXPECT_EQ(t.diag().latest_error, 1000u + 7);
       }},
      {6, [](FieldSprite& t) {
         t.site(kEntry, kEntryWord);
         // The capture at the entry needs halfword loads too, so the function is taken away only
         // once the entry has succeeded.
         t.image.remove(MemoryFunction::kLoad16);
         t.site(kCheck, kCheckWord);
         // All cases share one image object, so the load is put back to keep the removal out of
         // the cases that follow.
         t.image.restore(MemoryFunction::kLoad16);
       }},
      {7, [](FieldSprite& t) {
         t.site(kEntry, kEntryWord);
         // The code is invalidated between the entry and the check, when the captured call is
         // still waiting to be compared.
         od_render_field_sprite_invalidate_code(true, false, &kServices);
       }},
      {8, [](FieldSprite& t) {
         t.site(kEntry, kEntryWord);
         // The packets are written one pixel to the right of the captured call. Shadow mode would
         // only count this difference, but in cutover it blocks.
         write_packets(t.image, t.sets[1], 161, 120, 4096, 0);
         t.site(kCheck, kCheckWord);
       }},
      {9, [](FieldSprite& t) {
         // Room for two templates is one too few for set 1. Reason 3 above comes from the
         // builder's own limit, before the store is reached.
         field_sprite::set_store_limit(2);
         t.run(1);
       }},
      {10, [](FieldSprite& t) {
         t.site(kEntry, kEntryWord);
         // Validation is refused after a good capture, so the failure belongs to the check and not
         // to the entry.
         g_fake.validate = false;
         t.site(kCheck, kCheckWord);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TearDown();
    SetUp();
    c.provoke(*this);
    EXPECT_EQ(diag().first_block_reason, c.reason);
    EXPECT_EQ(diag().blocked, 1);
    EXPECT_EQ(diag().armed, 0);
  }
}

// After five calls the four slots count 2, 1, 1 and 1. The sixth call brings a fifth caller, finds
// no slot, takes one off each count and is not stored itself.
TEST_F(FieldSprite, CallerSketchKeepsFourSlotsAndAgesThemWhenFull) {
  // No packets are written in this test. In cutover the first mismatch would block, while shadow
  // mode lets each later entry run.
  mode = 1;
  const uint32_t callers[] = {0x80010000u, 0x80010100u, 0x80010000u, 0x80010200u, 0x80010300u, 0x80010400u};
  for (uint32_t ra : callers) {
    call(0, 0, 0, 4096, 0, ra);
    site(kEntry, kEntryWord);
    site(kCheck, kCheckWord);
  }
  FieldSpriteDiagnostics d = diag();
  // The entry count and the latest return address cover the sixth call as well, although it got no
  // slot.
  EXPECT_EQ(d.entries, 6u);
  EXPECT_EQ(d.latest_return_address, 0x80010400u);
  const uint32_t addresses[4] = {0x80010000u, 0x80010100u, 0x80010200u, 0x80010300u};
  const uint64_t counts[4] = {1, 0, 0, 0};  // the fifth caller aged every slot by one
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.caller_addresses[i], addresses[i]) << i;
    EXPECT_EQ(d.caller_counts[i], counts[i]) << i;
  }
  // Slots 1, 2 and 3 are all at 0 now. The new caller takes the first of them, and slot 0 keeps
  // its remaining count.
  call(0, 0, 0, 4096, 0, 0x80010500u);
  site(kEntry, kEntryWord);
  EXPECT_EQ(diag().caller_addresses[1], 0x80010500u) << "a slot whose count fell to 0 is free again";
}

// ---- Cutover -------------------------------------------------------------------

TEST_F(FieldSprite, CutoverStagesPlainSpritesAndResolvesFromTheCache) {
  run(1, 160, 120, 4096, 1);
  ASSERT_EQ(g_fake.staged.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    const Fake::Staged& s = g_fake.staged[i];
    EXPECT_EQ(s.packet, packet_of(i, 1));
    // The key takes the packet's word-aligned offset within 2 MiB of RAM, so the segment bits of
    // the address play no part.
    EXPECT_EQ(s.key, 0x53000000u | (packet_of(i, 1) & 0x1FFFFCu));
    // The base comes from kPackets even though buffer 1 is drawn. Base and index therefore name
    // the same sprite in both buffers, and the resolved draw carries them as its interpolation
    // identity.
    EXPECT_EQ(s.base, kPackets & 0x1FFFFFFFu);
    EXPECT_EQ(s.index, i);
    EXPECT_EQ(s.item.primitive.reserved, OD_FIELD_SPRITE_CLASS_WORD);
  }
  FieldSpriteDiagnostics d = diag();
  EXPECT_EQ(d.cutover_calls, 1u);
  EXPECT_EQ(d.primitives_staged, 3u);
  EXPECT_EQ(d.templates_stored, 3u);
  // A hint and the two watches per template.
  EXPECT_EQ(g_fake.hints.size(), 3u);
  // The hint points past the 4-byte tag, at the command word, which is also the address a resolve
  // request carries.
  EXPECT_EQ(g_fake.hints[0], packet_of(0, 1) + 4);
  ASSERT_EQ(g_fake.watches.size(), 6u);
  // The first watch covers the nine command words, packet bytes 4 to 39. The second has the
  // 28-byte size of a set entry.
  EXPECT_EQ(g_fake.watches[0], std::make_pair(packet_of(0, 1) + 4, 36u));
  EXPECT_EQ(g_fake.watches[1].second, 28u);

  GpuSemanticDraw first, again;
  ASSERT_TRUE(resolve(packet_of(1, 1), &first));
  ASSERT_TRUE(resolve(packet_of(1, 1), &again));
  // The second resolve must give the same bytes as the first, so the whole draw is compared and
  // not chosen fields.
  EXPECT_EQ(std::memcmp(&first, &again, sizeof first), 0);
  // Draw positions are 16.16 fixed point, so the shift leaves whole pixels: the call's 160 plus
  // the sprite's offset 4.
  EXPECT_EQ(first.triangles[0].v[0].x >> 16, 160 + 4);
  EXPECT_EQ(first.triangles[0].v[0].y >> 16, 120 + 4 + 8) << "mirrored vertically: corner 0 at the bottom";
  EXPECT_EQ(diag().resolves, 2u);
  EXPECT_EQ(first.interpolation_scene, g_fake.generation);
  EXPECT_EQ(first.interpolation_id, kPackets & 0x1FFFFFFFu);
  EXPECT_EQ(first.interpolation_index, 1u);
  EXPECT_EQ(first.interpolation_identity_set, 1);

  struct Miss {
    const char* what;
    std::function<void()> before;
    uint32_t packet;
  } misses[] = {
      {"no template", nullptr, packet_of(5, 1)},
      {"binding refused", [] { g_fake.binding = false; }, packet_of(0, 1)},
      {"proof refused", [] { g_fake.validate = false; }, packet_of(0, 1)},
  };
  for (const Miss& m : misses) {
    // Both answers are restored before each miss, so that every refusal has a single cause.
    g_fake.binding = g_fake.validate = true;
    if (m.before) m.before();
    GpuSemanticDraw out;
    EXPECT_FALSE(resolve(m.packet, &out)) << m.what;
  }
  g_fake.binding = g_fake.validate = true;
  GuestRenderNativeStreamMissRequest request{};
  // The request names the packet by its physical address plus 4, whereas the templates are looked
  // up by the guest address.
  request.command_id = (packet_of(0, 1) & 0x1FFFFFFFu) + 4;
  GpuSemanticDraw out;
  EXPECT_FALSE(od_render_field_sprite_resolve(&request, &out, 1, &kServices)) << "only in cutover mode";
  ASSERT_TRUE(od_render_field_sprite_resolve(&request, &out, 2, &kServices));
  // The low 32 bits still name a packet with a template. A resolver that cut the id down to 32
  // bits would wrongly find it.
  request.command_id += 1ull << 32;
  EXPECT_FALSE(od_render_field_sprite_resolve(&request, &out, 2, &kServices)) << "an address above 4 GiB";
}

// The return address alone turns a sprite call into an overlay one: the same set and position are
// published as kind 4 or 5, and nothing is staged.
TEST_F(FieldSprite, OverlayCallersPublishInsteadOfStaging) {
  for (uint32_t ra : {0x801E855Cu, 0x801E8A98u}) {
    g_fake = Fake{};
    call(1, 160, 120, 4096, 0, ra);
    run(1);
    EXPECT_EQ(g_fake.staged.size(), 0u);
    ASSERT_EQ(g_fake.published.size(), 3u);
    const OverlayFt4PublishRecord& r = g_fake.published[2];
    EXPECT_EQ(r.kind, ra == 0x801E855Cu ? 4 : 5);
    EXPECT_EQ(r.source_key, 0x2E580000u | (packet_of(2) & 0xFFFF));
    EXPECT_EQ(r.sprite_index, 2u);
    EXPECT_EQ(r.material_set, 0);
    EXPECT_EQ(r.class10, 0u);
    EXPECT_NE(r.primitive.reserved, OD_FIELD_SPRITE_CLASS_WORD) << "only plain sprites take the class word";
  }
  EXPECT_EQ(diag().cutover_calls, 0u) << "publishes count as no staging";
  // A refused publish blocks the producer on this path. On the native path the same refusal makes
  // the return site stage the sprite itself.
  g_fake.publish = false;
  run(1);
  EXPECT_EQ(diag().latest_error, 200u + 3);
  EXPECT_EQ(diag().first_block_reason, OD_FIELD_SPRITE_BLOCK_STAGE);
}

// A failed draw resolution leaves no template behind and is counted with its error, but the
// producer stays usable for the next call.
TEST_F(FieldSprite, DrawResolutionFailureEndsTheCallWithoutBlocking) {
  g_fake.resolved = false;
  run(1);
  EXPECT_EQ(diag().draw_resolution_failures, 1u);
  EXPECT_EQ(diag().latest_error, 1530u);
  EXPECT_EQ(diag().blocked, 0);
  EXPECT_FALSE(od_render_field_sprite_has_template(packet_of(0)));
}

TEST_F(FieldSprite, OverlayMoveRewritesATemplatesPositions) {
  run(1);
  const uint32_t p = packet_of(1);
  // The move sites take the packet's address from v1, so it must be set before the begin site
  // runs.
  image.set("v1", p);
  site(kMoveBegin, kMoveBeginWord);
  // The one addition moves x by 3 in the low half and y by 7 in the high half. The coordinates are
  // positive and small, so nothing carries from x into y.
  for (uint32_t k = 0; k < 4; ++k) image.put32(p + 8 + 8 * k, image.get32(p + 8 + 8 * k) + (7u << 16) + 3u);
  site(kMoveFinish, kMoveFinishWord);
  GpuSemanticDraw draw;
  ASSERT_TRUE(resolve(p, &draw));
  // Sprite 1 had corner 0 at 164, 132 before the move, so the draw must now show 167, 139.
  EXPECT_EQ(draw.triangles[0].v[0].x >> 16, 164 + 3);
  EXPECT_EQ(draw.triangles[0].v[0].y >> 16, 132 + 7);
  EXPECT_EQ(draw.triangles[1].v[2].x >> 16, 164 + 8 + 3);
  EXPECT_EQ(field_sprite::find(p)->expected_xy[3], image.get32(p + 32));

  // A changed texel stops the move: the template stays where it was.
  site(kMoveBegin, kMoveBeginWord);
  for (uint32_t k = 0; k < 4; ++k) image.put32(p + 8 + 8 * k, image.get32(p + 8 + 8 * k) + 1u);
  // Only the texel of corner 0 changes here, along with a move that would be accepted on its own.
  image.put16(p + 12, uint16_t(image.get16(p + 12) + 1));
  site(kMoveFinish, kMoveFinishWord);
  // The resolve still succeeds after the rejected move and must give the position of the first
  // one.
  ASSERT_TRUE(resolve(p, &draw));
  EXPECT_EQ(draw.triangles[0].v[0].x >> 16, 164 + 3);
}

// Three groups are stored: two resident templates with good proofs, three with another proof kind,
// and one resident template whose serial is 0. The candidate change may leave only the first
// group.
TEST_F(FieldSprite, RetainKeepsOnlyValidResidentTemplates) {
  g_fake.proof_kind = OD_RENDER_PROOF_RESIDENT;
  run(0);
  g_fake.proof_kind = OD_RENDER_PROOF_AUTHORITY;
  run(1, 160, 120, 4096, 1);
  FieldSpriteTemplateSource source{};
  source.primitive = field_sprite::find(packet_of(0))->primitive;
  source.proof.kind = OD_RENDER_PROOF_RESIDENT;
  source.proof.token_serial = 0;  // refused by validation
  source.packet_address = 0x80140000u;
  ASSERT_TRUE(od_render_field_sprite_capture_template(&source, &kServices));
  // The source names no set entry, so the template made from it keeps the address 0.
  EXPECT_EQ(field_sprite::find(0x80140000u)->entry_address, 0u);
  EXPECT_EQ(field_sprite::find(0x80140000u)->primitive.reserved, OD_FIELD_SPRITE_CLASS_WORD);
  // Clearing the earlier hints makes sure that those compared below come from the retain step,
  // which sends them again for the kept templates.
  g_fake.hints.clear();

  od_render_invalidation_event e{};
  e.kind = OD_INVALIDATION_CANDIDATE_CHANGE;
  const od_render_invalidation_fanout fanout = {&kServices, nullptr, nullptr, {}};
  od_render_field_sprite_handle_invalidation(&e, &fanout);
  EXPECT_TRUE(od_render_field_sprite_has_template(packet_of(0)));
  EXPECT_TRUE(od_render_field_sprite_has_template(packet_of(1)));
  EXPECT_FALSE(od_render_field_sprite_has_template(packet_of(0, 1)));
  EXPECT_FALSE(od_render_field_sprite_has_template(0x80140000u));
  EXPECT_EQ(diag().published_templates, 2u);
  EXPECT_EQ(g_fake.hints, (std::vector<uint32_t>{packet_of(0) + 4, packet_of(1) + 4}));
  // The covered range is rebuilt from the kept ones.
  od_render_field_sprite_invalidate_overlapping(packet_of(1) + 30, 2);
  // The write at packet + 30 touches the last bytes of corner 2's texel word. If the kept
  // templates were left out of the rebuilt range, this write would be missed.
  EXPECT_EQ(field_sprite::find(packet_of(1))->proof.token_serial, 0u);
}

TEST_F(FieldSprite, InvalidationKindsEmptyOrResetTheFamily) {
  // Kinds 0 and 1 drop the templates and keep the counters, kind 5 leaves both alone, and kind 6
  // clears both.
  struct Case {
    uint32_t kind;
    bool kept, diagnostics_kept;
  } cases[] = {{0, false, true}, {1, false, true}, {5, true, true}, {6, false, false}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    run(1);
    od_render_invalidation_event e{};
    e.kind = c.kind;
    // These kinds need no services, so the handler has to cope with a null fanout.
    od_render_field_sprite_handle_invalidation(&e, nullptr);
    EXPECT_EQ(od_render_field_sprite_has_template(packet_of(0)), c.kept) << c.kind;
    EXPECT_EQ(diag().templates_stored != 0, c.diagnostics_kept) << c.kind;
  }
}

// ---- The native path -------------------------------------------------------------

class FieldSpriteNative : public FieldSprite {
 public:
  // The real submission is given fake services before native work is switched on, and both come
  // after the base fixture is ready.
  void SetUp() override {
    FieldSprite::SetUp();
    submission_test::install_fake_services();
    od_render_submission_set_native_work_mode(true);
  }
  // Undoes SetUp in reverse order. The work mode lives outside the fixture, so leaving it on would
  // send later tests down the native path.
  void TearDown() override {
    od_render_submission_set_native_work_mode(false);
    od_render_submission_reset();
    od_render_submission_configure(nullptr);
    FieldSprite::TearDown();
  }
};

// The entry arms and captures, the check site does nothing, and the return commits. Draws appear
// in the submission only after that last step.
TEST_F(FieldSpriteNative, EntryCapturesAndTheReturnStagesPreSceneItems) {
  EXPECT_TRUE(site(kEntry, kEntryWord));
  EXPECT_EQ(diag().armed, 1);
  EXPECT_TRUE(site(kCheck, kCheckWord)) << "the check site stands aside in native work";
  EXPECT_EQ(diag().templates_checked, 0u);
  EXPECT_TRUE(site(kReturn, kReturnWord));
  EXPECT_EQ(diag().armed, 0);
  EXPECT_EQ(od_render_submission_command_draw_count(), 3u);
  GpuSemanticDraw draw;
  ASSERT_TRUE(od_render_submission_command_draw_find((packet_of(2) & 0x1FFFFCu) + 4, &draw, nullptr));
  // Sprite 2 has offset -3 and width 12, so its mirrored corner 0 lies at 160 - 3 + 12 = 169.
  EXPECT_EQ(draw.triangles[0].v[0].x >> 16, 160 - 3 + 12) << "mirrored: corner 0 on the right";
  const FieldSpriteTemplate* t = field_sprite::find(packet_of(2));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->expected_clut, od_render_field_sprite_clut(32, 482));
  // It is mirrored vertically too: corner 0 is at the bottom, 120 + 5 + 12 = 137.
  EXPECT_EQ(t->expected_xy[0], uint32_t(160 - 3 + 12) | uint32_t(120 + 5 + 12) << 16);
}

TEST_F(FieldSpriteNative, CaptureAndCommitRefusals) {
  // The member between is listed first but runs last: before changes the state the entry captures,
  // and between changes what the return finds.
  struct Case {
    const char* what;
    std::function<void(FieldSpriteNative&)> between;  // after the entry
    std::function<void(FieldSpriteNative&)> before;   // before the entry
    uint32_t staged;
  };
  // The first case shows that the untouched sequence stages three, so the zeros come from the one
  // change in each row. The depth lies 16 bytes into the first entry of set 1, which starts at
  // bank + 70 with 4 header bytes. The last stack address lies 3 MiB into the segment, beyond the
  // 2 MiB of RAM.
  const Case cases[] = {
      {"as the game runs", nullptr, nullptr, 3},
      {"another sp at the return", [](FieldSpriteNative& t) { t.image.set("sp", kSp + 8); }, nullptr, 0},
      {"another ra at the return", [](FieldSpriteNative& t) { t.image.set("ra", kRa + 8); }, nullptr, 0},
      {"proof no longer valid", [](FieldSpriteNative&) { g_fake.validate = false; }, nullptr, 0},
      {"set index past the bank's count", nullptr, [](FieldSpriteNative& t) { t.image.set("a1", 2); }, 0},
      {"buffer index 2", nullptr, [](FieldSpriteNative& t) { t.image.set("a3", 2); }, 0},
      {"proof refused", nullptr, [](FieldSpriteNative&) { g_fake.issue = false; }, 0},
      {"colour depth 3", nullptr,
       [](FieldSpriteNative& t) { t.image.put16(kBank + 70 + 4 + 16, 3); }, 0},
      {"stack outside RAM", nullptr, [](FieldSpriteNative& t) { t.image.set("sp", 0x80300000u); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.before) c.before(*this);
    site(kEntry, kEntryWord);
    if (c.between) c.between(*this);
    site(kReturn, kReturnWord);
    EXPECT_EQ(od_render_submission_command_draw_count(), c.staged);
    // A refusal must still disarm the call, or the next entry would count as a second one.
    EXPECT_EQ(diag().armed, 0);
  }
}

// A sprite handed over to the overlay FT4 family is drawn by its
// add-primitive cutover only: the return stages it only when the family
// refused it.
TEST_F(FieldSpriteNative, HandedOverSpritesAreNotStagedTwice) {
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted);
    TearDown();
    SetUp();
    g_fake.publish = accepted;
    call(1, 160, 120, 4096, 0, 0x801E855Cu);  // a class-4 caller
    site(kEntry, kEntryWord);
    site(kReturn, kReturnWord);
    EXPECT_EQ(g_fake.published.size(), accepted ? 3u : 0u);
    // The three sprites end up with exactly one owner: the overlay family if it took them,
    // otherwise the submission.
    EXPECT_EQ(od_render_submission_command_draw_count(), accepted ? 0u : 3u);
    EXPECT_TRUE(od_render_field_sprite_has_template(packet_of(0)));
  }
}

// With the real overlay FT4 family: the handed-over sprite is drawn by its
// add-primitive cutover once the game stores its brightness; without that
// store the cutover refuses it (code 9) and the guest's packet is drawn.
TEST_F(FieldSpriteNative, AHandedOverSpriteIsStagedByTheOverlayOnceItsMaterialIsStored) {
  // These are the fixture's own services except for the publish, which goes to the real overlay
  // family, so the record has to pass that family's own checks.
  static const FieldSpriteServices to_overlay = {
      &kProof, f_stage, f_resolution,
      [](const OverlayFt4PublishRecord* r, uint32_t* error) {
        return od_render_overlay_ft4_publish_field_sprite(r, &overlay_ft4_test::kServices, error);
      },
      f_hint, f_watch, f_generation};
  for (const bool lit : {true, false}) {
    SCOPED_TRACE(lit);
    TearDown();
    SetUp();
    // The overlay family keeps state of its own, which the fixture's SetUp is not relied on to
    // clear between the lit and the unlit round.
    od_render_overlay_ft4_reset();
    overlay_ft4_test::g_fake = overlay_ft4_test::Fake{};
    call(1, 160, 120, 4096, 0, 0x801E855Cu);  // a class-4 caller
    // The sites are called directly because site() would pass the fixture's recording services
    // instead of this table.
    od_render_field_sprite_observe(&image.context(), kEntry, kEntryWord, 2, false, &to_overlay);
    od_render_field_sprite_observe(&image.context(), kReturn, kReturnWord, 2, false, &to_overlay);
    EXPECT_EQ(od_render_submission_command_draw_count(), 0u) << "not pre-scene as well";
    if (lit) {
      // The material store takes the packet from v0 and the brightness from s2. Only sprite 0 gets
      // one, and it is the only sprite added below.
      image.set("v0", packet_of(0)), image.set("s2", 0x60);
      ASSERT_TRUE(od_render_overlay_ft4_observe_field_material(&image.context(), 0x801CEF58u, 0xA0520006u, 2,
                                                               &overlay_ft4_test::kServices));
    }
    // The arguments follow the library's add-primitive call: the ordering table entry in a0, the
    // packet in a1.
    image.set("a0", 0x80180000u), image.set("a1", packet_of(0));
    EXPECT_EQ(od_render_overlay_ft4_observe_add_prim(&image.context(), OD_OVERLAY_FT4_ADD_PRIM_PC,
                                                     OD_OVERLAY_FT4_ADD_PRIM_WORD, 2, &overlay_ft4_test::kServices),
              1u);
    // The add-primitive site answers 1 in both rounds, so only the staged list and the latest
    // failure show whether the sprite was taken.
    EXPECT_EQ(overlay_ft4_test::g_fake.staged.size(), lit ? 1u : 0u);
    OverlayFt4Diagnostics d;
    od_render_overlay_ft4_snapshot(&d);
    EXPECT_EQ(d.latest_failure, lit ? 0u : OD_OVERLAY_FT4_FAIL_NO_MATERIAL);
  }
  od_render_overlay_ft4_reset();
}

TEST_F(FieldSprite, SnapshotsCopyTheDiagnostics) {
  run(1);
  ModelPipelineSpriteSnapshot snapshot;
  // The fill makes bytes that the update leaves unwritten show up in the comparison, which would
  // not happen if they were already zero.
  std::memset(&snapshot, 0xA5, sizeof snapshot);
  od_render_field_sprite_diagnostics_update_snapshot(&snapshot);
  const FieldSpriteDiagnostics d = diag();
  EXPECT_EQ(std::memcmp(&snapshot.field_sprite, &d, sizeof d), 0);
  od_render_field_sprite_diagnostics_reset();
  EXPECT_EQ(diag().templates_stored, 0u);
  EXPECT_TRUE(od_render_field_sprite_has_template(packet_of(0))) << "templates outlive the diagnostics";
}

}  // namespace
