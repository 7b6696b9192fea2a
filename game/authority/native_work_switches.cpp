// The render authority's native work switches (see native_work_switches.h).
#include "game/authority/native_work_switches.h"

#include "game/authority/runtime_composition.h"
#include "game/authority/scene_tracker.h"
#include "game/native_render/submission/render_submission.h"
#include "runtime/core/clock.h"
#include "runtime/gpu/gpu.h"

namespace {

// The authority's own copy of the two switches, which the getters answer from. Both start off, and
// each setter also passes its value on to the composition.
struct NativeWorkSwitches {
  int native_work = 0;
  int terrain_coverage = 0;
};
NativeWorkSwitches s_switches;

// Limits v to 0 through top before narrowing, so a negative value cannot wrap: -5 gives 0, and
// 1500 with top 1023 gives 1023. The top itself must fit in 16 bits.
uint16_t clamp16(int32_t v, int32_t top) { return uint16_t(v < 0 ? 0 : v > top ? top : v); }

}  // namespace

void psx_od_render_auth_set_native_work_mode(int on) {
  // Any nonzero argument is stored as 1, so the getter answers only 0 or 1.
  s_switches.native_work = on != 0;
  od_render_runtime_composition_set_native_work_mode(on != 0);
}

int psx_od_render_auth_native_work_mode(void) { return s_switches.native_work; }
void psx_od_render_auth_set_terrain_temporal_coverage(int on) {
  s_switches.terrain_coverage = on != 0;
  od_render_runtime_composition_set_terrain_temporal_coverage(on != 0);
}
int psx_od_render_auth_terrain_temporal_coverage(void) { return s_switches.terrain_coverage; }

int psx_od_render_auth_native_work_draw(const GpuSemanticDraw* draw) {
  // The current cycle count is read at the moment of the call and goes along with the draw.
  return od_render_native_work_draw(draw, psx_get_cycle_count());
}

int psx_od_render_auth_describe_native_work(NativeWorkDescription* out) {
  if (!out) return 0;
  *out = NativeWorkDescription{};
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  SemanticDisplayDescriptor& d = out->display;
  // Positions stop at the last VRAM column and row, 1023 and 511, while the sizes below may reach
  // the full 1024 and 512.
  d.vram_x = clamp16(info.vram_x, 1023);
  d.vram_y = clamp16(info.vram_y, 511);
  d.width = clamp16(info.width, 1024);
  d.height = clamp16(info.height, 512);
  // The aspect is fixed at 4:3 whatever the pixel width, so 320 and 640 wide modes are described
  // alike.
  d.aspect_x = 4;
  d.aspect_y = 3;
  d.is_24bit = info.is_24bit ? 1 : 0;
  d.interlaced = info.interlaced ? 1 : 0;
  // A display that shows no picture yet is described as disabled rather
  // than as an empty rectangle.
  d.display_disabled = info.display_disabled || !d.width || !d.height ? 1 : 0;
  out->scene_generation = psx_orvandale_scene_generation();
  out->frame_span = 1;
  return 1;
}
