// The world map's second picture: the terrain of the picture scene
// (world_scene.h) with the sky and the horizon behind it and the effects
// and entity shadows over it, each element's routine answered at its entry
// site by its cutover and its ordering table sent through DMA channel 2 in
// drawing order. The guest's packets as the cutovers left them, drawn by
// the software rasteriser (world_guest_map2.png, digest frozen), and the
// staged draws the native road handed the backend at scale 2 on llvmpipe
// (world_native_map2.png), compared for coverage as the terrain's pictures.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/authority/gpu_source_frames.h"
#include "game/authority/render_authority.h"
#include "game/authority/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/submission/standalone.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/native_golden.h"
#include "game/world_map/entity_shadows/entity_shadows.h"
#include "runtime/core/memory.h"
#include "runtime/devices/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/native/dma_frame.h"
#include "tests/runtime/gpu/recording_backend.h"
#include "element_scenes.h"
#include "picture_compare.h"
#include "terrain_road.h"
#include "world_scene.h"

namespace {

using terrain_road::TerrainRoad;
using world_scene::kHeight;
using world_scene::kWidth;

void send_list(uint32_t last_entry) {
  psx_write_word(dma_frame::kMadr2, last_entry & 0x1FFFFFu);
  psx_write_word(dma_frame::kBcr2, 0);
  psx_write_word(dma_frame::kChcr2, dma_frame::kListFromRam);
  dma_advance(20000);
}

// The sky above the terrain's far edge, the horizon band just over it.
PsxCpuContext sky_high() {
  PsxCpuContext ctx = element_scenes::sky_scene();
  world_fixture::write32(0x8009BE0Cu, 40);
  return ctx;
}
PsxCpuContext horizon_high() {
  PsxCpuContext ctx = element_scenes::horizon_scene();
  ctx.gte_ctrl[25] = 175u << 16;
  return ctx;
}

// The effect's texture moved off the display, to the page the horizon and
// the shadows sample.
PsxCpuContext effects_paged() {
  PsxCpuContext ctx = element_scenes::effects_scene();
  for (uint32_t slot = 0; slot < 2; ++slot) world_fixture::write16(element_scenes::kArray + 76 * slot + 72, 0x003E);
  return ctx;
}

// The scene's VRAM with the elements' textures: the 4-bit page at x 896,
// y 256 (the horizon's band, the shadows' disc at u 128, v 240, the
// effect's sprite) in stripes of indices 1 to 15, and their CLUTs at
// (256 to 303, 510 and 511) in greys and ambers without the
// semi-transparency bit, so every texel is drawn.
std::vector<uint16_t> element_vram() {
  std::vector<uint16_t> v = world_scene::vram();
  for (int y = 256; y < 512; ++y)
    for (int x = 896; x < 960; ++x) {
      uint16_t w = 0;
      for (int n = 0; n < 4; ++n) w |= uint16_t((1 + ((4 * x + n + y / 4) % 15)) << (4 * n));
      v[size_t(y) * 1024 + size_t(x)] = w;
    }
  for (int y = 510; y < 512; ++y)
    for (int x = 256; x < 304; ++x) {
      const int i = x % 16;
      v[size_t(y) * 1024 + size_t(x)] = uint16_t((12 + i) | (10 + i) << 5 | (4 + i / 2) << 10);
    }
  return v;
}

// One element of the frame: its scene laid and its routine answered at the
// entry site, then the ordering table it linked from its last entry.
struct Element {
  const char* name;
  std::function<bool()> enter;
  uint32_t last_entry;
};

TEST_F(TerrainRoad, TheSkyHorizonEffectsAndShadowsOverTheTerrainCoverTheSamePixels) {
  using namespace element_scenes;
  const std::vector<uint16_t> start = element_vram();
  world_scene::upload(start);
  world_fixture::Frame terrain = world_scene::terrain_frame();
  // The terrain lowered to open the upper screen for the sky.
  terrain.ofy = 300 << 16;
  world_fixture::ShadowScene shadows;
  shadows.camera_z = 16000 * 4096;
  shadows.entities = {{-300, 0, 15000}, {0, 0, 15000}, {300, 0, 15000}, {-150, 0, 14000}, {150, 0, 14000}};
  const auto at = [](PsxCpuContext (*scene)(), uint32_t pc, uint32_t word) {
    return [=] {
      PsxCpuContext ctx = scene();
      return psx_od_render_auth_native_ft4_bypass(&ctx, pc, word);
    };
  };
  const Element elements[] = {
      {"sky", at(sky_high, 0x800737ECu, 0x27BDFFB8u), kTable + 4 * 255},
      {"horizon", at(horizon_high, 0x80073B04u, 0x27BDFFC0u), kTable + 4 * 1023},
      {"terrain", [&] { return enter(terrain); }, terrain.ot_base + 4 * 239},
      {"effects", at(effects_paged, 0x80089C78u, 0x27BDFFB0u), kTable + 4 * 191},
      {"entity shadows",
       [&] {
         shadows.write();
         return psx_od_render_auth_native_ft4_bypass(&shadows.ctx, 0x800747DCu, 0x3C02800Au);
       },
       shadows.ot_base + 4 * 255},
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
  EXPECT_EQ(drawn_by[3], 1u) << "the effect in view";
  EXPECT_EQ(drawn_by[4], 5u) << "the five entity shadows";

  // The guest's packets: each element's RAM restored and its ordering
  // table sent again, to the software rasteriser with nothing staged.
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(false);
  gpu_native_packet_stream_reset();
  gpu_test::use_software();
  gpu_init();
  world_scene::upload(start);
  for (size_t i = 0; i < ram.size(); ++i) {
    std::memcpy(g_psx_ram, ram[i].data(), ram[i].size());
    send_list(elements[i].last_entry);
  }
  const uint16_t* v = gpu_get_vram_ptr();
  const std::vector<uint16_t> guest(v, v + 1024 * 512);
  EXPECT_TRUE(producer_fixture::write_vram_png("world_guest_map2.png", guest, kWidth, kHeight));
  const uint64_t digest = picture_compare::display_digest(guest);
  EXPECT_EQ(digest, 0x1bd1bd08f472e932ull) << std::hex << digest;

  std::vector<uint8_t> rgb;
  std::string error;
  ASSERT_TRUE(producer_fixture::write_native_picture("world_native_map2.png", start, drawn, 2, &rgb, &error)) << error;
  ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 4 * 3);
  const picture_compare::Coverage c = picture_compare::compare(guest, rgb, 2);
  // The sky leaves most of the upper screen open.
  EXPECT_GT(c.covered, kWidth * kHeight / 3);
  EXPECT_GT(c.uncovered, kWidth * kHeight / 4);
  EXPECT_EQ(c.apart, 0) << "pixels covered by one picture only, away from an edge";
}

}  // namespace
