// Sprites on the battle producers' guest image: the test plays the sprite
// drawing routine (begin, each part's geometry and material seams with the
// packet it writes, end) and checks the items, sources, cards and aborts.
// The quads come from the real sprite builder and UV mapping: the camera
// faces the corners at their own depth, so a corner (x, y) lands on the
// screen at (x, y).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "battle/battle_fixture.h"
#include "game/authority/invalidation/invalidation_event.h"
#include "game/native_render/submission/render_submission.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/sprites.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/devices/gte/gte.h"

using battle_test::BattleTest;

namespace {

constexpr uint32_t kObject = 0x80120000u, kFrame = 0x80120100u, kTable = 0x80120200u;
constexpr uint32_t kPackets = 0x80128000u, kCorners = 0x8004FB98u;
constexpr uint32_t kCommand = 0x2C808080u;

class Sprites : public BattleTest {
 public:
  ModelPipelineServices family{};
  static bool accept(const SubmissionPrimitive*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) { return true; }
  static bool stage(const SubmissionPrimitive*) { return true; }

  void SetUp() override {
    BattleTest::SetUp();
    od_render_model_sprite_pipeline_reset(nullptr);
    od_render_model_repository_clear_ft4_sources();
    family = ModelPipelineServices{};
    family.proof = od_render_producer_proof_services_table();
    family.stage_standalone_primitive_with_detail = accept;
    family.pre_scene_stage = stage;
    image.put32(kObject + 32, kFrame);
    image.put32(kFrame + 48, kTable);
    parts(3);
    for (uint32_t i = 0; i < 63; ++i) {
      const uint32_t p = kTable + 24 * i;
      image.put32(p + 4, 0x08100000u | i);  // u = i, v = 0, w = 16, h = 8
      image.put16(p + 10, 0x0015);
      image.put16(p + 12, 0x7800);
      image.put32(p + 16, kCommand);
    }
    // No rotation, z 1000 ahead, H 1000, the screen's origin at (0, 0).
    PsxCpuContext& ctx = image.context();
    for (uint32_t r = 0; r < 5; ++r) gte_write_ctrl(&ctx, r, r % 2 ? 0 : 4096);
    for (uint32_t r : {5u, 6u, 24u, 25u}) gte_write_ctrl(&ctx, r, 0);
    gte_write_ctrl(&ctx, 7, 1000);
    gte_write_ctrl(&ctx, 26, 1000);
    corners(100, 80, 120, 100, 0);
  }
  // The guest's corner buffer as the routine leaves it, around the quad:
  // (left, top), (right, top), (right, bottom), (left, bottom).
  void corners(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t z) {
    const int16_t xy[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (uint32_t k = 0; k < 4; ++k) {
      image.put32(kCorners + 8 * k, uint32_t(uint16_t(xy[k][0])) | uint32_t(uint16_t(xy[k][1])) << 16);
      image.put32(kCorners + 8 * k + 4, uint32_t(uint16_t(z)));
    }
  }
  void TearDown() override {
    od_render_model_sprite_pipeline_reset(nullptr);
    BattleTest::TearDown();
  }
  void parts(uint32_t n) { image.put32(kObject + 64, n << 2); }

  void begin(uint32_t kind, uint32_t mode = 2) {
    image.context().gpr[4] = kObject;
    od_render_model_sprite_pipeline_sprite_begin(&image.context(), kind, mode);
  }
  // Part i drawn into packet slot n: geometry seam, the guest's packet, the
  // material seam.
  void draw(uint32_t i, uint32_t n, uint32_t part_offset = 0, uint32_t mode = 2) {
    PsxCpuContext& c = image.context();
    const uint32_t packet = kPackets + 40 * n;
    c.gpr[20] = kObject, c.gpr[18] = kCorners, c.gpr[19] = kTable + 24 * i + part_offset, c.gpr[16] = packet;
    // The packet's corners in its own order: top left, top right, bottom
    // left, bottom right.
    const uint32_t from[4] = {0, 1, 3, 2};
    for (uint32_t k = 0; k < 4; ++k) image.put32(packet + 8 + 8 * k, image.get32(kCorners + 8 * from[k]));
    od_render_model_sprite_pipeline_sprite_geometry_seam(&c, mode, &family);
    image.put32(packet + 4, kCommand);
    // The part's 16 by 8 texels from (i, 0).
    const uint8_t u = uint8_t(i), uv[8] = {u, 0, uint8_t(u + 15), 0, u, 7, uint8_t(u + 15), 7};
    for (uint32_t k = 0; k < 4; ++k) {
      const uint16_t high = k == 0 ? 0x7800 : k == 1 ? 0x0015 : 0;
      image.put32(packet + 12 + 8 * k, uint32_t(uv[2 * k] | uv[2 * k + 1] << 8) | uint32_t(high) << 16);
    }
    od_render_model_sprite_pipeline_sprite_material_seam(&c, mode, &family);
  }
};

TEST_F(Sprites, AnEmptySpriteStaysInactive) {
  parts(0);
  image.put32(kObject + 64, 0x03);  // only bits 0 and 1
  begin(0);
  EXPECT_FALSE(model_pipeline::sprite_active());
  EXPECT_EQ(model_pipeline::sprite_counters().empty, 1u);
  EXPECT_EQ(model_pipeline::sprite_first_abort(), 0u);
}

TEST_F(Sprites, EndKindsAndStoredSources) {
  begin(1);
  for (uint32_t i = 0; i < 3; ++i) draw(i, i);
  EXPECT_EQ(model_pipeline::sprite_item_count(), 3u);
  od_render_model_sprite_pipeline_sprite_end(1, 2, &family);  // ignored after a begin of kind 1
  EXPECT_TRUE(model_pipeline::sprite_active());
  od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
  EXPECT_FALSE(model_pipeline::sprite_active());
  EXPECT_EQ(od_render_model_repository_ft4_source_count(), 3u);
  const ModelFt4Source* s = od_render_model_repository_find_ft4_source((kPackets & 0x1FFFFFFFu) + 40 + 4);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->producer_identity, kObject & 0x1FFFFFFFu);
  EXPECT_EQ(s->identity_index, ((kTable + 24) & 0x1FFFFFFEu) | 1u);
  EXPECT_EQ(s->command, 0x2C);
}

// The built quad's corners in the packet's order, each with its screen
// position and texel: the routine's corner buffer goes round the quad, the
// packet reads it in rows.
TEST_F(Sprites, TheQuadTakesTheCornersInThePacketsOrder) {
  begin(0);
  draw(2, 0);
  od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
  const ModelFt4Source* s = od_render_model_repository_find_ft4_source((kPackets & 0x1FFFFFFFu) + 4);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->primitive.triangle_count, 2u);
  const struct {
    int32_t x, y;
    uint8_t u, v;
  } corners[4] = {{100, 80, 2, 0}, {120, 80, 17, 0}, {100, 100, 2, 7}, {120, 100, 17, 7}};
  // Quad corners 0, 1, 2 are the first triangle's, corner 3 the second's last.
  const RenderVertex* built[4] = {&s->primitive.triangles[0].vertices[0], &s->primitive.triangles[0].vertices[1],
                                  &s->primitive.triangles[0].vertices[2], &s->primitive.triangles[1].vertices[2]};
  for (uint32_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(built[k]->x, corners[k].x << 16);
    EXPECT_EQ(built[k]->y, corners[k].y << 16);
    EXPECT_EQ(built[k]->u, corners[k].u << 16);
    EXPECT_EQ(built[k]->v, corners[k].v << 16);
  }
}

TEST_F(Sprites, TheSixtyFifthPartAborts) {
  parts(63);
  begin(0);
  for (uint32_t n = 0; n < 64; ++n) draw(n % 63, n);
  EXPECT_EQ(model_pipeline::sprite_item_count(), 64u);
  draw(0, 64);
  EXPECT_FALSE(model_pipeline::sprite_active());
  EXPECT_EQ(model_pipeline::sprite_first_abort(), 88u);
}

TEST_F(Sprites, CardsKeepTheLastSixtyFour) {
  parts(35);
  for (uint32_t sprite = 0; sprite < 2; ++sprite) {
    begin(0);
    for (uint32_t i = 0; i < 35; ++i) draw(i, i);
    od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
  }
  std::vector<ModelSpriteCard> cards(100);
  ASSERT_EQ(od_render_model_sprite_pipeline_cards(cards.data(), 100), 64u);
  EXPECT_EQ(cards[0].sequence, 7u);
  EXPECT_EQ(cards[63].sequence, 70u);
  EXPECT_EQ(cards[63].part, kTable + 24 * 34);
  EXPECT_EQ(cards[0].x[1], 120 << 16);
  EXPECT_EQ(od_render_model_sprite_pipeline_cards(cards.data(), 2), 2u);
  EXPECT_EQ(cards[0].sequence, 69u);
  EXPECT_EQ(od_render_model_sprite_pipeline_cards(nullptr, 2), 0u);
}

TEST_F(Sprites, SeamFailures) {
  struct Case {
    const char* name;
    uint32_t reason;
  };
  const Case cases[] = {{"s3 twelve bytes into a part record", 86}, {"a mismatching material, then end", 89},
                        {"end with the geometry pending", 85}, {"begin while active", 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    begin(0);
    if (c.reason == 86) draw(0, 0, 12);
    if (c.reason == 89) {
      draw(0, 0);
      image.context().gpr[19] = kTable + 24;
      od_render_model_sprite_pipeline_sprite_geometry_seam(&image.context(), 2, &family);
      image.put32(kPackets + 40 + 4, 0x2D808080u);  // the guest drew it raw
      od_render_model_sprite_pipeline_sprite_material_seam(&image.context(), 2, &family);
      EXPECT_EQ(model_pipeline::sprite_counters().inconsistent_materials, 1u);
      od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
    }
    if (c.reason == 85) {
      PsxCpuContext& ctx = image.context();
      ctx.gpr[20] = kObject, ctx.gpr[18] = kCorners, ctx.gpr[19] = kTable, ctx.gpr[16] = kPackets;
      od_render_model_sprite_pipeline_sprite_geometry_seam(&ctx, 2, &family);
      od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
    }
    if (c.reason == 80) begin(1);
    EXPECT_EQ(model_pipeline::sprite_first_abort(), c.reason);
    EXPECT_FALSE(model_pipeline::sprite_active());
    EXPECT_EQ(od_render_model_repository_ft4_source_count(), 0u);
  }
}

// Invalidation events reach the sprite side through the handler's sprite
// step: sprite code aborts it (87, latched: the next begin does nothing),
// sprite data (bit 10) and scene boundaries only clear it, and a write
// elsewhere or a candidate change leaves it drawing.
TEST_F(Sprites, InvalidationEvents) {
  struct Case {
    const char* name;
    uint32_t kind, flags;
    bool active;      // right after the event
    uint32_t reason;  // the first sprite abort
    bool begins;      // a later begin starts a sprite
  };
  const Case cases[] = {
      {"sprite code", 2, 0x100, false, 87, false},
      {"model and sprite code", 2, 0x180, false, 87, false},
      {"sprite data", 2, 0x400, false, 0, true},
      {"a write elsewhere", 2, 0, true, 0, true},
      {"a scene boundary", 1, 0, false, 0, true},
      {"a candidate change", 4, 0, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    begin(0);
    draw(0, 0);
    ASSERT_TRUE(model_pipeline::sprite_active());
    od_render_invalidation_event e{};
    e.kind = c.kind, e.address = 0x8001E400u, e.length = 4, e.classification = c.flags;
    od_render_model_sprite_pipeline_handle_invalidation(&e, nullptr);
    EXPECT_EQ(model_pipeline::sprite_active(), c.active);
    EXPECT_EQ(model_pipeline::sprite_first_abort(), c.reason);
    if (c.active) od_render_model_sprite_pipeline_clear_sprite();
    EXPECT_EQ(model_pipeline::sprite_item_count(), 0u);
    begin(0);
    EXPECT_EQ(model_pipeline::sprite_active(), c.begins);
  }
  // With nothing begun the code invalidation neither aborts nor latches.
  TearDown();
  SetUp();
  od_render_model_sprite_pipeline_invalidate_sprite_code();
  EXPECT_EQ(model_pipeline::sprite_first_abort(), 0u);
}

// The sprite block: begins, consistent and inconsistent materials, items,
// cards and the first abort, as the snapshot copies them.
TEST_F(Sprites, SnapshotCountsTheSideAsItRan) {
  begin(0);
  draw(0, 0);
  draw(1, 1);
  od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
  begin(0);
  draw(0, 2);
  image.context().gpr[19] = kTable + 24;
  od_render_model_sprite_pipeline_sprite_geometry_seam(&image.context(), 2, &family);
  image.put32(kPackets + 40 * 2 + 4, 0x2D808080u);
  od_render_model_sprite_pipeline_sprite_material_seam(&image.context(), 2, &family);
  od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
  ModelPipelineSpriteSnapshot snapshot;
  std::memset(&snapshot, 0xA5, sizeof snapshot);
  od_render_model_sprite_pipeline_sprite_snapshot(&snapshot);
  const ModelPipelineSpriteCounters& n = snapshot.sprites;
  EXPECT_EQ(n.begins, 2u);
  EXPECT_EQ(n.consistent_materials, 3u);
  EXPECT_EQ(n.inconsistent_materials, 1u);
  EXPECT_EQ(n.items, 2u);
  EXPECT_EQ(n.sprites, 1u);
  EXPECT_EQ(n.cards, 3u);
  EXPECT_EQ(n.first_abort_reason, 89u);
  EXPECT_EQ(n.aborted, 1);
  EXPECT_EQ(n.active, 0);
  EXPECT_EQ(n.last_object, kObject);
  EXPECT_EQ(snapshot.modulated_replay.total, 0u);
}

// The field caller's sprites (ra 0x8007622C) take their depths tilted by
// the camera's pitch. Worked by hand with H 200, OFY 120, TRY 100, no depth
// translation and a camera column (0, 4000, 3000), pitch 0.75: the corners
// at y -180 and -140, depth 400, project to screen y 120 + (-180 + 100) x
// 200 / 400 = 80 and 100. The one at screen y 80 has view y (80 - 120) x
// 400 / 200 = -80 and tilts to (-80 - 100) x 0.75 + 400 = 265; the one at
// y 100 to (-40 - 100) x 0.75 + 400 = 295. Another caller, or a camera
// looking too steeply (m11 below a quarter of the column), keeps the depth
// 400.
TEST_F(Sprites, TheFieldCallersDepthsFollowTheCameraPitch) {
  struct Case {
    const char* name;
    uint32_t ra;
    int16_t m11, m21;
    int32_t top, bottom;  // depths of the corners at y 80 and y 100
  };
  const Case cases[] = {
      {"the field caller", 0x8007622Cu, 4000, 3000, 265, 295},
      {"its KSEG1 form", 0xA007622Cu, 4000, 3000, 265, 295},
      {"another caller", 0x80076230u, 4000, 3000, 400, 400},
      {"a camera looking down steeply", 0x8007622Cu, 1000, 4000, 400, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    PsxCpuContext& ctx = image.context();
    gte_write_ctrl(&ctx, 26, 200);
    gte_write_ctrl(&ctx, 25, 120u << 16);
    gte_write_ctrl(&ctx, 6, 100);
    gte_write_ctrl(&ctx, 7, 0);
    corners(200, -180, 240, -140, 400);
    od_host_3d_configure_native_view(1, 0);  // the depths are the native projection's
    for (uint32_t i = 0; i < 9; ++i) image.put16(0x800AFA64u + 2 * i, 0);
    image.put16(0x800AFA64u + 8, uint16_t(c.m11));   // m11
    image.put16(0x800AFA64u + 14, uint16_t(c.m21));  // m21
    image.put16(0x800AFA64u, 4096);
    ctx.gpr[31] = c.ra;
    begin(0);
    draw(0, 0);
    od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
    const ModelFt4Source* s = od_render_model_repository_find_ft4_source((kPackets & 0x1FFFFFFFu) + 4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->primitive.triangles[0].vertices[0].native_depth_q12, c.top * 4096);
    EXPECT_EQ(s->primitive.triangles[0].vertices[2].native_depth_q12, c.bottom * 4096);
    EXPECT_EQ(s->primitive.triangles[1].vertices[2].native_depth_q12, c.bottom * 4096);
    od_host_3d_configure_native_view(0, 0);
  }
}

// The field caller's sprite publishes one motion record at its first part:
// every part's packet gets a motion command, its corners the owner's
// vertex numbers, and sprite end stages the items exactly under the
// record. A projection that changes between parts retires the record (and
// its commands); another caller publishes nothing.
TEST_F(Sprites, TheFieldCallersSpritesMoveWithOneRecord) {
  struct Case {
    const char* name;
    uint32_t ra;
    uint32_t moved;  // GTE control register changed before the second part (0: none)
    uint32_t records, commands, staged;
  };
  const Case cases[] = {
      {"the field caller", 0x8007622Cu, 0, 1, 2, 2},
      {"the projection changes", 0x8007622Cu, 5, 0, 0, 0},
      {"the screen offset changes", 0x8007622Cu, 24, 0, 0, 0},
      {"another caller", 0x80076230u, 0, 0, 0, 0},
  };
  // The authority proves the sprite motion routine (0x80075B44) and the
  // sprite routine.
  od_render_producer_proof_services proof = *od_render_producer_proof_services_table();
  proof.issue = [](uint32_t pc, od_render_producer_proof* out) {
    *out = od_render_producer_proof{};
    return pc == 0x80075B44u || pc == 0x8001E874u;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    family.proof = &proof;
    PsxCpuContext& ctx = image.context();
    ctx.gpr[31] = c.ra;
    const uint32_t before = od_render_submission_command_draw_count();
    begin(0);
    draw(0, 0);
    if (c.moved) gte_write_ctrl(&ctx, c.moved, 0x1234);
    draw(1, 1);
    MotionCommandTableStats commands{};
    motion_commands_stats(&commands);
    EXPECT_EQ(commands.live, c.commands);
    od_render_model_sprite_pipeline_sprite_end(0, 2, &family);
    MotionDiagnostics d{};
    od_render_motion_diagnostics(&d);
    EXPECT_EQ(d.live_records, c.records);
    EXPECT_EQ(od_render_submission_command_draw_count(), before + c.staged);
    EXPECT_EQ(model_pipeline::sprite_first_abort(), 0u);
    const ModelFt4Source* s = od_render_model_repository_find_ft4_source((kPackets & 0x1FFFFFFFu) + 40 + 4);
    ASSERT_NE(s, nullptr);
    const uint64_t owner = (kTable + 24) & 0x1FFFFFFEu;
    const uint64_t numbered = (owner * 4 + 3) << 32 | (kObject & 0x1FFFFFFFu);
    EXPECT_EQ(s->primitive.triangles[1].vertices[2].corner_identity == numbered, c.records == 1);
    od_render_motion_reset();
  }
}

}  // namespace
