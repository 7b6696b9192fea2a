// The render authority's native work switches (see native_work_switches.h).
#include "game/authority/frames/native_work_switches.h"

#include "game/authority/composition/runtime_composition.h"

namespace {

// Keeps two switches as 0 or 1 and passes each setting on to the runtime composition. The getters
// answer from the kept copy and do not ask the composition.
struct NativeWorkSwitches {
  int native_work = 0;
  int terrain_coverage = 0;
};
NativeWorkSwitches s_switches;

}  // namespace

void psx_od_render_auth_set_native_work_mode(int on) {
  // Any non-zero value counts as on: 5 reads back as 1.
  s_switches.native_work = on != 0;
  od_render_runtime_composition_set_native_work_mode(on != 0);
}

int psx_od_render_auth_native_work_mode(void) { return s_switches.native_work; }
void psx_od_render_auth_set_terrain_temporal_coverage(int on) {
  s_switches.terrain_coverage = on != 0;
  od_render_runtime_composition_set_terrain_temporal_coverage(on != 0);
}
int psx_od_render_auth_terrain_temporal_coverage(void) { return s_switches.terrain_coverage; }
