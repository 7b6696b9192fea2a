// Scene tracker state (see scene_tracker.h). One module state for the
// process, touched by the main thread only.
#include "game/authority/scene_tracker.h"

namespace {

struct SceneTracker {
  psx_orvandale_scene stored;
  uint8_t has_stored;
  uint32_t generation;
};

SceneTracker s_scene{};

}  // namespace

void psx_orvandale_scene_reset(void) {
  s_scene.stored = psx_orvandale_scene{};
  s_scene.has_stored = 0;
}

uint32_t psx_orvandale_scene_generation(void) { return s_scene.generation; }

void psx_orvandale_read_scene(psx_orvandale_scene* out) {
  if (out) *out = s_scene.has_stored ? s_scene.stored : psx_orvandale_scene{};
}

// The tracker reads no scene words in this build: no routine of the game is
// proven, so a boundary changes nothing.
void psx_orvandale_scene_vblank_boundary(int) {}
