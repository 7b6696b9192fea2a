// A small native scene for motion tests: a 64 x 48 target whose recipe
// holds flat 8 x 8 sprites with corner identities, in a history with its
// commit copy; two scenes make a previous and a current frame.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/motion/native_motion.h"

namespace motion_scene {

constexpr uint32_t kW = 64, kH = 48;
constexpr uint64_t kPeriodCycles = 33868800 / 60;  // one presentation period at 60 Hz

struct Sprite {
  uint32_t quad;
  int32_t x, y;
  uint8_t r, g, b;
};

struct Scene {
  std::unique_ptr<NativeHistory> history;
  std::unique_ptr<NativeSourceCopy> copy;
  NativeRecipe* recipe;
  NativeMotionResult result{};
  Scene(const std::vector<Sprite>& sprites, uint64_t cycle, uint16_t rate = 60);
  ~Scene();
  void run(uint8_t deadline_flag = 0, uint64_t deadline = 0, const uint32_t* vram32 = nullptr);
  // Makes this scene's head the cached key (the compile entry's publish).
  void adopt();
};

// A draw record of one sprite: two triangles whose corners carry the group
// and the quad's corner ids, the draw's interpolation identity set.
void sprite_draw(NativeRecipeDraw& d, const Sprite& s);
// The recipe's end pose drawn by the phase renderer at full rows.
std::vector<uint32_t> end_pose(const NativeRecipe* r);
// The phase ring written out as the phase file and read back, its header line
// left out; the ring is reset afterwards. Empty when the file cannot be made.
std::vector<std::string> phase_file_records();

}  // namespace motion_scene
