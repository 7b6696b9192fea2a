// Stand-ins for routines of the authority that their own files replace:
// the native target resource (movie_owner.cpp).
#include "game/authority/render_authority_state.h"

bool od_render_auth_native_target_resource(ResourceRef*, uint64_t*) { return false; }
void od_render_auth_release_native_target_resource() {}
void od_render_auth_adopt_native_target_resource(ResourceRef ref, uint64_t) {
  od_render_resource_release(ref.identity_id, ref.generation);
}
