// The battle producers' test set-up: the guest image behind the host
// services' word read, the real submission in native work mode over its
// fake services, real motion records under the fixture's capability with
// the facade's motion grant played by the test, and the runtime's GTE as the
// guest's own projection.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/native_render/geometry/host_3d.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/fixture/guest_image.h"
#include "motion_record_fixture.h"
#include "runtime/gpu/native/gpu_semantic.h"

namespace battle_test {

// The facade's motion grant as the test plays it: refused, or the motion
// fixture's scope for the frame serial (with an ambient capability, which
// publication refuses, when ambient is set); and the host's scene mode.
struct Grant {
  bool granted = true;
  bool ambient = false;
  uint64_t frame = 1;
  uint32_t scene_mode = 0;  // the host's scene mode (4 the battle); 0 gives no answer
};
Grant& grant();

// The game's sine table (OD_RENDER_GAME_SINE_TABLE) from the closed formula.
void put_sine_table(producer_fixture::GuestImage& image);

// The arena's VRAM: four 4-bit ground pages (x 512 + 64 j) with their CLUTs
// on row 511, the ring's and the models' page at x 768 with its CLUT on row
// 510, a sky behind, and the full-screen drawing environment.
void upload_arena_vram();

// The guest's terrain walk over the heights at `heights` and the row spans
// in the scratchpad: RTPT of each triangle's corners relative to (x0, z0),
// NCLIP, and the packet (with the colour word) it writes from `packets` on
// for a front-facing one. The packets' addresses in order.
std::vector<uint32_t> guest_terrain_walk(producer_fixture::GuestImage& image, uint32_t heights, uint32_t packets,
                                         int32_t x0, int32_t z0, uint32_t colour);

// A camera: rotation about y by the degrees, translation, OFX 160, OFY 120,
// H 300.
struct Camera {
  double degrees = 20;
  int32_t tx = 30, ty = -40, tz = 2400;
};

class BattleTest : public motion_test::MotionRecords {
 public:
  producer_fixture::GuestImage image;
  void SetUp() override;
  void TearDown() override;

  // Writes the camera into the context's GTE control registers.
  void camera(const Camera& c = {});
  GuestShadowProjection projection();
  // The runtime GTE's RTPS of a vertex under the context's registers: the
  // SXY word and the SZ.
  uint32_t guest_sxy(const Host3dVertex& v, uint32_t* sz = nullptr);
  // The packet words after the tag at a guest address.
  std::vector<uint32_t> packet_words(uint32_t packet, uint32_t words);
  // The draw staged for the packet at the address (its command word).
  bool staged(uint32_t packet, GpuSemanticDraw* out);
  // The staged draw against the GPU's decode of the guest's packet.
  void expect_decoded(uint32_t packet, uint32_t words);
};

}  // namespace battle_test
