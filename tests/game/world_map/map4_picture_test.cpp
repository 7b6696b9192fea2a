// The world map's fourth picture: the whole map. The sky, the horizon band
// and the clouds behind the terrain; on it the trees, the effects, the
// entity shadows, the world models and an actor's sprites; the minimap over
// everything. The replacing elements are answered at their entry sites by
// their cutovers; the predicting ones (clouds, models, actor) are observed
// at their entry, the guest's drawing is made by the test as the rules and
// their pending copies give it, and their epilogue commits; each element's
// ordering table then goes through DMA channel 2 in drawing order. The guest's packets as the elements left
// them, drawn by the software rasteriser (world_guest_map4.png, digest
// frozen), and the staged draws the native road handed the backend at
// scale 2 on llvmpipe through the 16:9 native view of a 1920 x 1080 window
// (world_native_map4.png, 426 x 240 at the scale), its guest columns
// compared for coverage.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/render_authority.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/submission/standalone.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/native_golden.h"
#include "game/producers/world_models/world_models.h"
#include "game/world_map/actors/actor_sprites.h"
#include "game/world_map/clouds/clouds_shadow.h"
#include "game/world_map/native_view.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_coordinator.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/recording_backend.h"
#include "actor_pending_writes.h"
#include "picture_compare.h"
#include "terrain_road.h"
#include "world_models_scene.h"
#include "world_scene.h"

namespace {

using terrain_road::TerrainRoad;
using world_scene::kHeight;
using world_scene::kWidth;

// One element of the frame: its scene laid and its routine answered or
// predicted and proven; then the ordering table it linked, from its last
// entry.
struct Element {
  const char* name;
  std::function<bool()> enter;
  uint32_t last_entry;
  size_t draws;  // the draws its list hands the backend (0: not counted)
};

// The world models: two models of three flat triangles and three flat
// quads each, in the console's RAM, through the prepare and commit routes.
bool models_frame(world_models_test::Scene& models) {
  models.build(2, {{0, 3}, {12, 3}});
  PsxCpuContext& ctx = models.w.ctx;
  psx_od_render_auth_native_ft4_bypass(&ctx, OD_WORLD_MODELS_PREPARE_ROUTE, 0x24020800u);
  if (!od_render_world_models_pending_metadata_copy(nullptr, nullptr, nullptr, nullptr) || !models.play_guest())
    return false;
  psx_od_render_auth_native_ft4_bypass(&ctx, OD_WORLD_MODELS_COMMIT_ROUTE, 0x8FBF0038u);
  return !od_render_world_coordinator_fallback();
}

// An actor of two sprite parts on the elements' page at its four sites.
bool actor_frame(world_fixture::ActorScene& a) {
  od_render_world_actor_reset();
  a.write();
  a.enter();
  psx_od_render_auth_native_ft4_bypass(&a.ctx, 0x80085CDCu, 0x3C02800Au);
  a.site();
  psx_od_render_auth_native_ft4_bypass(&a.ctx, OD_ACTOR_SPRITES_SITE, 0x02002021u);

  if (!od_render_world_actor_pending_valid() || !actor_pending::write(world_fixture::write32, world_fixture::write16))
    return false;
  a.commit_site();
  psx_od_render_auth_native_ft4_bypass(&a.ctx, OD_ACTOR_SPRITES_COMMIT_SITE, 0x8FBF0018u);
  a.finish();
  psx_od_render_auth_native_ft4_bypass(&a.ctx, 0x80085F38u, 0x8FBF0020u);
  return !od_render_world_coordinator_fallback();
}

TEST_F(TerrainRoad, TheWholeMapCoversTheSamePixels) {
  const std::vector<uint16_t> start = world_scene::element_vram();
  world_scene::upload(start);
  ASSERT_TRUE(psx_od_render_auth_configure_native_view(1, 1920, 1080, 320, 240));
  const int margin = int(od_render_runtime_composition_native_view()->left_margin >> 16);
  ASSERT_EQ(margin, 53);

  world_fixture::SkyScene sky;
  world_scene::place_sky(sky);
  world_fixture::HorizonScene horizon;
  world_scene::place_horizon(horizon);
  world_fixture::CloudScene clouds;
  world_scene::place_clouds(clouds);
  world_fixture::Frame terrain = world_scene::terrain_frame();
  terrain.ofy = 300 << 16;  // lowered to open the sky
  world_fixture::TreeScene trees;
  world_scene::place_trees(trees);
  world_fixture::EffectsScene effects;
  world_scene::place_effects(effects);
  world_fixture::ShadowScene shadows;
  world_scene::place_shadows(shadows);
  world_model_test::use_ram(g_psx_ram);
  world_models_test::Scene models;
  world_fixture::ActorScene actor;
  actor.parts = 2;
  actor.page = world_scene::kElementPage;
  actor.clut = world_scene::kElementClut;
  world_fixture::MinimapScene minimap;
  world_scene::place_minimap(minimap);

  const auto at = [](auto& scene, uint32_t pc, uint32_t word) {
    return [&scene, pc, word] {
      scene.write();
      return psx_od_render_auth_native_ft4_bypass(&scene.ctx, pc, word);
    };
  };
  const auto clouds_run = [&] {
    clouds.write();
    if (psx_od_render_auth_native_ft4_bypass(&clouds.ctx, 0x80086798u, 0x3C02800Au)) return false;  // the guest runs
    clouds.guest_draws(clouds.build());
    psx_od_render_auth_native_ft4_bypass(&clouds.ctx, 0x800876DCu, 0x8FBF004Cu);
    WorldCloudsShadowSnapshot snap{};
    od_world_clouds_shadow_snapshot(&snap);
    return snap.native_cutovers == 1;
  };
  const auto minimap_run = [&] {
    minimap.write();
    if (!psx_od_render_auth_native_ft4_bypass(&minimap.ctx, 0x8007412Cu, 0x266400B8u)) return false;
    minimap.draw_rest();
    return true;
  };
  const Element elements[] = {
      {"sky", at(sky, 0x800737ECu, 0x27BDFFB8u), sky.last_entry(), 4},
      {"horizon", at(horizon, 0x80073B04u, 0x27BDFFC0u), horizon.last_entry(), 2},
      {"clouds", clouds_run, clouds.ot_base + 4 * 1023, 0},
      {"terrain", [&] { return enter(terrain); }, terrain.ot_base + 4 * 239, 0},
      {"trees", at(trees, 0x8008615Cu, 0x27BDFFD8u), trees.ot_base + 4 * 4095, 12},
      {"effects", at(effects, 0x80089C78u, 0x27BDFFB0u), effects.last_entry(), 2},
      {"entity shadows", at(shadows, 0x800747DCu, 0x3C02800Au), shadows.ot_base + 4 * 255, 5},
      {"world models", [&] { return models_frame(models); }, world_models_test::kOrderingTable + 4 * 4095, 12},
      {"actor", [&] { return actor_frame(actor); }, actor.ot_base + 4 * 4095, 2},
      {"minimap", minimap_run, minimap.ot_base, 8},
  };

  // The native road: each element's staged draws replace its packets.
  // The scenes share addresses, so each starts from cleared RAM; the
  // console's RAM as each element left it is kept for the guest's pass.
  std::vector<std::vector<uint8_t>> ram;
  for (const Element& e : elements) {
    SCOPED_TRACE(e.name);
    std::memset(g_psx_ram, 0, g_psx_ram_size);
    ASSERT_TRUE(e.enter()) << "staging " << od_render_submission_standalone_failure_detail();
    od_render_runtime_composition_before_gpu_submission(0, nullptr);
    ram.emplace_back(g_psx_ram, g_psx_ram + g_psx_ram_size);
    const size_t before = gpu_test::recorder().semantic_draws.size();
    world_scene::send_list(e.last_entry);
    if (e.draws) EXPECT_EQ(gpu_test::recorder().semantic_draws.size() - before, e.draws);
    EXPECT_EQ(native_stream::staged_entries(), 0u) << "every staged draw taken";
  }
  world_model_test::use_ram(nullptr);
  const std::vector<GpuSemanticDraw> drawn = gpu_test::recorder().semantic_draws;

  // The guest's packets, sent again to the software rasteriser.
  const std::vector<uint16_t> guest = world_scene::guest_vram(start, ram, elements);
  EXPECT_TRUE(producer_fixture::write_vram_png("world_guest_map4.png", guest, kWidth, kHeight));
  const uint64_t digest = picture_compare::display_digest(guest);
  EXPECT_EQ(digest, 0xa15fbda1e9621ac9ull) << std::hex << digest;

  std::vector<uint8_t> rgb;
  std::string error;
  const producer_fixture::NativeWideDisplay wide{uint16_t(margin), world_scene::kMarker};
  ASSERT_TRUE(producer_fixture::write_native_wide_picture("world_native_map4.png", start, drawn, 2, wide, &rgb, &error))
      << error;
  ASSERT_EQ(rgb.size(), size_t(kWidth + 2 * margin) * kHeight * 4 * 3);
  const picture_compare::Coverage c = picture_compare::compare(guest, rgb, 2, margin);
  EXPECT_GT(c.covered, kWidth * kHeight / 3);
  EXPECT_EQ(c.apart, 0) << "pixels covered by one picture only, away from an edge";
}

}  // namespace
