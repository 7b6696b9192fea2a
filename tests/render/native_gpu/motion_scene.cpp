// The motion tests' scene (see motion_scene.h).
#include "motion_scene.h"

#include <unistd.h>
#include <fstream>

#include "commit_fixture.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/motion/native_phase_render.h"
#include "render/native_gpu/services/native_timing.h"
#include "support/temp_path.h"

namespace motion_scene {

void sprite_draw(NativeRecipeDraw& d, const Sprite& s) {
  memset(&d, 0, sizeof d);
  // The memset left 0, which would name the first element instead of none.
  d.motion_index = NATIVE_NO_INDEX;
  d.temporal_index = NATIVE_NO_INDEX;
  GpuSemanticDraw& g = d.semantic;
  g.draw_left = 0, g.draw_top = 0, g.draw_right = kW - 1, g.draw_bottom = kH - 1;
  g.interpolation_scene = 0x51;
  g.interpolation_id = 7;
  g.interpolation_index = s.quad;
  g.interpolation_identity_set = 1;
  g.sprite = 1;
  g.triangle_count = 2;
  const int32_t cx[4] = {s.x, s.x + 8, s.x, s.x + 8}, cy[4] = {s.y, s.y, s.y + 8, s.y + 8};
  // Corners run left to right, then top to bottom. The triangles share the diagonal between
  // corners 1 and 2.
  const int order[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int t = 0; t < 2; ++t) {
    g.triangles[t].index = uint8_t(t), g.triangles[t].count = 2;
    for (int k = 0; k < 3; ++k) {
      GpuSemanticVertex& v = g.triangles[t].v[k];
      const int c = order[t][k];
      // Coordinates are 16.16 fixed point, so pixel 8 is stored as 524288.
      v.x = cx[c] * 65536, v.y = cy[c] * 65536;
      v.r = s.r, v.g = s.g, v.b = s.b;
      v.corner_id = 7;
      // Four numbers per quad: corner 2 of quad 3 is 14. A shared corner gets the same number in
      // both triangles, so it counts as one point.
      v.corner_number = s.quad << 2 | uint32_t(c);
      v.corner_identity_set = 1;
    }
  }
  // The quad's own identity separates the sprites' components.
  g.interpolation_scene = 0x5100 + s.quad;
}

Scene::Scene(const std::vector<Sprite>& sprites, uint64_t cycle, uint16_t rate)
    : history(new NativeHistory()), copy(new NativeSourceCopy()) {
  memset(history.get(), 0, sizeof(NativeHistory));
  memset(copy.get(), 0, sizeof(NativeSourceCopy));
  // The scene holds the single reference and its destructor gives it up. The history's target
  // points to the same recipe without adding one, so it must not outlive the scene.
  recipe = static_cast<NativeRecipe*>(calloc(1, sizeof(NativeRecipe)));
  recipe->references = 1;
  recipe->width = kW, recipe->height = kH;
  recipe->kind = 0xFF000000u;
  // At least 1, because calloc for zero elements may return null.
  recipe->draw_capacity = uint32_t(std::max<size_t>(sprites.size(), 1));
  recipe->draws = static_cast<NativeRecipeDraw*>(calloc(recipe->draw_capacity, sizeof(NativeRecipeDraw)));
  for (const Sprite& s : sprites) sprite_draw(recipe->draws[recipe->draw_count++], s);
  history->target_count = 1;
  history->current_target = 0;
  NativeTarget& t = history->targets[0];
  t.x = 0, t.y = 0, t.w = kW, t.h = kH;
  t.recipe = recipe;
  SourceCommitHeader& h = copy->header;
  // The first argument counts periods from 1 while guest_vblank counts from 0: two and a half
  // periods give 3 and 2.
  h.identity = commit_test::identity(cycle / kPeriodCycles + 1, cycle);
  h.identity.guest_vblank = cycle / kPeriodCycles;
  h.display.width = kW, h.display.height = kH;
  h.display.aspect_x = 4, h.display.aspect_y = 3;
  h.display.frames_per_second = rate;
  h.native_work = 1;
  copy->target_width = kW;
  copy->content_key = 0xC0 + cycle;
}

Scene::~Scene() {
  native_motion_result_free(&result);
  native_recipe_free(recipe);
}

void Scene::run(uint8_t deadline_flag, uint64_t deadline, const uint32_t* vram32) {
  native_motion_continuity(copy.get(), history.get(), vram32, nullptr, &result, deadline_flag, deadline);
}

// Call it after run, which fills the result handed over here.
void Scene::adopt() {
  native_duplicate_key_store(*copy);
  native_motion_adopt_cached(&result);
}

// Renders every row of the recipe and copies the pixels out so that the C buffer can be freed; a
// failed render gives an empty vector.
std::vector<uint32_t> end_pose(const NativeRecipe* r) {
  uint32_t* p = nullptr;
  NativePhaseStatus st{};
  if (!native_phase_render(r, nullptr, nullptr, 0, false, &st, 0, r->height, &p, 0, r->height, nullptr)) return {};
  std::vector<uint32_t> out(p, p + size_t(r->width) * r->height);
  free(p);
  return out;
}

std::vector<std::string> phase_file_records() {
  std::string folder = test_support::temp_path("phase_out_XXXXXX");
  // mkdtemp writes the final name into the string itself, so the paths below must be built after
  // it.
  if (!mkdtemp(folder.data())) return {};
  const std::string timing = std::string(folder) + "/timing.csv", phase = std::string(folder) + "/phase.csv";
  setenv("PSX_NATIVE_TIMING_OUT", timing.c_str(), 1);
  setenv("PSX_NATIVE_PHASE_OUT", phase.c_str(), 1);
  native_timing_write_files(0);
  // Unset at once, so that later writes in this process do not go to these files.
  unsetenv("PSX_NATIVE_TIMING_OUT");
  unsetenv("PSX_NATIVE_PHASE_OUT");
  std::vector<std::string> lines;
  {
    std::ifstream in(phase);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // The stream is closed by its block, and both files must go first because rmdir removes only an
  // empty folder.
  unlink(timing.c_str()), unlink(phase.c_str()), rmdir(folder.c_str());
  native_timing_reset();
  // Drops the header line. A file with no records and a file that could not be read both give an
  // empty list.
  if (!lines.empty()) lines.erase(lines.begin());
  return lines;
}

}  // namespace motion_scene
