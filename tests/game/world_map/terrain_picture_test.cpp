// The road's frame as a person sees it, over the picture scene's VRAM
// (world_scene.h): the guest's packets, as the cutover left them, drawn by
// the software rasteriser (world_guest_terrain.png, its digest frozen as
// the GPU goldens are), and the staged draws the native road handed the
// backend compiled by the native GPU services at scale 2 on llvmpipe
// (world_native_terrain.png). Box-averaged to scale 1 the native picture
// covers the guest's pixels except within a pixel of a primitive edge;
// texels may differ where native precision moves them.
#include <string>
#include <vector>

#include "game/authority/observation/gpu_source_frames.h"
#include "game/authority/composition/runtime_composition.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/submission/standalone.h"
#include "game/producers/fixture/gpu_compare.h"
#include "game/producers/fixture/native_golden.h"
#include "game/world_map/terrain/terrain_hooks.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/native/gpu_native_stream_state.h"
#include "tests/runtime/gpu/recording_backend.h"
#include "picture_compare.h"
#include "terrain_road.h"
#include "world_scene.h"

namespace {

using terrain_road::TerrainRoad;
using world_scene::kHeight;
using world_scene::kWidth;

TEST_F(TerrainRoad, ThePicturesOfTheGuestAndTheNativeRoadCoverTheSamePixels) {
  const std::vector<uint16_t> start = world_scene::vram();
  world_scene::upload(start);
  world_fixture::Frame f = world_scene::terrain_frame();
  ASSERT_TRUE(enter(f)) << "cutover status " << od_render_world_terrain_water_cutover_status() << ", staging "
                        << od_render_submission_standalone_failure_detail();
  od_render_runtime_composition_before_gpu_submission(0, nullptr);
  send(f);
  const std::vector<GpuSemanticDraw> drawn = gpu_test::recorder().semantic_draws;
  ASSERT_EQ(drawn.size(), world_fixture::read32(0x8009D7DCu));
  ASSERT_GT(drawn.size(), 500u);

  // The guest's packets: the same ordering table sent again, to the
  // software rasteriser with nothing staged.
  guest_render_native_stream_clear();
  guest_render_native_stream_set_enabled(false);
  gpu_native_packet_stream_reset();
  gpu_test::use_software();
  gpu_init();
  world_scene::upload(start);
  send(f);
  const uint16_t* v = gpu_get_vram_ptr();
  const std::vector<uint16_t> guest(v, v + 1024 * 512);
  EXPECT_TRUE(producer_fixture::write_vram_png("world_guest_terrain.png", guest, kWidth, kHeight));
  EXPECT_EQ(picture_compare::display_digest(guest), 0x36cb3833beace8f3ull) << std::hex << picture_compare::display_digest(guest);

  std::vector<uint8_t> rgb;
  std::string error;
  ASSERT_TRUE(producer_fixture::write_native_picture("world_native_terrain.png", start, drawn, 2, &rgb, &error))
      << error;
  ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 4 * 3);
  const picture_compare::Coverage c = picture_compare::compare(guest, rgb, 2);
  EXPECT_GT(c.covered, kWidth * kHeight / 2);
  EXPECT_GT(c.uncovered, 0) << "the bottom rows hold no triangle";
  EXPECT_EQ(c.apart, 0) << "pixels covered by one picture only, away from an edge";
}

}  // namespace
