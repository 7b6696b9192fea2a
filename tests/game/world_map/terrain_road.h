// The terrain end to end through the render authority as the program runs
// it: the composition in cutover mode with a bridge scene open, the hook
// event handed in where generated code hands it (the native FT4 bypass at
// the routine's entry), the frame's hand-off before the GPU's submission,
// and the ordering table the cutover linked sent by DMA channel 2 in
// linked-list mode through the GPU's native road to the recording backend
// (the OpenGL table: the test program wraps gl_backend_get).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"
#include "world_fixture.h"

namespace terrain_road {

// The authority's scene serial and boundary generation: the submission's
// draw identity and temporal scene.
constexpr uint64_t kSceneSerial = 9;
constexpr uint64_t kTemporalScene = 3;

// What the backend received besides immediate draws (those are in the
// recorder's semantic draws): the temporal candidates with their
// descriptors, and the size of each anchor batch.
struct Received {
  std::vector<GpuSemanticDraw> candidates;
  std::vector<GlSemanticTemporalCandidate> descriptors;
  std::vector<uint32_t> batches;
  uint32_t refused_from_batch = UINT32_MAX;  // the backend refuses this anchor batch (0 first) and those after
};
Received& received();

class TerrainRoad : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void open_scene();
  // The frame written at the routine's entry and handed to the bypass.
  static bool enter(world_fixture::Frame& f);
  // The ordering table from its last entry, as the game sends it.
  static void send(const world_fixture::Frame& f);
};

}  // namespace terrain_road
