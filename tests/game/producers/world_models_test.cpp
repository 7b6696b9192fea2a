// The world models on the native world models builder: two entries of one
// model (three flat triangles and three flat quads), entry 1 below a
// two-link chain, templates the world model repository made from the
// game's initializer and copy routine. Prepare predicts the guest's drawing
// and publishes the models' motion; the test then plays that drawing and
// the commit proves and emits the frame.
#include <gtest/gtest.h>

#include <functional>

#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_commands_internal.h"
#include "game/producers/motion/motion_records.h"
#include "game/producers/world_models/world_model_template.h"
#include "game/producers/world_models/world_models.h"
#include "motion_record_fixture.h"
#include "world_models_scene.h"

namespace {

using namespace world_models_test;

// Every primitive lies at view depth 1000, the ordering slot 1000 >> 2.
constexpr uint32_t kSlot = 250;

// The camera mirrored in x: every primitive faces away, so the guest culls
// it and the native side, which sees it on screen, hands it to the native
// emission instead of drawing it.
void mirror_the_camera() { poke16(OD_WORLD_MODELS_CAMERA_MATRIX, uint16_t(-4096)); }

class WorldModels : public ::testing::Test, public Scene {
 public:
  void SetUp() override { build(2, {{0, 3}, {12, 3}}); }
  WorldModelsRejection last() {
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    return snap.last;
  }
};

TEST_F(WorldModels, PrepareAndCommitAFrame) {
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;
  WorldModelsResult result{};
  WorldModelsPrediction p{};
  ASSERT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, &result, &p), 1);
  EXPECT_EQ(result.token, kToken);
  EXPECT_EQ(result.template_count, 2u);
  EXPECT_EQ(result.sub_transform_count, 2u);
  EXPECT_EQ(result.record_count, 2u);
  EXPECT_EQ(result.primitive_count, 12u);
  EXPECT_EQ(result.anchor_count, 2u * 24u);
  // Entry 1's chain, link by link.
  WorldModelTransform link{};
  ASSERT_EQ(od_render_world_models_pending_node_copy(1, &link), 1);
  EXPECT_EQ(link.link, kNodes[1]);
  EXPECT_EQ(od_render_world_models_pending_node_copy(2, &link), 0);

  // The predicted links: in primitive order each tag takes its slot's
  // address bits and the slot the packet's.
  uint32_t words[13], count, mask, packet;
  ASSERT_EQ(od_render_world_models_pending_packet_copy(0, &packet, words, 13, &count, &mask), 1);
  EXPECT_EQ(packet, this->packet(0, 0));
  EXPECT_EQ(words[0] & 0xFFFFFF, (kOrderingTable + 4 * (kSlot - 1)) & 0xFFFFFF);
  ASSERT_EQ(od_render_world_models_pending_packet_copy(7, &packet, words, 13, &count, &mask), 1);
  EXPECT_EQ(packet, this->packet(1, 1));
  EXPECT_EQ(words[0] & 0xFFFFFF, this->packet(1, 0) & 0xFFFFFF);
  uint32_t address = 0, slot_word = 0;
  ASSERT_EQ(od_render_world_models_pending_ot_copy(kSlot, &address, &slot_word), 1);
  EXPECT_EQ(address, kOrderingTable + 4 * kSlot);
  EXPECT_EQ(slot_word & 0xFFFFFF, this->packet(1, 5) & 0xFFFFFF);
  EXPECT_EQ(od_render_world_models_pending_ot_copy(kSlot + 1, &address, &slot_word), 0);
  // The sums of the models the guest links, and the last one's words.
  EXPECT_EQ(p.link_sums[0], 2 * kCount4);
  EXPECT_EQ(p.link_sums[1], 12u);
  EXPECT_EQ(p.interpolated_count, 12u);
  EXPECT_EQ(p.has_links, 1);
  EXPECT_EQ(p.guest_words[1], kGroups + 2 * (4 + 8 * 3));
  EXPECT_EQ(p.guest_words[2], kVertices);
  EXPECT_EQ(p.guest_words[3], kVertices);
  EXPECT_EQ(p.guest_words[4], kOrderingTable);
  EXPECT_EQ(p.guest_words[5], 0x77u);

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
  for (uint32_t i = 0; i < g.guest.size(); ++i) {
    const uint32_t o = i / 6, k = i % 6;
    EXPECT_EQ(g.guest[i].packet, this->packet(o, k));
    EXPECT_EQ(g.guest[i].key, 0x66000000u | ((this->packet(o, k) >> 2) & 0x7FFFF));
    EXPECT_EQ(g.guest[i].id, o * 4096 + k);
    EXPECT_EQ(g.guest[i].triangles, k < 3 ? 1u : 2u);
    EXPECT_EQ(g.guest[i].class_word, 2u);
  }
  MotionDiagnostics d{};
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.live_commands, 12u);
  EXPECT_TRUE(g.native.empty());  // every primitive is drawn natively

  // The templates now hold the guest's words.
  const WorldModelRepositoryTemplate* t = od_render_world_model_repository_find_template(this->packet(0, 1));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->words[2], peek32(this->packet(0, 1) + 8));
  WorldModelsSnapshot snap{};
  od_render_world_models_snapshot(&snap);
  EXPECT_EQ(snap.commits, 1u);
  EXPECT_EQ(snap.interpolated_primitives, 12u);
  EXPECT_EQ(snap.last.detail, 48u);  // the frame's anchors
  EXPECT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 0);
}

// A new initializer call over the scene's area, as the game makes when it
// lights the model again: the area's templates go stale.
void restart_initializer(WorldModels& t) {
  const PsxCpuContext saved = t.w.ctx;
  t.w.ctx.gpr[4] = kHeader, t.w.ctx.gpr[5] = kArea, t.w.ctx.gpr[6] = 1;
  t.w.ctx.gpr[29] = kStack, t.w.ctx.gpr[31] = world_model_test::kCaller;
  od_render_world_model_repository_initializer_begin(&t.w.ctx, true, &t.w.services);
  t.w.ctx = saved;
}

// Once the builder has read the templates, an edit of primitive 3's template
// in the repository: the builder's read accepted it, the hook's own check
// must not.
std::function<void(WorldModels&)> spoil_template(void (*edit)(WorldModelRepositoryTemplate&)) {
  return [edit](WorldModels& t) {
    const uint32_t packet = t.packet(0, 3);
    g.after_builder = [edit, packet] {
      edit(*const_cast<WorldModelRepositoryTemplate*>(od_render_world_model_repository_find_template(packet)));
    };
  };
}

// The rejections of prepare and commit, each from a frame that otherwise
// commits.
TEST_F(WorldModels, Rejections) {
  static PsxCpuContext another_context;
  struct Case {
    const char* name;
    std::function<void(WorldModels&)> before_prepare;
    std::function<void(WorldModels&)> before_commit;  // null: the prepare is rejected
    uint32_t stage, code, detail;
  } cases[] = {
      {"a fifth return address", [](WorldModels& t) { t.w.ctx.gpr[31] = 0x80071AD0; }, nullptr, 1, 2, 0},
      {"two prepares",
       [](WorldModels& t) { ASSERT_EQ(od_render_world_models_prepare(&t.w.ctx, &t.svc, 0), 1); }, nullptr, 1, 1,
       0},
      {"a source record whose command is not the packet's",
       [](WorldModels& t) { poke32(t.w.packets[2].source, 0x24000000); }, nullptr, 1, 512 + 4, 0},
      {"a guest packet word unlike its template", [](WorldModels&) { poke32(kArea + 4, 0x12345678); }, nullptr, 1,
       26, 0},
      {"a packet area without templates", [](WorldModels&) { poke32(kObjects + 84 + 72, kArea + 0x10000); },
       nullptr, 1, 768 + OD_WORLD_MODEL_READ_NO_TEMPLATE, 0},
      {"a chain linking back to itself", [](WorldModels&) { poke32(kNodes[1] + 80, kNodes[0]); }, nullptr, 1,
       256 + 4, 0},
      {"a guest counter unreadable", [](WorldModels&) { g.unreadable = 0x80059578; }, nullptr, 1, 4, 0},
      {"the templates forgotten after the builder read them",
       [](WorldModels&) { g.after_builder = od_render_world_model_repository_invalidate; }, nullptr, 1, 9, 0},
      {"an initializer call after the builder read the templates",
       [](WorldModels& t) { g.after_builder = [&t] { restart_initializer(t); }; }, nullptr, 1, 10, 0},
      {"a template of another context",
       spoil_template([](WorldModelRepositoryTemplate& x) { x.context = &another_context; }), nullptr, 1, 11, 0},
      {"a template of another serial", spoil_template([](WorldModelRepositoryTemplate& x) { x.serial += 1; }),
       nullptr, 1, 12, 0},
      {"a template of another header", spoil_template([](WorldModelRepositoryTemplate& x) { x.header += 4; }),
       nullptr, 1, 13, 0},
      {"a template of another area", spoil_template([](WorldModelRepositoryTemplate& x) { x.area_base += 4; }),
       nullptr, 1, 14, 0},
      {"a template of another primitive index",
       [](WorldModels& t) {
         const_cast<WorldModelRepositoryTemplate*>(od_render_world_model_repository_find_template(t.packet(0, 3)))
             ->primitive_index += 1;
       },
       nullptr, 1, 15, 0},
      {"a template of another source record",
       spoil_template([](WorldModelRepositoryTemplate& x) { x.source += 4; }), nullptr, 1, 16, 0},
      {"a template of another type", spoil_template([](WorldModelRepositoryTemplate& x) { x.type ^= 1; }), nullptr,
       1, 17, 0},
      {"a template of another word count",
       spoil_template([](WorldModelRepositoryTemplate& x) { x.word_count -= 1; }), nullptr, 1, 18, 0},
      {"a node's word written between prepare and commit", nullptr,
       [](WorldModels&) { poke32(kNodes[1] + 52 + 8, 1); }, 2, 0, 0x10000 + 4 * 1 + 2},
      {"one packet word", nullptr, [](WorldModels& t) { poke32(t.packet(0, 3) + 4 * 2, 1); }, 2, 0,
       0x100000 + 16 * 3 + 2},
      {"a guest counter", nullptr, [](WorldModels&) { poke32(0x80059578, 0); }, 2, 0, 0x922},
      {"an ordering-table link", nullptr, [](WorldModels&) { poke32(kOrderingTable + 4 * kSlot, 0); }, 2, 0,
       0x30000 + kSlot},
      {"one of the six guest words", nullptr, [](WorldModels&) { poke32(0x8005952C, 0); }, 2, 0, 0x932},
      {"sp not the routine's frame", nullptr, [](WorldModels& t) { t.w.ctx.gpr[29] += 8; }, 2, 0, 7},
      {"the saved return address", nullptr, [](WorldModels&) { poke32(kStack - 8, 0); }, 2, 0, 8},
      {"a scratchpad word", nullptr, [](WorldModels&) { poke32(0x1F800014, 1); }, 2, 0, 0x901},
      {"a scratchpad halfword", nullptr, [](WorldModels&) { poke16(0x1F8000A4, 1); }, 2, 0, 0x912},
      {"the view word", nullptr, [](WorldModels&) { poke32(0x80050104, 1); }, 2, 0, 0x920},
      {"a template gone stale", nullptr, restart_initializer, 2, 0, 0x20000},
      {"permission refused at commit", nullptr, [](WorldModels&) { g.permission = false; }, 2, 0, 2},
      {"token refused at commit", nullptr, [](WorldModels&) { g.token = 0; }, 2, 0, 3},
      {"another token at commit", nullptr, [](WorldModels&) { g.token = kToken + 1; }, 2, 0, 4},
      {"no load functions at commit", nullptr, [](WorldModels& t) { t.w.ctx.load16 = nullptr; }, 2, 0, 5},
      {"no anchor scene", nullptr, [](WorldModels&) { g.anchor_scene = 0; }, 3, 0, 0},
      {"the guest emission refused", nullptr, [](WorldModels&) { g.refuse_guest = true; }, 4, 0, 7},
      {"the native emission refused", [](WorldModels&) { g.refuse_native = true, mirror_the_camera(); },
       [](WorldModels&) {}, 4, 0, 0x1000},
  };
  const auto load16 = w.ctx.load16;  // a case takes it away
  for (const Case& c : cases) {
    w.ctx.load16 = load16;
    SetUp();
    poke32(0x1F800014, 0), poke16(0x1F8000A4, 0), poke32(0x80050104, 0);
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

// The native emission's ordering descriptor: class 3 (the header's slot)
// for depth modes 0 and 4 and for type 16 whatever its mode, class 2
// (slot + 2) for modes 2 and 5, class 1 otherwise; the depth mode follows
// the model type. The back-facing type-16 triangles' first two screen
// words, which the guest writes, are proven at commit like any other.
TEST_F(WorldModels, NativeEmissionOrderingClasses) {
  struct Case {
    uint16_t model_type;
    uint8_t group_type;
    uint32_t ordering_class, slot;
  } cases[] = {{8, 0, 1, 2}, {0, 0, 3, 0}, {4, 0, 3, 0}, {2, 0, 2, 2}, {6, 0, 2, 2}, {8, 16, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model type " << c.model_type << ", group type " << int(c.group_type));
    build(1, {{c.group_type, 3}});
    mirror_the_camera();
    poke16(kObjects + 4, c.model_type);
    ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;
    ASSERT_TRUE(play_guest());
    ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1) << last().stage << " " << last().detail;
    ASSERT_EQ(g.native.size(), 3u);
    for (const NativeEmission& e : g.native) {
      EXPECT_EQ(e.ordering.kind, 15u);
      EXPECT_EQ(e.ordering.ordering_class, c.ordering_class);
      EXPECT_EQ(e.ordering.slot, c.slot);
    }
  }
}

// Prepare forgets last frame's commands over both packet buffers of every
// object, and nothing outside them: the areas lie side by side, and the
// commands just before the first and just past the last stay.
TEST_F(WorldModels, PrepareForgetsTheCommandsOfEveryPacketAreaAndNoOthers) {
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;
  ASSERT_TRUE(play_guest());
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1) << last().stage << " " << last().detail;
  const MotionAuthorityRecord* a = authority(object_entity(0));
  ASSERT_NE(a, nullptr);
  const od_render_motion_handle h{{a->resource_id, a->resource_serial}, a->content_digest};
  const MotionCommand c = motion_test::quad_command(h, view(*a)->entry_count - 1);
  // Object 1's second buffer lies apart from every area.
  const uint32_t apart = area(1) + 2 * w.area_size + 0x40;
  poke32(kObjects + 84 + 76, apart);
  for (const uint32_t at : {area(0) - 4, area(1) + w.area_size, apart + 8, apart + w.area_size - 4, apart + w.area_size})
    ASSERT_TRUE(od_render_motion_register_command(at, &c, kHeader, 0)) << std::hex << at;
  MotionDiagnostics d{};
  od_render_motion_diagnostics(&d);
  ASSERT_EQ(d.live_commands, 17u);

  g.guest.clear();
  ++g.frame_serial;
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.live_commands, 3u);
  using od_render_motion_commands::slot_of;
  EXPECT_NE(slot_of(area(0) - 4), nullptr);
  EXPECT_NE(slot_of(area(1) + w.area_size), nullptr);
  EXPECT_EQ(slot_of(apart + 8), nullptr);
  EXPECT_EQ(slot_of(apart + w.area_size - 4), nullptr);
  EXPECT_NE(slot_of(apart + w.area_size), nullptr);
}

// Motion problems never reject the frame: without a motion scope nothing is
// published and the primitives carry no commands; a model too far from the
// wrap anchor is published discrete, slot 25 noted.
TEST_F(WorldModels, MotionProblemsKeepTheFrame) {
  g.scope = false;
  ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1);
  EXPECT_EQ(authority(object_entity(0)), nullptr);
  ASSERT_TRUE(play_guest());
  ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1);
  EXPECT_EQ(g.guest.size(), 12u);
  MotionDiagnostics d{};
  od_render_motion_diagnostics(&d);
  EXPECT_EQ(d.live_commands, 0u);

  // Object 1 hangs from a chain, so its own translation is clamped to 16
  // bits (slot 24) before the chain is composed; beyond 32,767 after
  // wrapping it is discrete (slot 25).
  struct Case {
    int32_t x;
    uint32_t note;
  } cases[] = {{30000, OD_RENDER_MOTION_NOTE_WORLD_DISCRETE}, {40000, OD_RENDER_MOTION_NOTE_WORLD_CLAMPED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x);
    SetUp();
    place(1, c.x, -1000);  // off screen: its model record draws nothing
    const uint64_t before = [&] {
      MotionDiagnostics m{};
      od_render_motion_diagnostics(&m);
      return m.counters[c.note];
    }();
    ASSERT_EQ(od_render_world_models_prepare(&w.ctx, &svc, 0), 1) << last().code;
    const MotionAuthorityRecord* a = authority(object_entity(1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(view(*a), nullptr);
    EXPECT_EQ(view(*a)->discrete, 1u);
    od_render_motion_diagnostics(&d);
    EXPECT_EQ(d.counters[c.note], before + 1);
    EXPECT_EQ(d.last_values[c.note], (kObjects + 84) & 0x1FFFFFFF);
    ASSERT_TRUE(play_guest());
    ASSERT_EQ(od_render_world_models_commit(&w.ctx, &svc, 0), 1) << last().stage << " " << last().detail;
    EXPECT_EQ(g.guest.size(), 6u);
  }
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
