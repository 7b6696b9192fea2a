// The world map's sky, horizon, effects, entity shadows, models, actor,
// trees, minimap and clouds through the render authority on the GPU's
// native road: the composition configured in cutover mode with a scene and
// a bridge scene open, the hook event handed in where generated code hands
// it (the FT4 bypass at each producer's entry site; the predicting
// producers' entry and epilogue observed around the guest's run), the
// guest's scene in the console's RAM. The answer is a bypass; the GPU's
// submission hook finalizes the standalone submission before the fixture's
// ordering table goes through DMA channel 2 in linked-list mode, and each
// linked packet is drawn once from its staged draw on the recording
// backend; the temporal candidates reach the backend at the frame's
// temporal flush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/authority/render_authority.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/bridge/guest_render_bridge_seam.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/standalone.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/world_clouds.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_hooks.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/gpu_fixture.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"
#include "actor_pending_writes.h"
#include "native_work_host.h"
#include "world_fixture.h"
#include "world_models_scene.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/producers/world_models/world_models.h"
#include "game/world_map/actors/actor_sprites.h"
#include "game/world_map/world_actor.h"

namespace {

using namespace dma_frame;

// The authority as the host would have it here: cutover mode, a scene open
// (serial 1), a boundary source for the standalone scene's description,
// guest words read from the bus. Slots the world road does not reach
// answer nothing.
od_render_authority_status g_status{};
void status(od_render_authority_status* out) { *out = g_status; }
bool boundary_source(od_render_boundary_source* out, uint64_t* serial) {
  *out = od_render_boundary_source{};
  out->profile_id = 1;
  out->digest_prefix[0] = 0x1111;
  out->digest_prefix[1] = 0x2222;
  out->scene_mode = 2;
  *serial = g_status.scene_serial;
  return true;
}
bool configure_authority() {
  static const od_render_authority_services table = {
      status,
      [](AuthSceneSnapshot*) { return false; },
      [](uint64_t, AuthenticatedIrItem*) { return false; },
      [](uint32_t, uint32_t, uint32_t, const RenderPrimitive*) { return 1; },
      [](const od_render_field_boundary_target*, const od_render_boundary_source*) { return true; },
      boundary_source,
      [](void*) { return false; },
      [](uint32_t, od_render_authority_proof_record*) { return false; },
      [](uint32_t, OdRenderArtifactCandidate*) { return false; },
      [](uint32_t, uint32_t, od_render_authority_proof_record*) { return false; },
      [](uint32_t) { return false; },
      [](uint32_t) { return false; },
      [] { return false; },
      [](uint64_t) { return false; },
      [] {},
      [] { return true; },
      [] { return uint64_t{0}; },
      psx_read_word};
  g_status = od_render_authority_status{};
  g_status.mode = 2;
  g_status.scene_open = 1;
  g_status.scene_serial = 1;
  g_status.boundary_generation = 1;
  return od_render_runtime_composition_configure(&table);
}

size_t count_calls(const std::string& name) {
  const std::string all = gpu_test::calls();
  size_t n = 0;
  for (size_t at = all.find(name); at != std::string::npos; at = all.find(name, at + name.size())) ++n;
  return n;
}

class AuthorityRoad : public RecordingGpuTest {
 protected:
  void SetUp() override {
    world_fixture::reset_memory();
    psx_cycles_reset_for_boot();
    RecordingGpuTest::SetUp();
    dma_init();
    psx_write_word(kDpcr, 0x0FEDCBA9);
    gpu_native_packet_stream_reset();
    guest_render_native_stream_seam_reset();
    guest_render_bridge_seam_reset();
    od_render_world_coordinator_reset();
    od_render_world_simple_reset();
    od_world_entity_shadows_shadow_reset();
    od_render_world_clouds_reset();
    ASSERT_TRUE(configure_authority());
    uint32_t mode = 2;
    ASSERT_EQ(guest_render_bridge_begin_scene(&mode, 0, 0, 0), 0u);
    guest_render_native_stream_set_enabled(true);
    gpu_set_submission_hook(psx_od_render_auth_before_gpu_submission);
    gpu_set_semantic_current_hook(psx_od_render_auth_note_gpu_semantic_current);
  }
  void TearDown() override {
    gpu_set_submission_hook(nullptr);
    gpu_set_semantic_current_hook(nullptr);
    od_render_submission_standalone_abort();
    guest_render_native_stream_set_enabled(false);
    guest_render_native_stream_seam_reset();
    guest_render_bridge_seam_reset();
    gpu_native_packet_stream_reset();
    g_status = od_render_authority_status{};
    RecordingGpuTest::TearDown();
  }
  // The ordering table walked from its last entry, as the game sends it.
  static void send_ordering_table(uint32_t last_entry) {
    psx_write_word(kMadr2, last_entry & 0x1FFFFFu);
    psx_write_word(kBcr2, 0);
    psx_write_word(kChcr2, kListFromRam);
    // Until the channel is done: textured packets keep the GPU busy longer.
    for (int i = 0; i < 64 && (psx_read_word(kChcr2) & 0x01000000u); ++i) dma_advance(4000);
  }
};

TEST_F(AuthorityRoad, EntityShadowsAtTheirEntrySite) {
  world_fixture::ShadowScene s;
  s.camera_z = 16000 * 4096;
  // Two near entities linked into one entry, two far and one culled kept as
  // temporal candidates.
  s.entities = {{100, 0, 15000}, {400, 0, 10000}, {700, 0, 15900}, {1000, 0, 15000}, {1300, 0, 10000}};
  s.write();
  ASSERT_TRUE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x800747DCu, 0x3C02800Au));
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AC0u);
  WorldEntityShadowsSnapshot snap;
  od_render_world_entity_shadows_snapshot(&snap);
  EXPECT_EQ(snap.native_linked, 2u);
  EXPECT_EQ(native_stream::staged_entries(), 2u);

  gpu_test::clear();
  send_ordering_table(s.ot_base + 4 * 255);
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), 2u) << "both packets drawn from their staged draws";
  EXPECT_EQ(native_stream::staged_entries(), 0u);
  EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), 2u);

  gpu_test::clear();
  ASSERT_TRUE(od_render_submission_finalize_temporal());
  EXPECT_EQ(count_calls("draw_semantic_temporal_candidate"), 3u);
}

// Each producer's entry site: the bypass, the packets it linked drawn once
// from their staged draws when the ordering table goes through DMA channel
// 2, its temporal candidates at the temporal flush.
TEST_F(AuthorityRoad, SkyHorizonAndEffectsAtTheirEntrySites) {
  // The scene written; its context and the ordering table's last entry.
  struct Entry {
    PsxCpuContext ctx;
    uint32_t last_entry;
  };
  struct Case {
    const char* name;
    Entry (*scene)();
    uint32_t pc, word;
    size_t drawn, temporal;
  };
  const Case cases[] = {
      {"sky",
       [] {
         world_fixture::SkyScene s;
         s.write();
         return Entry{s.ctx, s.last_entry()};
       },
       0x800737ECu, 0x27BDFFB8u, 4, 0},
      {"horizon",
       [] {
         world_fixture::HorizonScene s;
         s.write();
         return Entry{s.ctx, s.last_entry()};
       },
       0x80073B04u, 0x27BDFFC0u, 2, 0},
      {"effects",
       [] {
         world_fixture::EffectsScene s;
         s.write();
         return Entry{s.ctx, s.last_entry()};
       },
       0x80089C78u, 0x27BDFFB0u, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Entry e = c.scene();
    const uint32_t ra = e.ctx.gpr[31];
    ASSERT_TRUE(psx_od_render_auth_native_ft4_bypass(&e.ctx, c.pc, c.word));
    EXPECT_EQ(e.ctx.pending_pc, ra);
    EXPECT_EQ(native_stream::staged_entries(), c.drawn);

    gpu_test::clear();
    send_ordering_table(e.last_entry);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), c.drawn) << "drawn from their staged draws";
    EXPECT_EQ(native_stream::staged_entries(), 0u);
    EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), c.drawn);

    gpu_test::clear();
    ASSERT_TRUE(od_render_submission_finalize_temporal());
    EXPECT_EQ(count_calls("draw_semantic_temporal_candidate"), c.temporal);
  }
}

// The world models at their two sites, the scene of two models of six flat
// primitives in the console's RAM: prepare at the routine's entry (the
// guest goes on), the guest's drawing as prepare predicted it, the commit
// at the epilogue staging every primitive, and the ordering table drawing
// each linked packet once from its staged draw. With one packet word
// changed the commit refuses, the world frame falls back and the GPU draws
// the guest's own packets.
TEST_F(AuthorityRoad, WorldModelsAtTheirSites) {
  struct Case {
    const char* name;
    bool change;
    size_t staged;
  } cases[] = {{"as predicted", false, 12}, {"one packet word changed", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    world_model_test::use_ram(g_psx_ram);
    world_models_test::Scene scene;
    scene.build(2, {{0, 3}, {12, 3}});
    PsxCpuContext& ctx = scene.w.ctx;
    EXPECT_FALSE(psx_od_render_auth_native_ft4_bypass(&ctx, OD_WORLD_MODELS_PREPARE_ROUTE, 0x24020800u));
    WorldModelsSnapshot snap{};
    od_render_world_models_snapshot(&snap);
    ASSERT_EQ(od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr), 1)
        << "prepare refused with " << snap.last.code << ", fallback " << od_render_world_coordinator_fallback();
    ASSERT_TRUE(scene.play_guest());
    if (c.change) world_model_test::poke32(scene.packet(0, 3) + 8, 1);
    EXPECT_FALSE(psx_od_render_auth_native_ft4_bypass(&ctx, OD_WORLD_MODELS_COMMIT_ROUTE, 0x8FBF0038u));
    EXPECT_EQ(native_stream::staged_entries(), c.staged);
    EXPECT_EQ(od_render_world_coordinator_fallback(), c.change);

    gpu_test::clear();
    send_ordering_table(world_models_test::kOrderingTable + 4 * 4095);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), c.staged) << "drawn from their staged draws";
    EXPECT_EQ(native_stream::staged_entries(), 0u);
    EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), 12u) << "every linked packet drawn once";
    world_model_test::use_ram(nullptr);
  }
}

// An actor of two sprite parts at its four sites: the actor routine's
// entry opens the context, the sprite routine's site predicts, the guest's
// writes (taken from the pending copies) follow, its epilogue commits and
// the actor routine's end closes the context; the ordering table then draws
// both packets from their staged draws. With one packet word changed the
// commit refuses, the frame falls back and the guest's packets are drawn.
TEST_F(AuthorityRoad, AnActorAtItsSites) {
  struct Case {
    const char* name;
    bool change;
    size_t staged;
  } cases[] = {{"as predicted", false, 2}, {"one packet word changed", true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    od_render_world_actor_reset();
    world_fixture::ActorScene a;
    a.parts = 2;
    a.write();
    a.enter();
    psx_od_render_auth_native_ft4_bypass(&a.ctx, 0x80085CDCu, 0x3C02800Au);
    ASSERT_TRUE(od_render_world_actor_context_active());
    a.site();
    psx_od_render_auth_native_ft4_bypass(&a.ctx, OD_ACTOR_SPRITES_SITE, 0x02002021u);
    ASSERT_TRUE(od_render_world_actor_pending_valid());
    ASSERT_TRUE(actor_pending::write(world_fixture::write32, world_fixture::write16));
    if (c.change) world_fixture::write32(a.packets + 8, world_fixture::read32(a.packets + 8) + 1);
    a.commit_site();
    psx_od_render_auth_native_ft4_bypass(&a.ctx, OD_ACTOR_SPRITES_COMMIT_SITE, 0x8FBF0018u);
    a.finish();
    psx_od_render_auth_native_ft4_bypass(&a.ctx, 0x80085F38u, 0x8FBF0020u);
    EXPECT_EQ(native_stream::staged_entries(), c.staged);
    EXPECT_EQ(od_render_world_coordinator_fallback(), c.change);

    gpu_test::clear();
    send_ordering_table(a.ot_base + 4 * 4095);
    EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), c.staged) << "drawn from their staged draws";
    EXPECT_EQ(native_stream::staged_entries(), 0u);
    EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), 2u) << "both linked packets drawn once";
  }
}

// The trees' outer routine and the minimap's cone loop at their entry sites
// answer bypass; the clouds' entry and epilogue are observed, the guest's
// writes made between them. Each element's staged draws replace its linked
// packets when its ordering table goes through DMA channel 2; the trees'
// and clouds' candidates reach the backend at the temporal flush.
TEST_F(AuthorityRoad, TreesAtTheirEntrySite) {
  world_fixture::TreeScene s;
  s.show(0, 0, 1);
  // Two trees on one ordering entry, one deeper, one beyond the drawing
  // depth (a candidate).
  s.groups[1] = {s.ahead(0, 1000), s.ahead(40, 1000), s.ahead(-60, 2000), s.ahead(0, 3600)};
  s.write();
  ASSERT_TRUE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x8008615Cu, 0x27BDFFD8u));
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AB8u);
  EXPECT_EQ(world_fixture::read32(0x8009BE04u), 3u);
  EXPECT_EQ(native_stream::staged_entries(), 3u);

  gpu_test::clear();
  send_ordering_table(s.ot_base + 4 * 4095);
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), 3u) << "drawn from their staged draws";
  EXPECT_EQ(native_stream::staged_entries(), 0u);
  ASSERT_EQ(gpu_test::recorder().semantic_draws.size(), 3u);
  for (const GpuSemanticDraw& d : gpu_test::recorder().semantic_draws) EXPECT_EQ(d.interpolation_id, 0x8008615Cu);

  gpu_test::clear();
  ASSERT_TRUE(od_render_submission_finalize_temporal());
  EXPECT_EQ(count_calls("draw_semantic_temporal_candidate"), 1u);
}

TEST_F(AuthorityRoad, MinimapConeAtItsLoopSite) {
  world_fixture::MinimapScene s;
  s.old_entry = 0x00FFFFFFu;  // entry 0 ends the list
  s.write();
  ASSERT_TRUE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x8007412Cu, 0x266400B8u));
  EXPECT_EQ(s.ctx.pending_pc, 0x80074298u);
  EXPECT_EQ(native_stream::staged_entries(), 4u);

  gpu_test::clear();
  send_ordering_table(s.ot_base);
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), 4u) << "the four cone triangles from their staged draws";
  EXPECT_EQ(native_stream::staged_entries(), 0u);
  EXPECT_EQ(gpu_test::recorder().semantic_draws.size(), 4u);
}

TEST_F(AuthorityRoad, CloudsBetweenTheirEntryAndEpilogue) {
  world_fixture::CloudScene s;
  s.place(3, 0, 0, 1200);
  s.place(5, -200, 0, 700);
  s.place(7, 300, 0, 2000);
  s.place(9, 0, 0, 3500);
  s.write();
  s.ctx.gpr[29] = s.sp;
  EXPECT_FALSE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x80086798u, 0x3C02800Au)) << "the guest runs";
  const world_fixture::CloudScene::Built& b = s.build();
  ASSERT_GT(b.count, 0u);
  ASSERT_GT(b.anchor_count, 0u);
  s.guest_draws(b);
  EXPECT_FALSE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x800876DCu, 0x8FBF004Cu));
  WorldCloudsShadowSnapshot snap{};
  od_world_clouds_shadow_snapshot(&snap);
  EXPECT_EQ(snap.native_cutovers, 1u);
  EXPECT_EQ(native_stream::staged_entries(), b.count);

  gpu_test::clear();
  send_ordering_table(s.ot_base + 4 * 1023);
  EXPECT_EQ(guest_render_native_stream_diagnostic_count(0), b.count) << "drawn from their staged draws";
  EXPECT_EQ(native_stream::staged_entries(), 0u);
  ASSERT_EQ(gpu_test::recorder().semantic_draws.size(), b.count);
  for (const GpuSemanticDraw& d : gpu_test::recorder().semantic_draws) EXPECT_EQ(d.interpolation_id, 0x80086798u);

  gpu_test::clear();
  ASSERT_TRUE(od_render_submission_finalize_temporal());
  EXPECT_EQ(count_calls("draw_semantic_temporal_candidate"), b.anchor_count);
}

// Native work mode, as native render mode runs it (presentation open, a
// host that describes every frame): the trees and clouds register each drawn
// packet's draw under its guest command, and every such command holds the
// coverage component of its tree or cloud layer.

class AuthorityRoadNativeWork : public AuthorityRoad {
 protected:
  void SetUp() override {
    ASSERT_TRUE(native_work_host::open());
    AuthorityRoad::SetUp();
    od_render_submission_set_native_work_mode(true);
  }
  void TearDown() override {
    od_render_submission_set_native_work_mode(false);
    AuthorityRoad::TearDown();
    native_work_host::close();
  }
  // The coverage component the command's registered draw holds (0 for none).
  static uint64_t component_of(uint32_t packet, uint32_t route) {
    const uint32_t command = (packet & 0x1FFFFFu) + 4;
    GpuSemanticDraw draw{};
    if (!od_render_submission_command_draw_find(command, &draw, nullptr)) return 0;
    EXPECT_EQ(draw.interpolation_id, route);
    CoverageBinding binding{};
    return od_render_submission_temporal_binding(&draw, command, &binding) ? binding.coverage : 0;
  }
};

TEST_F(AuthorityRoadNativeWork, EveryDrawnTreeHoldsItsOwnComponent) {
  world_fixture::TreeScene s;
  s.show(0, 0, 1);
  s.groups[1] = {s.ahead(0, 1000), s.ahead(40, 1000), s.ahead(-60, 2000), s.ahead(0, 3600)};
  s.write();
  ASSERT_TRUE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x8008615Cu, 0x27BDFFD8u))
      << "staging " << od_render_submission_standalone_failure_detail();
  EXPECT_EQ(s.ctx.pending_pc, 0x80071AB8u);
  const uint32_t grid = (2u * 9 + 2) * 512;
  for (uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(component_of(s.slot(i), 0x8008615Cu), 0x5452454500000000ull | (grid + i + 1)) << i;
  EXPECT_EQ(component_of(s.slot(3), 0x8008615Cu), 0u) << "the candidate has no packet";
}

TEST_F(AuthorityRoadNativeWork, EveryDrawnCloudHoldsItsLayer) {
  world_fixture::CloudScene s;
  s.place(3, 0, 0, 1200);
  s.place(5, -200, 0, 700);
  s.place(7, 300, 0, 2000);
  s.write();
  s.ctx.gpr[29] = s.sp;
  EXPECT_FALSE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x80086798u, 0x3C02800Au));
  const world_fixture::CloudScene::Built& b = s.build();
  ASSERT_GT(b.count, 0u);
  s.guest_draws(b);
  EXPECT_FALSE(psx_od_render_auth_native_ft4_bypass(&s.ctx, 0x800876DCu, 0x8FBF004Cu));
  WorldCloudsShadowSnapshot snap{};
  od_world_clouds_shadow_snapshot(&snap);
  ASSERT_EQ(snap.native_cutovers, 1u) << "staging " << od_render_submission_standalone_failure_detail();
  for (uint32_t i = 0; i < b.count; ++i) {
    const CloudRecord& r = b.records[i];
    EXPECT_EQ(component_of(s.packet(i), 0x80086798u), 0x62000000u | (3 * r.cloud + r.level + 1)) << i;
  }
}

}  // namespace
