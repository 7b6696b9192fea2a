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
#include "world_models_scene.h"

namespace {

using namespace world_models_test;
namespace doubles = world_map_doubles;

class WorldModels : public ::testing::Test, public Scene {
 public:
  void SetUp() override { build(2, {{1, 2}, {3, 2}, {13, 2}}); }
  WorldModelsRejection last() {
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    return snap.last;
  }
};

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
    const MotionAuthorityRecord* a = authority(object_entity(o));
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

  ASSERT_TRUE(play_guest());
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1) << last().stage << " " << last().detail;
  EXPECT_EQ(g.notices, 0u);
  EXPECT_EQ(g.forwards, 1u);
  ASSERT_EQ(g.guest.size(), 12u);
  for (size_t i = 0; i < g.guest.size(); ++i) {
    const WorldModelFramePrimitive& prim = f.primitives[i];
    EXPECT_EQ(g.guest[i].packet, prim.packet);
    EXPECT_EQ(g.guest[i].key, 0x66000000u | ((prim.packet >> 2) & 0x7FFFF));
    EXPECT_EQ(g.guest[i].id, prim.descriptor_index * 4096 + prim.index_in_object);
    EXPECT_EQ(g.guest[i].class_word, 2u);
  }
  MotionDiagnostics d{};
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.live_commands, 12u);
  EXPECT_TRUE(g.native.empty());  // every primitive is interpolated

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
      {"a chain of 64 links", [](WorldModels&) { doubles::frame().objects[0].chain_length = 64; }, nullptr, 1, 3, 0},
      {"a chain link past the frame's links", [](WorldModels&) { doubles::frame().objects[1].links[1] = 2; }, nullptr,
       1, 3, 0},
      {"a node's words unreadable", [](WorldModels&) { doubles::frame().nodes[1] = 0x80300000; }, nullptr, 1, 5, 0},
      {"an object out of order", [](WorldModels&) { doubles::frame().draw_objects[1].first_primitive = 5; }, nullptr,
       1, 7, 0},
      {"a primitive of no descriptor", [](WorldModels&) { doubles::frame().primitives[3].descriptor_index = 2; },
       nullptr, 1, 8, 0},
      {"a primitive's index within its object", [](WorldModels&) { doubles::frame().primitives[3].index_in_object = 9; },
       nullptr, 1, 8, 0},
      {"no template for the packet", [](WorldModels&) { doubles::frame().primitives[4].packet += 0x10000; }, nullptr,
       1, 768 + OD_WORLD_MODEL_READ_NO_TEMPLATE, 0},
      {"a record of another packet", [](WorldModels&) { doubles::frame().records[4].packet += 4; }, nullptr, 1, 19, 0},
      {"a record of another word count", [](WorldModels&) { doubles::frame().records[4].word_count -= 1; }, nullptr, 1,
       20, 0},
      {"linked without links", [](WorldModels&) { doubles::frame().records[4].link_count = 0; }, nullptr, 1, 21, 0},
      {"interpolation bytes that disagree", [](WorldModels&) { doubles::frame().records[4].interpolated[1] = 0; },
       nullptr, 1, 24, 0},
      {"a rewritten tag outside the mask",
       [](WorldModels&) { doubles::frame().records[4].word_mask = doubles::frame().records[4].update_mask = 2; },
       nullptr, 1, 25, 0},
      {"linked objects on two ordering tables",
       [](WorldModels&) { doubles::frame().draw_objects[0].ordering_base = kOrderingTable + 0x100; }, nullptr, 1, 27,
       0},
      {"an ordering slot past the table", [](WorldModels&) { doubles::frame().records[4].ordering_slot = 4096; },
       nullptr, 1, 27, 0},
      {"a primitive no object owns",
       [](WorldModels&) {
         doubles::Frame& f = doubles::frame();
         f.primitives.push_back(f.primitives[0]);
         f.records.push_back(f.records[0]);
       },
       nullptr, 1, 28, 0},
      {"sp not the routine's frame", nullptr, [](WorldModels& t) { t.w.ctx.gpr[29] += 8; }, 2, 0, 7},
      {"the saved return address", nullptr, [](WorldModels&) { poke32(kStack - 8, 0); }, 2, 0, 8},
      {"a scratchpad word", nullptr, [](WorldModels&) { poke32(0x1F800014, 1); }, 2, 0, 0x901},
      {"a scratchpad halfword", nullptr, [](WorldModels&) { poke16(0x1F8000A4, 1); }, 2, 0, 0x912},
      {"the view word", nullptr, [](WorldModels&) { poke32(0x80050104, 1); }, 2, 0, 0x920},
      {"a template gone stale", nullptr,
       [](WorldModels& t) {
         const PsxCpuContext saved = t.w.ctx;
         t.w.ctx.gpr[4] = kHeader, t.w.ctx.gpr[5] = kArea, t.w.ctx.gpr[6] = 1;
         t.w.ctx.gpr[29] = kStack, t.w.ctx.gpr[31] = world_model_test::kCaller;
         od_render_world_model_repository_initializer_begin(&t.w.ctx, true, &t.w.services);
         t.w.ctx = saved;
       },
       2, 0, 0x20000},
      {"permission refused at commit", nullptr, [](WorldModels&) { g.permission = false; }, 2, 0, 2},
      {"token refused at commit", nullptr, [](WorldModels&) { g.token = 0; }, 2, 0, 3},
      {"another token at commit", nullptr, [](WorldModels&) { g.token = kToken + 1; }, 2, 0, 4},
      {"no load functions at commit", nullptr, [](WorldModels& t) { t.w.ctx.load16 = nullptr; }, 2, 0, 5},
      {"no anchor scene", nullptr, [](WorldModels&) { g.anchor_scene = 0; }, 3, 0, 0},
      {"native emission refused",
       [](WorldModels&) {
         doubles::frame().records[2].native_emission = 1;
         doubles::frame().records[2].interpolated[0] = doubles::frame().records[2].interpolated[1] = 0;
       },
       [](WorldModels&) { g.refuse_native = true; }, 4, 0, 0x1000 + 2},
  };
  const auto load16 = w.ctx.load16;  // a case takes it away
  for (const Case& c : cases) {
    w.ctx.load16 = load16;
    SetUp();
    if (c.before_prepare) c.before_prepare(*this);
    const uint8_t prepared = od_render_world_models_prepare(&w.ctx, &svc, 0);
    if (!c.before_commit) {
      EXPECT_EQ(prepared, 0) << c.name;
    } else {
      ASSERT_EQ(prepared, 1) << c.name << " " << last().code;
      ASSERT_TRUE(play_guest());
      c.before_commit(*this);
      EXPECT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 0) << c.name;
      EXPECT_EQ(g.notices, 1u) << c.name;
      // The refused frame is over: the next one may prepare.
      EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0) << c.name;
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
  EXPECT_EQ(authority(object_entity(0)), nullptr);
  ASSERT_TRUE(play_guest());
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
  const MotionAuthorityRecord* a = authority(object_entity(1));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(view(*a), nullptr);
  EXPECT_EQ(view(*a)->discrete, 1u);
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.counters[OD_RENDER_MOTION_NOTE_WORLD_DISCRETE], before + 1);
  EXPECT_EQ(d.last_values[OD_RENDER_MOTION_NOTE_WORLD_DISCRETE], (kObjects + 84) & 0x1FFFFFFF);
}

// A primitive that is not interpolated and asks for native emission gets
// service 10 with its ordering: depth from service 7 (here the index within
// the object), class and slot by type and mode byte.
TEST_F(WorldModels, NativeEmissionOrdering) {
  doubles::Frame& f = doubles::frame();
  struct Case {
    uint32_t primitive;
    uint8_t mode;
    int32_t ordering_key, depth_key;
    uint32_t ordering_class, slot;
  } cases[] = {
      {0, 1, INT32_MIN, 40 << 16, 1, 9},         // depth 0; mode 1: class 1, slot + 2
      {2, 4, -(2 << 16), 42 << 16, 3, 7},        // mode 4: class 3, the header's slot
      {7, 5, -(1 << 16), 41 << 16, 2, 9},        // mode 5: class 2
  };
  for (const Case& c : cases) {
    f.records[c.primitive].interpolated[0] = f.records[c.primitive].interpolated[1] = 0;
    f.records[c.primitive].native_emission = 1;
    f.primitives[c.primitive].mode = c.mode;
  }
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1);
  ASSERT_TRUE(play_guest());
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1);
  ASSERT_EQ(g.native.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    const NativeEmission& e = g.native[i];
    const WorldModelFramePrimitive& p = f.primitives[c.primitive];
    EXPECT_EQ(e.packet, p.packet) << i;
    EXPECT_EQ(e.id, p.descriptor_index * 4096 + p.index_in_object) << i;
    EXPECT_EQ(e.ordering.kind, 15u) << i;
    EXPECT_EQ(e.ordering.ordering_key, c.ordering_key) << i;
    EXPECT_EQ(e.ordering.depth_key, c.depth_key) << i;
    EXPECT_EQ(e.ordering.halfword, 0x1234) << i;
    EXPECT_EQ(e.ordering.ordering_class, c.ordering_class) << i;
    EXPECT_EQ(e.ordering.slot, c.slot) << i;
  }
  WorldModelsSnapshot snap{};
  od_render_world_models_snapshot(&snap);
  EXPECT_EQ(snap.interpolated_primitives, 9u);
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
