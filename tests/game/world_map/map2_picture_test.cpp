// The world map's second picture: the terrain of the picture scene
// (world_scene.h) with the sky and the horizon behind it and the effects
// and entity shadows over it, each element's routine answered at its entry
// site by its cutover and its ordering table sent through DMA channel 2 in
// drawing order. The guest's packets as the cutovers left them, drawn by
// the software rasteriser (world_guest_map2.png, digest frozen), and the
// staged draws the native road handed the backend at scale 2 on llvmpipe
// through the 16:9 native view of a 1920 x 1080 window
// (world_native_map2.png, 426 x 240 at the scale), its guest columns
// compared for coverage as the terrain's pictures and the horizon reaching
// into its margins.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/render_authority.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/submission/standalone.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/native_golden.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "game/world_map/native_view.h"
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

// One element of the frame: its scene laid and its routine answered at the
// entry site, then the ordering table it linked from its last entry.
struct Element {
  const char* name;
  std::function<bool()> enter;
  uint32_t last_entry;
};

TEST_F(TerrainRoad, TheSkyHorizonEffectsAndShadowsOverTheTerrainCoverTheSamePixels) {
  const std::vector<uint16_t> start = world_scene::element_vram();
  world_scene::upload(start);
  // The view a 1920 x 1080 window gives: 53 columns on either side.
  ASSERT_TRUE(psx_od_render_auth_configure_native_view(1, 1920, 1080, 320, 240));
  const NativeViewConfig& view = *od_render_runtime_composition_native_view();
  const int margin = int(view.left_margin >> 16);
  ASSERT_EQ(margin, 53);

  world_fixture::Frame terrain = world_scene::terrain_frame();
  // The terrain lowered to open the upper screen, the sky above its far
  // edge and the horizon band just over it.
  terrain.ofy = 300 << 16;
  world_fixture::SkyScene sky;
  world_scene::place_sky(sky);
  world_fixture::HorizonScene horizon;
  world_scene::place_horizon(horizon);
  world_fixture::EffectsScene effects;
  world_scene::place_effects(effects);
  world_fixture::ShadowScene shadows;
  world_scene::place_shadows(shadows);
  const auto at = [](auto& scene, uint32_t pc, uint32_t word) {
    return [&scene, pc, word] {
      scene.write();
      return psx_od_render_auth_native_ft4_bypass(&scene.ctx, pc, word);
    };
  };
  const Element elements[] = {
      {"sky", at(sky, 0x800737ECu, 0x27BDFFB8u), sky.last_entry()},
      {"horizon", at(horizon, 0x80073B04u, 0x27BDFFC0u), horizon.last_entry()},
      {"terrain", [&] { return enter(terrain); }, terrain.ot_base + 4 * 239},
      {"effects", at(effects, 0x80089C78u, 0x27BDFFB0u), effects.last_entry()},
      {"entity shadows", at(shadows, 0x800747DCu, 0x3C02800Au), shadows.ot_base + 4 * 255},
  };

  // The native road: each element's staged draws replace its packets.
  // The console's RAM as each element left it, for the guest's pass.
  std::vector<std::vector<uint8_t>> ram;
  std::vector<size_t> drawn_by;
  for (const Element& e : elements) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(e.enter()) << "staging " << od_render_submission_standalone_failure_detail();
    od_render_runtime_composition_before_gpu_submission(0, nullptr);
    ram.emplace_back(g_psx_ram, g_psx_ram + g_psx_ram_size);
    const size_t before = gpu_test::recorder().semantic_draws.size();
    send_list(e.last_entry);
    drawn_by.push_back(gpu_test::recorder().semantic_draws.size() - before);
  }
  const std::vector<GpuSemanticDraw> drawn = gpu_test::recorder().semantic_draws;
  EXPECT_EQ(drawn_by[0], 4u) << "the sky's four quads";
  EXPECT_EQ(drawn_by[1], 2u) << "the horizon's two quads";
  EXPECT_EQ(drawn_by[3], 2u) << "the effect in view and the one in the right margin";
  EXPECT_EQ(drawn_by[4], 5u) << "the five entity shadows";

  // The guest's packets, sent again to the software rasteriser.
  const std::vector<uint16_t> guest = world_scene::guest_vram(start, ram, elements);
  EXPECT_TRUE(producer_fixture::write_vram_png("world_guest_map2.png", guest, kWidth, kHeight));
  const uint64_t digest = picture_compare::display_digest(guest);
  EXPECT_EQ(digest, 0x1bd1bd08f472e932ull) << std::hex << digest;

  // The native picture through the widened view: the display, margins
  // included, starts as the marker (as the scene's VRAM has it); the
  // guest's columns are compared for coverage.
  std::vector<uint8_t> rgb;
  std::string error;
  const producer_fixture::NativeWideDisplay wide{uint16_t(margin), world_scene::kMarker};
  ASSERT_TRUE(producer_fixture::write_native_wide_picture("world_native_map2.png", start, drawn, 2, wide, &rgb, &error))
      << error;
  ASSERT_EQ(rgb.size(), size_t(kWidth + 2 * margin) * kHeight * 4 * 3);
  const picture_compare::Coverage c = picture_compare::compare(guest, rgb, 2, margin);
  // The sky leaves most of the upper screen open.
  EXPECT_GT(c.covered, kWidth * kHeight / 3);
  EXPECT_GT(c.uncovered, kWidth * kHeight / 4);
  EXPECT_EQ(c.apart, 0) << "pixels covered by one picture only, away from an edge";
  // The horizon band (rows 118 to 134 at OFY 175) reaches across both
  // margins; above it only the sky is drawn, within the guest's columns.
  const std::vector<int> rows = picture_compare::margin_drawn(rgb, 2, margin);
  for (int y = 119; y <= 133; ++y) EXPECT_EQ(rows[y], 2 * margin) << "row " << y;
  for (int y = 0; y < 117; ++y) EXPECT_EQ(rows[y], 0) << "row " << y;
}

}  // namespace
