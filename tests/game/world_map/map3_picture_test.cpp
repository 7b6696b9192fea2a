// The world map's third picture: the clouds in the sky, the terrain of the
// picture scene (world_scene.h), a grove of trees on it and the minimap
// over everything. The trees' outer routine and the minimap's cone loop are
// answered at their sites by their cutovers; the clouds' entry and epilogue
// are observed around the guest's own drawing, and the minimap's guest
// draws the rest of the minimap after the cone. Each element's ordering
// table goes through DMA channel 2 in drawing order. The guest's packets
// drawn by the software rasteriser (world_guest_map3.png, digest frozen);
// the draws the native road handed the backend (the staged ones, and the
// minimap's rest as the GPU decodes the guest's packets) at scale 2 on
// llvmpipe (world_native_map3.png), compared for coverage as the terrain's
// pictures.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/render_authority.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"
#include "game/native_render/submission/standalone.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/native_golden.h"
#include "game/world_map/clouds/clouds_shadow.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/dma/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"
#include "picture_compare.h"
#include "terrain_road.h"
#include "world_scene.h"

namespace {

using terrain_road::TerrainRoad;
using world_scene::kHeight;
using world_scene::kWidth;
using world_scene::send_list;

// One element of the frame: its scene laid and its routine run through
// the authority, then the ordering table it linked from its last entry.
struct Element {
  const char* name;
  std::function<bool()> enter;
  uint32_t last_entry;
};

TEST_F(TerrainRoad, TheCloudsTreesAndMinimapOverTheTerrainCoverTheSamePixels) {
  const std::vector<uint16_t> start = world_scene::element_vram();
  world_scene::upload(start);

  world_fixture::CloudScene clouds;
  world_scene::place_clouds(clouds);
  world_fixture::Frame terrain = world_scene::terrain_frame();
  terrain.ofy = 300 << 16;  // lowered to open the sky
  world_fixture::TreeScene trees;
  world_scene::place_trees(trees);
  world_fixture::MinimapScene minimap;
  world_scene::place_minimap(minimap);

  uint32_t cloud_records = 0;
  const auto clouds_run = [&] {
    clouds.write();
    if (psx_od_render_auth_native_ft4_bypass(&clouds.ctx, 0x80086798u, 0x3C02800Au)) return false;  // the guest runs
    const world_fixture::CloudScene::Built& b = clouds.build();
    cloud_records = b.count;
    clouds.guest_draws(b);
    psx_od_render_auth_native_ft4_bypass(&clouds.ctx, 0x800876DCu, 0x8FBF004Cu);
    WorldCloudsShadowSnapshot snap{};
    od_world_clouds_shadow_snapshot(&snap);
    return snap.native_cutovers == 1;
  };
  const auto trees_run = [&] {
    trees.write();
    return psx_od_render_auth_native_ft4_bypass(&trees.ctx, 0x8008615Cu, 0x27BDFFD8u);
  };
  const auto minimap_run = [&] {
    minimap.write();
    if (!psx_od_render_auth_native_ft4_bypass(&minimap.ctx, 0x8007412Cu, 0x266400B8u)) return false;
    minimap.draw_rest();
    return true;
  };
  const Element elements[] = {
      {"clouds", clouds_run, clouds.ot_base + 4 * 1023},
      {"terrain", [&] { return enter(terrain); }, terrain.ot_base + 4 * 239},
      {"trees", trees_run, trees.ot_base + 4 * 4095},
      {"minimap", minimap_run, minimap.ot_base},
  };

  // The native road: each element's staged draws replace its packets, the
  // packets the guest drew itself (the minimap's rest) are decoded.
  // The console's RAM as each element left it, for the guest's pass.
  std::vector<std::vector<uint8_t>> ram;
  std::vector<uint64_t> staged_by, drawn_by;
  for (const Element& e : elements) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.enter()) << "staging " << od_render_submission_standalone_failure_detail();
    od_render_runtime_composition_before_gpu_submission(0, nullptr);
    ram.emplace_back(g_psx_ram, g_psx_ram + g_psx_ram_size);
    const uint64_t staged = guest_render_native_stream_diagnostic_count(0);
    const size_t before = gpu_test::recorder().semantic_draws.size();
    send_list(e.last_entry);
    staged_by.push_back(guest_render_native_stream_diagnostic_count(0) - staged);
    drawn_by.push_back(gpu_test::recorder().semantic_draws.size() - before);
  }
  const std::vector<GpuSemanticDraw> drawn = gpu_test::recorder().semantic_draws;
  EXPECT_EQ(staged_by[0], cloud_records);
  EXPECT_GT(staged_by[0], 6u) << "more than a quad a cloud";
  EXPECT_EQ(staged_by[2], 12u) << "the whole grove";
  EXPECT_EQ(staged_by[3], 4u) << "the four cone triangles";
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(drawn_by[i], staged_by[i]) << elements[i].name;
  EXPECT_EQ(drawn_by[3], 4u + 4u) << "the cone, the map and three markers";

  // The guest's packets, sent again to the software rasteriser.
  const std::vector<uint16_t> guest = world_scene::guest_vram(start, ram, elements);
  EXPECT_TRUE(producer_fixture::write_vram_png("world_guest_map3.png", guest, kWidth, kHeight));
  const uint64_t digest = picture_compare::display_digest(guest);
  EXPECT_EQ(digest, 0x5115047b55fbdba4ull) << std::hex << digest;

  std::vector<uint8_t> rgb;
  std::string error;
  ASSERT_TRUE(producer_fixture::write_native_picture("world_native_map3.png", start, drawn, 2, &rgb, &error)) << error;
  ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 4 * 3);
  const picture_compare::Coverage c = picture_compare::compare(guest, rgb, 2);
  EXPECT_GT(c.covered, kWidth * kHeight / 3);
  EXPECT_GT(c.uncovered, kWidth * kHeight / 10) << "the sky between the clouds";
  EXPECT_EQ(c.apart, 0) << "pixels covered by one picture only, away from an edge";
}

}  // namespace
