// The native world models prepare on the world fixture's model scene: one
// model table entry with a flat textured quad, its group header, streams
// with marker words, vertex array and packet area, and packet templates as
// the repository would hold them. The camera sits at the origin looking
// down z; the model at z -1000 projects its vertex (x, y, 0) to
// (160 + x / 2, 120 + y / 2) (the model rotation at half scale, H 1000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "game/world_map/models/digests/world_models_state_step.h"
#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_models_guest.h"
#include "game/world_map/models/world_models_prepare.h"
#include "world_fixture.h"

namespace {

using world_fixture::write16;
using world_fixture::write32;

// The model scene's layout (its defaults) and a chain's links.
const world_fixture::ModelScene kScene;
const uint32_t kTable = kScene.table, kHeader = kScene.header, kVertices = kScene.vertices, kGroups = kScene.groups,
               kStream = kScene.stream, kPackets0 = kScene.packets[0], kRender = kScene.render,
               kOrdering = kScene.ot_base;
constexpr uint32_t kLinks = 0x80150000;

struct Fixture {
  world_fixture::ModelScene scene;
  std::map<uint32_t, std::vector<uint32_t>> templates;  // by packet address
  uint32_t refused_kind = 99;
  bool template_answer = true;
  uint64_t token = 77;

  WorldModelsSource source{};
  WorldModelsReader reader{};
  WorldModelEntry entries[4];
  WorldModelSubTransform subs[8];
  WorldModelEntryArrays entry_arrays{};
  WorldModelTemplate model_templates[4];
  WorldModelTransform transforms[8];
  WorldModelRecord records[4];
  WorldModelPrimitive primitives[8];
  WorldModelAnchorVertex anchors[16];
  WorldModelsResult result;
  uint32_t record_capacity = 4, primitive_capacity = 8, anchor_capacity = 16;

  Fixture() {
    source.token = token;
    source.routine = OD_WORLD_MODELS_ROUTINE;
    source.return_address = 0x80071AC8;
    source.widened_right_clip = 320;
    source.gte.screen_offset_x = 160 << 16;
    source.gte.screen_offset_y = 120 << 16;
    source.gte.projection_distance = 1000;
    source.gte.zsf3 = 1365, source.gte.zsf4 = 1024;
    source.area_right = 319, source.area_bottom = 239;
    source.valid[0] = source.valid[1] = 1;

    reader.user = this;
    reader.read8 = [](void*, uint32_t a, uint8_t* o) { return inside(a, 1) && (*o = world_fixture::read8(a), true); };
    reader.read16 = [](void*, uint32_t a, uint16_t* o) {
      return inside(a, 2) && (*o = world_fixture::read16(a), true);
    };
    reader.read32 = [](void*, uint32_t a, uint32_t* o) {
      return inside(a, 4) && (*o = world_fixture::read32(a), true);
    };
    reader.read_packet_template = [](void* u, uint32_t, uint32_t, uint32_t packet, uint32_t, uint8_t,
                                     uint32_t* words, uint32_t count, uint64_t* handle) {
      Fixture& f = self(u);
      auto it = f.templates.find(packet);
      if (!f.template_answer || it == f.templates.end() || it->second.size() != count) return false;
      std::memcpy(words, it->second.data(), 4 * count);
      *handle = 0x1000 + packet;
      return true;
    };
    reader.range = [](void* u, uint32_t kind, uint32_t a, uint32_t n) {
      return kind != self(u).refused_kind && inside(a, n);
    };
    reader.token = token;
    reader.valid = 1;
    entry_arrays = {entries, 4, subs, 8, nullptr, nullptr};

    world_fixture::reset_memory();
    scene.write();
    templates[kPackets0] = std::vector<uint32_t>(10, 0);
    templates[kPackets0][0] = 0x09000000;
    templates[kPackets0][1] = 0x2C808080;
  }

  void set_group(uint8_t type, uint16_t count) { scene.set_group(type, count); }
  void set_markers(uint32_t n) { scene.set_markers(n); }

  uint32_t prepare() {
    return od_world_models_native_prepare(&source, &reader, &entry_arrays, model_templates, 4, transforms, 8,
                                          records, record_capacity, primitives, primitive_capacity, anchors,
                                          anchor_capacity, &result);
  }

  static Fixture& self(void* u) { return *static_cast<Fixture*>(u); }
  static bool inside(uint32_t a, uint32_t n) { return (a & 0x1FFFFFFF) + uint64_t(n) <= 0x200000; }
};

TEST(WorldModelsPrepare, OneQuadModel) {
  Fixture f;
  ASSERT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARED);
  const WorldModelsResult& r = f.result;
  EXPECT_EQ(r.valid[0], 1);
  EXPECT_EQ(r.valid[1], 1);
  EXPECT_EQ(r.token, 77u);
  EXPECT_EQ(r.template_count, 1u);
  EXPECT_EQ(r.record_count, 1u);
  EXPECT_EQ(r.primitive_count, 1u);
  EXPECT_EQ(r.anchor_count, 4u);
  EXPECT_EQ(r.type_mask, 1u << 9);
  EXPECT_EQ(r.depth_mode_mask, 1u << 3);
  EXPECT_EQ(r.right_clip, 320u);
  EXPECT_EQ(r.cue_base, 0x00405060u);
  EXPECT_GT(r.reads, 0u);
  EXPECT_EQ(r.primitive_digest, od_world_models_digest(f.primitives, sizeof(WorldModelPrimitive)));
  EXPECT_EQ(r.anchor_digest, od_world_models_digest(f.anchors, 4 * sizeof(WorldModelAnchorVertex)));
  EXPECT_EQ(r.record_digest, od_world_models_digest(f.records, sizeof(WorldModelRecord)));
  EXPECT_EQ(f.model_templates[0].ordering_base, kOrdering);

  const WorldModelRecord& m = f.records[0];
  EXPECT_EQ(m.visible_with_margin, 1);
  EXPECT_EQ(m.visible_without_margin, 1);
  EXPECT_EQ(m.primitive_count, 1u);
  EXPECT_EQ(m.packet_end, kPackets0 + 40);
  EXPECT_EQ(m.group_stream_end, kGroups + 12);
  EXPECT_EQ(m.header_word24, 0xABCDu);
  EXPECT_EQ(m.header_count4, 7);
  EXPECT_EQ(m.box_max.x, 20);

  const WorldModelPrimitive& p = f.primitives[0];
  EXPECT_EQ(p.type, 9);
  EXPECT_EQ(p.depth_mode, 3);
  EXPECT_EQ(p.vertex_count, 4);
  EXPECT_EQ(p.packet_word_count, 10);
  EXPECT_EQ(p.source_size, 12);
  EXPECT_EQ(p.packet, kPackets0);
  EXPECT_EQ(p.source_address, kStream + 8);  // past the two markers
  EXPECT_EQ(p.texture_page, 0x0123);          // page mode 0: the marker's halfword
  EXPECT_EQ(p.clut, 0x0046);                  // CLUT mode 0: its low 4 bits and the override
  EXPECT_EQ(p.packet_words[1], 0x2C808080u);
  EXPECT_EQ(p.handle, 0x1000u + kPackets0);
  EXPECT_EQ(p.vertices[3].x, 20);
  EXPECT_EQ(p.vertices[3].y, 20);
  EXPECT_EQ(p.vertex_indices[2], 2);
  EXPECT_EQ(std::memcmp(p.source, "\x80\x80\x80\x2C", 4), 0);
  EXPECT_EQ(f.anchors[1].vertex.x, 20);
  EXPECT_EQ(f.anchors[3].vertex_index, 3);
  EXPECT_EQ(f.anchors[0].group_header, kHeader);
}

// Two models side by side: each model's primitives and anchor vertices are
// one run of its template's state, and the copy the prepare keeps holds the
// arrays as they are, so the later checks need not hash them.
TEST(WorldModelsPrepare, TwoModelsKeepTheirRuns) {
  Fixture f;
  for (uint32_t b = 0; b < OD_WORLD_MODELS_ENTRY_BYTES; b += 4) write32(kTable + 84 + b, world_fixture::read32(kTable + b));
  write32(kTable + 84 + 8, world_fixture::read32(kTable + 8) + 6);
  write16(OD_WORLD_MODELS_ENTRY_COUNT, 2);
  ASSERT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARED);
  ASSERT_EQ(f.result.primitive_count, 2u);
  ASSERT_EQ(f.result.anchor_count, 8u);
  ASSERT_NE(std::memcmp(&f.anchors[0].state, &f.anchors[4].state, sizeof(Host3dState)), 0);
  using namespace world_models_builder;
  EXPECT_TRUE(kept_equal(kDigestPrimitives, {f.primitives, 2 * sizeof(WorldModelPrimitive)}));
  EXPECT_TRUE(kept_equal(kDigestAnchors, {f.anchors, 8 * sizeof(WorldModelAnchorVertex)}));
  EXPECT_TRUE(digest_is(kDigestAnchors, {f.anchors, 8 * sizeof(WorldModelAnchorVertex)}, f.result.anchor_digest));
}

// Prepare, the primitive and anchor builds, then the finalize with what the
// guest routine would have left for this model.
TEST(WorldModelsPrepare, ThroughTheFinalize) {
  Fixture f;
  ASSERT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARED);
  WorldModelPrimitiveOutput out;
  ASSERT_EQ(od_world_models_native_build_primitive(&f.result, 77, &f.primitives[0], &out), OD_WORLD_MODEL_BUILT);
  EXPECT_EQ(out.words[2], uint32_t(110) << 16 | 150);  // (-20, -20) at half scale
  EXPECT_EQ(out.words[8], uint32_t(130) << 16 | 170);
  EXPECT_EQ(out.ordering_depth, 1000u >> 2);
  EXPECT_EQ(out.predicted_mask, 0x155u);
  WorldModelAnchor anchors[4];
  for (uint32_t i = 0; i < 4; ++i)
    ASSERT_EQ(od_world_models_native_build_anchor_vertex(&f.result, 77, &f.anchors[i], &anchors[i]),
              OD_WORLD_MODEL_BUILT);
  // A corner and the anchor of its vertex share one identity.
  const RenderVertex& corner = out.primitive.triangles[1].vertices[2];  // quad corner 3
  EXPECT_EQ(corner.corner_identity, uint64_t(anchors[3].index) << 32 | anchors[3].key);
  EXPECT_EQ(anchors[3].sx, 170 << 16);

  WorldModelCommitRecord commit{};
  commit.primitive_count = 1;
  commit.drawn_natively = commit.predicted = commit.passing_culling = 1;
  commit.type_mask = 1u << 9;
  commit.packet_end = (kPackets0 + 40) & 0xFFFFFF;
  commit.group_stream_end = kGroups + 12;
  commit.visible_with_margin = commit.visible_without_margin = commit.depth_evaluated = 1;
  uint32_t emitted = 0;
  WorldModelsFinalizeSummary summary;
  ASSERT_EQ(od_world_models_native_finalize(
                &f.result, 77, f.records, &commit, 1, f.primitives, &out, 1, &emitted,
                [](void*) { return true; },
                [](void* u, const WorldModelPrimitiveOutput*, uint32_t, uint32_t) { return ++*static_cast<uint32_t*>(u), true; },
                &summary),
            OD_WORLD_MODEL_BUILT);
  EXPECT_EQ(emitted, 1u);
  EXPECT_EQ(summary.count4_sum, 7u);
  EXPECT_EQ(summary.header_word24, 0xABCDu);
  EXPECT_EQ(summary.ordering_base, kOrdering);
  EXPECT_EQ(summary.vertex_array, kVertices);
  EXPECT_EQ(f.result.consumed, 1);
}

TEST(WorldModelsPrepare, NoEntriesGiveOnlyTheScaleFactors) {
  Fixture f;
  write16(OD_WORLD_MODELS_ENTRY_COUNT, 0);
  ASSERT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARED);
  const WorldModelsBuildSummary expect{{2048, 2048, 2048}, 3, {0, 0, 0, 0}, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&f.result.summary, &expect, sizeof expect), 0);
  EXPECT_EQ(f.result.record_count + f.result.primitive_count + f.result.anchor_count, 0u);
  EXPECT_EQ(f.result.valid[1], 1);
}

TEST(WorldModelsPrepare, ChainsAndOriginKinds) {
  {  // a chain of two links, the second leading back to the first
    Fixture f;
    write32(kTable + 80, kLinks);
    world_fixture::ModelScene::matrix(kLinks + 32, 4096, 0, 0, 0);
    write32(kLinks + 80, kLinks + 84);
    world_fixture::ModelScene::matrix(kLinks + 84 + 32, 4096, 0, 0, 0);
    write32(kLinks + 84 + 80, kLinks);
    EXPECT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARE_UNSUPPORTED);
    write32(kLinks + 84 + 80, 0);
    write32(kLinks + 8, 10);  // the first link moves the model along x
    ASSERT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARED);
    EXPECT_EQ(f.result.sub_transform_count, 2u);
    EXPECT_EQ(f.entries[0].sub_transform_count, 2u);
    EXPECT_EQ(f.transforms[0].x, 10);
    EXPECT_EQ(f.model_templates[0].matrix.translation[0], 10);
    write32(kLinks + 80, kLinks + 86);
    EXPECT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARE_RANGE);  // an unaligned link
    EXPECT_EQ(f.result.valid[0], 0);
  }
  {  // behind the camera: no record, but anchors
    Fixture f;
    write32(kTable + 16, 1000);
    ASSERT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARED);
    EXPECT_EQ(f.model_templates[0].kind, OD_WORLD_MODEL_PROJECTION_ERROR);
    EXPECT_EQ(f.result.record_count, 0u);
    EXPECT_EQ(f.result.anchor_count, 4u);
  }
  {  // visible by its origin, but its box lies right of the screen in both views
    Fixture f;
    write16(kHeader + 32, 400);  // x from 400 to 440: SX 360 to 380
    write16(kHeader + 40, 440);
    ASSERT_EQ(f.prepare(), OD_WORLD_MODELS_PREPARED);
    EXPECT_EQ(f.result.record_count, 1u);
    EXPECT_EQ(f.result.primitive_count, 0u);
    EXPECT_EQ(f.records[0].visible_with_margin, 0);
    EXPECT_EQ(f.records[0].visible_without_margin, 0);
    EXPECT_EQ(f.result.depth_mode_mask, 1u << 3);
  }
}

TEST(WorldModelsPrepare, MarkerWords) {
  struct Case {
    uint32_t markers, page_mode, clut_mode;
    uint32_t code;
    uint16_t page, clut;
  } cases[] = {
      {31, 0, 0, OD_WORLD_MODELS_PREPARED, 0x0123, 0x0046},
      {32, 0, 0, OD_WORLD_MODELS_PREPARE_UNSUPPORTED, 0, 0},
      {2, 1, 1, OD_WORLD_MODELS_PREPARED, 0x0130, 0x0456},  // (h AND 0xFFE0) OR override; h
      {2, 2, 0, OD_WORLD_MODELS_PREPARED, 0x0010, 0x0046},  // the override alone
      {0, 2, 0, OD_WORLD_MODELS_PREPARED, 0x0005, 0x7801},  // the words in force
  };
  for (const Case& c : cases) {
    Fixture f;
    f.set_markers(c.markers);
    write32(OD_WORLD_MODELS_PAGE_MODE, c.page_mode);
    write32(OD_WORLD_MODELS_CLUT_MODE, c.clut_mode);
    ASSERT_EQ(f.prepare(), c.code) << c.markers;
    if (c.code) continue;
    EXPECT_EQ(f.primitives[0].texture_page, c.page) << c.markers << " " << c.page_mode;
    EXPECT_EQ(f.primitives[0].clut, c.clut) << c.markers << " " << c.clut_mode;
    EXPECT_EQ(f.primitives[0].source_address, kStream + 4 * c.markers);
  }
}

TEST(WorldModelsPrepare, Refusals) {
  struct Case {
    const char* name;
    void (*edit)(Fixture&);
    uint32_t code;
  } cases[] = {
      {"token 0", [](Fixture& f) { f.source.token = 0; }, OD_WORLD_MODELS_PREPARE_INVALID},
      {"another routine", [](Fixture& f) { f.source.routine += 4; }, OD_WORLD_MODELS_PREPARE_INVALID},
      {"another caller", [](Fixture& f) { f.source.return_address = 0x80071AC0; }, OD_WORLD_MODELS_PREPARE_INVALID},
      {"H 0", [](Fixture& f) { f.source.gte.projection_distance = 0; }, OD_WORLD_MODELS_PREPARE_INVALID},
      {"drawing area reversed", [](Fixture& f) { f.source.area_left = 400; }, OD_WORLD_MODELS_PREPARE_INVALID},
      {"a missing read", [](Fixture& f) { f.reader.read8 = nullptr; }, OD_WORLD_MODELS_PREPARE_INVALID},
      {"the reader's token", [](Fixture& f) { f.reader.token = 78; }, OD_WORLD_MODELS_PREPARE_READER},
      {"the reader not valid", [](Fixture& f) { f.reader.valid = 0; }, OD_WORLD_MODELS_PREPARE_READER},
      {"the template refused", [](Fixture& f) { f.template_answer = false; }, OD_WORLD_MODELS_PREPARE_READ_FAILED},
      {"a tag of the wrong length", [](Fixture& f) { f.templates[kPackets0][0] = 0x08000000; },
       OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"the packet area too small", [](Fixture&) { write32(kHeader + 52, 36); },
       OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"groups without a packet area", [](Fixture&) { write32(kHeader + 52, 0); },
       OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"type 17", [](Fixture& f) { f.set_group(17, 1); }, OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"a group of none", [](Fixture& f) { f.set_group(9, 0); }, OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"buffer index 2", [](Fixture&) { write32(OD_WORLD_MODELS_BUFFER_INDEX, 2); },
       OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"model type 10", [](Fixture&) { write16(kTable + 4, 10); }, OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"depth shift 32", [](Fixture&) { write32(OD_WORLD_MODELS_DEPTH_SHIFT, 32); },
       OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"the widened clip below the guest's", [](Fixture& f) { f.source.widened_right_clip = 319; },
       OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"page mode 3", [](Fixture&) { write32(OD_WORLD_MODELS_PAGE_MODE, 3); }, OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"an unaligned vertex array", [](Fixture&) { write32(kHeader + 8, kVertices + 2); },
       OD_WORLD_MODELS_PREPARE_UNSUPPORTED},
      {"the packet area refused", [](Fixture& f) { f.refused_kind = OD_WORLD_MODELS_RANGE_PACKETS; },
       OD_WORLD_MODELS_PREPARE_RANGE},
      {"the ordering table refused", [](Fixture& f) { f.refused_kind = OD_WORLD_MODELS_RANGE_ORDERING; },
       OD_WORLD_MODELS_PREPARE_RANGE},
      {"the table outside RAM", [](Fixture&) { write32(OD_WORLD_MODELS_TABLE, 0x801FFFF0); },
       OD_WORLD_MODELS_PREPARE_RANGE},
      {"an unaligned ordering table", [](Fixture&) { write32(kRender + 112, kOrdering + 2); },
       OD_WORLD_MODELS_PREPARE_RANGE},
      {"no room for records", [](Fixture& f) { f.record_capacity = 0; }, OD_WORLD_MODELS_PREPARE_CAPACITY},
      {"no room for primitives", [](Fixture& f) { f.primitive_capacity = 0; }, OD_WORLD_MODELS_PREPARE_CAPACITY},
      {"no room for anchors", [](Fixture& f) { f.anchor_capacity = 3; }, OD_WORLD_MODELS_PREPARE_CAPACITY},
      {"more entries than the arrays", [](Fixture&) { write16(OD_WORLD_MODELS_ENTRY_COUNT, 5); },
       OD_WORLD_MODELS_PREPARE_CAPACITY},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.edit(f);
    std::memset(&f.result, 0xA5, sizeof f.result);
    EXPECT_EQ(f.prepare(), c.code) << c.name;
    WorldModelsResult zero{};
    EXPECT_EQ(std::memcmp(&f.result, &zero, sizeof zero), 0) << c.name;
  }
}

// The camera's state of the visibility tests: no rotation, z 1000 ahead,
// the screen's centre at (160, 120), H 1000.
Host3dState facing_state() {
  Host3dState s{};
  s.rotation[0][0] = s.rotation[1][1] = s.rotation[2][2] = 4096;
  s.translation[2] = 1000;
  s.screen_offset_x = 160 << 16;
  s.screen_offset_y = 120 << 16;
  s.projection_distance = 1000;
  return s;
}

TEST(WorldModelsVisibility, OnePointOfTwentyOneOnScreen) {
  // SX = 160 + x * 1000 / (1000 + z), SY = 120 + y * 1000 / (1000 + z).
  const Host3dState s = facing_state();
  // Only (a, b, c) = (150, 0, 0) lands on screen, at (310, 120): every
  // other point has x or y at the far side or lies near z -999.
  const WorldModelBox lo{150, 0, 0, 0}, hi{500, 500, -999, 0};
  for (int32_t margin : {0, 8}) {
    EXPECT_TRUE(world_models_builder::model_visible(s, lo, hi, margin, 320, 240u << 16)) << margin;
    const WorldModelBox right{170, 0, 0, 0};  // (330, 120)
    EXPECT_FALSE(world_models_builder::model_visible(s, right, hi, margin, 320, 240u << 16)) << margin;
    EXPECT_FALSE(world_models_builder::model_visible(s, lo, hi, margin, 320, 120u << 16)) << margin;
  }
  // With a margin a point just left of 0 still counts; without, it wraps.
  const WorldModelBox left{-164, 0, 0, 0}, left_hi{-500, 500, -999, 0};  // (-4, 120)
  EXPECT_TRUE(world_models_builder::model_visible(s, left, left_hi, 8, 320, 240u << 16));
  EXPECT_FALSE(world_models_builder::model_visible(s, left, left_hi, 0, 320, 240u << 16));
}

TEST(WorldModelsVisibility, BothViewsFromOneProjectionEach) {
  const Host3dState s = facing_state();
  const WorldModelBox far_hi{500, 500, -999, 0}, left_hi{-500, 500, -999, 0};
  // One point on screen at (SX, 120) as in the test above; the guest's clip
  // is 320 with a margin of 8, the widened clip 352.
  const struct {
    const char* name;
    WorldModelBox lo, hi;
    bool with_margin, without_margin;
  } cases[] = {
      {"inside both", {150, 0, 0, 0}, far_hi, true, true},
      {"SX 330: only the widened view", {170, 0, 0, 0}, far_hi, false, true},
      {"SX 325: both", {165, 0, 0, 0}, far_hi, true, true},
      {"SX -4: only the margin", {-164, 0, 0, 0}, left_hi, true, false},
      {"SX 360: neither", {200, 0, 0, 0}, far_hi, false, false},
  };
  for (const auto& c : cases) {
    const world_models_builder::ModelVisibility v =
        world_models_builder::model_visibility(s, c.lo, c.hi, 8, 320, 352, 240u << 16);
    EXPECT_EQ(v.with_margin, c.with_margin) << c.name;
    EXPECT_EQ(v.without_margin, c.without_margin) << c.name;
    EXPECT_EQ(v.with_margin, world_models_builder::model_visible(s, c.lo, c.hi, 8, 320, 240u << 16)) << c.name;
    EXPECT_EQ(v.without_margin, world_models_builder::model_visible(s, c.lo, c.hi, 0, 352, 240u << 16)) << c.name;
  }
}

}  // namespace

namespace {

// The digest by the plain byte-by-byte FNV-1a loop, from the basis or from
// a given state.
uint64_t plain_digest(const uint8_t* p, size_t n, uint64_t h = OD_WORLD_MODELS_DIGEST_BASIS) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * OD_WORLD_MODELS_DIGEST_PRIME;
  return h;
}

// The body on every digest walk this host has: the plain one and, with
// AVX2, the one that takes each run's state from a state-step table.
template <class Body>
void on_every_walk(Body body) {
  for (bool plain : {true, false}) {
    if (!plain && !world_models_builder::digests_tables_available()) continue;
    SCOPED_TRACE(plain ? "plain walk" : "state-step tables");
    world_models_builder::digests_force_plain(plain);
    body();
  }
  world_models_builder::digests_force_plain(false);
}

}  // namespace

// The three digests taken side by side are each the digest of its array,
// whatever the order of their lengths (an empty array keeps the basis).
TEST(WorldModelsDigests, SideBySideEqualsOneByOne) {
  std::vector<uint8_t> bytes(64);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
  const uint64_t lengths[][3] = {{0, 5, 9}, {9, 0, 5}, {7, 7, 7}, {3, 1, 2}, {64, 17, 40}};
  on_every_walk([&] {
    for (const auto& n : lengths) {
      const world_models_builder::DigestInput in[3] = {
          {bytes.data(), n[0]}, {bytes.data() + 1, n[1]}, {bytes.data() + 2, n[2]}};
      uint64_t out[3];
      world_models_builder::digests3_kept(in, out);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(out[k], od_world_models_digest(in[k].bytes, n[k])) << n[0] << n[1] << n[2];
    }
    const world_models_builder::DigestInput empty[3] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    uint64_t out[3];
    world_models_builder::digests3_kept(empty, out);
    EXPECT_EQ(out[0], OD_WORLD_MODELS_DIGEST_BASIS);
  });
}

// The digest equals the plain byte-by-byte FNV-1a loop over every shape of
// zeros: none, single zero bytes, zero words, runs past the owed-multiply
// flush, a zero or non-zero last byte, lengths off the word size and starts
// off the word boundary.
TEST(WorldModelsDigests, EqualThePlainByteLoop) {
  std::vector<uint8_t> dense(300), sparse(300, 0), words(300, 0), zeros(300, 0), tail(300, 0);
  for (size_t i = 0; i < dense.size(); ++i) dense[i] = uint8_t(i * 37 + 11) | 1;
  for (size_t i = 0; i < sparse.size(); i += 7) sparse[i] = uint8_t(i + 1) | 0x80;
  for (size_t i = 0; i < words.size(); i += 24) words[i + 3] = 0x40, words[i + 7] = 0xA0;
  tail[299] = 0xFF, tail[0] = 0x01;
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
  } shapes[] = {{"dense", &dense}, {"sparse", &sparse}, {"zero words", &words}, {"all zero", &zeros}, {"ends", &tail}};
  for (const auto& s : shapes)
    for (size_t start : {0, 1, 5})
      for (size_t n : {0, 1, 7, 8, 9, 64, 71, 200, 295})
        EXPECT_EQ(od_world_models_digest(s.bytes->data() + start, n),
                  plain_digest(s.bytes->data() + start, n))
            << s.name << " start " << start << " length " << n;
  // Side by side (several records each, either array the longer, the
  // shorter spread unevenly over the longer, lengths off the record size).
  std::vector<uint8_t> mixed(5000, 0);
  for (size_t i = 0; i < mixed.size(); i += 1 + i % 13) mixed[i] = uint8_t(i * 29 + 7) | 1;
  const size_t lengths[][3] = {{299, 40, 300}, {64, 1000, 4999}, {10, 4999, 1000}, {0, 640, 641}, {7, 130, 0}};
  on_every_walk([&] {
    for (const auto& n : lengths) {
      const world_models_builder::DigestInput in[3] = {
          {mixed.data(), n[0]}, {mixed.data() + 1, n[1]}, {mixed.data(), n[2]}};
      uint64_t out[3];
      world_models_builder::digests3_kept(in, out);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(out[k], plain_digest(static_cast<const uint8_t*>(in[k].bytes), n[k]))
            << n[0] << " " << n[1] << " " << n[2];
    }
  });
}

// Long arrays side by side: either the longer, a zero run longer than
// hundreds of records, records that end in zeros, an array all zeros.
TEST(WorldModelsDigests, LongArraysEqualThePlainLoop) {
  std::vector<uint8_t> a(30000, 0), b(30000, 0);
  for (size_t i = 0; i < a.size(); i += 1 + i % 11) a[i] = uint8_t(i * 29 + 7) | 1;
  std::fill(a.begin() + 5000, a.begin() + 14000, 0);
  for (size_t i = 0; i < b.size(); ++i) b[i] = (i / 64) % 3 ? uint8_t(i | 0x10) : 0;
  const size_t lengths[][2] = {{9000, 20000}, {20000, 9000}, {4096, 4097}, {0, 8193}, {30000, 30000}, {12288, 100}};
  for (const auto& n : lengths) {
    const world_models_builder::DigestInput in[3] = {{a.data(), 10}, {a.data(), n[0]}, {b.data(), n[1]}};
    uint64_t out[3];
    world_models_builder::digests3_kept(in, out);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(out[k], plain_digest(static_cast<const uint8_t*>(in[k].bytes), in[k].length))
          << n[0] << " " << n[1] << " " << k;
  }
  const std::vector<uint8_t> zeros(9000, 0);
  const world_models_builder::DigestInput none[3] = {{nullptr, 0}, {zeros.data(), 9000}, {zeros.data(), 5000}};
  uint64_t out[3];
  world_models_builder::digests3_kept(none, out);
  EXPECT_EQ(out[1], plain_digest(zeros.data(), 9000));
  EXPECT_EQ(out[2], plain_digest(zeros.data(), 5000));
}

// A state step takes a string's bytes from any state in one lookup: equal
// to the plain loop for strings of zeros, zeros at either end, dense bytes
// and one byte, from states of every low byte and high bits set or clear.
TEST(WorldModelsDigests, StateStepEqualsThePlainLoop) {
  if (!world_models_builder::digests_tables_available()) GTEST_SKIP() << "tables are built with AVX2";
  std::vector<uint8_t> zeros(152, 0), ends(152, 0), dense(152), one{0x5A};
  ends[0] = 0x80, ends[151] = 0x01, ends[76] = 0xFF;
  for (size_t i = 0; i < dense.size(); ++i) dense[i] = uint8_t(i * 91 + 7);
  std::vector<uint8_t> inner = dense;
  std::fill(inner.begin(), inner.begin() + 40, 0), std::fill(inner.end() - 40, inner.end(), 0);
  for (const auto* s : {&zeros, &ends, &dense, &one, &inner}) {
    world_models_builder::StateStep step;
    world_models_builder::state_step_build(s->data(), unsigned(s->size()), &step);
    for (uint64_t high : {0ull, 0xFFFFFFFFFFFFFF00ull, 0x14650FB0739D0300ull})
      for (unsigned l = 0; l < 256; ++l)
        ASSERT_EQ(world_models_builder::state_step(step, high | l), plain_digest(s->data(), s->size(), high | l))
            << s->size() << " " << l;
  }
}

// Given the prepare's runs, the primitives and anchor vertices are hashed a
// record at a time, each state that is its run's in one step: the digests
// are still the plain loop's under runs long and short, runs with a record
// whose state is not the run's, runs that overlap, leave gaps, end past the
// array or are out of order, states with zero ends, and bytes after the
// last whole record (the array ending there, where a read beyond it shows
// under the address sanitizer).
TEST(WorldModelsDigests, RecordRunsKeepThePlainLoopsDigests) {
  using namespace world_models_builder;
  constexpr size_t kState = sizeof(Host3dState);
  // 40 records: runs of 1, 6, 9, 20 and 4 records (first records 0, 1, 7, 16, 36).
  const uint32_t right[] = {0, 1, 7, 16, 36, 40}, overlapping[] = {0, 9, 3, 30, 45},
                 gaps[] = {2, 5, 20, 38}, late[] = {10, 38, 500};
  const struct {
    const char* name;
    RecordRuns runs;
    bool odd_state;  // record 25 (in the run from 16) has a state of its own
  } cases[] = {{"right", {right, 5}, false},      {"odd state", {right, 5}, true},
               {"overlapping", {overlapping, 4}, false}, {"gaps", {gaps, 3}, false},
               {"past the end", {late, 2}, false}, {"none", {right, 0}, false}};
  const size_t sizes[] = {sizeof(WorldModelPrimitive), sizeof(WorldModelAnchorVertex)};
  for (const auto& c : cases) {
    for (size_t after : {size_t(0), size_t(9)}) {
      std::vector<uint8_t> arrays[2];
      for (int k = 0; k < 2; ++k) {
        const size_t r = sizes[k];
        arrays[k].assign(40 * r + after, 0);
        for (size_t i = 0; i < 40; ++i) {
          const size_t run = std::upper_bound(std::begin(right), std::end(right) - 1, uint32_t(i)) - std::begin(right);
          uint8_t* rec = arrays[k].data() + i * r;
          for (size_t b = 8; b + 8 < kState; b += 3) rec[b] = uint8_t(run * 37 + b);  // zeros at both ends
          if (c.odd_state && i == 25) rec[50] ^= 0x10;
          for (size_t b = kState; b < r; b += 5) rec[b] = uint8_t(i * 11 + b);
        }
        for (size_t b = 0; b < after; ++b) arrays[k][40 * r + b] = uint8_t(b + 3);
      }
      const DigestInput in[3] = {
          {nullptr, 0}, {arrays[0].data(), arrays[0].size()}, {arrays[1].data(), arrays[1].size()}};
      on_every_walk([&] {
        uint64_t d[3];
        digests3_kept(in, d, &c.runs, &c.runs);
        EXPECT_EQ(d[1], plain_digest(arrays[0].data(), arrays[0].size())) << c.name << " after " << after;
        EXPECT_EQ(d[2], plain_digest(arrays[1].data(), arrays[1].size())) << c.name << " after " << after;
        // Runs for one array only.
        digests3_kept(in, d, nullptr, &c.runs);
        EXPECT_EQ(d[1], plain_digest(arrays[0].data(), arrays[0].size())) << c.name << " after " << after;
        EXPECT_EQ(d[2], plain_digest(arrays[1].data(), arrays[1].size())) << c.name << " after " << after;
      });
    }
  }
}

// The later checks of the digests answer from the prepare's copy while the
// bytes are the ones it hashed, and hash an array that changed: the answer
// is the plain loop's whichever way it is found.
TEST(WorldModelsDigests, ChecksAnswerAsTheHashWould) {
  using world_models_builder::digest_is;
  std::vector<uint8_t> a(3000, 0), b(700, 0), c(90, 0);
  for (size_t i = 0; i < a.size(); i += 3) a[i] = uint8_t(i) | 1;
  for (size_t i = 0; i < b.size(); i += 5) b[i] = uint8_t(i >> 1) | 2;
  for (size_t i = 0; i < c.size(); ++i) c[i] = uint8_t(i);
  const world_models_builder::DigestInput in[3] = {{c.data(), c.size()}, {b.data(), b.size()}, {a.data(), a.size()}};
  uint64_t d[3];
  world_models_builder::digests3_kept(in, d);
  const world_models_builder::DigestArray arrays[3] = {
      world_models_builder::kDigestRecords, world_models_builder::kDigestPrimitives, world_models_builder::kDigestAnchors};
  for (int k = 0; k < 3; ++k) {
    EXPECT_TRUE(digest_is(arrays[k], in[k], d[k])) << k;
    EXPECT_FALSE(digest_is(arrays[k], in[k], d[k] ^ 1)) << k;
    // Another length of the same bytes, and the same bytes elsewhere.
    const world_models_builder::DigestInput shorter{in[k].bytes, in[k].length - 1};
    EXPECT_TRUE(digest_is(arrays[k], shorter, od_world_models_digest(shorter.bytes, shorter.length))) << k;
    EXPECT_FALSE(digest_is(arrays[k], shorter, d[k])) << k;
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(in[k].bytes),
                              static_cast<const uint8_t*>(in[k].bytes) + in[k].length);
    EXPECT_TRUE(digest_is(arrays[k], {copy.data(), copy.size()}, d[k])) << k;
  }
  // One byte changed after the prepare: the stored digest no longer holds,
  // the changed bytes' digest does; put back, the stored one holds again.
  a[1234] ^= 0x40;
  EXPECT_FALSE(digest_is(world_models_builder::kDigestAnchors, in[2], d[2]));
  EXPECT_TRUE(digest_is(world_models_builder::kDigestAnchors, in[2], od_world_models_digest(a.data(), a.size())));
  a[1234] ^= 0x40;
  EXPECT_TRUE(digest_is(world_models_builder::kDigestAnchors, in[2], d[2]));
  // An array longer than the copy holds is always hashed.
  std::vector<uint8_t> big(16384 * sizeof(WorldModelAnchorVertex) + 1, 3);
  const world_models_builder::DigestInput huge[3] = {in[0], in[1], {big.data(), big.size()}};
  world_models_builder::digests3_kept(huge, d);
  EXPECT_TRUE(digest_is(world_models_builder::kDigestAnchors, huge[2], od_world_models_digest(big.data(), big.size())));
  big[5] = 4;
  EXPECT_FALSE(digest_is(world_models_builder::kDigestAnchors, huge[2], d[2]));
}

// Runs given wrongly: one run over ten records whose last six have a state
// of their own. The copy must hold the bytes that were hashed, so once each
// of those six records is rewritten to the run's state the array is no
// longer the one the digest was taken of, and the check says so.
TEST(WorldModelsDigests, ACopyKeptUnderWrongRunsHoldsTheBytesHashed) {
  using namespace world_models_builder;
  constexpr size_t kState = sizeof(Host3dState);
  const uint32_t one_run[] = {0, 10};
  const RecordRuns wrong{one_run, 1};
  const struct {
    DigestArray array;
    size_t record;
  } kinds[] = {{kDigestPrimitives, sizeof(WorldModelPrimitive)}, {kDigestAnchors, sizeof(WorldModelAnchorVertex)}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(testing::Message() << "record " << kind.record);
    const size_t r = kind.record;
    std::vector<uint8_t> bytes(10 * r);
    for (size_t i = 0; i < 10; ++i)
      for (size_t b = 0; b < r; ++b) bytes[i * r + b] = uint8_t(b < kState ? (i < 4 ? 3 : 5) * b + 1 : i + b);
    DigestInput in[3] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
    in[kind.array] = {bytes.data(), bytes.size()};
    uint64_t d[3];
    digests3_kept(in, d, kind.array == kDigestPrimitives ? &wrong : nullptr,
                  kind.array == kDigestAnchors ? &wrong : nullptr);
    ASSERT_EQ(d[kind.array], plain_digest(bytes.data(), bytes.size()));
    ASSERT_TRUE(digest_is(kind.array, in[kind.array], d[kind.array]));
    for (size_t i = 4; i < 10; ++i) std::copy(bytes.begin(), bytes.begin() + kState, bytes.begin() + i * r);
    EXPECT_FALSE(digest_is(kind.array, in[kind.array], d[kind.array]));
    EXPECT_TRUE(digest_is(kind.array, in[kind.array], od_world_models_digest(bytes.data(), bytes.size())));
  }
}

// The copy holds every byte the prepare hashed: a byte changed anywhere (the
// first record, a state inside a run or at its end, a run of one, the bytes
// after a state, the last record, the bytes after the last whole record) is
// seen, and so is a change that would merge two runs, whether the walk was
// given the runs, none, or wrong ones. Unchanged bytes are answered from the
// copy. The array ends past the last record and at it (where a read beyond
// the record shows under the address sanitizer).
TEST(WorldModelsDigests, KeptRecordsSeeEveryChangedByte) {
  using namespace world_models_builder;
  constexpr size_t kState = sizeof(Host3dState);
  const struct {
    DigestArray array;
    size_t record;
  } kinds[] = {{kDigestPrimitives, sizeof(WorldModelPrimitive)}, {kDigestAnchors, sizeof(WorldModelAnchorVertex)}};
  const uint32_t right[] = {0, 4, 5, 10}, wrong[] = {0, 7, 10};
  const RecordRuns given_right{right, 3}, given_wrong{wrong, 2};
  for (const RecordRuns* runs : {static_cast<const RecordRuns*>(nullptr), &given_right, &given_wrong}) {
    for (const auto& kind : kinds) {
      for (size_t after : {size_t(7), size_t(0)}) {
        const size_t r = kind.record;
        // Ten records in runs of four, one and five states, then `after` bytes.
        const int run_of[10] = {0, 0, 0, 0, 1, 2, 2, 2, 2, 2};
        std::vector<uint8_t> bytes(10 * r + after);
        for (size_t i = 0; i < 10; ++i)
          for (size_t b = 0; b < r; ++b)
            bytes[i * r + b] = b < kState ? uint8_t(run_of[i] * 31 + b * 7) : uint8_t(i * 13 + b);
        for (size_t b = 0; b < after; ++b) bytes[10 * r + b] = uint8_t(b + 1);
        DigestInput in[3] = {{nullptr, 0}, {nullptr, 0}, {nullptr, 0}};
        in[kind.array] = {bytes.data(), bytes.size()};
        uint64_t d[3];
        digests3_kept(in, d, kind.array == kDigestPrimitives ? runs : nullptr,
                      kind.array == kDigestAnchors ? runs : nullptr);
        const DigestInput& mine = in[kind.array];
        const auto where = [&](size_t at) {
          return testing::Message() << "runs " << (runs == &given_wrong ? "wrong" : runs ? "right" : "none")
                                    << " record " << r << " after " << after << " at " << at;
        };
        ASSERT_TRUE(digest_is(kind.array, mine, d[kind.array])) << where(0);
        EXPECT_TRUE(kept_equal(kind.array, mine)) << where(0);
        std::vector<size_t> changed = {5, 2 * r + 40, 3 * r + kState - 1, 3 * r + kState, 3 * r + kState + 7,
                                       4 * r + 10, 4 * r + kState, 5 * r + kState + 8, 6 * r + 200, 6 * r - 16,
                                       9 * r - 20, 10 * r - 17, 10 * r - 1};
        if (after) changed.push_back(10 * r + after - 1);
        for (size_t at : changed) {
          bytes[at] ^= 0x10;
          EXPECT_FALSE(digest_is(kind.array, mine, d[kind.array])) << where(at);
          EXPECT_TRUE(digest_is(kind.array, mine, od_world_models_digest(bytes.data(), bytes.size()))) << where(at);
          bytes[at] ^= 0x10;
        }
        EXPECT_TRUE(digest_is(kind.array, mine, d[kind.array])) << where(0);
        EXPECT_FALSE(digest_is(kind.array, mine, d[kind.array] ^ 1)) << where(0);
        std::copy(bytes.begin() + 3 * r, bytes.begin() + 3 * r + kState, bytes.begin() + 4 * r);
        EXPECT_FALSE(digest_is(kind.array, mine, d[kind.array])) << where(4 * r);
      }
    }
  }
}
