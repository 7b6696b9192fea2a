// The world models over the builder's doubles: two models (one hanging from
// a two-link chain), a dozen primitives with their anchors, templates the
// world model repository made from the game's initializer and copy routine.
// Prepare predicts the guest's drawing and publishes the models' motion; the
// test then plays that drawing and the commit proves and emits the frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_records.h"
#include "game/producers/world_models/world_model_template.h"
#include "game/producers/world_models/world_models.h"
#include "game/native_render/resources/resource_repository.h"
#include "motion_record_fixture.h"
#include "world_map_doubles.h"
#include "world_model_world.h"

namespace {

using namespace world_model_test;
namespace doubles = world_map_doubles;

constexpr uint32_t kOrderingTable = 0x80080000;
constexpr uint32_t kObjects = 0x800A0000;
constexpr uint32_t kNodes[2] = {0x800B0000, 0x800B0100};
constexpr uint32_t kModelsCaller = 0x80071AC8;
constexpr uint32_t kSlots = 3;
constexpr uint32_t kGuestWords[6] = {0x80059424, 0x80059528, 0x8005952C, 0x8005953C, 0x80059568, 0x80059498};

struct Emitted {
  uint32_t packet, key, header, id;
  uint32_t triangles, class_word;
};

struct Record {
  std::vector<Emitted> guest;
  uint32_t native = 0, notices = 0, forwards = 0;
  bool scope = true;
} g;

bool readable(uint32_t address, uint32_t length, uint32_t alignment, uint32_t) {
  const uint32_t a = address & 0x1FFFFFFF;
  const bool scratch = a >= 0x1F800000 && a + uint64_t{length} <= 0x1F800400;
  return alignment && address % alignment == 0 && (scratch || a + uint64_t{length} <= 0x200000);
}

WorldModelServices services() {
  return WorldModelServices{
      [](uint32_t, MotionScope* out) {
        if (!g.scope) return false;
        *out = motion_test::scope(1);
        return true;
      },
      &g,
      [] { return true; },
      [](uint64_t* t) {
        *t = kToken;
        return true;
      },
      readable,
      [](uint32_t sp) { return sp != 0; },
      []() -> uint64_t { return 0x5CE; },
      [](const WorldModelPrimitive* p) { return int32_t(p->index_in_object); },
      [](void*, const void*) { ++g.forwards; },
      [](const RenderPrimitive* p, uint32_t packet, uint32_t key, uint32_t header, uint32_t id) {
        g.guest.push_back({packet, key, header, id, p->triangle_count, p->reserved});
        return true;
      },
      [](const WorldModelVertexRecord*, uint32_t, uint32_t, const WorldModelsOrderingDescriptor*) {
        ++g.native;
        return true;
      },
      [] { ++g.notices; },
  };
}

class WorldModels : public ::testing::Test {
 public:
  World w;
  WorldModelServices svc = services();

  void SetUp() override {
    g = Record{};
    od_render_world_models_reset();
    od_render_motion_reset();
    od_render_resource_repository_reset();
    motion_test::forget_capability();
    doubles::reset();
    w.groups = {{1, 2}, {3, 2}, {13, 2}};
    w.write_model();
    // The header's vertex table, which only the models' motion reads.
    poke16(kHeader + 2, 24);
    poke32(kHeader + 8, 0x80061000);
    w.run_initializer();
    // The copy routine moves a whole area to the one that follows it.
    w.run_copy(kArea + w.area_size, kArea, w.area_size);
    w.ctx.gpr[29] = kStack;
    w.ctx.gpr[31] = kModelsCaller;
    for (uint32_t n = 0; n < 2; ++n)
      for (uint32_t k = 0; k < 3; ++k) poke32(kNodes[n] + 52 + 4 * k, 0x4E000000 + 16 * n + k);
    for (uint32_t s = 0; s < kSlots; ++s) poke32(kOrderingTable + 4 * s, 0x00FFFFFF);
    state_frame();
  }

  // What the builder computes for the frame (Part of the world-map builder's
  // statement of its results): each object's whole packet area drawn,
  // interpolated and linked, word 1 of every packet rewritten.
  void state_frame() {
    doubles::Frame& f = doubles::frame();
    f.ordering_base = 40;
    f.ordering_halfword = 0x1234;
    f.ordering_slot = 7;
    f.capture.world_view.rotation[0][0] = f.capture.world_view.rotation[1][1] = 4096;
    f.capture.world_view.rotation[2][2] = 4096;
    f.capture.world_view.translation[2] = 2000;
    f.capture.wrap[0] = 4096 * 8;
    f.capture.wrap[1] = 4096 * 4;
    f.capture.wrap[2] = 64;
    f.capture.wrap[3] = 32;
    f.capture.screen_offset_x = 160 << 16;
    f.capture.screen_offset_y = 120 << 16;
    f.capture.projection_distance = 300;
    f.capture.object_array = kObjects;
    f.nodes = {kNodes[0], kNodes[1]};
    f.links.resize(2);
    for (uint32_t l = 0; l < 2; ++l) {
      f.links[l].node = kNodes[l];
      f.links[l].translation[0] = 100 + 50 * int32_t(l);
      f.links[l].rotation[0] = f.links[l].rotation[4] = f.links[l].rotation[8] = 4096;
    }
    const uint32_t areas[2] = {kArea, kArea + w.area_size};
    for (uint32_t o = 0; o < 2; ++o) {
      WorldModelObjectDescriptor d{};
      d.header = kHeader;
      d.packet_areas[0] = d.packet_areas[1] = areas[o];
      d.rotation[0] = d.rotation[4] = d.rotation[8] = 4096;
      d.translation[0] = 10 + 20 * int32_t(o);
      d.translation[2] = -30;
      if (o == 1) d.links[0] = 0, d.links[1] = 1, d.chain_length = 2;
      f.objects.push_back(d);
      Host3dMatrix m{};
      m.rotation[0][0] = m.rotation[1][1] = m.rotation[2][2] = 4096;
      m.translation[0] = d.translation[0];
      f.matrices.push_back(m);
      WorldModelDrawObject obj{};
      obj.interpolated = obj.linked = 1;
      obj.first_primitive = uint32_t(f.primitives.size());
      obj.primitive_count = uint32_t(w.packets.size());
      obj.count = uint16_t(3 + o);
      obj.ordering_base = kOrderingTable;
      for (uint32_t i = 0; i < 5; ++i) obj.guest_words[i] = 0xAB000000 + 0x100 * o + i;
      f.draw_objects.push_back(obj);
      for (uint32_t k = 0; k < w.packets.size(); ++k) {
        const Packet& p = w.packets[k];
        WorldModelPrimitive prim{};
        prim.header = kHeader;
        prim.area_base = areas[o];
        prim.packet = p.address - kArea + areas[o];
        prim.source = p.source;
        prim.descriptor_index = o;
        prim.draw_object_index = o;
        prim.index_in_object = k;
        prim.type = p.type;
        prim.mode = uint8_t(k % 3);
        prim.word_count = uint8_t(p.words.size());
        for (int c = 0; c < 4; ++c) {
          prim.vertices[c][0] = int16_t(20 + 40 * k + (c & 1) * 30);
          prim.vertices[c][1] = int16_t(30 + 100 * o + (c >> 1) * 30);
          prim.vertex_numbers[c] = uint16_t(4 * k + c);
        }
        f.anchors.push_back({o << 16, prim.packet, uint32_t(f.primitives.size()), 0});
        f.primitives.push_back(prim);
        WorldModelVertexRecord r{};
        r.packet = prim.packet;
        r.word_count = prim.word_count;
        for (uint32_t i = 0; i < r.word_count; ++i) r.words[i] = p.words[i];
        r.words[1] = 0x0F000000 + (prim.packet & 0xFFFF);
        r.word_mask = r.update_mask = 0x3;
        r.ordering_slot = k % kSlots;
        r.interpolated[0] = r.interpolated[1] = 1;
        r.link_count = r.linked = 1;
        f.records.push_back(r);
      }
    }
  }

  WorldModelsRejection last() {
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    return snap.last;
  }

  // The guest's drawing as prepare predicted it: packet words, the links,
  // the counters and the six words; then the routine's frame on the stack.
  void play_guest() {
    WorldModelsPrediction p{};
    uint32_t sp = 0;
    ASSERT_EQ(od_render_world_models_pending_metadata_copy(nullptr, &sp, nullptr, &p), 1);
    for (uint32_t i = 0; i < p.primitive_count; ++i) {
      uint32_t packet = 0, words[OD_WORLD_MODELS_MAX_WORDS], count = 0, mask = 0;
      ASSERT_EQ(od_render_world_models_pending_packet_copy(i, &packet, words, 13, &count, &mask), 1);
      for (uint32_t k = 0; k < count; ++k)
        if ((mask >> k) & 1) poke32(packet + 4 * k, words[k]);
    }
    for (uint32_t s = 0; s < kSlots; ++s) {
      uint32_t address = 0, word = 0;
      ASSERT_EQ(od_render_world_models_pending_ot_copy(s, &address, &word), 1);
      poke32(address, word);
    }
    poke32(0x800595C0, p.counter_totals[0]);
    poke32(0x80059578, p.counter_totals[1]);
    for (uint32_t i = 0; i < 6; ++i) poke32(kGuestWords[i], p.guest_words[i]);
    w.ctx.gpr[29] = sp - 64;
    poke32(sp - 8, p.ra);
  }
};

const MotionAuthorityRecord* authority(uint64_t entity) {
  static MotionAuthorityRecord r;
  for (uint32_t i = 0; motion_records_authority_copy(i, &r); ++i)
    if (r.resource_id && r.entity_key == entity) return &r;
  return nullptr;
}

const MotionRecord* view(const MotionAuthorityRecord& a) {
  od_render_motion_handle h{};
  h.ref.identity_id = a.resource_id;
  h.ref.generation = a.resource_serial;
  h.digest = a.content_digest;
  const MotionRecord* r = nullptr;
  return od_render_motion_view(&r, h) ? r : nullptr;
}

TEST_F(WorldModels, PrepareAndCommitAFrame) {
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;

  // The predicted links: in primitive order each tag takes its slot's
  // address bits and the slot the packet's.
  const doubles::Frame& f = doubles::frame();
  uint32_t words[13], count, mask, packet;
  ASSERT_EQ(od_render_world_models_pending_packet_copy(0, &packet, words, 13, &count, &mask), 1);
  EXPECT_EQ(words[0] & 0xFFFFFF, 0xFFFFFFu);
  ASSERT_EQ(od_render_world_models_pending_packet_copy(kSlots, &packet, words, 13, &count, &mask), 1);
  EXPECT_EQ(words[0] & 0xFFFFFF, f.primitives[0].packet & 0xFFFFFF);
  uint32_t address = 0, slot_word = 0;
  ASSERT_EQ(od_render_world_models_pending_ot_copy(0, &address, &slot_word), 1);
  EXPECT_EQ(address, kOrderingTable);
  EXPECT_EQ(slot_word & 0xFFFFFF, f.primitives[f.primitives.size() - kSlots].packet & 0xFFFFFF);
  WorldModelsPrediction p{};
  ASSERT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, &p), 1);
  EXPECT_EQ(p.link_sums[0], 3u + 4u);
  EXPECT_EQ(p.link_sums[1], 12u);
  EXPECT_EQ(p.guest_words[4], kOrderingTable);
  EXPECT_EQ(p.guest_words[5], 0xAB000104u);
  EXPECT_EQ(p.interpolated_count, 12u);

  // One chain record per model.
  for (uint32_t o = 0; o < 2; ++o) {
    const MotionAuthorityRecord* a = authority((0x574F524Cull << 32) | ((kObjects + 84 * o) & 0x1FFFFFFF));
    ASSERT_NE(a, nullptr) << o;
    const MotionRecord* r = view(*a);
    ASSERT_NE(r, nullptr) << o;
    EXPECT_EQ(r->mode, OD_RENDER_MOTION_MODE_CHAIN);
    EXPECT_EQ(r->chain, 1u);
    EXPECT_EQ(r->entry_count, o == 0 ? 1u : 3u);
    EXPECT_EQ(r->unit_scale, 0.5);
    EXPECT_EQ(r->wrap_anchor[0], 8.0);
    EXPECT_EQ(r->wrap_anchor[2], -4.0);
    EXPECT_EQ(r->wrap_period[0], 64 * 2048.0);
    EXPECT_EQ(r->wrap_period[2], 32 * 2048.0);
    EXPECT_EQ(r->source_words[2], 0x574F524C8009C808ull);
    EXPECT_EQ(r->entries[r->entry_count - 1].bindable, 1u);
    if (o == 1) {
      EXPECT_EQ(r->entries[0].part_id, kNodes[1] & 0x1FFFFFFF);
    }
  }

  play_guest();
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1) << last().stage << " " << last().detail;
  EXPECT_EQ(g.notices, 0u);
  EXPECT_EQ(g.forwards, 1u);
  ASSERT_EQ(g.guest.size(), 12u);
  for (size_t i = 0; i < g.guest.size(); ++i) {
    const WorldModelPrimitive& prim = f.primitives[i];
    EXPECT_EQ(g.guest[i].packet, prim.packet);
    EXPECT_EQ(g.guest[i].key, 0x66000000u | ((prim.packet >> 2) & 0x7FFFF));
    EXPECT_EQ(g.guest[i].id, prim.descriptor_index * 4096 + prim.index_in_object);
    EXPECT_EQ(g.guest[i].class_word, 2u);
  }
  MotionDiagnostics d{};
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.live_commands, 12u);
  EXPECT_EQ(g.native, 0u);  // every primitive is interpolated

  // The templates now hold the guest's words.
  const WorldModelRepositoryTemplate* t = od_render_world_model_repository_find_template(f.primitives[1].packet);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->words[1], f.records[1].words[1]);
  WorldModelsSnapshot snap{};
  od_render_world_models_snapshot(&snap);
  EXPECT_EQ(snap.commits, 1u);
  EXPECT_EQ(snap.interpolated_primitives, 12u);
  EXPECT_EQ(snap.last.detail, 12u);  // the frame's anchors
  EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0);
}

// The rejections of prepare and commit, each from a frame that otherwise
// commits.
TEST_F(WorldModels, Rejections) {
  struct Case {
    const char* name;
    std::function<void(WorldModels&)> before_prepare;
    std::function<void(WorldModels&)> before_commit;  // null: the prepare is rejected
    uint32_t stage, code, detail;
  } cases[] = {
      {"a fifth return address", [](WorldModels& t) { t.w.ctx.gpr[31] = 0x80071AD0; }, nullptr, 1, 2, 0},
      {"a template made stale by a new initializer call",
       [](WorldModels& t) {
         doubles::frame().after_capture = [&t] {
           const PsxCpuContext saved = t.w.ctx;
           t.w.ctx.gpr[4] = kHeader, t.w.ctx.gpr[5] = kArea, t.w.ctx.gpr[6] = 1;
           t.w.ctx.gpr[31] = world_model_test::kCaller;
           od_render_world_model_repository_initializer_begin(&t.w.ctx, true, &t.w.services);
           t.w.ctx = saved;
         };
       },
       nullptr, 1, 10, 0},
      {"two prepares",
       [](WorldModels& t) { ASSERT_EQ(od_render_world_models_prepare(&t.w.ctx, &t.svc, 0), 1); }, nullptr, 1, 1,
       0},
      {"an object owning primitives without either flag",
       [](WorldModels&) { doubles::frame().draw_objects[1].interpolated = doubles::frame().draw_objects[1].linked = 0; },
       nullptr, 1, 6, 0},
      {"the primitive builder refuses", [](WorldModels&) { doubles::frame().primitive_code = 5; }, nullptr, 1,
       512 + 5, 0},
      {"a word mask past the word count", [](WorldModels&) { doubles::frame().records[2].word_mask |= 1u << 12; },
       nullptr, 1, 23, 0},
      {"a guest packet word unlike its template", [](WorldModels&) { poke32(kArea + 4, 0x12345678); }, nullptr, 1,
       26, 0},
      {"a node's word written between prepare and commit", nullptr,
       [](WorldModels&) { poke32(kNodes[1] + 52 + 8, 1); }, 2, 0, 0x10000 + 4 * 1 + 2},
      {"one packet word", nullptr,
       [](WorldModels&) { poke32(doubles::frame().primitives[3].packet + 4 * 2, 1); }, 2, 0, 0x100000 + 16 * 3 + 2},
      {"a guest counter", nullptr, [](WorldModels&) { poke32(0x80059578, 0); }, 2, 0, 0x922},
      {"an ordering-table link", nullptr, [](WorldModels&) { poke32(kOrderingTable + 4, 0); }, 2, 0, 0x30001},
      {"one of the six guest words", nullptr, [](WorldModels&) { poke32(0x8005952C, 0); }, 2, 0, 0x932},
      {"the anchor builder refuses", nullptr, [](WorldModels&) { doubles::frame().anchor_code = 4; }, 3, 0,
       256 + 4},
      {"finalize refuses", nullptr, [](WorldModels&) { doubles::frame().finalize_code = 6; }, 4, 0, 6},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.before_prepare) c.before_prepare(*this);
    const uint8_t prepared = od_render_world_models_prepare(&w.ctx, &svc, 0);
    if (!c.before_commit) {
      EXPECT_EQ(prepared, 0) << c.name;
    } else {
      ASSERT_EQ(prepared, 1) << c.name << " " << last().code;
      play_guest();
      c.before_commit(*this);
      EXPECT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 0) << c.name;
      EXPECT_EQ(g.notices, 1u) << c.name;
    }
    EXPECT_EQ(last().stage, c.stage) << c.name;
    EXPECT_EQ(last().code, c.code) << c.name;
    EXPECT_EQ(last().detail, c.detail) << c.name;
  }
}

// Motion problems never reject the frame: an object whose header cannot be
// read, or one too far from the wrap anchor, only loses interpolation.
TEST_F(WorldModels, MotionProblemsKeepTheFrame) {
  // An unreadable model header: no record, no commands.
  doubles::frame().objects[0].header = 0x80300000;
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1);
  EXPECT_EQ(authority((0x574F524Cull << 32) | (kObjects & 0x1FFFFFFF)), nullptr);
  play_guest();
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1);
  MotionDiagnostics d{};
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.live_commands, 6u);

  // Beyond 32,767 after wrapping: published discrete, slot 25 noted.
  SetUp();
  doubles::frame().objects[1].translation[0] = 30000;
  const uint64_t before = [] {
    MotionDiagnostics m{};
    od_render_motion_diagnostics(&m);
    return m.counters[OD_RENDER_MOTION_NOTE_WORLD_DISCRETE];
  }();
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1);
  const MotionAuthorityRecord* a = authority((0x574F524Cull << 32) | ((kObjects + 84) & 0x1FFFFFFF));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(view(*a), nullptr);
  EXPECT_EQ(view(*a)->discrete, 1u);
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.counters[OD_RENDER_MOTION_NOTE_WORLD_DISCRETE], before + 1);
  EXPECT_EQ(d.last_values[OD_RENDER_MOTION_NOTE_WORLD_DISCRETE], (kObjects + 84) & 0x1FFFFFFF);
}

TEST_F(WorldModels, InvalidationClearsThePendingFrameOnlyForItsKinds) {
  struct Case {
    uint32_t kind, mask;
    uint8_t flag7;
    bool keeps;
  } cases[] = {{OD_INVALIDATION_GUEST_WRITE, 0x1, 0, true},   {OD_INVALIDATION_GUEST_WRITE, 0x40, 0, false},
               {OD_INVALIDATION_GUEST_WRITE, 0x400, 0, false}, {OD_INVALIDATION_GUEST_WRITE, 0, 1, false},
               {OD_INVALIDATION_SCENE_BOUNDARY, 0, 0, false},  {OD_INVALIDATION_LOADER_MISMATCH, 0, 0, true}};
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1);
    od_render_invalidation_event e{};
    e.kind = c.kind;
    e.classification = c.mask;
    e.flags[7] = c.flag7;
    od_render_world_models_handle_invalidation(&e, nullptr);
    EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), c.keeps ? 1 : 0)
        << c.kind << " " << c.mask;
  }
}

}  // namespace
