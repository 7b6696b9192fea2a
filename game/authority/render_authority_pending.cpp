// Stand-ins for routines of the authority that their own files replace:
// the locked timeline invalidation and the scene boundary core
// (boundaries.cpp), and the native target resource (movie_owner.cpp).
#include "game/authority/render_authority_state.h"
#include "game/authority/render_timeline.h"

uint64_t od_render_auth_timeline_invalidate_locked(uint32_t kind) {
  psx_od_render_auth_timeline_invalidate(kind);
  return 0;
}

void od_render_auth_scene_boundary_core() {}

bool od_render_auth_native_target_resource(ResourceRef*, uint64_t*) { return false; }
void od_render_auth_release_native_target_resource() {}
void od_render_auth_adopt_native_target_resource(ResourceRef ref, uint64_t) {
  od_render_resource_release(ref.identity_id, ref.generation);
}
